// Sound at the simulated card's edges: the inputs unit.conf chooses (a sine
// per channel, the pattern, silence or a sound file in the home), and the
// output file the card's played samples go to. sox makes the files and
// reads them back; numpy counts a converted sine's frequency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "sim/CardSignals.h"
#include "sim/HostAudioPlane.h"
#include "support/TempHome.h"

namespace {

std::string Shell(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    *status = p ? pclose(p) : -1;
    return out;
}

// The samples of a file's channel as sox writes them: signed 24-bit values.
std::vector<int32_t> SoxSamples(const std::string &file, int channel)
{
    int status = 0;
    const std::string raw =
        ::testing::TempDir() + "/card-signals-" + std::to_string(::getpid()) + "-" + std::to_string(channel) + ".raw";
    const std::string out =
        Shell("sox '" + file + "' -t raw -e signed -b 32 '" + raw + "' remix " + std::to_string(channel + 1), &status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(raw, std::ios::binary);
    std::vector<int32_t> samples;
    for (int32_t v; in.read(reinterpret_cast<char *>(&v), sizeof v);)
        samples.push_back(v >> 8);
    std::remove(raw.c_str());
    return samples;
}

class CardSignalsTest : public ::testing::Test {
protected:
    // A file sox makes: its format, then what it holds.
    std::string Make(const std::string &name, const std::string &format, const std::string &effects)
    {
        int status = 0;
        const std::string path = home.Path() + "/" + name;
        const std::string out = Shell("sox -n " + format + " '" + path + "' " + effects, &status);
        EXPECT_EQ(status, 0) << out;
        return path;
    }
    sim::CardSignals Read(const std::map<std::string, std::string> &keys)
    {
        log.clear();
        return sim::ReadCardSignals(keys, 48000, [this](const std::string &line) { log.push_back(line); });
    }
    std::string Log() const
    {
        std::string all;
        for (const auto &l : log)
            all += l + "\n";
        return all;
    }

    morva::test::ScopedUnitHome home;
    std::vector<std::string> log;
};

TEST_F(CardSignalsTest, AFileAtTheCardsRateIsReadSampleForSample)
{
    const std::string file = Make("noise.wav", "-r 48000 -b 24 -c 2", "synth 0.5 whitenoise vol 0.5");
    sim::InputChannels channels;
    std::string why;
    ASSERT_TRUE(sim::ReadInputFile(file, 48000, 48, &channels, &why)) << why;
    ASSERT_EQ(channels.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        const std::vector<int32_t> sox = SoxSamples(file, c);
        ASSERT_EQ(sox.size(), 24000u);
        EXPECT_EQ(*channels[size_t(c)], sox) << "channel " << c;
    }
    // No more channels than the cards have.
    ASSERT_TRUE(sim::ReadInputFile(file, 48000, 1, &channels, &why)) << why;
    EXPECT_EQ(channels.size(), 1u);
}

TEST_F(CardSignalsTest, AFileAtAnotherRateIsConvertedToTheCardsRate)
{
    const std::string file = Make("sine.wav", "-r 44100 -b 16 -c 1", "synth 1 sine 1000 vol 0.5");
    sim::InputChannels channels;
    std::string why;
    ASSERT_TRUE(sim::ReadInputFile(file, 48000, 48, &channels, &why)) << why;
    ASSERT_EQ(channels.size(), 1u);
    const std::vector<int32_t> &s = *channels[0];
    EXPECT_NEAR(double(s.size()), 48000.0, 8.0);
    // Still a 1000 Hz sine: the strongest frequency numpy finds, and about
    // the level sox wrote.
    std::ostringstream values;
    for (size_t i = 1000; i < 1000 + 4800; ++i)
        values << s[i] << ' ';
    const std::string data = ::testing::TempDir() + "/card-signals-" + std::to_string(::getpid()) + "-sine.txt";
    std::ofstream(data) << values.str();
    int status = 0;
    const std::string out = Shell("/usr/bin/python3 -c \"import numpy as n; v = n.loadtxt('" + data +
                                      "'); f = n.abs(n.fft.rfft(v)); print(int(n.argmax(f) * 48000 / len(v)), "
                                      "int(n.max(n.abs(v))))\"",
                                  &status);
    std::remove(data.c_str());
    ASSERT_EQ(status, 0) << out;
    int hz = 0, peak = 0;
    std::istringstream(out) >> hz >> peak;
    EXPECT_EQ(hz, 1000) << out;
    EXPECT_NEAR(peak, 8388607 / 2, 8388607 / 50) << out;
}

TEST_F(CardSignalsTest, FilesThatCannotBeReadSayWhy)
{
    std::ofstream(home.Path() + "/notes.txt") << "not a sound\n";
    // A WAV file with a header and no frame.
    const std::string empty = home.Path() + "/empty.wav";
    int status = 0;
    const std::string made = Shell("/usr/bin/python3 -c \"import wave; w = wave.open('" + empty +
                                       "', 'wb'); w.setnchannels(1); w.setsampwidth(3); w.setframerate(48000); "
                                       "w.close()\"",
                                   &status);
    ASSERT_EQ(status, 0) << made;
    struct Case {
        std::string path;
        const char *why;
    } cases[] = {
        {home.Path() + "/nothere.wav", "missing or not a regular file"},
        {home.Path(), "missing or not a regular file"},
        {home.Path() + "/notes.txt", "not a sound file"},
        {empty, "no frames"},
    };
    for (const Case &c : cases) {
        sim::InputChannels channels;
        std::string why;
        EXPECT_FALSE(sim::ReadInputFile(c.path, 48000, 48, &channels, &why)) << c.path;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    }
}

// The plane reads a file input at the transport position, from its
// origin on: the record buffer of a period from X holds positions X - 128
// on.
TEST_F(CardSignalsTest, AFileInputIsHeardAtItsPositionLoopedOrNot)
{
    auto samples = std::make_shared<std::vector<int32_t>>();
    for (int i = 0; i < 1000; ++i)
        samples->push_back(i % 2 ? -(i + 1) : i + 1);
    struct Case {
        const char *name;
        bool loop;
        int64_t start;              // the period's position
        std::vector<int32_t> want;  // the first samples of track 1's record buffer
    } cases[] = {
        {"before its origin, silence", false, 0, {0, 0}},
        {"from the file's frame", false, 128 + 10, {11, -12}},
        {"after its end, silence", false, 1000 + 128, {0, 0}},
        {"after its end, looped", true, 1000 + 128 + 10, {11, -12}},
    };
    for (const Case &c : cases) {
        sim::HostAudioPlane plane(64, 2, 4, 48000);
        sim::ChannelInput in;
        in.kind = sim::ChannelInput::File;
        in.samples = samples;
        in.loop = c.loop;
        in.origin = 5000;
        plane.SetInput(0, in);
        plane.Roll(64, in.origin + c.start, false);
        int32_t got[2] = {};
        ASSERT_TRUE(plane.Receive(reinterpret_cast<unsigned char *>(got), sizeof got,
                                  int64_t(sim::HostAudioPlane::kTrackSlots) * 64 * 2, 4));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(int32_t(uint32_t(got[i]) << 8) >> 8, c.want[size_t(i)]) << c.name << " sample " << i;
    }
}

TEST_F(CardSignalsTest, TheKeysChooseEachChannelsInput)
{
    // The default: a sine per channel, each at its own frequency, at half
    // of full scale.
    sim::CardSignals s = Read({});
    ASSERT_EQ(s.inputs.size(), size_t(sim::kCardSignalChannels));
    EXPECT_EQ(s.inputs[0].kind, sim::ChannelInput::Sine);
    EXPECT_DOUBLE_EQ(s.inputs[0].hertz, 440);
    EXPECT_DOUBLE_EQ(s.inputs[4].hertz, 880);
    EXPECT_DOUBLE_EQ(s.inputs[0].amplitude, 0.5);
    for (size_t c = 1; c < s.inputs.size(); ++c)
        EXPECT_GT(s.inputs[c].hertz, s.inputs[c - 1].hertz);
    EXPECT_FALSE(s.output);
    EXPECT_EQ(Log(), "");

    struct Case {
        const char *name;
        std::map<std::string, std::string> keys;
        sim::ChannelInput::Kind kind;
        double hertz;
        const char *logged;  // "" for none
    } cases[] = {
        {"sine at a chosen pitch",
         {{"card_input_hz", "1000"}, {"card_input_level", "0.25"}},
         sim::ChannelInput::Sine,
         1000,
         ""},
        {"pattern", {{"card_input", "pattern"}}, sim::ChannelInput::Pattern, 1000, ""},
        {"silence", {{"card_input", "silence"}}, sim::ChannelInput::Silence, 1000, ""},
        {"unknown kind: silence", {{"card_input", "radio"}}, sim::ChannelInput::Silence, 1000, "card_input 'radio'"},
        {"pitch out of range: the default",
         {{"card_input_hz", "90000"}},
         sim::ChannelInput::Sine,
         440,
         "card_input_hz"},
        {"no file named: silence", {{"card_input", "file"}}, sim::ChannelInput::Silence, 1000, "card_input_file ''"},
        {"a file outside the home: silence",
         {{"card_input", "file"}, {"card_input_file", "../x.wav"}},
         sim::ChannelInput::Silence,
         1000,
         "is not a file in the unit's home"},
    };
    for (const Case &c : cases) {
        s = Read(c.keys);
        EXPECT_EQ(s.inputs[0].kind, c.kind) << c.name;
        if (c.kind == sim::ChannelInput::Sine) {
            EXPECT_DOUBLE_EQ(s.inputs[0].hertz, c.hertz) << c.name;
        }
        if (*c.logged) {
            EXPECT_EQ(log.size(), 1u) << c.name << "\n" << Log();
            EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name << "\n" << Log();
        } else {
            EXPECT_EQ(Log(), "") << c.name;
        }
    }
}

TEST_F(CardSignalsTest, FileChannelsFeedTheCardChannelsInOrder)
{
    Make("three.wav", "-r 48000 -b 24 -c 3", "synth 0.1 sine 100 sine 200 sine 300");
    sim::CardSignals s = Read({{"card_input", "file"}, {"card_input_file", "three.wav"}, {"card_input_loop", "1"}});
    EXPECT_EQ(Log(), "");
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.inputs[size_t(c)].kind, sim::ChannelInput::File);
        EXPECT_TRUE(s.inputs[size_t(c)].loop);
        EXPECT_EQ(s.inputs[size_t(c)].origin, sim::kTransportZero);
        ASSERT_TRUE(s.inputs[size_t(c)].samples);
        EXPECT_EQ(*s.inputs[size_t(c)].samples, SoxSamples(home.Path() + "/three.wav", c));
    }
    // The channels the file lacks are silent.
    EXPECT_EQ(s.inputs[3].kind, sim::ChannelInput::Silence);
}

// The output file gets what the plane plays on every output channel,
// while it rolls; sox reads it back.
TEST_F(CardSignalsTest, ThePlayedSamplesGoToTheOutputFile)
{
    sim::CardSignals s = Read({{"card_output_file", "out.wav"}});
    ASSERT_TRUE(s.output) << Log();
    sim::HostAudioPlane plane(64, 2, 4, 48000);
    plane.SetOutput(s.output);
    // Track 1 and track 24 each get a ramp in both buffers; negative values
    // on track 24.
    for (int track : {0, 23})
        for (int b = 0; b < 2; ++b) {
            std::vector<uint32_t> buffer(64);
            for (int i = 0; i < 64; ++i)
                buffer[size_t(i)] = uint32_t(track ? -(b * 64 + i + 1) : b * 64 + i + 1) & 0xFFFFFF;
            ASSERT_TRUE(plane.Send(reinterpret_cast<unsigned char *>(buffer.data()), 64 * 4,
                                   int64_t(track) * 64 * 2 + b * 64, 4));
        }
    plane.Roll(128, 0, false);
    s.output->Close();
    const std::vector<int32_t> first = SoxSamples(home.Path() + "/out.wav", 0);
    const std::vector<int32_t> last = SoxSamples(home.Path() + "/out.wav", 23);
    const std::vector<int32_t> silent = SoxSamples(home.Path() + "/out.wav", 5);
    ASSERT_EQ(first.size(), 128u);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(first[size_t(i)], i + 1) << i;
        EXPECT_EQ(last[size_t(i)], -(i + 1)) << i;
        EXPECT_EQ(silent[size_t(i)], 0) << i;
    }
}

TEST_F(CardSignalsTest, TheOutputFileStopsAtItsBound)
{
    sim::CardSignals s = Read({{"card_output_file", "out.wav"}, {"card_output_max_mb", "1"}});
    ASSERT_TRUE(s.output) << Log();
    const int64_t bound = (1 << 20) / (24 * 3);
    std::vector<int32_t> frames(size_t(24) * 1000, 0x123456);
    for (int i = 0; i < 20; ++i)
        s.output->Write(frames.data(), 1000);
    s.output->Close();
    EXPECT_EQ(s.output->FramesWritten(), bound);
    int status = 0;
    const std::string info = Shell("sndfile-info '" + home.Path() + "/out.wav'", &status);
    EXPECT_NE(info.find("Frames      : " + std::to_string(bound)), std::string::npos) << info;
    // One line says so, however many writes came after.
    int full = 0;
    for (const auto &l : log)
        full += l.find("is full") != std::string::npos;
    EXPECT_EQ(full, 1) << Log();
}

TEST_F(CardSignalsTest, OutputFilesOutsideTheHomeOrOverTheUnitsOwnAreRefused)
{
    const char *refused[] = {"../out.wav", "/tmp/out.wav", "unit.conf", "devices/disk0.img", "settings/x.wav", ""};
    for (const char *name : refused) {
        sim::CardSignals s = Read({{"card_output_file", name}});
        EXPECT_FALSE(s.output) << name;
        if (*name) {
            EXPECT_NE(Log().find("the outputs are not written"), std::string::npos) << name << "\n" << Log();
        }
    }
    // A link in the home that leads out of it is refused too.
    ASSERT_EQ(::symlink("/tmp", (home.Path() + "/out").c_str()), 0);
    EXPECT_FALSE(Read({{"card_output_file", "out/x.wav"}}).output);
    EXPECT_TRUE(Read({{"card_output_file", "takes.wav"}}).output) << Log();
}

}  // namespace

// The host's record reads of the pattern and of silence at the card's own
// 3-byte width, in pieces of every length from 1 to 9 samples, across the
// point where the pattern's 18-bit position wraps: each sample is the
// channel's pattern at its position (silence all zero bytes), and a 4-byte
// read of the same buffer agrees.
TEST(HostAudioPlaneRecord, PatternAndSilenceReadsInAnyPiecesHoldEverySample)
{
    constexpr int kSamples = 64, kCount = 3;
    sim::HostAudioPlane plane(kSamples, kCount, 3, 48000);
    plane.SetInput(5, {sim::ChannelInput::Pattern});
    plane.SetInput(6, {sim::ChannelInput::Silence});
    // The record buffer holds positions start - 128 + i: 0x3FFFF falls at i = 20.
    const int64_t start = 0x3FFFF - 20 + sim::HostAudioPlane::kRecordLatency + (int64_t(1) << 18);
    plane.Roll(kSamples, start, false);
    auto slot = [&](int channel) {
        return int64_t(sim::HostAudioPlane::kTrackSlots + channel) * kSamples * kCount;  // buffer 0
    };
    std::vector<unsigned char> got(size_t(kSamples) * 3, 0xAA), silent(size_t(kSamples) * 3, 0xAA);
    for (int at = 0, piece = 1; at < kSamples; at += piece, piece = piece % 9 + 1) {
        const int n = std::min(piece, kSamples - at);
        ASSERT_TRUE(plane.Receive(got.data() + 3 * at, size_t(n) * 3, slot(5) + at, 3));
        ASSERT_TRUE(plane.Receive(silent.data() + 3 * at, size_t(n) * 3, slot(6) + at, 3));
    }
    std::vector<uint32_t> wide(kSamples);
    ASSERT_TRUE(plane.Receive(reinterpret_cast<unsigned char *>(wide.data()), wide.size() * 4, slot(5), 4));
    for (int i = 0; i < kSamples; ++i) {
        const uint32_t want = sim::HostAudioPlane::PatternSample(5, start - sim::HostAudioPlane::kRecordLatency + i);
        const uint32_t v = uint32_t(got[size_t(3 * i)]) | uint32_t(got[size_t(3 * i + 1)]) << 8 |
                           uint32_t(got[size_t(3 * i + 2)]) << 16;
        EXPECT_EQ(v, want) << "sample " << i;
        EXPECT_EQ(wide[size_t(i)], want << 8) << "sample " << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(silent[size_t(3 * i + k)], 0) << "silent sample " << i;
    }
    EXPECT_EQ(sim::HostAudioPlane::PatternSample(5, start - sim::HostAudioPlane::kRecordLatency + 21) & 0x3FFFF, 0u);
}
