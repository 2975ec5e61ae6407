// The link's receiver and transmitter: polling order, repolls and the
// loss of a slave, the receive time-out between bytes, the silence watch
// and line errors, on the virtual clock.
#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXSystem.h"
#include "support/LogCapture.h"

namespace {

using namespace linktest;

class LinkTasksTest : public LinkTest {
protected:
    // The destination of every poll written since the last look.
    std::vector<int> Polled()
    {
        std::vector<int> ids;
        for (auto &m : Written())
            if (m.command == 9)
                ids.push_back(m.dest);
        line.clear();
        return ids;
    }
    void Answer(int unit) { Feed(Frame(Status(unit, 1, 1))); }
};

TEST_F(LinkTasksTest, PollsTheActiveSlavesInTurn)
{
    Master({2, 5});
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tx->Step(nullptr), 33'333);
        auto ids = Polled();
        ASSERT_EQ(ids.size(), 1u);
        order.push_back(ids[0]);
        Answer(ids[0]);
        EXPECT_EQ(tx->WaitingForAckFlag(), 0);
        RTXClock::Advance(33'333);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 5, 2, 5}));
    EXPECT_EQ(link->SlaveStatus(2).Snapshot().scanCount, 2u);
}

TEST_F(LinkTasksTest, WithNoSlaveNobodyIsPolled)
{
    Master({});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tx->Step(nullptr), 1'000'000 / 30);
        RTXClock::Advance(33'333);
    }
    EXPECT_TRUE(line.empty());
    // A queued packet goes first, and polling waits a command gap after it.
    tx->QueueEvent(new RovazUrizPacket(0, 46), 0);
    EXPECT_EQ(tx->RunOne(-1), RovazUrizTransmitter::kCommandGapUs);
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0].command, 46);
}

TEST_F(LinkTasksTest, ASlaveAnsweringTheThirdRepollStays)
{
    morva::test::LogCapture log;
    Master({2});
    tx->Step(nullptr);
    EXPECT_EQ(Polled(), (std::vector<int>{2}));
    for (int step = 1; step <= 3; ++step) {
        RTXClock::Advance(100'000);
        tx->Step(nullptr);
        EXPECT_EQ(Polled(), (std::vector<int>{2})) << "repoll " << step;
    }
    EXPECT_EQ(log.Count("Repolling slave 02, attempt #3"), 1);
    Answer(2);
    EXPECT_EQ(tx->WaitingForAckFlag(), 0);
    RTXClock::Advance(2'000'000);
    link->Tick();
    EXPECT_TRUE(link->SlaveActive(2));
    EXPECT_EQ(log.Count("Lost comm with slave"), 0);
}

TEST_F(LinkTasksTest, ASilentSlaveIsGivenUpAfterASecondAndDropped)
{
    morva::test::LogCapture log;
    Master({2, 5});
    tx->Step(nullptr);
    const long long start = RTXClock::Now();
    // Nine repolls at tenths 1 to 9, then the loss once more than 1 s has
    // gone by.
    while (tx->PollTimeoutID() == -1 && RTXClock::Now() - start < 2'000'000) {
        RTXClock::Advance(33'333);
        tx->Step(nullptr);
    }
    EXPECT_GE(RTXClock::Now() - start, 1'000'000);
    EXPECT_LT(RTXClock::Now() - start, 1'040'000);
    EXPECT_EQ(tx->PollTimeoutID(), 2);
    EXPECT_EQ(log.Count("Repolling slave 02"), 9);
    EXPECT_EQ(log.Count("Lost comm with slave=02, ackTime="), 1);
    link->PendingCompletions(1);
    link->Tick();
    EXPECT_FALSE(link->SlaveActive(2));
    EXPECT_EQ(link->SlaveCount(), 1);
    // It keeps its place in the table until the next scan.
    EXPECT_EQ(link->ActiveSlave(1), 2);
    EXPECT_EQ(link->TimeoutMask(), 2);
    EXPECT_EQ(tx->PollTimeoutID(), -1);
    // A wait for completions ends with the error flag.
    EXPECT_EQ(link->CommandErrorFlag(), 1);
    EXPECT_EQ(link->PendingCompletions(), 0);
    EXPECT_EQ(log.Count("MLNK: Lost comm (2) waiting for command complete"), 1);
    // Polling goes on with the slave left.
    line.clear();
    tx->Step(nullptr);
    EXPECT_EQ(Polled(), (std::vector<int>{5}));
}

TEST_F(LinkTasksTest, APauseBetweenBytesStartsANewPacket)
{
    Master({3});
    const Bytes frame = Frame(Status(3, 1, 1));
    // Half a frame, a time-out, then a whole frame: the half is forgotten.
    Feed(Bytes(frame.begin(), frame.begin() + 10));
    rx->OnTimeout();
    Feed(frame);
    EXPECT_EQ(rx->PacketsTaken(), 1);
    EXPECT_EQ(link->SlaveStatus(3).Snapshot().scanCount, 1u);
    // Without the pause the two run together and nothing whole arrives.
    Feed(Bytes(frame.begin(), frame.begin() + 10));
    Feed(frame);
    EXPECT_EQ(rx->PacketsTaken(), 1);
}

// Between packets the receiver waits until the silence limit, so an idle
// link needs no port-timer run every 5 ticks; inside a packet the 5-tick
// time-out still ends a broken one, and a pause ended by a word still
// starts afresh.
TEST_F(LinkTasksTest, BetweenPacketsTheReceiverWaitsForTheSilenceLimitNotFiveTicks)
{
    Master({3});
    const Bytes frame = Frame(Status(3, 1, 1));
    const int silenceTicks = int(RovazUrizReceiver::kSilenceUs / RTXSystem::kTickMicros);
    Feed(frame);
    EXPECT_EQ(rx->PacketsTaken(), 1);
    EXPECT_GE(rx->WaitTicks(), silenceTicks);
    EXPECT_LE(rx->WaitTicks(), silenceTicks + 1);
    // Time passed counts against the limit.
    RTXClock::Advance(2'000'000);
    EXPECT_LE(rx->WaitTicks(), silenceTicks - 2'000'000 / RTXSystem::kTickMicros + 1);
    EXPECT_GT(rx->WaitTicks(), RovazUrizReceiver::kTimeoutTicks);
    // Inside a packet: 5 ticks.
    Feed(Bytes(frame.begin(), frame.begin() + 10));
    EXPECT_EQ(rx->WaitTicks(), RovazUrizReceiver::kTimeoutTicks);
    rx->OnTimeout();
    EXPECT_GT(rx->WaitTicks(), RovazUrizReceiver::kTimeoutTicks);
    // A half frame, a pause of more than 5 ticks with no time-out seen, and
    // a whole frame: the whole frame still arrives.
    Feed(frame);
    EXPECT_EQ(rx->PacketsTaken(), 2);
    RTXClock::Advance(100'000);
    Feed(frame);
    EXPECT_EQ(rx->PacketsTaken(), 3);
    EXPECT_EQ(link->SlaveStatus(3).Snapshot().scanCount, 3u);
    // Silence past the limit: the partner is lost and, with nothing heard
    // since, the wait has no limit.
    RTXClock::Advance(RovazUrizReceiver::kSilenceUs + 1);
    rx->OnTimeout();
    EXPECT_EQ(rx->WaitTicks(), 0);
}

TEST_F(LinkTasksTest, SilenceLosesTheMasterOnceUntilSomethingArrives)
{
    morva::test::LogCapture log;
    Slave(3);
    Feed(RawFrame(0, 46, {}));
    RTXClock::Advance(5'000'000);
    rx->OnTimeout();
    EXPECT_EQ(log.Count("Lost comm with master"), 0) << "5 s exactly is not yet silence";
    RTXClock::Advance(1);
    rx->OnTimeout();
    RTXClock::Advance(10'000'000);
    rx->OnTimeout();
    EXPECT_EQ(log.Count("Lost comm with master"), 1);
    EXPECT_EQ(link->TimeoutMask(), -1);
    // Hearing the master again clears the mark; the next silence is logged.
    Feed(RawFrame(0, 46, {}));
    EXPECT_EQ(link->TimeoutMask(), 0);
    RTXClock::Advance(5'000'001);
    rx->OnTimeout();
    EXPECT_EQ(log.Count("Lost comm with master"), 2);
}

TEST_F(LinkTasksTest, SilenceEndsSoloModeOnBothSides)
{
    bool linkOff = false;
    RovazUriz::Peers peers;
    peers.linkOff = [&] { linkOff = true; };
    RovazUriz::InstallPeers(peers);
    {
        morva::test::LogCapture log;
        Master({3});
        link->SoloMode(true, 3);
        Feed(RawFrame(0, 46, {}));
        RTXClock::Advance(5'000'001);
        rx->OnTimeout();
        EXPECT_EQ(log.Count("Lost comm while soloing slave ID=03"), 1);
        EXPECT_FALSE(link->SlaveActive(3));
        EXPECT_FALSE(link->IsMaster());
        EXPECT_TRUE(linkOff);
    }
    linkOff = false;
    Slave(3);
    link->SoloMode(true, 3);
    ASSERT_TRUE(link->IsSoloed());
    Feed(RawFrame(0, 46, {}));
    RTXClock::Advance(5'000'001);
    rx->OnTimeout();
    EXPECT_FALSE(link->IsSlave());
    EXPECT_TRUE(linkOff);
}

TEST_F(LinkTasksTest, LineErrorsAreCountedByKindAndTheAssemblerRecovers)
{
    Master({4});
    const Bytes frame = Frame(Status(4, 1, 1));
    // A parity, a framing and an overrun word in the middle of a frame: the bytes
    // are lost, the frame fails, and the next frames come through.
    rx->OnWord(RovazUrizReceiver::kWordParity | frame[0]);
    Feed(Bytes(frame.begin() + 1, frame.end()));
    rx->OnWord(RovazUrizReceiver::kWordFraming | frame[0]);
    Feed(Bytes(frame.begin() + 1, frame.end()));
    // An overrun: the interrupt came too late and the byte is lost.
    rx->OnWord(RovazUrizReceiver::kWordOverrun | frame[0]);
    Feed(Bytes(frame.begin() + 1, frame.end()));
    EXPECT_EQ(rx->Errors().Count(ErrorTimer::Parity), 1);
    EXPECT_EQ(rx->Errors().Count(ErrorTimer::Framing), 1);
    EXPECT_EQ(rx->Errors().Count(ErrorTimer::SlowISR), 1);
    for (int i = 0; i < 4; ++i)
        Feed(frame);
    EXPECT_GE(rx->PacketsTaken(), 2);
    EXPECT_GE(link->SlaveStatus(4).Snapshot().scanCount, 2u);
}

TEST_F(LinkTasksTest, ATransmitterIdleTooLongIsReported)
{
    morva::test::LogCapture log;
    Master({});
    tx->QueueEvent(new RovazUrizPacket(0, 46), 0);
    tx->RunOne(-1);
    RTXClock::Advance(2'500'000);
    tx->QueueEvent(new RovazUrizPacket(0, 46), 0);
    tx->RunOne(-1);
    EXPECT_EQ(log.Count("Transmitter idle for 2500 ms!"), 1);
}

}  // namespace
