// The medium number in a backup disk's start marker.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "archiver/Archiver.h"

// At most nine digits: a longer number names no medium of ours.
int Archiver::BackupDiskNumber(const char *name)
{
    constexpr size_t kMaxDigits = 9;
    if (!name)
        return -1;
    const size_t head = std::strlen(StartHeader());
    if (std::strncmp(name, StartHeader(), head) != 0 || name[head] != '.')
        return -1;
    const char *digits = name + head + 1;
    const size_t count = std::strlen(digits);
    if (count == 0 || count > kMaxDigits)
        return -1;
    for (const char *c = digits; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return -1;
    return int(std::strtol(digits, nullptr, 10));
}
