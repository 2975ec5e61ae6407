// The MIDI transmitter task on the MIDI port.
#pragma once

#include "rtx/RTXTask.h"

class RTXCommPort;

class MIDITransmitter : public RTXTask {
public:
    explicit MIDITransmitter(RTXCommPort *port);
    ~MIDITransmitter() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

private:
    RTXCommPort *port;
};
