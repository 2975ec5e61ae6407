// The MIDI byte-stream parser: the documented cases as a table, and
// thousands of random message lists judged by mido, which parses the same
// messages written plainly while our parser gets them with running status
// and real-time bytes inside channel and System Exclusive messages.
#include "audio/MIDI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempHome.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A complete message as bytes: the status and the data bytes its length
// gives, or the System Exclusive buffer for status F0.
Bytes MessageBytes(const MIDIParser &p, const MIDIMessage &m)
{
    if (m.GetStatus() == 0xF0)
        return Bytes(p.SysEx().GetBuffer(), p.SysEx().GetBuffer() + p.SysEx().GetLength());
    Bytes b{m.GetStatus()};
    int n = m.GetLength();
    if (n >= 2)
        b.push_back(m.GetByte1());
    if (n >= 3)
        b.push_back(m.GetByte2());
    return b;
}

std::vector<Bytes> ParseAll(MIDIParser &p, const Bytes &stream)
{
    std::vector<Bytes> out;
    for (uint8_t byte : stream) {
        MIDIMessage m;
        if (p.Parse(byte, &m))
            out.push_back(MessageBytes(p, m));
    }
    return out;
}

std::string Hex(const Bytes &b)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", b[i]);
        s += buf;
    }
    return s;
}

// Runs mido over the streams; one list of message texts per stream.
std::vector<std::vector<std::string>> Mido(const std::vector<Bytes> &streams)
{
    morva::test::TempDir dir;
    std::string in = dir.Path() + "/streams.txt", out = dir.Path() + "/messages.txt";
    {
        std::ofstream f(in);
        for (const Bytes &s : streams) {
            std::string h = Hex(s);
            h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
            f << h << '\n';
        }
    }
    std::string cmd =
        std::string("/usr/bin/python3 '") + MORVA_TEST_DATA + "/midi_reference.py' '" + in + "' '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::vector<std::string>> lists(1);
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) {
        if (line == "--")
            lists.emplace_back();
        else
            lists.back().push_back(line);
    }
    lists.pop_back();
    return lists;
}

struct Case {
    const char *name;
    Bytes in;
    std::vector<Bytes> messages;
};

TEST(MIDIParser, DocumentedCases)
{
    const Case cases[] = {
        {"notes by running status", {0x90, 0x3C, 0x64, 0x3E, 0x00}, {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x00}}},
        {"two program changes", {0xC5, 0x10, 0x11}, {{0xC5, 0x10}, {0xC5, 0x11}}},
        {"clock inside a System Exclusive message", {0xF0, 0x7F, 0xF8, 0x01, 0xF7}, {{0xF8}, {0xF0, 0x7F, 0x01, 0xF7}}},
        {"clock inside a note", {0x90, 0x3C, 0xF8, 0x64}, {{0xF8}, {0x90, 0x3C, 0x64}}},
        {"F7 outside a System Exclusive message", {0xF7, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        {"FD cancels running status", {0x90, 0x3C, 0x64, 0xFD, 0x3E, 0x00}, {{0x90, 0x3C, 0x64}}},
        {"FF cancels running status", {0x90, 0x3C, 0x64, 0xFF, 0x3E, 0x00}, {{0x90, 0x3C, 0x64}}},
        {"F4 and F5 cancel running status",
         {0xC0, 0x01, 0xF4, 0x02, 0xC0, 0x03, 0xF5, 0x04},
         {{0xC0, 0x01}, {0xC0, 0x03}}},
        {"data byte at power-up", {0x3C, 0x64, 0x80, 0x3C, 0x40}, {{0x80, 0x3C, 0x40}}},
        {"quarter frame then data ignored", {0xF1, 0x25, 0x26}, {{0xF1, 0x25}}},
        {"song position, song select", {0xF2, 0x01, 0x02, 0xF3, 0x05}, {{0xF2, 0x01, 0x02}, {0xF3, 0x05}}},
        {"F9 is a message of its own", {0xF9}, {{0xF9}}},
        {"tune request keeps running status",
         {0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x00},
         {{0x90, 0x3C, 0x64}, {0xF6}, {0x90, 0x3E, 0x00}}},
        {"a new status drops a half message", {0x90, 0x3C, 0xB0, 0x07, 0x64}, {{0xB0, 0x07, 0x64}}},
    };
    for (const Case &c : cases) {
        MIDIParser p(384);
        EXPECT_EQ(ParseAll(p, c.in), c.messages) << c.name;
    }
}

TEST(MIDIParser, SysExSumAndCapacity)
{
    MIDIParser p(384);
    ParseAll(p, {0xF0, 0x7F, 0xF8, 0x01, 0xF7});
    EXPECT_EQ(p.SysEx().GetSum(), 0x80);

    // Over capacity: the first `capacity` bytes stay, the sum counts every
    // data byte, and the parser is back to normal after F7.
    MIDIParser small(4);
    Bytes in{0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7, 0x90, 0x3C, 0x64};
    auto got = ParseAll(small, in);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 0x01, 0x02, 0x03}));
    EXPECT_EQ(small.SysEx().GetSum(), 15);
    EXPECT_EQ(got[1], (Bytes{0x90, 0x3C, 0x64}));

    // An empty buffer takes nothing and does not crash.
    MIDIParser none(0);
    auto e = ParseAll(none, {0xF0, 0x01, 0xF7});
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].empty());
}

TEST(MIDIParser, LengthTables)
{
    const struct {
        uint8_t status;
        int length;
    } rows[] = {{0x80, 3},  {0x9F, 3}, {0xA0, 3}, {0xB0, 3}, {0xC0, 2}, {0xD0, 2}, {0xE0, 3},
                {0xF0, -1}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF4, 0}, {0xF6, 1}, {0xF7, 0},
                {0xF8, 1},  {0xFD, 0}, {0xFE, 1}, {0xFF, 1}, {0x10, 0}};
    for (auto r : rows) {
        EXPECT_EQ(MIDI::GetMessageLength(r.status), r.length) << std::hex << int(r.status);
        MIDIMessage m;
        m.SetStatus(r.status);
        EXPECT_EQ(m.GetLength(), r.length) << std::hex << int(r.status);
    }
}

// Where the recorder's parser and mido differ by design: mido drops the
// undefined F9 and FD and reads FF as a reset message; ours passes F9 on as
// a single-byte message and lets FD and FF cancel running status.
TEST(MIDIParserPeer, BytesWhereMidoDiffers)
{
    const struct {
        Bytes in;
        std::vector<std::string> ours, mido;
    } rows[] = {
        {{0xF9}, {"f9"}, {}},
        {{0x90, 0x3C, 0x64, 0xFD, 0x90, 0x3E, 0x00}, {"90 3c 64", "90 3e 00"}, {"90 3c 64", "90 3e 00"}},
        {{0xFD}, {}, {}},
        {{0xFF}, {}, {"ff"}},
        {{0xC0, 0x01, 0xFF, 0xC0, 0x02}, {"c0 01", "c0 02"}, {"c0 01", "ff", "c0 02"}},
    };
    std::vector<Bytes> streams;
    for (auto &r : rows)
        streams.push_back(r.in);
    auto mido = Mido(streams);
    ASSERT_EQ(mido.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        MIDIParser p(384);
        std::vector<std::string> ours;
        for (auto &m : ParseAll(p, rows[i].in))
            ours.push_back(Hex(m));
        EXPECT_EQ(ours, rows[i].ours) << "row " << i;
        EXPECT_EQ(mido[i], rows[i].mido) << "row " << i;
    }
}

// One random message list written twice: plainly for mido (every status
// byte, a real-time byte standing before the message it interrupts) and
// for us (running status where allowed, real-time bytes inside the next
// message).
struct Streams {
    Bytes plain, ours;
};

Bytes RandomMessage(std::mt19937 &rng)
{
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto data = [&] { return uint8_t(pick(128)); };
    int kind = pick(20);
    if (kind < 12) {
        static const uint8_t kinds[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
        uint8_t status = uint8_t(kinds[pick(7)] | pick(2) * pick(16));
        Bytes m{status, data()};
        if (MIDI::GetMessageLength(status) == 3)
            m.push_back(data());
        return m;
    }
    switch (kind) {
    case 12:
    case 13: {
        Bytes m{0xF0};
        for (int i = pick(24); i > 0; --i)
            m.push_back(data());
        m.push_back(0xF7);
        return m;
    }
    case 14: return {0xF1, data()};
    case 15: return {0xF2, data(), data()};
    case 16: return {0xF3, data()};
    case 17: return {0xF6};
    default: {
        static const uint8_t realTime[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE};
        return {realTime[pick(5)]};
    }
    }
}

Streams RandomStreams(std::mt19937 &rng)
{
    Streams s;
    uint8_t running = 0;  // our parser's running channel status, 0 for none
    Bytes pendingRealTime;
    int n = 1 + int(rng() % 12);
    for (int i = 0; i < n; ++i) {
        Bytes m = RandomMessage(rng);
        if (m.size() == 1 && m[0] >= 0xF8) {
            // Real time: interrupts the next message in our stream.
            s.plain.push_back(m[0]);
            pendingRealTime.push_back(m[0]);
            continue;
        }
        s.plain.insert(s.plain.end(), m.begin(), m.end());
        Bytes ours = m;
        if (m[0] < 0xF0 && m[0] == running && rng() % 2)
            ours.erase(ours.begin());
        if (m[0] < 0xF0)
            running = m[0];
        else if (m[0] != 0xF6)
            running = 0;
        // The pending real-time bytes go inside the message, after at least
        // one of its bytes so they interrupt it, or first when only one.
        size_t at = ours.size() > 1 ? 1 + rng() % (ours.size() - 1) : 0;
        ours.insert(ours.begin() + long(at), pendingRealTime.begin(), pendingRealTime.end());
        pendingRealTime.clear();
        s.ours.insert(s.ours.end(), ours.begin(), ours.end());
    }
    s.ours.insert(s.ours.end(), pendingRealTime.begin(), pendingRealTime.end());
    return s;
}

TEST(MIDIParserPeer, RandomListsAgreeWithMido)
{
    std::mt19937 rng(20261213);
    std::vector<Streams> lists;
    std::vector<Bytes> plain;
    for (int i = 0; i < 10000; ++i) {
        lists.push_back(RandomStreams(rng));
        plain.push_back(lists.back().plain);
    }
    auto mido = Mido(plain);
    ASSERT_EQ(mido.size(), lists.size());
    int failures = 0;
    for (size_t i = 0; i < lists.size() && failures < 5; ++i) {
        MIDIParser p(384);
        std::vector<std::string> ours;
        for (auto &m : ParseAll(p, lists[i].ours))
            ours.push_back(Hex(m));
        if (ours != mido[i]) {
            ++failures;
            ADD_FAILURE() << "list " << i << ": plain " << Hex(lists[i].plain) << ", ours " << Hex(lists[i].ours);
            EXPECT_EQ(ours, mido[i]);
        }
    }
}

}  // namespace
