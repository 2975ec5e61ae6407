// Command objects: CDB layouts, the count word, answers read back, and the
// mode pages' helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "ScsiFixture.h"
#include "scsi/SCSICommands.h"
#include "scsi/SensePage.h"

// Builds command objects and checks the bytes they would send, then fills their buffers by hand to
// check how answers are decoded. Most of this needs no device; only the last test sends commands,
// to the simulated disk of the fixture. There the sense data and the disk's command record show
// whether a command was refused by the target or never left the layer.
TEST(ScsiCommand, FormsPlaceTheirFieldsBigEndian)
{
    SCSICommand6 six(0x08, 0x12345, 7);
    EXPECT_EQ(six.CDB()[1], 0x01);
    EXPECT_EQ(six.CDB()[2], 0x23);
    EXPECT_EQ(six.CDB()[3], 0x45);
    EXPECT_EQ(six.CDB()[4], 7);
    EXPECT_EQ(six.LogicalBlockAddress(), 0x12345u);
    EXPECT_EQ(six.ReservedA(), 0);

    SCSICommand10 ten(0x28, 0xA1B2C3D4, 0x0102);
    EXPECT_EQ(ten.CDB()[2], 0xA1);
    EXPECT_EQ(ten.CDB()[5], 0xD4);
    EXPECT_EQ(ten.CDB()[7], 0x01);
    EXPECT_EQ(ten.CDB()[8], 0x02);
    ten.ReservedB(9);
    EXPECT_EQ(ten.CDB()[6], 9);

    ReadDVDStructureSCSI structure(0xC0);
    EXPECT_EQ(structure.CDB()[0], 0xAD);
    EXPECT_EQ(structure.CDB()[7], 0xC0);
    EXPECT_EQ(structure.CDB()[8], 0);
    EXPECT_EQ(structure.CDB()[9], 128);
    structure.Control(0x11);
    EXPECT_EQ(structure.CDB()[7], 0x11);
    EXPECT_EQ(structure.CDB()[11], 0);

    unsigned char buffer[16];
    SCSICommand10 write(buffer, 0);
    write.WriteCount(4096);
    // The count word carries the direction as well: 80000h marks a write, and WriteCount gives the
    // bytes without it.
    EXPECT_EQ(write.DataCount(), 4096u | 0x80000u);
    EXPECT_TRUE(write.IsWrite());
    EXPECT_EQ(write.WriteCount(), 4096u);
    EXPECT_EQ(write.Timeout(), 45);
    EXPECT_EQ(RewindSCSI(1).Timeout(), 600);
    EXPECT_EQ(StartUnitSCSI(1).Timeout(), 30);
    EXPECT_STREQ(CommandName(0x5A), "MODE_SENSE(10)");
    EXPECT_STREQ(CommandName(0x99), "CMD?");
}

TEST(ScsiCommand, KindsAndHelpers)
{
    WriteTapeSCSI tape(nullptr, 3);
    EXPECT_EQ(tape.BlockCount(), 3u);
    // Three blocks of 512 bytes.
    EXPECT_EQ(tape.WriteCount(), 1536u);
    LocateSCSI locate(0x01020304, 1, 0);
    // Bit 1 of byte 1 asks for a change of partition; byte 8 names the partition.
    EXPECT_EQ(locate.CDB()[1], 0x02);
    EXPECT_EQ(locate.CDB()[3], 0x01);
    EXPECT_EQ(locate.CDB()[8], 1);

    FormatDVDRAMSCSI format(1);
    EXPECT_EQ(format.CDB()[1], 0x11);
    // A 4-byte header, whose last two bytes give the length 8, and then one 8-byte descriptor.
    const unsigned char list[12] = {0, 0x82, 0, 8, 0x00, 0x22, 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};
    EXPECT_EQ(std::memcmp(format.DataBuffer(), list, 12), 0);

    // A log page with parameters 0001h (2 bytes) and 0002h (3 bytes).
    LogSenseSCSI log(0x31, 64);
    // The page length 13 covers both parameters with their 4-byte headers: (4 + 2) + (4 + 3). A
    // parameter that is not there reads as 0.
    const unsigned char page[] = {0x31, 0, 0, 13, 0, 1, 0, 2, 0x12, 0x34, 0, 2, 0, 3, 0xAB, 0xCD, 0xEF};
    std::memcpy(log.DataBuffer(), page, sizeof page);
    EXPECT_EQ(log.Parameter(1), 0x1234u);
    EXPECT_EQ(log.Parameter(2), 0xABCDEFu);
    EXPECT_EQ(log.Parameter(3), 0u);

    MediumPartitionPage partitions;
    EXPECT_EQ(partitions.PageSize(), 136);
    // The size is taken from the last two bytes of the page, so its place moves with the page
    // length: length 8 gives bytes 8 and 9, length 10 gives bytes 10 and 11.
    partitions.Data()[1] = 8;
    partitions.Data()[8] = 0x01, partitions.Data()[9] = 0x02;
    EXPECT_EQ(partitions.PartitionSize(), 0x0102);
    partitions.Data()[1] = 10;
    partitions.Data()[10] = 0x03, partitions.Data()[11] = 0x04;
    EXPECT_EQ(partitions.PartitionSize(), 0x0304);

    // 93h is the write-protect bit 80h, buffered mode 1 in bits 4 to 6, and 3 in the low bits.
    // Bytes 9 to 11 are the block length: 000200h = 512.
    unsigned char header[12] = {11, 5, 0x93, 8, 0x13, 0, 0, 0, 0, 0, 0x02, 0x00};
    SenseHeader h(header);
    EXPECT_TRUE(h.IsWriteProtected());
    EXPECT_EQ(h.BufferedMode(), 1);
    EXPECT_EQ(h.BlockLength(), 512u);
    h.InitSelect(1);
    // Turning the header into one for MODE SELECT clears the write-protect bit, 93h to 13h, and
    // keeps the rest of the byte.
    EXPECT_EQ(header[2], 0x13);
    EXPECT_EQ(header[0] + header[1], 0);

    const unsigned char raw[4] = {0x12, 0x34, 0x56, 0x78};
    // Starts at zero because unsigned long may be wider than the 4 bytes copied in.
    unsigned long v = 0;
    std::memcpy(&v, raw, 4);
    EXPECT_EQ(Swap32(v), 0x12345678u);
    EXPECT_EQ(Swap24(v), 0x123456u);
}

namespace {
// A kind whose own buffer could not be had.
class StarvedCommand : public SCSICommand6 {
public:
    StarvedCommand()
    {
        Opcode(0x12);
        allocationFailed = true;
    }
};
}  // namespace

TEST_F(ScsiTest, CommandsOnTheTarget)
{
    // A kind without its buffer is not sent: 3.
    disk->ClearCommands();
    StarvedCommand starved;
    EXPECT_EQ(SCSI::Do(kDisk, &starved), 3);
    EXPECT_TRUE(disk->Commands().empty());

    ReadCapacitySCSI capacity;
    ASSERT_EQ(SCSI::Do(kDisk, &capacity), 0);
    // The command answers with the last block's address, not the number of blocks: 8192 - 1 =
    // 8191.
    EXPECT_EQ(capacity.BlockCount(), (4u << 20) / 512 - 1);
    EXPECT_EQ(capacity.BlockLength(), 512u);

    // MODE SENSE(6): header and block descriptor, then the page at byte 12.
    ModeSenseSCSI sense(0x0A, 12);
    ASSERT_EQ(SCSI::Do(kDisk, &sense), 0);
    EXPECT_EQ(sense.PageData()[0], 0x0A);
    // The block descriptor's length; 4 header bytes + 8 put the page at byte 12.
    EXPECT_EQ(sense.Header()[3], 8);
    EXPECT_EQ(SenseHeader(sense.Header()).BlockLength(), 512u);

    // An unknown page is refused with a check condition (tried twice).
    ModeSenseSCSI_MMC2 unknown(0x33, 8);
    EXPECT_EQ(SCSI::Do(kDisk, &unknown), 14);
    EXPECT_EQ(unknown.SenseKey(), 5);
}
