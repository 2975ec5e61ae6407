// Puts the runtime clock in virtual time for a test's life, and waits for
// a thread to be asleep on it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/RuntimeClock.h"

namespace morva::test {

class VirtualClockScope {
public:
    explicit VirtualClockScope(int64_t startUs = 1'000'000) { platform::RuntimeClock::Virtual(true, startUs); }
    ~VirtualClockScope() { platform::RuntimeClock::Virtual(false); }
    VirtualClockScope(const VirtualClockScope &) = delete;
    VirtualClockScope &operator=(const VirtualClockScope &) = delete;

    // Waits until `n` threads sleep on the clock with deadlines still ahead
    // of it (so each has seen the latest time).
    static void AwaitSleepers(int n)
    {
        for (;;) {
            const int64_t wake = platform::RuntimeClock::EarliestWake();
            if (platform::RuntimeClock::Sleepers() >= n && wake > platform::RuntimeClock::Now())
                return;
            std::this_thread::yield();
        }
    }
};

// Moves the virtual clock on by itself: whenever a thread sleeps on it with
// a deadline within `horizonUs`, the clock jumps to the earliest deadline.
// For tests whose waits are not what they judge (a terminating thread's
// polls), or that judge an upper bound of virtual time.
class ClockDriver {
public:
    explicit ClockDriver(int64_t horizonUs = 10'000'000)
        : thread_([this, horizonUs] {
              while (!stop_.load()) {
                  // Lets the other threads reach their sleeps first.
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
                  const int64_t now = platform::RuntimeClock::Now();
                  const int64_t wake = platform::RuntimeClock::EarliestWake();
                  if (platform::RuntimeClock::Sleepers() > 0 && wake > now && wake - now <= horizonUs)
                      platform::RuntimeClock::Set(wake);
              }
          })
    {}
    ~ClockDriver()
    {
        stop_.store(true);
        thread_.join();
    }
    ClockDriver(const ClockDriver &) = delete;
    ClockDriver &operator=(const ClockDriver &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace morva::test
