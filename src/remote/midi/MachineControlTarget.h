// What MIDI machine control and show control drive: the controller's
// transport, marks and arming, the preferences they read and the dialogs'
// key queue. The controller layer implements it (ControllerMachineControl)
// and the application installs it at start-up, so the machine-control task
// below it needs no controller of its own; tests install a recording double.
//
// Every call runs on the machine-control task, except MidiID, which the
// MIDI receiver asks for each System Exclusive message. A call that drives
// the controller blocks until the controller task has run it and returns its
// status (0 success).
#pragma once

#include <array>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "remote/TransportTarget.h"

// One slot of a show-control cue list: a clip to start (or with clip 0,
// the clip to stop) on a logical track 1 to 48; -1 marks an unset entry.
struct ClipSlot {
    int track = -1;
    int clip = -1;
};
using ClipSlots = std::array<ClipSlot, 48>;

class MachineControlTarget : public TransportTarget {
public:
    // Preferences: the unit's MIDI device ID and the assignment of locate
    // register 08 + index (0 sync mark, 100 previous and 101 next locate
    // point, another positive value a front-panel key code).
    virtual int MidiID() = 0;
    virtual int LocateAssign(int index) = 0;

    // Switches the song's varispeed off when it is on.
    virtual void VariSpeedOff() = 0;

    // Arming and monitoring of logical tracks (48 of them).
    virtual int MultiTrackArm(LogicalChannelMask mask) = 0;
    virtual int MultiTrackMonitor(LogicalChannelMask mask) = 0;

    // Positions (biased samples).
    virtual SampleNumber MarkRef() = 0;
    virtual void MarkRef(SampleNumber position) = 0;
    // The previous (forward 0) or next locate point from *position, or the
    // invalid position when there is none.
    virtual int NextLocPoint(SampleNumber *position, int forward) = 0;

    // Queues a front-panel key event (type 1 press, 2 release) for the
    // dialogs.
    virtual int QueueKey(unsigned type, unsigned key) = 0;

    // Asynchronous clips: start the listed clips, or stop the clips of the
    // tracks.
    virtual int StartAsynchronousClip(const ClipSlots &slots) = 0;
    virtual int StopAsynchronousClip(LogicalChannelMask tracks) = 0;
};
