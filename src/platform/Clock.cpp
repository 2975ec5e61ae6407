/*
 * Reads a POSIX clock as whole microseconds, dropping the rest: 2 s and 1999 ns give 2000001.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform {

static int64_t Micros(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t MonotonicMicros() { return Micros(CLOCK_MONOTONIC); }
int64_t RealTimeMicros() { return Micros(CLOCK_REALTIME); }

}  // namespace platform
