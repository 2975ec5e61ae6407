// The engine's sync slave: the synchroniser chases a reference through the
// recording engine's own transport on its audio cards. The engine makes it
// in NewSynch and hands it to the synchroniser, which calls it from then on.
//
// The timeline pair. The slave keeps a model of the engine's timeline
// against the cards' 24-bit sample counter: (goCounter, cueSample) says
// where the engine was, or will be, at that counter value. A cue-and-go
// sets the pair to the counter value the engine will start at and the
// position it starts from; every GetLatchedTime moves the pair on to the
// counter value of the newest latch. Counter differences are signed 24-bit
// numbers (RI8::SubtractCounters), so one wrap of the counter between two
// readings is allowed for.
//
// Positions. The slave's interface speaks unbiased positions of the
// reference, without the engine's sync offset; the engine's positions carry
// the offset. cueSample is an unbiased engine position (offset included);
// positions are moved on the biased timeline (RI8::AddOffset and
// SubtractOffset wrap within the engine's timecode day).
//
// The transport is driven through the controller's engine wrappers
// (DoCueRI8, DoStartRI8, DoPauseRI8), which also pass each step on to the
// linked units, and in an asynchronous project through
// ChaseSynchronousTracks. The order of a cue-and-go is fixed: the engine is
// armed to start at a counter value first and then cued.
//
// Failures. The slave reports nothing itself: a refused start or cue leaves
// the engine not going, which the synchroniser sees through IsGoing and its
// cue time-out (DidCueFail: twice the fixed cue time). A failed counter or
// latch read is logged and counts as no time passed.
//
// Threads: the controller task only (the synchroniser runs inside the
// controller's heartbeat); no lock. The controller's methods are called
// directly, not through its command queue. The trigger is shared with the
// engine's other users under the controller task's ID.
#pragma once

#include "model/SampleNumber.h"
#include "sync/SyncSlave.h"

class RI8;

class SyncSlaveVesk : public SyncSlave {
public:
    // A slave of a null engine answers as the base slave does and drives
    // nothing.
    explicit SyncSlaveVesk(RI8 *engine) : engine(engine) {}
    RI8 *Engine() const { return engine; }

    // Locates to t (sync offset added, on the cue boundary).
    void Cue(SampleNumber t) override;
    // t: the master's latched position; direction 1 forward, 0 backward;
    // go: the start's delay in counter ticks, 0 for the fixed cue time.
    void CueAndGo(SampleNumber t, int direction, unsigned long go) override;
    // Both stop one twelfth of a second ahead while going, else at once.
    void AbortCueAndGo() override;
    void StopPlaying() override;
    int IsGoing() override;
    // The link master's cue time on an unsoloed link master, else the
    // engine's own.
    long long GetFixedCueMicroSecs() override;
    // GetFixedCueMicroSecs at the controller's sample rate (truncated).
    long GetFixedCueSamples() override;
    // The engine's position (reference time, without the sync offset) at
    // the newest latch; moves the timeline pair there.
    SampleNumber GetLatchedTime() override;
    // pll points at the synchroniser's PLL status.
    void PLLCheck(int *pll, int watchdog, int notPlaying) override;
    int ClaimTrigger() override;
    void ReleaseTrigger() override;
    void LocalLockedFlag(int locked) override;
    int SmpteOutStartedFlag() override;

    // The timeline pair and the PLL status of the previous PLLCheck.
    unsigned long GoCounter() const { return goCounter; }
    SampleNumber CueSample() const { return cueSample; }
    int LastPLLLocked() const { return lastPLLLocked; }

private:
    void Stop(const char *what);
    // The newest latch's counter value (goCounter when it cannot be read).
    unsigned long LatchCounter();
    // A biased position moved by `samples` (a count) forward or backward.
    SampleNumber Move(SampleNumber biased, unsigned long long samples, bool forward) const;
    bool IsUnsoloedLinkMaster() const;

    RI8 *engine;
    unsigned long goCounter = 0;
    SampleNumber cueSample{0};
    int lastPLLLocked = 1;
};
