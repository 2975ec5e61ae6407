// A synchroniser whose every master is one scripted reference, and a
// scripted engine slave, on the virtual runtime clock: a test says where the
// reference is, whether it plays, locks and latches, and what the engine's
// latched position is, then runs the chase machine one heartbeat (four
// runtime ticks) at a time. The machine judges the master's kind by the
// sync-source code selected, so one scripted master stands in for any kind;
// the trigger and claim time-outs are the real master's.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "rtx/RTXClock.h"
#include "rtx/RTXSystem.h"
#include "support/VirtualClock.h"
#include "sync/SyncMaster.h"
#include "sync/SyncSlave.h"
#include "sync/Synchronize.h"

namespace synctest {

class ScriptedMaster : public SyncMaster {
public:
    using SyncMaster::SyncMaster;
    int GetPLLStatus() override { return pll; }
    int WatchdogActive() override { return watchdog; }
    bool ReferenceIsValid() override { return valid; }
    bool ChaseRefIsValid() override { return valid; }
    SampleNumber GetCurrentTime() override { return SampleNumber(position); }
    bool IsPlaying() override { return playing; }
    bool IsForward() override { return forward; }
    void SetTrigger() override
    {
        ++triggersSet;
        hit = false;
    }
    void ClearTrigger() override { hit = false; }
    bool DidTriggerHit() override { return hit; }
    SampleNumber GetLatchedTime() override { return SampleNumber(latched); }
    int ConsecutiveFramesCount() override { return frames; }
    bool ConsecutiveFrameErrors() override { return frameErrors; }
    unsigned long NudgeSync(int offset) override
    {
        offsets.push_back(offset);
        return 48000 + (unsigned long)(long)offset;
    }

    long long position = 0;
    bool playing = false, forward = true, valid = true, hit = false, frameErrors = false;
    int pll = 1, watchdog = 0, frames = 100, triggersSet = 0;
    long long latched = 0;
    std::vector<int> offsets;  // every nudge, in order
};

class ScriptedSlave : public SyncSlave {
public:
    void Cue(SampleNumber t) override { cues.push_back(t); }
    void CueAndGo(SampleNumber t, int direction, unsigned long) override
    {
        cueAndGos.push_back({(long long)t, direction});
        going = startsOnCue;
    }
    void AbortCueAndGo() override
    {
        ++aborts;
        going = false;
    }
    void StopPlaying() override
    {
        ++stops;
        going = false;
    }
    int IsGoing() override { return going ? 1 : 0; }
    long long GetFixedCueMicroSecs() override { return fixedCue; }
    SampleNumber GetLatchedTime() override { return SampleNumber(latched); }
    int ClaimTrigger() override { return claims ? 1 : 0; }

    struct CueAndGoCall {
        long long at;
        int direction;
    };
    std::vector<SampleNumber> cues;
    std::vector<CueAndGoCall> cueAndGos;
    int aborts = 0, stops = 0;
    bool going = false, startsOnCue = true, claims = true;
    long long fixedCue = 500000;
    long long latched = 0;
};

class ScriptedSynchronizer : public Synchronize {
public:
    ScriptedSynchronizer() = default;
    ScriptedMaster scripted{*this};

protected:
    ::SyncMaster &MasterFor(int) override { return scripted; }
};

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
