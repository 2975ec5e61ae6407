/*
 * Checks the locking and signalling wrappers for ownership, nesting, time-outs and stored signals.
 * A hold belongs to one thread, so tests of contention probe from a second thread and join it
 * before reading the captured result, which is why plain ints suffice. The argument that asks for
 * a poll differs by type: -1 for RTXSemaphore and RTXEvent, 0 for RTXMutex and RTXSimpleSem.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Status.h"
#include "rtx/RTXMutex.h"
#include "rtx/RuntimeFixture.h"
#include "support/LogCapture.h"

using SyncTest = RuntimeTest;

TEST_F(SyncTest, OwnerWaitsThreeTimesFreedOnlyOnThirdSignal)
{
    RTXSemaphore sem("Three");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sem.Wait(), 0);
    // The probe needs its own thread, as a wait by the owner would only nest deeper and succeed. A
    // probe that gets the semaphore gives it back, leaving it free.
    auto othersPoll = [&] {
        int r = 0;
        std::thread t([&] {
            r = sem.Wait(-1);
            if (r == 0)
                sem.Signal();
        });
        t.join();
        return r;
    };
    // The depth goes 3, 2, 1, 0 over the signals, and the probe may succeed only at 0.
    EXPECT_EQ(sem.Signal(), 0);
    EXPECT_NE(othersPoll(), 0);
    EXPECT_EQ(sem.Signal(), 0);
    EXPECT_NE(othersPoll(), 0);
    EXPECT_EQ(sem.Signal(), B_OK);
    EXPECT_EQ(othersPoll(), 0);
}

TEST_F(SyncTest, SignalFromNonOwnerDoesNotReleaseTheLock)
{
    morva::test::LogCapture log;
    RTXSemaphore sem("Held");
    ASSERT_EQ(sem.Wait(), 0);
    int r = 0;
    std::thread([&] { r = sem.Signal(); }).join();
    EXPECT_NE(r, 0);
    EXPECT_EQ(log.Count("not held by the caller"), 1);
    // Still held by us: another thread's poll fails.
    std::thread([&] { r = sem.Wait(-1); }).join();
    EXPECT_NE(r, 0);
    EXPECT_EQ(sem.Signal(), B_OK);
}

TEST_F(SyncTest, SemaphoreRegistryAndTimedWait)
{
    RTXSemaphore registered("Reg");
    // A semaphore built with a leading count is left out of the registry, so looking up its ID
    // yields null.
    RTXSemaphore unregistered(0, "Unreg");
    EXPECT_EQ(RTXSemaphore::GetSemaphore(registered.ID()), &registered);
    EXPECT_EQ(RTXSemaphore::GetSemaphore(unregistered.ID()), nullptr);
    ASSERT_EQ(registered.Wait(), 0);
    int r = 0;
    std::thread([&] { r = registered.Wait(2000); }).join();
    EXPECT_EQ(r, B_TIMED_OUT);
    registered.Signal();
}

TEST_F(SyncTest, EventPollTimesOutAtOnce)
{
    RTXEvent ev("Ev");
    EXPECT_EQ(ev.Wait(-1), int(B_TIMED_OUT));
    EXPECT_EQ(ev.Wait(1000), int(B_TIMED_OUT));
    RTXEvent signalled("Sig", false, true);
    EXPECT_TRUE(signalled.State());
    EXPECT_EQ(signalled.Wait(-1), 0);
}

TEST_F(SyncTest, EventTwoSignalsTwoWaitsBothReadLatest)
{
    RTXEvent ev("Ev");
    EXPECT_EQ(ev.Signal(0, 5), 0);
    EXPECT_EQ(ev.Signal(0, 7), 0);
    // Signals are counted but the value is a single slot: 7 replaces 5 before the first wait, both
    // waits read 7, and the third finds the count used up.
    unsigned a = 0, b = 0;
    EXPECT_EQ(ev.Wait(0, 0, &a, -1), 0);
    EXPECT_EQ(ev.Wait(0, 0, &b, -1), 0);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(ev.Wait(-1), int(B_TIMED_OUT));
    EXPECT_EQ(RTXEvent::GetEvent(ev.ID()), &ev);
}

TEST_F(SyncTest, EventWakesWaiterWithValue)
{
    RTXEvent ev("Reply");
    unsigned got = 0;
    int r = -5;
    // Either thread may get there first: a signal sent before the wait is kept, so the result is
    // the same.
    std::thread t([&] { r = ev.Wait(0, 0, &got, 0); });
    ev.Signal(0, 0x8001);
    t.join();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, 0x8001u);
}

TEST_F(SyncTest, MutexPollAndTimeoutAndRecursion)
{
    RTXMutex m;
    ASSERT_EQ(m.Lock(), 0);
    ASSERT_EQ(m.Lock(0), 0);  // recursive for its owner
    int poll = 0, timed = 0;
    std::thread([&] {
        poll = m.Lock(0);
        timed = m.Lock(2);
    }).join();
    EXPECT_EQ(poll, -2);
    EXPECT_EQ(timed, -2);
    // Two locks need two unlocks before another thread's poll can return 0.
    EXPECT_EQ(m.Unlock(), 0);
    EXPECT_EQ(m.Unlock(), 0);
    std::thread([&] {
        poll = m.Lock(0);
        m.Unlock();
    }).join();
    EXPECT_EQ(poll, 0);

    RTXMutex nonRecursive(true);
    ASSERT_EQ(nonRecursive.Lock(), 0);
    EXPECT_EQ(nonRecursive.Lock(1), -2);  // waits on itself until the timeout
    EXPECT_EQ(nonRecursive.Unlock(), 0);
}

TEST_F(SyncTest, SemaphoreBlockThatFailedDoesNotSignal)
{
    RTXSemaphore sem("Guard");
    ASSERT_EQ(sem.Wait(), 0);
    std::thread([&] {
        // The block's destructor runs before the join, so a wrong release would show in the owner
        // and depth checks below.
        RTXSemaphoreBlock block(&sem, -1);
        EXPECT_NE(block.NotLockedFlag(), 0);
    }).join();
    // The failed block did not release our hold.
    EXPECT_EQ(sem.Owner(), RTXTask::ActiveID());
    EXPECT_EQ(sem.Depth(), 1);
    sem.Signal();
    {
        RTXSemaphoreBlock block(&sem);
        EXPECT_EQ(block.NotLockedFlag(), 0);
        EXPECT_EQ(sem.Owner(), RTXTask::ActiveID());
    }
    EXPECT_EQ(sem.Owner(), 0);
    RTXSemaphoreBlock none(nullptr);
    EXPECT_EQ(none.NotLockedFlag(), 1);
}

TEST_F(SyncTest, SimpleSemaphoreAndAtomics)
{
    RTXSimpleSem s(1, "Simple");
    EXPECT_EQ(s.Wait(0), B_OK);
    // With the count at 0, a poll gives B_WOULD_BLOCK but a wait with a limit gives B_TIMED_OUT.
    EXPECT_EQ(s.Wait(0), B_WOULD_BLOCK);
    EXPECT_EQ(s.Wait(1000), B_TIMED_OUT);
    EXPECT_EQ(s.Signal(), B_OK);
    EXPECT_EQ(s.Wait(1000), B_OK);

    long v = 0;
    EXPECT_EQ(AtomicIncrement(&v), 1);
    EXPECT_EQ(AtomicDecrement(&v), 0);
    // v is back at 0 here, so it reaches 20000 only if no increment of the two threads is lost.
    std::thread a([&] {
        for (int i = 0; i < 10000; ++i)
            AtomicIncrement(&v);
    });
    std::thread b([&] {
        for (int i = 0; i < 10000; ++i)
            AtomicIncrement(&v);
    });
    a.join();
    b.join();
    EXPECT_EQ(v, 20000);
}
