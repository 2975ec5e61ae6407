// The multi-unit link's receiver task on the link port.
#pragma once

#include "rtx/RTXTask.h"

class RTXCommPort;

class RovazUrizReceiver : public RTXTask {
public:
    explicit RovazUrizReceiver(RTXCommPort *port);
    ~RovazUrizReceiver() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

private:
    RTXCommPort *port;
};
