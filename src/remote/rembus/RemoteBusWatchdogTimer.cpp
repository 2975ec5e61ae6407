#include "remote/rembus/RemoteBusWatchdogTimer.h"

#include "remote/rembus/RemoteBusTransmitter.h"

RemoteBusWatchdogTimer::RemoteBusWatchdogTimer(RemoteBusTransmitter *tx)
    : RTXTimer(RemoteBusTransmitter::kWatchdogTicks, 1), transmitter(tx)
{}

RemoteBusWatchdogTimer::~RemoteBusWatchdogTimer() { Unschedule(); }

void RemoteBusWatchdogTimer::Tick() { transmitter->WatchdogTick(); }
