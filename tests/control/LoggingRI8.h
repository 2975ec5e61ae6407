// An engine double that logs the arming, punch, pause, cue, solo and mute
// calls the controller makes (outermost calls only: a punch that the base turns into
// an Arm is logged once, as the punch) and then lets the base keep the
// masks, so the controller reads back what it set.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "control/TestRI8.h"

namespace controltest {

class LoggingRI8 : public TestRI8 {
public:
    using RI8::MuteAudio;
    using RI8::MuteTracksMask;

    // Every track present in the hardware and on disk.
    LoggingRI8()
    {
        InstalledAudio(PhysicalChannelMask::AllTracks());
        InstalledStorage(PhysicalChannelMask::AllTracks());
    }

    err::Code Arm(PhysicalChannelMask record, PhysicalChannelMask monitor, SampleNumber at) override
    {
        Depth d(this);
        if (d.outer)
            Log("Arm " + Hex(record) + " " + Hex(monitor) + At(at));
        return RI8::Arm(record, monitor, at);
    }
    err::Code PunchIn(PhysicalChannelMask tracks, SampleNumber at) override
    {
        Depth d(this);
        if (d.outer)
            Log("PunchIn " + Hex(tracks) + At(at));
        return RI8::PunchIn(tracks, at);
    }
    err::Code PunchOut(PhysicalChannelMask tracks, SampleNumber at) override
    {
        Depth d(this);
        if (d.outer)
            Log("PunchOut " + Hex(tracks) + At(at));
        return RI8::PunchOut(tracks, at);
    }
    err::Code CancelAutoPunch() override
    {
        Log("CancelAutoPunch");
        return RI8::CancelAutoPunch();
    }
    err::Code Pause(SampleNumber at, int now) override
    {
        Log("Pause" + At(at) + " " + std::to_string(now));
        return TestRI8::Pause(at, now);
    }
    err::Code Cue(SampleNumber at) override
    {
        Log("Cue" + At(at));
        return TestRI8::Cue(at);
    }
    err::Code SetTrackSolo(PhysicalChannelMask tracks) override
    {
        Log("SetTrackSolo " + Hex(tracks));
        return RI8::SetTrackSolo(tracks);
    }
    err::Code SetZoomTrackSolo(PhysicalChannelMask tracks, int flag) override
    {
        Log("SetZoomTrackSolo " + Hex(tracks) + " " + std::to_string(flag));
        return err::NoError;
    }
    err::Code MuteAudio(int mute) override
    {
        Log("MuteAudio " + std::to_string(mute));
        return RI8::MuteAudio(mute);
    }
    void MuteTracksMask(PhysicalChannelMask tracks) override
    {
        Log("MuteTracksMask " + Hex(tracks));
        RI8::MuteTracksMask(tracks);
    }
    err::Code SetSyncOffset(SampleNumber offset, int negative) override
    {
        Log("SetSyncOffset " + std::to_string(offset.Sample() - SampleNumber::ZeroBias()) + " " +
            std::to_string(negative));
        return RI8::SetSyncOffset(offset, negative);
    }

    std::vector<std::string> Log() const
    {
        std::lock_guard<std::mutex> g(logMutex);
        return log;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> g(logMutex);
        log.clear();
    }
    // The engine's masks as a test sets them up.
    void Masks(PhysicalChannelMask record, PhysicalChannelMask monitor)
    {
        EngineArm(record);
        Monitor(monitor);
    }

    static std::string Hex(PhysicalChannelMask m)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%06lx:%06lx", m.Mask(1), m.Mask(0));
        return text;
    }

private:
    struct Depth {
        explicit Depth(LoggingRI8 *e) : engine(e), outer(e->depth++ == 0) {}
        ~Depth() { --engine->depth; }
        LoggingRI8 *engine;
        bool outer;
    };
    static std::string At(SampleNumber at)
    {
        return at.IsImmediate() ? " now" : " @" + std::to_string(at.Sample() - SampleNumber::ZeroBias());
    }
    void Log(std::string line)
    {
        std::lock_guard<std::mutex> g(logMutex);
        log.push_back(std::move(line));
    }
    int depth = 0;  // controller task only
    mutable std::mutex logMutex;
    std::vector<std::string> log;  // guarded by logMutex
};

}  // namespace controltest
