// The controller as the 9-pin slave drives it: readers answer from the
// controller's, the engine's and the song's live state without waiting;
// drivers run through the controller's senders on the controller task;
// the machine-control guard holds the controller's sync semaphore. The
// application installs one at start-up with ninepin::Target.
#pragma once

#include "control/ControllerTransportTarget.h"

// Adds no data members of its own, so its answers can change from one call to the next as the
// objects behind them change. Where a name is overloaded, the form without arguments reads and the
// form with arguments writes, as with MarkIn() and MarkIn(point).
class ControllerNinePin : public ControllerTransportTarget<NinePinTarget> {
public:
    int SonyID() override;
    int ChaseMode() override;
    int AutoChaseMode() override;
    int EditPresetMode() override;
    int VarispeedMode() override;
    int ShuttleZeroMode() override;
    int FakeSmpteOutCueAndGo() override;
    int VariSpeedUnits() override;
    void VariSpeedUnits(int units) override;
    SampleNumber CurSample() override;
    unsigned long SampleRate() override;
    SampleNumber MarkIn() override;
    SampleNumber MarkOut() override;
    int PreRoll() override;
    int PostRoll() override;
    int SongVariSpeedFlag() override;
    unsigned long SongSampleRate() override;
    // The five cue and offset readers from here, and MaxScrubRate, ask the engine and not the
    // controller; each gives 0 when there is no engine.
    int CueFlag() override;
    int CueAndGoFlag() override;
    SampleNumber CueSample() override;
    SampleNumber CueStartSample() override;
    long long SyncOffset() override;
    int MaxScrubRate() override;
    unsigned long ReadCounter() override;
    // Needs no engine object, since the subtraction is a static function of RI8.
    unsigned long SubtractCounters(unsigned long a, unsigned long b) override;
    int ShuttleSpeed() override;
    long long WindRate() override;
    LogicalChannelMask ArmStatus() override;
    int SlaveChaseFlag() override;
    int TimecodeReference() override;
    bool MasterChaseRefIsPlaying() override;
    bool IsLinkedSlave() override;
    // The two limits come from separate calls, each with its own fallback, so read both again
    // after the engine or controller changes.
    int MinVariSpeedFactor() override;
    int MaxVariSpeedFactor() override;
    int Synchronizer() override;
    int SyncLockFlag() override;
    void ClearWindRate() override;
    // Has no result, so a caller cannot learn from it whether the semaphore was taken; without a
    // controller it returns at once.
    void LockSync() override;
    void UnlockSync() override;
    void BlinkBegin() override;
    void BlinkEnd() override;
    void MarkIn(SampleNumber point) override;
    void MarkOut(SampleNumber point) override;
    void DirtyState() override;
    void PreRoll(int seconds) override;
    void PostRoll(int seconds) override;
    void PreRollFlag() override;
    // The drivers that return int pass on the controller's code, or err::CantExecuteCommand when
    // there is no controller. The void ones drop the request silently in that case.
    int SyncOffset(long long samples) override;
    int MuteAudio(int mute) override;
    int SyncPlay(int forward, unsigned long count, SampleNumber *received, int frameDelay,
                 SampleNumber *position) override;
    int AbortSyncJog() override;
    int SyncJog(int speed) override;
    int ShuttleSpeed(int speed, int forward) override;
    void UpdateTransport() override;
    int GotoSampleWithSlip(SampleNumber target) override;
    int PlaySnippet(int mode) override;
    int MonitorInputsFlag(int on, int all) override;
    int RechaseMode(int mode) override;
    int SlaveSyncFlag(int on) override;
    int SlaveChaseFlag(int on) override;
    int MultiTrackArm(LogicalChannelMask mask, int count) override;
    int VariSpeedFlag(int on) override;
    int VariSpeedFactor(int factor) override;
    void SongVariSpeedFactor(int factor) override;
    void VariSpeedOffForNinePin() override;
    void ResetIdle() override;
    int QuickSlaveSyncFlag(int on) override;
    void SyncToVideo() override;

protected:
    // The guarded calls blink as a group (BlinkBegin, BlinkEnd).
    bool BlinkEachMove() const override { return false; }
};
