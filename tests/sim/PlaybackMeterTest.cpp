// The meters of what the simulated card plays: the plane keeps the peak of
// each output's played samples over its last meter window (blocks of 64,
// forward and in reverse, forgotten once older than the window, cleared by
// a stop and a cue, none for a monitored output), and the audio-only
// card's full status read reports it for every rolling track that neither
// records nor monitors, beside the input peak of a recording track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Status.h"
#include "sim/DspCard.h"
#include "sim/HostAudioPlane.h"
#include "support/FirmwareCard.h"

namespace {

constexpr uint32_t kMask = 0xFFFFFF;

// Fills buffer `b` of channel `ch`'s playback slots (3-byte samples).
void Fill(sim::HostAudioPlane &plane, int ch, int b, const std::vector<int32_t> &values, int samples, int count)
{
    std::vector<unsigned char> bytes;
    for (int32_t v : values)
        for (int k = 0; k < 3; ++k)
            bytes.push_back((unsigned char)(uint32_t(v) >> (8 * k)));
    ASSERT_TRUE(plane.Send(bytes.data(), bytes.size(), int64_t(ch) * samples * count + int64_t(b) * samples, 3));
}

TEST(PlaybackMeter, ThePlanesPlayedPeakCoversTheLastWindowOfEachOutput)
{
    constexpr int kSamples = 64, kCount = 8;  // the ring is exactly one meter window
    sim::HostAudioPlane plane(kSamples, kCount, 3, 48000);
    // Channel 0: quiet (±100) with one loud sample, -5000, at sample 10 of
    // buffer 0.
    // Channel 1: the largest positive sample throughout; channel 2: the
    // most negative (its magnitude is full scale); channel 3: silent;
    // channel 4 plays its input (monitored), which the card meters itself.
    for (int b = 0; b < kCount; ++b) {
        std::vector<int32_t> quiet(kSamples), high(kSamples, 0x7FFFFF), low(kSamples, -0x800000);
        for (int i = 0; i < kSamples; ++i)
            quiet[size_t(i)] = i % 2 ? 100 : -100;
        if (b == 0)
            quiet[10] = -5000;
        Fill(plane, 0, b, quiet, kSamples, kCount);
        Fill(plane, 1, b, high, kSamples, kCount);
        Fill(plane, 2, b, low, kSamples, kCount);
        Fill(plane, 4, b, high, kSamples, kCount);
    }
    plane.SetInput(4, {sim::ChannelInput::Pattern});
    plane.SetMonitored(1u << 4);

    struct Step {
        const char *what;
        int64_t roll;  // samples rolled forward (negative: in reverse); 0: stop
        uint32_t peaks[5];
    } steps[] = {
        {"before any roll", 1 << 30, {0, 0, 0, 0, 0}},
        {"the first 10 samples: quiet", 10, {100, 0x7FFFFF, 0x800000, 0, 0}},
        {"the loud sample played", 1, {5000, 0x7FFFFF, 0x800000, 0, 0}},
        {"448 in all: its block is in the window", 437, {5000, 0x7FFFFF, 0x800000, 0, 0}},
        {"512 in all: the window is the last 512", 64, {5000, 0x7FFFFF, 0x800000, 0, 0}},
        {"513: its block has left it", 1, {100, 0x7FFFFF, 0x800000, 0, 0}},
        {"a stop clears every meter", 0, {0, 0, 0, 0, 0}},
    };
    int64_t position = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.roll == 0) {
            plane.Stopped(position, 0);
        } else if (s.roll != 1 << 30) {
            plane.Roll(s.roll, position, false);
            position += s.roll;
        }
        for (int ch = 0; ch < 5; ++ch)
            EXPECT_EQ(plane.PlayedPeak(ch), s.peaks[ch]) << "channel " << ch;
    }
    EXPECT_EQ(plane.PlayedPeak(-1), 0u);
    EXPECT_EQ(plane.PlayedPeak(sim::HostAudioPlane::kChannels), 0u);

    // In reverse after a cue the card starts on the last buffer and plays
    // it from its end: samples 63 to 61 are quiet, 60 is a loud one.
    std::vector<int32_t> last(kSamples, 100);
    last[60] = 7000;
    Fill(plane, 0, kCount - 1, last, kSamples, kCount);
    plane.Restart();
    EXPECT_EQ(plane.PlayedPeak(1), 0u) << "a cue clears the meters";
    plane.Roll(3, 10000, true);
    EXPECT_EQ(plane.PlayedPeak(0), 100u);
    plane.Roll(1, 9997, true);
    EXPECT_EQ(plane.PlayedPeak(0), 7000u);
}

// A card rolling forward with track 3 recording: track 1 plays a sine from
// the host's buffers, track 2 a square at a quarter of full scale, track 4
// silence; track 3's meter is its input's. A stop puts the played meters
// out.
TEST(PlaybackMeter, TheCardsStatusReportsThePlayedPeakOfEveryTrackThatPlays)
{
    morva::test::FirmwareCard f(true);
    sim::ChannelInput sine;
    sine.kind = sim::ChannelInput::Sine;
    sine.hertz = 1000;
    sine.amplitude = 0.5;
    f.card.SetInput(2, sine);
    constexpr int kSamples = 8192, kCount = 4;  // the card's ring until item 49 changes it
    std::vector<int32_t> played(size_t(kSamples) * kCount), square(played.size());
    for (size_t i = 0; i < played.size(); ++i) {
        played[i] = int32_t(std::lround(0.7 * 8388607.0 * std::sin(2 * M_PI * 750.0 * double(i) / 48000.0)));
        square[i] = (i / 24) % 2 ? 0x200000 : -0x200000;
    }
    auto send = [&](int track, const std::vector<int32_t> &values) {
        std::vector<unsigned char> bytes;
        for (int32_t v : values)
            for (int k = 0; k < 3; ++k)
                bytes.push_back((unsigned char)(uint32_t(v) >> (8 * k)));
        uintptr_t block[4] = {uintptr_t(bytes.data()), bytes.size(), uintptr_t(track) * kSamples * kCount, 3};
        ASSERT_EQ(f.card.Control(114, block, 4), B_OK);
    };
    send(0, played);
    send(1, square);
    auto status = [&] {
        std::vector<uint32_t> s(40, 0);
        EXPECT_EQ(f.card.Control(121, s.data(), 40), B_OK);
        return s;
    };
    f.Cue(10000);
    const uint32_t recording = 0x4;
    f.Command({0, 35, 10, 0, 0, 0x18, kMask & ~recording, 0, 0xCCCD0, kMask & ~recording, recording, 0xCCCD0});
    f.card.Step(5000);
    ASSERT_TRUE(f.card.Transport().rolling);
    ASSERT_EQ(f.card.Transport().recording, recording);
    // The largest magnitude the sine reaches in the last 512 samples
    // played (750 Hz crests every 64 samples).
    int32_t sinePeak = 0;
    for (size_t i = 5000 - 512; i < 5000; ++i)
        sinePeak = std::max(sinePeak, std::abs(played[i]));
    const std::vector<uint32_t> s = status();
    EXPECT_EQ(s[16], uint32_t(sinePeak));
    EXPECT_GT(s[16], uint32_t(0.69 * 8388607.0));
    EXPECT_EQ(s[17], 0x200000u);
    EXPECT_EQ(s[18], sim::HostAudioPlane::PeakOf(sine, 2, 15000, sim::DspCard::kMeterWindow, 48000));
    EXPECT_GT(s[18], uint32_t(0.49 * 8388607.0));
    for (int t = 3; t < 24; ++t)
        EXPECT_EQ(s[size_t(16 + t)], 0u) << "track " << t + 1;

    // An immediate stop: the card stands and its tracks read silence.
    f.Command({0, 35, 0, kMask, kMask, 0x118, 0, 0, 0xCCCD0, kMask, 0, 0xCCCD0});
    ASSERT_FALSE(f.card.Transport().rolling);
    const std::vector<uint32_t> stopped = status();
    for (int t = 0; t < 24; ++t)
        EXPECT_EQ(stopped[size_t(16 + t)], 0u) << "track " << t + 1;
}

}  // namespace
