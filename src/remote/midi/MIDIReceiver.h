// The MIDI receiver task on the MIDI port.
#pragma once

#include "rtx/RTXTask.h"

class RTXCommPort;

class MIDIReceiver : public RTXTask {
public:
    explicit MIDIReceiver(RTXCommPort *port);
    ~MIDIReceiver() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

private:
    RTXCommPort *port;
};

// Null until the task is made.
extern MIDIReceiver *theMIDIReceiver;
