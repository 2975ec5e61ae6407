#include "platform/SystemInfo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace platform {

namespace {
// Fields of a cpu line after its name: user nice system idle iowait irq
// softirq steal; the active ones are all but idle and iowait.
constexpr int kFields = 8;
constexpr bool kActive[kFields] = {true, true, true, false, false, true, true, true};
// No tick count of a real machine comes near this; larger numbers would
// overflow the conversion to microseconds.
constexpr unsigned long long kMaxTicks = 1ULL << 40;

bool ParseCpuLine(const std::string &line, long ticksPerSecond, int64_t *active)
{
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9')
        return false;
    const char *p = line.c_str() + 3;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p != ' ' && *p != '\t')
        return false;
    unsigned long long ticks = 0;
    for (int i = 0; i < kFields; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p < '0' || *p > '9') {
            // Old kernels end the line early: the missing fields count 0.
            if (*p == '\0' && i >= 4)
                break;
            return false;
        }
        errno = 0;
        char *end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 10);
        if (errno != 0 || v > kMaxTicks)
            return false;
        p = end;
        if (kActive[i])
            ticks += v;
    }
    // Whole microseconds: ticks × 10^6 / ticks per second.
    const unsigned long long tps = (unsigned long long)ticksPerSecond;
    *active = int64_t(ticks / tps * 1000000ULL + (ticks % tps) * 1000000ULL / tps);
    return true;
}
}  // namespace

std::vector<int64_t> SystemInfo::ParseProcStat(const std::string &text, long ticksPerSecond)
{
    std::vector<int64_t> out;
    if (ticksPerSecond < 1)
        return out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && out.size() < kMaxProcessors) {
        int64_t active = 0;
        if (ParseCpuLine(line, ticksPerSecond, &active))
            out.push_back(active);
    }
    return out;
}

std::vector<int64_t> SystemInfo::ProcessorActiveTimes()
{
    std::ifstream file("/proc/stat");
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseProcStat(text.str(), sysconf(_SC_CLK_TCK));
}

int64_t SystemInfo::SystemTime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace platform
