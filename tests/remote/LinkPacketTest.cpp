// The link frame: building, checksum, the receive assembler, the rephaser
// and the command names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "rtx/ErrorText.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The frame is laid out as destination, command, length, data and checksum. SetData is skipped for
// empty data, and the checksum is computed last because it has to cover everything set before it.
// An empty frame is 4 bytes and one with 5 data bytes is 9.
Bytes Frame(unsigned char dest, unsigned char cmd, const Bytes &data)
{
    RovazUrizPacket p(dest, cmd);
    if (!data.empty())
        p.SetData(data.data(), int(data.size()));
    p.ComputeChecksum();
    return Bytes(p.Data(), p.Data() + p.PacketSize());
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &b : parts)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

// XOR with a nonzero value always changes the last byte, so the sum can no longer be zero (f9
// becomes a3). The length byte stays right, so the receiver still takes in the whole frame before
// it fails.
Bytes BadSum(Bytes frame)
{
    frame.back() ^= 0x5A;
    return frame;
}

struct Fed {
    std::vector<int> commands;  // of every frame completed, in order
    int checksums = 0;
    int protocols = 0;
    int rephased = 0;
};

// One packet and one rephaser serve the whole stream, so the state left by a bad frame affects the
// bytes after it. Errors are counted by the ErrorTimer, but rephasing shows only in the log, so
// the capture has to exist before the first byte is fed.
Fed Feed(const Bytes &stream, bool resetAfterFirstError = false)
{
    morva::test::LogCapture log;
    ErrorTimer errors("Mvlink");
    RovazUrizPacket packet(0, 0);
    RovazUrizRephaser rephaser;
    Fed fed;
    bool reset = false;
    for (unsigned char b : stream) {
        RovazUrizPacket::Step step = RovazUrizReceiveByte(packet, rephaser, b, &errors);
        if (step == RovazUrizPacket::kComplete) {
            fed.commands.push_back(packet.Command());
            // The packet is reused, so its command is read before this reset readies it for the
            // next frame.
            packet.Reset();
        } else if (step == RovazUrizPacket::kFailed && resetAfterFirstError && !reset) {
            // The pause after a bad frame: the receiver's read time-out.
            packet.Reset();
            // With both cleared, the next byte starts a new frame instead of being spent on
            // finding the phase. The flag allows this once per stream.
            rephaser.Reset();
            reset = true;
        }
    }
    fed.checksums = errors.Count(ErrorTimer::Checksum);
    fed.protocols = errors.Count(ErrorTimer::Protocol);
    fed.rephased = log.Count("We have rephased again.");
    errors.Stop();
    return fed;
}

TEST(LinkPacket, EmptyPacketIsFourBytesWithLengthTwo)
{
    Bytes f = Frame(3, 5, {});
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], 3);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 2);
    // Here 3 + 5 + 2 = 10, so the checksum is 246. The cast is needed because the bytes are added
    // as int and would give 256.
    EXPECT_EQ(uint8_t(f[0] + f[1] + f[2] + f[3]), 0);
}

TEST(LinkPacket, FramingTable)
{
    Bytes a = Frame(0, 11, {1, 2, 3, 4, 5});
    Bytes b = Frame(2, 24, {1});
    Bytes c = Frame(0, 5, {});
    // 124 data bytes give length 126 and 128 bytes on the line.
    Bytes full = Frame(0, 38, Bytes(124, 0x77));
    // After an error one good frame is used up to find the phase, so its command is missing from
    // the list: with length 127, frame a (11) is lost and b (24) arrives. A frame of length 1 has
    // no separate checksum byte; 2 + 253 + 1 = 256 is already zero in 8 bits.
    struct Case {
        const char *name;
        Bytes stream;
        bool pause;
        std::vector<int> commands;
        int checksums, protocols, rephased;
    } cases[] = {
        {"three good frames", Join({a, b, c}), false, {11, 24, 5}, 0, 0, 0},
        {"largest frame", Join({full, c}), false, {38, 5}, 0, 0, 0},
        {"length 0 fails at once", Join({{0, 5, 0}}), false, {}, 0, 1, 0},
        {"length 1 ends at the length byte", Join({{2, 253, 1}, c}), false, {253, 5}, 0, 0, 0},
        {"length 127 refused, later bytes rephase", Join({{0, 5, 127, 9, 9}, a, b}), false, {24}, 0, 1, 1},
        {"checksum error: next frame only rephases", Join({BadSum(a), b, c}), false, {5}, 1, 0, 1},
        {"checksum error then pause", Join({BadSum(a), b, c}), true, {24, 5}, 1, 0, 0},
        {"bad frame of 128 bytes then noise", Join({BadSum(full), Bytes(300, 0xEE), a, c}), false, {5}, 1, 0, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Fed fed = Feed(k.stream, k.pause);
        EXPECT_EQ(fed.commands, k.commands);
        EXPECT_EQ(fed.checksums, k.checksums);
        EXPECT_EQ(fed.protocols, k.protocols);
        EXPECT_EQ(fed.rephased, k.rephased);
    }
}

TEST(LinkPacket, LengthOf127AndAboveIsRefused)
{
    morva::test::LogCapture log;
    for (int length : {127, 128, 255}) {
        RovazUrizPacket p(0, 5);
        p.Length(126);
        // The refused value must leave the earlier 126 in place.
        p.Length(uint8_t(length));
        EXPECT_EQ(p.Length(), 126);
        EXPECT_NE(p.ErrorFlag(), 0);
    }
    // Three lengths are refused, but only 127 is 7f in hex; 128 and 255 are 80 and ff.
    EXPECT_EQ(log.Count("MPKT: Command length=7fH exceeds data size"), 1);
    // A sender that appends more than 124 data bytes gets the same refusal
    // and the buffer is never written past its end.
    RovazUrizPacket big(0, 38);
    for (int i = 0; i < 200; ++i)
        big.SetData8(uint8_t(i));
    big.ComputeChecksum();
    EXPECT_NE(big.ErrorFlag(), 0);
    EXPECT_EQ(big.StreamCount(), RovazUrizPacket::kMaxSize);
    // Data starts at index 3, so index 127 holds the append with i = 124, and a read at 128 gives
    // 0.
    EXPECT_EQ(big.Data8(127), 124);
    EXPECT_EQ(big.Data8(128), 0);
}

TEST(LinkPacket, SequentialAndRandomAccessAgree)
{
    RovazUrizPacket p(1, 12);
    p.SetData8(0xA1);
    p.SetData16(0xB2C3);
    // Only the low 24 bits are kept; the leading FF is dropped.
    p.SetData24(0xFFD4E5F6);
    p.SetData32(0x01020304);
    // 3 header bytes and 1 + 2 + 3 + 4 data bytes.
    EXPECT_EQ(p.StreamCount(), 13);
    EXPECT_EQ(p.Data8(3), 0xA1);
    EXPECT_EQ(p.Data16(4), 0xB2C3);
    EXPECT_EQ(p.Data24(6), 0xD4E5F6u);
    EXPECT_EQ(p.Data32(9), 0x01020304u);
    EXPECT_EQ(p.Data8(4), 0xC3);  // least significant byte first
    p.Data24(6, 0x123456);
    // Reading the command takes the position from 13 back to 3, so the next sequential read
    // returns the first data byte.
    EXPECT_EQ(p.GetCommand(), 12);
    EXPECT_EQ(p.GetData8(), 0xA1);
    // The copy takes over the read position, 4, and then moves on alone: its reads leave p at 4.
    RovazUrizPacket half(p);
    EXPECT_EQ(half.StreamCount(), 4);
    EXPECT_EQ(half.GetData16(), 0xB2C3);
    EXPECT_EQ(half.GetData24(), 0x123456u);
    EXPECT_EQ(half.GetData32(), 0x01020304u);
    EXPECT_EQ(p.StreamCount(), 4);
}

TEST(LinkPacket, DumpFollowsTheDebugLevel)
{
    struct Case {
        int level;
        unsigned char cmd;
        bool printed;
    } cases[] = {{0, 5, false}, {1, 5, true}, {1, 9, false}, {1, 10, false}, {2, 9, true}, {2, 10, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.level * 100 + k.cmd);
        morva::test::LogCapture log;
        MORVA_linkCommDebugFlag = k.level;
        Bytes f = Frame(0, k.cmd, {});
        RovazUrizPacket::Dump(f.data(), "Recd Packet");
        // The flag outlives this loop, so it is put back to 0 before anything is checked.
        MORVA_linkCommDebugFlag = 0;
        std::string line = std::string("Recd Packet: 00 ") + (k.cmd == 5 ? "05 02 f9 NOTHING" : "");
        EXPECT_EQ(log.Count("Recd Packet:"), k.printed ? 1 : 0);
        if (k.printed && k.cmd == 5) {
            EXPECT_EQ(log.Count(line), 1) << log.Text();
        }
    }
}

TEST(LinkPacket, CommandNames)
{
    EXPECT_STREQ(RovazUriz::CommandName(0), "SCAN_ALL_SLAVES");
    EXPECT_STREQ(RovazUriz::CommandName(25), "EDIT_SLAVES");
    EXPECT_STREQ(RovazUriz::CommandName(54), "MOVE_AUDIO");
    EXPECT_STREQ(RovazUriz::CommandName(63), "FLATTEN_PROJECT_FILES");
    // Codes in the gap and past the last name, up to the largest byte, must give the placeholder.
    for (int code : {55, 56, 57, 58, 59, 60, 64, 65, 66, 200, 255})
        EXPECT_STREQ(RovazUriz::CommandName(uint8_t(code)), "?UnknownMvlinkCmd?") << code;
}

}  // namespace
