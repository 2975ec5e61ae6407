// The master's headroom, slips, solo mode and the wait for the slaves'
// completions, on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LinkFixture.h"
#include "support/LogCapture.h"

namespace {

using namespace linktest;

class LinkTransportTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        peers.sampleRate = [] { return 48000UL; };
        peers.isMultiProcessor = [this] { return multiProcessor; };
        RovazUriz::InstallPeers(peers);
    }
    // Runs WaitForSlaves on its own thread; the result once it returns.
    int WaitOnThread(int seconds, const std::function<void()> &meanwhile)
    {
        std::atomic<int> result{-1};
        std::thread waiter([&] { result = link->WaitForSlaves(seconds, 0); });
        meanwhile();
        waiter.join();
        return result;
    }
    // Moves the virtual clock on in steps until the waiter is done, however
    // late a loaded host starts it: a count of steps could run out before
    // the waiter has read the clock, and leave it waiting for good.
    static void AdvanceUntil(const std::atomic<bool> &done, long long stepUs)
    {
        while (!done) {
            RTXClock::Advance(stepUs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    RovazUriz::Peers peers;
    int multiProcessor = 0;
};

TEST_F(LinkTransportTest, HeadroomByPlaceOnTheLink)
{
    struct Case {
        bool master, multi;
        unsigned long samples;
        int ticks;
    } cases[] = {{true, false, 4800, 29}, {true, true, 4800, 29}, {false, true, 9600, 58}, {false, false, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "master " << c.master << " multi " << c.multi);
        if (c.master)
            Master({2});
        else
            link->LinkFlag(false);
        multiProcessor = c.multi;
        EXPECT_EQ(link->MinHeadroom(), c.samples);
        EXPECT_EQ(link->MinHeadroomTicks(), c.ticks);
    }
    // Inside a block the master does not broadcast.
    Master({2});
    RovazUrizBlock block;
    multiProcessor = 0;
    EXPECT_EQ(link->MinHeadroom(), 0u);
}

TEST_F(LinkTransportTest, ASlipIsSentInSixteenthsAndTheAppliedAmountHandedBack)
{
    Master({2});
    struct Case {
        int samples, wire, applied;
    } cases[] = {{-17, -1, -16}, {17, 1, 16}, {15, 0, 0}, {-32, -2, -32}, {0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.samples);
        int applied = 99;
        EXPECT_EQ(link->SlipDelta(c.samples, 7, &applied), 0);
        EXPECT_EQ(applied, c.applied);
        auto out = Drain();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].command, 30);
        EXPECT_EQ(out[0].value[0], c.wire);
        EXPECT_EQ(out[0].value[1], 7);
    }
}

TEST_F(LinkTransportTest, WaitForSlavesCompletesTimesOutAndFails)
{
    Master({2, 5});
    // Both complete.
    EXPECT_EQ(WaitOnThread(2,
                           [&] {
                               while (link->PendingCompletions() != 2)
                                   std::this_thread::yield();
                               link->SlaveCompleted();
                               link->SlaveCompleted();
                           }),
              0);
    auto out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].command, 6);

    // Nobody answers: 38 once the time is up.
    {
        morva::test::LogCapture log;
        std::atomic<bool> done{false};
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            result = link->WaitForSlaves(2, 0);
            done = true;
        });
        AdvanceUntil(done, 100'000);
        waiter.join();
        EXPECT_EQ(result, 38);
        EXPECT_EQ(link->PendingCompletions(), 0);
        EXPECT_EQ(log.Count("MLNK: Timeout waiting for command complete"), 1);
    }

    // A slave lost while the master waits ends the wait with 43, long
    // before the hour the wait would take.
    Drain();
    tx->PollTimeoutID(5);
    EXPECT_EQ(WaitOnThread(60,
                           [&] {
                               while (link->PendingCompletions() != 2)
                                   std::this_thread::yield();
                               link->SlaveCompleted();
                               link->Tick();
                           }),
              43);

    // Inside a block nothing is sent and nothing waited for.
    Drain();
    RovazUrizBlock block;
    EXPECT_EQ(link->WaitForSlaves(2, 0), 0);
    EXPECT_TRUE(Drain().empty());
}

// Slave 2 answers a repoll late, after the master has moved on to poll
// slave 5, and that late answer is the one that carries its completion:
// it is reported once, so it must count, or the wait runs to its limit.
TEST_F(LinkTransportTest, ACompletionInALateAnswerToARepollStillEndsTheWait)
{
    Master({2, 5});
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        result = link->WaitForSlaves(2, 0);
        done = true;
    });
    while (link->PendingCompletions() != 2)
        std::this_thread::yield();
    tx->Step(nullptr);
    ASSERT_EQ(tx->PollID(), 2);
    Feed(Frame(Status(2, 0, 0)));
    tx->Step(nullptr);
    ASSERT_EQ(tx->PollID(), 5);
    Feed(Frame(Status(2, 5, 0)));
    Feed(Frame(Status(5, 5, 0)));
    AdvanceUntil(done, 100'000);
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(link->PendingCompletions(), 0);

    // A unit the master no longer counts as active adds nothing.
    link->SlaveActive(2, false);
    link->FindLowestActiveSlave();
    done = false;
    std::thread again([&] {
        result = link->WaitForSlaves(2, 0);
        done = true;
    });
    while (link->PendingCompletions() != 1)
        std::this_thread::yield();
    Feed(Frame(Status(2, 5, 0)));
    EXPECT_EQ(link->PendingCompletions(), 1);
    Feed(Frame(Status(5, 5, 0)));
    AdvanceUntil(done, 100'000);
    again.join();
    EXPECT_EQ(result, 0);
}

TEST_F(LinkTransportTest, SoloModeForAnInactiveUnitChangesNothing)
{
    Master({2, 5});
    EXPECT_EQ(link->ConfigureSoloMode(3), 0);
    EXPECT_FALSE(link->IsSoloMode());
    EXPECT_TRUE(link->IsPolling());
    EXPECT_TRUE(Drain().empty());

    // Unit 0 solos the master itself: every slave is unsoloed.
    EXPECT_EQ(link->ConfigureSoloMode(0), 0);
    auto out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].command, 4);
    EXPECT_EQ(out[0].value[0], 0);
    EXPECT_EQ(out[0].value[1], (1 << 2) | (1 << 5));
    EXPECT_TRUE(link->IsSoloMode());
    EXPECT_TRUE(link->IsSoloed());
    EXPECT_FALSE(link->IsPolling());
    // The settling sleeps ran on the virtual clock.
    EXPECT_GE(RTXClock::Now(), RTXClock::kDefaultStart + (29 + 145) * RTXClock::kTickMicros - 1000);
}

}  // namespace

namespace {

class LinkStartTest : public LinkTransportTest {
protected:
    void SetUp() override
    {
        LinkTransportTest::SetUp();
        peers.readCounter = [this](unsigned long *c) {
            *c = counter;
            return 0;
        };
        peers.curSample = [this] { return position; };
        peers.direction = [this] { return direction; };
        peers.transportState = [this] { return state; };
        RovazUriz::InstallPeers(peers);
    }
    unsigned long counter = 0x1000;
    long long position = 1'000'000;
    int direction = 1;
    int state = 1;
};

}  // namespace

TEST_F(LinkStartTest, PlayAndRecordStartEveryUnitOnOneCounterAhead)
{
    constexpr unsigned long kSoon = 0xFFFFFFFFUL;
    struct Case {
        const char *what;
        bool master, multi;
        unsigned long current, asked;
        int result;
        unsigned long start;  // written back
        bool sent;
    } cases[] = {
        {"as soon as possible", true, false, 0x1000, kSoon, 0, 0x1000 + 4800, true},
        {"too soon: refused", true, false, 0x1000, 0x1000 + 1000, 1, 0x1000 + 1000, false},
        {"far enough ahead", true, false, 0x1000, 0x1000 + 6000, 0, 0x1000 + 6000, true},
        {"across the counter's wrap", true, false, 0xFFFFF0, kSoon, 0, (0xFFFFF0 + 4800) & 0xFFFFFF, true},
        {"ahead across the wrap", true, false, 0xFFFFF0, 0x2000, 0, 0x2000, true},
        {"multiprocessor alone: a fifth", false, true, 0x1000, kSoon, 0, 0x1000 + 9600, false},
        {"standalone: untouched", false, false, 0x1000, kSoon, 0, kSoon, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.master)
            Master({2});
        else
            link->LinkFlag(false);
        multiProcessor = c.multi;
        counter = c.current;
        Drain();
        morva::test::LogCapture log;
        unsigned long start = c.asked;
        EXPECT_EQ(link->SynchronousPlay(1, &start, 0), c.result);
        EXPECT_EQ(start, c.start);
        auto out = Drain();
        ASSERT_EQ(out.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(out[0].command, 12);
            EXPECT_EQ(out[0].value[0], 1);
            EXPECT_EQ((unsigned long)out[0].value[1], c.start);
        }
        EXPECT_EQ(log.Count("MLNK: Current="), c.result == 1 ? 1 : 0);
    }
    // Record: the flag tells the slaves whether tracks are armed anywhere.
    Master({2});
    multiProcessor = 0;
    counter = 0x1000;
    for (int armedTrack : {-1, 3}) {
        SCOPED_TRACE(armedTrack);
        LogicalChannelMask armed;
        if (armedTrack >= 0)
            armed.SetTrack(armedTrack);
        unsigned long start = kSoon;
        EXPECT_EQ(link->SynchronousRecord(&start, armed), 0);
        auto out = Drain();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].command, 13);
        EXPECT_EQ((unsigned long)out[0].value[0], 0x1000UL + 4800);
        EXPECT_EQ(out[0].value[1], armedTrack >= 0 ? 1 : 0);
    }
}

TEST_F(LinkStartTest, AStopTooSoonMovesOutToTheHeadroom)
{
    Master({2});
    struct Case {
        const char *what;
        int direction, state;
        long long asked;  // -1: stop now
        long long stop;   // sent and written back
        bool line;
    } cases[] = {
        {"explicit, 100 ahead", 1, 1, 1'000'100, 1'004'800, true},
        {"immediate", 1, 1, -1, 1'004'800, false},
        {"far enough", 1, 1, 1'010'000, 1'010'000, false},
        {"backward, 100 behind", 0, 1, 999'900, 995'200, true},
        {"winding: unchecked", 1, 3, 1'000'100, 1'000'100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        direction = c.direction;
        state = c.state;
        morva::test::LogCapture log;
        SampleNumber at(c.asked);
        EXPECT_EQ(link->SynchronousStop(&at), 0);
        EXPECT_EQ(at.Sample(), c.state == 3 ? c.asked : c.stop);
        auto out = Drain();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].command, 11);
        EXPECT_EQ(out[0].value[0], c.stop);
        EXPECT_EQ(log.Count("MLNK:SynchronousStop() too soon"), c.line ? 1 : 0);
    }
    // Positions beyond 2^32 keep their high byte on the wire.
    state = 1;
    direction = 1;
    position = (1LL << 33) + 5;
    SampleNumber far((1LL << 33) + 100'000);
    EXPECT_EQ(link->SynchronousStop(&far), 0);
    auto out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value[0], (1LL << 33) + 100'000);
    // Inside a block nothing is sent.
    RovazUrizBlock block;
    SampleNumber now(-1);
    EXPECT_EQ(link->SynchronousStop(&now), 0);
    EXPECT_TRUE(Drain().empty());
}
