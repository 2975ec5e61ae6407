// A scripted sync reference, a scripted engine slave and a synchroniser
// whose every master is the scripted one. The machine judges the master's
// kind by the sync-source code selected, so one scripted master stands in
// for any kind; the trigger and claim time-outs are the real master's.
// A test or bench says where the reference is, whether it plays, locks and
// latches, and what the engine's latched position is.
#pragma once

#include <vector>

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
        armed = true;
        hit = false;
    }
    void ClearTrigger() override { armed = hit = false; }
    void ResetConsecutiveFramesCount() override { frames = 0; }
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
    bool playing = false, forward = true, valid = true, armed = false, hit = false, frameErrors = false;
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

}  // namespace synctest
