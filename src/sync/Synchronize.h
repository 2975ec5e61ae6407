// The synchroniser: the state machine that follows the selected sync
// reference and chases it through the engine's sync slave. One instance,
// theSynchronizer, made by the engine's bring-up.
//
// The state machine and the sync masters come with their own work; until
// then the synchroniser keeps what it is told and answers as an internal
// reference that is not playing and never locks.
#pragma once

#include "model/SampleNumber.h"

class Synchronize {
public:
    // Makes theSynchronizer (once); the engine passes 0.
    static Synchronize *Create(int kind);
    // Deletes theSynchronizer.
    static void Destroy();
    virtual ~Synchronize();

    // One pass of the state machine from the engine's heartbeat; the lock
    // status (0: not locked).
    int HandleSync();

    void SetTimecodeSource(int source) { timecodeSource = source; }
    int TimecodeSource() const { return timecodeSource; }
    void SelectSyncMaster(int kind) { master = kind; }
    int SyncMaster() const { return master; }

    // Non-zero on success: only a reference carrying timecode can be chased.
    int StartChasing();
    // Non-zero when it was chasing.
    int StopChasing();
    bool IsChasing() const { return chasing; }
    void RechaseMode(int mode) { rechaseMode = mode; }

    void SetPlaySpeed(unsigned long speed) { playSpeed = speed; }
    void SetClockFreq(unsigned long hz, int mode) { clockFreq = hz, clockMode = mode; }
    void DisablePLLLockInd(int hide) { pllLockHidden = hide; }
    int CanSaveState() { return 1; }
    // Jog position from 0 and direction; nothing to jog without a reference.
    void GetSyncJog(SampleNumber *position, int *direction);
    // Non-zero when the output is present (never without the sync card).
    static int EnableTDIFOut() { return 0; }
    static int EnableMADIOut() { return 0; }

    unsigned long PlaySpeed() const { return playSpeed; }
    unsigned long ClockFreq() const { return clockFreq; }
    int ClockMode() const { return clockMode; }
    int PLLLockHidden() const { return pllLockHidden; }
    int RechaseModeValue() const { return rechaseMode; }

protected:
    Synchronize() = default;

private:
    int timecodeSource = 0;
    int master = 0;
    bool chasing = false;
    int rechaseMode = 0;
    unsigned long playSpeed = 0;
    unsigned long clockFreq = 0;
    int clockMode = 0;
    int pllLockHidden = 0;
};

// Null until Synchronize::Create.
extern Synchronize *theSynchronizer;
