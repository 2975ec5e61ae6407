// An engine double for the sync, chase and slip switches: the synchroniser
// setting, the chase, the monitor mute and restore, the rechase mode, the
// slips and the sync jog are kept in Ops() as text ("SetSynchronizer 4",
// "Chase 1", "MonitorRestore", "SlipDelta 480 1", "SyncJog 1 48000"), the
// setting is kept as the engine keeps it, and every track is present.
#pragma once

#include <string>

#include "control/TestRI8.h"

namespace controltest {

class SyncRI8 : public TestRI8 {
public:
    SyncRI8()
    {
        InstalledAudio(PhysicalChannelMask::AllTracks());
        InstalledStorage(PhysicalChannelMask::AllTracks());
    }
    err::Code SetSynchronizer(int kind) override
    {
        Note("SetSynchronizer " + std::to_string(kind));
        Synchronizer(kind);
        return err::NoError;
    }
    err::Code SetSynchronizerChase() override
    {
        Note("SetSynchronizerChase");
        return RI8::SetSynchronizerChase();
    }
    err::Code Chase(int on) override
    {
        Note("Chase " + std::to_string(on));
        return err::NoError;
    }
    err::Code MonitorRestore() override
    {
        Note("MonitorRestore");
        return err::NoError;
    }
    err::Code RechaseMode(int mode) override
    {
        Note("RechaseMode " + std::to_string(mode));
        return err::NoError;
    }
    err::Code SlipDelta(int delta, int direction, unsigned short *wait) override
    {
        Note("SlipDelta " + std::to_string(delta) + " " + std::to_string(direction));
        return TestRI8::SlipDelta(delta, direction, wait);
    }
    PhysicalChannelMask CheckSlip(PhysicalChannelMask, int, int *, int *) override { return cantSlip; }
    err::Code SyncJog(int flag, int velocity, unsigned long) override
    {
        Note("SyncJog " + std::to_string(flag) + " " + std::to_string(velocity));
        return err::NoError;
    }
    err::Code AbortSyncJog(unsigned long) override
    {
        Note("AbortSyncJog");
        return err::NoError;
    }
    err::Code ReadSyncTime(unsigned long *counter, SampleNumber *sample) override
    {
        if (counter)
            *counter = syncCounter;
        if (sample)
            *sample = syncSample;
        return err::NoError;
    }
    // The play speed the waits divide by (0: the engine has none yet).
    void Playing(unsigned long hz) { (void)RI8::PlaySpeed(hz); }
    // The engine's own Seek() stays callable beside this one.
    using RI8::Seek;
    void Seek(long speed) { (void)RI8::SeekSpeed(speed, 0); }

    PhysicalChannelMask cantSlip;
    unsigned long syncCounter = 0;
    SampleNumber syncSample{SampleNumber::ZeroBias()};

private:
    void Note(std::string line) { NoteOp(std::move(line)); }
};

}  // namespace controltest
