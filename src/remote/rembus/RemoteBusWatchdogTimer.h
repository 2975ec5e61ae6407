// The watchdog of one remote bus: a one-shot timer, armed by its transmitter
// for the limit's ticks when a write begins and stopped when it ends, that
// asks the transmitter to check for a hung write (more than 66.6 ms open),
// which resets the bus hardware through the tick device; a write found open
// but not yet past the limit re-arms it for the tick the limit runs out. It
// runs only once scheduled, and leaves the timer table in its destructor,
// before the timer task could run the Tick of a freed timer.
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
