// The remote-bus transmitter task on one remote-bus port (null when the port
// could not be opened). It idles until the bus protocol is built on it.
#pragma once

#include "rtx/RTXTask.h"

class RTXSimpleCommPort;

class RemoteBusTransmitter : public RTXTask {
public:
    explicit RemoteBusTransmitter(RTXSimpleCommPort *port);
    ~RemoteBusTransmitter() override;
    void Main() override;
    RTXSimpleCommPort *Port() const { return port; }

private:
    RTXSimpleCommPort *port;
};
