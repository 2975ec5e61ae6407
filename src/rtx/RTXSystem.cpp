#include "rtx/RTXSystem.h"

#include "platform/Clock.h"

long long RTXSystem::Time() { return platform::MonotonicMicros(); }

int RTXSystem::FreqToTicks(int a, int b)
{
    long long rate = (long long)a * b;
    if (rate <= 0)
        return 0;
    return int((rate / 2 + kTicksPerSecond) / rate);
}

int RTXSystem::TicksToFreq(int a, int b)
{
    long long ticks = (long long)a * b;
    if (ticks <= 0)
        return 0;
    return int(kTicksPerSecond / ticks);
}

extern "C" long long RTXSystem_Time() { return RTXSystem::Time(); }
