#include "sim/TickDevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/RuntimeClock.h"
#include "platform/Status.h"

namespace sim {

namespace {
constexpr long kPeriodNs = 1000000000L / TickDevice::kTicksPerSecond;
// How far past a tick's time a sleep that ends on it waits, so the count
// read on waking surely holds the tick.
constexpr long kSlackNs = 20'000;

// The monotonic clock in nanoseconds (read without a system call).
int64_t MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Wakes a reader blocked in poll() through an eventfd.
class PollWaker : public platform::Wakeable {
public:
    PollWaker() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PollWaker() override
    {
        if (fd >= 0)
            close(fd);
    }
    void WakeAll() override
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    }
    void Drain()
    {
        uint64_t v;
        [[maybe_unused]] ssize_t n = read(fd, &v, sizeof v);
    }
    int fd;
};
}  // namespace

struct TickDevice::Impl {
    std::shared_ptr<platform::WaitCell> cell = std::make_shared<platform::WaitCell>();
    std::shared_ptr<PollWaker> waker = std::make_shared<PollWaker>();
    // Guarded by cell->mutex.
    bool manual = false;
    uint64_t pending = 0;    // manual ticks handed out, not yet read
    uint64_t delivered = 0;  // ticks read in total
    int readersWaiting = 0;
    // Real-time ticks fall every kPeriodNs from the device's making: tick k
    // is due at origin + k periods. They are counted from the monotonic
    // clock, so counting them, and planning a sleep to a later one, needs
    // no system call.
    int64_t origin = MonotonicNs();
    uint64_t counted = 0;    // ticks due at the last count
    uint64_t owed = 0;       // real-time ticks due but not yet read
    bool wakeAsked = false;  // a sleeper is asked back (kept until a sleep ends)
    uint64_t wakeUps = 0;    // polls that returned in real time

    // Adds the ticks that fell due since the last count to what is owed
    // (cell->mutex held).
    void Drain()
    {
        const int64_t since = MonotonicNs() - origin;
        const uint64_t due = since > 0 ? uint64_t(since / kPeriodNs) : 0;
        if (due > counted) {
            owed += due - counted;
            counted = due;
        }
    }
    // A relative time-out from now to monotonic time `at` (none left: 0).
    static timespec Until(int64_t at)
    {
        const int64_t ns = std::max<int64_t>(at - MonotonicNs(), 0);
        timespec t{};
        t.tv_sec = time_t(ns / 1'000'000'000LL);
        t.tv_nsec = long(ns % 1'000'000'000LL);
        return t;
    }
    // The time-out to just past the tick `ticks` after the last counted.
    timespec AfterTicks(uint64_t ticks) const
    {
        return Until(origin + int64_t(counted + ticks) * kPeriodNs + kSlackNs);
    }
};

std::shared_ptr<TickDevice> TickDevice::Shared()
{
    static std::shared_ptr<TickDevice> *device = new std::shared_ptr<TickDevice>(std::make_shared<TickDevice>());
    return *device;
}

TickDevice::TickDevice() : impl_(std::make_unique<Impl>()) {}

TickDevice::~TickDevice() = default;

void TickDevice::SetManual(bool manual)
{
    {
        std::lock_guard<std::mutex> g(impl_->cell->mutex);
        impl_->manual = manual;
        impl_->pending = 0;
        // Real time starts afresh: expirations nobody read are dropped.
        impl_->Drain();
        impl_->owed = 0;
        impl_->cell->cond.notify_all();
    }
    impl_->waker->WakeAll();  // a real-time reader re-checks the mode
}

bool TickDevice::Manual() const
{
    std::lock_guard<std::mutex> g(impl_->cell->mutex);
    return impl_->manual;
}

uint64_t TickDevice::TicksDelivered() const
{
    std::lock_guard<std::mutex> g(impl_->cell->mutex);
    return impl_->delivered;
}

uint64_t TickDevice::TicksPassed() const
{
    std::lock_guard<std::mutex> g(impl_->cell->mutex);
    // Manual ticks handed out ahead are taken one after another: until the
    // reader takes one, it has not passed.
    if (impl_->manual)
        return impl_->delivered;
    impl_->Drain();
    return impl_->delivered + impl_->owed;
}

uint64_t TickDevice::WakeUps() const
{
    std::lock_guard<std::mutex> g(impl_->cell->mutex);
    return impl_->wakeUps;
}

bool TickDevice::Advance(int n, int64_t timeoutUs)
{
    std::unique_lock<std::mutex> lock(impl_->cell->mutex);
    if (n < 0)
        return false;
    if (!impl_->manual) {
        if (!platform::RuntimeClock::IsVirtual())
            return false;
        platform::RuntimeClock::Advance(int64_t(n) * platform::RuntimeClock::kTickMicros);
        return true;
    }
    uint64_t target = impl_->delivered + impl_->pending + uint64_t(n);
    impl_->pending += uint64_t(n);
    impl_->cell->cond.notify_all();
    return impl_->cell->cond.wait_for(lock, std::chrono::microseconds(timeoutUs),
                                      [&] { return impl_->delivered >= target && impl_->readersWaiting > 0; });
}

bool TickDevice::WaitForReader(int64_t timeoutUs)
{
    std::unique_lock<std::mutex> lock(impl_->cell->mutex);
    return impl_->cell->cond.wait_for(lock, std::chrono::microseconds(timeoutUs),
                                      [&] { return impl_->readersWaiting > 0; });
}

int64_t TickDevice::Read(void *buffer, size_t size)
{
    Impl &d = *impl_;
    std::unique_lock<std::mutex> lock(d.cell->mutex);
    for (;;) {
        if (d.manual) {
            ++d.readersWaiting;
            d.cell->cond.notify_all();
            status_t s =
                platform::WaitFor(d.cell, lock, platform::kWaitForever, [&] { return d.pending > 0 || !d.manual; });
            --d.readersWaiting;
            if (s != B_OK)
                return s;
            if (!d.manual)
                continue;
            --d.pending;
            // The tick taken is the time passing on a virtual clock.
            platform::RuntimeClock::Advance(platform::RuntimeClock::kTickMicros);
        } else {
            // A reader that fell behind gets the ticks it missed, one per
            // read, but never more than a second's worth.
            d.Drain();
            d.owed = std::min<uint64_t>(d.owed, kTicksPerSecond);
            if (d.owed == 0) {
                const timespec until = d.AfterTicks(1);
                lock.unlock();
                if (platform::PassGate() != B_OK)
                    return B_INTERRUPTED;
                platform::SetCurrentWaker(d.waker, platform::ThreadState::Waiting);
                pollfd fds[1] = {{d.waker->fd, POLLIN, 0}};
                if (!platform::IsInterrupted() && ppoll(fds, 1, &until, nullptr) > 0 && (fds[0].revents & POLLIN))
                    d.waker->Drain();
                platform::SetCurrentWaker(nullptr, platform::ThreadState::Running);
                lock.lock();
                ++d.wakeUps;
                if (platform::IsInterrupted())
                    return B_INTERRUPTED;
                continue;
            }
            --d.owed;
        }
        ++d.delivered;
        d.cell->cond.notify_all();
        uint32_t count = uint32_t(d.delivered);
        if (buffer && size > 0)
            std::memcpy(buffer, &count, std::min(size, sizeof count));
        return int64_t(size);
    }
}

int32_t TickDevice::Control(uint32_t command, void *argument, size_t size)
{
    switch (command) {
    case kResetRemoteBus: ++resets_; return B_OK;
    case kSleepTicks:
        if (!argument || size < sizeof(Sleep))
            return B_BAD_VALUE;
        return SleepFor(*static_cast<Sleep *>(argument));
    case kWakeSleeper: {
        {
            std::lock_guard<std::mutex> g(impl_->cell->mutex);
            impl_->wakeAsked = true;
            impl_->cell->cond.notify_all();
        }
        impl_->waker->WakeAll();
        return B_OK;
    }
    case kTicksPassed:
        if (!argument || size < sizeof(uint64_t))
            return B_BAD_VALUE;
        *static_cast<uint64_t *>(argument) = TicksPassed();
        return B_OK;
    default: return B_DEV_INVALID_IOCTL;
    }
}

int32_t TickDevice::SleepFor(Sleep &sleep)
{
    Impl &d = *impl_;
    std::unique_lock<std::mutex> lock(d.cell->mutex);
    const uint64_t most = sleep.maxTicks;
    uint64_t taken = 0;
    auto finish = [&] {
        d.wakeAsked = false;
        sleep.taken = uint32_t(taken);
        sleep.delivered = d.delivered;
        d.cell->cond.notify_all();
        return B_OK;
    };
    if (d.manual) {
        // Each tick handed out is taken at once (the virtual clock moves
        // with it), so a test's Advance sees it taken while the sleeper
        // still waits; the sleep ends in the same step as its last tick.
        ++d.readersWaiting;
        for (;;) {
            // A wake-up asked for before a tick was handed out ends the
            // sleep before that tick.
            while (d.pending > 0 && taken < most && !d.wakeAsked) {
                --d.pending;
                ++taken;
                ++d.delivered;
                platform::RuntimeClock::Advance(platform::RuntimeClock::kTickMicros);
            }
            if (taken >= most || d.wakeAsked || !d.manual)
                break;
            d.cell->cond.notify_all();
            status_t s = platform::WaitFor(d.cell, lock, platform::kWaitForever,
                                           [&] { return d.pending > 0 || d.wakeAsked || !d.manual; });
            if (s != B_OK) {
                --d.readersWaiting;
                d.cell->cond.notify_all();
                return s;
            }
        }
        --d.readersWaiting;
        return finish();
    }
    for (;;) {
        d.Drain();
        if (d.owed >= most || d.wakeAsked || d.manual)
            break;
        // Sleep until the tick that ends the sleep is due, and a little
        // more, so the count on waking surely holds it. One wake-up per
        // sleep, none per tick on the way and no system call to count.
        timespec limit{};
        timespec *timeout = nullptr;
        if (most != kSleepForever) {
            limit = d.AfterTicks(most - d.owed);
            timeout = &limit;
        }
        lock.unlock();
        if (platform::PassGate() != B_OK)
            return B_INTERRUPTED;
        platform::SetCurrentWaker(d.waker, platform::ThreadState::Waiting);
        pollfd fds[1] = {{d.waker->fd, POLLIN, 0}};
        if (!platform::IsInterrupted() && ppoll(fds, 1, timeout, nullptr) > 0 && (fds[0].revents & POLLIN))
            d.waker->Drain();
        platform::SetCurrentWaker(nullptr, platform::ThreadState::Running);
        lock.lock();
        ++d.wakeUps;
        if (platform::IsInterrupted())
            return B_INTERRUPTED;
    }
    taken = std::min(d.owed, most);
    d.owed -= taken;
    d.delivered += taken;
    return finish();
}

}  // namespace sim
