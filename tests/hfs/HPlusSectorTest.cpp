// Sector and allocation-block transfers of a mounted HFS+ volume on devices
// of 512- and 2048-byte sectors: which device sectors move, in how many
// calls, and through the bounce buffer or straight to the caller; and the
// SCSI manager moving whole device sectors of the device's own length.
#include <gtest/gtest.h>

#include <cstring>

#include "HPlusDisk.h"
#include "hfs/hplus/HPlusIO.h"
#include "hfs/hplus/HPlusMount.h"

using namespace hplus;
using hplustest::Disk;
using hplustest::Home;
using hplustest::Pattern;
using hplustest::Transfer;

namespace {

// A disk of signal and a record for the volume at its start.
struct SignalDisk {
    // Fills the record by hand instead of mounting, because the image is a plain pattern and not a
    // formatted volume. Adapter 0 and device 3 must match the id given to Disk, or the transfers
    // would not reach this image.
    SignalDisk(uint32_t sectorSize, uint32_t volumeStart = 0)
    {
        std::vector<uint8_t> bytes = Pattern(kBytes, sectorSize);
        disk.reset(new Disk(home.File("s.img"), sectorSize, 3, kBytes));
        disk->PutBytes(0, bytes);
        // Transfers() hands over the log and empties it, so this call drops whatever the setup
        // logged and a test's first look starts from nothing.
        disk->Transfers();
        r = MountRecord(0, 3, 1);
        r->adapter = 0;
        r->device = 3;
        r->sectorSize = uint16_t(sectorSize);
        r->volumeStart = volumeStart;
        r->volumeKind = kKindHPlusBare;
        // Eight 512-byte sectors to an allocation block, whatever the device's own sector length.
        r->vh.blockSize = 4096;
    }
    // 128 sectors of 512 bytes, or 32 device sectors of 2048.
    static constexpr size_t kBytes = 64 * 1024;
    // Declared before disk so that it is destroyed after it: the image file lies in this folder.
    Home home;
    std::unique_ptr<Disk> disk;
    HMNT_RECORD *r = nullptr;
};

}  // namespace

// Requests count 512-byte sectors, four to a device sector here. Sectors 5 and 6 both lie inside
// device sector 1, so one bounce serves both ends; sectors 3 to 5 touch device sectors 0 and 1,
// neither of them whole, so both are bounced.
TEST(HPlusSectors, ReadsOn2048ByteSectorsBounceOnlyThePartialEnds)
{
    struct Case {
        unsigned long sector, count;
        // A transfer is the write flag, the first device sector and the number of device sectors.
        std::vector<Transfer> transfers;
    } cases[] = {
        // The last 512 bytes of device sector 0 bounced, 1 and 2 in one
        // call, the first 512 bytes of 3 bounced.
        {3, 10, {{false, 0, 1}, {false, 1, 2}, {false, 3, 1}}},
        {3, 3, {{false, 0, 1}, {false, 1, 1}}},
        {4, 8, {{false, 1, 2}}},
        {0, 1, {{false, 0, 1}}},
        {5, 2, {{false, 1, 1}}},
    };
    SignalDisk s(2048);
    std::vector<uint8_t> image = s.disk->Bytes(0, SignalDisk::kBytes);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " sectors at " << c.sector);
        // The 16 spare bytes are a guard: a whole 2048-byte device sector read straight into the
        // buffer for a 512-byte tail would overwrite them.
        std::vector<uint8_t> buffer(c.count * 512 + 16, 0xEE);
        unsigned long done = 0;
        EXPECT_EQ(MacReadSector(s.r, c.sector, c.count, buffer.data(), &done), 0);
        EXPECT_EQ(done, c.count);
        EXPECT_EQ(s.disk->Transfers(), c.transfers);
        EXPECT_EQ(std::memcmp(buffer.data(), image.data() + c.sector * 512, c.count * 512), 0);
        EXPECT_EQ(buffer[c.count * 512], 0xEE);  // nothing past the request
    }
}

TEST(HPlusSectors, PartialWriteReadsChangesAndWritesBackOneDeviceSector)
{
    SignalDisk s(2048);
    std::vector<uint8_t> before = s.disk->Bytes(0, SignalDisk::kBytes);
    std::vector<uint8_t> data = Pattern(512, 99);
    unsigned long done = 0;
    // Sector 1 is bytes 512 to 1023 of device sector 0. The device takes whole sectors only, so
    // the other three quarters must be read first to survive the write.
    EXPECT_EQ(MacWriteSector(s.r, 1, 1, data.data(), &done), 0);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(s.disk->Transfers(), (std::vector<Transfer>{{false, 0, 1}, {true, 0, 1}}));
    std::vector<uint8_t> after = s.disk->Bytes(0, SignalDisk::kBytes);
    std::vector<uint8_t> expected = before;
    std::memcpy(expected.data() + 512, data.data(), 512);
    EXPECT_EQ(after, expected);

    // Across device sectors: head and tail read-change-write, the middle in
    // one write.
    std::vector<uint8_t> wide = Pattern(10 * 512, 7);
    // Sectors 4 to 11 cover device sectors 1 and 2 completely, so nothing there needs reading
    // before the write.
    EXPECT_EQ(MacWriteSector(s.r, 3, 10, wide.data(), &done), 0);
    EXPECT_EQ(s.disk->Transfers(),
              (std::vector<Transfer>{{false, 0, 1}, {true, 0, 1}, {true, 1, 2}, {false, 3, 1}, {true, 3, 1}}));
    // The first write is still on the disk, so expected carries both changes.
    std::memcpy(expected.data() + 3 * 512, wide.data(), wide.size());
    EXPECT_EQ(s.disk->Bytes(0, SignalDisk::kBytes), expected);
}

TEST(HPlusSectors, FiveHundredTwelveByteSectorsMoveInOneCallFromTheVolumeStart)
{
    SignalDisk s(512, 20);
    std::vector<uint8_t> image = s.disk->Bytes(0, SignalDisk::kBytes);
    std::vector<uint8_t> buffer(7 * 512);
    unsigned long done = 0;
    // Sector 3 of a volume that starts at 20 is device sector 23. At 512 bytes there are no
    // partial ends to bounce.
    EXPECT_EQ(MacReadSector(s.r, 3, 7, buffer.data(), &done), 0);
    EXPECT_EQ(s.disk->Transfers(), (std::vector<Transfer>{{false, 23, 7}}));
    EXPECT_EQ(std::memcmp(buffer.data(), image.data() + 23 * 512, buffer.size()), 0);
}

TEST(HPlusSectors, AllocationBlocksAreEightSectorsOfFourKilobytes)
{
    for (uint32_t sectorSize : {512u, 2048u}) {
        SCOPED_TRACE(sectorSize);
        SignalDisk s(sectorSize);
        std::vector<uint8_t> image = s.disk->Bytes(0, SignalDisk::kBytes);
        std::vector<uint8_t> block(2 * 4096);
        unsigned long done = 0;
        EXPECT_EQ(ReadAllocationBlock(s.r, 0, 1, block.data(), &done), 0);
        EXPECT_EQ(done, 1u);
        EXPECT_EQ(s.disk->Transfers(), (std::vector<Transfer>{{false, 0, 4096 / sectorSize}}));
        EXPECT_EQ(std::memcmp(block.data(), image.data(), 4096), 0);
        // Block 3 starts at byte 12288: device sector 24 with a count of 16 at 512 bytes, or 6
        // with a count of 4 at 2048. The done count is in allocation blocks, not sectors.
        EXPECT_EQ(ReadAllocationBlock(s.r, 3, 2, block.data(), &done), 0);
        EXPECT_EQ(done, 2u);
        EXPECT_EQ(s.disk->Transfers(), (std::vector<Transfer>{{false, 3 * 4096 / sectorSize, 8192 / sectorSize}}));
        EXPECT_EQ(std::memcmp(block.data(), image.data() + 3 * 4096, 8192), 0);
        std::vector<uint8_t> data = Pattern(4096, 5);
        EXPECT_EQ(WriteAllocationBlock(s.r, 5, 1, data.data(), &done), 0);
        EXPECT_EQ(s.disk->Bytes(5 * 4096, 4096), data);
    }
}

TEST(HPlusSectors, FailuresReportWhatMovedAndUnusableRecordsAreRefused)
{
    SignalDisk s(2048);
    std::vector<uint8_t> buffer(64 * 1024);
    // A value no call here should report, so a count left unset would show.
    unsigned long done = 99;
    // Past the end of the 32-sector disk: the whole sectors fail after the
    // head was moved.
    EXPECT_NE(MacReadSector(s.r, 127, 8, buffer.data(), &done), 0);
    EXPECT_EQ(done, 1u);
    s.r->vh.blockSize = 0;
    EXPECT_EQ(ReadAllocationBlock(s.r, 0, 1, buffer.data(), &done), cInvalidValue);
    // Refusal also clears the count, which still held 1 from the read before.
    EXPECT_EQ(done, 0u);
    // Not a multiple of 512, so a device sector cannot be divided into whole 512-byte sectors.
    s.r->sectorSize = 1000;
    EXPECT_EQ(MacReadSector(s.r, 0, 1, buffer.data(), &done), cInvalidValue);
    EXPECT_EQ(MacReadSector(nullptr, 0, 1, buffer.data(), &done), cInvalidValue);
}

TEST(HPlusSectors, ScsiManagerMovesDeviceSectorsOfTheDevicesLength)
{
    SignalDisk s(2048);
    std::vector<uint8_t> image = s.disk->Bytes(0, SignalDisk::kBytes);
    std::vector<uint8_t> buffer(3 * 2048);
    unsigned long done = 0;
    // Addressed by adapter and device with no record involved: sector 2 is byte 4096 of the disk,
    // with no 512-byte units or volume start applied.
    ASSERT_EQ(G_SCSI->Read(0, 3, 2, 3, buffer.data(), &done), 0);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::memcmp(buffer.data(), image.data() + 2 * 2048, buffer.size()), 0);
    std::vector<uint8_t> data = Pattern(2048, 3);
    ASSERT_EQ(G_SCSI->Write(0, 3, 9, 1, data.data(), &done), 0);
    EXPECT_EQ(s.disk->Bytes(9 * 2048, 2048), data);
    // The sector after the written one must keep its old bytes.
    EXPECT_EQ(s.disk->Bytes(10 * 2048, 2048),
              std::vector<uint8_t>(image.begin() + 10 * 2048, image.begin() + 11 * 2048));
}

TEST(HPlusFields, BigEndianAccessorsAndStrings)
{
    // The fields are packed at offsets 0, 2, 6 and 14, so the 64-bit value is not on an 8-byte
    // boundary.
    uint8_t b[16] = {};
    Put16BitWord(0x1234, b);
    Put32BitWord(0x89ABCDEF, b + 2);
    Put64BitWord(0x0102030405060708ull, b + 6);
    PutByte(0xFE, b + 14);
    // Checks the stored byte itself, since a round trip alone would pass in either byte order.
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(Get16BitWord(b), 0x1234);
    EXPECT_EQ(Get32BitWord(b + 2), 0x89ABCDEFu);
    // The date comes back as the raw 32 bits, with no change of epoch.
    EXPECT_EQ(GetDate(b + 2), 0x89ABCDEFu);
    EXPECT_EQ(Get64BitWord(b + 6), 0x0102030405060708ull);
    EXPECT_EQ(ReorderUint64(b + 6), 0x0102030405060708ull);
    EXPECT_EQ(GetByte(b + 14), 0xFE);
    uint32_t high = 0, low = 0;
    GetLogicalSize(b + 6, &high, &low);
    EXPECT_EQ(high, 0x01020304u);
    EXPECT_EQ(low, 0x05060708u);
    // low must keep its value here, as PutLogicalSize uses it next.
    GetLogicalSize(b + 6, nullptr, &low);  // does nothing
    uint8_t out[8] = {};
    PutLogicalSize(high, low, out);
    EXPECT_EQ(std::memcmp(out, b + 6, 8), 0);
    uint8_t rev[8] = {};
    // Unlike ReorderUint64, which returns a number, this leaves the eight bytes in reverse order
    // in the buffer.
    ReorderUint64IntoBuf(b + 6, rev);
    EXPECT_EQ(rev[0], 0x08);
    EXPECT_EQ(rev[7], 0x01);
    uint8_t both[8] = {};
    ReorderUint32sInto64BitBuf(both, &high, &low);
    EXPECT_EQ(std::memcmp(both, b + 6, 8), 0);
    ReorderUint32sInto64BitBuf(both, nullptr, &low);

    std::string long300(300, 'x');
    for (int i = 0; i < 300; ++i)
        long300[i] = char('a' + i % 26);
    std::vector<uint8_t> p(512, 0xCC);
    // The length goes into one byte, so 300 wraps to 300 - 256 = 44, and just that many characters
    // are copied.
    PutString(long300.c_str(), p.data());
    EXPECT_EQ(p[0], 44);
    EXPECT_EQ(std::memcmp(p.data() + 1, long300.data(), 44), 0);
    // The filler right after the 44th character is untouched: no terminator and no further text is
    // written there.
    EXPECT_EQ(p[45], 0xCC);
    // Room for the longest string a length byte can give, 255 characters, and the terminator.
    char c[256];
    GetString(p.data(), c);
    EXPECT_EQ(std::string(c), long300.substr(0, 44));
}
