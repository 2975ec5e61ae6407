// Waits for a condition that another thread brings about.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace morva::test {

// Polls `cond` until it holds or the limit passes; false then. The limit
// is generous: a loaded two-core host under the sanitizers may run the
// thread that brings `cond` about seconds late.
inline bool WaitUntil(const std::function<bool()> &cond, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace morva::test
