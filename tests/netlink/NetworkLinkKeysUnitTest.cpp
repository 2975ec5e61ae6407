// The transport and track keys end to end: tools/netremote.py as the
// controller on the loopback, a started unit (controller, link, receiver,
// transmitter) on real sockets, the controller's own state as the judge.
#include "NetUnitFixture.h"
#include "netlink/NetworkLinkCommands.h"
#include "support/LogCapture.h"

using morva::test::LogCapture;
using morva::test::WaitUntil;
using netlinktest::Has;
using netlinktest::NetUnitTest;

namespace {

// Runs the client's command against the unit from `client`; its output.
std::string Key(const std::string &unit, const std::string &client, const std::string &args, int *status,
                int timeout = 10)
{
    // `args` goes into the shell line unquoted, so one string can hold the command, its operands
    // and its options. The client's exit status comes back through `status`, and the timeout is
    // handed to the client in seconds.
    return morva::test::Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tools/netremote.py " + args + " --unit " + unit +
                                  " --bind " + client + " --timeout " + std::to_string(timeout),
                              status);
}

}  // namespace

TEST_F(NetUnitTest, PlayAndStopFromTheNetworkMoveAndStopTheTransport)
{
    StartUnit("127.0.0.31");
    LogCapture log;
    int status = 0;
    std::string out = Key(unitAddress, "127.0.1.31", "play --return", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Has(out, {"SLAVE_RETURN_DATA", "answers=PLAY", "type=1", "size=4", "code=0"})) << out;
    // The reply confirms the command, not the transport's movement, so the state is polled for.
    EXPECT_TRUE(WaitUntil([&] { return controller->State() == Controller::Playing; }))
        << testing::PrintToString(engine->Ops());
    out = Key(unitAddress, "127.0.1.31", "stop --ack", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Has(out, {"SLAVE_ACK", "acked=STOP"})) << out;
    EXPECT_TRUE(WaitUntil([&] { return controller->State() == Controller::Stopped; }));
    // One line for each command shows that the unit took each of them once.
    EXPECT_EQ(log.Count("DQT Received PLAY command"), 1);
    EXPECT_EQ(log.Count("DQT Received STOP command"), 1);
}

TEST_F(NetUnitTest, ArmTracksFromTheNetworkLeavesExactlyThoseTracksArmed)
{
    StartUnit("127.0.0.32");
    engine->InstalledAudio(PhysicalChannelMask::AllTracks());
    // Tracks 3 and 30 armed before.
    LogicalChannelMask before;
    // SetTrack counts from 0, so 2 and 29 are tracks 3 and 30.
    before.SetTrack(2);
    before.SetTrack(29);
    // ArmMask takes physical channels, so the logical mask has to be converted first.
    controller->ArmMask(controller->Logical2PhysicalMask(before));
    int status = 0;
    const std::string out = Key(unitAddress, "127.0.1.32", "arm-tracks 1,2 --return", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Has(out, {"answers=ARM_TRACKS", "code=0"})) << out;
    LogicalChannelMask armed, monitored;
    controller->GetArmStatus(&armed, &monitored);
    // Bits 0 and 1 are tracks 1 and 2. Had the command added to the armed tracks, bits 2 and 29
    // would still be set and the low word would be 0x20000007.
    EXPECT_EQ(armed, LogicalChannelMask(0x3, 0));
}

TEST_F(NetUnitTest, AnUnknownCommandAnswersThirteen)
{
    StartUnit("127.0.0.33");
    int status = 0;
    // Flags 2 asks for return data, since without a reply the code couldn't be seen.
    const std::string out = Key(unitAddress, "127.0.1.33", "send 95 0102 --flags 2", &status, 2);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Has(out, {"SLAVE_RETURN_DATA", "type=1", "code=13"})) << out;
    // The status is set by the unit's own thread and may change after the reply has reached the
    // client.
    EXPECT_TRUE(WaitUntil([&] { return link->Status() == NetworkLink::kCommandFailed; }));
}
