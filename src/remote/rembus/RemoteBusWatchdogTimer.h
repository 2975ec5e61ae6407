// The watchdog of one remote bus: a periodic timer of the limit's ticks that
// asks its transmitter to check for a hung write (more than 66.6 ms open),
// which resets the bus hardware through the tick device; the transmitter
// brings the next check forward for a write it finds open. It runs only once
// scheduled, and leaves the timer table in its destructor, before the timer
// task could run the Tick of a freed timer.
#pragma once

#include "rtx/RTXTimer.h"

class RemoteBusTransmitter;

class RemoteBusWatchdogTimer : public RTXTimer {
public:
    explicit RemoteBusWatchdogTimer(RemoteBusTransmitter *transmitter);
    ~RemoteBusWatchdogTimer() override;
    void Tick() override;

private:
    RemoteBusTransmitter *transmitter;
};
