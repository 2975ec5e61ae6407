// Partition table and boot area: our own formatter-style disks judged by
// sfdisk, mtools and python; foreign images made by sfdisk and mkfs.fat
// read and compared with fsck.fat; the table of edge cases; corrupt boot
// sectors.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "filelib/BootSector.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "support/TempHome.h"

using nativetest::FormatLikeFormatter;
using nativetest::FormatSpec;
using nativetest::MakeSparse;

namespace {

// Records every sector transfer before doing it.
class RecordingDevice : public DiskDevice {
public:
    using DiskDevice::DiskDevice;
    // Keeps the direction, start sector and sector count of a transfer. The buffer and sector size
    // are left out, so tests can check where data went but not what it held.
    struct Transfer {
        bool write;
        unsigned long lba;
        int count;
    };
    err::Code ReadSectors(void *b, unsigned long lba, unsigned short size, int count) override
    {
        // Logged before the base class runs, so a transfer that then fails is recorded too and log
        // order is call order.
        log.push_back({false, lba, count});
        return DiskDevice::ReadSectors(b, lba, size, count);
    }
    err::Code WriteSectors(const void *b, unsigned long lba, unsigned short size, int count) override
    {
        log.push_back({true, lba, count});
        return DiskDevice::WriteSectors(b, lba, size, count);
    }
    std::vector<Transfer> log;
};

// Overwrites bytes in place. Opening with both in and out keeps the existing contents and needs
// the file to exist already; out alone would truncate the image to nothing.
void Patch(const std::string &path, uint64_t offset, const std::vector<uint8_t> &bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies the characters without a terminating NUL, so patching an eight-character OEM name changes
// exactly eight bytes and leaves the field after it alone.
std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The value after `key` in fsck.fat's verbose output, e.g. "(sector " -> 4.
uint64_t FsckNumber(const std::string &out, const std::string &line, const std::string &key)
{
    size_t at = out.find(line);
    // A missing line gives the largest 64-bit value, which no real geometry equals, so the
    // caller's comparison fails and prints the output instead of the parse throwing.
    if (at == std::string::npos)
        return ~0ull;
    // An empty key means the number stands before the phrase, so parsing starts at the beginning
    // of that line. On the first line rfind gives npos, and npos + 1 wraps to 0, the start of the
    // text. stoull skips leading blanks and stops at the first non-digit.
    size_t k = key.empty() ? out.rfind('\n', at) + 1 : out.find(key, at);
    return std::stoull(out.substr(k + key.size()));
}

class BootSectorTest : public ::testing::Test {
protected:
    std::string Image(const std::string &name) { return dir / name; }

    // GoogleTest constructs a new fixture object for each test, so this directory object is also
    // constructed anew and lives as long as that one test.
    morva::test::TempDir dir{"bootsector"};
};

// ---------------------------------------------------------------------------

TEST_F(BootSectorTest, FormatterDiskIsReadBySfdiskMtoolsAndPython)
{
    const std::string img = Image("audio.img");
    // 4613734 * 512 is 2,362,231,808 bytes, past the signed 32-bit limit of 2,147,483,647, so byte
    // offsets near the end need 64 bits.
    const uint64_t sectors = 4613734;  // 2.2 GiB
    MakeSparse(img, sectors * 512);
    DiskDevice dev(0, img.c_str());
    dev.Initialize();
    FormatSpec spec;
    spec.sectors = sectors;
    spec.label = "TAKES";
    auto bs = FormatLikeFormatter(&dev, spec);
    ASSERT_TRUE(bs);
    // 64 sectors per cluster times 4 clusters per metacluster is 256 sectors, or 128 KiB. Both
    // factors are confirmed further down, by minfo and by reading the volume back.
    EXPECT_EQ(bs->FirstDataSector() % (64 * 4), 0u) << "data area on a metacluster boundary";

    int status = 0;
    // The status of a pipe is that of its last command, here python. If sfdisk fails it leaves no
    // JSON to parse, so python fails as well and the error still shows. The default False covers
    // an entry whose bootable key is absent.
    std::string js =
        nativetest::Run("sfdisk -J " + img +
                            " | /usr/bin/python3 -c 'import json,sys; p=json.load(sys.stdin)"
                            "[\"partitiontable\"][\"partitions\"]; print(len(p), p[0][\"start\"], p[0][\"size\"], "
                            "p[0][\"type\"], p[0].get(\"bootable\", False))'",
                        &status);
    ASSERT_EQ(status, 0) << js;
    unsigned count = 0;
    unsigned long long start = 0, size = 0;
    char type[8] = {};
    char boot[8] = {};
    // The width 7 leaves room for the NUL in the 8-byte arrays. Requiring 5 conversions stops the
    // checks below from running on partly filled values.
    ASSERT_EQ(std::sscanf(js.c_str(), "%u %llu %llu %7s %7s", &count, &start, &size, type, boot), 5) << js;
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(start, 32u);
    EXPECT_STREQ(type, "c");
    EXPECT_STREQ(boot, "True");
    // 64 heads of 32 sectors make 2048 sectors per cylinder. The disk is not a whole number of
    // them: 2252 cylinders take 4612096 sectors and leave 1638 over, so the partition has to stop
    // short of the end of the disk.
    EXPECT_EQ((start + size) % (64 * 32), 0u) << "ends on a whole cylinder";

    // The offset after @@ is in bytes: the volume starts at sector 32, and 32 * 512 = 16384.
    std::string info = nativetest::Run("minfo -i " + img + "@@16384", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("sector size: 512 bytes"), std::string::npos) << info;
    EXPECT_NE(info.find("cluster size: 64 sectors"), std::string::npos) << info;
    EXPECT_NE(info.find("TAKES"), std::string::npos) << info;

    // Reads the three FSInfo signatures from disk sector 33, the volume's sector 1, and then the
    // last four bytes of the boot sector at 32. As a little-endian word, bytes 00 00 55 AA print
    // as aa550000.
    std::string sig =
        nativetest::Run("/usr/bin/python3 -c 'import struct,sys; f=open(sys.argv[1],\"rb\"); f.seek(33*512); "
                        "s=f.read(512); print(\"%x %x %x\" % (struct.unpack_from(\"<I\",s,0) + "
                        "struct.unpack_from(\"<I\",s,484) + struct.unpack_from(\"<I\",s,508))); f.seek(32*512); "
                        "b=f.read(512); print(\"%x\" % struct.unpack_from(\"<I\",b,508))' " +
                            img,
                        &status);
    EXPECT_EQ(sig, "41615252 61417272 aa550000\naa550000\n");

    BootSector *back = nullptr;
    ASSERT_EQ(BootSector::Read(&dev, &back, 512), 0);
    // Read hands over an object that the caller must delete, so it goes into a unique_ptr at once,
    // before a later check can leave the test.
    std::unique_ptr<BootSector> owned(back);
    EXPECT_EQ(back->MetaClusters(), 4u);
    EXPECT_EQ(back->FATVersion(), BootSector::kFAT32);
    EXPECT_TRUE(back->IsValid());
    EXPECT_EQ(back->NumClusters(), bs->NumClusters());
    // The label comes back at its full on-disk width of 11 characters, padded with spaces.
    EXPECT_EQ(back->VolumeLabel(), "TAKES      ");
}

// Foreign disks: a table by sfdisk and a volume by mkfs.fat at sector 32
// (hidden sectors left 0, as mkfs.fat does for an offset). The geometry must
// agree with fsck.fat's on the partition.
TEST_F(BootSectorTest, ForeignImagesAgreeWithFsck)
{
    struct Case {
        const char *name;
        int fatBits;
        uint64_t megabytes;
        const char *mkfsExtra;
        const char *type;
        int kind;
    };
    // The FAT32 row forces one sector per cluster because of its small size. Two sectors per
    // cluster would give at most (131072 - 32) / 2 = 65520 clusters, under the 65525 that FAT32
    // calls for.
    const Case cases[] = {
        {"fat12", 12, 4, "", "1", BootSector::kFAT12},
        {"fat16", 16, 64, "", "6", BootSector::kFAT16},
        {"fat32", 32, 64, "-s 1", "c", BootSector::kFAT32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string img = Image(std::string(c.name) + ".img");
        const std::string part = Image(std::string(c.name) + ".part");
        uint64_t sectors = c.megabytes * 2048;
        MakeSparse(img, sectors * 512);
        int status = 0;
        // mkfs.fat takes its offset in sectors but its size in 1024-byte blocks, hence the
        // division by 2: the 4 MiB case has 8192 sectors and passes (8192 - 32) / 2 = 4080.
        // Joining with && lets a failed sfdisk reach the status.
        std::string out = nativetest::Run("echo 'start=32, type=" + std::string(c.type) + ", bootable' | sfdisk -q " +
                                              img + " && mkfs.fat -F " + std::to_string(c.fatBits) + " " + c.mkfsExtra +
                                              " --offset 32 " + img + " " + std::to_string((sectors - 32) / 2),
                                          &status);
        ASSERT_EQ(status, 0) << out;
        // fsck.fat checks a bare volume, so the partition is copied to a file of its own. Its
        // sector numbers then count from the partition start, while BootSector counts from the
        // start of the disk; the comparisons below subtract 32 for that.
        nativetest::ExtractPartition(img, part);
        std::string fsck = nativetest::Run("fsck.fat -n -v " + part, &status);
        ASSERT_EQ(status, 0) << fsck;

        DiskDevice dev(1, img.c_str());
        dev.Initialize();
        BootSector *bs = nullptr;
        ASSERT_EQ(BootSector::Read(&dev, &bs, 512), 0);
        std::unique_ptr<BootSector> owned(bs);
        EXPECT_EQ(bs->FATVersion(), c.kind);
        EXPECT_EQ(bs->FirstFATSector() - 32, FsckNumber(fsck, "First FAT starts", "(sector ")) << fsck;
        EXPECT_EQ(bs->FirstDataSector() - 32, FsckNumber(fsck, "Data area starts", "(sector ")) << fsck;
        // NumClusters includes the two reserved FAT entries 0 and 1, which fsck.fat leaves out of
        // its count. The number comes before the phrase in its output, hence the empty key.
        EXPECT_EQ(bs->NumClusters() - 2, FsckNumber(fsck, " data clusters", "")) << fsck;
        EXPECT_TRUE(bs->IsValid());
    }
}

TEST_F(BootSectorTest, SectorSizeOf2048RoundTrips)
{
    const std::string img = Image("dvd.img");
    const uint64_t sectors = 262144;  // 512 MiB of 2,048-byte sectors
    MakeSparse(img, sectors * 2048);
    DiskDevice dev(2, img.c_str());
    dev.Initialize();
    FormatSpec spec;
    spec.sectors = sectors;
    spec.sectorSize = 2048;
    spec.metaClusters = 1;
    spec.interchange = true;
    spec.audio = false;
    auto bs = FormatLikeFormatter(&dev, spec);
    ASSERT_TRUE(bs);
    // Each 512-byte piece of the template starts a sector of its own: the
    // FSInfo record is in sector 1, where the boot sector points.
    EXPECT_EQ(bs->SectorCount(), 3u);
    EXPECT_EQ(bs->FreeSpaceSector(), 1u);
    EXPECT_TRUE(bs->FreeSpace().IsValid());

    BootSector *back = nullptr;
    ASSERT_EQ(BootSector::Read(&dev, &back, 2048), 0);
    std::unique_ptr<BootSector> owned(back);
    // 16 sectors of 2048 bytes make a 32 KiB cluster, the same size as 64 sectors of 512.
    EXPECT_EQ(back->SectorsPerCluster(), 16u);
    EXPECT_EQ(back->FirstDataSector(), bs->FirstDataSector());
    EXPECT_EQ(back->NumClusters(), bs->NumClusters());
    EXPECT_TRUE(back->IsInterchangeVolume());
    BootSector *wrong = nullptr;
    // The sector size passed in must match the one on the volume. On this refusal the output
    // pointer stays null, so there is nothing to delete.
    EXPECT_EQ(BootSector::Read(&dev, &wrong, 512), err::SectorSize);
    EXPECT_EQ(wrong, nullptr);
}

// ---------------------------------------------------------------------------
// Partition tables.

TEST_F(BootSectorTest, PartitionTableChecks)
{
    struct Entry {
        uint8_t flag, type;
    };
    struct Case {
        const char *name;
        Entry entries[4];
        int expect;
    };
    // Each refused row breaks one rule. In "two active" the second entry has type 0, so the flags
    // alone cause the error; in "two valid" only one entry is active, so the types do. Type 0x07
    // is refused even beside a good entry. An inactive entry is still accepted if its type is
    // valid.
    const Case cases[] = {
        {"one valid, three empty", {{0x80, 0x0C}, {0, 0}, {0, 0}, {0, 0}}, 0},
        {"inactive valid entry", {{0x00, 0x06}, {0, 0}, {0, 0}, {0, 0}}, 0},
        {"two active", {{0x80, 0x0C}, {0x80, 0x00}, {0, 0}, {0, 0}}, err::InvalidPartition},
        {"two valid", {{0x80, 0x0C}, {0x00, 0x06}, {0, 0}, {0, 0}}, err::InvalidPartition},
        {"type 0x07", {{0x80, 0x0C}, {0x00, 0x07}, {0, 0}, {0, 0}}, err::InvalidPartition},
        {"no valid entry", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, err::InvalidPartition},
        {"bad boot flag", {{0x40, 0x0C}, {0, 0}, {0, 0}, {0, 0}}, err::InvalidPartition},
    };
    const std::string img = Image("mbr.img");
    MakeSparse(img, 64 * 512);
    DiskDevice dev(3, img.c_str());
    dev.Initialize();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> table(64, 0);
        for (int i = 0; i < 4; ++i) {
            table[size_t(i) * 16] = c.entries[i].flag;
            table[size_t(i) * 16 + 4] = c.entries[i].type;
            // Offset 8 is the little-endian start sector, and 32 fits in its low byte. Empty
            // entries get it too, so it is the type and not the start that marks an entry as
            // unused.
            table[size_t(i) * 16 + 8] = 32;
        }
        // The four 16-byte entries fill bytes 446 to 509. Writing the whole table each time clears
        // the entries left by the previous case in the shared image.
        Patch(img, 446, table);
        Partition part(&dev, 512);
        EXPECT_EQ(part.Read(), c.expect);
        if (c.expect == 0) {
            EXPECT_EQ(part.Bias(), 32u);
        }
    }
}

TEST_F(BootSectorTest, NewPartitionHoldsLoaderAndPacksCylinders)
{
    Partition part(nullptr, 512);
    // 0xFA is the x86 CLI instruction, so the sector already begins with code before any field is
    // set.
    EXPECT_EQ(part.DataBytes()[0], 0xFA) << "loader template";
    EXPECT_EQ(part.OEMName(), "") << "not our table yet";
    // The table type has to be set for the OEM name to count: before this call the name reads as
    // empty. The name is then stored or returned in upper case.
    part.TableType(Partition::kExtTableType);
    part.OEMName("morva5.0");
    EXPECT_EQ(part.OEMName(), "MORVA5.0");
    PartitionEntry e = part.Table(0);
    // The cylinder has 10 bits and the sector 6, packed into two bytes. Byte 2 holds sector 63
    // (0x3F) plus the top two cylinder bits (0xC0), giving 0xFF; byte 3 holds the low eight
    // cylinder bits, also 0xFF. The entry is a view, so the change shows in the partition's own
    // bytes.
    e.BeginCylSect(0x3FF, 63);
    EXPECT_EQ(e.BeginCyl(), 0x3FFu);
    EXPECT_EQ(e.BeginSect(), 63u);
    EXPECT_EQ(part.DataBytes()[446 + 2], 0xFF);
    EXPECT_EQ(part.DataBytes()[446 + 3], 0xFF);
    // Index 4 is past the four table slots and yields an entry that tests false. Filling in a
    // cylinder and sector does not make slot 0 a valid entry either.
    EXPECT_FALSE(part.Table(4));
    EXPECT_FALSE(part.GetValidEntry(0));
}

// ---------------------------------------------------------------------------
// Boot sector fields, sizing and writing.

TEST_F(BootSectorTest, DesiredFATVersionBoundaries)
{
    // Both limits are inclusive: 20740 is the last FAT12 size and 4194304 the last FAT16 size. The
    // latter is 2 GiB when counted in 512-byte sectors.
    EXPECT_EQ(BootSector::DesiredFATVersion(20740), BootSector::kFAT12);
    EXPECT_EQ(BootSector::DesiredFATVersion(20741), BootSector::kFAT16);
    EXPECT_EQ(BootSector::DesiredFATVersion(4194304), BootSector::kFAT16);
    EXPECT_EQ(BootSector::DesiredFATVersion(4194305), BootSector::kFAT32);
}

// Fields patched into a formatter-style FAT16 disk, then read back.
TEST_F(BootSectorTest, ReadEdgeCases)
{
    struct Case {
        const char *name;
        uint64_t offset;  // in the volume's first sector
        std::vector<uint8_t> bytes;
        int expect;
        // This field and the next are compared only when Read succeeds, so the refused rows leave
        // them 0.
        uint32_t metaClusters;
        uint32_t sectorsPerCluster;
    };
    // Multi-byte values are little-endian: {0x00, 0x04} at offset 11 is 1024, and {0x10, 0x00} at
    // 19 is 16 sectors in total. {0xFF, 0xFF} at 22 makes one FAT 65535 sectors long, more than
    // the 65504 sectors that remain after the partition start.
    const Case cases[] = {
        {"unchanged", 0, {}, 0, 1, 4},
        {"sectors per cluster 0 reads 256", 13, {0}, 0, 1, 256},
        {"VEDEZI03", 3, Bytes("VEDEZI03"), 0, 3, 4},
        {"lower-case prefix does not count", 3, Bytes("vedezi03"), 0, 1, 4},
        {"VEDEZI00 is not a count", 3, Bytes("VEDEZI00"), err::InvalidBoot, 0, 0},
        {"VEDEZI without digits", 3, Bytes("VEDEZIab"), err::InvalidBoot, 0, 0},
        {"bytes per sector 1024", 11, {0x00, 0x04}, err::SectorSize, 0, 0},
        {"reserved sectors 0", 14, {0, 0}, err::SectorSize, 0, 0},
        {"reserved sectors past the bound",
         14,
         {uint8_t((BootSector::kMaxReservedSectors + 1) & 0xFF), uint8_t((BootSector::kMaxReservedSectors + 1) >> 8)},
         err::SectorSize,
         0,
         0},
        {"FATs beyond the volume", 22, {0xFF, 0xFF}, err::InvalidBoot, 0, 0},
        {"total sectors too small", 19, {0x10, 0x00}, err::InvalidBoot, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string img = Image("edge.img");
        MakeSparse(img, 65536 * 512);
        DiskDevice dev(4, img.c_str());
        dev.Initialize();
        // The disk is formatted again for each row, so one row's patch cannot affect the next.
        // Clusters of 2048 bytes give the 4 sectors per cluster seen in the unchanged row.
        FormatSpec spec;
        spec.sectors = 65536;
        spec.kind = BootSector::kFAT16;
        spec.metaClusters = 1;
        spec.clusterBytes = 2048;
        ASSERT_TRUE(FormatLikeFormatter(&dev, spec));
        // The first row has no bytes and serves as the control. Offsets count from the volume at
        // sector 32, so offset 13 lands at disk byte 16384 + 13 = 16397.
        if (!c.bytes.empty())
            Patch(img, 32 * 512 + c.offset, c.bytes);
        BootSector *bs = nullptr;
        EXPECT_EQ(BootSector::Read(&dev, &bs, 512), c.expect);
        std::unique_ptr<BootSector> owned(bs);
        if (c.expect != 0) {
            EXPECT_EQ(bs, nullptr);
            continue;
        }
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->MetaClusters(), c.metaClusters);
        EXPECT_EQ(bs->SectorsPerCluster(), c.sectorsPerCluster);
    }
}

// A device too small for the data area the boot sector describes.
TEST_F(BootSectorTest, DataAreaBeyondTheDeviceIsRefused)
{
    const std::string img = Image("short.img");
    MakeSparse(img, 65536 * 512);
    DiskDevice dev(5, img.c_str());
    FormatSpec spec;
    spec.sectors = 65536;
    spec.kind = BootSector::kFAT16;
    spec.metaClusters = 1;
    spec.clusterBytes = 2048;
    auto bs = FormatLikeFormatter(&dev, spec);
    ASSERT_TRUE(bs);
    // Leaves the boot sector intact but ends the file one sector before the data area begins, so
    // the refusal must come from comparing the geometry with the device size.
    uint64_t cut = bs->FirstDataSector() - 1;
    ASSERT_EQ(::truncate(img.c_str(), off_t(cut * 512)), 0);
    // A second device object is opened after the cut, so the test does not depend on any size the
    // first one may hold.
    DiskDevice shorter(5, img.c_str());
    BootSector *back = nullptr;
    EXPECT_EQ(BootSector::Read(&shorter, &back, 512), err::InvalidBoot);
    EXPECT_EQ(back, nullptr);
}

TEST_F(BootSectorTest, SetFATVersionAlignsAndCaps)
{
    // Audio alignment: 4 sectors per cluster, 3 clusters per metacluster.
    std::unique_ptr<BootSector> bs(BootSector::Create(nullptr, BootSector::kFAT16, 512));
    bs->ExtBootID(BootSector::kExtBootID);
    bs->BytesPerSector(512);
    bs->SectorsPerCluster(4);
    bs->ReservedSectors(32);
    bs->RootDirEntries(512);
    bs->TotalSectors(210000);  // data would start at 476
    bs->MetaClusters(3);
    // The fields above must be set first, since the layout is worked out from them. 32 reserved,
    // 412 FAT and 32 root directory sectors end at 476, which is 8 past a multiple of 12. Four
    // more reserved sectors move the data to 480, hence the 36 below.
    bs->SetFATVersion(BootSector::kFAT16, true);
    EXPECT_EQ(bs->FirstDataSector() % 12, 0u);
    EXPECT_EQ(bs->ReservedSectors(), 36);
    EXPECT_EQ(bs->OEMName(), "MORVA5.0");
    EXPECT_EQ(bs->SystemName(), "FAT16   ");

    // FAT12 sized for 5,000 clusters keeps 4,078.
    std::unique_ptr<BootSector> small(BootSector::Create(nullptr, BootSector::kFAT12, 512));
    small->BytesPerSector(512);
    small->SectorsPerCluster(1);
    small->ReservedSectors(1);
    small->RootDirEntries(224);
    // Room for 5000 one-sector clusters, 1 reserved sector, 14 sectors of root directory (224
    // entries * 32 bytes / 512) and two FATs of 15 sectors each.
    small->TotalSectors(5000 + 1 + 14 + 30);
    small->SetFATVersion(BootSector::kFAT12, false);
    // Readers tell FAT12 from FAT16 by cluster count, with FAT12 ending below 4085. Left at 5000,
    // the volume would be taken for FAT16.
    EXPECT_EQ(small->NumClusters() - 2, 4078u);
    EXPECT_EQ(small->FATVersion(), BootSector::kFAT12);

    // 64-bit geometry on a 2 TB disk of 32 KiB clusters.
    std::unique_ptr<BootSector> big(BootSector::Create(nullptr, BootSector::kFAT32, 512));
    big->BytesPerSector(512);
    big->SectorsPerCluster(64);
    big->ReservedSectors(32);
    big->TotalSectors(0xFFFFF000u);
    big->MetaClusters(4);
    big->SetFATVersion(BootSector::kFAT32, true);
    EXPECT_EQ(big->FirstDataSector() % 256, 0u);
    EXPECT_EQ(big->MapCluster(2), big->FirstDataSector());
    // Cluster numbers start at 2, so 1000002 is a million clusters into the data area. Each step
    // is 256 sectors, which shows that MapCluster works in metaclusters.
    EXPECT_EQ(big->MapCluster(1000002), big->FirstDataSector() + 1000000ull * 256);
    // A 32-bit product could never exceed 0xFFFFFFFF, so this passes only if the multiplication is
    // done in 64 bits.
    EXPECT_GT(big->BytesPerCluster() * big->NumClusters(), 0xFFFFFFFFull);
}

TEST_F(BootSectorTest, MapBIOSSector)
{
    std::unique_ptr<BootSector> bs(BootSector::Create(nullptr, BootSector::kFAT32, 512));
    bs->SectorsPerTrack(32);
    bs->HeadCount(64);
    BootSector::CHS a = bs->MapBIOSSector(32);
    EXPECT_EQ(a.cylinder, 0u);
    EXPECT_EQ(a.head, 1u);
    EXPECT_EQ(a.sector, 1u);
    // 10240 + 66 + 7 = 10313. With 32 * 64 = 2048 sectors per cylinder that is cylinder 5,
    // remainder 73; 73 / 32 gives head 2, remainder 9. Sectors count from 1, hence 10.
    BootSector::CHS b = bs->MapBIOSSector(2048 * 5 + 33 * 2 + 7);
    EXPECT_EQ(b.cylinder, 5u);
    EXPECT_EQ(b.head, 2u);
    EXPECT_EQ(b.sector, 10u);
    bs->SectorsPerTrack(0);
    // Sector 0 cannot be a real BIOS address, because sectors are numbered from 1, so it can stand
    // for "no answer".
    EXPECT_EQ(bs->MapBIOSSector(100).sector, 0u) << "no geometry, no division";
}

TEST_F(BootSectorTest, UpdateCodeKeepsParameterBlockAndFSInfo)
{
    std::unique_ptr<BootSector> bs(BootSector::Create(nullptr, BootSector::kFAT32, 512));
    bs->OEMName("VEDEZI04");
    bs->BytesPerSector(512);
    bs->SectorsPerCluster(64);
    bs->VolumeLabel("LABEL");
    std::vector<uint8_t> before(bs->DataBytes(), bs->DataBytes() + 1536);
    std::vector<uint8_t> code(512, 0xCC);
    bs->UpdateCode(0, code.data());
    bs->UpdateCode(1, code.data());  // the FSInfo sector
    bs->UpdateCode(2, code.data());
    // Only sectors 0 to 2 exist here. The call must not grow the image, which the final
    // SectorCount check confirms.
    bs->UpdateCode(3, code.data());  // beyond the image: nothing
    const uint8_t *after = bs->DataBytes();
    // The 87 bytes from 3 to 89 hold the OEM name, sizes and label of a FAT32 volume. New code may
    // replace the jump in bytes 0 to 2 and everything from byte 90 on, as the next two checks
    // show.
    EXPECT_EQ(0, std::memcmp(after + 3, before.data() + 3, 87)) << "parameter block";
    EXPECT_EQ(after[0], 0xCC);
    EXPECT_EQ(after[90], 0xCC);
    EXPECT_EQ(0, std::memcmp(after + 512, before.data() + 512, 512)) << "FSInfo";
    EXPECT_EQ(after[1024], 0xCC);
    EXPECT_EQ(bs->OEMName(), "VEDEZI04");
    EXPECT_EQ(bs->SectorCount(), 3u);
}

TEST_F(BootSectorTest, WriteZeroFillsUpTo32Sectors)
{
    const std::string img = Image("write.img");
    MakeSparse(img, 4096 * 512);
    struct Case {
        unsigned imageSectors;
        uint16_t reserved;
        int zeroSectors;
    };
    // The fill runs from the end of the image to sector 32 of the volume, but never past the
    // reserved area, where the FATs begin. So 3 of 32 leaves 29, an image of 40 is already past
    // 32, and 3 of 3 has no room.
    const Case cases[] = {{3, 32, 29}, {40, 40, 0}, {3, 3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reserved);
        RecordingDevice dev(6, img.c_str());
        std::unique_ptr<BootSector> bs(BootSector::Create(&dev, BootSector::kFAT32, 512));
        ASSERT_TRUE(bs->Grow(c.imageSectors));
        bs->ReservedSectors(c.reserved);
        // Write needs a valid volume entry in the table, and its start sector decides where the
        // image goes. The last block of this test shows the refusal without one.
        PartitionEntry e = bs->Part()->Table(0);
        e.BootFlag(PartitionEntry::kActive);
        e.SysType(0x0C);
        e.BeginRelSect(32);
        ASSERT_EQ(bs->Write(false), 0);
        // Sector 0, zeros 1..31, the image at 32, the zero fill after it.
        ASSERT_GE(dev.log.size(), 3u);
        EXPECT_EQ(dev.log[0].lba, 0u);
        EXPECT_EQ(dev.log.back().write, true);
        int fill = 0;
        // The fill starts right after the image, at sector 35 for an image of 3. If no transfer
        // starts there, fill stays 0, which is what the cases without a fill expect.
        for (const auto &t : dev.log)
            if (t.lba == 32u + c.imageSectors)
                fill = t.count;
        EXPECT_EQ(fill, c.zeroSectors);
    }

    // A table without its volume entry is neither written nor used.
    RecordingDevice dev(6, img.c_str());
    std::unique_ptr<BootSector> bs(BootSector::Create(&dev, BootSector::kFAT32, 512));
    EXPECT_EQ(bs->Write(false), err::InvalidPartition);
    // Reads are logged as well, so an empty log means the refusal came before the device was
    // touched at all.
    EXPECT_TRUE(dev.log.empty());
}

TEST_F(BootSectorTest, FreeSpaceAndOpenMark)
{
    const std::string img = Image("fsinfo.img");
    const uint64_t sectors = 4613734;
    MakeSparse(img, sectors * 512);
    DiskDevice dev(7, img.c_str());
    dev.Initialize();
    FormatSpec spec;
    spec.sectors = sectors;
    auto bs = FormatLikeFormatter(&dev, spec);
    ASSERT_TRUE(bs);
    ASSERT_EQ(bs->UpdateFreeSpace(1000, 7), 0);
    ASSERT_EQ(bs->UnitSerialNumber("UNIT-0042"), 0);

    BootSector *back = nullptr;
    ASSERT_EQ(BootSector::Read(&dev, &back, 512), 0);
    std::unique_ptr<BootSector> owned(back);
    // The update was given in metaclusters and the record holds plain clusters: 1000 * 4 = 4000
    // free, and the next free cluster becomes 7 * 4 = 28. Reading through a new object shows that
    // the values reached the disk.
    EXPECT_EQ(back->FreeSpace().FreeClusterCount(), 4000u) << "counted in clusters, not metaclusters";
    EXPECT_EQ(back->FreeSpace().NextFreeCluster(), 28u);
    EXPECT_EQ(back->UnitSerialNumber(), "UNIT-0042");

    // A FAT16 volume has no FSInfo sector: the default record, nothing written.
    std::unique_ptr<BootSector> b16(BootSector::Create(&dev, BootSector::kFAT16, 512));
    EXPECT_TRUE(b16->FreeSpace().IsValid());
    // Having no FSInfo sector counts as success, so callers need not check the FAT type first. The
    // serial number is not kept either and reads back empty.
    EXPECT_EQ(b16->UpdateFreeSpace(5, 5), 0);
    EXPECT_EQ(b16->UnitSerialNumber("X"), 0);
    EXPECT_EQ(b16->UnitSerialNumber(), "");
}

// Random bytes over the parameter block: an error code or a sane geometry,
// never a crash or a wrapped count.
TEST_F(BootSectorTest, CorruptBootSectorsGiveErrorsNotCrashes)
{
    const std::string img = Image("base.img");
    const uint64_t sectors = 65536;
    MakeSparse(img, sectors * 512);
    {
        // The inner block ends the device's lifetime before the script opens the image.
        DiskDevice dev(8, img.c_str());
        FormatSpec spec;
        spec.sectors = sectors;
        spec.kind = BootSector::kFAT32;
        spec.metaClusters = 1;
        spec.clusterBytes = 512;
        spec.audio = false;
        ASSERT_TRUE(FormatLikeFormatter(&dev, spec));
    }
    const int count = 300;
    int status = 0;
    std::string out = nativetest::Run("/usr/bin/python3 " + nativetest::Script("corrupt_boot.py") + " " + img + " " +
                                          dir.Path() + " " + std::to_string(count) + " 20261212 32",
                                      &status);
    ASSERT_EQ(status, 0) << out;
    int accepted = 0;
    for (int i = 0; i < count; ++i) {
        char name[32];
        // These names must match the files the script writes into the test directory, numbered
        // from 0000 to 0299.
        std::snprintf(name, sizeof name, "corrupt%04d.img", i);
        DiskDevice dev(8, Image(name).c_str());
        BootSector *bs = nullptr;
        int rc = BootSector::Read(&dev, &bs, 512);
        std::unique_ptr<BootSector> owned(bs);
        if (rc != 0) {
            EXPECT_EQ(bs, nullptr);
            continue;
        }
        ++accepted;
        EXPECT_LE(bs->FirstDataSector(), bs->VolumeEnd()) << name;
        // VolumeEnd is reported by the volume being tested, whereas this bound is the size the
        // base image was made with and does not depend on any corrupted field.
        EXPECT_LE(bs->FirstDataSector(), sectors) << name;
        EXPECT_GE(bs->MetaClusters(), 1u);
        // A cluster takes at least one sector and the count includes two reserved entries, so a
        // larger number would mean that an unsigned subtraction had wrapped below zero.
        EXPECT_LE(bs->NumClusters(), bs->VolumeEnd() + 2) << name;
        bs->Dump();
    }
    // Without this, a Read that refused every image would skip all the geometry checks and the
    // test would still pass.
    EXPECT_GT(accepted, 0) << "some corruptions leave a readable volume";
}

}  // namespace
