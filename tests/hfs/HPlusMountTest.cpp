// Mounting an HFS+ partition: the wrapper's offset arithmetic, the volume
// header against the Sleuth Kit's fsstat of the same image, the refusal of
// volumes of another format (nothing written), and the volume information
// written back only when changed and only in the changed fields.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>

#include "HPlusDisk.h"
#include "hfs/hplus/HPlusIO.h"
#include "hfs/hplus/HPlusLayout.h"
#include "hfs/hplus/HPlusMount.h"

using namespace hplus;
using hplustest::Disk;
using hplustest::Home;
using hplustest::Transfer;

namespace {

constexpr uint32_t kPartitionStart = 5;  // the builder's first partition, 512-byte map
// 5 + 6 + 80 = 91: the partition's start, the wrapper's first allocation block (drAlBlSt), then
// ten allocation blocks of 4096 bytes at eight sectors each. The tests below patch bytes relative
// to this sector, so it must follow the builder's defaults.
constexpr uint32_t kEmbedded = kPartitionStart + 6 + 10 * 8;

// fsstat's "name: value" lines.
std::map<std::string, std::string> Fsstat(const std::string &image, uint32_t offset)
{
    int status = 0;
    // fsstat prints dates in the local zone, so TZ=UTC is needed for them to equal MacDate's text.
    // The offset is counted in 512-byte sectors.
    std::string out = morva::test::Shell("TZ=UTC fsstat -o " + std::to_string(offset) + " " + image, &status);
    EXPECT_EQ(status, 0) << out;
    std::map<std::string, std::string> fields;
    std::istringstream in(out);
    std::string line;
    std::smatch m;
    // The name ends at the first colon, so a value keeps its own colons, as in a time of day.
    // Lines without a colon are skipped, and a repeated name keeps its last value.
    while (std::getline(in, line))
        if (std::regex_match(line, m, std::regex("([^:]+):\\s*(.*)")))
            fields[m[1]] = m[2];
    // The full text is kept under "all" for statements that are searched for as phrases, such as
    // the wrapper's offset.
    fields["all"] = out;
    return fields;
}

// A raw HFS+ date (seconds since 1904) as fsstat prints it in UTC.
std::string MacDate(uint32_t raw)
{
    // 2082844800 is the number of seconds from 1904 to 1970, so that raw value prints as
    // 1970-01-01 00:00:00 (UTC). Widening to 64 bits first lets earlier dates go negative instead
    // of wrapping round.
    time_t t = time_t(int64_t(raw) - 2082844800);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S (UTC)", std::gmtime(&t));
    return text;
}

}  // namespace

TEST(HPlusMount, WrappedVolumeStartsWhereTheWrapperSaysAndReadsAsFsstatDoes)
{
    Home home;
    std::string image = home.File("w.img");
    home.Build("w.img", "--total-blocks 96");
    Disk disk(image, 512);
    int status = -1;
    ASSERT_TRUE(MountPart(0, 3, 1, &status));
    EXPECT_EQ(status, 0);
    const HMNT_RECORD *r = MountRecord(0, 3, 1);
    EXPECT_EQ(r->volumeKind, 3u);
    EXPECT_EQ(r->volumeStart, kEmbedded);  // 6 + 10 × 4096 / 512 = 86 sectors in
    EXPECT_EQ(r->extentsPerRecord, 8);
    EXPECT_EQ(r->mdb.drAlBlSt, 6);
    EXPECT_EQ(r->mdb.drEmbedExtent.startBlock, 10);

    // fsstat is given the partition's start, not the embedded volume's, and finds the volume
    // through the wrapper by itself. The offset it reports is relative to the partition: (91 - 5)
    // * 512 = 44032.
    auto fs = Fsstat(image, kPartitionStart);
    EXPECT_NE(fs["all"].find("File system is embedded in an HFS wrapper at offset " +
                             std::to_string((kEmbedded - kPartitionStart) * 512)),
              std::string::npos)
        << fs["all"];
    EXPECT_EQ(fs["Allocation Block Size"], std::to_string(r->vh.blockSize));
    // Blocks count from 0, so the 96 blocks built here give the range 0 - 95.
    EXPECT_EQ(fs["Block Range"], "0 - " + std::to_string(r->vh.totalBlocks - 1));
    EXPECT_EQ(fs["Number of Free Blocks"], std::to_string(r->vh.freeBlocks));
    EXPECT_EQ(fs["Number of files"], std::to_string(r->vh.fileCount));
    // What fsstat calls the mount count is the header's writeCount field.
    EXPECT_EQ(fs["Mount Count"], std::to_string(r->vh.writeCount));
    EXPECT_EQ(fs["Creation Date"], MacDate(r->vh.createDate));
    EXPECT_EQ(fs["Last Written Date"], MacDate(r->vh.modifyDate));
    EXPECT_EQ(fs["Last Checked Date"], MacDate(r->vh.checkedDate));
    EXPECT_EQ(r->vh.signature, 0x482B);
    EXPECT_EQ(r->vh.version, 4);
    // The catalog file's fork as the header stores it.
    EXPECT_EQ(r->vh.catalogFile.totalBlocks, 2u);
    EXPECT_EQ(r->vh.catalogFile.logicalSizeLow, 2u * 4096);
    EXPECT_EQ(r->vh.catalogFile.extents[0].blockCount, 2u);
    // Mounting wrote nothing.
    for (const Transfer &t : disk.Transfers())
        EXPECT_FALSE(t.write) << t;
}

TEST(HPlusMount, BareVolumeFillsTheFirstRecord)
{
    Home home;
    home.Build("b.img", "--layout bare");
    for (uint32_t sectorSize : {512u, 2048u}) {
        SCOPED_TRACE(sectorSize);
        Disk disk(home.File("b.img"), sectorSize);
        int status = -1;
        ASSERT_TRUE(MountPart(0, 3, 1, &status));
        const HMNT_RECORD *r = MountRecord(0, 3, 1);
        // MountPart sets kind 2 in the record, where detection alone leaves it at 0 for a bare
        // volume.
        EXPECT_EQ(r->volumeKind, 2u);
        EXPECT_EQ(r->device, 3);
        // There is no map and no wrapper to add an offset, so the start is sector 0 whatever the
        // sector size.
        EXPECT_EQ(r->volumeStart, 0u);
        EXPECT_EQ(r->sectorSize, sectorSize);
        EXPECT_EQ(r->vh.blockSize, 4096u);
        EXPECT_EQ(r->vh.totalBlocks, 64u);
    }
}

TEST(HPlusMount, ForeignOrDamagedVolumeHeadersAreRefusedAndNothingIsWritten)
{
    // Each row overwrites one big-endian field of a good header. HFSX (0x4858) is a real relative
    // of HFS+ and is still refused. The last block size, 0x0C00 = 3072, is a multiple of 512, so
    // only a power-of-two check catches it.
    struct Case {
        const char *what;
        size_t offset;  // in the volume header
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong signature", vh::kSignature, {0x12, 0x34}},
        {"HFSX", vh::kSignature, {0x48, 0x58}},
        {"version 3", vh::kVersion, {0x00, 0x03}},
        {"block size 0", vh::kBlockSize, {0, 0, 0, 0}},
        {"block size not a power of two", vh::kBlockSize, {0, 0, 0x0C, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder and image for each row keep one row's damage out of the next.
        Home home;
        std::string image = home.File("w.img");
        home.Build("w.img", "");
        Disk disk(image, 512);
        // The header lies 1024 bytes into the embedded volume: 91 * 512 + 1024 = 47616. The patch
        // has to be in place before MountPart reads it.
        disk.PutBytes(uint64_t(kEmbedded) * 512 + 1024 + c.offset, c.bytes);
        int status = -1;
        EXPECT_FALSE(MountPart(0, 3, 1, &status));
        EXPECT_EQ(status, cNotHFSDisk);
        const HMNT_RECORD *r = MountRecord(0, 3, 1);
        // A refused mount leaves no half-filled record: the kind is 0 and the header copy is
        // cleared as well.
        EXPECT_EQ(r->volumeKind, 0u);
        EXPECT_EQ(r->vh.signature, 0);
        for (const Transfer &t : disk.Transfers())
            EXPECT_FALSE(t.write) << t;
        // Unmounting what never mounted writes nothing either.
        HMNT_RECORD copy = *r;
        copy.volInfoChanged = 0;
        EXPECT_TRUE(UnMountPart(&copy));
        // The loop above already emptied the log, so this covers the unmount alone, which may not
        // even read.
        EXPECT_TRUE(disk.Transfers().empty());
    }
}

TEST(HPlusMount, WrapperWithoutItsSignatureOrBlockSizeIsRefused)
{
    // Offset 20 in the MDB is the allocation block size, and 0x03E8 = 1000 is not a whole number
    // of 512-byte sectors. The MDB starts 1024 bytes into the partition, at byte 3584 of the
    // image.
    struct Case {
        const char *what;
        size_t offset;  // in the MDB
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"MDB signature", 0, {'X', 'Y'}},
        {"allocation block size 0", 20, {0, 0, 0, 0}},
        {"allocation block size 1000", 20, {0, 0, 0x03, 0xE8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        home.Build("w.img", "");
        Disk disk(home.File("w.img"), 512);
        disk.PutBytes(uint64_t(kPartitionStart) * 512 + 1024 + c.offset, c.bytes);
        int status = -1;
        // A sound wrapper around an unknown embedded signature is detected as kind 1. Damage to
        // the MDB itself gives kind 0 with an error.
        EXPECT_EQ(DetectVolType(0, 3, &status), 0);
        EXPECT_EQ(status, cNotHFSDisk);
        EXPECT_FALSE(MountPart(0, 3, 1, &status));
        EXPECT_EQ(status, cNotHFSDisk);
        for (const Transfer &t : disk.Transfers())
            EXPECT_FALSE(t.write) << t;
    }
}

TEST(HPlusMount, TreesOutsideTheVolumeFailTheMountAndUndoIt)
{
    // A fork starts with 16 bytes of sizes, so kCatalogFile + 16 is the first extent's start
    // block, and the bytes 0, 0, 1, 0 make it block 256.
    Home home;
    home.Build("w.img", "");
    Disk disk(home.File("w.img"), 512);
    // The catalog's first extent starts past the volume's 64 blocks.
    disk.PutBytes(uint64_t(kEmbedded) * 512 + 1024 + vh::kCatalogFile + 16, {0, 0, 1, 0});
    int status = -1;
    EXPECT_FALSE(MountPart(0, 3, 1, &status));
    // The header passes its own checks, so the failure comes later and has its own code. By then
    // the record had been filled, and both the kind and the start must go back to 0.
    EXPECT_EQ(status, cBadExtent);
    const HMNT_RECORD *r = MountRecord(0, 3, 1);
    EXPECT_EQ(r->volumeKind, 0u);
    EXPECT_EQ(r->volumeStart, 0u);
    for (const Transfer &t : disk.Transfers())
        EXPECT_FALSE(t.write) << t;
}

TEST(HPlusMount, VolumeInformationIsWrittenOnlyWhenChangedAndOnlyWhereChanged)
{
    for (uint32_t sectorSize : {512u, 2048u}) {
        SCOPED_TRACE(sectorSize);
        Home home;
        std::string image = home.File("w.img");
        home.Build("w.img", "--layout bare");
        Disk disk(image, sectorSize);
        int status = -1;
        ASSERT_TRUE(MountPart(0, 3, 1, &status));
        HMNT_RECORD *r = MountRecord(0, 3, 1);
        // This call only empties the log, so that the mount's reads do not count below.
        disk.Transfers();
        std::vector<uint8_t> before = disk.Bytes(0, 4096);

        // A record without the change mark succeeds without touching the disk, not even to read
        // the header.
        EXPECT_EQ(WriteVolInfo(r), 0);
        EXPECT_TRUE(disk.Transfers().empty());

        r->vh.freeBlocks -= 3;
        r->vh.writeCount += 1;
        r->vh.modifyDate = 0xD1234567;
        // The caller sets the mark together with its edits, and a successful write clears it.
        r->volInfoChanged = 1;
        EXPECT_EQ(WriteVolInfo(r), 0);
        EXPECT_EQ(r->volInfoChanged, 0);
        std::vector<Transfer> sent = disk.Transfers();
        ASSERT_FALSE(sent.empty());
        // Reads may come first, but the last transfer is a write of the one sector holding byte
        // 1024: sector 2 or sector 0. On a 2048-byte disk that sector also holds the 1024 bytes in
        // front of the header, which must go back unchanged.
        EXPECT_EQ(sent.back(), (Transfer{true, 1024 / sectorSize, 1}));
        int writes = 0;
        for (const Transfer &t : sent)
            writes += t.write ? 1 : 0;
        EXPECT_EQ(writes, 1);

        std::vector<uint8_t> after = disk.Bytes(0, 4096);
        for (size_t i = 0; i < after.size(); ++i) {
            // For i below 1024 the unsigned subtraction wraps to a huge value, so `changed` tests
            // i >= 1024 as well.
            size_t f = i - 1024;
            bool changed = i >= 1024 && ((f >= vh::kFreeBlocks && f < vh::kFreeBlocks + 4) ||
                                         (f >= vh::kWriteCount && f < vh::kWriteCount + 4) ||
                                         (f >= vh::kModifyDate && f < vh::kModifyDate + 4));
            if (!changed) {
                EXPECT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
        EXPECT_EQ(Get32BitWord(&after[1024 + vh::kFreeBlocks]), 53u);
        EXPECT_EQ(Get32BitWord(&after[1024 + vh::kWriteCount]), 8u);
        EXPECT_EQ(Get32BitWord(&after[1024 + vh::kModifyDate]), 0xD1234567u);
        // Read back, the volume header is the copy.
        HMNT_RECORD fresh = *r;
        // The copy keeps the device and volume position that ReadVolInfo needs. Clearing its
        // header first means a match can come only from the disk.
        std::memset(&fresh.vh, 0, sizeof fresh.vh);
        EXPECT_EQ(ReadVolInfo(2, &fresh, nullptr), 0);
        EXPECT_EQ(std::memcmp(&fresh.vh, &r->vh, sizeof fresh.vh), 0);
    }
}

TEST(HPlusMount, ForkDataRoundTripsAndStopsAtEightExtents)
{
    UForkData f{};
    // Both halves of the size are non-zero and differ, so swapping them would show: 1 and
    // 0x80000000 make 0x180000000. The extents below are all different for the same reason, from
    // {1, 1} to {701, 8}.
    f.logicalSizeHigh = 1;
    f.logicalSizeLow = 0x80000000u;
    f.clumpSize = 65536;
    f.totalBlocks = 8;
    for (uint32_t i = 0; i < 8; ++i)
        f.extents[i] = {100 * i + 1, i + 1};
    uint8_t buffer[200] = {};
    // The result is the offset just past the fork: 16 bytes of sizes and eight extents of 8 bytes
    // make 80. GetForkData likewise returns the pointer past what it read.
    EXPECT_EQ(PutForkData(buffer, 10, &f, 8), 10 + 80);
    EXPECT_EQ(Get64BitWord(buffer + 10), 0x180000000ull);
    UForkData g{};
    EXPECT_EQ(GetForkData(&g, buffer + 10, 8), buffer + 90);
    EXPECT_EQ(std::memcmp(&f, &g, sizeof f), 0);
    // More extents than a record holds are cut to eight.
    EXPECT_EQ(GetForkData(&g, buffer + 10, 100), buffer + 90);
    // With three extents the fork takes 16 + 24 = 40 bytes, so the result is 50.
    EXPECT_EQ(PutForkData(buffer, 10, &f, 3), 10 + 16 + 24);
    EXPECT_EQ(GetForkData(nullptr, buffer, 8), nullptr);
    // The error code comes back in place of an offset, so a caller has to test the result before
    // using it as a position.
    EXPECT_EQ(PutForkData(nullptr, 0, &f, 8), cInvalidValue);
    EXPECT_EQ(ReadVolInfo(1, nullptr, nullptr), cInvalidValue);
    EXPECT_EQ(WriteVolInfo(nullptr), cInvalidValue);
}
