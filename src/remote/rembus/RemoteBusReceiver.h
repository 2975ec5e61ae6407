// The remote-bus receiver task on the same port as its transmitter, with the
// bus number 0 or 1. It idles until the bus protocol is built on it.
#pragma once

#include "rtx/RTXTask.h"

class RTXSimpleCommPort;
class RemoteBusTransmitter;

class RemoteBusReceiver : public RTXTask {
public:
    RemoteBusReceiver(RTXSimpleCommPort *port, RemoteBusTransmitter *transmitter, int bus);
    ~RemoteBusReceiver() override;
    void Main() override;
    RTXSimpleCommPort *Port() const { return port; }
    RemoteBusTransmitter *Transmitter() const { return transmitter; }
    int Bus() const { return bus; }

private:
    RTXSimpleCommPort *port;
    RemoteBusTransmitter *transmitter;
    int bus;
};
