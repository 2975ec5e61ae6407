#include "platform/PollTrigger.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

PollTrigger::PollTrigger() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollTrigger::~PollTrigger()
{
    if (fd >= 0)
        close(fd);
}

void PollTrigger::Fire()
{
    uint64_t one = 1;
    // A full counter (never reached in practice) still leaves it readable.
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

void PollTrigger::Drain()
{
    uint64_t value;
    [[maybe_unused]] ssize_t n = read(fd, &value, sizeof value);
}

}  // namespace platform
