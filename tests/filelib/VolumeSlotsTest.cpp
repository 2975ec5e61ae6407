// Type detection and the recording disk's mount on the simulated unit: the
// boot-sector marks of our own volumes, FAT volumes made by mkfs.fat, a
// corrupt boot sector, protected ids, no device and no medium; the
// refusals of MountVolume and a good mount.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "NativeImage.h"
#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/Fat32Volume.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

// Bus and target in these paths repeat the disk entries that SetUp writes into the unit's
// configuration: 0 and 0, 5 and 2, 5 and 4. Change both together, or DeviceID finds nothing.
constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";
constexpr const char *kTapePath = "/dev/disk/scsi/5/2/0/raw";
constexpr const char *kMOPath = "/dev/disk/scsi/5/4/0/raw";
// Has to agree with disk0_size_mb in the configuration text, since Load cuts the image to this
// size and the format specs count sectors from it.
constexpr uint64_t kDiskMB = 16;
// The expected log texts spell this number out as drive 3 or ID 3.
constexpr int kBay = 3;

// Gives each test a simulated unit with a fixed disk, a tape and a removable medium, and a file
// system over them. Tests fill the disk with Load or format it through its device, attach it with
// Bay, and work through fs. Type 0 is a native audio volume, 1 a FAT interchange volume, 5 one
// treated as the host system's.
class VolumeSlots : public ::testing::Test {
protected:
    // Order counts: the image files and the configuration are written before Build, the devices
    // exist before Storage, and Storage before FileSystem::Init. theFileSystem is picked up only
    // after Init.
    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"a.img", "tape.img", "mo.img"})
            std::ofstream(dir + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 3\n"
               "disk0_image = a.img\ndisk0_size_mb = 16\ndisk0_bus = 0\ndisk0_target = 0\n"
               "disk1_image = tape.img\ndisk1_size_mb = 1\ndisk1_bus = 5\ndisk1_target = 2\ndisk1_type = 1\n"
               "disk1_removable = 1\n"
               "disk2_image = mo.img\ndisk2_size_mb = 8\ndisk2_bus = 5\ndisk2_target = 4\ndisk2_type = 7\n"
               "disk2_removable = 1\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 3);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        // Empty functions take the place of the host's waits, so the tests spend no time in them.
        // The setting is static, so TearDown sets it back to null.
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        ASSERT_EQ(fs->Initialize(0), 0);
        disk = DeviceID(kDiskPath);
        ASSERT_GE(disk, 0);
    }
    // Takes things down in reverse: the file system goes before the storage, and the storage
    // before the simulated devices.
    void TearDown() override
    {
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }
    // Tests look ids up by path instead of assuming them. Ids run from 0 to 35, empty ones are
    // skipped, and -1 means that no device has the path.
    int DeviceID(const char *path)
    {
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == path)
                return int(i);
        return -1;
    }
    // Copies a host image onto the simulated disk (same file).
    void Load(const std::string &image)
    {
        // Copied in place: the simulated disk keeps its open image file.
        std::string target = platform::FolderPath(platform::Folder::Devices) + "/a.img";
        std::filesystem::copy_file(image, target, std::filesystem::copy_options::overwrite_existing);
        // Brings the image to exactly 16 MB (16777216 bytes) whatever the source's length; a
        // shorter one is extended with zeros.
        ASSERT_EQ(::truncate(target.c_str(), off_t(kDiskMB << 20)), 0);
    }
    // A mkfs.fat image on the disk with the boot sector's OEM name set.
    void ForeignWithOEM(const char *oem)
    {
        std::string image = platform::FolderPath(platform::Folder::Devices) + "/foreign.src";
        nativetest::MakeForeignImage(image, 16, kDiskMB);
        if (oem) {
            std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
            // The volume's boot sector is sector 32 and its OEM name the eight bytes from offset
            // 3, so the write starts at byte 16387.
            f.seekp(32 * 512 + 3);
            f.write(oem, 8);
        }
        Load(image);
    }
    // Links the bay to the disk. Without a kind the volume object already there is returned, and
    // its type is left to later detection. With one the bay is reset to a volume of that kind, so
    // use the returned pointer rather than an earlier one.
    FileVolume *Bay(int kind = -1)
    {
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        return kind == -1 ? fs->Volume(kBay) : fs->ResetVolume(kBay, disk, -1, kind);
    }

    morva::test::ScopedUnitHome home;
    std::unique_ptr<Storage> storage;
    FileSystem *fs = nullptr;
    int disk = -1;
};

}  // namespace

TEST_F(VolumeSlots, FileSystemTypeOfTheMedium)
{
    struct Row {
        const char *name;
        const char *oem;  // null: mkfs.fat's own
        bool corrupt;
        int type;
        const char *log;
    } rows[] = {
        {"mkfs.fat", nullptr, false, 1, "Drive 3: is a FAT32_VOLUME 'mkfs.fat'"},
        {"MSWIN4.1", "MSWIN4.1", false, 1, "Drive 3: is a FAT32_VOLUME"},
        {"MORVA5.0", "MORVA5.0", false, 0, "Drive 3: is a FAT32_AUDIO_VOL"},
        {"VEDEZI16", "VEDEZI16", false, 0, "Drive 3: is a 16 metaCluster FAT32_AUDIO_VOL"},
        {"DAZUVI", "DAZUVI01", false, 0, "Drive 3: is a new-and-improved FAT32_AUDIO_VOL"},
        {"corrupt", nullptr, true, 5, "Drive 3: is unknown, so treat it as a HOST_OS_VOL"},
    };
    // Attached once for all rows, so the differing results also show that detection looks at the
    // disk again each time.
    Bay();
    for (const Row &r : rows) {
        ForeignWithOEM(r.oem);
        if (r.corrupt) {
            std::fstream f(platform::FolderPath(platform::Folder::Devices) + "/a.img",
                           std::ios::in | std::ios::out | std::ios::binary);
            // Bytes per sector sits at offset 11 of the boot sector, byte 16395 of the image. The
            // explicit length of 2 is needed as the literal consists of zero bytes.
            f.seekp(32 * 512 + 11);
            f.write("\0\0", 2);  // bytes per sector 0
        }
        morva::test::LogCapture log;
        EXPECT_EQ(fs->GetFileSystemType(kBay), r.type) << r.name;
        EXPECT_EQ(log.Count(r.log), 1) << r.name << "\n" << log.Text();
    }
    EXPECT_EQ(fs->GetFileSystemType(12), 5);
    EXPECT_EQ(fs->GetFileSystemType(13), 5);
    EXPECT_EQ(fs->GetFileSystemType(20), -1);  // no device
    auto mo = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kMOPath));
    // The drive itself is still there, yet without a medium it gives -1 just like an id with no
    // device.
    mo->SetUnitState(sim::UnitState::NoMedium);
    int moID = DeviceID(kMOPath);
    fs->Volume(5)->DeviceID(moID, fs->Device(unsigned(moID)));
    EXPECT_EQ(fs->GetFileSystemType(5), -1);  // no medium
}

TEST_F(VolumeSlots, MountVolumeRefusals)
{
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->MountVolume(12, 0, 0), nullptr);
        EXPECT_EQ(log.Text(), "");  // a protected id: not a word
    }
    int tape = DeviceID(kTapePath);
    fs->ResetVolume(4, tape, -1, 1);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->MountVolume(4, 0, 0), nullptr);
        EXPECT_EQ(log.Count("MOUNT: ID=4:"), 1);
    }
    auto mo = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kMOPath));
    mo->SetUnitState(sim::UnitState::NoMedium);
    fs->ResetVolume(5, DeviceID(kMOPath), -1, 0);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->MountVolume(5, 0, 0), nullptr);
        EXPECT_EQ(log.Count("Ignoring drive 5: No cartridge found"), 1);
    }
    // A FAT volume of another system: detected, mounted, refused.
    ForeignWithOEM(nullptr);
    Bay();
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->MountVolume(kBay, 0, 0), nullptr);
        EXPECT_EQ(log.Count("Ignoring drive 3: Not an audio volume"), 1) << log.Text();
    }
    EXPECT_EQ(fs->Volume(kBay)->FileSysType(), 1);  // the bay keeps an interchange volume
}

TEST_F(VolumeSlots, ANativeVolumeMountsOnlyWithItsAudioFolder)
{
    FileVolume *v = Bay(0);
    nativetest::FormatSpec spec;
    // A sector is 512 bytes, so 2048 make a MB and 16 MB are 32768 sectors. A cluster of 131072
    // bytes is 256 sectors, the 00020000H in the log line below.
    spec.sectors = kDiskMB * 2048;
    spec.clusterBytes = 131072;
    spec.metaClusters = 1;
    spec.kind = BootSector::kFAT16;
    ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(disk)), spec));
    ASSERT_EQ(v->Initialize("MORVA", 512), 0);
    (void)v->Unmount(1);

    // The cluster size is static, not kept per volume. Setting it to 1 first makes it visible
    // whether a mount changed it.
    FileSystem::BytesPerCluster(1);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->MountVolume(kBay, 0, 1), nullptr);
        EXPECT_EQ(log.Count("Ignoring drive 3: No valid group"), 1);
    }
    // Without its audio folder the mount gets as far as the cluster size
    // and is released.
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->MountVolume(kBay, 1, 0), nullptr);
        EXPECT_EQ(log.Count("Mounting cluster size 00020000H (meta 1) for ID 3"), 1) << log.Text();
        // The static cluster size has already changed although the mount fails, and the volume is
        // left read-only.
        EXPECT_EQ(FileSystem::BytesPerCluster(), v->BytesPerAudioCluster());
        EXPECT_EQ(log.Count("Ignoring drive 3: No \\AUDIO dir"), 1);
        EXPECT_TRUE(v->IsReadOnly());
    }
    (void)v->Unmount(1);
    // The refused mount set this flag; it is cleared so that the folder can be created.
    v->IsReadOnly(0);

    // With it the volume comes back mounted, and the bay's browser is set
    // up at its root.
    ASSERT_EQ(v->Mount(1), 0);
    ASSERT_EQ(v->CreateDir("\\AUDIO", 0, false), 0);
    // The folder is written out and the volume unmounted, so that MountVolume below has to find it
    // on the disk.
    ASSERT_EQ(v->Update(1), 0);
    (void)v->Unmount(1);
    FileSystem::BytesPerCluster(1);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->MountVolume(kBay, 0, 0), v) << log.Text();
        EXPECT_TRUE(v->IsMounted());
        EXPECT_FALSE(v->IsReadOnly());
        EXPECT_EQ(FileSystem::BytesPerCluster(), 131072ul);
        EXPECT_EQ(log.Count("Restore Path: nothing to restore"), 1) << log.Text();
    }
    MorvaDirExplorer *browser = fs->DirExplorer(kBay);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->Volume(), v);
    EXPECT_EQ(browser->Initialised(), 1);
    EXPECT_EQ(browser->SelectDirectory("AUDIO", MorvaDirExplorer::kFoldersOnly), 0);
    (void)v->Unmount(1);
}

// A native volume that runs past the end of a smaller disk (its image
// made for a larger one): the mount is refused, and the log line that
// reports it names why.
TEST_F(VolumeSlots, AVolumePastTheEndOfItsDiskIsRefusedWithTheReason)
{
    FileVolume *v = Bay(0);
    nativetest::FormatSpec spec;
    spec.sectors = kDiskMB * 2048;
    spec.clusterBytes = 131072;
    spec.metaClusters = 1;
    spec.kind = BootSector::kFAT16;
    ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(disk)), spec));
    ASSERT_EQ(v->Initialize("MORVA", 512), 0);
    ASSERT_EQ(v->CreateDir("\\AUDIO", 0, false), 0);
    ASSERT_EQ(v->Update(1), 0);
    (void)v->Unmount(1);
    // The boot sector at sector 32 claims 2 MB more than the disk holds.
    {
        std::fstream f(platform::FolderPath(platform::Folder::Devices) + "/a.img",
                       std::ios::in | std::ios::out | std::ios::binary);
        unsigned char bpb[36] = {};
        f.seekg(32 * 512);
        f.read(reinterpret_cast<char *>(bpb), sizeof bpb);
        uint32_t total = uint32_t(bpb[19] | bpb[20] << 8);
        // FAT keeps the total in 16 bits at offset 19, and a zero there points to the 32-bit count
        // at offset 32.
        if (total == 0)
            total = uint32_t(bpb[32] | bpb[33] << 8 | bpb[34] << 16 | uint32_t(bpb[35]) << 24);
        ASSERT_GT(total, 0u);
        total += 4096;
        // The first two bytes clear the 16-bit count so that the 32-bit one holds. With 4096
        // sectors (2 MB) added, a total of 32768 would become 36864, or 0x9000, stored low byte
        // first as 00 90 00 00.
        const unsigned char words[6] = {0,
                                        0,
                                        (unsigned char)total,
                                        (unsigned char)(total >> 8),
                                        (unsigned char)(total >> 16),
                                        (unsigned char)(total >> 24)};
        f.seekp(32 * 512 + 19);
        f.write(reinterpret_cast<const char *>(words), 2);
        f.seekp(32 * 512 + 32);
        f.write(reinterpret_cast<const char *>(words + 2), 4);
        ASSERT_TRUE(f.good());
    }
    morva::test::LogCapture log;
    EXPECT_EQ(fs->MountVolume(kBay, 0, 0), nullptr);
    EXPECT_EQ(log.Count("Couldn't mount drive 3: volume ends past the device (the disk is smaller than the volume)"), 1)
        << log.Text();
    EXPECT_NE(v->MountRefusal(), nullptr);
}

TEST_F(VolumeSlots, UserFolderOfANativeVolume)
{
    FileVolume *v = Bay(0);
    nativetest::FormatSpec spec;
    spec.sectors = kDiskMB * 2048;
    spec.clusterBytes = 131072;
    spec.metaClusters = 1;
    spec.kind = BootSector::kFAT16;
    ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(disk)), spec));
    ASSERT_EQ(v->Initialize("MORVA", 512), 0);
    ASSERT_EQ(v->Mount(1), 0);
    ASSERT_EQ(v->CreateDir("\\USER", 0, false), 0);
    ASSERT_EQ(v->CreateDir("\\USER\\MYMACROS", 0, false), 0);
    ASSERT_EQ(v->CreateFile("\\USER\\MYMACROS\\OLD.MAC", 0), 0);

    // Mode 1 keeps the folder and what it holds.
    fs->ResetUserPath(kBay, "MYMACROS", 1);
    EXPECT_TRUE(v->IsFile("\\USER\\MYMACROS\\OLD.MAC", 0));
    // Mode 2 makes it afresh, empty.
    fs->ResetUserPath(kBay, "MYMACROS", 2);
    // The folder is there again while the file in it is gone. IsFile is asked with 0x20 for a
    // folder here and with 0 for a plain file.
    EXPECT_TRUE(v->IsFile("\\USER\\MYMACROS", 0x20));
    EXPECT_FALSE(v->IsFile("\\USER\\MYMACROS\\OLD.MAC", 0));
    // A folder not there yet is made.
    fs->ResetUserPath(kBay, "NOTES", 1);
    EXPECT_TRUE(v->IsFile("\\USER\\NOTES", 0x20));
    (void)v->Unmount(1);
}

TEST_F(VolumeSlots, OpenForRecordingMark)
{
    FileVolume *v = Bay(0);
    nativetest::FormatSpec spec;
    spec.sectors = kDiskMB * 2048;
    spec.clusterBytes = 4096;
    spec.metaClusters = 1;
    spec.kind = BootSector::kFAT32;
    ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(disk)), spec));
    ASSERT_EQ(v->Initialize("MORVA", 512), 0);
    ASSERT_EQ(v->Mount(1), 0);
    char mark[33];
    // A newly formatted volume has no mark and counts as closed.
    EXPECT_TRUE(v->ClosedForCFT(mark));
    EXPECT_STREQ(mark, "");

    // A unit without an identifier still leaves a mark.
    Fat32Volume::UnitIdentifier(nullptr);
    v->OpenForCFT();
    EXPECT_FALSE(v->ClosedForCFT(mark));
    EXPECT_STREQ(mark, Fat32Volume::kDefaultOpenMark);
    // Opening again replaces the mark. The identifier is static and outlives the volume objects,
    // so the test ends by setting it back to null.
    Fat32Volume::UnitIdentifier("KqUNIT-0042");
    v->OpenForCFT();
    (void)v->Unmount(1);

    // A fresh object reads the mark from the disk: left open.
    FileVolume *fresh = fs->ResetVolume(kBay, disk, -1, 0);
    // A different object means that the mark below comes from the disk and was not remembered in
    // v.
    ASSERT_NE(fresh, v);
    EXPECT_FALSE(fresh->ClosedForCFT(mark));
    EXPECT_STREQ(mark, "KqUNIT-0042");
    fresh->CloseForCFT();
    EXPECT_TRUE(fresh->ClosedForCFT(mark));
    // A text not beginning "Kq" is no open mark.
    Fat32Volume::UnitIdentifier("UNIT-7");
    fresh->OpenForCFT();
    EXPECT_TRUE(fresh->ClosedForCFT(mark));
    // The text is still stored and returned; its beginning decides whether the volume counts as
    // open.
    EXPECT_STREQ(mark, "UNIT-7");
    Fat32Volume::UnitIdentifier(nullptr);
}

TEST_F(VolumeSlots, SmallTestsOfAnId)
{
    Bay();
    // CheckVolume fills these in: 32768 sectors of 512 bytes are the 16 MB. Starting kind at -1
    // shows that its 0 was written.
    unsigned long count = 0, size = 0;
    int kind = -1, tagged = -1;
    EXPECT_EQ(fs->CheckVolume(kBay, &count, &size, &kind, &tagged), 0);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(count, kDiskMB * 2048);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(fs->CheckVolume(12, nullptr, nullptr, nullptr, nullptr), 0);  // protected: not asked
    EXPECT_EQ(fs->CheckVolume(20, nullptr, nullptr, nullptr, nullptr), 0);  // no device

    int tape = DeviceID(kTapePath), mo = DeviceID(kMOPath);
    fs->Volume(4)->DeviceID(tape, fs->Device(unsigned(tape)));
    fs->Volume(5)->DeviceID(mo, fs->Device(unsigned(mo)));
    // The fixed disk is not removable even with the second argument set, while for the tape that
    // argument changes the answer.
    EXPECT_FALSE(fs->IsRemovable(kBay, 1));
    EXPECT_TRUE(fs->IsRemovable(5, 0));
    EXPECT_FALSE(fs->IsRemovable(4, 0));
    EXPECT_TRUE(fs->IsRemovable(4, 1));  // not a disk kind, counted on request
    EXPECT_TRUE(fs->IsTape(4));
    EXPECT_FALSE(fs->IsFormatted(20));
    EXPECT_FALSE(fs->HasHostConnectedDVD());
    // Valid ids are 0 to 35, so these two lie just outside on either side.
    EXPECT_EQ(fs->DeviceForVolume(-1), nullptr);
    EXPECT_EQ(fs->DeviceForVolume(36), nullptr);
}
