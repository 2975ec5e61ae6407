// What the synchroniser chases through: the engine implements it so the
// synchroniser can start, steer and stop the transport while chasing a
// reference.
//
// The base bodies are those of a transport that overrides nothing: it never
// moves, is always "going", owns the trigger at once and has no latched
// position. The sync masters ask the slave only through these operations.
#pragma once

#include "model/SampleNumber.h"

class SyncSlave {
public:
    virtual ~SyncSlave() = default;

    // Locate to a position.
    virtual void Cue(SampleNumber) {}
    // Cue to a position and start in a direction at a hardware counter
    // value (the go delay).
    virtual void CueAndGo(SampleNumber, int, unsigned long) {}
    virtual void AbortCueAndGo() {}
    virtual void StopPlaying() {}
    // Non-zero while the transport runs.
    virtual int IsGoing() { return 1; }
    // A cue started at `started` (µs) has failed at `now` once two fixed
    // cue times have passed.
    virtual bool DidCueFail(long long now, long long started) { return now >= started + 2 * GetFixedCueMicroSecs(); }
    virtual long long GetFixedCueMicroSecs() { return 0; }
    virtual long GetFixedCueSamples() { return 0; }
    // The transport's position at the newest latch.
    virtual SampleNumber GetLatchedTime() { return SampleNumber(0); }
    virtual void PLLCheck(int *, int, int) {}
    // Non-zero when the trigger is now this slave's.
    virtual int ClaimTrigger() { return 1; }
    virtual void ReleaseTrigger() {}
    virtual void LocalLockedFlag(int) {}
    virtual int SmpteOutStartedFlag() { return 1; }
};
