/*
 * Checks task naming, scheduling, holding and ending against real threads. A test builds a small
 * task class, Schedule runs its Main on a thread of its own, and the test follows it through
 * atomics and polls with WaitUntil, because the two sides run unsynchronised. Stop parks a task
 * and Start releases it; StopAll(0) holds the tasks but leaves their threads alive, while
 * StopAll(1) returns after they have ended. The last test covers a plain function thread, which
 * stays idle until Start and is joined by its destructor.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "rtx/RuntimeFixture.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using morva::test::WaitUntil;

namespace {

// A service task: loops while its stop flag is 0, sleeping a tick at a time.
class LoopTask : public RTXTask {
public:
    explicit LoopTask(const char *name) : RTXTask(name, 20, 0, 8192) {}
    void Main() override
    {
        // The copy stops at 7 characters, so the zeroed last byte still ends the string. The tag
        // is written before seen is stored: a test that finds seen set can then read the plain
        // char array without a race.
        std::strncpy(tag, RTXTask::ActiveTaskName(), sizeof tag - 1);
        seen = RTXTask::ActiveTask();
        while (StopFlag() == 0) {
            ++loops;
            RTXTask::Sleep(1);
        }
    }
    std::atomic<RTXTask *> seen{nullptr};
    char tag[8] = {};
    std::atomic<int> loops{0};
};

// A task blocked forever on an event nobody signals.
class BlockedTask : public RTXTask {
public:
    BlockedTask() : RTXTask("BLK:Blocked", 20, 0, 4096) {}
    void Main() override
    {
        while (StopFlag() == 0)
            event.Wait(0);
    }
    RTXEvent event{"never"};
};

}  // namespace

using TaskTest = RuntimeTest;

TEST_F(TaskTest, NamesAndTags)
{
    LoopTask withTag("CTL:Controller");
    EXPECT_STREQ(withTag.FullName(), "CTL:Controller");
    EXPECT_STREQ(withTag.TaskName(), "CTL");
    // A task has no id until it is scheduled.
    EXPECT_EQ(withTag.ID(), -1);
    LoopTask noColon("Plain");
    EXPECT_EQ(noColon.TaskName(), nullptr);
    LoopTask unnamed(nullptr);
    EXPECT_STREQ(unnamed.FullName(), "?UnknownTask?");
    // These sizes sit on the class borders: 2047 is the last size of class 0 and 2048 the first of
    // class 1. StackSize(1) is 5120, yet 5120 itself already falls into class 2, so the two calls
    // are not inverses.
    EXPECT_EQ(RTXTask::StackIndex(2047), 0);
    EXPECT_EQ(RTXTask::StackIndex(2048), 1);
    EXPECT_EQ(RTXTask::StackIndex(5120), 2);
    EXPECT_EQ(RTXTask::StackSize(1), 5120);
}

TEST_F(TaskTest, RegistryAndActiveTask)
{
    EXPECT_EQ(RTXTask::ActiveID(), RTXTask::SystemID());
    ASSERT_NE(RTXTask::ActiveTask(), nullptr);
    EXPECT_STREQ(RTXTask::ActiveTask()->FullName(), "SYS:System");
    // Starts as a non-null dummy, so the null found later must have come from the thread.
    RTXTask *fromPlainThread = reinterpret_cast<RTXTask *>(1);
    std::thread([&] { fromPlainThread = RTXTask::ActiveTask(); }).join();
    EXPECT_EQ(fromPlainThread, nullptr);

    // A long name is kept whole even though the kernel keeps 15 characters.
    LoopTask task("MLX:RovazUrizTransmitter");
    EXPECT_EQ(RTXTask::Schedule(&task), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return task.seen.load() != nullptr; }));
    EXPECT_EQ(task.seen.load(), &task);
    EXPECT_STREQ(task.tag, "MLX");
    EXPECT_EQ(RTXTask::Task(task.ID()), &task);
    EXPECT_EQ(RTXTask::MaxTasks(), 2);
    platform::ThreadInfo info;
    ASSERT_EQ(platform::GetThreadInfo(task.ID(), &info), B_OK);
    EXPECT_EQ(info.name, "MLX:RovazUrizTransmitter");
}

TEST_F(TaskTest, ScheduleNullLogsAndSleepZeroReturnsAtOnce)
{
    morva::test::LogCapture log;
    EXPECT_EQ(RTXTask::Schedule(nullptr), 0);
    EXPECT_EQ(log.Count("INVALID TASK!"), 1);
    int64_t t0 = platform::MonotonicMicros();
    EXPECT_EQ(RTXTask::Sleep(0), 0);
    int64_t t1 = platform::MonotonicMicros();
    EXPECT_EQ(RTXTask::Sleep(2), 0);
    int64_t t2 = platform::MonotonicMicros();
    // No tick is slept (a loose bound: a loaded machine may be slow).
    EXPECT_LT(t1 - t0, 100000);
    // The lower bound is strict, 2 * 3437 = 6874 microseconds, since a sleep of two ticks may run
    // long but not short.
    EXPECT_GE(t2 - t1, 2 * 3437);
}

TEST_F(TaskTest, StopAndStartGateTheTaskLoop)
{
    LoopTask task("LOP:Loop");
    ASSERT_EQ(task.Schedule(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return task.loops > 2; }));
    EXPECT_EQ(task.Stop(), B_OK);
    // Stop returns before the thread has parked, so the loop count means nothing until the
    // platform reports the thread as suspended.
    ASSERT_TRUE(WaitUntil([&] {
        platform::ThreadInfo i;
        return platform::GetThreadInfo(task.ID(), &i) == B_OK && i.state == platform::ThreadState::Suspended;
    }));
    int parked = task.loops;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One late loop is tolerated. At about 3.4 ms a tick, a task still running would add around
    // five in these 20 ms.
    EXPECT_LE(task.loops - parked, 1);
    char line[160];
    RTXTask::Status(&task, line, sizeof line);
    // The numbers in the status line are hexadecimal: priority 20 shows as 14.
    EXPECT_TRUE(std::regex_match(line, std::regex("Task [0-9a-f]{2,}:LOP Pri14 Stack\\[[0-9a-f]{4,}\\] Suspended")))
        << line;
    EXPECT_EQ(task.Start(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return task.loops > parked + 2; }));
}

TEST_F(TaskTest, StopAllWithWaitLogsOneLinePerTaskAndJoinsEveryThread)
{
    morva::test::LogCapture log;
    LoopTask a("AAA:First");
    LoopTask b("BBB:Second");
    BlockedTask c;
    ASSERT_EQ(a.Schedule(), B_OK);
    ASSERT_EQ(b.Schedule(), B_OK);
    ASSERT_EQ(c.Schedule(), B_OK);
    b.Stop();  // a stopped task must still end
    // The ids are copied first, so the checks below ask about the threads that ran, whatever ID()
    // returns after the stop.
    int ids[] = {a.ID(), b.ID(), c.ID()};
    RTXTask::StopAll(1);
    EXPECT_EQ(log.Count("Stopping "), 3);
    EXPECT_EQ(log.Count("Stopping AAA:First TID="), 1);
    EXPECT_EQ(log.Count("Stopping BLK:Blocked TID="), 1);
    for (int id : ids)
        EXPECT_FALSE(platform::Exists(id)) << id;
    EXPECT_EQ(a.StopFlag(), 1);
    // The system task is never stopped.
    EXPECT_EQ(log.Count("SYS:System"), 0);
}

namespace {
// A task that never looks at its stop flag: it only ever sleeps.
class StubbornTask : public RTXTask {
public:
    StubbornTask() : RTXTask("STB:Stubborn", 20, 0, 0) {}
    void Main() override
    {
        // An interrupted sleep is the one way out of this loop, so setting the stop flag alone
        // could not end the task.
        while (RTXTask::Sleep(1) != B_INTERRUPTED)
            ++loops;
    }
    std::atomic<int> loops{0};
};

bool IsHeld(RTXTask &task)
{
    char line[160];
    RTXTask::Status(&task, line, sizeof line);
    return std::string(line).find("Suspended") != std::string::npos;
}
}  // namespace

TEST_F(TaskTest, StopAllWithoutWaitHoldsEveryTaskEvenOneThatIgnoresItsStopFlag)
{
    morva::test::LogCapture log;
    StubbornTask stubborn;
    BlockedTask blocked;
    ASSERT_EQ(stubborn.Schedule(), B_OK);
    ASSERT_EQ(blocked.Schedule(), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return stubborn.loops > 2; }));
    RTXTask::StopAll(0);
    EXPECT_EQ(log.Count("Stopping "), 2);
    // Both park: the sleeper at its next sleep, the blocked one in its wait.
    ASSERT_TRUE(WaitUntil([&] { return IsHeld(stubborn) && IsHeld(blocked); }));
    // Holding is not ending: the flag stays 0 and the thread still exists, parked.
    EXPECT_EQ(stubborn.StopFlag(), 0);
    EXPECT_TRUE(platform::Exists(stubborn.ID()));
    // Ending them (as the destructors do) lets them through their gates.
    RTXTask::StopAll(1);
    EXPECT_FALSE(platform::Exists(stubborn.ID()));
    EXPECT_EQ(log.Count("did not end in time"), 0);
}

TEST_F(TaskTest, SimpleThreadRunsOnStartAndDestructorWaits)
{
    // Both variables are static because a lambda without captures, which can turn into a plain
    // function pointer, may still use them. The count is reset for repeated runs in one process.
    static std::atomic<int> calls{0};
    static int three = 3;
    calls = 0;
    {
        RTXSimpleThread thread(
            [](void *arg) -> long {
                calls += *static_cast<int *>(arg);
                return 0;
            },
            "Sto:StorageThread", 40, &three);
        EXPECT_GT(thread.ID(), 0);
        // Gives a thread that wrongly ran before Start time to show itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(calls.load(), 0);
        EXPECT_EQ(thread.Start(), B_OK);
    }
    // No polling is needed: leaving the block ran the destructor, which waits for the function to
    // finish.
    EXPECT_EQ(calls.load(), 3);
}
