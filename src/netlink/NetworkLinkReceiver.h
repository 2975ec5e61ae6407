// The network remote-control receiver task.
#pragma once

#include "rtx/RTXTask.h"

class NetworkLinkReceiver : public RTXTask {
public:
    NetworkLinkReceiver();
    ~NetworkLinkReceiver() override;
    void Main() override;
};

// Null until the task is made.
extern NetworkLinkReceiver *theNetworkLinkReceiver;
