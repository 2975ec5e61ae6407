// The MIDI receiver judged by outside peers: random streams built by mido
// (channel messages with running status, system common and System
// Exclusive messages, real-time bytes anywhere) must give exactly the
// machine-control commands mido's parser finds in them; and an hour of time
// code, counted by libltc and encoded into quarter frames by mido, must
// decode time after time with no continuity error, forward and backward.
#include <gtest/gtest.h>
#include <ltc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "MIDIFixture.h"
#include "support/LtcSource.h"
#include "support/TempHome.h"

namespace miditest {
namespace {

using morva::test::LtcSource;

std::string Script(const char *name) { return std::string(MORVA_TEST_DATA) + "/" + name; }

int RunPython(const std::string &args)
{
    const std::string cmd = "/usr/bin/python3 " + args;
    return std::system(cmd.c_str());
}

struct Stream {
    Bytes bytes;
    std::vector<std::string> calls;
};

std::vector<Stream> ReadStreams(const std::string &path)
{
    std::vector<Stream> streams(1);
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
        if (line == "--") {
            streams.emplace_back();
        } else if (line.rfind("S ", 0) == 0) {
            std::istringstream in(line.substr(2));
            for (std::string hex; in >> hex;)
                streams.back().bytes.push_back((unsigned char)std::stoul(hex, nullptr, 16));
        } else if (line.rfind("C ", 0) == 0) {
            streams.back().calls.push_back(line.substr(2));
        }
    }
    streams.pop_back();
    return streams;
}

TEST_F(MIDITest, MidoStreamsGiveExactlyTheirMachineControlCommands)
{
    morva::test::TempDir dir;
    const std::string out = dir.Path() + "/streams.txt";
    ASSERT_EQ(RunPython("'" + Script("mmc_streams.py") + "' 7 300 '" + out + "'"), 0);
    const auto streams = ReadStreams(out);
    ASSERT_EQ(streams.size(), 300u);
    size_t commands = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        target.state = 0;
        EXPECT_EQ(Run(streams[i].bytes), streams[i].calls) << "stream " << i;
        commands += streams[i].calls.size();
    }
    // The streams are not empty of what they test.
    EXPECT_GT(commands, 300u);
}

class MTCPeerTest : public MIDITest {
protected:
    void HourOfCode(LtcSource::Rate rate, int rateCode, int rateBits, bool forward);
};

// An hour of code at a rate, every second frame a complete time as MTC
// sends it, forward or backward.
void MTCPeerTest::HourOfCode(LtcSource::Rate rate, int rateCode, int rateBits, bool forward)
{
    morva::test::TempDir dir;
    const std::string times = dir.Path() + "/times.txt", bytes = dir.Path() + "/qf.bin";
    LtcSource src(rate, forward ? 1 : 2, 0, 0, 0);
    const int fps = rate == LtcSource::Fps25 ? 25 : 30;
    const long total = 3600L * fps / 2;
    std::vector<std::string> expected;
    {
        std::ofstream f(times);
        for (long i = 0; i < total; ++i) {
            SMPTETimecode t = src.Time();
            f << int(t.hours) << ' ' << int(t.mins) << ' ' << int(t.secs) << ' ' << int(t.frame) << '\n';
            char text[16];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", t.hours, t.mins, t.secs, t.frame);
            expected.push_back(text);
            for (int k = 0; k < 2; ++k)
                forward ? src.Next() : src.Previous();
        }
    }
    ASSERT_EQ(RunPython("'" + Script("mtc_encoder.py") + "' '" + times + "' " + std::to_string(rateBits) + " " +
                        (forward ? "1" : "-1") + " '" + bytes + "'"),
              0);
    std::ifstream f(bytes, std::ios::binary);
    const Bytes stream((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(stream.size(), size_t(total) * 16);
    MIDIReceiver::SetMTCInRate(rateCode);
    MIDIReceiver::ResetConsecutiveFramesCount();
    long wrong = 0;
    for (long i = 0; i < total; ++i) {
        for (int b = 0; b < 16; ++b)
            rx->ParseByte(stream[size_t(i * 16 + b)]);
        SMPTE now;  // read at 30 frames a second: no frame is renumbered
        MIDIReceiver::GetMTCInTime(&now);
        if (TimeText(now) != expected[size_t(i)] && wrong++ < 5)
            ADD_FAILURE() << "time " << i << ": " << TimeText(now) << " for " << expected[size_t(i)];
        if (i > 0 && MIDIReceiver::IsMTCInForward() != forward && wrong++ < 5)
            ADD_FAILURE() << "direction at " << expected[size_t(i)];
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), total);
}

TEST_F(MTCPeerTest, AnHourOfCodeFromAnOutsideEncoder)
{
    const struct {
        LtcSource::Rate rate;
        int code, bits;
    } rates[] = {{LtcSource::Fps25, 1, 1}, {LtcSource::Fps2997Drop, 3, 2}};
    for (const auto &r : rates) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::to_string(r.code) + (forward ? " forward" : " backward"));
            HourOfCode(r.rate, r.code, r.bits, forward);
        }
    }
}

}  // namespace
}  // namespace miditest
