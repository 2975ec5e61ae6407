// The link clock across units: a master and a slave, each with its own
// link object and its own card counter on the hub's link lines. The link
// reset pulse latches both counters on one edge; realignment turns the
// difference into the slave's bias, so a play the master starts begins on
// the same shared sample on both units. A held reset released by the pulse
// starts every counter from 0. On the virtual clock. The injected offset
// is also carried across a hub served on a real socket, the master's and
// the slave's lines each joined to it as another process's are.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "LinkFixture.h"
#include "LinkTargetDouble.h"
#include "rtx/RTXSystem.h"
#include "sim/LinkHub.h"
#include "sim/LinkLinesClient.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

using namespace linktest;

constexpr uint32_t kRate = 48000;
constexpr int kSlaveID = 2;

// The slave unit's recorder, reduced to what the realignment touches: its
// card's latched counter and position (on the hub's lines), the engine's
// trigger and the link answers the controller gives.
class SlaveUnit : public LinkTargetDouble {
public:
    SlaveUnit(sim::LinkLines &lines, int unit, RovazUriz &link) : lines(lines), unit(unit), link(link) {}
    bool ClaimTrigger() override
    {
        ++claims;
        return true;
    }
    // As the controller answers the master's alignment data: the latched
    // counter and position go back in the next status reply, and the
    // counter difference becomes the bias.
    int AlignmentData(SampleNumber at, unsigned long masterCounter) override
    {
        uint32_t counter = 0;
        int64_t position = 0;
        EXPECT_TRUE(lines.Latched(unit, &counter, &position));
        link.RealignFlag(0);
        link.RealignCounter(long(counter));
        link.RealignSample(SampleNumber(position));
        link.RealignBias(RovazUriz::SubtractCounters(masterCounter, counter));
        return LinkTargetDouble::AlignmentData(at, masterCounter);
    }
    int ShowDebugStatus() override
    {
        link.ShowDebugStatus();
        return LinkTargetDouble::ShowDebugStatus();
    }
    int Play(int mode, unsigned long counter) override
    {
        start = counter;
        return LinkTargetDouble::Play(mode, counter);
    }

    sim::LinkLines &lines;
    int unit;
    RovazUriz &link;
    unsigned long start = 0;
};

class LinkRealignTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        lines.SetClock([] { return RTXSystem::Time(); }, kRate);
        slaveLines->SetClock([] { return RTXSystem::Time(); }, kRate);
        masterUnit = lines.Join([] { return int64_t(1000); });
        slaveLink = std::make_unique<RovazUriz>();
        theRovazUriz = link.get();  // the slave object is reached directly
        slaveUnit = slaveLines->Join([this] { return slavePosition; });
        slave = std::make_unique<SlaveUnit>(*slaveLines, slaveUnit, *slaveLink);
        RovazUriz::InstallTarget(slave.get());

        peers.sampleRate = [] { return (unsigned long)kRate; };
        peers.readCounter = [this](unsigned long *c) {
            *c = lines.Counter(masterUnit);
            return 0;
        };
        peers.claimTrigger = [this](int owner) {
            ++masterClaims;
            if (triggerOwner != 0 && triggerOwner != owner)
                return 0;
            triggerOwner = owner;
            return 1;
        };
        peers.releaseTrigger = [this](int owner) {
            if (triggerOwner == owner)
                triggerOwner = 0;
        };
        peers.readSyncTime = [this](unsigned long *c, SampleNumber *s) {
            uint32_t counter = 0;
            int64_t position = 0;
            lines.Latched(masterUnit, &counter, &position);
            *c = counter;
            *s = SampleNumber(position);
            return 0;
        };
        // The master's and the slave's chips drive the same lines.
        peers.linkLine = [this](int line) {
            if (line == RovazUriz::kLineResetHold)
                lines.HoldReset(masterUnit);
            else if (line == RovazUriz::kLinePulse || line == RovazUriz::kLineResetSlaves)
                lines.PulseReset(masterUnit);
            else
                return;
            ++masterLineEvents;
        };
        RovazUriz::InstallPeers(peers);

        Master({kSlaveID});
        link->IsPolling(true);
        slaveLink->OpenQueues();
        slaveLink->LinkFlag(true);
        slaveLink->SlaveModeFlag(true);
        slaveLink->GrantedID(kSlaveID);
        slaveLink->ConfiguredID(kSlaveID);
    }
    void TearDown() override
    {
        RovazUriz::InstallTarget(nullptr);
        slaveLink.reset();
        theRovazUriz = link.get();
        LinkTest::TearDown();
    }
    // Carries what the master queued to the slave, which runs each command
    // as its link task does; the commands carried.
    std::vector<int> CarryToSlave()
    {
        // Across the hub the master's line events reach the slave's lines
        // before its commands do, as the serial line is far slower.
        if (slaveLines != &lines) {
            EXPECT_TRUE(slaveLines->WaitReceived(masterLineEvents, 10000));
        }
        std::vector<int> commands;
        for (const linkcodec::Message &m : Drain()) {
            commands.push_back(m.command);
            RovazUrizPacket p(m.dest, m.command);
            EXPECT_EQ(linkcodec::Encode(m, p), err::NoError);
            slaveLink->Status(linkcodec::CompletionStatus(m.command, slaveLink->ProcessPacket(p)));
        }
        return commands;
    }
    // The master polls the slave and takes its status reply.
    void Poll()
    {
        tx->WaitingForAckFlag(1);
        std::unique_ptr<RovazUrizPacket> reply(slaveLink->BuildStatusReply(7, false));
        ASSERT_NE(reply, nullptr);
        Feed(Bytes(reply->Data(), reply->Data() + reply->PacketSize()));
    }
    // Samples of the shared clock until a unit's counter reaches `start`.
    long Until(const sim::LinkLines &on, int unit, unsigned long start) const
    {
        return RovazUriz::SubtractCounters(start, on.Counter(unit));
    }
    void InjectedOffsetComesBackAsTheBias();

    sim::LinkLines lines;                 // the master's
    sim::LinkLines *slaveLines = &lines;  // the slave's: the same in one process
    int masterLineEvents = 0;
    int masterUnit = 0, slaveUnit = 0;
    int64_t slavePosition = 5000;
    std::unique_ptr<RovazUriz> slaveLink;
    std::unique_ptr<SlaveUnit> slave;
    RovazUriz::Peers peers;
    int triggerOwner = 0;
    int masterClaims = 0;
};

// A slave that started 37 samples late: the debug report makes it ask for
// realignment, the master's tick realigns, the slave's latched counter
// comes back as a bias of 37, and a play from the master then starts on
// the same shared sample on both units (37 apart without it).
void LinkRealignTest::InjectedOffsetComesBackAsTheBias()
{
    slaveLines->OffsetCounter(slaveUnit, -37);
    morva::test::LogCapture log;

    // Before: the slave would start 37 samples off.
    unsigned long start = 0xFFFFFFFF;
    ASSERT_EQ(link->SynchronousPlay(1, &start, 0), 0);
    CarryToSlave();
    EXPECT_EQ(Until(*slaveLines, slaveUnit, slave->start) - Until(lines, masterUnit, start), 37);

    // The report reaches the slave, which asks to be realigned in its reply.
    link->ShowDebugStatus();
    EXPECT_EQ(CarryToSlave(), (std::vector<int>{36}));
    EXPECT_EQ(log.Count("***REALIGN TEST***"), 1);
    Poll();
    EXPECT_EQ(log.Count("Slave 02 needs realignment"), 1);
    ASSERT_EQ(link->RealignFlag(), 1);

    // Six ticks later the master realigns on the lines.
    for (int i = 0; i < 7 && link->RealignRuns() == 0; ++i)
        link->Tick();
    ASSERT_EQ(link->RealignRuns(), 1);
    EXPECT_EQ(lines.Pulses(), 1);
    EXPECT_EQ(triggerOwner, 0) << "the master gives the trigger back";
    EXPECT_EQ(CarryToSlave(), (std::vector<int>{33, 34}));
    EXPECT_EQ(slave->claims, 1);
    EXPECT_EQ(slaveLink->RealignBias(), 37);

    // The slave's latched pair comes back once; the master logs the bias.
    Poll();
    EXPECT_EQ(log.Count("Bias=00000025H"), 1) << "37 counts between the units";
    EXPECT_EQ(link->RealignMessageFlag(), 37 * 256 + kSlaveID);
    EXPECT_EQ(log.Count("S=000001388"), 1) << "the slave's latched position";

    start = 0xFFFFFFFF;
    ASSERT_EQ(link->SynchronousPlay(1, &start, 0), 0);
    CarryToSlave();
    EXPECT_EQ(Until(*slaveLines, slaveUnit, slave->start), Until(lines, masterUnit, start));
    EXPECT_EQ(Until(lines, masterUnit, start), 4800);
}

TEST_F(LinkRealignTest, AnInjectedCounterOffsetComesBackAsTheBiasAndBothUnitsStartTogether)
{
    InjectedOffsetComesBackAsTheBias();
}

// The same with each unit's lines in a process of its own: the pulse
// reaches the slave's lines through the hub's line channel, and the latch
// is still read on the pulse's edge.
class LinkRealignAcrossHubTest : public LinkRealignTest {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(hub.Listen(home / "hub.sock", &error)) << error;
        ASSERT_TRUE(masterClient.Connect(hub.Path(), lines, &error)) << error;
        ASSERT_TRUE(slaveClient.Connect(hub.Path(), ownSlaveLines, &error)) << error;
        ASSERT_TRUE(morva::test::WaitUntil([&] { return hub.LineEndpoints() == 3; }));
        slaveLines = &ownSlaveLines;
        LinkRealignTest::SetUp();
    }
    void TearDown() override
    {
        LinkRealignTest::TearDown();
        masterClient.Close();
        slaveClient.Close();
        hub.Close();
    }

    morva::test::TempDir home{"linkrealign"};
    sim::LinkHub hub;
    sim::LinkLines ownSlaveLines;
    sim::LinkLinesClient masterClient, slaveClient;
};

TEST_F(LinkRealignAcrossHubTest, AnInjectedCounterOffsetComesBackAsTheBiasAndBothUnitsStartTogether)
{
    InjectedOffsetComesBackAsTheBias();
    EXPECT_EQ(slaveLines->Pulses(), 1) << "the master's pulse, through the hub";
}

// The realign data keep every bit of a position past 2^32 samples.
TEST_F(LinkRealignTest, APositionBeyondTwoToThe32SurvivesTheRealignData)
{
    slavePosition = (int64_t(1) << 32) + 0x123;
    morva::test::LogCapture log;
    ASSERT_EQ(link->RealignSlaves(), 0);
    CarryToSlave();
    Poll();
    EXPECT_EQ(log.Count("S=100000123"), 1);
}

// Realignment and the resynchronisation give up when another owner keeps
// the engine's trigger: 72 tries two ticks apart, nothing sent, no pulse.
TEST_F(LinkRealignTest, ATriggerHeldByAnotherOwnerGivesUpAfter72Tries)
{
    triggerOwner = 0x55;
    morva::test::LogCapture log;
    EXPECT_EQ(link->RealignSlaves(), -1);
    EXPECT_EQ(masterClaims, 72);
    EXPECT_EQ(log.Count("Failed to claim trigger for master alignment"), 1);
    EXPECT_TRUE(Drain().empty());

    masterClaims = 0;
    const long long before = RTXSystem::Time();
    EXPECT_EQ(link->SyncAllUnits(), 1);
    EXPECT_EQ(masterClaims, 72);
    EXPECT_GE(RTXSystem::Time() - before, 71LL * 2 * 1'000'000 / 291);
    EXPECT_EQ(log.Count("Couldn't Claim Trigger!"), 1);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(lines.Pulses(), 0);
    EXPECT_FALSE(lines.Held());
}

// A realignment that falls due while the master waits for the slaves'
// completions waits its turn: the tick that would run it does not stop
// behind the wait (which holds the line), so a slave lost meanwhile still
// ends the wait at once (43, not the wait's full time), and the
// realignment runs on a later tick.
TEST_F(LinkRealignTest, ARealignmentDueDuringAWaitForTheSlavesLetsALostSlaveEndTheWait)
{
    link->RealignFlag(1);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = link->WaitForSlaves(60, 0); });
    while (link->PendingCompletions() != 1)
        std::this_thread::yield();
    // The countdown runs out while the wait holds the line.
    for (int i = 0; i < 10; ++i)
        link->Tick();
    EXPECT_EQ(link->RealignRuns(), 0);
    EXPECT_EQ(link->RealignFlag(), 1);

    tx->PollTimeoutID(kSlaveID);
    link->Tick();
    waiter.join();
    EXPECT_EQ(result, 43);

    for (int i = 0; i < 10 && link->RealignRuns() == 0; ++i)
        link->Tick();
    EXPECT_EQ(link->RealignRuns(), 1);
    EXPECT_EQ(triggerOwner, 0);
}

// The resynchronisation: every unit held in reset, then released on one
// edge, so both counters run from 0 together whatever they were before.
// The slower polling of the reset ends whether it worked or not.
TEST_F(LinkRealignTest, SyncResetStartsEveryCounterFromZeroOnOneEdge)
{
    lines.OffsetCounter(slaveUnit, 12345);
    ASSERT_NE(lines.Counter(slaveUnit), lines.Counter(masterUnit));
    std::atomic<bool> stop{false};
    // The slaves complete every wait as soon as it is asked.
    std::thread slaves([&] {
        while (!stop) {
            if (link->PendingCompletions() > 0)
                link->SlaveCompleted();
            std::this_thread::yield();
        }
    });
    const int result = link->SyncReset();
    stop = true;
    slaves.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Drain().size(), 4u) << "NOTHING, a wait, RESET_AND_HOLD, a wait";
    EXPECT_FALSE(lines.Held());
    EXPECT_EQ(lines.Pulses(), 1);
    EXPECT_EQ(lines.Counter(slaveUnit), lines.Counter(masterUnit));
    EXPECT_EQ(tx->PollSysTimeout(), 1'000'000);
    EXPECT_EQ(triggerOwner, 0);

    // Refused the trigger: 1, and the poll time unit is back all the same.
    triggerOwner = 0x55;
    stop = false;
    std::thread again([&] {
        while (!stop) {
            if (link->PendingCompletions() > 0)
                link->SlaveCompleted();
            std::this_thread::yield();
        }
    });
    EXPECT_EQ(link->SyncReset(), 1);
    stop = true;
    again.join();
    EXPECT_EQ(tx->PollSysTimeout(), 1'000'000);
}

// A slave told to hold its reset drives its own line and is marked locked
// and aligned afresh.
TEST_F(LinkRealignTest, ResetAndHoldOnTheSlaveHoldsItsLine)
{
    slaveLink->RealignFlag(1);
    slaveLink->RealignBias(99);
    RovazUrizPacket p(0, 7);
    p.ComputeChecksum();
    EXPECT_EQ(slaveLink->ProcessPacket(p), 0);
    EXPECT_TRUE(lines.Held());
    EXPECT_EQ(slaveLink->RealignFlag(), 0);
    EXPECT_EQ(slaveLink->RealignBias(), 0);
    EXPECT_EQ(slaveLink->LocalLockedFlag(), 1);
}

}  // namespace
