/*
 * Answers the engine's questions about rates, tracks, song and transport by passing each call
 * straight to the one Controller held by reference. Nothing is cached, so two calls in a row can
 * differ when the controller's state changes between them. Pointers come back as the controller
 * gives them, and null is not checked for here. Only StoppedOrWinding works something out itself,
 * from the controller's state. BWAVDescription ends in a function that holds the song semaphore
 * while it builds its text, so it can wait for another task.
 */
#include "control/ControllerEngineContext.h"

#include "control/Controller.h"

unsigned long ControllerEngineContext::SampleRate() const { return controller.SampleRate(); }
int ControllerEngineContext::SyncTimecodeRate() const { return controller.SyncTimecodeRate(); }
int ControllerEngineContext::SyncFreewheelFrames() const { return controller.SyncFreewheelFrames(); }
int ControllerEngineContext::TimecodeReference() const { return controller.TimecodeReference(); }
int ControllerEngineContext::SDQFactor() const { return controller.SDQFactor(); }
int ControllerEngineContext::AudioBytesPerSample() const { return controller.AudioBytesPerSample(); }
const Prefs *ControllerEngineContext::Prefs() const { return controller.Prefs(); }
const Song *ControllerEngineContext::Song() const { return controller.Song(); }
const System *ControllerEngineContext::System() const { return controller.System(); }
const SampleCounter *ControllerEngineContext::Counter() const { return controller.Counter(); }

void ControllerEngineContext::BWAVDescription(char *buffer, int size, int project, int track, SampleNumber start) const
{
    // A null buffer or a size of zero or less leaves the buffer untouched. Otherwise the text is
    // cut to size and always ends in a NUL.
    controller.BuildBWAVHeaderDescription(buffer, size, project, track, start);
}

int ControllerEngineContext::PhysicalTracksPerLogicalTrack(int sampleRate) const
{
    return controller.PhysicalTracksPerLogicalTrack(sampleRate);
}

int ControllerEngineContext::NumLogicalTracks(int sampleRate) const { return controller.NumLogicalTracks(sampleRate); }

PhysicalChannelMask ControllerEngineContext::Logical2PhysicalMask(LogicalChannelMask mask) const
{
    return controller.Logical2PhysicalMask(mask);
}

LogicalChannelMask ControllerEngineContext::Physical2LogicalMask(PhysicalChannelMask mask) const
{
    return controller.Physical2LogicalMask(mask);
}

LogicalChannelMask ControllerEngineContext::ValidAudioTracks() const { return controller.ValidAudioTracks(); }
PhysicalChannelMask ControllerEngineContext::ArmMask() const { return controller.ArmMask(); }
SampleNumber ControllerEngineContext::CurSample() const { return controller.CurSample(); }

bool ControllerEngineContext::StoppedOrWinding() const
{
    // The state is read once so that both comparisons see the same value. With two reads, a change
    // from Winding to Stopped between them would fail both tests.
    const Controller::StateType s = controller.State();
    return s == Controller::Stopped || s == Controller::Winding;
}

int ControllerEngineContext::IsPunchingOut() const { return controller.IsPunchingOut(); }
int ControllerEngineContext::MaxSlipSamples() const { return controller.MaxSlipSamples(); }
int ControllerEngineContext::StartupComplete() const { return controller.StartupComplete(); }
int ControllerEngineContext::SlaveChaseFlag() const { return controller.SlaveChaseFlag(); }
int ControllerEngineContext::RovazUrizFlag() const { return controller.RovazUrizFlag(); }
int ControllerEngineContext::TrackSoloFlag() const { return controller.TrackSoloFlag(); }
int ControllerEngineContext::BlinkRecordFlag() const { return controller.BlinkRecordFlag(); }
