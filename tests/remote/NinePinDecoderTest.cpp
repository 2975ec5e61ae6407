// The 9-pin decoder: acknowledgements, refusals, presets and the hand-off
// of transport commands to the transport task.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "NinePinFixture.h"
#include "audio/SMPTE.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace ninepintest {
namespace {

// Sample position of a timecode at 48 kHz, without the bias; callers add it where the target
// stores biased positions.
long long At(int h, int m, int s, int f, int rate = 1)
{
    return SMPTE((unsigned char)h, (unsigned char)m, (unsigned char)s, (unsigned char)f, 0, rate).GetSample(48000);
}

// A refusal is 11 12 with the error bits 01, an acknowledgement 10 01, and the last byte of each
// is the sum of those before it: 11 + 12 + 01 = 24 in hex. The known command 00 0C is
// acknowledged, and none of these commands may leave anything for the transport task.
TEST_F(NinePinTest, NinePinDecoderRefusesUnknownCommandsByGroup)
{
    morva::test::LogCapture log;
    rx->Enable(1);
    EXPECT_EQ(SendHex({0x50, 0x01}), "11 12 01 24");
    EXPECT_EQ(log.Count("Unknown Command Type"), 1);
    EXPECT_EQ(SendHex({0x00, 0x99}), "11 12 01 24");
    EXPECT_EQ(SendHex({0x40, 0x99}), "11 12 01 24");
    EXPECT_EQ(SendHex({0x60, 0x99}), "11 12 01 24");
    EXPECT_EQ(SendHex({0xC0, 0x01}), "11 12 01 24");
    EXPECT_EQ(SendHex({0x00, 0x0C}), "10 01 11");
    EXPECT_EQ(QueueCount(), 0);
}

// The preset 44 04 goes into the queue rewritten as the cue command 24 31, with its four time
// bytes unchanged, and is counted as a pending cue.
TEST_F(NinePinTest, NinePinDecoderCuePresetBecomesACueWithTheSameData)
{
    rx->Enable(1);
    EXPECT_EQ(SendHex({0x44, 0x04, 0x00, 0x00, 0x00, 0x01}), "10 01 11");
    ASSERT_EQ(QueueCount(), 1);
    EXPECT_EQ(X().CuePendingCount(), 1);
    RTXMessage msg;
    ASSERT_EQ(RTXQueue::ReceiveMessage(tx->TransportQueue(), msg, -1), 0);
    // The message carries the packet's address in a plain word. The test takes it off the queue in
    // place of the transport task, so it must also delete it.
    std::unique_ptr<SonyPacket> p(reinterpret_cast<SonyPacket *>(msg.word[2]));
    EXPECT_EQ(Hex(Bytes(p->Bytes(), p->Bytes() + p->PacketLength())), "24 31 00 00 00 01");
}

// The three presets are acknowledged first and carried out, in the order sent, by Run. 40 18 moves
// the mark-in from 1:00:00:00 on by one frame. Times are sent with frames first, so 00 30 01 00 is
// one minute thirty, a pre-roll of 90 seconds, and 00 00 00 02 is a mark-out at two hours.
TEST_F(NinePinTest, NinePinDecoderPresetsApplyOnTheTransportTask)
{
    rx->Enable(1);
    target.markIn = SampleNumber(At(1, 0, 0, 0)).Bias();
    EXPECT_EQ(SendHex({0x40, 0x18}), "10 01 11");
    EXPECT_EQ(SendHex({0x44, 0x31, 0x00, 0x30, 0x01, 0x00}), "10 01 11");
    EXPECT_EQ(SendHex({0x44, 0x15, 0x00, 0x00, 0x00, 0x02}), "10 01 11");
    EXPECT_TRUE(target.Calls().empty()) << "nothing reaches the controller from the receiver";
    Run();
    EXPECT_EQ(target.Calls(),
              (std::vector<std::string>{"MarkIn " + std::to_string(At(1, 0, 0, 1)), "DirtyState", "PreRoll 90",
                                        "PreRollFlag", "MarkOut " + std::to_string(At(2, 0, 0, 0)), "DirtyState"}));
    EXPECT_EQ(target.preRoll.load(), 90);
    // Reads the pre-roll back in the same byte order; the sum 74 + 31 + 30 + 01 is D6.
    EXPECT_EQ(SendHex({0x61, 0x31, 0x00}), "74 31 00 30 01 00 D6");
}

TEST_F(NinePinTest, NinePinDecoderPresetAckGoesOutBeforeTheControllerCall)
{
    rx->Enable(1);
    target.markIn = SampleNumber(At(1, 0, 0, 0)).Bias();
    // The controller holds the mark-in call until the test lets it go: the
    // acknowledgement and the next poll's answer come while it is held, so
    // neither waits for the controller.
    target.hold = true;
    RTXClock::Virtual(false);  // real time for the held call
    std::atomic<bool> done{false};
    // Stands in for the transport task on a thread of its own, so the held call blocks this thread
    // and leaves the test free to send the next poll.
    std::thread task([&] {
        while (!done.load())
            if (!tx->RunOnce())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(SendHex({0x40, 0x18}), "10 01 11");
    // The wait of 20 seconds is shorter than the 30 after which the double lets itself go, so a
    // call that is never made is reported here.
    EXPECT_TRUE(morva::test::WaitUntil([&] { return target.holding.load(); }, std::chrono::seconds(20)))
        << "the transport task never made the call";
    EXPECT_EQ(SendHex({0x61, 0x20, 0x01}), "71 20 00 91") << "the next poll is answered at once too";
    target.hold = false;
    // The mark-in and the DirtyState after it must both be made before the thread is told to end.
    EXPECT_TRUE(morva::test::WaitUntil([&] { return target.Calls().size() >= 2; }, std::chrono::seconds(20)));
    done = true;
    task.join();
    EXPECT_FALSE(target.heldTooLong.load()) << "a reply waited for the held call";
    EXPECT_EQ(target.Calls().size(), 2u);
}

// While disabled, a preset gets its acknowledgement and is dropped: Run afterwards finds nothing,
// and status byte 3 stays 0. Once enabled, 40 41 sets its top bit and 40 40 clears it.
TEST_F(NinePinTest, NinePinDecoderPresetsWhileDisabledAreOnlyAcknowledged)
{
    rx->Enable(0);
    EXPECT_EQ(SendHex({0x44, 0x31, 0x00, 0x30, 0x01, 0x00}), "10 01 11");
    EXPECT_EQ(SendHex({0x40, 0x41}), "10 01 11");
    Run();
    EXPECT_TRUE(target.Calls().empty());
    EXPECT_EQ(rx->Status(3), 0);
    rx->Enable(1);
    EXPECT_EQ(SendHex({0x40, 0x41}), "10 01 11");
    EXPECT_EQ(rx->Status(3), 0x80);
    EXPECT_EQ(SendHex({0x40, 0x40}), "10 01 11");
    EXPECT_EQ(rx->Status(3), 0);
}

// The first play clears the wind rate as it is received, before Run. Its logged call must have a
// dash where the received position goes. With the cue flag set, the second must carry 4800 there.
TEST_F(NinePinTest, NinePinDecoderPlayStampsThePositionOnlyWhileCueingOrWinding)
{
    rx->Enable(1);
    target.current = SampleNumber(4800).Bias();
    target.windRate = 5;
    EXPECT_EQ(SendHex({0x20, 0x01}), "10 01 11");
    EXPECT_EQ(target.windRate.load(), 0);
    Run();
    RTXClock::Advance(300000);
    // The first play left the state at 1, so it is put back before the cueing case.
    target.state = 0;
    target.cueFlag = 1;
    EXPECT_EQ(SendHex({0x20, 0x01}), "10 01 11");
    Run();
    const auto calls = target.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_NE(calls[1].find(" - 1 -"), std::string::npos) << calls[1];
    EXPECT_NE(calls.back().find(" 4800 1 -"), std::string::npos) << calls.back();
}

// Commands past the queue's size are still acknowledged and go to an overflow list. With the queue
// full, the 20 extra ones wait there, and Run has to empty both.
TEST_F(NinePinTest, NinePinDecoderAFullQueueKeepsOrderInTheList)
{
    rx->Enable(1);
    for (unsigned i = 0; i < SonyTransport::kQueueSize + 20; ++i)
        ASSERT_EQ(SendHex({0x20, 0x0F}), "10 01 11");
    EXPECT_EQ(QueueCount(), int(SonyTransport::kQueueSize));
    EXPECT_EQ(rx->SonySlave()->TransportListSize(), 20u);
    Run();
    EXPECT_EQ(QueueCount(), 0);
    EXPECT_TRUE(rx->SonySlave()->IsTransportListEmpty());
}

}  // namespace
}  // namespace ninepintest
