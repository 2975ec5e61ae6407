// The packet of the network remote: building, the little-endian fields,
// the checksum, the readers' bounds, and assembly through the receiver's
// path with its length, checksum and protocol errors.
#include <gtest/gtest.h>

#include <cstring>

#include "NetlinkFixture.h"
#include "netlink/NetworkLinkCommands.h"
#include "support/LogCapture.h"

using morva::test::LogCapture;
using netlinktest::Bytes;
using netlinktest::NetlinkTest;
using netlinktest::Packet;
using netlinktest::Signal;

namespace {

Bytes BytesOf(const NetworkLinkPacket &p, int from, int n) { return Bytes(p.Data() + from, p.Data() + from + n); }

}  // namespace

TEST(NetworkLinkPacketTest, APacketWithoutDataIsSixteenBytesThatSumToZero)
{
    NetworkLinkPacket p(0x05, nlcmd::PLAY, 0xBEEF);
    p.SetFlag(NetworkLinkPacket::kWantsAck);
    p.SetFlag(NetworkLinkPacket::kWantsReturnData);
    EXPECT_FALSE(p.MoreBytes());
    EXPECT_EQ(p.BytesLeft(), 0);
    p.ComputeChecksum();
    EXPECT_EQ(p.Length(), 1u);
    EXPECT_EQ(p.PacketSize(), 16);
    // The header as the protocol's table lays it out.
    EXPECT_EQ(BytesOf(p, 0, 15), (Bytes{0x05, 14, 0, 0, 0, 1, 10, 0, 0xEF, 0xBE, 0x03, 1, 0, 0, 0}));
    unsigned sum = 0;
    for (int i = 0; i < 15; ++i)
        sum += p.Data()[i];
    EXPECT_EQ(p.Data()[15], (unsigned char)(0x100 - (sum & 0xFF)));
    const unsigned char first = p.Data()[15];
    p.ComputeChecksum();
    EXPECT_EQ(p.Data()[15], first) << "computing the checksum twice gives the same byte";
    EXPECT_FALSE(p.MoreBytes());

    // With data, too: the stamp depends on header and data only.
    NetworkLinkPacket q(0xFF, nlcmd::NAME_TRACK, 7);
    q.SetData8(3);
    q.SetData("Vox", 3);
    q.ComputeChecksum();
    const unsigned char once = q.Data()[q.PacketSize() - 1];
    q.ComputeChecksum();
    EXPECT_EQ(q.Data()[q.PacketSize() - 1], once);
    EXPECT_EQ(q.Length(), 5u);
    EXPECT_EQ(q.UniqueTag(), 7);
    EXPECT_TRUE(q.IsBroadcast());
}

TEST(NetworkLinkPacketTest, WritersAndReadersAreLittleEndian)
{
    struct Row {
        const char *what;
        void (*write)(NetworkLinkPacket &);
        Bytes bytes;
    };
    const Row rows[] = {
        {"8-bit", [](NetworkLinkPacket &p) { p.SetData8(0xA5); }, {0xA5}},
        {"16-bit", [](NetworkLinkPacket &p) { p.SetData16(0x1234); }, {0x34, 0x12}},
        {"24-bit: the three low bytes, no fourth",
         [](NetworkLinkPacket &p) { p.SetData24(0xFFABCDEF); },
         {0xEF, 0xCD, 0xAB}},
        {"32-bit", [](NetworkLinkPacket &p) { p.SetData32(0x89ABCDEF); }, {0xEF, 0xCD, 0xAB, 0x89}},
        {"raw bytes", [](NetworkLinkPacket &p) { p.SetData("\x01\x02\x03", 3); }, {1, 2, 3}},
        {"random access leaves the stream where it is",
         [](NetworkLinkPacket &p) {
             p.Data16(20, 0x0102);
             p.Data24(22, 0x030405);
             p.Data32(25, 0x06070809);
             p.Data8(29, 0x0A);
             p.SetData8(0x77);
         },
         {0x77, 0, 0, 0, 0, 0x02, 0x01, 0x05, 0x04, 0x03, 0x09, 0x08, 0x07, 0x06, 0x0A}},
    };
    for (const Row &row : rows) {
        NetworkLinkPacket p(1, nlcmd::SET_TIME, 0);
        row.write(p);
        EXPECT_EQ(BytesOf(p, 15, int(row.bytes.size())), row.bytes) << row.what;
    }

    // Read back at the stream position and at fixed offsets.
    NetworkLinkPacket p(1, nlcmd::SET_TIME, 0);
    p.SetData8(0x11);
    p.SetData24(0x223344);
    p.SetData32(0x55667788);
    p.SetData("xy", 2);
    p.ComputeChecksum();
    EXPECT_EQ(p.Data24(16), 0x223344u);
    EXPECT_EQ(p.Data32(19), 0x55667788u);
    NetworkLinkPacket r(0, 0, 0);
    r.SetData(p.Data(), int(p.PacketSize()), 1);
    EXPECT_EQ(r.StreamCount(), 15) << "a whole raw packet copied in leaves the stream position";
    EXPECT_EQ(r.Command(), unsigned(nlcmd::SET_TIME));
    EXPECT_EQ(r.BytesLeft(), 10);
    EXPECT_EQ(r.GetData8(), 0x11);
    EXPECT_EQ(r.GetData24(), 0x223344u);
    EXPECT_EQ(r.GetData32(), 0x55667788u);
    char two[2];
    EXPECT_TRUE(r.MoreBytes());
    r.GetData(two, 2);
    EXPECT_EQ(std::string(two, 2), "xy");
    EXPECT_FALSE(r.MoreBytes()) << "after the last data byte";
    EXPECT_EQ(r.BytesLeft(), 0);
}

TEST(NetworkLinkPacketTest, RawCopyReplacesTheHeaderAndKeepsTheStreamPosition)
{
    NetworkLinkPacket p(3, nlcmd::PLAY, 99);
    p.SetData32(0xCAFEF00D);
    const Bytes raw = Packet(nlcmd::LOCK_DVD_DRIVE, Signal(6), 0x02);
    p.SetData(raw.data(), int(raw.size()), 1);
    EXPECT_EQ(p.StreamCount(), 19);
    EXPECT_EQ(p.Command(), unsigned(nlcmd::LOCK_DVD_DRIVE));
    EXPECT_EQ(p.DestID(), 0xFF);
    EXPECT_EQ(p.Flags(), 0x02);
    EXPECT_EQ(p.Length(), 7u);
    EXPECT_EQ(BytesOf(p, 0, int(raw.size())), raw);
    // Another mode is the plain stream copy.
    p.SetData("\x09", 1, 0);
    EXPECT_EQ(p.StreamCount(), 20);
    EXPECT_EQ(p.Data8(19), 9);
}

TEST(NetworkLinkPacketTest, ReadersNeverLeaveThePacketsData)
{
    // A 3-byte body: every field due past it reads as zeros, and the bytes
    // after the checksum (here: signal left in the buffer) are never seen.
    Bytes raw = Packet(nlcmd::NAME_TRACK, {0x41, 0x42, 0x43});
    raw.insert(raw.end(), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    NetworkLinkPacket p(0, 0, 0);
    p.SetData(raw.data(), int(raw.size()), 1);
    EXPECT_EQ(p.GetData8(), 0x41);
    EXPECT_EQ(p.BytesLeft(), 2);
    EXPECT_EQ(p.GetData32(), 0x4342u) << "two data bytes, then nothing";
    EXPECT_FALSE(p.MoreBytes());
    EXPECT_EQ(p.GetData24(), 0u);
    unsigned char out[8];
    std::memset(out, 0x5A, sizeof out);
    p.GetData(out, 8);
    EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0));

    // A Length beyond the buffer (a packet that never passed assembly) is
    // read only up to the buffer's end.
    NetworkLinkPacket big(0, 0, 0);
    big.Data32(NetworkLinkPacket::kLengthAt, 0xFFFFFFF0u);
    EXPECT_EQ(big.BytesLeft(), NetworkLinkPacket::kMaxSize - 15);
    unsigned char tail[4000];
    big.GetData(tail, sizeof tail);
    EXPECT_FALSE(big.MoreBytes() && big.BytesLeft() > 0);
    EXPECT_EQ(big.GetData32(), 0u);

    // A writer past the buffer's end writes nothing and spoils the packet.
    NetworkLinkPacket full(0, nlcmd::WRITE_NOTE, 0);
    const Bytes data = Signal(NetworkLinkPacket::kMaxData);
    full.SetData(data.data(), int(data.size()));
    EXPECT_FALSE(full.ErrorFlag());
    full.ComputeChecksum();
    EXPECT_EQ(full.PacketSize(), NetworkLinkPacket::kMaxSize);
    full.SetData32(0x01020304);
    full.SetData(data.data(), 9);
    EXPECT_TRUE(full.ErrorFlag());
}

TEST(NetworkLinkPacketTest, ALengthAboveTheLargestIsRefusedAndLeftUnset)
{
    LogCapture log;
    NetworkLinkPacket p(1, nlcmd::PLAY, 0);
    p.Length(1475);
    EXPECT_FALSE(p.ErrorFlag());
    p.Length(1476);
    EXPECT_EQ(log.Count("NPKT: Command length=05c4H exceeds data size"), 1) << log.Text();
    EXPECT_TRUE(p.ErrorFlag());
    EXPECT_EQ(p.Length(), 1475u);
}

// ---- assembly through the receiver's path ----------------------------------------------------

TEST_F(NetlinkTest, AssemblyTakesWholePacketsAndRefusesImpossibleLengths)
{
    struct Row {
        const char *what;
        Bytes datagram;
        bool complete;
        const char *lengthLine;  // the refusal's line, or null
    };
    const Bytes largest = Packet(nlcmd::WRITE_NOTE, Signal(1474));
    Bytes tooLong = Packet(nlcmd::WRITE_NOTE, Signal(1475));
    const Row rows[] = {
        {"1490 bytes with Length 1475", largest, true, nullptr},
        {"Length 300: 299 data bytes", Packet(nlcmd::NAME_TRACKS, Signal(299)), true, nullptr},
        {"Length 256: the upper Length bytes count", Packet(nlcmd::NAME_TRACKS, Signal(255)), true, nullptr},
        {"no data", Packet(nlcmd::STOP, {}), true, nullptr},
        {"Length 1476 (1491 bytes)", tooLong, false, "NPKT: Command length 5c4H exceeds data size"},
        {"Length 0: no room for a checksum", Packet(nlcmd::PLAY, Signal(4), 0, 0), false,
         "NPKT: Command length 00H exceeds data size"},
        {"Length 0x7FFFFFF1: the size would overflow 32 bits", Packet(nlcmd::PLAY, Signal(4), 0, 0x7FFFFFF1), false,
         "NPKT: Command length 7ffffff1H exceeds data size"},
        {"Length 0xFFFFFFFF: the size would wrap below 15", Packet(nlcmd::PLAY, Signal(4), 0, 0xFFFFFFFF), false,
         "NPKT: Command length ffffffffH exceeds data size"},
    };
    for (const Row &row : rows) {
        LogCapture log;
        ErrorTimer errors(0, "Nlink");
        Receive(row.datagram, &errors);
        auto got = Queued();
        if (row.complete) {
            ASSERT_EQ(got.size(), 1u) << row.what;
            EXPECT_EQ(BytesOf(*got[0], 0, int(row.datagram.size())), row.datagram) << row.what;
            EXPECT_EQ(got[0]->StreamCount(), 15) << row.what;
            EXPECT_EQ(link->Status(), NetworkLink::kCommandQueued) << row.what;
            EXPECT_EQ(errors.Count(ErrorTimer::Checksum) + errors.Count(ErrorTimer::Protocol), 0) << row.what;
            EXPECT_FALSE(rx.ErrorFlag()) << row.what << ": reset for the next datagram";
        } else {
            EXPECT_TRUE(got.empty()) << row.what;
            EXPECT_TRUE(rx.ErrorFlag()) << row.what;
            EXPECT_EQ(log.Count(row.lengthLine), 1) << row.what << "\n" << log.Text();
            // The Length byte and every later one are protocol errors.
            EXPECT_EQ(errors.Count(ErrorTimer::Protocol), int(row.datagram.size()) - 11) << row.what;
        }
        link->Status(NetworkLink::kNothingToReport);
    }
}

TEST_F(NetlinkTest, OneWrongByteIsAChecksumErrorAndIsNotProcessed)
{
    const Bytes good = Packet(nlcmd::SET_SOLO_TRACKS, Signal(24), 0x03);
    for (size_t at = 0; at < good.size(); ++at) {
        // A changed Length is a length matter, not a checksum one.
        if (at >= 11 && at < 15)
            continue;
        Bytes bad = good;
        bad[at] ^= 0x5A;
        LogCapture log;
        ErrorTimer errors(0, "Nlink");
        Receive(bad, &errors);
        EXPECT_TRUE(Queued().empty()) << "byte " << at;
        EXPECT_EQ(errors.Count(ErrorTimer::Checksum), 1) << "byte " << at;
        EXPECT_EQ(errors.Count(ErrorTimer::Protocol), 0) << "byte " << at;
        EXPECT_EQ(log.Count("CSUM: 0000: "), 1) << "byte " << at << ": one hex dump of the packet";
        EXPECT_EQ(log.Count("CSUM: 0020: "), 1) << "byte " << at << ": all 40 bytes";
        EXPECT_TRUE(rx.ErrorFlag());
        // A byte after the failure is a protocol error.
        rx.AddByte(0, &errors);
        EXPECT_EQ(errors.Count(ErrorTimer::Protocol), 1);
    }
    // The same datagram unchanged goes through.
    Receive(good);
    EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(NetlinkTest, TheErrorTimerReportsTwentyTicksAfterTheFirstError)
{
    LogCapture log;
    ErrorTimer errors(1, "Nlink");
    errors.Schedule();
    Bytes bad = Packet(nlcmd::PLAY, Signal(3));
    bad[16] ^= 1;
    Receive(bad, &errors);
    Ticks(5);
    Receive(Packet(nlcmd::PLAY, {}, 0, 1476), &errors);  // 5 protocol errors: Length bytes and the rest
    Ticks(14);
    EXPECT_EQ(log.Count("Nlink: "), 0);
    Ticks(1);
    EXPECT_EQ(log.Count("Nlink: Checksum=0001 Protocol=0005"), 1) << log.Text();
}

TEST_F(NetlinkTest, BytesAfterACompletePacketAreNeverProcessed)
{
    ErrorTimer errors(0, "Nlink");
    // A complete packet is handed on and the receive packet reset; what
    // follows in the same datagram starts a packet that the next
    // datagram's reset throws away.
    Bytes datagram = Packet(nlcmd::RECORD, Signal(2));
    datagram.insert(datagram.end(), {7, 7, 7});
    Receive(datagram, &errors);
    auto got = Queued();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->Length(), 3u);
    EXPECT_EQ(got[0]->Data8(15), 1);
    // A datagram failed by its checksum takes no byte more.
    Bytes bad = Packet(nlcmd::RECORD, Signal(2));
    bad[15] ^= 2;
    bad.insert(bad.end(), {7, 7, 7});
    Receive(bad, &errors);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(errors.Count(ErrorTimer::Protocol), 3);
    // A datagram longer than the largest packet is clipped, never copied
    // past the buffer.
    Bytes huge(3000, 0x11);
    Receive(huge, &errors);
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(rx.ErrorFlag());
}
