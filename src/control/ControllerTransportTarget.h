// The transport calls both machine-control protocols make of the
// controller, implemented once for each protocol's target: the readers
// answer from the controller's live state (a stopped machine, forward, at
// 25 fps when there is no controller for a moment at start-up or
// shut-down), and the moves run on the controller task through its
// senders. MIDI machine control shows the LCD's long-operation blink
// around each move; 9-pin makes its own blink around a guarded group of
// calls, so its moves show none.
#pragma once

#include "remote/midi/MachineControlTarget.h"
#include "remote/sony/NinePinTarget.h"

template <class Target>
class ControllerTransportTarget : public Target {
public:
    int State() override;
    int Direction() override;
    int SyncTimecodeRate() override;
    SampleNumber ApplyPreRoll(SampleNumber position) override;
    int Stop() override;
    int Play(int direction) override;
    int FastForward() override;
    int Rewind() override;
    int Record() override;
    int GotoSample(SampleNumber position) override;

protected:
    // Whether each move shows the blink.
    virtual bool BlinkEachMove() const = 0;
};

extern template class ControllerTransportTarget<MachineControlTarget>;
extern template class ControllerTransportTarget<NinePinTarget>;
