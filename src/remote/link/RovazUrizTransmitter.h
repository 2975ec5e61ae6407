// The multi-unit link's transmitter task on the link port.
#pragma once

#include "rtx/RTXTask.h"

class RTXCommPort;

class RovazUrizTransmitter : public RTXTask {
public:
    explicit RovazUrizTransmitter(RTXCommPort *port);
    ~RovazUrizTransmitter() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

private:
    RTXCommPort *port;
};

// Null until the task is made.
extern RovazUrizTransmitter *theRovazUrizTransmitter;
