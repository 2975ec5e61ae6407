// Puts the runtime clock in virtual time for a test's life, and waits for
// a thread to be asleep on it.
#pragma once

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

}  // namespace morva::test
