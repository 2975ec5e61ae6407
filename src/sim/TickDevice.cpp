#include "sim/TickDevice.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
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

// Wakes a sleeping reader through a futex word. Every wake-up bumps the
// word, and a reader reads it before it looks at what ends its sleep (the
// flags under the device's lock, the thread's interrupt): the kernel sleeps
// only while the word still holds what was read, so a wake-up that comes
// between the look and the sleep ends the sleep at once. A sleep costs one
// futex wait with the wake-up's absolute time, close to a bare nanosleep
// (a poll on an eventfd cost 10-40 % more processor time per wake-up on a
// loaded machine).
class FutexWaker : public platform::Wakeable {
public:
    void WakeAll() override
    {
        word.fetch_add(1, std::memory_order_release);
        (void)syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
    // The word before the reader looks at its conditions.
    uint32_t Seen() const { return word.load(std::memory_order_acquire); }
    // Sleeps until a wake-up after `seen` was read, or until the monotonic
    // time `atNs` (negative: no limit). A signal or a spurious return only
    // makes the reader look again.
    void Sleep(uint32_t seen, int64_t atNs)
    {
        timespec at{};
        at.tv_sec = time_t(atNs / 1'000'000'000LL);
        at.tv_nsec = long(atNs % 1'000'000'000LL);
        (void)syscall(SYS_futex, &word, FUTEX_WAIT_BITSET_PRIVATE, seen, atNs < 0 ? nullptr : &at, nullptr,
                      FUTEX_BITSET_MATCH_ANY);
    }

private:
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
                  "the futex word is a plain 32-bit word");
    std::atomic<uint32_t> word{0};
};
}  // namespace

struct TickDevice::Impl {
    std::shared_ptr<platform::WaitCell> cell = std::make_shared<platform::WaitCell>();
    std::shared_ptr<FutexWaker> waker = std::make_shared<FutexWaker>();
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
    uint64_t wakeUps = 0;    // sleeps that returned in real time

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
    // The monotonic time just past the tick `ticks` after the last counted.
    int64_t AfterTicks(uint64_t ticks) const { return origin + int64_t(counted + ticks) * kPeriodNs + kSlackNs; }
    // Sleeps on the waker until monotonic time `atNs` (negative: until
    // woken), the word read as `seen` under the lock; called without the
    // lock. False when the thread was asked to end.
    bool SleepUntil(uint32_t seen, int64_t atNs)
    {
        if (platform::PassGate() != B_OK)
            return false;
        platform::SetCurrentWaker(waker, platform::ThreadState::Waiting);
        if (!platform::IsInterrupted())
            waker->Sleep(seen, atNs);
        platform::SetCurrentWaker(nullptr, platform::ThreadState::Running);
        return true;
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
                const int64_t until = d.AfterTicks(1);
                const uint32_t seen = d.waker->Seen();
                lock.unlock();
                if (!d.SleepUntil(seen, until))
                    return B_INTERRUPTED;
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
        // Read before the look: a wake-up asked after it ends the sleep.
        const uint32_t seen = d.waker->Seen();
        d.Drain();
        if (d.owed >= most || d.wakeAsked || d.manual)
            break;
        // Sleep until the tick that ends the sleep is due, and a little
        // more, so the count on waking surely holds it. One wake-up per
        // sleep, none per tick on the way and no system call to count.
        const int64_t until = most != kSleepForever ? d.AfterTicks(most - d.owed) : -1;
        lock.unlock();
        if (!d.SleepUntil(seen, until))
            return B_INTERRUPTED;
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
