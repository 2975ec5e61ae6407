// The machine's processors as the performance monitor sees them: each
// processor's active time (user, nice, system, irq, softirq and steal time
// from /proc/stat, in microseconds) and a monotonic clock to measure the
// wall time between two samples.
//
// The parser takes the file's text, so it can be judged on fixed texts; a
// line it cannot read is skipped, never trusted. At most kMaxProcessors
// processors are kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class SystemInfo {
public:
    static constexpr size_t kMaxProcessors = 4096;

    // The active time of each "cpuN" line of `text`, in the order of the
    // lines, converted from clock ticks (`ticksPerSecond`, at least 1) to
    // microseconds. The summary line "cpu" is left out.
    static std::vector<int64_t> ParseProcStat(const std::string &text, long ticksPerSecond);
    // The same for the machine's /proc/stat and clock tick (empty when it
    // cannot be read).
    static std::vector<int64_t> ProcessorActiveTimes();
    // Microseconds of the monotonic clock.
    static int64_t SystemTime();
};

}  // namespace platform
