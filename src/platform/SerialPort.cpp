#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Status.h"
#include "platform/Thread.h"
#include "platform/UnitConfig.h"

namespace platform {

namespace {
speed_t SpeedOf(long bps)
{
    switch (bps) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// Wakes a reader blocked in poll() so a stopping task is not held up.
class FdWaker : public Wakeable {
public:
    FdWaker() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~FdWaker() override { close(fd); }
    void WakeAll() override
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    }
    int fd;
};

// The calling thread's waker, made at its first wait and kept: a reader
// that wakes for every few bytes makes no event descriptor per wait.
std::shared_ptr<FdWaker> ThreadWaker()
{
    thread_local std::shared_ptr<FdWaker> waker = std::make_shared<FdWaker>();
    return waker;
}

// Polls fd for input up to timeoutUs (< 0: no limit). 1 readable, 0 timeout,
// negative status on failure or interruption.
int WaitReadable(int fd, int64_t timeoutUs)
{
    if (PassGate() != B_OK)
        return B_INTERRUPTED;
    const std::shared_ptr<FdWaker> waker = ThreadWaker();
    SetCurrentWaker(waker, ThreadState::Receiving);
    pollfd fds[2] = {{fd, POLLIN, 0}, {waker->fd, POLLIN, 0}};
    int ms = timeoutUs < 0 ? -1 : int((timeoutUs + 999) / 1000);
    int r = -1;
    int err = 0;
    for (;;) {
        r = IsInterrupted() ? -1 : poll(fds, 2, ms);
        err = errno;
        if (r <= 0 || !(fds[1].revents & POLLIN))
            break;
        // The waker is kept: take its count, so the next wait sleeps.
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(waker->fd, &count, sizeof count);
        // A wake-up left from an earlier wait, with no input and no stop
        // asked for: wait again.
        if (IsInterrupted() || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            break;
    }
    SetCurrentWaker(nullptr, ThreadState::Running);
    if (IsInterrupted())
        return B_INTERRUPTED;
    if (r < 0)
        return StatusFromErrno(err);
    if (r == 0)
        return 0;
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}
}  // namespace

namespace {
std::mutex gOverrideLock;
std::map<int, std::string> gOverrides;  // guarded by gOverrideLock
}  // namespace

void SerialPort::DeviceOverride(int index, const std::string &device)
{
    std::lock_guard<std::mutex> g(gOverrideLock);
    if (device.empty())
        gOverrides.erase(index);
    else
        gOverrides[index] = device;
}

std::string SerialPort::DeviceName(int index)
{
    {
        std::lock_guard<std::mutex> g(gOverrideLock);
        auto it = gOverrides.find(index);
        if (it != gOverrides.end())
            return it->second;
    }
    return UnitConfigValue("serial_port_" + std::to_string(index));
}

void SerialPort::Scan(SerialPort **table, int max, int *count)
{
    int n = 0;
    while (n < max && !DeviceName(n).empty())
        ++n;
    for (int i = 0; i < max; ++i)
        table[i] = i < n ? new SerialPort : nullptr;
    *count = n;
}

void SerialPort::Release(SerialPort **table, int max, int *count)
{
    for (int i = 0; i < max && i < *count; ++i) {
        delete table[i];
        table[i] = nullptr;
    }
    *count = 0;
}

SerialPort::~SerialPort() { Close(); }

int SerialPort::Open(const std::string &device)
{
    Close();
    if (device.empty())
        return B_ENTRY_NOT_FOUND;
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return StatusFromErrno(errno);
    // Only a terminal is a serial port: a regular file (or anything else
    // the name may point at) is never kept open for reading and writing.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return kNotATerminal;
    }
    fd_ = fd;
    if (Apply() != B_OK) {
        Close();
        return kNotATerminal;
    }
    return fd_ > 0 ? fd_ : B_ERROR;
}

namespace {
int64_t NowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int64_t SerialPort::LineBusyUs() const
{
    const int64_t rate = DataRate();
    if (!lineTiming_ || rate <= 0)
        return 0;
    const int64_t room = int64_t(kLineFifoBytes) * 10 * 1'000'000 / rate;
    const int64_t busy = lineFreeAtUs_ - room - NowMicros();
    return busy > 0 ? busy : 0;
}

void SerialPort::WaitForLine(unsigned long bytes)
{
    const int64_t now = NowMicros();
    const int64_t start = lineFreeAtUs_ > now ? lineFreeAtUs_ : now;
    const int64_t rate = DataRate();
    lineFreeAtUs_ = start + int64_t(bytes) * 10 * 1'000'000 / rate;
    if (deferLineWait_)
        return;
    const int64_t room = int64_t(kLineFifoBytes) * 10 * 1'000'000 / rate;
    if (lineFreeAtUs_ - room > now)
        std::this_thread::sleep_for(std::chrono::microseconds(lineFreeAtUs_ - room - now));
}

void SerialPort::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int SerialPort::Apply()
{
    if (fd_ < 0)
        return B_NO_INIT;
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return StatusFromErrno(errno);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    t.c_cflag |= dataBits_ == 7 ? CS7 : CS8;
    if (stopBits_ == 2)
        t.c_cflag |= CSTOPB;
    if (parity_ != NoParity)
        t.c_cflag |= PARENB | (parity_ == OddParity ? PARODD : 0);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    speed_t speed = SpeedOf(DataRate());
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        return StatusFromErrno(errno);
    return B_OK;
}

int SerialPort::SetDataRate(long bps)
{
    rate_.store(SpeedOf(bps) == B0 ? 38400 : bps, std::memory_order_relaxed);
    return fd_ < 0 ? B_OK : Apply();
}

int SerialPort::SetDataBits(int bits)
{
    dataBits_ = bits == 7 ? 7 : 8;
    return fd_ < 0 ? B_OK : Apply();
}

int SerialPort::SetStopBits(int bits)
{
    stopBits_ = bits == 2 ? 2 : 1;
    return fd_ < 0 ? B_OK : Apply();
}

int SerialPort::SetParity(Parity p)
{
    parity_ = p;
    return fd_ < 0 ? B_OK : Apply();
}

long SerialPort::Read(void *buffer, unsigned long count)
{
    if (fd_ < 0)
        return B_NO_INIT;
    if (count == 0)
        return 0;
    if (blocking_) {
        // One wait, then one read of whatever has arrived: the wait returns
        // at once when bytes are already waiting.
        int r = WaitReadable(fd_, timeoutUs_);
        if (r <= 0)
            return r;
    }
    ssize_t n = ::read(fd_, buffer, count);
    if (n < 0)
        return errno == EAGAIN ? 0 : StatusFromErrno(errno);
    return long(n);
}

long SerialPort::Write(const void *data, unsigned long count)
{
    if (fd_ < 0)
        return B_NO_INIT;
    // Deferred, the writer waits here for what it left to the line before.
    if (lineTiming_ && deferLineWait_)
        if (const int64_t busy = LineBusyUs(); busy > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(busy));
    const char *p = static_cast<const char *>(data);
    unsigned long done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EAGAIN) {
                // The peer is not reading: wait for room, but let a task
                // that is asked to end go.
                if (IsInterrupted() || PassGate() != B_OK)
                    return done ? long(done) : B_INTERRUPTED;
                pollfd f{fd_, POLLOUT, 0};
                poll(&f, 1, 100);
                continue;
            }
            return done ? long(done) : StatusFromErrno(errno);
        }
        done += size_t(n);
    }
    if (lineTiming_ && DataRate() > 0)
        WaitForLine(done);
    return long(done);
}

long SerialPort::WaitForInput()
{
    if (fd_ < 0)
        return B_NO_INIT;
    int r = WaitReadable(fd_, timeoutUs_);
    if (r < 0)
        return r;
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0)
        return StatusFromErrno(errno);
    return waiting;
}

void SerialPort::ClearInput()
{
    if (fd_ >= 0)
        tcflush(fd_, TCIFLUSH);
}

void SerialPort::ClearOutput()
{
    if (fd_ >= 0)
        tcflush(fd_, TCOFLUSH);
}

}  // namespace platform
