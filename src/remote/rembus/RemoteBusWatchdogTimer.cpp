#include "remote/rembus/RemoteBusWatchdogTimer.h"

#include "remote/rembus/RemoteBusTransmitter.h"

RemoteBusWatchdogTimer::RemoteBusWatchdogTimer(RemoteBusTransmitter *tx)
    : RTXTimer(RemoteBusTransmitter::kWatchdogTicks, 1), transmitter(tx)
{}

RemoteBusWatchdogTimer::~RemoteBusWatchdogTimer() { Unschedule(); }

// A count-down set here stands over the period for this one expiry.
void RemoteBusWatchdogTimer::Tick()
{
    if (const int ticks = transmitter->WatchdogTick(); ticks > 0)
        Start(ticks);
}
