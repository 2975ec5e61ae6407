// An engine double for the rate, varispeed and I/O settings: every setting
// call is kept as a line of text in Settings() ("SetSampleRate 96000
// 48000", "PlaySpeed 48480", "MonitorMute 0", ...), the arming calls in
// TestRI8's Ops(), and the masks behave as the engine keeps them (a
// monitor mute saves and clears them, the restore arms them again).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "control/TestRI8.h"

namespace controltest {

// Records what the controller asks of the engine so that tests can compare it as text. Most
// setting calls only build a line and hand it to Keep, which appends it under settingsMutex and
// reports no error; the sample rate, play speed and monitor calls also go on to RI8, so the engine
// state they govern really changes. Region list downloads are kept apart from the text. Readers
// get copies taken under the same lock, so a test can look while another thread adds entries.
// Clear empties both logs but leaves the Ops() log, which has its own ClearOps.
class RateRI8 : public TestRI8 {
public:
    using RI8::PlaySpeed;
    RateRI8()
    {
        // Every track counts as installed for audio and storage, so no setting is held back for
        // want of tracks.
        InstalledAudio(PhysicalChannelMask::AllTracks());
        InstalledStorage(PhysicalChannelMask::AllTracks());
    }
    err::Code SetSampleRate(unsigned long rate, unsigned long ioRate, unsigned int *) override
    {
        (void)Keep("SetSampleRate " + std::to_string(rate) + " " + std::to_string(ioRate));
        // The qualified call goes past the override below, so a rate change leaves one
        // SetSampleRate line and no PlaySpeed line, yet the play speed still becomes the new rate.
        return RI8::PlaySpeed(rate);
    }
    err::Code ConfigureIO() override { return Keep("ConfigureIO"); }
    err::Code MonitorMute(int mute) override
    {
        (void)Keep("MonitorMute " + std::to_string(mute));
        // The line is kept first, then the base does the muting and its status is the answer.
        return RI8::MonitorMute(mute);
    }
    err::Code MonitorRestore() override
    {
        (void)Keep("MonitorRestore");
        return RI8::MonitorRestore();
    }
    err::Code PlaySpeed(unsigned long hz) override
    {
        (void)Keep("PlaySpeed " + std::to_string(hz));
        return RI8::PlaySpeed(hz);
    }
    err::Code SetAudioFormat(int format) override
    {
        // The inherited field is updated as well as the log, since this override does not call the
        // base.
        audioFormat = format;
        return Keep("SetAudioFormat " + std::to_string(format));
    }
    err::Code SetSMPTERate(int code) override { return Keep("SetSMPTERate " + std::to_string(code)); }
    err::Code SetBiphaseRate(int rate) override { return Keep("SetBiphaseRate " + std::to_string(rate)); }
    err::Code SetBiphaseCounter(SampleNumber counter) override
    {
        // The position is kept and logged with its bias still in it; GetBiphaseCounter hands back
        // the same value.
        biphaseCounter = (long long)counter;
        return Keep("SetBiphaseCounter " + std::to_string((long long)counter));
    }
    SampleNumber GetBiphaseCounter() const override { return SampleNumber(biphaseCounter); }
    err::Code SetBiphaseBus(int bus) override { return Keep("SetBiphaseBus " + std::to_string(bus)); }
    err::Code SetFreewheelFrames(int frames) override { return Keep("SetFreewheelFrames " + std::to_string(frames)); }
    err::Code SetVideoRate(int rate) override { return Keep("SetVideoRate " + std::to_string(rate)); }
    err::Code SetSyncOutput(int output) override { return Keep("SetSyncOutput " + std::to_string(output)); }
    err::Code SetSyncFrames(int frames) override { return Keep("SetSyncFrames " + std::to_string(frames)); }
    err::Code SetVerifyFlag(int flag) override { return Keep("SetVerifyFlag " + std::to_string(flag)); }
    err::Code SetAnalogLevels(int input, int output) override
    {
        return Keep("SetAnalogLevels " + std::to_string(input) + " " + std::to_string(output));
    }
    err::Code SetDigitalFormat(int format) override { return Keep("SetDigitalFormat " + std::to_string(format)); }
    err::Code SetDigitalRouting(int routing) override { return Keep("SetDigitalRouting " + std::to_string(routing)); }
    err::Code SetIORouting() override
    {
        (void)Keep("SetIORouting");
        // The call is logged even when the test has chosen a failure through ioRoutingResult; 0 is
        // the value it starts with.
        return err::ToCode(ioRoutingResult);
    }
    err::Code SetRegionList(int track, ::RegionList *list) override
    {
        std::lock_guard<std::mutex> g(settingsMutex);
        // The list is only noted, not passed to the base, so the engine's own region lists stay as
        // they were.
        downloads.push_back({track, list});
        return err::NoError;
    }

    std::vector<std::string> Settings() const
    {
        std::lock_guard<std::mutex> g(settingsMutex);
        return settings;
    }
    // The settings lines that begin with `prefix`.
    std::vector<std::string> Settings(const std::string &prefix) const
    {
        std::vector<std::string> out;
        // Settings() takes the lock and returns a copy. This function must not hold the lock
        // itself, as std::mutex cannot be locked twice by one thread. A prefix such as "SetSync"
        // matches both SetSyncOutput and SetSyncFrames; a trailing space narrows it to one call.
        for (const auto &line : Settings())
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }
    // The pointer is borrowed from the caller and keeps no list alive.
    struct Download {
        int track;
        ::RegionList *list;
    };
    std::vector<Download> Downloads() const
    {
        std::lock_guard<std::mutex> g(settingsMutex);
        return downloads;
    }
    void Clear()
    {
        // Both logs are emptied under one lock. The biphase counter and the chosen routing result
        // are not logs and keep their values.
        std::lock_guard<std::mutex> g(settingsMutex);
        settings.clear();
        downloads.clear();
    }
    long long biphaseCounter = 0;
    int ioRoutingResult = 0;

private:
    err::Code Keep(std::string line)
    {
        std::lock_guard<std::mutex> g(settingsMutex);
        settings.push_back(std::move(line));
        return err::NoError;
    }
    // Mutable so that the const readers can lock it.
    mutable std::mutex settingsMutex;
    std::vector<std::string> settings;  // guarded by settingsMutex
    std::vector<Download> downloads;    // guarded by settingsMutex
};

}  // namespace controltest
