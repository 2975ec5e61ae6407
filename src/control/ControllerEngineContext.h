// The engine's view of one controller: each answer is the controller's own
// reading. Made and installed by the controller's construction, removed by
// its destruction.
#pragma once

#include "engine/EngineContext.h"

// A forward declaration is enough because this header only holds a reference; the .cpp includes
// the full class for the calls.
class Controller;

class ControllerEngineContext : public EngineContext {
public:
    // Only binds the reference and calls nothing on the controller, so it can run while the
    // controller is still being constructed.
    explicit ControllerEngineContext(Controller &controller) : controller(controller) {}

    unsigned long SampleRate() const override;
    int SyncTimecodeRate() const override;
    int SyncFreewheelFrames() const override;
    int TimecodeReference() const override;
    int SDQFactor() const override;
    int AudioBytesPerSample() const override;
    // The leading :: is needed because this class has methods named Prefs, Song and System, which
    // hide the global types of the same names inside the class.
    const ::Prefs *Prefs() const override;
    const ::Song *Song() const override;
    const ::System *System() const override;
    const SampleCounter *Counter() const override;
    void BWAVDescription(char *buffer, int size, int project, int track, SampleNumber start) const override;
    int PhysicalTracksPerLogicalTrack(int sampleRate) const override;
    int NumLogicalTracks(int sampleRate) const override;
    PhysicalChannelMask Logical2PhysicalMask(LogicalChannelMask mask) const override;
    LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask mask) const override;
    LogicalChannelMask ValidAudioTracks() const override;
    PhysicalChannelMask ArmMask() const override;
    SampleNumber CurSample() const override;
    bool StoppedOrWinding() const override;
    int IsPunchingOut() const override;
    int MaxSlipSamples() const override;
    int StartupComplete() const override;
    int SlaveChaseFlag() const override;
    int RovazUrizFlag() const override;
    int TrackSoloFlag() const override;
    int BlinkRecordFlag() const override;

private:
    // Not owned. The controller must outlive this object, and a reference member also rules out
    // assigning one context to another.
    Controller &controller;
};
