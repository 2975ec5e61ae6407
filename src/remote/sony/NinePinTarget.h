// What the 9-pin slave reads and drives: the controller's transport, marks,
// rolls and arming, the engine's cue and counter state, the song and the
// 9-pin preferences. The controller layer implements it (ControllerNinePin)
// and the application installs it at start-up, so the receiver and the
// transport task below the controller need no controller of their own;
// tests install a recording double.
//
// The readers are called from the receiver task for every status or sense
// reply and must not wait. The drivers (transport, marks, rolls, arming,
// varispeed) are called from the transport task only, inside the
// machine-control guard (LockSync/UnlockSync), and return the controller's
// status (0 success).
#pragma once

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "remote/TransportTarget.h"

class NinePinTarget : public TransportTarget {
public:
    // ---- preferences ----
    virtual int SonyID() = 0;
    virtual int ChaseMode() = 0;
    virtual int AutoChaseMode() = 0;
    virtual int EditPresetMode() = 0;
    virtual int VarispeedMode() = 0;
    virtual int ShuttleZeroMode() = 0;
    virtual int FakeSmpteOutCueAndGo() = 0;
    // The varispeed display units; the program-speed command sets them to 0.
    virtual int VariSpeedUnits() = 0;
    virtual void VariSpeedUnits(int units) = 0;

    // ---- what the replies read (never wait), beside the transport's ----
    virtual SampleNumber MarkIn() = 0;
    virtual SampleNumber MarkOut() = 0;
    // Song: pre-roll and post-roll in whole seconds, varispeed flag and
    // sample rate.
    virtual int PreRoll() = 0;
    virtual int PostRoll() = 0;
    virtual int SongVariSpeedFlag() = 0;
    virtual unsigned long SongSampleRate() = 0;
    // Engine.
    virtual int CueFlag() = 0;
    virtual int CueAndGoFlag() = 0;
    virtual SampleNumber CueSample() = 0;
    virtual SampleNumber CueStartSample() = 0;
    virtual long long SyncOffset() = 0;
    virtual int MaxScrubRate() = 0;
    virtual unsigned long ReadCounter() = 0;
    virtual unsigned long SubtractCounters(unsigned long a, unsigned long b) = 0;
    // Controller: shuttle speed, wind rate, record-arm mask, chase state.
    virtual int ShuttleSpeed() = 0;
    virtual long long WindRate() = 0;
    virtual LogicalChannelMask ArmStatus() = 0;
    virtual int SlaveChaseFlag() = 0;
    virtual int TimecodeReference() = 0;
    virtual bool MasterChaseRefIsPlaying() = 0;
    // A linked slave unit that is not soloed refuses most transport moves.
    virtual bool IsLinkedSlave() = 0;
    // The varispeed range as factors (hundredths of a percent).
    virtual int MinVariSpeedFactor() = 0;
    virtual int MaxVariSpeedFactor() = 0;
    // The engine's synchroniser kind and the controller's sync lock flag.
    virtual int Synchronizer() = 0;
    virtual int SyncLockFlag() = 0;

    // ---- the receiver's one driver: a wind rate of 0 at a play or varispeed ----
    virtual void ClearWindRate() = 0;

    // ---- the machine-control guard: the controller's sync semaphore ----
    virtual void LockSync() = 0;
    virtual void UnlockSync() = 0;
    // A long-operation indication around a guarded call (none in tests).
    virtual void BlinkBegin() {}
    virtual void BlinkEnd() {}

    // ---- drivers (transport task) ----
    virtual void MarkIn(SampleNumber point) = 0;
    virtual void MarkOut(SampleNumber point) = 0;
    virtual void DirtyState() = 0;
    virtual void PreRoll(int seconds) = 0;
    virtual void PostRoll(int seconds) = 0;
    virtual void PreRollFlag() = 0;
    virtual int SyncOffset(long long samples) = 0;
    virtual int MuteAudio(int mute) = 0;
    virtual int SyncPlay(int forward, unsigned long count, SampleNumber *received, int frameDelay,
                         SampleNumber *position) = 0;
    virtual int AbortSyncJog() = 0;
    virtual int SyncJog(int speed) = 0;
    virtual int ShuttleSpeed(int speed, int forward) = 0;
    virtual void UpdateTransport() = 0;
    virtual int GotoSampleWithSlip(SampleNumber target) = 0;
    virtual int PlaySnippet(int mode) = 0;
    virtual int MonitorInputsFlag(int on, int all) = 0;
    virtual int RechaseMode(int mode) = 0;
    virtual int SlaveSyncFlag(int on) = 0;
    virtual int SlaveChaseFlag(int on) = 0;
    virtual int MultiTrackArm(LogicalChannelMask mask, int count) = 0;
    virtual int VariSpeedFlag(int on) = 0;
    virtual int VariSpeedFactor(int factor) = 0;
    virtual void SongVariSpeedFactor(int factor) = 0;
    // Varispeed off with the PLL lock indication held off around it.
    virtual void VariSpeedOffForNinePin() = 0;
    virtual void ResetIdle() = 0;
    virtual int QuickSlaveSyncFlag(int on) = 0;
    // Sync source 3 (video) at the project's video reference, timecode
    // reference 0.
    virtual void SyncToVideo() = 0;
};

namespace ninepin {
// The target the slave works; null until one is installed (replies then
// read as a stopped machine and commands are dropped).
NinePinTarget *Target();
void Target(NinePinTarget *target);
}  // namespace ninepin

namespace ninepin {
// True while a real target is installed (Target() then returns it; without
// one it returns a stand-in that reads as a stopped machine and refuses
// every operation).
bool Installed();
}  // namespace ninepin
