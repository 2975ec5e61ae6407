// A scope in which the runtime clock is virtual: it starts at `startUs`,
// moves only when the test (the tick device, a driving task's sleep, or
// RTXClock::Advance) moves it, and is real again when the scope ends.
#pragma once

#include "rtx/RTXClock.h"

namespace morva::test {

class VirtualClock {
public:
    explicit VirtualClock(long long startUs = RTXClock::kDefaultStart) { RTXClock::Virtual(true, startUs); }
    ~VirtualClock() { RTXClock::Virtual(false); }
    VirtualClock(const VirtualClock &) = delete;
    VirtualClock &operator=(const VirtualClock &) = delete;
};

}  // namespace morva::test
