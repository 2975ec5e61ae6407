// The 9-pin status, sense and timecode replies.
#include <gtest/gtest.h>
#include <ltc.h>

#include "NinePinFixture.h"
#include "audio/SMPTE.h"
#include "support/LtcSource.h"

namespace ninepintest {
namespace {

using morva::test::LtcSource;

// Fixed requests are held against fixed replies. The low digit of the status request's data byte
// gives the number of bytes returned: 0A draws ten behind a 7A head, 05 draws five behind 75, and
// 00 draws just the head and the checksum. Where substr cuts a reply the checksum is left out: 17
// characters are six bytes of two digits with five spaces between.
TEST_F(NinePinTest, NinePinRepliesGoldenTable)
{
    rx->Enable(1);
    target.rate = 1;
    EXPECT_EQ(SendHex({0x00, 0x11}), "12 11 D1 B0 A4");
    EXPECT_EQ(SendHex({0x61, 0x20, 0x0A}), "7A 20 00 20 02 00 00 00 00 00 00 00 BC");
    EXPECT_EQ(SendHex({0x61, 0x20, 0x00}), "70 20 90");
    EXPECT_EQ(SendHex({0x61, 0x20, 0x05}), "75 20 00 20 02 00 00 B7") << "the status alone, no ACK";
    // The time goes out frames first, so 01:02:03:04 is read back as 04 03 02 01. The double holds
    // its position biased, hence Bias() on the plain sample count.
    target.current = SampleNumber(SMPTE(1, 2, 3, 4, 0, 1).GetSample(48000)).Bias();
    EXPECT_EQ(SendHex({0x61, 0x0A, 0x11}).substr(0, 29), "78 08 04 03 02 01 00 00 00 00");
    EXPECT_EQ(SendHex({0x61, 0x0C, 0x04}).substr(0, 17), "74 00 04 03 02 01");
    EXPECT_EQ(SendHex({0x61, 0x0C, 0x01}).substr(0, 17), "74 04 04 03 02 01");
    EXPECT_EQ(SendHex({0x61, 0x0C, 0x10}), "74 05 00 00 00 00 79");
    EXPECT_EQ(SendHex({0x60, 0x0C}), "70 00 70") << "a request without data reads data 0";
    // 90 seconds come back as 30 in the seconds field and 01 in the minutes field.
    target.preRoll = 90;
    EXPECT_EQ(SendHex({0x61, 0x31, 0x00}), "74 31 00 30 01 00 D6");
    EXPECT_EQ(SendHex({0x61, 0x36, 0x00}), "71 36 00 A7");
    rx->Enable(0);
    EXPECT_EQ(SendHex({0x61, 0x20, 0x01}), "71 20 01 92");
}

// In these rows the id goes with the second type byte (1C, 24, 00, B0 for ids 0 to 3) and the rate
// code with the low digit of the first (0, 1, 2, 2 for codes 5, 1, 0, 6). The id 9 draws two zero
// bytes.
TEST_F(NinePinTest, NinePinRepliesDeviceTypeByIdAndRate)
{
    const struct {
        int id, rate;
        const char *reply;
    } rows[] = {{0, 5, "12 11 10 1C 4F"},
                {1, 1, "12 11 51 24 98"},
                {2, 0, "12 11 32 00 55"},
                {3, 6, "12 11 D2 B0 A5"},
                {9, 5, "12 11 00 00 23"}};
    for (const auto &r : rows) {
        target.sonyId = r.id;
        target.rate = r.rate;
        EXPECT_EQ(SendHex({0x00, 0x11}), r.reply) << r.id;
    }
}

TEST_F(NinePinTest, NinePinRepliesStatusBitsFollowTheTransport)
{
    rx->Enable(1);
    const struct {
        int state, direction;
        const char *bytes;  // status bytes 1 and 2
    } rows[] = {
        {1, 1, "71 20 01 80 13"},  // playing forward, normal speed
        {2, 1, "71 20 03 80 15"},  // recording
        {3, 0, "71 20 08 04 9E"},  // rewinding, moving
        {0, 0, "71 20 20 06 B8"},  // stopped in reverse: still, reverse
    };
    for (const auto &r : rows) {
        target.state = r.state;
        target.direction = r.direction;
        target.windRate = r.state == 3 ? 96000 : 0;
        const std::string s = SendHex({0x61, 0x20, 0x12});
        // The first six characters of a row are skipped and the head 72 20 is compared in their
        // place. The last byte of a row is the checksum for that head: 72 + 20 + 01 + 80 is 113 in
        // hex, which leaves 13.
        EXPECT_EQ(s.substr(0, 5) + " " + s.substr(6), std::string("72 20 ") + (r.bytes + 6)) << r.state;
    }
}

TEST_F(NinePinTest, NinePinRepliesCurrentTimeMatchesLtcFrameNumbering)
{
    const struct {
        LtcSource::Rate ltc;
        int code;
    } rates[] = {{LtcSource::Fps25, 1}, {LtcSource::Fps2997Drop, 3}, {LtcSource::Fps30, 5}, {LtcSource::Fps24, 0}};
    for (const auto &r : rates) {
        target.rate = r.code;
        const int fps = GetMaxSMPTEFrames(r.code);
        LtcSource src(r.ltc, 1, 0, 59, 50);
        for (int i = 0; i < 600; ++i, src.Next()) {
            const SMPTETimecode t = src.Time();
            const long long pos = SMPTE(t.hours, t.mins, t.secs, t.frame, 0, r.code).GetSample(48000);
            target.current = SampleNumber(pos).Bias();
            const Bytes reply = Send(Frame({0x61, 0x0C, 0x01}));
            ASSERT_EQ(reply.size(), 7u);
            // The drop-frame codes add 0x40 to the frames byte: frame 12 is 0x12 in BCD and goes
            // out as 0x52.
            const int df = (r.code == 3 || r.code == 4) ? 0x40 : 0;
            const auto bcd = [](int v) { return (unsigned char)((v / 10) << 4 | v % 10); };
            // Bytes 2 to 5 hold the time; the two head bytes and the checksum are left out of the
            // comparison.
            EXPECT_EQ(Hex(Bytes(reply.begin() + 2, reply.begin() + 6)),
                      Hex(Bytes{(unsigned char)(bcd(t.frame) | df), bcd(t.secs), bcd(t.mins), bcd(t.hours)}))
                << r.code << " frame " << i << " of " << fps;
        }
    }
}

TEST_F(NinePinTest, NinePinRepliesDriftingOffsetIsATriangleOnTheVirtualClock)
{
    target.rate = 1;
    target.cueAndGo = 1;
    target.fakeOut = 1;
    target.current = SampleNumber(SMPTE(1, 0, 0, 0, 0, 1).GetSample(48000)).Bias();
    RTXClock::Advance(20000);
    Send(Frame({0x61, 0x0C, 0x01}));
    const int first = rx->SonySlave()->DitherFactor();
    Send(Frame({0x61, 0x0C, 0x01}));
    EXPECT_EQ(rx->SonySlave()->DitherFactor(), first) << "within 11111 µs nothing changes";
    int top = -1000, bottom = 1000, turns = 0, last = first, dir = 0;
    for (int i = 0; i < 400; ++i) {
        // One microsecond past the 11111 within which the offset holds still, so each pass may
        // move it.
        RTXClock::Advance(11112);
        const Bytes reply = Send(Frame({0x61, 0x0C, 0x01}));
        const int f = rx->SonySlave()->DitherFactor();
        EXPECT_GE(f, -300);
        EXPECT_LE(f, 300);
        // The frames field moves with the offset: within 3 frames of 00.
        const int frames = (reply[2] >> 4) * 10 + (reply[2] & 0x0F);
        // Rate code 1 counts 25 frames, so an offset of up to 3 frames below 00 wraps to 22, 23 or
        // 24.
        EXPECT_TRUE(frames <= 3 || frames >= 22) << frames;
        const int d = f > last ? 1 : f < last ? -1 : 0;
        // A pass without movement leaves dir alone, so a flat spot at a peak is not counted as a
        // turn of its own.
        if (d && dir && d != dir)
            ++turns;
        if (d)
            dir = d;
        last = f;
        top = std::max(top, f);
        bottom = std::min(bottom, f);
    }
    EXPECT_EQ(top, 300);
    EXPECT_EQ(bottom, -300);
    EXPECT_GE(turns, 4);
    target.state = 1;
    const int before = rx->SonySlave()->DitherFactor();
    RTXClock::Advance(50000);
    Send(Frame({0x61, 0x0C, 0x01}));
    EXPECT_EQ(rx->SonySlave()->DitherFactor(), before) << "no offset while playing";
}

TEST_F(NinePinTest, NinePinRepliesSenseDataOfArmingAndSyncOffset)
{
    // Status byte 5 comes back as the first data byte, 05, and the armed mask 0x0300FF follows it
    // low byte first as FF 00 03. The request 12 starts at byte 1, so it skips the 05 and returns
    // FF 00.
    rx->Status(char(0), 5, (unsigned char)0x05);
    target.armed.Mask(0, 0x0300FF);
    EXPECT_EQ(SendHex({0x61, 0x30, 0x04}), "74 30 05 FF 00 03 AB");
    EXPECT_EQ(SendHex({0x61, 0x30, 0x12}), "72 30 FF 00 A1");
    target.syncOffset = SMPTE(0, 0, 1, 0, 0, 1).GetSample(48000);
    EXPECT_EQ(SendHex({0x61, 0x78, 0x00}), "76 78 00 00 01 00 00 00 EF");
}

}  // namespace
}  // namespace ninepintest
