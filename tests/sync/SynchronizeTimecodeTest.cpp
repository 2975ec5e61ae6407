// The chase machine on the longitudinal timecode master and the simulated
// sync card, with libltc's frames played in by the timecode script: parked
// timecode is followed by one cue of the engine per standstill.
#include <gtest/gtest.h>

#include <functional>

#include "ScriptedParts.h"
#include "SyncUnit.h"
#include "audio/SMPTE.h"
#include "audio/SMPTEIn.h"
#include "rtx/RTXClock.h"
#include "support/LtcScript.h"
#include "support/LtcSource.h"

namespace {

using morva::test::LtcScript;
using morva::test::LtcSource;

class TimecodeChase : public synctest::SyncUnit {
protected:
    static constexpr long long kHeartbeat = 4 * RTXClock::kTickMicros;
    static constexpr int k30 = 5;

    void Start(int syncFrames)
    {
        ASSERT_NO_FATAL_FAILURE(Bring());
        sync->SelectSyncSlave(&slave);
        sync->SetTimecodeSource(1);
        sync->SetSmpteRate(k30);
        sync->SetSyncFrames(syncFrames);
        theOlfin->TimecodeReader()->SetSMPTEInRate(k30);
        sync->SelectSyncMaster(Synchronize::Smpte);
        source = std::make_unique<LtcSource>(LtcSource::Fps30, 1, 0, 0, 0);
        script = std::make_unique<LtcScript>(*Tb7(), *source);
        // Parked before the chase starts, long enough for the reader to judge
        // the frame rate (its average of eight intervals).
        script->Hold(12);
        ASSERT_EQ(sync->StartChasing(), 1);
        nextBeat = RTXClock::Now() + kHeartbeat;
        // The heartbeats run at their own times between the frames.
        script->between = [this](long long until) {
            for (; nextBeat <= until; nextBeat += kHeartbeat) {
                RTXClock::Advance(nextBeat - RTXClock::Now());
                (void)sync->HandleSync();
            }
            RTXClock::Advance(until - RTXClock::Now());
        };
    }
    void TearDown() override
    {
        script.reset();
        if (sync)
            sync->SelectSyncSlave(nullptr);
        SyncUnit::TearDown();
    }
    // Frames by `post` (one frame each) for `micros` of virtual time.
    void Drive(long long micros, const std::function<void()> &post)
    {
        const long long end = RTXClock::Now() + micros;
        while (RTXClock::Now() + source->FrameMicros() <= end)
            post();
        if (RTXClock::Now() < end)
            script->between(end);
    }
    void Park(long long micros)
    {
        Drive(micros, [&] { script->Hold(1); });
    }
    void Roll(long long micros)
    {
        Drive(micros, [&] { script->Run(1); });
    }
    static long long Position(int h, int m, int s, int f) { return SMPTE(h, m, s, f, 0, k30).GetSample(48000); }

    synctest::ScriptedSlave slave;
    std::unique_ptr<LtcSource> source;
    std::unique_ptr<LtcScript> script;
    long long nextBeat = 0;
};

TEST_F(TimecodeChase, ParkedTimecodeCuesTheEngineOncePerStandstill)
{
    ASSERT_NO_FATAL_FAILURE(Start(0));
    // The standstill is timed from the first heartbeat of the chase.
    Park(kHeartbeat + 300000);
    EXPECT_TRUE(slave.cues.empty()) << "0.3 s parked";
    // 0.34 s, and the heartbeat that falls due after it.
    Park(40000 + kHeartbeat);
    ASSERT_EQ(slave.cues.size(), 1u) << "0.34 s parked";
    EXPECT_EQ((long long)slave.cues[0], Position(1, 0, 0, 0));
    Park(2000000);
    EXPECT_EQ(slave.cues.size(), 1u) << "no second cue for one standstill";
    EXPECT_EQ(sync->State(), Synchronize::WaitingForAChange);
}

TEST_F(TimecodeChase, NoStaticCueWithSyncFrames)
{
    ASSERT_NO_FATAL_FAILURE(Start(1));
    Park(2000000);
    EXPECT_TRUE(slave.cues.empty());
}

}  // namespace
