// An engine double for controller tests: records the calls the controller
// makes and answers what the test set. It is theRI8 while it lives, so a
// controller built after it keeps it instead of making the hardware engine.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/RI8.h"

namespace controltest {

class TestRI8 : public RI8 {
public:
    TestRI8() { theRI8 = this; }
    ~TestRI8() override = default;  // the base clears theRI8

    void Initialize() override { Log("Initialize"); }
    // On the timer thread: counted only.
    void TimerThread() override { timerCalls.fetch_add(1); }
    int ReadLastCounter(unsigned long *counter) override
    {
        Log("ReadLastCounter");
        if (counter)
            *counter = lastCounter;
        return 0;
    }
    void ShowDebugStatus() override { Log("ShowDebugStatus"); }

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls;
    }
    int TimerCalls() const { return timerCalls.load(); }

    unsigned long lastCounter = 0x123456;

private:
    void Log(const char *name)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.emplace_back(name);
    }
    mutable std::mutex mutex;
    std::vector<std::string> calls;  // guarded by mutex
    std::atomic<int> timerCalls{0};
};

}  // namespace controltest
