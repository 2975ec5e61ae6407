// The track meters: readings to bar and peak values, the ballistics (fall,
// peak and clip hold), the segment patterns in both forms, and the segment
// table judged by a python reading of its dB column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "remote/TrackMeters.h"
#include "support/TempHome.h"

namespace {

// Logical pattern with the segments from..to (inclusive) lit, the rest dark.
unsigned long Lit(int from, int to)
{
    unsigned long p = 0x1FFFFF;
    for (int s = from; s <= to; ++s)
        p &= ~(1ul << s);
    return p;
}

constexpr unsigned long kDark = 0x1FFFFF;

TEST(TrackMeters, ReadingsShowAsBarAndPeak)
{
    struct Row {
        int reading;
        int power, peak;
        unsigned long pattern;
    } const rows[] = {
        {0, 0, 0, kDark},
        {36, 0, 0, kDark},
        {37, 1, 1, Lit(0, 0)},
        {3277, 10, 10, Lit(0, 9)},
        {32766, 20, 20, Lit(0, 19)},
        {32767, 20, 22, Lit(0, 20)},  // the bar to segment 19, the clip in 20
        {-5, 0, 0, kDark},            // below 0: taken as 0
        {-32768, 0, 0, kDark},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("reading " + std::to_string(r.reading));
        TrackMeters m;
        m.Level(7, 0, short(r.reading));
        EXPECT_EQ(m.Power(7), r.power);
        EXPECT_EQ(m.Peak(7), r.peak);
        EXPECT_EQ(m.Bitmask(7), r.pattern);
        EXPECT_EQ(m.Bitmask(6), kDark) << "other tracks untouched";
    }
}

TEST(TrackMeters, TheClipIsHeldThenKeptForEverByDefault)
{
    TrackMeters m;
    m.Level(0, 0, 32767);
    EXPECT_EQ(m.Hold(0), 18);
    // The hold counts its 18 steps down; the step after them turns the
    // clip into segment 20 held, for ever with the default clip hold of -1.
    for (int step = 1; step <= 18; ++step)
        m.PulseMeters(1);
    EXPECT_EQ(m.Peak(0), 22);
    m.PulseMeters(1);
    EXPECT_EQ(m.Peak(0), 21);
    EXPECT_EQ(m.Hold(0), -1);
    for (int step = 0; step < 200; ++step)
        m.PulseMeters(1);
    EXPECT_EQ(m.Peak(0), 21);
    EXPECT_EQ(m.Bitmask(0), Lit(0, 20)) << "the bar stays at the last reading's level";
}

TEST(TrackMeters, TheBarFallsTwoAStepAndThePeakDropsToTheLevelAfterItsHold)
{
    TrackMeters m;
    m.Level(3, 0, 28000);  // 20
    m.Level(3, 0, 120);    // 4: the bar stays up, the peak held
    std::string bars;
    for (int step = 1; step <= 19; ++step) {
        m.PulseMeters(4);
        bars += std::to_string(m.Power(3)) + " ";
        if (step == 18) {
            EXPECT_EQ(m.Peak(3), 20) << "held for 18 steps (hold time 1)";
        }
    }
    EXPECT_EQ(bars, "18 16 14 12 10 8 6 4 4 4 4 4 4 4 4 4 4 4 4 ");
    EXPECT_EQ(m.Peak(3), 4) << "then straight down to the level";
    EXPECT_EQ(m.Bitmask(3), Lit(0, 3));
    // Only the first `count` tracks step.
    m.Level(10, 0, 28000);
    m.Level(10, 0, 0);
    m.PulseMeters(10);
    EXPECT_EQ(m.Power(10), 20);
}

TEST(TrackMeters, HoldTimesComeFromTheInstalledSource)
{
    TrackMeters::HoldTimes([](int *peak, int *clip) {
        *peak = 2;
        *clip = 1;
    });
    TrackMeters m;
    m.Level(0, 0, 5000);
    EXPECT_EQ(m.Hold(0), 36);
    m.Level(1, 0, 32767);
    for (int step = 0; step < 19; ++step)
        m.PulseMeters(2);
    EXPECT_EQ(m.Peak(1), 21);
    EXPECT_EQ(m.Hold(1), 18) << "the clip held one unit of 18 steps";
    TrackMeters::HoldTimes([](int *peak, int *) { *peak = -1; });
    m.Level(2, 0, 5000);
    EXPECT_EQ(m.Hold(2), -1);
    TrackMeters::HoldTimes(nullptr);
}

TEST(TrackMeters, ResetPeakDarkensAClipAtOnceAndTheNextStepTakesTheLevel)
{
    TrackMeters m;
    m.Level(5, 0, 32767);
    m.ResetPeak(5);
    EXPECT_EQ(m.Peak(5), 0);
    EXPECT_EQ(m.Bitmask(5), Lit(0, 19)) << "segment 20 dark, the bar still up";
    m.PulseMeters(6);
    EXPECT_EQ(m.Peak(5), 20);
}

TEST(TrackMeters, PatternsRoundTripAndSegmentsSevenAndFifteenRideInTheThirdByte)
{
    TrackMeters m;
    const unsigned long onlyZero = 0x1FFFFE;  // bits 1 to 20 set: segment 0 lit alone
    m.Bitmask(9, onlyZero);
    EXPECT_EQ(m.Bitmask(9), onlyZero);
    EXPECT_EQ(m.RawPattern(9), 0x7F7F7Eu);
    struct Row {
        int segment;
        uint32_t rawBit;
    } const rows[] = {{0, 1u << 0},   {6, 1u << 6},   {7, 1u << 21},  {8, 1u << 8},
                      {14, 1u << 14}, {15, 1u << 22}, {16, 1u << 16}, {20, 1u << 20}};
    for (const Row &r : rows) {
        SCOPED_TRACE("segment " + std::to_string(r.segment));
        EXPECT_EQ(TrackMeters::RawBitmask(1ul << r.segment), r.rawBit);
        EXPECT_EQ(TrackMeters::LogicalBitmask(r.rawBit), 1ul << r.segment);
    }
    // Every wire byte stays 7-bit, whatever the logical pattern.
    for (unsigned long p : {0ul, 0x1FFFFFul, 0xFFFFFFFFul, 0x155555ul})
        EXPECT_EQ(TrackMeters::RawBitmask(p) & 0xFF808080u, 0u) << p;
    EXPECT_EQ(TrackMeters::RawBitmask(0x1FFFFF), TrackMeters::kDarkPattern);
}

TEST(TrackMeters, WithoutBallisticsNothingMoves)
{
    TrackMeters m;
    m.Level(0, 0, 20000);
    m.BallisticsFlag(0);
    m.Bitmask(1, 0x0F0F0F);
    m.Level(0, 0, 0);
    const unsigned long before = m.Bitmask(0);
    for (int step = 0; step < 40; ++step)
        m.PulseMeters(48);
    EXPECT_EQ(m.Power(0), 18);
    EXPECT_EQ(m.Bitmask(0), before);
    EXPECT_EQ(m.Bitmask(1), 0x0F0F0Ful);
    EXPECT_EQ(m.Pulses(), 40);
    EXPECT_EQ(m.LastPulseCount(), 48);
}

TEST(TrackMeters, TheSegmentTableMatchesItsDecibelColumn)
{
    TrackMeters::Init();
    const unsigned char *table = TrackMeters::PowerTable();
    ASSERT_NE(table, nullptr);
    std::string rows;
    for (int v = 0; v < TrackMeters::kSegments; ++v) {
        const TrackMeters::MinMaxPower &r = TrackMeters::M_MorvaSegLoHi[v];
        SCOPED_TRACE("segment " + std::to_string(v));
        // The boundaries: the lowest reading and the one below it.
        EXPECT_EQ(table[r.lowest], v);
        if (v > 0) {
            EXPECT_EQ(table[r.lowest - 1], v - 1);
        }
        EXPECT_EQ(table[r.highest], v);
        rows += std::to_string(v) + " " + std::to_string(r.lowest) + " " + std::to_string(r.highest) + "\n";
    }
    const std::string script = std::string(MORVA_SOURCE_DIR) + "/tests/remote/scripts/meter_scale.py";
    morva::test::TempDir dir("meters");
    const std::string input = dir / "meter_scale.txt";
    FILE *f = std::fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(rows.c_str(), f);
    std::fclose(f);
    FILE *p = popen(("/usr/bin/python3 " + script + " < " + input).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "OK\n");
}

}  // namespace

// The engine hands every track's reading over at once: the meters must come
// out as they would from one reading per track. Each track reads a sine of
// its own phase and size (some clip, some stay dark), with a ballistics step
// between polls, so rises, falls, held peaks and clips all happen.
TEST(TrackMeters, ReadingsTakenTogetherMatchReadingsTakenOneByOne)
{
    TrackMeters together, oneByOne;
    const double kPi = 3.14159265358979;
    for (int poll = 0; poll < 400; ++poll) {
        short peaks[TrackMeters::kTracks];
        for (int t = 0; t < TrackMeters::kTracks; ++t) {
            const double size = t % 6 == 5 ? 0.0 : 8000.0 * (1 + t % 5);  // 40000 clips; 0 stays dark
            const double v = size * std::sin(2 * kPi * (poll + 7 * t) / (23 + t));
            peaks[t] = short(std::clamp(v, -32768.0, 32767.0));
        }
        together.Levels(peaks, TrackMeters::kTracks);
        for (int t = 0; t < TrackMeters::kTracks; ++t)
            oneByOne.Level(t, 0, peaks[t]);
        for (int t = 0; t < TrackMeters::kTracks; ++t) {
            SCOPED_TRACE("poll " + std::to_string(poll) + ", track " + std::to_string(t));
            ASSERT_EQ(together.LevelValue(t), oneByOne.LevelValue(t));
            ASSERT_EQ(together.Power(t), oneByOne.Power(t));
            ASSERT_EQ(together.Peak(t), oneByOne.Peak(t));
            ASSERT_EQ(together.Hold(t), oneByOne.Hold(t));
            ASSERT_EQ(together.Bitmask(t), oneByOne.Bitmask(t));
        }
        if (poll % 3 == 2) {
            together.PulseMeters(TrackMeters::kTracks);
            oneByOne.PulseMeters(TrackMeters::kTracks);
        }
    }
    // The signal reached the meters: a clip on a loud track, a lit bar on
    // a quiet one, and the silent tracks dark.
    int clipped = 0, lit = 0;
    for (int t = 0; t < TrackMeters::kTracks; ++t) {
        clipped += together.Peak(t) == 22 ? 1 : 0;
        lit += together.Peak(t) > 0 ? 1 : 0;
        if (t % 6 == 5) {
            EXPECT_EQ(together.Bitmask(t), kDark) << "track " << t;
        }
    }
    EXPECT_GT(clipped, 0);
    EXPECT_GT(lit, clipped);
}

TEST(TrackMeters, ReadingsTakenTogetherLeaveTheTracksPastTheCountAlone)
{
    TrackMeters m;
    short peaks[TrackMeters::kTracks];
    for (short &p : peaks)
        p = 20000;
    m.Levels(peaks, 24);
    EXPECT_EQ(m.Peak(23), 18);
    EXPECT_EQ(m.Peak(24), 0);
    EXPECT_EQ(m.Bitmask(24), kDark);
    // A count past 48 is taken as 48; none below 1 changes anything.
    m.Levels(peaks, 1000);
    EXPECT_EQ(m.Peak(47), 18);
    TrackMeters quiet;
    quiet.Levels(peaks, 0);
    quiet.Levels(nullptr, 48);
    EXPECT_EQ(quiet.Peak(0), 0);
}

namespace {

// An independent model of one meter, from the rules in the header: a
// reading sets the level, lifts the bar, takes the peak (and restarts its
// hold) when it reaches it, a full-scale reading clips; a ballistics step
// drops the bar two segments towards the level and, when the hold has run
// out, drops the peak to the level (a clip to the top segment).
struct ModelMeter {
    int level = 0, power = 0, peak = 0, hold = 0;
    uint32_t pattern = TrackMeters::kDarkPattern;

    static int Segment(int reading)
    {
        for (int s = 0; s < TrackMeters::kSegments; ++s)
            if (reading <= TrackMeters::M_MorvaSegLoHi[s].highest)
                return s;
        return TrackMeters::kSegments - 1;
    }
    static int Steps(int units) { return units < 0 ? -1 : units * TrackMeters::kStepsPerHold; }
    void Show() { pattern = TrackMeters::PeakRawMask(peak) & TrackMeters::PowerRawMask(power); }
    void Reading(short r, int peakHold)
    {
        const int reading = std::max<int>(r, 0);
        level = Segment(reading);
        power = std::max(power, level);
        if (level >= peak) {
            peak = level;
            hold = Steps(peakHold);
        }
        if (reading >= TrackMeters::kFullScale) {
            peak = TrackMeters::kClip;
            hold = TrackMeters::kStepsPerHold;
        }
        Show();
    }
    void Step(int peakHold, int clipHold)
    {
        bool changed = false;
        if (level < power) {
            power = level + 2 >= power ? level : power - 2;
            changed = true;
        }
        if (hold == 0) {
            if (peak == TrackMeters::kClip) {
                peak = TrackMeters::kSegments;
                hold = Steps(clipHold);
            } else {
                peak = level;
                hold = Steps(peakHold);
            }
            changed = true;
        } else if (hold != -1) {
            --hold;
        }
        if (changed)
            Show();
    }
};

int gModelPeakHold = 1;
int gModelClipHold = -1;

}  // namespace

// A standing card repeats its meter words poll after poll, and the engine
// polls about four times per ballistics step. Every track here reads a sine
// of its own, sampled anew on some polls and held on the others (runs of
// equal readings with and without a step between them), some loud enough to
// clip, some silent;
// the hold times change midway, a pattern is drawn directly and a peak reset
// by hand. After every poll every value, hold and pattern must be what the
// model says.
TEST(TrackMeters, RepeatedReadingsBetweenStepsMatchAModelMeter)
{
    TrackMeters::HoldTimes([](int *peak, int *clip) {
        *peak = gModelPeakHold;
        *clip = gModelClipHold;
    });
    gModelPeakHold = 1;
    gModelClipHold = -1;
    TrackMeters m;
    ModelMeter model[TrackMeters::kTracks];
    short held[TrackMeters::kTracks] = {};
    const double kPi = 3.14159265358979;
    int repeatedWithoutStep = 0;
    bool stepped = true;
    for (int poll = 0; poll < 600; ++poll) {
        if (poll == 300) {
            gModelPeakHold = 2;
            gModelClipHold = 1;
        }
        short peaks[TrackMeters::kTracks];
        const bool sampled = poll % 5 == 0 || poll % 7 == 0;
        repeatedWithoutStep += !sampled && !stepped ? 1 : 0;
        for (int t = 0; t < TrackMeters::kTracks; ++t) {
            if (sampled) {
                const double size = t % 8 == 7 ? 0.0 : 7000.0 * (1 + t % 6);  // 35000 and up clip
                const double v = size * std::sin(2 * kPi * (poll + 5 * t) / (40 + t));
                held[t] = short(std::clamp(v, -32768.0, 32767.0));
            }
            peaks[t] = held[t];
        }
        m.Levels(peaks, TrackMeters::kTracks);
        for (int t = 0; t < TrackMeters::kTracks; ++t)
            model[t].Reading(peaks[t], gModelPeakHold);
        if (poll == 211) {
            m.Bitmask(9, 0x0F0F0F);
            model[9].pattern = TrackMeters::RawBitmask(0x0F0F0F);
        }
        if (poll == 402) {
            m.ResetPeak(13);
            model[13].peak = 0;
            model[13].hold = 0;
            model[13].Show();
        }
        // Ballistics steps at uneven spacing: 2, 3, 5 and 4 polls apart.
        stepped = poll % 14 == 1 || poll % 14 == 3 || poll % 14 == 6 || poll % 14 == 11;
        if (stepped) {
            m.PulseMeters(TrackMeters::kTracks);
            for (ModelMeter &mm : model)
                mm.Step(gModelPeakHold, gModelClipHold);
        }
        for (int t = 0; t < TrackMeters::kTracks; ++t) {
            SCOPED_TRACE("poll " + std::to_string(poll) + ", track " + std::to_string(t));
            ASSERT_EQ(m.LevelValue(t), model[t].level);
            ASSERT_EQ(m.Power(t), model[t].power);
            ASSERT_EQ(m.Peak(t), model[t].peak);
            ASSERT_EQ(m.Hold(t), model[t].hold);
            ASSERT_EQ(m.RawPattern(t), model[t].pattern);
        }
    }
    TrackMeters::HoldTimes(nullptr);
    // The signal reached the meters: clips on the loud tracks, lit bars on
    // the others, the silent ones dark.
    int clipped = 0, lit = 0;
    for (int t = 0; t < TrackMeters::kTracks; ++t) {
        clipped += m.Peak(t) >= TrackMeters::kSegments ? 1 : 0;
        lit += m.Power(t) > 0 ? 1 : 0;
        if (t % 8 == 7) {
            EXPECT_EQ(m.RawPattern(t), TrackMeters::kDarkPattern) << t;
        }
    }
    EXPECT_GT(clipped, 0);
    EXPECT_GT(lit, 24);
    EXPECT_GT(repeatedWithoutStep, 100);
}
