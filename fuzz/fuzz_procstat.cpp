// The processors' times as /proc/stat gives them: any bytes, read with a
// clock tick from the first byte. Every processor kept has a non-negative
// active time, and no more processors are kept than the reader's limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/SystemInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const long ticks = long(data[0]) * 7 - 100;  // non-positive ticks too
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const auto active = platform::SystemInfo::ParseProcStat(text, ticks);
    if (active.size() > platform::SystemInfo::kMaxProcessors)
        std::abort();
    for (int64_t a : active)
        if (a < 0)
            std::abort();
    return 0;
}
