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
    // Moves the virtual clock on in steps until the waiter is done.
    static void AdvanceUntil(const std::atomic<bool> &done, long long stepUs, int steps)
    {
        for (int i = 0; i < steps && !done; ++i) {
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
        AdvanceUntil(done, 100'000, 1000);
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
