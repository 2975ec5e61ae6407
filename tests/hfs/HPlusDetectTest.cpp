// Recognising a Mac disk: the volume kind of images made by the image
// builder, by parted and by xorriso, on simulated disks of 512- and
// 2048-byte sectors, judged by the request log (which sectors were read)
// and by the Sleuth Kit's reading of the same partition maps.
#include <gtest/gtest.h>

#include <regex>

#include "HPlusDisk.h"
#include "hfs/hplus/HPlusMount.h"

using namespace hplus;
using hplustest::Disk;
using hplustest::Home;
using hplustest::Transfer;

namespace {

// `kind` is the value DetectVolType returns and `status` the one it stores through its pointer.
// Because an empty `reads` skips the log check, a row cannot demand that nothing was read.
struct DetectCase {
    const char *what;
    const char *options;  // image builder options; null: an empty disk
    uint32_t sectorSize;
    int kind;
    int status;
    std::vector<Transfer> reads;  // empty: not checked
};

}  // namespace

TEST(HPlusDetect, KindsOfBuiltImages)
{
    const DetectCase cases[] = {
        // The word 0x482B at byte 1024 decides before any map is read.
        {"bare HFS+, 512-byte sectors", "--layout bare", 512, 2, 0, {{false, 2, 1}}},
        {"bare HFS+, 2048-byte sectors", "--layout bare", 2048, 2, 0, {{false, 0, 1}}},
        {"wrapped HFS+ in one partition", "", 512, 3, 0, {}},
        {"wrapper with another embedded signature", "--embed-signature 0x1234", 512, 1, 0, {}},
        {"no driver descriptor map", nullptr, 512, 0, 0, {{false, 2, 1}, {false, 0, 1}}},
        {"bare HFS+ in a partition: no MDB", "--layout bare-partition", 512, 0, cNotHFSDisk, {}},
        {"a map of 2048-byte blocks on a 512-byte disk", "--sector-size 2048", 512, 0, cSectorSizeMismatch, {}},
    };
    for (const DetectCase &c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        std::string image = home.File("d.img");
        if (c.options != nullptr)
            home.Build("d.img", c.options);
        // With null options no image has been built, so the constructor creates the file and
        // extends it with zeros to 1 MiB. Byte 1024 lies in sector 2 of a 512-byte disk (1024 /
        // 512) but in sector 0 of a 2048-byte one, which is why the expected reads differ.
        Disk disk(image, c.sectorSize, 3, 1 << 20);
        // Starting from -1 shows that a status of 0 was stored by the call and not left over.
        int status = -1;
        EXPECT_EQ(DetectVolType(0, 3, &status), c.kind);
        EXPECT_EQ(status, c.status);
        if (!c.reads.empty()) {
            EXPECT_EQ(disk.Transfers(), c.reads);
        }
        // Detection alone leaves a kind in the record only for a wrapped volume. For kinds 1 and 2
        // the answer comes back as the return value and the record still says 0.
        if (c.kind == 3)
            EXPECT_EQ(MountRecord(0, 3, 1)->volumeKind, 3u);
        else
            EXPECT_EQ(MountRecord(0, 3, 1)->volumeKind, 0u);
    }
}

TEST(HPlusDetect, TwoHFSPartitionsOfPartedAreHFSWithoutReadingAVolume)
{
    // The partitions are typed hfs+ in the map but hold only the zeros of the truncated file, so
    // kind 1 cannot come from anything inside them.
    Home home;
    std::string image = home.File("p.img");
    {
        int status = 0;
        std::string out = morva::test::Shell("truncate -s 4M " + image + " && parted -s " + image +
                                                 " mklabel mac mkpart one hfs+ 1MiB 2MiB mkpart two hfs+ 2MiB 3MiB",
                                             &status);
        ASSERT_EQ(status, 0) << out;
    }
    Disk disk(image, 512);
    int status = -1;
    EXPECT_EQ(DetectVolType(0, 3, &status), 1);
    EXPECT_EQ(status, 0);
    // Byte 1024, the driver descriptor map, then the map entries; nothing at
    // or after the first partition's start (sector 2048).
    std::vector<Transfer> reads = disk.Transfers();
    // The minimum of four stands for the two fixed reads and one for each HFS entry. It also keeps
    // the loop below from passing on an empty log.
    ASSERT_GE(reads.size(), 4u);
    for (const Transfer &t : reads) {
        EXPECT_FALSE(t.write);
        EXPECT_LT(t.sector, 2048u) << t;
    }
    // 1 MiB / 512 = 2048 and 2 MiB / 512 = 4096. Records are numbered from 1, and the second one
    // carries partition 1.
    EXPECT_EQ(MountRecord(0, 3, 1)->volumeStart, 2048u);
    EXPECT_EQ(MountRecord(0, 3, 2)->volumeStart, 4096u);
    EXPECT_EQ(MountRecord(0, 3, 2)->partition, 1);
}

TEST(HPlusDetect, XorrisoMapOf2048ByteBlocks)
{
    Home home;
    std::string image = home.File("x.iso");
    int status = 0;
    std::string out = morva::test::Shell("mkdir -p " + home.File("tree") + " && head -c 3000 /dev/urandom > " +
                                             home.File("tree/take.wav") + " && xorriso -as mkisofs -hfsplus " +
                                             "-apm-block-size 2048 -o " + image + " " + home.File("tree"),
                                         &status);
    ASSERT_EQ(status, 0) << out;
    // The -b 2048 makes mmls count in the map's own block size, so its start can be compared with
    // volumeStart on the 2048-byte disk without scaling.
    std::string mmls = morva::test::Shell("mmls -b 2048 -t mac " + image, &status);
    ASSERT_EQ(status, 0) << mmls;
    std::smatch m;
    // mmls prints start, end and length just before the description. Requiring three numbers in
    // front of Apple_HFS makes the first of them the start, not the slot column.
    ASSERT_TRUE(std::regex_search(mmls, m, std::regex("0*([0-9]+)\\s+[0-9]+\\s+[0-9]+\\s+Apple_HFS"))) << mmls;
    unsigned long start = std::stoul(m[1]);
    {
        // On a 512-byte disk the map's block size is not the device's.
        Disk disk(image, 512);
        EXPECT_EQ(GetPartInfo(0, 3, &status), 0);
        EXPECT_EQ(status, cSectorSizeMismatch);
        EXPECT_EQ(DetectVolType(0, 3, &status), 0);
        EXPECT_EQ(status, cSectorSizeMismatch);
    }
    {
        // Both disks use id 3 and so the same device path. The braces end the 512-byte disk first,
        // and its destructor unregisters that path and shuts the SCSI manager down before this one
        // sets them up again.
        Disk disk(image, 2048);
        EXPECT_EQ(GetPartInfo(0, 3, &status), 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(MountRecord(0, 3, 1)->volumeStart, start);
        EXPECT_EQ(MountRecord(0, 3, 1)->sectorSize, 2048);
        // Three is the extent count of a plain HFS record. After a wrapped HFS+ volume is mounted
        // the field reads 8.
        EXPECT_EQ(MountRecord(0, 3, 1)->extentsPerRecord, 3);
    }
}

TEST(HPlusDetect, DevicesAndPartitionsTheTableHoldsAndRefuses)
{
    Home home;
    home.Build("d.img", "--layout bare");
    Disk disk(home.File("d.img"), 512, 7);
    int status = -1;
    EXPECT_EQ(DetectVolType(0, 7, &status), 2);
    // The accepted range is device ids up to 35 and records 1 to 5 on the first argument 0. A
    // record exists even for an id with no disk behind it, so a non-null pointer does not mean a
    // device is present.
    EXPECT_NE(MountRecord(0, 35, 1), nullptr);
    EXPECT_NE(MountRecord(0, 35, 5), nullptr);
    EXPECT_EQ(MountRecord(0, 35, 6), nullptr);
    EXPECT_EQ(MountRecord(0, 36, 1), nullptr);
    EXPECT_EQ(MountRecord(1, 0, 1), nullptr);
    EXPECT_EQ(DetectVolType(0, 36, &status), 0);
    EXPECT_EQ(status, cInvalidValue);
    EXPECT_EQ(DetectVolType(1, 7, &status), 0);
    EXPECT_EQ(status, cInvalidValue);
    EXPECT_EQ(GetPartInfo(0, 36, &status), 0);
    EXPECT_EQ(status, cInvalidValue);
    EXPECT_FALSE(MountPart(0, 36, 1, &status));
    EXPECT_EQ(status, cInvalidValue);
    // Device 7 is present here, so the refusal comes from the partition number 6 alone.
    EXPECT_FALSE(MountPart(0, 7, 6, &status));
    EXPECT_EQ(status, cInvalidValue);
    // With no place to store a status, the error code itself becomes the return value. A caller
    // that passes null cannot read the result simply as a kind.
    EXPECT_EQ(DetectVolType(0, 7, nullptr), cInvalidValue);
    EXPECT_TRUE(disk.Transfers().size() == 1u);  // only the first detection read
}

TEST(HPlusDetect, ASixthHFSPartitionIsRefused)
{
    Home home;
    home.Build("six.img", "--layout bare-partition --partitions 6 --total-blocks 8");
    Disk disk(home.File("six.img"), 512);
    int status = -1;
    // One partition more than the five records refuses the whole map: the count is 0, not a list
    // cut to five.
    EXPECT_EQ(GetPartInfo(0, 3, &status), 0);
    EXPECT_EQ(status, cInvalidValue);
    home.Build("five.img", "--layout bare-partition --partitions 5 --total-blocks 8");
    // The first disk is still in scope, so this one takes id 4 and with it a device path of its
    // own.
    Disk five(home.File("five.img"), 512, 4);
    EXPECT_EQ(GetPartInfo(0, 4, &status), 5);
    EXPECT_EQ(status, 0);
}

TEST(HPlusDetect, DamagedMapEntryStopsTheScan)
{
    Home home;
    home.Build("d.img", "--layout bare-partition --partitions 2 --total-blocks 8");
    {
        Disk disk(home.File("d.img"), 512);
        // Sector 0 holds the driver descriptor map and the entries start at sector 1, so byte 1536
        // is the third entry. PutBytes writes to the image file directly and leaves no trace in
        // the request log.
        disk.PutBytes(3 * 512, {'X', 'X'});  // the second partition's entry
        int status = -1;
        // The first HFS partition's entry is still intact, yet the result is 0: a damaged entry
        // voids the count instead of ending it early.
        EXPECT_EQ(GetPartInfo(0, 3, &status), 0);
        EXPECT_EQ(status, cBadPartitionTable);
    }
}
