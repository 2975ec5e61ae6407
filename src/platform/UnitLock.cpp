#include "platform/UnitLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
long ReadHolder(int fd)
{
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    return n > 0 ? std::strtol(buf, nullptr, 10) : 0;
}

bool IsRunning(long pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// The holder writes its id just after it takes the lock, so a start that
// is refused in between reads the last run's id or none: the id is read
// again for up to a second until it names a running process.
long RunningHolder(int fd)
{
    long holder = ReadHolder(fd);
    const timespec pause{0, 5 * 1000 * 1000};
    for (int tries = 0; tries < 200 && !IsRunning(holder); ++tries) {
        ::nanosleep(&pause, nullptr);
        holder = ReadHolder(fd);
    }
    return holder;
}
}  // namespace

bool UnitLock::Acquire(const std::string &root, long *holder, std::string *error)
{
    *holder = 0;
    std::string path = root + "/unit.lock";
    int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (f < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        *holder = e == EWOULDBLOCK ? RunningHolder(f) : 0;
        ::close(f);
        if (e != EWOULDBLOCK)
            *error = path + ": " + std::strerror(e);
        return false;
    }
    // The holder's id, for the message a second start prints.
    char pid[32];
    int len = std::snprintf(pid, sizeof pid, "%ld\n", long(::getpid()));
    if (::ftruncate(f, 0) != 0 || ::pwrite(f, pid, size_t(len), 0) != len) {
        // The lock holds without the id; a second start then names no holder.
    }
    fd = f;
    return true;
}

UnitLock::~UnitLock()
{
    if (fd >= 0)
        ::close(fd);
}

}  // namespace platform
