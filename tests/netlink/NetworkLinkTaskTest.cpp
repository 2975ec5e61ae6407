// The network link task on its queues: a waiting tick before a waiting
// command, the command status a run leaves, the full command queue, the
// machine-link switch, the once-a-second tick and the stop request.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "NetlinkFixture.h"
#include "netlink/NetworkLinkCommands.h"
#include "platform/Thread.h"
#include "rtx/RTXSystem.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using morva::test::LogCapture;
using morva::test::WaitUntil;
using netlinktest::NetlinkTest;

namespace {

// A link whose command run and tick are doubles that keep what they saw.
class RecordingLink : public NetworkLink {
public:
    RecordingLink() : NetworkLink(8934, 8932) {}
    ~RecordingLink() override
    {
        // Ends the thread before the doubles' fields go.
        const int tid = ID();
        if (tid != -1) {
            StopFlag(1);
            platform::Interrupt(tid);
            WaitUntil([&] { return ended.load(); });
        }
    }
    void Main() override
    {
        NetworkLink::Main();
        ended = true;
    }
    int ProcessPacket(NetworkLinkPacket *packet) override
    {
        order += "C" + std::to_string(packet->Command()) + " ";
        ++commands;
        return result;
    }
    void Tick() override
    {
        order += "T ";
        ++ticks;
    }
    std::string order;  // read only after the task's steps, on the test thread
    int result = 0;
    std::atomic<int> commands{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> ended{false};
};

class NetlinkTaskTest : public NetlinkTest {
protected:
    void SetUp() override
    {
        NetlinkTest::SetUp();
        link.reset();
        rec = std::make_unique<RecordingLink>();
    }
    void TearDown() override
    {
        rec.reset();
        NetlinkTest::TearDown();
    }
    void PostTick()
    {
        RTXMessage tick;
        tick.half[0] = NetworkLink::kTickEvent;
        ASSERT_EQ(RTXQueue::SendMessage(rec->TimerQueue(), tick, -1), 0);
    }
    std::unique_ptr<RecordingLink> rec;
};

}  // namespace

TEST_F(NetlinkTaskTest, AWaitingTickRunsBeforeAWaitingCommand)
{
    ASSERT_EQ(rec->QueueEvent(new NetworkLinkPacket(1, nlcmd::PLAY, 0), 0), 1);
    ASSERT_EQ(rec->QueueEvent(new NetworkLinkPacket(1, nlcmd::STOP, 0), 0), 1);
    PostTick();
    EXPECT_EQ(rec->RunOne(-1), 0);
    EXPECT_EQ(rec->RunOne(-1), 0);
    PostTick();
    EXPECT_EQ(rec->RunOne(-1), 0);
    EXPECT_EQ(rec->RunOne(-1), 0);
    EXPECT_NE(rec->RunOne(-1), 0) << "nothing left";
    EXPECT_EQ(rec->order, "T C14 T C17 ");
}

TEST_F(NetlinkTaskTest, ARunLeavesTheCommandStatus)
{
    struct Row {
        const char *what;
        unsigned long command;
        int result;
        int status;
    };
    const Row rows[] = {
        {"a command that fails", nlcmd::PLAY, 13, NetworkLink::kCommandFailed},
        {"a command that completes", nlcmd::PLAY, 0, NetworkLink::kCommandCompleted},
        {"waiting for slaves", nlcmd::WAIT_FOR_SLAVES, 0, NetworkLink::kWaitingForSlaves},
        {"waiting for slaves that fails", nlcmd::WAIT_FOR_SLAVES, 1, NetworkLink::kCommandFailed},
    };
    for (const Row &row : rows) {
        rec->result = row.result;
        rec->Status(NetworkLink::kCommandQueued);
        ASSERT_EQ(rec->QueueEvent(new NetworkLinkPacket(1, row.command, 0), 0), 1);
        EXPECT_EQ(rec->RunOne(-1), 0);
        EXPECT_EQ(rec->Status(), row.status) << row.what;
    }
}

TEST_F(NetlinkTest, ACommandWithoutHandlerIsRefusedAsUnknown)
{
    LogCapture log;
    MORVA_DQTDebug3Flag = 1;
    ASSERT_EQ(link->QueueEvent(new NetworkLinkPacket(1, nlcmd::CLIP_VOLUME, 0), 0), 1);
    EXPECT_EQ(link->RunOne(-1), 0);
    EXPECT_EQ(link->Status(), NetworkLink::kCommandFailed);
    EXPECT_EQ(log.Count("NLNK: Received an unknown or not yet implemented command."), 1);
    EXPECT_EQ(log.Count("NetworkLink::Main(): NETWORKLINK_PACKET event received: 001 0080"), 1) << log.Text();
    EXPECT_EQ(log.Count("NetworkLink::ProcessPacket():  Command status=4"), 1);
    // A message of another type is logged and dropped.
    RTXMessage odd;
    odd.half[0] = 9;
    ASSERT_EQ(RTXQueue::SendMessage(link->CommandQueue(), odd, -1), 0);
    EXPECT_EQ(link->RunOne(-1), 0);
    EXPECT_EQ(log.Count("NetworkLink::Main(): Unknown Event received"), 1);
}

TEST_F(NetlinkTest, AFullQueueLeavesThePacketWithTheCaller)
{
    LogCapture log;
    for (int i = 0; i < NetworkLink::kQueueSize; ++i)
        ASSERT_EQ(link->QueueEvent(new NetworkLinkPacket(1, nlcmd::PLAY, 0), 0), 1) << i;
    auto extra = std::make_unique<NetworkLinkPacket>(2, nlcmd::NAME_PROJECT, 0);
    extra->SetData8(0x42);
    extra->ComputeChecksum();
    EXPECT_EQ(link->QueueEvent(extra.get(), 0), 0);
    EXPECT_EQ(log.Count("NLNK: Command Queue Full: 002 0020"), 1) << log.Text();
    // A limit refuses before the queue is full, silently.
    EXPECT_EQ(link->QueueEvent(extra.get(), 3), 0);
    EXPECT_EQ(log.Count("NLNK: Command Queue Full"), 1);
    // The 512 queued packets go with the link (the leak check watches).
}

TEST_F(NetlinkTaskTest, TheTaskTicksOnceASecondAndStopsOnRequest)
{
    LogCapture log;
    // The start line prints only when the switch is on as the task starts.
    MORVA_DQTDebug3Flag = 1;
    ASSERT_EQ(rec->Schedule(), 0);
    ASSERT_TRUE(WaitUntil([&] { return rec->Selections() == 1; })) << "idle mode is chosen at the start";
    EXPECT_EQ(rec->Mode(), NetworkLink::kIdle);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("NetworkLink::Main(): DHCPenabled=0") == 1; })) << log.Text();
    ASSERT_EQ(rec->QueueEvent(new NetworkLinkPacket(1, nlcmd::PLAY, 0), 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return rec->commands.load() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return log.Count("NetworkLink::ProcessPacket():  Command status=3") == 1; }));
    Ticks(RTXSystem::FreqToTicks(1, 1));
    ASSERT_TRUE(WaitUntil([&] { return rec->ticks.load() == 1; }));
    Ticks(RTXSystem::FreqToTicks(1, 1));
    ASSERT_TRUE(WaitUntil([&] { return rec->ticks.load() == 2; }));
    // The runtime's stop request ends the wait at once, with no tick due.
    rec->StopFlag(1);
    platform::Interrupt(rec->ID());
    EXPECT_TRUE(WaitUntil([&] { return rec->ended.load(); }));
    EXPECT_EQ(rec->ticks.load(), 2);
}

TEST_F(NetlinkTaskTest, WithTheMachineLinkOnNothingQueuedEverRuns)
{
    MORVA_machineLinkFlag = 1;
    ASSERT_EQ(rec->QueueEvent(new NetworkLinkPacket(1, nlcmd::PLAY, 0), 0), 1);
    ASSERT_EQ(rec->Schedule(), 0);
    Ticks(2 * RTXSystem::FreqToTicks(1, 1));
    rec->StopFlag(1);
    platform::Interrupt(rec->ID());
    ASSERT_TRUE(WaitUntil([&] { return rec->ended.load(); }));
    EXPECT_EQ(rec->commands.load(), 0);
    EXPECT_EQ(rec->ticks.load(), 0);
    EXPECT_EQ(rec->Selections(), 0);
    EXPECT_EQ(rec->CommandQueue()->MessageCount(), 1) << "still queued; it goes with the link";
}
