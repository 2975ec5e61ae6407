// An engine double for controller tests: records the calls the controller
// makes and answers what the test set. It is theRI8 while it lives, so a
// controller built after it keeps it instead of making the hardware engine.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/RI8.h"

namespace controltest {

class TestRI8 : public RI8 {
public:
    TestRI8() { theRI8 = this; }
    ~TestRI8() override = default;  // the base clears theRI8

    void Initialize() override { Log("Initialize"); }
    // On the timer thread: counted only.
    void TimerThread() override { timerCalls.fetch_add(1); }
    int ReadLastCounter(unsigned long *counter) override
    {
        Log("ReadLastCounter");
        if (counter)
            *counter = lastCounter;
        return 0;
    }
    void ShowDebugStatus() override { Log("ShowDebugStatus"); }
    // The hardware position, direction and rolling state a test sets.
    int GetHardwareSample(SampleNumber *sample, unsigned long *counter, long long *sysTime, int) override
    {
        if (sample)
            *sample = hardwareSample;
        if (counter)
            *counter = hardwareCounter;
        if (sysTime)
            *sysTime = hardwareTime;
        return 0;
    }
    int GetDirection() override { return engineDirection; }
    int IsRolling() const override { return rolling; }
    long long FixedCueMicroSecs() const override { return fixedCueMicros; }
    FileVolume *Volume(int id) const override { return id >= 0 && id < kTestVolumes ? volumes[id] : nullptr; }

    // Engine state the controller reads through the accessors.
    void Tracks(int n) { numTracks = n; }
    void InstalledAudio(PhysicalChannelMask m) { installedAudioTracks = m; }
    void InstalledStorage(PhysicalChannelMask m) { installedStorageTracks = m; }
    // A cue from `start` to `target` begun at system time `sysTime`.
    void StartCue(SampleNumber start, SampleNumber target, long long sysTime)
    {
        cueInProgress = 1;
        cueStartSample = (long long)start;
        cueSample = (long long)target;
        cueStartSysTime = sysTime;
    }
    // A cue-and-go to `target` that starts at counter `count`.
    void StartCueAndGo(SampleNumber target, unsigned long count, int goDirection)
    {
        cueAndGo = 1;
        cueSample = (long long)target;
        delayedGoCount = int(count);
        delayedGoDirection = goDirection;
    }
    void Disks(FileVolume *save, FileVolume *opSys)
    {
        saveVolume = save;
        opSysVolume = opSys;
    }
    void FreeKbytes(int group, long kb) { groups[group].diskFree = kb; }

    static constexpr int kTestVolumes = 8;
    SampleNumber hardwareSample{SampleNumber::ZeroBias()};
    unsigned long hardwareCounter = 0;
    long long hardwareTime = 0;
    int engineDirection = 1;
    int rolling = 0;
    long long fixedCueMicros = 1000000;
    FileVolume *volumes[kTestVolumes] = {};

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls;
    }
    int TimerCalls() const { return timerCalls.load(); }

    unsigned long lastCounter = 0x123456;

    // The disk, error and track state the LCD and the lights read.
    int ReadCounter(unsigned long *counter) override
    {
        if (counter)
            *counter = counterNow;
        return 0;
    }
    unsigned long counterNow = 0;
    void Mounted(int on) { mounted.Store(on); }
    void CriticalErrors(int n) { errors[kErrCritical].Store(n); }
    void Synchronizer(int code) { synchronizer.Store(code); }
    // A disk group carrying `tracks` with `freeKb` kilobytes free.
    void Group(int group, PhysicalChannelMask tracks, long freeKb)
    {
        groups[group].installed.Store(1);
        groups[group].mask.Store(tracks);
        groups[group].diskFree.Store(freeKb);
    }
    void EngineArm(PhysicalChannelMask m) { armMask.Store(m); }
    void Monitor(PhysicalChannelMask m) { monitorMask.Store(m); }
    void Audible(PhysicalChannelMask m) { soloMask.Store(m); }
    void Muted(PhysicalChannelMask m) { muteTracks.Store(m); }

private:
    void Log(const char *name)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.emplace_back(name);
    }
    mutable std::mutex mutex;
    std::vector<std::string> calls;  // guarded by mutex
    std::atomic<int> timerCalls{0};
};

}  // namespace controltest
