// Latched and current positions of the longitudinal timecode master against
// libltc: frames counted and encoded by libltc run through the simulated
// sync card's interrupt thread into the chip's reader; the master's position
// must be libltc's time for the frame, at the sample rate, plus one frame
// while the reference runs forward (none in reverse).
#include <gtest/gtest.h>

#include "SyncUnit.h"
#include "audio/SMPTE.h"
#include "audio/SMPTEIn.h"
#include "support/LtcScript.h"
#include "support/LtcSource.h"
#include "sync/SyncMasterKinds.h"

namespace {

using morva::test::LtcScript;
using morva::test::LtcSource;
using synctest::SyncUnit;

using SyncMasterTimecode = SyncUnit;

// libltc's time of the frame at a rate code, in samples at 48 kHz.
long long LibltcSample(const SMPTETimecode &t, int rateCode)
{
    return SMPTE(t.hours, t.mins, t.secs, t.frame, 0, rateCode).GetSample(48000);
}

TEST_F(SyncMasterTimecode, LatchedAndCurrentPositionsFollowLibltc)
{
    Bring();
    const struct {
        const char *name;
        LtcSource::Rate rate;
        int frameSamples;  // 48000 over the exact frame rate, truncated
        int h, m, s, f;    // where the run starts
    } rows[] = {
        {"24 fps", LtcSource::Fps24, 2000, 1, 2, 3, 20},
        {"25 fps", LtcSource::Fps25, 1920, 10, 59, 59, 15},
        // Across a minute whose first two frame numbers are dropped.
        {"29.97 drop frame", LtcSource::Fps2997Drop, 1601, 0, 8, 59, 20},
        {"30 fps", LtcSource::Fps30, 1600, 23, 0, 0, 5},
    };
    for (const auto &row : rows) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (reverse ? " reverse" : " forward"));
            LtcSource src(row.rate);
            const int code = src.ExpectedCode();
            sync->SetTimecodeSource(1);
            sync->SetSmpteRate(code);
            SyncMasterSMPTE master(*sync);
            master.StartChasing();
            ASSERT_EQ(master.frameSamples, row.frameSamples);
            theOlfin->TimecodeReader()->SetSMPTEInRate(code);

            LtcScript script(*Tb7(), src);
            if (reverse)
                script.Reverse();
            script.Locate(row.h, row.m, row.s, row.f).Run(12);
            // The jump to the new time broke the reader's run: count afresh.
            master.ResetConsecutiveFramesCount();
            ASSERT_TRUE(master.IsPlaying());
            ASSERT_EQ(master.IsForward(), !reverse);
            const long long frame = reverse ? 0 : row.frameSamples;
            EXPECT_EQ(master.GetCurrentTime(), LibltcSample(script.Time(), code) + frame);
            EXPECT_EQ(master.GetCurrentVelocity(), reverse ? -1 : 1);

            // The trigger latches a frame that follows it: one frame at a
            // time until it hits.
            master.SetTrigger();
            int frames = 0;
            while (!master.DidTriggerHit() && frames < 5) {
                script.Run(1);
                ++frames;
            }
            ASSERT_TRUE(master.DidTriggerHit());
            const SMPTETimecode latched = script.Time();
            // More frames do not move the latch.
            script.Run(7);
            EXPECT_EQ(master.GetLatchedTime(), LibltcSample(latched, code) + frame);
            SampleNumber position;
            int velocity = 0;
            EXPECT_EQ(master.GetSyncJog(&position, &velocity), reverse ? -1 : 1);
            EXPECT_EQ(position, LibltcSample(script.Time(), code) + frame);
            EXPECT_TRUE(master.IsMasterMoving(position - 1));
            EXPECT_FALSE(master.IsMasterMoving(position));
            master.ClearTrigger();
            EXPECT_FALSE(master.DidTriggerHit());
            // Every frame since the reset was good.
            EXPECT_EQ(master.ConsecutiveFramesCount(), frames + 7);
            EXPECT_FALSE(master.ConsecutiveFrameErrors());
        }
    }
}

// The script's dropouts: frames that never arrive break the run the reader
// counts, and two frame times without a frame make the reference invalid.
TEST_F(SyncMasterTimecode, DropoutsBreakTheRunAndTheValidity)
{
    Bring();
    sync->SetTimecodeSource(1);
    sync->SetSmpteRate(1);
    SyncMasterSMPTE master(*sync);
    master.StartChasing();
    LtcSource src(LtcSource::Fps25, 5, 0, 0, 0);
    LtcScript script(*Tb7(), src);
    script.Run(10);
    master.ResetConsecutiveFramesCount();
    script.Run(10);
    EXPECT_EQ(master.ConsecutiveFramesCount(), 10);
    EXPECT_TRUE(master.ChaseRefIsValid());
    script.Dropout(3);
    EXPECT_FALSE(master.ChaseRefIsValid());
    // The reader takes up the run again from the second frame after the gap.
    script.Run(2);
    EXPECT_TRUE(master.ChaseRefIsValid());
    EXPECT_LT(master.ConsecutiveFramesCount(), 12);
    EXPECT_EQ(master.GetCurrentTime(), LibltcSample(script.Time(), 1) + 1920);
}

}  // namespace
