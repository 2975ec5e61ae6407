/*
 * Adapts a plain function to the timer interface: each Tick calls it, unless it is null.
 */
#include "rtx/RTXFunctionTimer.h"

RTXFunctionTimer::RTXFunctionTimer(void (*f)(), int ticks, int periodic) : RTXTimer(ticks, periodic), function(f) {}

RTXFunctionTimer::~RTXFunctionTimer() { Unschedule(); }

void RTXFunctionTimer::Tick()
{
    if (function)
        function();
}
