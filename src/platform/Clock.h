// Monotonic time of the host in microseconds, and plain sleeps.
#pragma once

#include <cstdint>

namespace platform {

// Microseconds since an arbitrary fixed point (CLOCK_MONOTONIC).
int64_t MonotonicMicros();

// Microseconds since the Unix epoch (CLOCK_REALTIME).
int64_t RealTimeMicros();

}  // namespace platform
