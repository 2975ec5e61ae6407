// The runtime's system object: a class of static operations only. This part
// holds the runtime's time base and the tick conversions.
#pragma once

class RTXSystem {
public:
    // The tick rate of the runtime's timer and the length of one tick in
    // microseconds, as the timers count it.
    static constexpr int kTicksPerSecond = 291;
    static constexpr long kTickMicros = 3437;

    // The system time in microseconds since boot (monotonic).
    static long long Time();

    // The period in ticks of a rate of a times b events per second, rounded
    // to the nearest tick: FreqToTicks(20, 1) is 15, FreqToTicks(1, 1) 291.
    // A rate of 0 or less has no period and gives 0.
    static int FreqToTicks(int a, int b);
    // The rate of a period of a times b ticks, truncated: TicksToFreq(291, 1)
    // is 1. A period of 0 or less gives 0.
    static int TicksToFreq(int a, int b);
};

extern "C" long long RTXSystem_Time();
