// The controller as MIDI machine control drives it: each transport call is
// made inside a blink block (the LCD's long-operation indication) and runs
// on the controller task through its sender; the preferences come from the
// controller's live preferences and key events go to the dialogs' queue.
// The application installs one at start-up with MIDIMachineControl::Target.
#pragma once

#include "control/ControllerTransportTarget.h"

class ControllerMachineControl : public ControllerTransportTarget<MachineControlTarget> {
public:
    int MidiID() override;
    int LocateAssign(int index) override;
    void VariSpeedOff() override;
    int MultiTrackArm(LogicalChannelMask mask) override;
    int MultiTrackMonitor(LogicalChannelMask mask) override;
    SampleNumber MarkRef() override;
    void MarkRef(SampleNumber position) override;
    SampleNumber CurSample() override;
    int NextLocPoint(SampleNumber *position, int forward) override;
    unsigned long SampleRate() override;
    int QueueKey(unsigned type, unsigned key) override;
    int StartAsynchronousClip(const ClipSlots &slots) override;
    int StopAsynchronousClip(LogicalChannelMask tracks) override;

protected:
    bool BlinkEachMove() const override { return true; }
};
