// Standard output sent to /dev/null for a stretch of a bench: the
// engine's log goes there while the measured work runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace benchquiet {

// Standard output (where the engine's log goes) sent to /dev/null while
// it lives.
class QuietOutput {
public:
    QuietOutput()
    {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0)
            std::abort();
        ::close(null);
    }
    ~QuietOutput()
    {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
    QuietOutput(const QuietOutput &) = delete;
    QuietOutput &operator=(const QuietOutput &) = delete;

private:
    int saved = -1;
};

}  // namespace benchquiet
