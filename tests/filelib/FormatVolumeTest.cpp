// Formatting, initialising and verifying volumes on the simulated unit: new
// interchange and audio volumes judged by sfdisk, fsck.fat and mtools; the
// HFS kinds and unknown kinds refused; the surface verify with injected
// medium errors, an unreassignable block and a cancel; the drive's format
// polled on a fake clock; the defect list marking bad clusters; the host
// volume's in-place re-initialisation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NativeImage.h"
#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "volume/FileBuffer.h"
#include "volume/FileImage.h"
#include "volume/ProgressReporter.h"

namespace {

constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";
constexpr const char *kSmallPath = "/dev/disk/scsi/0/1/0/raw";
constexpr const char *kDVDPath = "/dev/disk/scsi/5/3/0/raw";
constexpr const char *kHugePath = "/dev/disk/scsi/0/2/0/raw";
constexpr const char *kMidPath = "/dev/disk/scsi/0/3/0/raw";
constexpr const char *kLargePath = "/dev/disk/scsi/0/4/0/raw";
constexpr const char *kTinyPath = "/dev/disk/scsi/0/5/0/raw";
constexpr uint64_t kHugeMB = 140000;  // more sectors than 0x0FFFFFFF
constexpr uint64_t kBigMB = 2253;     // 2.2 GiB
constexpr uint64_t kSmallMB = 40;     // FAT32 clusters enough at 512 bytes only
constexpr uint64_t kMidMB = 300;      // too small for FAT32 at 32 KiB clusters
constexpr uint64_t kLargeMB = 9000;   // FAT32 clusters enough at 128 KiB
constexpr uint64_t kTinyMB = 8;       // too small for FAT32 at any cluster size

class FormatVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"big.img", "small.img", "dvd.img", "huge.img", "mid.img", "large.img", "tiny.img"})
            std::ofstream(dir + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 7\n"
               "disk0_image = big.img\ndisk0_size_mb = "
            << kBigMB
            << "\ndisk0_bus = 0\ndisk0_target = 0\n"
               "disk1_image = small.img\ndisk1_size_mb = "
            << kSmallMB
            << "\ndisk1_bus = 0\ndisk1_target = 1\n"
               "disk2_image = dvd.img\ndisk2_size_mb = 1\ndisk2_bus = 5\ndisk2_target = 3\ndisk2_type = 5\n"
               "disk2_removable = 1\n"
               "disk3_image = huge.img\ndisk3_size_mb = "
            << kHugeMB
            << "\ndisk3_bus = 0\ndisk3_target = 2\n"
               "disk4_image = mid.img\ndisk4_size_mb = "
            << kMidMB
            << "\ndisk4_bus = 0\ndisk4_target = 3\n"
               "disk5_image = large.img\ndisk5_size_mb = "
            << kLargeMB
            << "\ndisk5_bus = 0\ndisk5_target = 4\n"
               "disk6_image = tiny.img\ndisk6_size_mb = "
            << kTinyMB << "\ndisk6_bus = 0\ndisk6_target = 5\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 7);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        ASSERT_EQ(fs->Initialize(0), 0);
        big = DeviceID(kDiskPath);
        small = DeviceID(kSmallPath);
        ASSERT_GE(big, 0);
        ASSERT_GE(small, 0);
        mid = DeviceID(kMidPath);
        ASSERT_GE(mid, 0);
        smallSim = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kSmallPath));
        ASSERT_TRUE(smallSim);
    }
    void TearDown() override
    {
        FileSystem::FormatPollSleep(nullptr);
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }
    int DeviceID(const char *path)
    {
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == path)
                return int(i);
        return -1;
    }
    // Puts a device behind a volume id.
    void Attach(int id, int device) { fs->Volume(id)->DeviceID(device, fs->Device(unsigned(device))); }
    static std::string Image(const char *name) { return platform::FolderPath(platform::Folder::Devices) + "/" + name; }
    // fsck.fat -n of the partition at sector 32; its output, *status its exit.
    static std::string Fsck(const std::string &image, int *status)
    {
        std::string part = image + ".part";
        nativetest::ExtractPartition(image, part);
        std::string out = nativetest::Run("fsck.fat -n " + part, status);
        ::unlink(part.c_str());
        return out;
    }
    static std::string Python(const std::string &code) { return nativetest::Run("/usr/bin/python3 -c '" + code + "'"); }

    morva::test::ScopedUnitHome home;
    std::unique_ptr<Storage> storage;
    FileSystem *fs = nullptr;
    int big = -1, small = -1, mid = -1;
    std::shared_ptr<sim::DiskImageDevice> smallSim;
};

// The sfdisk listing of one partition: "<start> <size> <type> <bootable>".
std::string PartitionRow(const std::string &image)
{
    return nativetest::Run(
        "sfdisk -J " + image +
        " | /usr/bin/python3 -c 'import json,sys; p=json.load(sys.stdin)[\"partitiontable\"][\"partitions\"];"
        "print(len(p), p[0][\"start\"], p[0][\"size\"], p[0][\"type\"], p[0].get(\"bootable\", False))'");
}

}  // namespace

TEST_F(FormatVolume, InterchangeDisksAtABayAndAHostIdPassThePeers)
{
    for (int id : {0, 15}) {
        SCOPED_TRACE(id);
        Attach(id, big);
        // The caller's cluster size is overruled: interchange disks use 32 KiB.
        ASSERT_EQ(fs->InitializeVolume(id, FileSystem::kFormatDisk, 1, 131072, "EXPORT", nullptr, -1, 1, 1), 0);
        FileVolume *v = fs->Volume(id);
        EXPECT_EQ(v->FileSysType(), id == 0 ? 1 : 5);
        (void)v->Unmount(1);
        std::string image = Image("big.img");
        uint64_t sectors = kBigMB * 2048;
        int status = 0;
        std::string fsck = Fsck(image, &status);
        EXPECT_EQ(status, 0) << fsck;

        std::unique_ptr<BootSector> bs;
        {
            BootSector *read = nullptr;
            ASSERT_EQ(BootSector::Read(fs->Device(unsigned(big)), &read, 512), 0);
            bs.reset(read);
        }
        EXPECT_EQ(bs->OEMName(), "MSWIN4.1");
        EXPECT_EQ(bs->FATVersion(), BootSector::kFAT32);
        EXPECT_EQ(bs->BytesPerCluster(), 32768u);
        uint64_t cylinder = uint64_t(bs->SectorsPerTrack()) * bs->HeadCount();
        uint64_t end = sectors / cylinder * cylinder;
        EXPECT_EQ(PartitionRow(image), "1 32 " + std::to_string(end - 32) + " c True\n");
        EXPECT_NE(nativetest::Mtools("minfo", image, "::").find("EXPORT"), std::string::npos);
        EXPECT_NE(nativetest::Mtools("mdir", image, "::").find("EXPORT"), std::string::npos);
    }
}

TEST_F(FormatVolume, AudioDiskWithMetaclustersHoldsItsFolders)
{
    Attach(0, big);
    ASSERT_EQ(fs->InitializeVolume(0, FileSystem::kFormatDisk, 0, 131072, "!MORVA!", nullptr, 0, 0, 16), 0);
    FileVolume *v = fs->Volume(0);
    ASSERT_TRUE(v->IsMounted());
    ASSERT_NE(v->BootSector(), nullptr);
    EXPECT_EQ(v->BootSector()->OEMName(), "VEDEZI16");
    EXPECT_EQ(v->BootSector()->BytesPerCluster(), 32768u);
    for (const char *folder : {"\\AUDIO", "\\USER", "\\_BEOS_"})
        EXPECT_EQ(v->CreateDir(folder, 0x10, false), 0) << folder;
    EXPECT_EQ(v->Update(1), 0);
    (void)v->Unmount(1);
    int status = 0;
    std::string fsck = Fsck(Image("big.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
    std::string listing = nativetest::Mtools("mdir", Image("big.img"), "::");
    for (const char *folder : {"AUDIO", "USER", "_BEOS_"})
        EXPECT_NE(listing.find(folder), std::string::npos) << listing;
}

// Formatting a volume again in place: the root the earlier file system
// left in the boot sector is not taken over unallocated; the new root's
// chain is in the new table, so the folders made afterwards do not land on
// it.
TEST_F(FormatVolume, InitialisingAgainAllocatesTheRootAfresh)
{
    Attach(0, big);
    ASSERT_EQ(fs->InitializeVolume(0, FileSystem::kFormatDisk, 0, 32768, "!MORVA!", nullptr, 0, 0, 1), 0);
    FileVolume *v = fs->Volume(0);
    ASSERT_FALSE(v->BootSector()->RootDirFixedFlag());  // a root with a chain of its own
    ASSERT_EQ(v->CreateDir("\\OLD", 0x10, false), 0);
    ASSERT_EQ(v->Update(1), 0);
    morva::test::LogCapture log;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(v->Initialize("!MORVA!", 512), 0);
        for (const char *folder : {"\\AUDIO", "\\USER"})
            EXPECT_EQ(v->CreateDir(folder, 0x10, false), 0) << folder;
        EXPECT_EQ(v->Update(1), 0);
        (void)v->Unmount(1);
        int status = 0;
        std::string fsck = Fsck(Image("big.img"), &status);
        EXPECT_EQ(status, 0) << fsck;
        std::string listing = nativetest::Mtools("mdir", Image("big.img"), "::");
        for (const char *folder : {"AUDIO", "USER"})
            EXPECT_NE(listing.find(folder), std::string::npos) << listing;
        EXPECT_EQ(listing.find("OLD"), std::string::npos) << listing;
    }
    EXPECT_EQ(log.Count("hit invalid"), 0) << log.Text();
}

TEST_F(FormatVolume, LargeClustersAreReadByAReferenceReader)
{
    // 128 KiB clusters store 0 as the sectors-per-cluster byte, which
    // fsck.fat and mtools refuse; a small reader checks the geometry. The
    // disk holds FAT32's fewest clusters at that size.
    const int large = DeviceID(kLargePath);
    ASSERT_GE(large, 0);
    Attach(1, large);
    ASSERT_EQ(fs->InitializeVolume(1, FileSystem::kFormatDisk, 0, 131072, "!ARCHIVE!", nullptr, 0, 0, 1), 0);
    (void)fs->Volume(1)->Unmount(1);
    std::string out = Python("import struct\n"
                             "d=open(\"" +
                             Image("large.img") +
                             "\",\"rb\").read(64*512)\n"
                             "b=d[32*512:33*512]\n"
                             "bps,spc,res,nf=struct.unpack_from(\"<HBHB\",b,11)\n"
                             "tot=struct.unpack_from(\"<H\",b,19)[0] or struct.unpack_from(\"<I\",b,32)[0]\n"
                             "fat=struct.unpack_from(\"<H\",b,22)[0] or struct.unpack_from(\"<I\",b,36)[0]\n"
                             "spc=spc or 256\n"
                             "cyl=struct.unpack_from(\"<H\",b,24)[0]*struct.unpack_from(\"<H\",b,26)[0]\n"
                             "print(b[3:11].decode(), bps*spc, nf, tot+32, cyl, b[510]==0x55 and b[511]==0xAA)\n");
    // The volume ends on the last whole cylinder of the drive's geometry.
    char oem[9] = {};
    unsigned long clusterBytes = 0, fats = 0, end = 0, cylinder = 0;
    char sig[8] = {};
    ASSERT_EQ(std::sscanf(out.c_str(), "%8s %lu %lu %lu %lu %7s", oem, &clusterBytes, &fats, &end, &cylinder, sig), 6)
        << out;
    EXPECT_STREQ(oem, "MORVA5.0");
    EXPECT_EQ(clusterBytes, 131072u);
    EXPECT_EQ(fats, 2u);
    ASSERT_GT(cylinder, 0u);
    EXPECT_EQ(end, kLargeMB * 2048 / cylinder * cylinder);
    EXPECT_STREQ(sig, "True");
}

TEST_F(FormatVolume, UnsupportedKindsAndDevicesAreRefused)
{
    Attach(1, small);
    morva::test::LogCapture log;
    // Both Mac kinds are formatted as classic HFS through the HFS engine
    // (what lands on the disk is judged in the HFS tests).
    EXPECT_EQ(fs->InitializeVolume(1, 3, 2, 32768, "HFS", nullptr, 0, 0, 1), err::NoError);
    EXPECT_EQ(fs->InitializeVolume(1, 3, 3, 32768, "HFS", nullptr, 0, 0, 1), err::NoError);
    EXPECT_EQ(fs->InitializeVolume(1, 3, 7, 32768, "X", nullptr, 0, 0, 1), err::FormatError);
    EXPECT_EQ(log.Count("Can't initialize volume 1 with fileSysType 7"), 1);
    EXPECT_EQ(fs->InitializeForFAT32(2, 3, 32768, "X", nullptr, 0, 0, 1), err::WriteProtected);  // no device
    EXPECT_EQ(fs->InitializeForFAT32(1, 9, 32768, "X", nullptr, 0, 0, 1), err::FormatError);     // no template
    EXPECT_EQ(fs->InitializeForFAT32(1, 3, 3000, "X", nullptr, 0, 0, 1), err::FormatError);      // odd cluster
    smallSim->SetWriteProtected(true);
    EXPECT_EQ(fs->InitializeForFAT32(1, 3, 32768, "X", nullptr, 0, 0, 1), err::WriteProtected);
}

TEST_F(FormatVolume, AnAbortedWriteOfTheBootAreaIsSentAgain)
{
    Attach(1, small);
    smallSim->InjectFault({sim::ScsiFault::CheckCondition, 0x0B, 0x47, 0x00, 0x2A, 2});
    ASSERT_EQ(fs->InitializeVolume(1, 3, 1, 32768, "AGAIN", nullptr, -1, 1, 1), 0);
    (void)fs->Volume(1)->Unmount(1);
    int status = 0;
    std::string fsck = Fsck(Image("small.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
}

namespace {
class CountingReporter : public ProgressReporter {
public:
    err::Code Report(unsigned long blocks, long long us) override
    {
        ++reports;
        total += blocks;
        if (cancelAfter && reports == cancelAfter)
            IsCancelling(1);
        err::Code answer = ProgressReporter::Report(blocks, us);
        return stopAfter && reports >= stopAfter ? err::UserCancelled : answer;
    }
    int reports = 0;
    unsigned long total = 0;
    int cancelAfter = 0;
    int stopAfter = 0;  // from this report on, answer 32
};
}  // namespace

TEST_F(FormatVolume, VerifyCountsAndReassignsBadBlocks)
{
    Attach(1, small);
    smallSim->InjectMediumError(300);
    smallSim->InjectMediumError(9000);
    smallSim->InjectMediumError(9001);
    CountingReporter r;
    morva::test::LogCapture log;
    EXPECT_EQ(fs->VerifyDevice(1, &r), 0);
    EXPECT_EQ(r.ErrorCount(), 3);
    EXPECT_EQ(r.total, kSmallMB * 2048);
    EXPECT_EQ(smallSim->GrownDefects(), (std::vector<uint32_t>{300, 9000, 9001}));
    EXPECT_EQ(log.Count("LBA=0000012cH reassigned"), 1);
    char verified[64];
    std::snprintf(verified, sizeof verified, "Disk verified with 3 errors in %08llXH sectors.",
                  (unsigned long long)(kSmallMB * 2048));
    EXPECT_EQ(log.Count(verified), 1) << log.Text();

    // A second verify finds the surface clean.
    EXPECT_EQ(fs->VerifyDevice(1, &r), 0);
    EXPECT_EQ(r.ErrorCount(), 0);

    // The defect list then marks the clusters of those blocks bad when the
    // disk is initialised.
    FILESCSI_defectsFlag = 1;
    ASSERT_EQ(fs->InitializeVolume(1, 3, 1, 32768, "DEFECTS", nullptr, -1, 1, 1), 0);
    FILESCSI_defectsFlag = 0;
    FileVolume *v = fs->Volume(1);
    ASSERT_TRUE(v->IsMounted());
    // 300 lies in the table area; 9000 and 9001 in two data clusters (a
    // FAT32 volume this small has one-sector clusters).
    EXPECT_EQ(v->BadClusterCount(), 2u);
    (void)v->Unmount(1);
    int status = 0;
    std::string fsck = Fsck(Image("small.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
}

TEST_F(FormatVolume, TheDefectListIsBoundedAndMarksOnlyDataClusters)
{
    // More grown defects than the 1,024 descriptors the buffer holds.
    Attach(0, big);
    auto bigSim = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDiskPath));
    ASSERT_TRUE(bigSim);
    for (uint32_t i = 0; i < 1100; ++i)
        bigSim->AddGrownDefect(20000 + i);
    int count = 0;
    unsigned long *lbas = nullptr;
    ASSERT_EQ(fs->ReadVolumeDefects(0, &count, &lbas), 0);
    ASSERT_EQ(count, FileSystem::kMaxDefects);
    EXPECT_EQ(lbas[0], 20000ul);
    EXPECT_EQ(lbas[1023], 21023ul);
    EXPECT_EQ(lbas[1024], 0ul);
    delete[] lbas;

    // A block in the system area, one block twice, and one beyond the
    // volume's clusters: one cluster is marked.
    Attach(1, small);
    for (uint32_t lba : {5u, 9000u, 9000u, uint32_t(kSmallMB * 2048 + 100)})
        smallSim->AddGrownDefect(lba);
    morva::test::LogCapture log;
    FILESCSI_defectsFlag = 1;
    ASSERT_EQ(fs->InitializeVolume(1, 3, 1, 32768, "DEFECTS", nullptr, -1, 1, 1), 0);
    FILESCSI_defectsFlag = 0;
    EXPECT_EQ(fs->Volume(1)->BadClusterCount(), 1u);
    EXPECT_EQ(log.Count("Drive 1: 0004H primary+grown defects found"), 1) << log.Text();
    EXPECT_EQ(log.Count("0000H: LBA=00000005H (system area)"), 1);
    EXPECT_EQ(log.Count("0001H: LBA=00002328H Cluster="), 1) << log.Text();
    EXPECT_EQ(log.Count("is already marked as bad"), 1);
    EXPECT_EQ(log.Count("(invalid cluster: suspect LBA?)"), 1);
    EXPECT_EQ(log.Count("Drive 1: 0001H clusters marked as bad"), 1);
    (void)fs->Volume(1)->Unmount(1);
    int status = 0;
    std::string fsck = Fsck(Image("small.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
}

TEST_F(FormatVolume, AnUnreassignableBlockEndsAfterTheBound)
{
    Attach(1, small);
    smallSim->InjectMediumError(5000, false);
    int errors = 0;
    morva::test::LogCapture log;
    fs->VerifyVolumeClusters(1, 4096, 5120, kSmallMB * 2048, &errors);
    // Each sector pass counts the sector; the block is then counted as bad.
    EXPECT_EQ(errors, FileSystem::kMaxReverify + 1);
    EXPECT_EQ(log.Count("Can't reassign LBA=00001388H"), FileSystem::kMaxReverify);
    EXPECT_EQ(log.Count("Cluster beginning at Sector 00001380H is bad"), 1);
}

TEST_F(FormatVolume, ACancelStopsTheVerifyBeforeTheNextStep)
{
    Attach(1, small);
    CountingReporter r;
    r.cancelAfter = 2;
    EXPECT_EQ(fs->VerifyDevice(1, &r), err::UserCancelled);
    EXPECT_EQ(r.reports, 2);
    EXPECT_EQ(r.total, 2048u);
}

namespace {
int sleeps = 0;
}  // namespace

namespace {
// Records the format announcement and answers it as told.
class FormatReporter : public ProgressReporter {
public:
    err::Code ReportFormat(int steps, int kind) override
    {
        announced.push_back({steps, kind});
        return answer;
    }
    std::vector<std::pair<int, int>> announced;
    err::Code answer = err::NoError;
};
}  // namespace

TEST_F(FormatVolume, FormatAnnouncesItselfAndMakesAVolumeOfTheDisksSize)
{
    // Format keeps the slot's object: a FAT volume is put there first. An
    // 8 MiB disk: a FAT12 size.
    const int tiny = DeviceID(kTinyPath);
    ASSERT_GE(tiny, 0);
    auto tinySim = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kTinyPath));
    ASSERT_TRUE(tinySim);
    ASSERT_NE(fs->ResetVolume(1, tiny, -1, 1), nullptr);
    std::string image = Image("tiny.img");
    nativetest::Run("cp --sparse=always " + image + " " + image + ".before");
    FormatReporter r;
    // A reporter that refuses stops the format before anything is written.
    r.answer = err::UserCancelled;
    EXPECT_EQ(fs->Format(1, FileSystem::kFormatDisk, 32768, "FORMATTED", nullptr, &r), err::UserCancelled);
    int status = 0;
    nativetest::Run("cmp " + image + " " + image + ".before", &status);
    EXPECT_EQ(status, 0);
    ::unlink((image + ".before").c_str());

    r.answer = err::NoError;
    ASSERT_EQ(fs->Format(1, FileSystem::kFormatDisk, 32768, "FORMATTED", nullptr, &r), 0);
    EXPECT_EQ(r.announced, (std::vector<std::pair<int, int>>{{100, 2}, {100, 2}}));

    // The disk's size picks the table: 8 MiB FAT12, 40 MiB FAT16; no
    // interchange name, no metaclusters, and fsck.fat finds nothing to mend
    // (no cluster held by no file, no free count off).
    struct Row {
        const char *image;
        const char *path;
        int kind;
        const char *partitionType;
    } rows[] = {{"tiny.img", kTinyPath, BootSector::kFAT12, " 1 True"},
                {"small.img", kSmallPath, BootSector::kFAT16, " 6 True"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.image);
        const int device = DeviceID(row.path);
        ASSERT_GE(device, 0);
        if (std::string(row.image) != "tiny.img") {
            ASSERT_NE(fs->ResetVolume(1, device, -1, 1), nullptr);
            ASSERT_EQ(fs->Format(1, FileSystem::kFormatDisk, 32768, "FORMATTED", nullptr, nullptr), 0);
        }
        FileVolume *v = fs->Volume(1);
        ASSERT_NE(v->BootSector(), nullptr);
        EXPECT_EQ(v->BootSector()->FATVersion(), row.kind);
        EXPECT_EQ(v->BootSector()->OEMName(), "MORVA5.0");
        (void)v->Unmount(1);
        const std::string path = Image(row.image);
        std::string fsck = Fsck(path, &status);
        EXPECT_EQ(status, 0) << fsck;
        EXPECT_EQ(fsck.find("eclaim"), std::string::npos) << fsck;
        EXPECT_EQ(fsck.find("wrong"), std::string::npos) << fsck;
        EXPECT_EQ(PartitionRow(path).substr(0, 5), "1 32 ");
        EXPECT_NE(PartitionRow(path).find(row.partitionType), std::string::npos) << PartitionRow(path);
        EXPECT_NE(nativetest::Mtools("mdir", path, "::").find("FORMATTED"), std::string::npos);
    }
    ASSERT_NE(fs->ResetVolume(1, tiny, -1, 1), nullptr);

    tinySim->SetWriteProtected(true);
    EXPECT_EQ(fs->Format(1, FileSystem::kFormatDisk, 32768, "FORMATTED", nullptr, nullptr), err::WriteProtected);
    EXPECT_EQ(r.announced.size(), 2u);
}

TEST_F(FormatVolume, DriveFormatIsPolledUntilDone)
{
    int dvd = DeviceID(kDVDPath);
    ASSERT_GE(dvd, 0);
    auto drive = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDVDPath));
    ASSERT_TRUE(drive);
    sim::OpticalDisc disc;
    disc.dvdBookType = 1;  // DVD-RAM
    drive->SetDisc(disc);
    fs->Device(unsigned(dvd))->SetMediaType();
    ASSERT_TRUE(fs->Device(unsigned(dvd))->IsDVD_RAM());
    Attach(20, dvd);
    sleeps = 0;
    FileSystem::FormatPollSleep([](int ms) { sleeps += ms == 1000; });
    CountingReporter r;
    morva::test::LogCapture log;
    EXPECT_EQ(fs->FormatDVDDevice(20, 1, &r), 0);
    // 0, 16384, 32768, 49152, 65535, then done.
    EXPECT_EQ(r.total, 65535u);
    EXPECT_EQ(r.reports, 5);
    EXPECT_EQ(r.TotalBlocks(), 65536u);
    EXPECT_EQ(sleeps, 6);
    EXPECT_EQ(log.Count("Disk formatted."), 1);

    // A reporter that answers a cancel stops being asked, but the drive's
    // format is waited for to its end; the answer is the result.
    CountingReporter cancelling;
    cancelling.stopAfter = 2;
    sleeps = 0;
    EXPECT_EQ(fs->FormatDVDDevice(20, 1, &cancelling), err::UserCancelled);
    EXPECT_EQ(cancelling.reports, 2);
    EXPECT_EQ(sleeps, 6);
    EXPECT_EQ(log.Count("Disk formatted."), 2);
    fs->Volume(20)->DeviceID(-1, nullptr);
    EXPECT_EQ(fs->FormatDVDDevice(20, 1, &r), err::NoSCSIDevice);
}

TEST_F(FormatVolume, HostVolumeReinitialisesItsFAT32InPlace)
{
    Attach(15, small);
    ASSERT_EQ(fs->InitializeVolume(15, 3, 1, 32768, "FIRST", nullptr, -1, 1, 1), 0);
    FileVolume *v = fs->Volume(15);
    ASSERT_EQ(v->FileSysType(), 5);
    std::string image = Image("small.img");
    ASSERT_EQ(nativetest::Mtools("mcopy", image, "/etc/hostname ::HOST.TXT").find("rror"), std::string::npos);

    struct Row {
        const char *label;
        std::string entry;
    } rows[] = {{"FOURTEENCHARS!", "FOURTEENCHA"}, {"DATA", "DATA       "}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_EQ(v->Initialize(row.label, 512), 0);
        std::string out = Python("import struct\n"
                                 "d=open(\"" +
                                 image +
                                 "\",\"rb\").read()\n"
                                 "b=d[32*512:33*512]\n"
                                 "res=struct.unpack_from(\"<H\",b,14)[0]; spf=struct.unpack_from(\"<I\",b,36)[0]\n"
                                 "root=(32+res+2*spf)*512\n"
                                 "print(d[root:root+11].decode()+\"|\"+hex(d[root+11])+\"|\"+str(d[root+32]))\n");
        EXPECT_EQ(out, row.entry + "|0x8|0\n");
        int status = 0;
        std::string fsck = Fsck(image, &status);
        EXPECT_EQ(status, 0) << fsck;
        EXPECT_EQ(nativetest::Mtools("mdir", image, "::").find("HOST"), std::string::npos);
    }

    // A boot sector that is not FAT32 is refused and nothing is written.
    std::string copy = image + ".before";
    nativetest::Run("dd if=/dev/zero of=" + image + " bs=512 seek=32 count=1 conv=notrunc && cp --sparse=always " +
                    image + " " + copy);
    EXPECT_EQ(v->Initialize("DATA", 512), err::InvalidBoot);
    int status = 0;
    nativetest::Run("cmp " + image + " " + copy, &status);
    EXPECT_EQ(status, 0);
    ::unlink(copy.c_str());
}

namespace {
// Reads `count` bytes at a byte offset of an image file.
std::string Bytes(const std::string &image, uint64_t offset, size_t count)
{
    std::ifstream f(image, std::ios::binary);
    f.seekg(std::streamoff(offset));
    std::string out(count, '\0');
    f.read(out.data(), std::streamsize(count));
    return out;
}

// System images: a loader of `blocks` blocks (block i filled with i + 1)
// and one sector of partition code, each first sector ending 55 AA.
void MakeSystem(FileImage *images, unsigned long blocks)
{
    images[0].Grow(blocks * FileImage::kBlockSize);
    for (unsigned long i = 0; i < blocks; ++i)
        std::memset(images[0].Block(int(i)), int(i + 1), FileImage::kBlockSize);
    images[0].Block(0)[510] = 0x55;
    images[0].Block(0)[511] = 0xAA;
    images[1].Grow(FileImage::kBlockSize);
    std::memset(images[1].Block(0), 0xC3, FileImage::kBlockSize);
    images[1].Block(0)[510] = 0x55;
    images[1].Block(0)[511] = 0xAA;
}
}  // namespace

TEST_F(FormatVolume, SystemTransferKeepsTheParametersAndRespectsTheReservedArea)
{
    Attach(1, small);
    ASSERT_EQ(fs->InitializeVolume(1, 3, 1, 32768, "SYSTEM", nullptr, -1, 1, 1), 0);
    FileVolume *v = fs->Volume(1);
    ASSERT_TRUE(v->IsMounted());
    ASSERT_EQ(v->BootSector()->ReservedSectors(), 32);
    std::string image = Image("small.img");
    std::string parameters = Bytes(image, 32 * 512 + 3, 87);

    FileImage images[FileImage::kSystemFiles];
    MakeSystem(images, 20);
    ASSERT_EQ(v->TransferSystem(images), 0);
    EXPECT_EQ(Bytes(image, 32 * 512 + 3, 87), parameters);  // OEM name and parameter block kept
    EXPECT_EQ(Bytes(image, 0, 400), std::string(400, '\xC3'));
    EXPECT_EQ(Bytes(image, (32 + 19) * 512, 512), std::string(512, char(20)));  // the last block loaded
    EXPECT_EQ(Bytes(image, 32 * 512 + 508, 4), std::string("\0\0\x55\xAA", 4));
    (void)v->Unmount(1);
    int status = 0;
    std::string fsck = Fsck(image, &status);
    EXPECT_EQ(status, 0) << fsck;

    // 20 blocks do not fit 12 reserved sectors: refused, nothing written.
    ASSERT_EQ(v->Mount(0), 0);
    v->BootSector()->ReservedSectors(12);
    std::string copy = image + ".before";
    nativetest::Run("cp --sparse=always " + image + " " + copy);
    EXPECT_EQ(v->TransferSystem(images), err::DiskFull);
    // Partition code of two sectors is not ours: 29, nothing written.
    v->BootSector()->ReservedSectors(32);
    images[1].Grow(2 * FileImage::kBlockSize);
    EXPECT_EQ(v->TransferSystem(images), err::FormatError);
    (void)v->Unmount(1);
    nativetest::Run("cmp " + image + " " + copy, &status);
    EXPECT_EQ(status, 0);
    ::unlink(copy.c_str());
}

namespace {
// Writes the blocks of an image as a file of a volume.
int WriteImage(FileVolume *v, const char *path, FileImage &image)
{
    FileBuffer *file = nullptr;
    int rc = v->FileOpen(&file, path, FileBuffer::kWrite, false, false);
    if (rc != 0)
        return rc;
    for (unsigned long i = 0; rc == 0 && i < image.BlockCount(); ++i) {
        int done = 0;
        rc = file->Write(image.Block(int(i)), int(FileImage::kBlockSize), &done);
    }
    int closed = v->FileClose(file);
    return rc ? rc : closed;
}
}  // namespace

TEST_F(FormatVolume, ASystemFolderSizesTheReservedAreaAndIsTransferred)
{
    // The system folder is on an interchange disk at id 1.
    Attach(1, small);
    ASSERT_EQ(fs->InitializeVolume(1, FileSystem::kFormatDisk, 1, 32768, "SOURCE", nullptr, -1, 1, 1), 0);
    FileVolume *source = fs->Volume(1);
    ASSERT_EQ(source->CreateDir("\\SYSTEM", 0x10, false), 0);
    FileImage images[FileImage::kSystemFiles];
    MakeSystem(images, 40);
    ASSERT_EQ(WriteImage(source, "\\SYSTEM\\BOOTLOAD.386", images[0]), 0);
    ASSERT_EQ(WriteImage(source, "\\SYSTEM\\BOOTPART.386", images[1]), 0);

    // The loader's 40 sectors and 12 more are reserved, and both files
    // are laid into the new disk's boot area.
    Attach(0, big);
    ASSERT_EQ(fs->InitializeVolume(0, FileSystem::kFormatDisk, 1, 32768, "BOOTABLE", "1:\\SYSTEM", -1, 1, 1), 0);
    FileVolume *v = fs->Volume(0);
    ASSERT_NE(v->BootSector(), nullptr);
    EXPECT_EQ(v->BootSector()->ReservedSectors(), 52);
    EXPECT_EQ(v->BootSector()->OEMName(), "MSWIN4.1");
    (void)v->Unmount(1);
    std::string image = Image("big.img");
    EXPECT_EQ(Bytes(image, 0, 400), std::string(400, '\xC3'));
    EXPECT_EQ(Bytes(image, (32 + 39) * 512, 512), std::string(512, char(40)));
    EXPECT_EQ(PartitionRow(image).substr(0, 5), "1 32 ");
    int status = 0;
    std::string fsck = Fsck(image, &status);
    EXPECT_EQ(status, 0) << fsck;

    // A folder without the loader: the default area, and the transfer's
    // failure is the initialisation's result.
    morva::test::LogCapture log;
    EXPECT_EQ(fs->InitializeVolume(0, FileSystem::kFormatDisk, 1, 32768, "BOOTABLE", "1:\\NOWHERE", -1, 1, 1),
              err::FileNotFound);
    EXPECT_EQ(log.Count("SysInit: Can't find boot loader [1:\\NOWHERE\\BOOTLOAD.386]"), 1) << log.Text();
    EXPECT_EQ(log.Count("System[0]: sysPath=[1:\\NOWHERE] fname=BOOTPART.386 Transfer failed"), 1) << log.Text();
    ASSERT_NE(fs->Volume(0)->BootSector(), nullptr);
    EXPECT_EQ(fs->Volume(0)->BootSector()->ReservedSectors(), 32);

    // A loader larger than the reserved area of the disk it goes to.
    ASSERT_EQ(fs->InitializeVolume(0, FileSystem::kFormatDisk, 1, 32768, "BOOTABLE", nullptr, -1, 1, 1), 0);
    EXPECT_EQ(fs->Volume(0)->TransferSystem("1:\\SYSTEM"), err::DiskFull);
    EXPECT_EQ(log.Count("System[0]: [load] loadSectors=28H bootRes=20H [DISK FULL?]"), 1) << log.Text();
    EXPECT_EQ(fs->Volume(0)->TransferSystem(static_cast<const char *>(nullptr)), 0);
}

namespace {
// A native volume whose own format only counts its calls: building a table
// for a disk this size belongs to no test.
class RecordingVolume : public Fat32Volume {
public:
    explicit RecordingVolume(int id) : Fat32Volume(id, 0) {}
    err::Code Initialize(const char *, unsigned short sectorSize) override
    {
        ++calls;
        lastSectorSize = sectorSize;
        return err::NoError;
    }
    int calls = 0;
    unsigned short lastSectorSize = 0;
};
}  // namespace

TEST_F(FormatVolume, ADiskTooBigForClusterIdsIsCut)
{
    int huge = DeviceID(kHugePath);
    ASSERT_GE(huge, 0);
    auto *v = new RecordingVolume(2);
    fs->ReplaceVolume(2, v);
    Attach(2, huge);
    morva::test::LogCapture log;
    // One-sector clusters: the disk holds more clusters than an id addresses.
    ASSERT_EQ(fs->InitializeForFAT32(2, FileSystem::kFormatDisk, 512, "HUGE", nullptr, 0, 0, 1), 0);
    EXPECT_EQ(log.Count("***INIT: DISK IS TOO BIG: "), 1) << log.Text();
    EXPECT_EQ(log.Count("***      LIMITING TO 0fffffffh CLUSTERS"), 1);
    EXPECT_EQ(v->calls, 1);
    EXPECT_EQ(v->lastSectorSize, 512);

    BootSector *read = nullptr;
    ASSERT_EQ(BootSector::Read(fs->Device(unsigned(huge)), &read, 512), 0);
    std::unique_ptr<BootSector> bs(read);
    // The cut count, brought down to the last whole cylinder.
    uint64_t cylinder = uint64_t(bs->SectorsPerTrack()) * bs->HeadCount();
    EXPECT_EQ(uint64_t(bs->TotalSectors()) + 32, 0x0FFFFFFFull / cylinder * cylinder);
    EXPECT_EQ(bs->SectorsPerCluster(), 1u);
    EXPECT_EQ(bs->FATVersion(), BootSector::kFAT32);
}

// Whole-disk copies and the mirror switch live beside the formatter: they
// use the same simulated disks.
TEST_F(FormatVolume, ExactCopyCoversTheSmallerDiskAndRefusesMixedBlocks)
{
    Attach(1, small);
    Attach(2, big);
    std::string smallImage = Image("small.img"), bigImage = Image("big.img");
    nativetest::Run("head -c " + std::to_string(kSmallMB << 20) + " /dev/urandom > " + smallImage +
                    ".src && dd if=" + smallImage + ".src of=" + smallImage + " conv=notrunc status=none");
    CountingReporter r;
    morva::test::LogCapture log;
    ASSERT_EQ(fs->CopyVolumeExact(1, 2, &r), 0);
    EXPECT_EQ(log.Count("Disk copy: Limiting copy to source drive size"), 1);
    EXPECT_EQ(r.total, kSmallMB * 2048);
    int status = 0;
    nativetest::Run("cmp -n " + std::to_string(kSmallMB << 20) + " " + smallImage + ".src " + bigImage, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Bytes(bigImage, kSmallMB << 20, 512), std::string(512, '\0'));  // nothing past the source

    // Back the other way the destination's size limits the copy.
    EXPECT_EQ(fs->CopyVolumeExact(2, 1, nullptr), 0);
    EXPECT_EQ(log.Count("Disk copy: Limiting copy to destination drive size"), 1);

    // 512- against 2,048-byte blocks: refused before anything is written.
    std::string before = Bytes(bigImage, 0, 4096);
    smallSim->SetSectorSize(2048);
    EXPECT_EQ(fs->CopyVolumeExact(1, 2, &r), err::SectorSize);
    EXPECT_EQ(log.Count("Disk copy: ERROR: Sector size mismatch!"), 1);
    EXPECT_EQ(Bytes(bigImage, 0, 4096), before);
    smallSim->SetSectorSize(512);

    // A cancel stops the copy before its next step; a volume without
    // device is 16.
    CountingReporter cancelled;
    cancelled.cancelAfter = 1;
    EXPECT_EQ(fs->CopyVolumeExact(1, 2, &cancelled), err::UserCancelled);
    EXPECT_EQ(cancelled.reports, 1);
    EXPECT_EQ(fs->CopyVolumeExact(1, 5, nullptr), err::NoVolume);
    ::unlink((smallImage + ".src").c_str());
}

TEST_F(FormatVolume, TheMirrorSwitchLogsOnlyAChange)
{
    Attach(1, small);
    Attach(2, big);
    fs->SetMirrorParameters(1, 2);
    morva::test::LogCapture log;
    FileSystem::MirrorActive(1);
    FileSystem::MirrorActive(1);
    EXPECT_EQ(FileSystem::MirrorActive(), 1);
    EXPECT_EQ(log.Count("FileSystem: Turning Mirror ON (source = " + std::to_string(small) +
                        ", dest = " + std::to_string(big) + ")"),
              1)
        << log.Text();
    FileSystem::MirrorActive(0);
    EXPECT_EQ(log.Count("FileSystem: Turning Mirror OFF"), 1);
    EXPECT_EQ(FileSystem::MirrorActive(), 0);
}

// FAT32 needs 65,525 clusters; other systems read a volume with fewer as
// FAT16. An interchange disk too small for them at 32 KiB gets smaller
// clusters; a native audio volume, whose metaclusters fix its 32 KiB
// clusters, is not made on it, nor any volume on a disk too small at one
// sector a cluster, and the disk keeps what it held. The smallest disk a
// native volume takes holds the clusters exactly.
TEST_F(FormatVolume, NoFAT32VolumeIsMadeWithTooFewClusters)
{
    Attach(1, mid);
    ASSERT_EQ(fs->InitializeVolume(1, 3, 1, 32768, "SMALLX", nullptr, -1, 1, 1), 0);
    FileVolume *v = fs->Volume(1);
    ASSERT_NE(v->BootSector(), nullptr);
    EXPECT_LT(v->BootSector()->SectorsPerCluster(), 64u);
    EXPECT_GE(v->BootSector()->NumClusters() - 2, uint64_t(BootSector::kFAT32MinClusters));
    (void)v->Unmount(1);
    int status = 0;
    std::string fsck = Fsck(Image("mid.img"), &status);
    EXPECT_EQ(status, 0) << fsck;
    EXPECT_EQ(fsck.find("less than the required minimum"), std::string::npos) << fsck;
    EXPECT_NE(nativetest::Mtools("mdir", Image("mid.img"), "::").find("SMALLX"), std::string::npos);

    // The disk's first 4 MiB: partition, boot area and table.
    auto head = [] {
        std::string bytes(4u << 20, '\0');
        std::ifstream(Image("mid.img"), std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    };
    const std::string before = head();
    for (int meta : {3, 16}) {
        SCOPED_TRACE(meta);
        morva::test::LogCapture log;
        EXPECT_EQ(fs->InitializeVolume(1, FileSystem::kFormatDisk, 0, 32768, "!MORVA!", nullptr, 0, 0, meta),
                  err::FormatError);
        EXPECT_EQ(log.Count("the disk is too small"), 1) << log.Text();
        EXPECT_TRUE(head() == before);
    }

    // A disk too small for FAT32's clusters even at one sector each: no
    // interchange volume either, a line names the smallest disk that takes
    // one, and the disk keeps what it held.
    const int tiny = DeviceID(kTinyPath);
    ASSERT_GE(tiny, 0);
    Attach(1, tiny);
    const uint64_t smallestAny = FileSystem::SmallestFAT32Disk(512, 1);
    EXPECT_GT(smallestAny, uint64_t(BootSector::kFAT32MinClusters));
    EXPECT_LT(smallestAny, uint64_t(BootSector::kFAT32MinClusters) + 4096);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->InitializeVolume(1, 3, 1, 32768, "TINY", nullptr, -1, 1, 1), err::FormatError);
        EXPECT_EQ(log.Count("the disk is too small (the smallest disk for it is " + std::to_string(smallestAny / 2048) +
                            " MB)"),
                  1)
            << log.Text();
        std::string bytes(1u << 20, '\0');
        std::ifstream(Image("tiny.img"), std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
        EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "the refused format wrote to the disk";
    }
    Attach(1, mid);

    // The smallest native disk: whole MiB, and one MiB less is too small.
    const uint64_t smallest = FileSystem::SmallestFAT32Disk(32768, 3);
    ASSERT_EQ(smallest % 2048, 0u);
    EXPECT_GT(smallest, uint64_t(BootSector::kFAT32MinClusters) * 64);
    EXPECT_LT(smallest, uint64_t(BootSector::kFAT32MinClusters) * 64 + 4096);
    EXPECT_EQ(FileSystem::SmallestFAT32Disk(32768, 3), FileSystem::SmallestFAT32Disk(32768, 16));
    EXPECT_LT(FileSystem::SmallestFAT32Disk(32768, 1), smallest / 32);
}
