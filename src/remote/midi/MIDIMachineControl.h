// The MIDI machine control task.
#pragma once

#include "rtx/RTXTask.h"

class MIDIMachineControl : public RTXTask {
public:
    MIDIMachineControl();
    ~MIDIMachineControl() override;
    void Main() override;
};

// Null until the task is made.
extern MIDIMachineControl *theMIDIMachineControl;
