// The network remote-control transmitter task.
#pragma once

#include "rtx/RTXTask.h"

class NetworkLinkTransmitter : public RTXTask {
public:
    NetworkLinkTransmitter();
    ~NetworkLinkTransmitter() override;
    void Main() override;
};

// Null until the task is made.
extern NetworkLinkTransmitter *theNetworkLinkTransmitter;
