#include "rtx/RTXCommPort.h"
#include "rtx/RTXFunctionTimer.h"

// The port timer runs RTXCommPort::Tick on every tick of the timer task.
void RTXCommPort::StartPortTimer()
{
    if (portTimer)
        return;
    portTimer = new RTXFunctionTimer(&RTXCommPort::Tick, 1, 1);
    RTXTimer::Schedule(portTimer);
}

void RTXCommPort::StopPortTimer()
{
    delete portTimer;
    portTimer = nullptr;
}
