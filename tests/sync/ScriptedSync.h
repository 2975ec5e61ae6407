// The scripted synchroniser (ScriptedParts.h) on the virtual runtime clock,
// run one heartbeat (four runtime ticks) at a time.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ScriptedParts.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXSystem.h"
#include "support/VirtualClock.h"

namespace synctest {

class ScriptedChase : public ::testing::Test {
protected:
    static constexpr long long kHeartbeat = 4 * RTXClock::kTickMicros;
    // One timecode frame at 30 fps and 48 kHz.
    static constexpr long long kFrame = 1600;

    void SetUp() override
    {
        sync = std::make_unique<ScriptedSynchronizer>();
        sync->SelectSyncSlave(&slave);
        sync->SetTimecodeSource(1);
    }
    void TearDown() override
    {
        sync->SelectSyncSlave(nullptr);
        sync.reset();
    }
    ScriptedMaster &Master() { return sync->scripted; }
    // Selects the kind and starts chasing: state 1.
    void Chase(int code)
    {
        sync->SelectSyncMaster(code);
        ASSERT_EQ(sync->StartChasing(), 1);
        ASSERT_EQ(sync->State(), Synchronize::WaitingForAChange);
    }
    // One heartbeat; a playing reference moves a frame first.
    int Beat()
    {
        RTXClock::Advance(kHeartbeat);
        if (Master().playing)
            Master().position += Master().forward ? kFrame : -kFrame;
        return sync->HandleSync();
    }
    // Beats until the state is `state` (at most `limit`); the beats taken.
    int BeatUntil(int state, int limit = 200)
    {
        int beats = 0;
        while (sync->State() != state && beats < limit) {
            Beat();
            ++beats;
        }
        return beats;
    }
    // From state 1 with a reference that plays and latches to state 7 with
    // the trigger claimed and armed.
    void ToPlaying()
    {
        Master().playing = true;
        Master().latched = 10 * 48000;
        ASSERT_LT(BeatUntil(Synchronize::WaitingForTrigger), 200);
        Master().hit = true;
        Master().frames = 2;
        ASSERT_LT(BeatUntil(Synchronize::Playing), 200);
        Beat();  // the first claim in state 7 arms the trigger
        ASSERT_EQ(sync->State(), Synchronize::Playing);
        ASSERT_FALSE(Master().hit);
    }
    // A latch with the engine `error` samples behind the master, measured
    // at the next heartbeat; the heartbeat after claims the trigger again.
    void Measure(int error)
    {
        Master().hit = true;
        Master().latched += 48000;
        slave.latched = Master().latched - error;
        Beat();
        if (sync->State() == Synchronize::Playing)
            Beat();
    }

    morva::test::VirtualClock clock;
    ScriptedSlave slave;
    std::unique_ptr<ScriptedSynchronizer> sync;
};

}  // namespace synctest
