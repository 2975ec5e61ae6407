#include "remote/sony/NinePinTarget.h"

#include <atomic>

#include "rtx/ErrorCodes.h"

namespace {

// Without a target (start-up, shut-down, a test of the line alone): a
// stopped machine at rest that refuses every operation.
class NoTarget : public NinePinTarget {
public:
    // With sync rate 1 below, a device type request is answered with D1 B0.
    int SonyID() override { return 5; }
    int ChaseMode() override { return 1; }
    int AutoChaseMode() override { return 1; }
    int EditPresetMode() override { return 0; }
    int VarispeedMode() override { return 0; }
    int ShuttleZeroMode() override { return 0; }
    int FakeSmpteOutCueAndGo() override { return 0; }
    int VariSpeedUnits() override { return 0; }
    void VariSpeedUnits(int) override {}
    // State 0 makes SendStatus clear the bits that belong to a moving machine.
    int State() override { return 0; }
    int Direction() override { return 1; }
    // Biased because the reply code calls Unbias on it, which brings it back to zero.
    SampleNumber CurSample() override { return SampleNumber(0).Bias(); }
    int SyncTimecodeRate() override { return 1; }
    unsigned long SampleRate() override { return 48000; }
    // Invalid marks keep the mark-dependent bits of SendStatus off, as it tests the in point
    // before comparing positions.
    SampleNumber MarkIn() override { return SampleNumber::Invalid(); }
    SampleNumber MarkOut() override { return SampleNumber::Invalid(); }
    int PreRoll() override { return 0; }
    int PostRoll() override { return 0; }
    int SongVariSpeedFlag() override { return 0; }
    unsigned long SongSampleRate() override { return 48000; }
    int CueFlag() override { return 0; }
    int CueAndGoFlag() override { return 0; }
    SampleNumber CueSample() override { return SampleNumber(0); }
    SampleNumber CueStartSample() override { return SampleNumber(0); }
    long long SyncOffset() override { return 0; }
    int MaxScrubRate() override { return 0; }
    unsigned long ReadCounter() override { return 0; }
    // Unsigned, so a smaller first count wraps around instead of going negative.
    unsigned long SubtractCounters(unsigned long a, unsigned long b) override { return a - b; }
    int ShuttleSpeed() override { return 0; }
    long long WindRate() override { return 0; }
    LogicalChannelMask ArmStatus() override { return LogicalChannelMask(); }
    int SlaveChaseFlag() override { return 0; }
    int TimecodeReference() override { return 0; }
    bool MasterChaseRefIsPlaying() override { return false; }
    bool IsLinkedSlave() override { return false; }
    // In hundredths of a percent, so the range is -100% to +100%.
    int MinVariSpeedFactor() override { return -10000; }
    int MaxVariSpeedFactor() override { return 10000; }
    int Synchronizer() override { return 0; }
    int SyncLockFlag() override { return 0; }
    void ClearWindRate() override {}
    void LockSync() override {}
    void UnlockSync() override {}
    void MarkIn(SampleNumber) override {}
    void MarkOut(SampleNumber) override {}
    void DirtyState() override {}
    void PreRoll(int) override {}
    void PostRoll(int) override {}
    void PreRollFlag() override {}
    int SyncOffset(long long) override { return kRefused; }
    int Stop() override { return kRefused; }
    int Play(int) override { return kRefused; }
    int Record() override { return kRefused; }
    int FastForward() override { return kRefused; }
    int Rewind() override { return kRefused; }
    int MuteAudio(int) override { return kRefused; }
    int SyncPlay(int, unsigned long, SampleNumber *, int, SampleNumber *) override { return kRefused; }
    int AbortSyncJog() override { return kRefused; }
    int SyncJog(int) override { return kRefused; }
    int ShuttleSpeed(int, int) override { return kRefused; }
    void UpdateTransport() override {}
    int GotoSample(SampleNumber) override { return kRefused; }
    int GotoSampleWithSlip(SampleNumber) override { return kRefused; }
    // There is no roll to apply, so the point comes back unchanged.
    SampleNumber ApplyPreRoll(SampleNumber p) override { return p; }
    int PlaySnippet(int) override { return kRefused; }
    int MonitorInputsFlag(int, int) override { return kRefused; }
    int RechaseMode(int) override { return kRefused; }
    int SlaveSyncFlag(int) override { return kRefused; }
    int SlaveChaseFlag(int) override { return kRefused; }
    int MultiTrackArm(LogicalChannelMask, int) override { return kRefused; }
    int VariSpeedFlag(int) override { return kRefused; }
    int VariSpeedFactor(int) override { return kRefused; }
    void SongVariSpeedFactor(int) override {}
    void VariSpeedOffForNinePin() override {}
    void ResetIdle() override {}
    int QuickSlaveSyncFlag(int) override { return kRefused; }
    void SyncToVideo() override {}

private:
    // One status for every refused operation, so a caller that checks results sees a failure and
    // not a completed move.
    static constexpr int kRefused = err::CantExecuteCommand;
};

// Has static storage and keeps no state of its own, so the tasks can share it.
NoTarget noTarget;
// Not owned: nothing here deletes the target.
std::atomic<NinePinTarget *> installed{nullptr};

}  // namespace

namespace ninepin {

NinePinTarget *Target()
{
    // Loaded once into a local. Testing and returning two separate loads could return null if the
    // target were removed in between.
    NinePinTarget *t = installed.load(std::memory_order_acquire);
    return t ? t : &noTarget;
}

void Target(NinePinTarget *target) { installed.store(target, std::memory_order_release); }

bool Installed() { return installed.load(std::memory_order_acquire) != nullptr; }

}  // namespace ninepin
