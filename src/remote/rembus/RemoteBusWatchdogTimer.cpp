#include "remote/rembus/RemoteBusWatchdogTimer.h"

#include "remote/rembus/RemoteBusTransmitter.h"

RemoteBusWatchdogTimer::RemoteBusWatchdogTimer(RemoteBusTransmitter *tx) : RTXTimer(0, 0), transmitter(tx) {}

RemoteBusWatchdogTimer::~RemoteBusWatchdogTimer() { Unschedule(); }

// A count-down set here stands over the one-shot's stop after this expiry.
void RemoteBusWatchdogTimer::Tick()
{
    if (const int ticks = transmitter->WatchdogTick(); ticks > 0)
        Start(ticks);
}
