// The gate between a mount's steps and the quit, with real threads: the
// quit waits for the step in progress to end and no step starts after it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/MountGate.h"
#include "support/WaitUntil.h"

namespace {

TEST(MountGate, TheQuitWaitsForTheStepInProgressAndRefusesEveryLaterOne)
{
    MountGate gate;
    std::mutex lock;
    std::vector<std::string> order;
    auto note = [&](const char *what) {
        std::lock_guard<std::mutex> g(lock);
        order.emplace_back(what);
    };

    std::atomic<bool> inStep{false}, endStep{false};
    std::thread mount([&] {
        MountGate::Step step(gate);
        ASSERT_TRUE(step.Open());
        inStep = true;
        while (!endStep)
            std::this_thread::yield();
        note("step ended");
    });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return inStep.load(); }));

    bool waited = false;
    std::thread quit([&] {
        waited = gate.Close();
        note("quit went on");
    });
    // Closed at once: a step asked for now is refused, while the one in
    // progress still holds the quit.
    ASSERT_TRUE(morva::test::WaitUntil([&] { return gate.Closed(); }));
    {
        MountGate::Step late(gate);
        EXPECT_FALSE(late.Open());
    }
    endStep = true;
    mount.join();
    quit.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(order, (std::vector<std::string>{"step ended", "quit went on"}));

    // Closed for good until a new controller opens it again; a quit with
    // no step in progress does not wait.
    EXPECT_FALSE(MountGate::Step(gate).Open());
    gate.Reopen();
    EXPECT_TRUE(MountGate::Step(gate).Open());
    EXPECT_FALSE(gate.Close());
}

}  // namespace
