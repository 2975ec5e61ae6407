// The engine's platform threads: names the kernel shows, the start gate,
// the suspend gate, ending and joining, and the logical priorities.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "support/LogCapture.h"
#include "zu2424rt/OsInterface.h"
#include "zu2424rt/OsSync.h"
#include "zu2424rt/VirtualClock.h"

namespace {

using morva::test::VirtualClockScope;

std::string KernelName(int32_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool InTaskList(int32_t tid)
{
    struct stat st;
    return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

// Counts its rounds; each round is one engine sleep of 10 ms.
class Sleeper : public OsThreadRunner {
public:
    void Loop() override
    {
        for (;;) {
            rounds.fetch_add(1);
            OsInterface::Sleep(10);
        }
    }
    std::atomic<int> rounds{0};
};

// Moves the virtual clock until the thread has done `n` more rounds.
void AdvanceUntilRounds(Sleeper &s, int n)
{
    const int target = s.rounds.load() + n;
    while (s.rounds.load() < target) {
        VirtualClockScope::AwaitSleepers(1);
        if (s.rounds.load() >= target)
            break;
        platform::RuntimeClock::Advance(10'000);
    }
}

TEST(OsThreadTest, NamesComeFromOneCounterAndTheKernelShowsThem)
{
    VirtualClockScope clock;
    std::vector<std::unique_ptr<Sleeper>> owners;
    std::vector<std::unique_ptr<OSThread>> threads;
    for (int i = 0; i < 11; ++i) {
        owners.push_back(std::make_unique<Sleeper>());
        threads.emplace_back(OsInterface::CreateThread(owners.back().get(), 16384));
        ASSERT_GE(threads.back()->GetThreadId(), 0);
    }
    // Run alone (as ctest runs each case), this test makes the process's
    // first engine threads: the third is "TL id 2", the eleventh "TL id A".
    // Run after others, the names go on from where the counter stands.
    const std::string first = KernelName(threads[0]->GetThreadId());
    ASSERT_EQ(first.rfind("TL id ", 0), 0u) << first;
    const unsigned long base = std::stoul(first.substr(6), nullptr, 16);
    char name[32];
    for (unsigned long i = 0; i < 11; ++i) {
        std::snprintf(name, sizeof name, "TL id %lX", base + i);
        EXPECT_EQ(KernelName(threads[i]->GetThreadId()), name) << i;
    }
    if (base == 0) {
        EXPECT_EQ(KernelName(threads[2]->GetThreadId()), "TL id 2");
        EXPECT_EQ(KernelName(threads[10]->GetThreadId()), "TL id A");
    }
}

TEST(OsThreadTest, AThreadNeverResumedNeverRuns)
{
    Sleeper owner;
    int32_t tid;
    {
        BeOSThread thread(&owner, 16384);
        tid = thread.GetThreadId();
        ASSERT_GE(tid, 0);
        EXPECT_TRUE(InTaskList(tid));
    }
    EXPECT_FALSE(owner.HasStarted());
    EXPECT_EQ(owner.rounds.load(), 0);
    EXPECT_FALSE(InTaskList(tid));
}

TEST(OsThreadTest, TheDestructorEndsAndJoinsARunningThread)
{
    VirtualClockScope clock;
    Sleeper owner;
    auto thread = std::make_unique<BeOSThread>(&owner, 16384);
    const int32_t tid = thread->GetThreadId();
    ASSERT_EQ(thread->Resume(), 0);
    AdvanceUntilRounds(owner, 2);
    EXPECT_TRUE(owner.HasStarted());
    thread.reset();  // the thread sleeps on the clock nobody moves any more
    EXPECT_FALSE(InTaskList(tid));
}

TEST(OsThreadTest, ASuspendedThreadParksAtItsNextWaitUntilResumed)
{
    VirtualClockScope clock;
    Sleeper owner;
    BeOSThread thread(&owner, 16384);
    ASSERT_EQ(thread.Resume(), 0);
    AdvanceUntilRounds(owner, 1);

    ASSERT_EQ(thread.Suspend(), 0);
    platform::RuntimeClock::Advance(10'000);
    ASSERT_EQ(platform::WaitParked(thread.GetThreadId(), platform::kWaitForever), B_OK);
    const int parkedAt = owner.rounds.load();
    // Time passes; a parked thread does no rounds.
    platform::RuntimeClock::Advance(100'000);
    ASSERT_EQ(platform::WaitParked(thread.GetThreadId(), platform::kWaitForever), B_OK);
    EXPECT_EQ(owner.rounds.load(), parkedAt);

    ASSERT_EQ(thread.Resume(), 0);
    AdvanceUntilRounds(owner, 2);
    EXPECT_GE(owner.rounds.load(), parkedAt + 2);
}

TEST(OsThreadTest, TheDestructorEndsASuspendedThread)
{
    VirtualClockScope clock;
    Sleeper owner;
    auto thread = std::make_unique<BeOSThread>(&owner, 16384);
    const int32_t tid = thread->GetThreadId();
    ASSERT_EQ(thread->Resume(), 0);
    AdvanceUntilRounds(owner, 1);
    ASSERT_EQ(thread->Suspend(), 0);
    platform::RuntimeClock::Advance(10'000);
    ASSERT_EQ(platform::WaitParked(tid, platform::kWaitForever), B_OK);
    thread.reset();  // parked at the gate: woken there, it unwinds
    EXPECT_FALSE(InTaskList(tid));
}

// Ends itself with ExitThread from deep inside its loop.
class Quitter : public OsThreadRunner {
public:
    void Loop() override
    {
        BeOSThread::Current()->ExitThread(5);
        reachedAfterExit = true;
    }
    std::atomic<bool> reachedAfterExit{false};
};

// Breaks the rule: its loop returns.
class Returner : public OsThreadRunner {
public:
    void Loop() override {}
};

TEST(OsThreadTest, ExitThreadUnwindsAndAReturningLoopIsReported)
{
    morva::test::LogCapture log;
    Quitter quitter;
    {
        BeOSThread thread(&quitter, 16384);
        ASSERT_EQ(thread.Resume(), 0);
        ASSERT_EQ(platform::Join(thread.GetThreadId(), platform::kWaitForever), B_OK);
    }
    EXPECT_TRUE(quitter.HasStarted());
    EXPECT_FALSE(quitter.reachedAfterExit.load());
    EXPECT_EQ(log.Count("SimpleThread should never exit Loop"), 0);

    Returner returner;
    {
        BeOSThread thread(&returner, 16384);
        ASSERT_EQ(thread.Resume(), 0);
        ASSERT_EQ(platform::Join(thread.GetThreadId(), platform::kWaitForever), B_OK);
    }
    EXPECT_EQ(log.Count("SimpleThread should never exit Loop: call ExitThread"), 1);
}

// Waits on an event nobody sets until the thread object is deleted.
class EventWaiter : public OsThreadRunner {
public:
    void Loop() override
    {
        for (;;)
            event.wait(kOsWaitForever);
    }
    CEvent event;
};

TEST(OsThreadTest, TheDestructorWakesAThreadFromAnEventWait)
{
    VirtualClockScope clock;
    EventWaiter owner;
    auto thread = std::make_unique<BeOSThread>(&owner, 16384);
    const int32_t tid = thread->GetThreadId();
    ASSERT_EQ(thread->Resume(), 0);
    VirtualClockScope::AwaitSleepers(1);
    thread.reset();
    EXPECT_FALSE(InTaskList(tid));
    // The event is free again: the ended wait took its waiter mark away.
    owner.event.set();
    EXPECT_EQ(owner.event.wait(0), 0);
}

TEST(OsThreadTest, PriorityLevelsMapToTheTableAndAreRecorded)
{
    const int32_t expected[kSimpleThreadPriorityCount] = {1, 5, 10, 15, 20, 90};
    for (int level = 0; level < kSimpleThreadPriorityCount; ++level)
        EXPECT_EQ(MapToBeOSPriority(SimpleThreadPriority(level)), expected[level]) << "level " << level;

    Sleeper owner;
    BeOSThread thread(&owner, 16384);
    EXPECT_EQ(thread.Priority(), 10);
    thread.SetPriority(kSimpleThreadHighest);
    EXPECT_EQ(thread.Priority(), 90);
    platform::ThreadInfo info;
    ASSERT_EQ(platform::GetThreadInfo(thread.GetThreadId(), &info), B_OK);
    EXPECT_EQ(info.priority, 90);
}

TEST(OsThreadTest, APriorityCeilingIsHeldToTheLastRelease)
{
    PriorityMutex lock("queue", kSimpleThreadHighest);
    ASSERT_EQ(BeOSThread::CurrentPriority(), 10);
    ASSERT_EQ(lock.obtain(kOsWaitForever), 0);
    EXPECT_EQ(BeOSThread::CurrentPriority(), 90);
    // The holder takes it again; the inner release must not drop the
    // ceiling, and the outer one must go back to the priority from before.
    ASSERT_EQ(lock.obtain(kOsWaitForever), 0);
    lock.release();
    EXPECT_EQ(BeOSThread::CurrentPriority(), 90);
    lock.release();
    EXPECT_EQ(BeOSThread::CurrentPriority(), 10);

    // A holder already above the ceiling is left where it is.
    PriorityMutex low("low", kSimpleThreadLowest);
    ASSERT_EQ(low.obtain(kOsWaitForever), 0);
    EXPECT_EQ(BeOSThread::CurrentPriority(), 10);
    low.release();
    EXPECT_EQ(BeOSThread::CurrentPriority(), 10);
}

TEST(OsThreadTest, TemporaryNamesAreFresh)
{
    std::unique_ptr<char[]> a(OsInterface::GetTemporaryFileName());
    std::unique_ptr<char[]> b(OsInterface::GetTemporaryFileName());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(a.get(), b.get());
    EXPECT_NE(std::string(a.get()).find(std::to_string(getpid())), std::string::npos);
}

}  // namespace
