// One kind of sync reference as the synchroniser sees it, and the behaviour
// every kind shares.
//
// The synchroniser owns one master of each kind (SyncMasterKinds.h) and
// talks to the selected one only through these virtuals: start and stop
// following the reference with the audio clock, ask whether the PLL is
// locked and the reference valid, read the timecode that goes with it, arm
// and test the latch trigger, and pass the engine's sync slave its cue and
// questions.
//
// The timecode part lives here, not in the kinds: which reader is asked
// depends on the synchroniser's timecode source (1 longitudinal timecode, 2
// MIDI time code, 3 biphase; 0 none), so that a clock reference such as
// video or word clock can be combined with a timecode for chasing.
//
// Settings (sample rate, play speed, frame rate code, timecode source,
// freewheel time) are read from the synchroniser given at construction each
// time they are needed. Hardware goes to the interface chip, theOlfin; with
// no chip a master touches nothing and answers as an unlocked reference
// without timecode.
//
// Threads: the controller task only (the synchroniser runs inside the
// engine's heartbeat); no lock. The last PLL flags, whose changes are
// logged, exist once for the whole program (shared by every master).
#pragma once

#include <atomic>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"

class Olfin;
class SMPTE;
class Synchronize;
class SyncSlave;

class SyncMaster {
public:
    // Timecode sources of the synchroniser.
    enum TimecodeSource : int { NoTimecode = 0, LongitudinalTimecode = 1, MIDITimeCode = 2, Biphase = 3 };
    static constexpr long long kDefaultTriggerWindow = 500000;
    static constexpr int kDefaultThresholdUnit = 10000;
    // A claimed trigger that has not hit after this long has failed (µs).
    static constexpr long long kClaimMicros = 1000000;

    explicit SyncMaster(const Synchronize &settings) : settings(settings) {}
    virtual ~SyncMaster() = default;
    SyncMaster(const SyncMaster &) = delete;
    SyncMaster &operator=(const SyncMaster &) = delete;

    // ---- the clock ------------------------------------------------------------------
    virtual void StartSyncing() { syncing = 1; }
    // The clock back on the internal oscillator at the play speed.
    virtual void StopSyncing();
    // Every heartbeat while the lock indication is "locking".
    virtual void NotLocked() {}
    // Once, when the lock indication becomes "locked".
    virtual void JustLocked() {}
    virtual void SetClockFreq(unsigned long hz, int mode);
    virtual void StartDefaultSync() { StartChasing(); }
    // The clock frequency after the nudge; 0: this kind is never nudged.
    virtual unsigned long NudgeSync(int) { return 0; }

    // ---- lock and validity -------------------------------------------------------------
    virtual bool ReferenceIsValid();
    virtual bool SyncRefIsValid() { return true; }
    virtual bool ChaseRefIsValid();
    virtual bool SyncFormatIsValid() { return true; }
    virtual void ResetConsecutiveFramesCount() {}
    virtual int ConsecutiveFramesCount() { return 100; }
    virtual bool ConsecutiveFrameErrors() { return false; }
    virtual int WatchdogActive();
    // 1 when the PLL is locked and its reference has not dropped out.
    virtual int GetPLLStatus();
    virtual bool CanSaveState() { return true; }
    virtual void Poll() {}

    // ---- timecode --------------------------------------------------------------------
    virtual void StartChasing();
    virtual void StopChasing() {}
    // The position at the last trigger: -1 when the latch cannot be read,
    // 0 while the reference stands; plus frameSamples while it runs forward.
    virtual SampleNumber GetLatchedTime();
    virtual SampleNumber GetCurrentTime();
    // 0 standing, 1 forward, -1 reverse.
    virtual int GetCurrentVelocity();
    virtual void SetTrigger();
    virtual void ClearTrigger();
    virtual bool DidTriggerHit();
    virtual bool IsPlaying();
    virtual bool IsForward();
    virtual bool DidTriggerFail(long long now, long long set);
    virtual bool DidClaimFail(long long now, long long started) { return now > started + kClaimMicros; }
    // Stores the current position and velocity; returns the velocity.
    virtual int GetSyncJog(SampleNumber *position, int *velocity);
    // The low 32 bits of first minus second, signed.
    virtual int GetSyncError(SampleNumber first, SampleNumber second) const;
    virtual bool IsMasterMoving(SampleNumber position) { return GetCurrentTime() != position; }

    // ---- the slave -------------------------------------------------------------------
    virtual int IsSlaveGoing(SyncSlave *slave);
    virtual void CueSlaveAndGo(SyncSlave *slave, SampleNumber position, int direction, unsigned long goDelay);
    virtual SampleNumber GetSlaveLatchedTime(SyncSlave *slave);
    // The slave's answer; once it owns the trigger, the chip's interrupt
    // source becomes the chase source.
    virtual int ClaimTrigger(SyncSlave *slave);
    virtual void ReleaseTrigger(SyncSlave *slave);
    virtual void LocalLockedStatus(SyncSlave *slave, int pll, int watchdog);

    // ---- digital inputs --------------------------------------------------------------
    virtual void SetMultiTrackDigitalInFormat(int format);
    virtual void SetDigitalInTracksPref(LogicalChannelMask tracks);
    virtual LogicalChannelMask GetDigitalInTracksPref();

    // Forgets the program-wide last PLL flags, so the next status read logs
    // both (a test starts from a known state).
    static void ResetPLLLog();

    // Fields in the order the kinds rely on them.
    long long triggerWindow = kDefaultTriggerWindow;  // µs one latch may take
    int thresholdUnit = kDefaultThresholdUnit;        // samples per unit of the sync threshold
    int frameSamples = 0;                             // samples in one timecode frame
    int syncing = 0;
    int canNudge = 0;
    int rephaseKind = -1;
    int clockBeyondRange = 0;

protected:
    const Synchronize &Settings() const { return settings; }
    // The interface chip, or null on a unit without one.
    static Olfin *Chip();
    // clockBeyondRange for a clock frequency: above the chip's watchdog
    // limit the watchdog is not reported.
    void NoteClockFreq(unsigned long hz);
    // Reads one timecode value (latched or current) from the reader of the
    // timecode source; false when a latch cannot be read.
    bool ReadTimecode(SMPTE *time, bool latched, bool *playing);
    SampleNumber PositionOf(const SMPTE &time, bool playing);

private:
    const Synchronize &settings;
    static std::atomic<int> lastPLLLocked;
    static std::atomic<int> lastPLLDropout;
};
