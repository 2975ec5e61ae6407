// The engine's thread base, loops and event servers: start and end, the
// thread list, event order and ownership, the busy flag and the queue limit.
// Timings are judged in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zu2424rt/EventServer.h"
#include "zu2424rt/SimpleThread.h"
#include "zu2424rt/VirtualClock.h"

namespace {

using morva::test::ClockDriver;
using morva::test::VirtualClockScope;
using platform::RuntimeClock;

// Waits (host time, bounded) until `done` holds.
template <class F>
bool Eventually(F done)
{
    // Up to 5000 sleeps of 1 ms give the condition at least five seconds of real time. It is
    // called repeatedly, so it must not change what it checks.
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Notes the virtual time of each round of work.
class Ticker : public SleepyLoop {
public:
    explicit Ticker(unsigned long period) : SleepyLoop(period, kSimpleThreadLow) {}
    ~Ticker() override
    {
        // The loop's thread uses the lock and the vector of this class, so it has to end here,
        // before those members are destroyed and the base destructor runs.
        if (IsRunning())
            Terminate();
    }
    void DoLoopStuff() override
    {
        // The loop's thread appends while the test's thread copies the vector out.
        std::lock_guard<std::mutex> g(lock);
        times.push_back(RuntimeClock::Now());
    }
    std::vector<int64_t> Times()
    {
        std::lock_guard<std::mutex> g(lock);
        return times;
    }

private:
    std::mutex lock;
    std::vector<int64_t> times;
};

TEST(ThreadsTest, StartReturnsOnceTheThreadRunsAndANeverStartedThreadEndsAtOnce)
{
    // Virtual time nobody moves: any wait on the clock would never return.
    VirtualClockScope clock;
    {
        Ticker never(1000);
        EXPECT_FALSE(never.HasStarted());
        // Both calls answer 1 for a thread that was never started.
        EXPECT_EQ(never.Suspend(), 1);
        EXPECT_EQ(never.Resume(), 1);
        never.Terminate();  // returns at once
        EXPECT_TRUE(never.DieRequested());
    }
    // Declared before the loop, so it is destroyed after it: the loop's destructor terminates the
    // thread while the clock still moves. In the other order that wait would never end.
    ClockDriver driver;  // for the loop's end
    Ticker loop(1000);
    loop.Start();
    // Only the new thread sets the flag.
    EXPECT_TRUE(loop.HasStarted());
    EXPECT_TRUE(loop.IsRunning());
    EXPECT_EQ(SimpleThread::GetThreadById(static_cast<unsigned long>(loop.GetThreadId())), &loop);
    EXPECT_EQ(SimpleThread::GetThreadById(0xFFFFFFF0ul), nullptr);
}

TEST(ThreadsTest, ASleepyLoopWorksOncePerPeriodAndEndsWithinAPeriodAndTheFinalWait)
{
    VirtualClockScope clock;
    Ticker loop(1000);
    const int64_t t0 = RuntimeClock::Now();
    loop.Start();

    VirtualClockScope::AwaitSleepers(1);
    // The period is in milliseconds and the clock in microseconds: 1000 becomes 1'000'000, so this
    // stops 1 ms short of the first round.
    RuntimeClock::Advance(999'000);
    VirtualClockScope::AwaitSleepers(1);
    EXPECT_TRUE(loop.Times().empty());
    RuntimeClock::Advance(1'000);
    // Advancing only makes the round due; the loop's thread does the work some time later, so the
    // test has to wait for it.
    ASSERT_TRUE(Eventually([&] { return loop.Times().size() == 1; }));
    EXPECT_EQ(loop.Times()[0], t0 + 1'000'000);
    VirtualClockScope::AwaitSleepers(1);
    RuntimeClock::Advance(1'000'000);
    ASSERT_TRUE(Eventually([&] { return loop.Times().size() == 2; }));
    EXPECT_EQ(loop.Times()[1], t0 + 2'000'000);

    // Half-way through a period.
    VirtualClockScope::AwaitSleepers(1);
    RuntimeClock::Advance(500'000);
    VirtualClockScope::AwaitSleepers(1);
    const int64_t asked = RuntimeClock::Now();
    {
        // The driver lives only as long as the call, so the clock stands still again when the
        // elapsed time is read below.
        ClockDriver driver;
        loop.Terminate();
    }
    EXPECT_FALSE(loop.IsRunning());
    // The upper bound is one whole period, 1'000'000, plus a final wait of 200'000; the lower
    // bound shows that the final wait was not skipped.
    EXPECT_LE(RuntimeClock::Now() - asked, 1'200'000);
    EXPECT_GE(RuntimeClock::Now() - asked, 200'000);
    EXPECT_EQ(loop.Times().size(), 2u);
    // An ended loop is not started again.
    loop.Start();
    EXPECT_FALSE(loop.IsRunning());
}

// An event that counts its deletion.
struct Probe {
    // The counter must outlive the probe. The tests declare it before the server, so that probes
    // deleted along with the server can still count.
    explicit Probe(int n, std::atomic<int> *deleted) : id(n), deletions(deleted) {}
    ~Probe() { deletions->fetch_add(1); }
    int id;
    std::atomic<int> *deletions;
};

// Processes probes in order; the first waits until released.
class ProbeServer : public EventServer<Probe> {
public:
    explicit ProbeServer(bool holdFirst = false) : EventServer<Probe>(kSimpleThreadLowest), hold(holdFirst) {}
    ~ProbeServer() override
    {
        // The thread must end while this class's ProcessEvent and members still exist.
        if (IsRunning())
            Terminate();
    }

    void ProcessEvent(Probe *event) override
    {
        // Once false, this stays false, so a single event processed without the busy flag is
        // remembered. Only the server's thread writes it, so the separate load and store lose
        // nothing.
        busyWhileProcessing.store(busyWhileProcessing.load() && Busy());
        // Counted before the hold, which lets a test know that the event has left the queue and is
        // in work.
        started.fetch_add(1);
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard<std::mutex> g(lock);
            order.push_back(event->id);
        }
        // The server owns the event by now. Deleting it inside the processing means the deletion
        // count is complete once the server is no longer busy.
        delete event;
    }
    std::vector<int> Order()
    {
        std::lock_guard<std::mutex> g(lock);
        return order;
    }

    std::atomic<bool> hold;
    std::atomic<int> started{0};
    std::atomic<bool> busyWhileProcessing{true};

private:
    std::mutex lock;
    std::vector<int> order;
};

TEST(ThreadsTest, EventsAreProcessedInOrderAndTheServerIsBusyUntilTheLastIsDone)
{
    std::atomic<int> deleted{0};
    ProbeServer server(true);
    server.Start();
    EXPECT_FALSE(server.Busy());
    ASSERT_TRUE(server.AddEvent(new Probe(1, &deleted)));
    // Checked without waiting: the flag must hold from the moment of adding, whether or not the
    // thread has taken the event yet.
    EXPECT_TRUE(server.Busy());
    ASSERT_TRUE(server.AddEvent(new Probe(2, &deleted)));
    ASSERT_TRUE(server.AddEvent(new Probe(3, &deleted)));
    ASSERT_TRUE(Eventually([&] { return server.started.load() == 1; }));
    EXPECT_TRUE(server.Busy());
    // Three were added and one is in work, which leaves two.
    EXPECT_EQ(server.GetNumEventsPending(), 2u);
    server.hold.store(false);
    ASSERT_TRUE(Eventually([&] { return !server.Busy(); }));
    EXPECT_EQ(server.Order(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(server.busyWhileProcessing.load());
    EXPECT_EQ(deleted.load(), 3);
}

TEST(ThreadsTest, AnEndedServerLeavesAnEventWithItsCallerAndADestroyedOneDeletesItsQueue)
{
    std::atomic<int> deleted{0};
    {
        ProbeServer server;
        server.Start();
        server.Terminate();
        EXPECT_FALSE(server.IsRunning());
        auto event = std::make_unique<Probe>(1, &deleted);
        // The unique_ptr keeps ownership during the call. Had the refusing server deleted the
        // event as well, the probe would be destroyed twice.
        EXPECT_FALSE(server.AddEvent(event.get()));
        EXPECT_EQ(deleted.load(), 0);
        EXPECT_EQ(server.GetNumEventsPending(), 0u);
    }
    EXPECT_EQ(deleted.load(), 1);  // by the test's own pointer

    deleted.store(0);
    std::vector<int> processed;
    {
        // Never started, so nothing is processed: the queue goes with the
        // server.
        ProbeServer server;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(server.AddEvent(new Probe(i, &deleted)));
        EXPECT_EQ(server.GetNumEventsPending(), 3u);
        processed = server.Order();
    }
    EXPECT_TRUE(processed.empty());
    EXPECT_EQ(deleted.load(), 3);
}

// A server whose queue takes four events. While the hold is set, an event stays in work between
// the two counters: started goes up when it is taken, taken when it is let through.
class LimitedServer : public InterfaceServer<Probe> {
public:
    LimitedServer() : InterfaceServer<Probe>(kSimpleThreadLowest, 4) {}
    ~LimitedServer() override
    {
        if (IsRunning())
            Terminate();
    }
    void ProcessEvent(Probe *event) override
    {
        started.fetch_add(1);
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        taken.fetch_add(1);
        delete event;
    }
    std::atomic<bool> hold{true};
    std::atomic<int> started{0};
    std::atomic<int> taken{0};
};

TEST(ThreadsTest, ALimitedQueueHoldsTheCallerUntilTheServerTakesAnEvent)
{
    VirtualClockScope clock;
    std::atomic<int> deleted{0};
    LimitedServer server;
    server.Start();
    ASSERT_TRUE(server.AddEvent(new Probe(0, &deleted)));
    // Event 0 must have left the queue before four more are added. Otherwise the last of them
    // could find the queue full and block this thread, which is the only one that moves the clock.
    ASSERT_TRUE(Eventually([&] { return server.started.load() == 1; }));
    // The one in work does not count: four more fit.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(server.AddEvent(new Probe(i, &deleted)));
    EXPECT_EQ(server.GetNumEventsPending(), 4u);

    std::atomic<bool> added{false};
    std::atomic<int64_t> addedAt{0};
    // The sixth event finds the queue full and its call blocks, so it needs a thread of its own.
    std::thread caller([&] {
        EXPECT_TRUE(server.AddEvent(new Probe(5, &deleted)));
        addedAt.store(RuntimeClock::Now());
        added.store(true);
    });
    // The held server sleeps in host time, so the one sleeper on the virtual clock is the blocked
    // caller. It is still waiting after 4 x 50'000, or 200 ms.
    for (int i = 0; i < 4; ++i) {
        VirtualClockScope::AwaitSleepers(1);
        RuntimeClock::Advance(50'000);
    }
    VirtualClockScope::AwaitSleepers(1);
    EXPECT_FALSE(added.load());

    // The server finishes one and takes the next: one place is free.
    server.hold.store(false);
    ASSERT_TRUE(Eventually([&] { return server.GetNumEventsPending() < 4; }));
    // Nothing moves the clock between the last advance and the driver below, so this is the
    // virtual time at which the place became free. The caller may notice it up to 50 ms later.
    const int64_t freed = RuntimeClock::Now();
    {
        ClockDriver driver;
        caller.join();
    }
    EXPECT_TRUE(added.load());
    EXPECT_LE(addedAt.load() - freed, 50'000);
    ASSERT_TRUE(Eventually([&] { return !server.Busy(); }));
    EXPECT_EQ(server.taken.load(), 6);
    ClockDriver driver;
    // Ended here, while the driver runs: the driver is destroyed before the server, whose
    // destructor then finds nothing running.
    server.Terminate();
}

// Notes the order in which the threads are terminated.
class Noted : public SleepyLoop {
public:
    Noted(int n, std::vector<int> *log) : SleepyLoop(1000, kSimpleThreadLow), id(n), ended(log) {}
    ~Noted() override
    {
        // The qualified call goes past the override below, so an end from the destructor is not
        // logged.
        if (IsRunning())
            SleepyLoop::Terminate();
    }
    void Terminate() override
    {
        ended->push_back(id);
        SleepyLoop::Terminate();
    }
    void DoLoopStuff() override {}
    int id;
    std::vector<int> *ended;
};

// The hook is a plain function pointer and carries no state, so the text is gathered in a global.
std::string gPrinted;
void Print(const char *text) { gPrinted += text; }

TEST(ThreadsTest, TerminateAllThreadsEndsTheLastMadeFirstAndEmptiesTheList)
{
    VirtualClockScope clock;
    std::vector<int> ended;
    const uint32_t before = SimpleThread::CountThreads();
    auto a = std::make_unique<Noted>(1, &ended);
    auto b = std::make_unique<Noted>(2, &ended);
    auto c = std::make_unique<Noted>(3, &ended);
    a->Start();
    c->Start();  // b never starts
    // Threads join the list when constructed, not when started, so b counts too and is terminated
    // in its turn.
    EXPECT_EQ(SimpleThread::CountThreads(), before + 3);
    SimpleThread::SetDebugPrintHook(Print);
    {
        // Terminating a running loop waits on the virtual clock, which something has to move.
        ClockDriver driver;
        SimpleThread::TerminateAllThreads();
    }
    SimpleThread::SetDebugPrintHook(nullptr);
    EXPECT_EQ(ended, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(SimpleThread::CountThreads(), 0u);
    EXPECT_FALSE(a->IsRunning());
    EXPECT_FALSE(c->IsRunning());
    EXPECT_EQ(gPrinted, "Terminating all threads >>> ok\n");
    // Terminating took the threads off the list but left the objects to the test. Their
    // destructors find them ended, so the log stays at three entries.
    c.reset();
    b.reset();
    a.reset();
    EXPECT_EQ(ended.size(), 3u);
}

}  // namespace
