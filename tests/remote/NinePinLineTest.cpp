// The 9-pin line, the frame assembler and the acknowledgements: the golden
// bytes of the line, fed as the port's words, answered byte for byte.
#include <gtest/gtest.h>

#include "NinePinFixture.h"
#include "audio/SMPTE.h"
#include "remote/sony/DataPacket.h"
#include "rtx/ErrorText.h"
#include "sim/SerialWord.h"
#include "support/LogCapture.h"

namespace ninepintest {
namespace {

TEST_F(NinePinTest, NinePinLineGoldenFrames)
{
    rx->Enable(1);
    EXPECT_EQ(SendHex({0x20, 0x01}), "10 01 11");
    EXPECT_EQ(rx->SonySlave()->GetState(), DataPacket::Idle);
    EXPECT_EQ(QueueCount(), 1) << "one record for the transport task";
    EXPECT_EQ(SendHex({0x20, 0x03}), "11 12 01 24");
    EXPECT_EQ(QueueCount(), 1);
}

TEST_F(NinePinTest, NinePinLineDisabledAcknowledgesAndQueuesNothing)
{
    rx->Enable(0);
    EXPECT_EQ(SendHex({0x20, 0x01}), "10 01 11");
    EXPECT_EQ(QueueCount(), 0);
    EXPECT_TRUE(rx->SonySlave()->IsTransportListEmpty());
}

TEST_F(NinePinTest, NinePinLineChecksumErrorNaksOnceThenTheNextFrameRuns)
{
    rx->Enable(1);
    // A wrong sum and then a good frame straight after it: one NAK, and the
    // next frame is read as a frame (no byte of it taken for the old sum).
    EXPECT_EQ(Hex(Send({0x20, 0x01, 0x22})), "11 12 04 27");
    EXPECT_EQ(Hex(Send(Frame({0x61, 0x20, 0x00}))), "70 20 90");
    EXPECT_EQ(SendHex({0x20, 0x01}), "10 01 11");
    EXPECT_EQ(rx->Errors().Count(ErrorTimer::Checksum), 1);
    EXPECT_EQ(QueueCount(), 1) << "the corrupted frame never ran";
}

TEST_F(NinePinTest, NinePinLineSilenceInAFrameNaksTimeOut)
{
    EXPECT_TRUE(Send({0x20, 0x01}).empty());
    EXPECT_EQ(Hex(Silence()), "11 12 80 A3");
    // Waiting for the checksum alone is a frame left incomplete too.
    EXPECT_TRUE(Send({0x20, 0x01, 0x21, 0x20, 0x01}).size() == 3);
    EXPECT_EQ(Hex(Silence()), "11 12 80 A3");
    EXPECT_TRUE(Silence().empty()) << "a silence between frames is not answered";
    EXPECT_EQ(SendHex({0x61, 0x20, 0x00}), "70 20 90") << "the next byte starts a new frame";
}

TEST_F(NinePinTest, NinePinLineErrorWordsNakAndDropTheFrame)
{
    rx->Enable(1);
    const struct {
        int word;
        const char *reply;
        int kind;
    } rows[] = {
        {serialword::kParity | 0x21, "11 12 10 33", ErrorTimer::Parity},       // parity error on a byte
        {serialword::kFraming | 0x21, "11 12 40 63", ErrorTimer::Framing},     // framing error
        {serialword::kReceiveFifoError, "11 12 20 43", ErrorTimer::SlowTask},  // the card's queue overflowed
        {serialword::kOverrun, "", ErrorTimer::SlowISR},                       // receiver overrun: reset only
        {serialword::kBreak | 0x21, "", -1},                                   // break: reset only
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.word);
        Send({0x20});
        sent.clear();
        rx->ReceiveWord(r.word);
        EXPECT_EQ(Hex(sent), r.reply);
        if (r.kind >= 0) {
            EXPECT_GE(rx->Errors().Count(r.kind), 1);
        }
        // The started frame was dropped: 01 21 is not its end.
        EXPECT_EQ(SendHex({0x61, 0x20, 0x00}), "70 20 90");
    }
    EXPECT_EQ(QueueCount(), 0);
}

TEST_F(NinePinTest, NinePinLineResponseSizesOutsideTheFrameAreRefused)
{
    unsigned char f[20] = {0x10, 0x01};
    EXPECT_EQ(rx->SonySlave()->SendResponse(f, 2), 1);
    EXPECT_EQ(rx->SonySlave()->SendResponse(f, 19), 1);
    EXPECT_TRUE(sent.empty());
}

TEST_F(NinePinTest, NinePinLineEnableLogsAndFollowsTheLocalBit)
{
    morva::test::LogCapture log;
    rx->Enable(1);
    rx->Enable(1);
    EXPECT_EQ(log.Count("Starting SONY !!"), 1);
    EXPECT_EQ(ninepin::NINEPIN_debugFlag.load(), 1);
    EXPECT_EQ(rx->Status(0, 0), 0);
    rx->Enable(0);
    EXPECT_EQ(log.Count("Disabling SONY !!"), 1);
    EXPECT_EQ(ninepin::NINEPIN_debugFlag.load(), 0);
    EXPECT_EQ(rx->Status(0, 0), 1);
    EXPECT_EQ(SendHex({0x61, 0x20, 0x01}), "71 20 01 92") << "the local bit while disabled";
}

// ---- the timecode field ---------------------------------------------------------

class NinePinField : public DataPacket {
public:
    explicit NinePinField(const Bytes &frame)
    {
        for (size_t i = 0; i < frame.size(); ++i)
            buffer[i] = frame[i];
    }
    void Process() override {}
    void ChecksumError() override {}
};

TEST(NinePinLineTimecode, ShortFieldsReadAsZeroAndFlagBitsAreMasked)
{
    const struct {
        Bytes frame;
        int h, m, s, f, sub;
    } rows[] = {
        {{0x42, 0x31, 0x12, 0x34}, 0, 0, 34, 12, 0},
        {{0x44, 0x31, 0x52, 0x34, 0x56, 0x01}, 1, 56, 34, 12, 0},  // drop-frame bit ignored
        {{0x45, 0x31, 0x10, 0x00, 0x00, 0x01, 0x40}, 1, 0, 0, 10, 50},
        {{0x45, 0x31, 0x10, 0x00, 0x00, 0x01, 0x99}, 1, 0, 0, 10, 98},  // subframes at most 79
    };
    for (const auto &r : rows) {
        NinePinField p(r.frame);
        SMPTE tc;
        p.GetSMPTETime(tc, 0, 1);
        EXPECT_EQ(tc.GetHours(), r.h);
        EXPECT_EQ(tc.GetMinutes(), r.m);
        EXPECT_EQ(tc.GetSeconds(), r.s);
        EXPECT_EQ(tc.GetFrames(), r.f);
        EXPECT_EQ(tc.GetSubFrames(), r.sub);
    }
}

TEST(NinePinLineTimecode, DropFrameFieldCarriesItsFlag)
{
    const SMPTE at(1, 0, 0, 2, 0, 3);
    unsigned char out[5];
    ninepin::SetSMPTETime(out, at.GetSample(48000), 3, 48000);
    EXPECT_EQ(Hex(Bytes(out, out + 5)), "42 00 00 01 00");
}

}  // namespace
}  // namespace ninepintest
