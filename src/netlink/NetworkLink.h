// The network remote-control link task, on its receive and send ports.
#pragma once

#include "rtx/RTXTask.h"

class NetworkLink : public RTXTask {
public:
    NetworkLink(unsigned short receivePort, unsigned short sendPort);
    ~NetworkLink() override;
    void Main() override;
    unsigned short ReceivePort() const { return receivePort; }
    unsigned short SendPort() const { return sendPort; }

private:
    unsigned short receivePort;
    unsigned short sendPort;
};

// Null until the task is made.
extern NetworkLink *theNetworkLink;
