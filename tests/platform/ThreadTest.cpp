#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

using namespace platform;

namespace {
// Waits until a thread is blocked in a runtime wait.
bool WaitUntilWaiting(thread_id t)
{
    for (int i = 0; i < 5000; ++i) {
        ThreadInfo info;
        if (GetThreadInfo(t, &info) == B_OK && info.state == ThreadState::Waiting)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
}  // namespace

TEST(PlatformSemaphore, PollTimeoutAndRelease)
{
    sem_id s = CreateSemaphore(0, "t");
    ASSERT_GT(s, 0);
    EXPECT_EQ(AcquireSemaphore(s, 0), B_WOULD_BLOCK);
    EXPECT_EQ(AcquireSemaphore(s, 2000), B_TIMED_OUT);
    EXPECT_EQ(ReleaseSemaphore(s), B_OK);
    EXPECT_EQ(AcquireSemaphore(s, 0), B_OK);
    EXPECT_EQ(DeleteSemaphore(s), B_OK);
    EXPECT_EQ(AcquireSemaphore(s, 0), B_BAD_SEM_ID);
    EXPECT_EQ(ReleaseSemaphore(s), B_BAD_SEM_ID);
}

TEST(PlatformSemaphore, DeleteWakesWaiter)
{
    sem_id s = CreateSemaphore(0, "t");
    std::atomic<status_t> result{B_OK};
    thread_id t = Spawn("waiter", 10, [&] { result = AcquireSemaphore(s); });
    ASSERT_GT(t, 0);
    Resume(t);
    // Wait until the waiter blocks, then delete under it.
    ASSERT_TRUE(WaitUntilWaiting(t));
    DeleteSemaphore(s);
    EXPECT_EQ(Join(t, 5'000'000), B_OK);
    EXPECT_EQ(result.load(), B_BAD_SEM_ID);
}

// Waits (up to five seconds) until `done` reaches `n`.
bool ReachesCount(const std::atomic<int> &done, int n)
{
    for (int i = 0; i < 5000 && done.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done.load() == n;
}

TEST(PlatformSemaphore, EachUnitReleasedLetsExactlyOneOfManyWaitersThrough)
{
    constexpr int kWaiters = 6;
    sem_id s = CreateSemaphore(0, "units");
    std::atomic<int> through{0};
    thread_id threads[kWaiters];
    for (auto &t : threads) {
        t = Spawn("waiter", 10, [&] {
            if (AcquireSemaphore(s) == B_OK)
                ++through;
        });
        Resume(t);
        ASSERT_TRUE(WaitUntilWaiting(t));
    }
    // One at a time, then three at once, then the last two one by one.
    ASSERT_EQ(ReleaseSemaphore(s), B_OK);
    EXPECT_TRUE(ReachesCount(through, 1));
    ASSERT_EQ(ReleaseSemaphore(s, 3), B_OK);
    EXPECT_TRUE(ReachesCount(through, 4));
    ASSERT_EQ(ReleaseSemaphore(s), B_OK);
    ASSERT_EQ(ReleaseSemaphore(s), B_OK);
    EXPECT_TRUE(ReachesCount(through, kWaiters));
    for (auto t : threads)
        EXPECT_EQ(Join(t, 5'000'000), B_OK);
    EXPECT_EQ(AcquireSemaphore(s, 0), B_WOULD_BLOCK);
    DeleteSemaphore(s);
}

TEST(PlatformSemaphore, AUnitReleasedAsAWaiterIsInterruptedStillReachesAnother)
{
    // Whichever waiter the release wakes, the unit is taken: by the
    // interrupted waiter (it checks the count first) or by the other one.
    for (int round = 0; round < 20; ++round) {
        sem_id s = CreateSemaphore(0, "unit");
        std::atomic<status_t> first{1}, second{1};
        thread_id a = Spawn("first", 10, [&] { first = AcquireSemaphore(s); });
        Resume(a);
        ASSERT_TRUE(WaitUntilWaiting(a));
        thread_id b = Spawn("second", 10, [&] { second = AcquireSemaphore(s, 5'000'000); });
        Resume(b);
        ASSERT_TRUE(WaitUntilWaiting(b));
        Interrupt(a);
        ReleaseSemaphore(s);
        EXPECT_EQ(Join(a, 5'000'000), B_OK);
        if (first.load() == B_OK) {
            // The first took it: the second waits on and times out.
            DeleteSemaphore(s);
            EXPECT_EQ(Join(b, 5'000'000), B_OK);
            EXPECT_EQ(second.load(), B_BAD_SEM_ID) << round;
        } else {
            EXPECT_EQ(first.load(), B_INTERRUPTED) << round;
            EXPECT_EQ(Join(b, 5'000'000), B_OK);
            EXPECT_EQ(second.load(), B_OK) << round;
            DeleteSemaphore(s);
        }
    }
}

TEST(PlatformThread, SpawnedHeldUntilResumedAndKeepsFullName)
{
    std::atomic<bool> ran{false};
    std::string seen;
    thread_id t = Spawn("MLX:RovazUrizTransmitter", 90, [&] {
        seen = CurrentThreadName();
        ran = true;
    });
    ASSERT_GT(t, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(Resume(t), B_OK);
    EXPECT_EQ(Join(t, 5'000'000), B_OK);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(seen, "MLX:RovazUrizTransmitter");
    EXPECT_EQ(Join(t, 0), B_BAD_THREAD_ID);
}

TEST(PlatformThread, InterruptWakesBlockedWaitAndLaterWaitsFail)
{
    sem_id s = CreateSemaphore(0, "never");
    std::atomic<status_t> first{B_OK}, second{B_OK};
    thread_id t = Spawn("blocked", 10, [&] {
        first = AcquireSemaphore(s);
        second = SleepUntil(MonotonicMicros() + 60'000'000);
    });
    Resume(t);
    ASSERT_TRUE(WaitUntilWaiting(t));
    EXPECT_EQ(Interrupt(t), B_OK);
    EXPECT_EQ(Join(t, 5'000'000), B_OK);
    EXPECT_EQ(first.load(), B_INTERRUPTED);
    EXPECT_EQ(second.load(), B_INTERRUPTED);
    DeleteSemaphore(s);
}

TEST(PlatformThread, SuspendParksAtNextWaitUntilResumed)
{
    sem_id s = CreateSemaphore(5, "units");
    std::atomic<int> taken{0};
    sem_id go = CreateSemaphore(0, "go");
    thread_id t = Spawn("worker", 10, [&] {
        AcquireSemaphore(go);
        while (AcquireSemaphore(s, 0) == B_OK)
            ++taken;
    });
    Resume(t);
    Suspend(t);
    ReleaseSemaphore(go);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The gate holds the thread at its next wait: it took nothing yet.
    EXPECT_EQ(taken.load(), 0);
    EXPECT_TRUE(IsSuspended(t));
    Resume(t);
    EXPECT_EQ(Join(t, 5'000'000), B_OK);
    EXPECT_EQ(taken.load(), 5);
    DeleteSemaphore(s);
    DeleteSemaphore(go);
}

// Shut-down tears down what tasks use once they are held. A held thread that
// is busy between two waits is still running: WaitParked reports that, and
// returns once the thread reaches its gate, with what it wrote before
// visible to the caller (ThreadSanitizer checks the plain write in `make
// tsan`). A thread still held at its start counts as stopped.
TEST(PlatformThread, WaitParkedReturnsOnceABusyThreadReachesItsGate)
{
    std::atomic<bool> finishStep{false};
    int written = 0;
    thread_id t = Spawn("busy", 10, [&] {
        while (!finishStep.load()) {
        }
        written = 42;
        PassGate();
    });
    EXPECT_EQ(WaitParked(t, 0), B_OK) << "held at its start";
    Resume(t);
    Suspend(t);
    EXPECT_EQ(WaitParked(t, 20'000), B_TIMED_OUT);
    finishStep = true;
    EXPECT_EQ(WaitParked(t, 5'000'000), B_OK);
    EXPECT_EQ(written, 42);
    EXPECT_TRUE(IsSuspended(t));
    Resume(t);
    EXPECT_EQ(Join(t, 5'000'000), B_OK);
    EXPECT_EQ(WaitParked(t, 0), B_BAD_THREAD_ID);
}

// A thread is found by its full name while it lives, and mail sent to it
// arrives in order with its code, data and sender; an interrupted reader
// takes nothing; a gone thread can be neither found nor written to.
TEST(PlatformThread, FoundByNameAndReadsItsMailInOrder)
{
    const std::string name = "Mail Reader Of A Long Name";
    EXPECT_EQ(FindThread(name), B_NAME_NOT_FOUND);
    std::vector<ThreadLetter> read;  // the reader's until it is joined
    std::atomic<int> count{0};
    std::atomic<status_t> last{B_OK};
    thread_id t = Spawn(name, 10, [&] {
        for (;;) {
            ThreadLetter letter;
            const status_t s = ReceiveData(&letter, kWaitForever);
            if (s != B_OK) {
                last = s;
                return;
            }
            read.push_back(letter);
            ++count;
        }
    });
    ASSERT_GT(t, 0);
    EXPECT_EQ(FindThread(name), t);
    EXPECT_EQ(FindThread("Mail Reader"), B_NAME_NOT_FOUND) << "only the full name";
    const char payload[] = {1, 0, 2};
    EXPECT_EQ(SendData(t, 0x63616c69, payload, sizeof payload), B_OK);
    EXPECT_EQ(SendData(t, -7, nullptr, 0), B_OK);
    std::string tooLong(kThreadMailDataLimit + 1, 'x');
    EXPECT_EQ(SendData(t, 1, tooLong.data(), tooLong.size()), B_BAD_VALUE);
    Resume(t);
    for (int i = 0; i < 5000 && count.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Interrupt(t), B_OK);
    EXPECT_EQ(Join(t, 5'000'000), B_OK);
    EXPECT_EQ(last.load(), B_INTERRUPTED);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].code, 0x63616c69);
    EXPECT_EQ(read[0].data, std::string(payload, sizeof payload));
    EXPECT_EQ(read[0].sender, CurrentThreadId());
    EXPECT_EQ(read[1].code, -7);
    EXPECT_TRUE(read[1].data.empty());
    EXPECT_EQ(FindThread(name), B_NAME_NOT_FOUND);
    EXPECT_EQ(SendData(t, 1, nullptr, 0), B_BAD_THREAD_ID);
}

// A reader that stops reading holds at most the mailbox's limit; its own
// look without waiting answers at once.
TEST(PlatformThread, AFullMailboxRefusesMoreAndAnEmptyOneDoesNotWait)
{
    ThreadLetter letter;
    EXPECT_FALSE(HasData());
    EXPECT_EQ(ReceiveData(&letter, 0), B_WOULD_BLOCK);
    const thread_id self = CurrentThreadId();
    for (size_t i = 0; i < kThreadMailLimit; ++i)
        ASSERT_EQ(SendData(self, int32_t(i), &i, sizeof i), B_OK);
    EXPECT_EQ(SendData(self, -1, nullptr, 0), B_WOULD_BLOCK);
    EXPECT_TRUE(HasData());
    for (size_t i = 0; i < kThreadMailLimit; ++i) {
        ASSERT_EQ(ReceiveData(&letter, 0), B_OK);
        EXPECT_EQ(letter.code, int32_t(i));
    }
    EXPECT_EQ(ReceiveData(&letter, 1000), B_TIMED_OUT);
}
