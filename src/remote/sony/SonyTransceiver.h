// The 9-pin machine-control transceiver task on the 9-pin port.
#pragma once

#include "rtx/RTXTask.h"

class RTXCommPort;

class SonyTransceiver : public RTXTask {
public:
    explicit SonyTransceiver(RTXCommPort *port);
    ~SonyTransceiver() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

private:
    RTXCommPort *port;
};

// Null until the task is made.
extern SonyTransceiver *theSonyTransceiver;
