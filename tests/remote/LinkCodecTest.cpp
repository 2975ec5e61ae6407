// The link commands' byte layouts: round trips at the fields' extremes, an
// independent decoder in python as judge of the offsets, cut frames, and
// the given cases of positions, names and texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizPacket.h"
#include "support/TempHome.h"

namespace {

using linkcodec::Kind;
using linkcodec::Message;
using Bytes = std::vector<uint8_t>;

// Every table in Extreme and Sample that is indexed by the extreme has this many entries, so a new
// extreme needs an entry in each of them.
constexpr int kExtremes = 4;
constexpr int kTextMax = 121;  // the longest text NAME_PROJECT, NAME_TRACK and TRACK_NOTES carry

// The extreme `e` indexes the tables unchecked and must lie in 0 to 3. U24 reuses the 32-bit row
// cut to its low three bytes, so its four values are 0, 1, 0 and 0xFFFFFF. Kinds without a number
// of their own fall to the default and give 0.
int64_t Extreme(Kind kind, int e)
{
    static const int64_t u8[] = {0, 1, 0x7F, 0xFF}, s8[] = {-128, -1, 0, 127};
    static const int64_t u16[] = {0, 1, 0x8000, 0xFFFF}, u32[] = {0, 1, 0x80000000LL, 0xFFFFFFFFLL};
    static const int64_t s32[] = {INT32_MIN, -1, 0, INT32_MAX};
    // All forty bits set are read back as -1, so the largest position that survives a round trip
    // is one less than that, (1 << 40) - 2.
    static const int64_t pos[] = {-1, 0, 1LL << 32, (1LL << 40) - 2};
    static const int64_t mask[] = {1, 1LL << 47, 0, (1LL << 48) - 1};  // track 1, track 48, none, all
    static const int64_t project[] = {1, 1000, 256, 255};
    switch (kind) {
    case Kind::U8: return u8[e];
    case Kind::S8: return s8[e];
    case Kind::U16: return u16[e];
    case Kind::U24: return u32[e] & 0xFFFFFF;
    case Kind::U32: return u32[e];
    case Kind::S32: return s32[e];
    case Kind::PosLow: return pos[e];
    case Kind::Mask: return mask[e];
    case Kind::ProjLow: return project[e];
    default: return 0;
    }
}

// The letters run A to Z and start over, so Letters(28) ends in "ZAB". A text read from a shifted
// offset therefore differs from the one sent, which a run of one letter would hide.
std::string Letters(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('A' + i % 26);
    return s;
}

// A status reply: e = 0 the bare reply, 1 project, name, logical tracks and
// realign data, 2 a name and meters, 3 everything.
void StatusTail(Message *m, int e)
{
    static const int status[] = {0x03, 0x25, 0x44, 0x65}, flags[] = {0x00, 0x2F, 0x04, 0x3F};
    static const int names[] = {0, 9, 10, 20};
    m->value[2] = status[e];
    // Project, logical tracks and realign data are filled in at every extreme, even where the
    // status or flag bits leave them out of the frame. Expected then clears them, so a codec that
    // sent or kept them regardless would fail the comparison.
    m->value[3] = e * 60 + 1;
    m->value[4] = flags[e];
    m->value[5] = 24 - e;
    // Full masks alternate with single bits, and the single bit moves with the index: for e = 0
    // the masks begin 1, 0xFFFFFF, 4, 0xFFFFFF, 16. A mask read from its neighbour's place is thus
    // noticed.
    for (int i = 0; i < linkcodec::kStatusMasks; ++i)
        m->value[size_t(6 + i)] = (e + i) % 2 ? 0xFFFFFF : 1 << (i + e);
    m->value[16] = 0xABCDEF >> e;
    m->value[17] = Extreme(Kind::PosLow, e);
    m->text = Letters(names[e]);
    if (e >= 2)
        m->raw = Bytes(linkcodec::kMeterBytes, uint8_t(0x60 + e));
}

// A message of `command` with every field at extreme `e`; for
// SET_PARAMETER `parameter` picks the layout, for EDIT_SLAVES e = 0 and 2
// are pastes.
Message Sample(uint8_t command, int e, uint8_t parameter = 0)
{
    Message m;
    m.dest = uint8_t(e == 1 ? 7 : 0);
    m.command = command;
    // The operation has to be set here by hand, because the loop below leaves slot 0 alone.
    // Extremes 1 and 3 take operations 2 and 136, which carry no paste points.
    if (command == linkcodec::kEditSlaves)
        m.value[0] = (e % 2 == 0) ? linkcodec::kPasteOperation : (e == 1 ? 2 : 136);
    linkcodec::Layout layout = linkcodec::LayoutOf(command, parameter);
    for (int i = 0; i < layout.count; ++i) {
        const linkcodec::Field &f = layout.fields[i];
        // For these two commands slot 0 selects what the rest of the frame means. An extreme value
        // written there would make the message contradict the layout it was filled from.
        if (f.slot == 0 && (command == linkcodec::kEditSlaves || command == linkcodec::kSetParameter))
            continue;
        // The lengths surround the ten-byte name field: nine letters fit whole, while the tenth of
        // "TENLETTERS" is sent but not kept. Free text goes up to the longest that fits a frame.
        static const int textLength[] = {0, 9, 10, kTextMax};
        static const char *names[] = {"", "NINECHARS", "TENLETTERS", "abc"};
        if (f.kind == Kind::Text)
            m.text = Letters(textLength[e]);
        else if (f.kind == Kind::Name)
            m.text = names[e];
        else if (f.kind == Kind::Raw)
            m.raw = Bytes(size_t(e == 3 ? 124 : e * 30), uint8_t(0xA5 + e));
        else if (f.kind == Kind::Lights)
            m.raw = Bytes(linkcodec::kLightsBytes, uint8_t(0x3C + e));
        else if (f.kind == Kind::Lcd)
            m.text = e % 2 ? Letters(linkcodec::kLcdChars) : "SOLO";
        else if (f.kind == Kind::StatusTail)
            StatusTail(&m, e);
        else if (f.kind == Kind::Keys) {
            // Odd entries set the top bit and even ones are plain multiples of 1000, so the list
            // starts 0, 0x800D, 2000. Both bytes of a key are exercised that way.
            static const int counts[] = {0, 1, 32, linkcodec::kMaxKeys};
            for (int k = 0; k < counts[e]; ++k)
                m.keys.push_back(uint16_t(k % 2 ? 0x8000 | (k * 13) : k * 1000));
        } else if (f.kind == Kind::PasteList) {
            // The points are added for operations other than paste too; Expected drops them again,
            // which checks that such a frame does not bring them back.
            static const int counts[] = {0, 1, linkcodec::kMaxPastePoints, 5};
            for (int k = 0; k < counts[e]; ++k)
                m.paste.push_back({Extreme(Kind::PosLow, k % kExtremes), uint8_t(k * 37)});
        } else if (f.kind != Kind::PosHigh && f.kind != Kind::ProjHigh && f.kind != Kind::PasteHighs)
            m.value[f.slot] = Extreme(f.kind, (e + i) % kExtremes);
    }
    if (command == linkcodec::kSetParameter)
        m.value[0] = parameter;
    return m;
}

// What the receiver keeps of a sent message.
Message Expected(Message m)
{
    // The message is taken by value and trimmed in place, so callers keep the one they sent.
    // Without this step the round trip would fail wherever the format itself loses something, such
    // as the tenth letter of a name.
    linkcodec::Layout layout = linkcodec::LayoutOf(m.command, uint8_t(m.value[0]));
    for (int i = 0; i < layout.count; ++i)
        if (layout.fields[i].kind == Kind::Name && m.text.size() > linkcodec::kNameKept)
            m.text.resize(linkcodec::kNameKept);
    if (m.command == linkcodec::kEditSlaves && m.value[0] != linkcodec::kPasteOperation)
        m.paste.clear();
    // A short LCD text comes back filled with blanks to the full width, so "SOLO" is expected with
    // trailing spaces.
    for (int i = 0; i < layout.count; ++i)
        if (layout.fields[i].kind == Kind::Lcd)
            m.text.resize(linkcodec::kLcdChars, ' ');
    // What the status and flag bits do not announce must come back as zero or empty. At e = 2 the
    // sample holds project 121 and 22 logical tracks, yet only its name and meters are announced,
    // so both numbers are expected as 0.
    if (m.command == linkcodec::kSlaveStatus) {
        int64_t flags = m.value[4];
        if (!(m.value[2] & linkcodec::kStatusProjectBit))
            m.value[3] = 0;
        if (!(flags & linkcodec::kFlagName))
            m.text.clear();
        if (!(flags & linkcodec::kFlagLogical))
            m.value[5] = 0;
        if (!(flags & linkcodec::kFlagRealign))
            m.value[16] = m.value[17] = 0;
    }
    return m;
}

// These are EXPECTs rather than ASSERTs, so one bad layout reports all the members it disturbs at
// once.
void ExpectSame(const Message &got, const Message &want)
{
    EXPECT_EQ(got.dest, want.dest);
    EXPECT_EQ(got.command, want.command);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.paste, want.paste);
    EXPECT_EQ(got.raw, want.raw);
    EXPECT_EQ(got.keys, want.keys);
    // A status reply without meters is a whole reply (the poll did not ask).
    uint32_t metersAbsent = want.raw.empty() ? 1u << linkcodec::kMetersSlot : 0;
    // Each bit of `absent` stands for the slot of the same number. A complete frame may have none
    // set, apart from the meters' bit in a status reply that was sent without them.
    EXPECT_EQ(got.absent & ~(want.command == linkcodec::kSlaveStatus ? metersAbsent : 0u), 0u);
}

// The packet starts with destination and command 0, and Encode has to replace both; the round trip
// notices if it does not. The bytes are copied out because the packet ends with this call.
Bytes Encoded(const Message &m)
{
    RovazUrizPacket p(0, 0);
    EXPECT_EQ(linkcodec::Encode(m, p), err::NoError);
    return Bytes(p.Data(), p.Data() + p.PacketSize());
}

std::vector<Message> AllSamples()
{
    std::vector<Message> all;
    for (int command = 0; command < linkcodec::kCommands; ++command)
        for (int e = 0; e < kExtremes; ++e) {
            if (command != linkcodec::kSetParameter) {
                all.push_back(Sample(uint8_t(command), e));
                continue;
            }
            // The bound is inclusive, so kParameters itself is sampled as well. 255 is added as
            // the highest number the parameter's byte can hold.
            for (int parameter = 0; parameter <= linkcodec::kParameters; ++parameter)
                all.push_back(Sample(uint8_t(command), e, uint8_t(parameter)));
            all.push_back(Sample(uint8_t(command), e, 255));
        }
    return all;
}

std::string StatusJudgeLine(const Message &m)
{
    int64_t flags = m.value[4];
    // The order here is the order on the line: a name and the logical tracks come before the
    // masks, the meters after them, and the realign data last. The script prints nothing for a
    // missing part, so no placeholder is written for it either.
    std::string out =
        "[" + std::to_string(m.value[0]) + ", " + std::to_string(m.value[1]) + ", " + std::to_string(m.value[2]);
    if (m.value[2] & linkcodec::kStatusProjectBit)
        out += ", " + std::to_string(m.value[3]);
    out += ", " + std::to_string(flags);
    if (flags & linkcodec::kFlagName)
        out += ", \"" + m.text + '"';
    if (flags & linkcodec::kFlagLogical)
        out += ", " + std::to_string(m.value[5]);
    for (int i = 0; i < linkcodec::kStatusMasks; ++i)
        out += ", " + std::to_string(m.value[size_t(6 + i)]);
    // Count and first byte are enough for the meters, because StatusTail fills them all with one
    // value.
    if (!m.raw.empty())
        out += ", " + std::to_string(m.raw.size()) + ", " + std::to_string(m.raw[0]);
    if (flags & linkcodec::kFlagRealign)
        out += ", " + std::to_string(m.value[16]) + ", " + std::to_string(m.value[17]);
    return out + "]";
}

// The judge's line: the values in the order they first appear in the frame.
std::string JudgeLine(const Message &m)
{
    if (m.command == linkcodec::kSlaveStatus)
        return StatusJudgeLine(m);
    linkcodec::Layout layout = linkcodec::LayoutOf(m.command, uint8_t(m.value[0]));
    int slots = 0;
    bool text = false, raw = false, keys = false;
    for (int i = 0; i < layout.count; ++i) {
        const linkcodec::Field &f = layout.fields[i];
        text |= f.kind == Kind::Text || f.kind == Kind::Name || f.kind == Kind::Lcd;
        raw |= f.kind == Kind::Raw || f.kind == Kind::Lights;
        keys |= f.kind == Kind::Keys;
        // Kinds kept in the text, raw, key or paste members have no number in `value`, so they
        // must not raise the slot count; otherwise the line would list zeros the script never
        // prints. The count is the highest slot plus one, not the number of fields.
        if (f.kind != Kind::Lights && f.kind != Kind::Lcd && f.kind != Kind::Keys && f.kind != Kind::Text &&
            f.kind != Kind::Name && f.kind != Kind::Raw && f.kind != Kind::PasteList && f.kind != Kind::PasteHighs)
            slots = std::max(slots, f.slot + 1);
    }
    std::string out = "[";
    for (int s = 0; s < slots; ++s)
        out += (s ? ", " : "") + std::to_string(m.value[size_t(s)]);
    // The line already holds its opening bracket, so a size above 1 means a value precedes and a
    // comma is due. The lambda yields a plain C string, which is why a std::string is put on the
    // right of each `+`.
    auto more = [&out] { return out.size() > 1 ? ", " : ""; };
    if (text)
        out += more() + ('"' + m.text + '"');
    if (raw) {
        std::string hex;
        char b[3];
        for (uint8_t x : m.raw)
            std::snprintf(b, sizeof b, "%02x", x), hex += b;
        out += more() + ('"' + hex + '"');
    }
    if (keys) {
        out += more() + std::string("[");
        for (size_t k = 0; k < m.keys.size(); ++k)
            out += (k ? ", " : "") + std::to_string(m.keys[k]);
        out += "]";
    }
    // The list is printed for a paste even when it is empty, as "[]", and left out for the other
    // operations.
    if (m.command == linkcodec::kEditSlaves && m.value[0] == linkcodec::kPasteOperation) {
        out += more() + std::string("[");
        for (size_t k = 0; k < m.paste.size(); ++k)
            out +=
                (k ? ", [" : "[") + std::to_string(m.paste[k].position) + ", " + std::to_string(m.paste[k].type) + "]";
        out += "]";
    }
    return out + "]";
}

TEST(LinkCodec, EveryCommandRoundTripsAtItsExtremes)
{
    for (const Message &m : AllSamples()) {
        SCOPED_TRACE(linkcodec::Format(m));
        Bytes frame = Encoded(m);
        ASSERT_LE(frame.size(), size_t(RovazUrizPacket::kMaxSize));
        Message got;
        ASSERT_EQ(linkcodec::Decode(frame.data(), int(frame.size()), &got), err::NoError);
        ExpectSame(got, Expected(m));
    }
}

TEST(LinkCodec, AnIndependentDecoderReadsTheSameValues)
{
    morva::test::TempDir home;
    std::string path = home.Path() + "/frames.txt";
    {
        // The inner block closes the stream, so that the whole file is on disk before the script
        // opens it.
        std::ofstream out(path);
        for (const Message &m : AllSamples()) {
            std::string hex;
            char b[3];
            for (uint8_t x : Encoded(m))
                std::snprintf(b, sizeof b, "%02x", x), hex += b;
            out << hex << '\t' << JudgeLine(Expected(m)) << '\n';
        }
    }
    std::string command = "/usr/bin/python3 " MORVA_TEST_DATA "/link_frames.py " + path + " 2>&1";
    FILE *judge = popen(command.c_str(), "r");
    ASSERT_NE(judge, nullptr);
    std::string report;
    char line[512];
    // The output is read to its end before pclose, or a script with much to report could block on
    // a full pipe. Longer lines merely arrive in pieces and are joined again.
    while (fgets(line, sizeof line, judge))
        report += line;
    EXPECT_EQ(pclose(judge), 0) << report;
    EXPECT_EQ(report, "");
}

TEST(LinkCodec, CutFramesAreMalformedOrLackOnlyOptionalFields)
{
    for (const Message &m : AllSamples()) {
        Bytes full = Encoded(m);
        bool raw = false;
        linkcodec::Layout layout = linkcodec::LayoutOf(m.command, uint8_t(m.value[0]));
        for (int i = 0; i < layout.count; ++i)
            raw |= layout.fields[i].kind == Kind::Raw;
        // The cut starts at three bytes because the length byte at index 2 must exist to be
        // rewritten. It counts all but the first two bytes, so a nine-byte frame cut to eight gets
        // length 6; the frame then agrees with its own length and only the missing contents are
        // judged. The checksum is not renewed.
        for (size_t size = 3; size < full.size(); ++size) {
            SCOPED_TRACE(linkcodec::Format(m) + " cut to " + std::to_string(size));
            // Exactly `size` bytes on the heap, so a read past them trips ASan.
            Bytes cut(full.begin(), full.begin() + long(size));
            cut[2] = uint8_t(size - 2);
            Message got;
            err::Code status = linkcodec::Decode(cut.data(), int(cut.size()), &got);
            if (status == err::NoError) {
                // Raw bytes have no fixed length, so a shorter run can be a complete frame with
                // nothing marked absent. Any other layout that still decodes must name what it
                // lacks.
                EXPECT_TRUE(got.absent != 0 || raw);
            } else
                EXPECT_EQ(status, err::BadData);
        }
    }
}

// Only all ones mean -1, with or without the fifth byte. Five bytes starting with 0xFE give (1 <<
// 40) - 2 and not -2, so the forty bits are not otherwise sign-extended.
TEST(LinkCodec, PositionsTravelInFortyBits)
{
    struct Case {
        Bytes data;  // CUE_SLAVES: low word, then the optional high byte
        int64_t position;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0, 0, 0, 0, 1}, 1LL << 32},
        {{0x10, 0, 0, 0}, 16},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, (1LL << 40) - 2},
    };
    for (const Case &k : cases) {
        RovazUrizPacket p(0, 18);
        p.SetData(k.data.data(), int(k.data.size()));
        p.ComputeChecksum();
        Message m;
        ASSERT_EQ(linkcodec::Decode(p, &m), err::NoError);
        EXPECT_EQ(m.value[0], k.position);
    }
    Message stop;
    stop.command = 11;
    stop.value[0] = -1;
    Bytes f = Encoded(stop);
    // The checksum brings the sum of the bytes to 0 modulo 256: 11 + 7 + 5 * 255 is 1293, which
    // leaves 13, so the last byte is 243.
    EXPECT_EQ(f, (Bytes{0, 11, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(-(11 + 7 + 5 * 0xFF))}));
}

TEST(LinkCodec, LocatePointNamesTakeTenBytesAndKeepNine)
{
    Message m;
    m.command = linkcodec::kSetParameter;
    m.value[0] = 22;
    m.text = "abc";
    Bytes f = Encoded(m);
    // The name starts at frame byte 10 and its unused bytes are zeros, so nothing left over from
    // the packet travels along.
    EXPECT_EQ(Bytes(f.begin() + 10, f.begin() + 20), (Bytes{'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0}));
    m.text = "TWELVECHARSX";
    Message got;
    f = Encoded(m);
    ASSERT_EQ(linkcodec::Decode(f.data(), int(f.size()), &got), err::NoError);
    EXPECT_EQ(got.text, "TWELVECHA");
}

// Decoding must yield exactly the cut text, which shows that the text's length was shortened with
// it. With the length still at 200 the frame would count past its own data.
TEST(LinkCodec, LongTextsAreCutToFitTheFrame)
{
    for (uint8_t command : {50, 56, 64}) {
        Message m;
        m.command = command;
        m.value[0] = 2;
        m.value[1] = 3;
        m.text = Letters(200);
        Bytes f = Encoded(m);
        EXPECT_EQ(f.size(), size_t(RovazUrizPacket::kMaxSize));
        Message got;
        ASSERT_EQ(linkcodec::Decode(f.data(), int(f.size()), &got), err::NoError);
        EXPECT_EQ(got.text, Letters(kTextMax));
        EXPECT_EQ(got.value[0], 2);
    }
}

TEST(LinkCodec, CountsThatRunPastTheDataAreMalformed)
{
    struct Case {
        const char *name;
        uint8_t command;
        Bytes data;
    } cases[] = {
        {"text longer than the frame", 56, {1, 2, 40, 'a', 'b'}},
        {"paste count above what fits", 25,
         [] {
             // The count of points stands at offset 52. Twelve points are claimed here in a frame
             // filled to 124 data bytes, so the size alone does not give the error away.
             Bytes d(52, 0);
             d[0] = 4;
             d.push_back(12);
             d.resize(124, 0);
             return d;
         }()},
        {"paste points past the data", 25,
         [] {
             // Three points are claimed, but only seven bytes follow the count.
             Bytes d(52, 0);
             d[0] = 4;
             d.push_back(3);
             d.resize(60, 0);
             return d;
         }()},
        {"set parameter without its value", 26, {22, 1, 2}},
        {"more keys than the data hold", 41, {3, 1, 0x80, 2}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        RovazUrizPacket p(0, k.command);
        p.SetData(k.data.data(), int(k.data.size()));
        p.ComputeChecksum();
        Message m;
        EXPECT_EQ(linkcodec::Decode(p, &m), err::BadData);
    }
    Message unknown;
    // This is the shortest frame, with no data and a correct checksum (66 + 2 - 68 = 0), so the
    // command number is the only thing left to object to.
    Bytes f = {0, 66, 2, uint8_t(-68)};
    EXPECT_EQ(linkcodec::Decode(f.data(), int(f.size()), &unknown), err::UnknownLinkCommand);
}

TEST(LinkCodec, CompletionStatuses)
{
    EXPECT_EQ(linkcodec::CompletionStatus(5, 0), 3);
    // For 6 the second argument decides: 0 gives 5 and 1 gives 4. The 42 below shows that other
    // nonzero values count like 1.
    EXPECT_EQ(linkcodec::CompletionStatus(6, 0), 5);
    EXPECT_EQ(linkcodec::CompletionStatus(6, 1), 4);
    EXPECT_EQ(linkcodec::CompletionStatus(20, 42), 4);
}

}  // namespace

namespace {

// A short status reply keeps its masks and meters out; realign data right
// after the flags are read as realign data, not taken for masks.
TEST(LinkCodec, ShortStatusRepliesReadOnlyWhatIsThere)
{
    // Status byte 3 announces no project, so the fourth byte is the flags in each row. In the
    // realign row three bytes of realign data follow, then the position with low word 0x10 and
    // high byte 2. Five stray bytes with no flag set are too few for the masks and make the reply
    // malformed.
    struct Case {
        const char *name;
        Bytes data;
        err::Code status;
        bool masks;
        int64_t realign;
    } cases[] = {
        {"status and flags only", {1, 2, 3, 0}, err::NoError, false, 0},
        {"realign data without masks",
         {1, 2, 3, 0x20, 0x11, 0x22, 0x33, 0x10, 0, 0, 0, 2},
         err::NoError,
         false,
         (2LL << 32) | 0x10},
        {"masks cut short", {1, 2, 3, 0, 1, 2, 3, 4, 5}, err::BadData, false, 0},
        {"name past the data", {1, 2, 3, 0x04, 30, 'a'}, err::BadData, false, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        RovazUrizPacket p(0, linkcodec::kSlaveStatus);
        p.SetData(k.data.data(), int(k.data.size()));
        p.ComputeChecksum();
        Message m;
        ASSERT_EQ(linkcodec::Decode(p, &m), k.status);
        // After a failed decode only the status is judged; the message may be half filled.
        if (k.status != err::NoError)
            continue;
        EXPECT_EQ(m.value[2], 3);
        // Bit 6 belongs to the first mask, which lives in slot 6.
        EXPECT_EQ((m.absent >> 6) & 1, k.masks ? 0u : 1u);
        EXPECT_EQ(m.value[17], k.realign);
    }
}

}  // namespace
