// A fixture that brings the runtime up to the timer task with the tick
// stepped by hand, and a wait for lines logged by other threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "sim/TickDevice.h"
#include "support/LogCapture.h"

namespace morva::test {

// Waits (up to a generous limit) until a line holding `needle` has been
// logged, possibly by another thread.
inline bool WaitForLog(const LogCapture &log, const std::string &needle,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (log.Count(needle) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool Logged(const LogCapture &log, const std::string &needle) { return log.Count(needle) > 0; }

// The runtime up to the timer task, with the tick stepped by hand.
class TickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tick = sim::TickDevice::Shared();
        tick->SetManual(true);
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        RTXTask::Init();
        RTXTimer::Init();
        ASSERT_TRUE(tick->WaitForReader(20'000'000));
    }
    void TearDown() override
    {
        RTXTimer::Quit();
        RTXTask::Quit();
        RTXQueue::Quit();
        RTXEvent::Quit();
        RTXSemaphore::Quit();
        tick->SetManual(false);
    }
    // Runs n ticks, one at a time, through the timer task.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(tick->Advance(1));
    }
    // Runs the shared tick device on to the next multiple of `step`: a timer
    // started in step counts from there, whatever ticks earlier tests in the
    // process ran.
    void AlignTicksTo(int step)
    {
        const int past = int(tick->TicksPassed() % uint64_t(step));
        if (past != 0) {
            ASSERT_TRUE(tick->Advance(step - past));
        }
    }
    std::shared_ptr<sim::TickDevice> tick;
};

}  // namespace morva::test
