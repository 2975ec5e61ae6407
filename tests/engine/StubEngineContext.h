// A plain engine context for engine tests that need no controller: every
// reading is a public field the test sets, installed while the stub lives.
#pragma once

#include <cstring>

#include "engine/EngineContext.h"

namespace enginetest {

// Installs itself as the current EngineContext on construction and puts the earlier one back on
// destruction, so code that asks for EngineContext::Current() in between reads this object. Nearly
// every override just returns its matching field, so a test can change a value at any moment and
// the next call sees it. Nested stubs must be destroyed in reverse order of construction, since
// each remembers the context it replaced.
class StubEngineContext : public EngineContext {
public:
    // The initializer reads Current() before the body runs; reading it after Install would make
    // the stub its own predecessor. The field defaults are also set by then.
    StubEngineContext() : previous(EngineContext::Current()) { EngineContext::Install(this); }
    ~StubEngineContext() override
    {
        // Restores only while this stub is still the installed one, so a context installed later
        // and still current is not displaced.
        if (EngineContext::Current() == this)
            EngineContext::Install(previous);
    }
    // A copy would share the same predecessor without having been installed itself.
    StubEngineContext(const StubEngineContext &) = delete;
    StubEngineContext &operator=(const StubEngineContext &) = delete;

    unsigned long SampleRate() const override { return sampleRate; }
    int SyncTimecodeRate() const override { return syncTimecodeRate; }
    int SyncFreewheelFrames() const override { return syncFreewheelFrames; }
    int TimecodeReference() const override { return timecodeReference; }
    int SDQFactor() const override { return sdqFactor; }
    int AudioBytesPerSample() const override { return audioBytesPerSample; }
    // The leading :: is needed because inside the class Prefs names this method, not the type;
    // Song and System work the same way.
    const ::Prefs *Prefs() const override { return prefs; }
    const ::Song *Song() const override { return song; }
    const ::System *System() const override { return system; }
    const SampleCounter *Counter() const override { return counter; }
    void BWAVDescription(char *buffer, int size, int, int, SampleNumber) const override
    {
        // strncpy fills the rest of the buffer with zeros when the description is shorter than
        // size. The description must not be null.
        std::strncpy(buffer, description, size_t(size));
    }
    int PhysicalTracksPerLogicalTrack(int) const override { return physicalPerLogical; }
    int NumLogicalTracks(int) const override { return logicalTracks; }
    PhysicalChannelMask Logical2PhysicalMask(LogicalChannelMask m) const override
    {
        // Both mask words pass through unchanged, so a word of 0x5 stays 0x5; physicalPerLogical
        // has no effect here.
        return PhysicalChannelMask(m.Mask(0), m.Mask(1));
    }
    LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask m) const override
    {
        return LogicalChannelMask(m.Mask(0), m.Mask(1));
    }
    LogicalChannelMask ValidAudioTracks() const override { return validAudioTracks; }
    PhysicalChannelMask ArmMask() const override { return armMask; }
    SampleNumber CurSample() const override { return curSample; }
    bool StoppedOrWinding() const override { return stoppedOrWinding; }
    int IsPunchingOut() const override { return punchingOut; }
    int MaxSlipSamples() const override { return maxSlipSamples; }
    int StartupComplete() const override { return startupComplete; }
    int SlaveChaseFlag() const override { return slaveChase; }
    int RovazUrizFlag() const override { return linked; }
    int TrackSoloFlag() const override { return trackSolo; }
    int BlinkRecordFlag() const override { return blinkRecord; }

    unsigned long sampleRate = 48000;
    int syncTimecodeRate = 5;
    int syncFreewheelFrames = 0;
    int timecodeReference = 0;
    int sdqFactor = 1;
    int audioBytesPerSample = 3;
    // These pointers are borrowed: the stub never deletes them, so the test must keep the objects
    // alive while they are in use.
    const ::Prefs *prefs = nullptr;
    const ::Song *song = nullptr;
    const ::System *system = nullptr;
    const SampleCounter *counter = nullptr;
    const char *description = "";
    int physicalPerLogical = 1;
    int logicalTracks = 48;
    LogicalChannelMask validAudioTracks;
    PhysicalChannelMask armMask;
    SampleNumber curSample{SampleNumber::ZeroBias()};
    bool stoppedOrWinding = true;
    int punchingOut = 0;
    int maxSlipSamples = 0;
    int startupComplete = 0;
    int slaveChase = 0;
    int linked = 0;
    int trackSolo = 0;
    int blinkRecord = 0;

private:
    // Not owned; it must outlive this stub if it is to be reinstalled.
    const EngineContext *previous;
};

}  // namespace enginetest
