// The timecode reader judged by libltc: libltc counts the frames and says
// what time each frame word holds; the reader must decode the same time from
// the sync card's interrupt record, forward and in reverse, at every rate,
// with no discontinuity. Then the reader's documented cases as a table.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "audio/SMPTEIn.h"
#include "audio/SyncProcInterface.h"
#include "settings/EngineGlobals.h"
#include "support/LtcSource.h"

namespace {

using morva::test::LtcSource;
using Record = std::array<uint32_t, 6>;

// Decodes one record in-process, unpacked as the interrupt thread does.
err::Code Feed(SMPTEIn &r, const Record &rec)
{
    unsigned char word[SyncProcInterface::kFrameWordBytes];
    SyncProcInterface::FrameWord(rec.data(), word);
    long long time = (long long)(uint64_t(rec[2]) << 32 | rec[1]);
    return r.HandleFrameInterrupt(time, rec[5] >> 16, word);
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = MORVA_olfinDebugFlag.load();
        // Every continuity report is made, so a quiet reader means none.
        MORVA_olfinDebugFlag = 1;
        reader.Init();
    }
    void TearDown() override { MORVA_olfinDebugFlag = saved; }

    // Feeds the source's frame at the next frame time.
    err::Code Step(const LtcSource &src, bool reverse, uint32_t status = 0)
    {
        now += src.FrameMicros();
        return Feed(reader, src.Record(now, reverse, status));
    }
    // A frame that only sets the scene; whether the reader took it is judged
    // by what the test checks afterwards.
    void Advance(const LtcSource &src, bool reverse) { (void)Step(src, reverse); }
    SMPTEIn::Time Current()
    {
        SMPTEIn::Time t;
        EXPECT_TRUE(reader.GetCurrentSMPTEInTime(&t));
        return t;
    }
    // Whether the reader's current time is the one libltc reads.
    bool Agrees(const LtcSource &src, std::string *why)
    {
        SMPTETimecode want = src.Time();
        SMPTEIn::Time got = Current();
        if (got.hours == want.hours && got.minutes == want.mins && got.seconds == want.secs && got.frames == want.frame)
            return true;
        char text[96];
        std::snprintf(text, sizeof text, "read %02d:%02d:%02d:%02d, libltc %02d:%02d:%02d:%02d", got.hours, got.minutes,
                      got.seconds, got.frames, want.hours, want.mins, want.secs, want.frame);
        *why = text;
        return false;
    }

    void RunAnHour(int rate);

    SMPTEIn reader;
    long long now = 1'000'000;
    int saved = 0;
};

const char *const kRateNames[] = {"24", "25", "29.97 DF", "30"};

// An hour of frames at each rate, forward from 00:00:00:00 and in reverse
// from 01:00:00:00: every frame decodes to libltc's time, no frame breaks
// the run, and the rate and direction come out right.
void ReaderTest::RunAnHour(int rate)
{
    {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(kRateNames[rate]) + (reverse ? " reverse" : " forward"));
            reader.~SMPTEIn();
            new (&reader) SMPTEIn();
            reader.Init();
            LtcSource src(LtcSource::Rate(rate), reverse ? 1 : 0, 0, 0, 0);
            reader.SetSMPTEInRate(src.ExpectedCode());
            // The first two frames settle the direction.
            ASSERT_EQ(Step(src, reverse), err::NoError);
            reverse ? src.Previous() : src.Next();
            ASSERT_EQ(Step(src, reverse), err::NoError);
            reader.ResetConsecutiveFramesCount();
            unsigned long errorsBefore = reader.Errors()->Pending();
            long frames = 0;
            std::string why;
            for (;;) {
                SMPTETimecode t = src.Time();
                if (!reverse && t.hours == 1)
                    break;
                if (reverse && t.hours == 0 && t.mins == 0 && t.secs == 0 && t.frame == 0)
                    break;
                reverse ? src.Previous() : src.Next();
                if (Step(src, reverse) != err::NoError || !Agrees(src, &why)) {
                    ADD_FAILURE() << "frame " << frames << ": " << why;
                    break;
                }
                ++frames;
            }
            EXPECT_GT(frames, 24L * 3600 - 3);
            EXPECT_EQ(reader.ConsecutiveFramesCount(), frames);
            EXPECT_EQ(reader.GetSMPTEInRate(), src.DetectedCode());
            EXPECT_EQ(reader.GetDirection(), reverse ? SMPTEIn::Reverse : SMPTEIn::Forward);
            EXPECT_EQ(reader.GetValidSpeedFlag(), 1);
            EXPECT_EQ(reader.GetDropFrameFlag() != 0, rate == LtcSource::Fps2997Drop);
            EXPECT_EQ(reader.Errors()->Pending() & ~errorsBefore, 0u);
        }
    }
}

TEST_F(ReaderTest, AnHourAt24ForwardAndReverse) { RunAnHour(LtcSource::Fps24); }
TEST_F(ReaderTest, AnHourAt25ForwardAndReverse) { RunAnHour(LtcSource::Fps25); }
TEST_F(ReaderTest, AnHourAt2997DropFrameForwardAndReverse) { RunAnHour(LtcSource::Fps2997Drop); }
TEST_F(ReaderTest, AnHourAt30ForwardAndReverse) { RunAnHour(LtcSource::Fps30); }

// At 29.97 drop frame, the frames around every minute boundary of a day
// (frames 0 and 1 skipped except every tenth minute), both ways.
TEST_F(ReaderTest, DropFrameMinuteBoundariesOfADay)
{
    reader.SetSMPTEInRate(3);
    LtcSource src(LtcSource::Fps2997Drop);
    for (int minute = 1; minute < 24 * 60; ++minute) {
        for (bool reverse : {false, true}) {
            int h = minute / 60, m = minute % 60;
            if (reverse)
                src.Set(h, m, 0, m % 10 ? 5 : 3);
            else if (m)
                src.Set(h, m - 1, 59, 26);
            else
                src.Set(h - 1, 59, 59, 26);
            ASSERT_EQ(Step(src, reverse), err::NoError);
            reverse ? src.Previous() : src.Next();
            ASSERT_EQ(Step(src, reverse), err::NoError);
            reader.ResetConsecutiveFramesCount();
            std::string why;
            for (int i = 0; i < 6; ++i) {
                reverse ? src.Previous() : src.Next();
                ASSERT_EQ(Step(src, reverse), err::NoError) << h << ':' << m << (reverse ? " reverse" : " forward");
                ASSERT_TRUE(Agrees(src, &why)) << why;
            }
            ASSERT_EQ(reader.ConsecutiveFramesCount(), 6) << h << ':' << m << (reverse ? " reverse" : " forward");
            ASSERT_EQ(reader.GetSMPTEInRate(), 4);
        }
    }
}

// The reader's documented cases.
TEST_F(ReaderTest, NextFrameCountsOneMore)
{
    LtcSource src(LtcSource::Fps30, 1, 2, 3, 2);
    Advance(src, false);
    src.Next();
    Advance(src, false);
    reader.ResetConsecutiveFramesCount();
    src.Next();
    EXPECT_EQ(Step(src, false), err::NoError);
    EXPECT_EQ(reader.ConsecutiveFramesCount(), 1);
    EXPECT_EQ(reader.GetDirection(), SMPTEIn::Forward);
    EXPECT_EQ(Current(), (SMPTEIn::Time{1, 2, 3, 4}));
}

TEST_F(ReaderTest, RejectedWordsAreCountedAndReported)
{
    const struct {
        const char *name;
        uint32_t status;  // 0: a good status
        uint16_t sync;    // 0: the source's sync word
        int h, m, s, f;
        unsigned long bit;
    } rows[] = {
        {"bit-reversed sync word", 0, 0x3FFD, 1, 2, 3, 5, DelayedError::InvalidForwardSyncBit},
        {"not valid", 0x2, 0, 1, 2, 3, 5, DelayedError::InvalidInBit},
        {"invalid bit", 0x7, 0, 1, 2, 3, 5, DelayedError::InvalidInBit},
        {"banks swapped", 0x0B, 0, 1, 2, 3, 5, DelayedError::BankSwapBit},
        {"hours out of range", 0, 0, 24, 0, 0, 0, DelayedError::OutOfRangeBit},
        {"frames out of range", 0, 0, 1, 2, 3, 35, DelayedError::OutOfRangeBit},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        reader.~SMPTEIn();
        new (&reader) SMPTEIn();
        reader.Init();
        LtcSource src(LtcSource::Fps30, 1, 2, 3, 3);
        Advance(src, false);
        src.Set(1, 2, 3, 4);
        Advance(src, false);
        reader.ResetConsecutiveFramesCount();
        reader.Errors()->Tick();  // clears what settling reported
        src.Set(row.h, row.m, row.s, row.f);
        Record rec = src.Record(now += 33333, false, row.status);
        if (row.sync)
            rec[5] = (rec[5] & 0xFFFF0000) | row.sync;
        EXPECT_EQ(Feed(reader, rec), SMPTEIn::kRejected);
        EXPECT_EQ(reader.Errors()->Pending(), row.bit);
        EXPECT_EQ(reader.ConsecutiveFramesCount(), -1);
        // A refused word never becomes the current time.
        EXPECT_EQ(Current(), (SMPTEIn::Time{1, 2, 3, 4}));
        // The count stays negative through good frames until reset.
        src.Set(1, 2, 3, 5);
        EXPECT_EQ(Step(src, false), err::NoError);
        EXPECT_EQ(reader.ConsecutiveFramesCount(), -1);
        reader.ResetConsecutiveFramesCount();
        src.Next();
        EXPECT_EQ(Step(src, false), err::NoError);
        EXPECT_EQ(reader.ConsecutiveFramesCount(), 1);
    }
    // A reversed word with a bad sync word is reported as such.
    reader.Errors()->Tick();
    LtcSource src(LtcSource::Fps25, 0, 0, 10, 0);
    Record rec = src.Record(now += 40000, true);
    rec[5] ^= 0x0100;
    EXPECT_EQ(Feed(reader, rec), SMPTEIn::kRejected);
    EXPECT_EQ(reader.Errors()->Pending(), DelayedError::InvalidReverseSyncBit);
}

TEST_F(ReaderTest, SecondBoundariesAgainstTheExpectedRate)
{
    const struct {
        const char *name;
        int expected;
        bool drop;
        int fromFrame, toSecond, toFrame;
        bool broken;
        int detected;
    } rows[] = {
        {"30 non-drop detects 5", -1, false, 29, 1, 0, false, 5},
        {"30 drop detects 4", -1, true, 29, 1, 0, false, 4},
        {"24 detects 0", 0, false, 23, 1, 0, false, 0},
        {"25 detects 1", 1, false, 24, 1, 0, false, 1},
        {"drop frame 29 to 0", 3, true, 29, 1, 0, false, 4},
        {"drop frame 29 to 2", 3, true, 29, 1, 2, false, 4},
        {"drop frame 29 to 1", 3, true, 29, 1, 1, true, 4},
        {"25 expected, 24 read", 1, false, 23, 1, 0, true, 0},
        {"24 expected, 30 read", 0, false, 29, 1, 0, true, 5},
        {"code 7 is not tested", 7, false, 27, 1, 0, false, -1},
        {"a second skipped", -1, false, 29, 2, 0, true, -1},
        {"non-drop code, drop bit", 5, true, 29, 1, 0, true, 4},
        {"drop code, no drop bit", 3, false, 29, 1, 0, true, 5},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        reader.~SMPTEIn();
        new (&reader) SMPTEIn();
        reader.Init();
        reader.SetSMPTEInRate(row.expected);
        LtcSource src(LtcSource::Fps30);
        src.Frame().dfbit = row.drop;
        src.Set(0, 0, 0, row.fromFrame - 1);
        Advance(src, false);
        src.Set(0, 0, 0, row.fromFrame);
        Advance(src, false);
        reader.ResetConsecutiveFramesCount();
        src.Set(0, 0, row.toSecond, row.toFrame);
        EXPECT_EQ(Step(src, false), err::NoError);
        if (row.broken)
            EXPECT_LT(reader.ConsecutiveFramesCount(), 0);
        else
            EXPECT_EQ(reader.ConsecutiveFramesCount(), 1);
        EXPECT_EQ(reader.GetDirection(), row.broken ? SMPTEIn::Stopped : SMPTEIn::Forward);
        EXPECT_EQ(reader.GetSMPTEInRate(), row.detected);
    }
}

TEST_F(ReaderTest, TheSameTimeTwiceStops)
{
    LtcSource src(LtcSource::Fps25, 0, 0, 0, 23);
    Advance(src, false);
    src.Next();
    Advance(src, false);
    src.Next();
    Advance(src, false);
    EXPECT_EQ(reader.GetSMPTEInRate(), 1);
    Advance(src, false);
    EXPECT_EQ(reader.GetDirection(), SMPTEIn::Stopped);
    EXPECT_EQ(reader.GetSMPTEInRate(), -1);
    EXPECT_NE(reader.Errors()->Pending() & DelayedError::DirChangeBit, 0u);
}

TEST_F(ReaderTest, ValidSpeedFollowsTheAverageInterval)
{
    const struct {
        long long interval;
        int valid;
    } rows[] = {{33000, 1}, {90000, 0}, {30303, 1}, {30302, 0}, {83333, 1}, {83334, 0}, {41667, 1}};
    for (auto row : rows) {
        LtcSource src(LtcSource::Fps25);
        // Nine frames: eight intervals fill the average.
        for (int i = 0; i < 9; ++i) {
            now += row.interval;
            ASSERT_EQ(Feed(reader, src.Record(now, false)), err::NoError);
            src.Next();
        }
        EXPECT_EQ(reader.GetAverageInterval(), row.interval);
        EXPECT_EQ(reader.GetValidSpeedFlag(), row.valid) << row.interval;
        EXPECT_EQ(reader.GetSysTimeStamp() - reader.GetPrevSysTimeStamp(), row.interval);
    }
}

// Interrupt times far apart or going backwards (a card's clock is outside
// input) neither overflow nor count as a valid speed.
TEST_F(ReaderTest, WildInterruptTimesAreNoValidSpeed)
{
    LtcSource src(LtcSource::Fps25);
    const long long times[] = {LLONG_MIN, LLONG_MAX, LLONG_MIN + 1, 0, -1, LLONG_MAX - 5};
    for (long long t : times) {
        EXPECT_EQ(Feed(reader, src.Record(t, false)), err::NoError);
        src.Next();
    }
    EXPECT_EQ(reader.GetValidSpeedFlag(), 0);
    EXPECT_EQ(reader.GetSysTimeStamp(), LLONG_MAX - 5);
}

TEST_F(ReaderTest, TriggerLatchesTheFrameAfterArmingOrEveryFrameWhenHeld)
{
    LtcSource src(LtcSource::Fps25, 10, 0, 0, 0);
    auto next = [&] {
        src.Next();
        Advance(src, false);
    };
    Advance(src, false);
    // Armed: the next frame raises the frame line, the one after latches.
    reader.SetTrigState(SMPTEIn::TrigArmed);
    next();  // 10:00:00:01
    EXPECT_EQ(reader.GetTrigState(), SMPTEIn::TrigLatching);
    EXPECT_EQ(reader.GetTrigHit(), 0);
    next();  // 10:00:00:02
    EXPECT_EQ(reader.GetTrigState(), SMPTEIn::TrigIdle);
    EXPECT_EQ(reader.GetTrigHit(), 1);
    EXPECT_EQ(reader.GetLatchSMPTEInTime(), (SMPTEIn::Time{10, 0, 0, 2}));
    next();
    EXPECT_EQ(reader.GetLatchSMPTEInTime(), (SMPTEIn::Time{10, 0, 0, 2}));
    // Held: every frame latches, the hit from the second one on.
    reader.ClearTrigHit();
    reader.SetTrigState(SMPTEIn::TrigHoldStart);
    next();  // 10:00:00:04
    EXPECT_EQ(reader.GetTrigState(), SMPTEIn::TrigHolding);
    EXPECT_EQ(reader.GetTrigHit(), 0);
    next();
    EXPECT_EQ(reader.GetTrigHit(), 1);
    EXPECT_EQ(reader.GetLatchSMPTEInTime(), (SMPTEIn::Time{10, 0, 0, 5}));
    next();
    EXPECT_EQ(reader.GetLatchSMPTEInTime(), (SMPTEIn::Time{10, 0, 0, 6}));
}

TEST_F(ReaderTest, DebugStringNamesTheLastWord)
{
    LtcSource src(LtcSource::Fps2997Drop, 12, 34, 56, 7);
    Advance(src, true);
    EXPECT_STREQ(MORVA_debugString, "SMPTE IN (REV): 12:34:56:07 (DF) (sync=bffc)");
    src.Frame().dfbit = 0;
    Advance(src, false);
    EXPECT_STREQ(MORVA_debugString, "SMPTE IN (FWD): 12:34:56:07 (ND) (sync=bffc)");
}

TEST(SMPTEInCounter, ConsecutiveFrameArithmetic)
{
    SMPTEIn r;
    r.AddConsecutiveFrame();
    r.AddConsecutiveFrame();
    EXPECT_EQ(r.ConsecutiveFramesCount(), 2);
    r.AddNonConsecutiveFrame();
    EXPECT_EQ(r.ConsecutiveFramesCount(), -1);
    r.AddNonConsecutiveFrame();
    r.AddConsecutiveFrame();
    EXPECT_EQ(r.ConsecutiveFramesCount(), -2);
    EXPECT_TRUE(r.ConsecutiveFrameErrors());
    r.ResetConsecutiveFramesCount();
    EXPECT_FALSE(r.ConsecutiveFrameErrors());
}

}  // namespace
