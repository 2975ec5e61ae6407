// The archiver's medium check over real FAT32 images made by mkfs.fat with
// 4 and 32 KiB clusters: what each operation does with a blank disk, a
// FAT32 disk, an audio disk, a backup disk and a host folder, against the
// engine's save volume; the capacity rule; the working folders; project
// files and flattened-file maps read back byte for byte (mtools judges).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "ArchiverTask.h"
#include "DiscUnit.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "filelib/NativeImage.h"
#include "model/FlatMap.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDebug.h"
#include "scsi/SDevice.h"
#include "settings/Options.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "volume/VolumeKind.h"

using archivertest::ArchiverTask;
using morva::test::LogCapture;
using morva::test::WaitUntil;

namespace {

constexpr int kArchiveID = 3;

// The engine as the archiver sees it: its save volume, and the one volume
// it holds as a mounted audio volume (-1 none).
class SaveEngine : public RI8 {
public:
    SaveEngine() { theRI8 = this; }
    ~SaveEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    void Save(FileVolume *volume) { saveVolume = volume; }
    int IsMountedAudioVolume(int id) const override { return id == mountedAudio ? 1 : 0; }
    Directory *ProjectDir(int) const override { return projectDir; }
    Directory *BackupDir(int) const override { return backupDir; }
    Directory *RestoreDir(int) const override { return restoreDir; }
    int mountedAudio = -1;
    Directory *projectDir = nullptr;
    Directory *backupDir = nullptr;
    Directory *restoreDir = nullptr;
};

std::string Shell(const std::string &command, int *status = nullptr)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, n);
    const int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

// What the medium holds. Native is a disk in the recorder's own audio
// format whose AUDIO folder is missing; Hfs is a FAT image behind a volume
// of file-system type 2, the stand-in of a Mac disk.
enum class Content { Blank, Fat32, Audio, Backup, Host, Native, Hfs };

constexpr int kNativeClusterKiB = 128;

// A FAT32 image of 131,072-byte clusters laid down by the recorder's own
// formatter (mkfs.fat makes none with 512-byte sectors): the partition and
// boot area as the formatter writes them, then the volume's table; 65,600
// clusters, so it is FAT32 by count too. An audio disk gets the AUDIO
// folder.
void MakeNativeImage(const std::string &img, bool audioFolder)
{
    const uint64_t sectors = (65600ull * kNativeClusterKiB * 1024 + (64ull << 20)) / 512;
    ASSERT_NO_FATAL_FAILURE(nativetest::MakeSparse(img, sectors * 512));
    DiskDevice device(kArchiveID, img.c_str());
    device.Initialize();
    nativetest::FormatSpec spec;
    spec.sectors = sectors;
    spec.clusterBytes = kNativeClusterKiB * 1024;
    spec.metaClusters = 1;
    ASSERT_TRUE(nativetest::FormatLikeFormatter(&device, spec));
    Fat32Volume volume(kArchiveID, kAudioVolume);
    volume.DeviceID(kArchiveID, &device);
    ASSERT_EQ(volume.Initialize("MORVA", 512), 0);
    ASSERT_EQ(volume.BytesPerCluster(), kNativeClusterKiB * 1024ul);
    if (audioFolder) {
        ASSERT_EQ(volume.CreateDir("\\AUDIO", 0x10, false), 0);
        ASSERT_EQ(volume.Update(1), 0);
    }
    (void)volume.Unmount(1);
}

// The stand-in of a Mac disk: a FAT image behind a volume of file-system
// type 2, which counts the folder changes the archiver makes on it.
class HfsStandIn : public Fat32Volume {
public:
    HfsStandIn(int id, std::atomic<int> *changes) : Fat32Volume(id, kHfsVolume), changes(changes) {}
    err::Code ChangeDir(const char *path) override
    {
        changes->fetch_add(1);
        return Fat32Volume::ChangeDir(path);
    }

private:
    std::atomic<int> *changes;
};

// A FAT32 image of `clusterKiB` clusters (partition at sector 32), or an
// image of zeros for a blank disk; a backup disk's root holds "!TAPE.003",
// an audio disk's the folder AUDIO.
void MakeImage(const std::string &img, Content content, int clusterKiB)
{
    if (content == Content::Blank) {
        nativetest::MakeSparse(img, 64ull << 20);
        return;
    }
    if (clusterKiB == kNativeClusterKiB) {
        ASSERT_TRUE(content == Content::Fat32 || content == Content::Audio || content == Content::Native);
        ASSERT_NO_FATAL_FAILURE(MakeNativeImage(img, content == Content::Audio));
        return;
    }
    // FAT32 wants 65,525 clusters at least; "1" is a small image of
    // 512-byte clusters.
    const unsigned long long megabytes = clusterKiB <= 1 ? 40 : (65600ull * unsigned(clusterKiB)) / 1024 + 40;
    const int sectors = clusterKiB <= 1 ? 1 : clusterKiB * 2;
    ASSERT_NO_FATAL_FAILURE(nativetest::MakeForeignImage(img, 32, megabytes, "-s " + std::to_string(sectors)));
    if (content == Content::Audio)
        nativetest::Mtools("mmd", img, "::AUDIO");
    if (content == Content::Backup) {
        const std::string marker = img + ".marker";
        Shell("printf 'set' > " + marker);
        int status = 0;
        const std::string out = nativetest::Mtools("mcopy", img, marker + " ::!TAPE.003", &status);
        ASSERT_EQ(status, 0) << out;
    }
}

// The file system manager with the archive device in slot 3 and the
// engine's save volume beside it, a bare controller for the settings, and
// the archiver task.
class ArchiverMedium : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FileSystem::Init(), err::NoError); }
    void TearDown() override
    {
        task.reset();
        engine.Save(nullptr);
        if (theFileSystem)
            theFileSystem->ReplaceVolume(kArchiveID, new HostVolume(kArchiveID, -1));
        if (saveVolume)
            (void)saveVolume->Unmount(1);
        saveVolume.reset();
        FileSystem::Quit();
        archiveDevice.reset();
        saveDevice.reset();
    }
    // The archive device: a disk (removable or fixed) with the image.
    void Archive(Content content, int clusterKiB, bool removable = true)
    {
        if (content == Content::Host) {
            theFileSystem->ReplaceVolume(kArchiveID, new HostVolume(kArchiveID, kHostVolume));
            archiveVolume = theFileSystem->Volume(kArchiveID);
            return;
        }
        hfsChangeDirs = 0;
        archiveImage = dir / ("archive" + std::to_string(++images) + ".img");
        ASSERT_NO_FATAL_FAILURE(MakeImage(archiveImage, content, clusterKiB));
        archiveDevice =
            std::make_unique<DiskDevice>(kArchiveID, archiveImage.c_str(), SDevice::kTypeDisk, removable ? 1 : 0);
        archiveDevice->Initialize();
        Fat32Volume *volume = content == Content::Hfs ? new HfsStandIn(kArchiveID, &hfsChangeDirs)
                                                      : new Fat32Volume(kArchiveID, content == Content::Native ? 0 : 1);
        if (content == Content::Native)
            volume->IsAudioVolume(1);
        volume->DeviceID(kArchiveID, archiveDevice.get());
        theFileSystem->ReplaceVolume(kArchiveID, volume);
        archiveVolume = volume;
    }
    // The engine's save volume: a mounted FAT32 image of that cluster size
    // (128 KiB: a native audio volume).
    void Save(int clusterKiB)
    {
        saveImage = dir / ("save" + std::to_string(++images) + ".img");
        ASSERT_NO_FATAL_FAILURE(MakeImage(saveImage, Content::Audio, clusterKiB));
        saveDevice = std::make_unique<DiskDevice>(9, saveImage.c_str());
        saveDevice->Initialize();
        saveVolume = std::make_unique<Fat32Volume>(9, clusterKiB == kNativeClusterKiB ? kAudioVolume : 1);
        saveVolume->DeviceID(9, saveDevice.get());
        ASSERT_EQ(saveVolume->Mount(0), 0);
        engine.Save(saveVolume.get());
    }
    void Start(std::function<err::Code(TapeCatalog &)> reader = {})
    {
        task = std::make_unique<ArchiverTask>();
        Archiver::Hooks hooks;
        sleeps.Hook(hooks);
        hooks.readCatalog = std::move(reader);
        task->Start(hooks);
        (*task)->ResetDevice();
        (*task)->Device(kArchiveID);
        ASSERT_EQ((*task)->Reset(), 0);
    }
    Archiver &A() { return **task; }
    // Sends a request and waits for the sleep after its handler.
    int Settle(const std::function<int()> &send) { return sleeps.Settle(send); }
    std::string Messages() { return TakeMessages(A()); }

    morva::test::TempDir dir{"arcmedia"};
    int images = 0;
    SaveEngine engine;
    Controller controller{Controller::Bare{}};
    std::unique_ptr<DiskDevice> archiveDevice;
    std::unique_ptr<DiskDevice> saveDevice;
    std::unique_ptr<Fat32Volume> saveVolume;
    FileVolume *archiveVolume = nullptr;
    std::string archiveImage;
    std::string saveImage;
    std::unique_ptr<ArchiverTask> task;
    archivertest::TaskSleeps sleeps;
    std::atomic<int> hfsChangeDirs{0};
};

// A catalog of two sets numbered 4 and 5, one selected.
err::Code TwoSets(TapeCatalog &catalog)
{
    for (int n : {4, 5}) {
        auto set = std::make_unique<::DataSet>();
        set->Name("SET");
        set->SelectedFlag(n == 4);
        set->TapeNumber(3);
        (void)catalog.AddSet(std::move(set), n, "SET");
    }
    return err::NoError;
}
err::Code Unreadable(TapeCatalog &) { return err::EndOfFile; }

// The I/O debug lines on for a test (the eject of a fixed disk logs one).
struct IoDebug {
    IoDebug() : was(MORVA_ioDebugFlag) { MORVA_ioDebugFlag = 1; }
    ~IoDebug() { MORVA_ioDebugFlag = was; }
    int was;
};

enum Op { kBackupOp, kExportOp, kRestoreOp, kRescueOp, kDeleteOp, kRecoverOp };
enum class End { Confirm, Prepare, Reject, NoBackups, NoneToRecover, Checking };

TEST_F(ArchiverMedium, TheCheckOfEachMediumForEachOperation)
{
    struct Row {
        const char *name;
        Op op;
        Content content;
        int archiveKiB;
        int saveKiB;
        int archiveFormat;
        int backupMode;  // 0 APPEND, 1 OVERWRITE
        err::Code (*catalog)(TapeCatalog &);
        int mediaFormat;
        End end;
        int format;  // the flags of a confirmation
        int overwrite;
        const char *line;  // a debug line the check writes (null: none asked for)
        const char *messages;
    } rows[] = {
        {"backup to a blank disk", kBackupOp, Content::Blank, 0, 32, 3, 0, nullptr, 1, End::Confirm, 1, 0,
         "BLANK DISK ASSUMED", ""},
        {"backup to a FAT32 disk of the same clusters", kBackupOp, Content::Fat32, 32, 32, 3, 0, nullptr, 9,
         End::Confirm, 0, 0, "FAT32 disk detected", ""},
        {"data-set backup, smaller clusters", kBackupOp, Content::Fat32, 4, 32, 3, 0, nullptr, 9, End::Confirm, 1, 1,
         "backup disk cluster size 4K differs from audio disk cluster size 32K", ""},
        {"file backup, clusters that divide the audio disk's", kBackupOp, Content::Fat32, 4, 32, 4, 0, nullptr, 9,
         End::Confirm, 0, 0, nullptr, ""},
        {"file backup, larger clusters", kBackupOp, Content::Fat32, 32, 4, 4, 0, nullptr, 9, End::Confirm, 1, 1,
         "archive disk cluster size 32K differs from audio disk cluster size 4K", ""},
        {"overwrite a backup disk", kBackupOp, Content::Backup, 32, 32, 3, 1, TwoSets, 3, End::Confirm, 1, 1,
         "BACKUP disk #003 detected [ID=00000000H]", ""},
        {"append to a backup disk", kBackupOp, Content::Backup, 32, 32, 3, 0, TwoSets, 3, End::Confirm, 0, 0, nullptr,
         ""},
        {"append to a backup disk whose catalog can't be read", kBackupOp, Content::Backup, 32, 32, 3, 0, Unreadable, 3,
         End::Checking, 0, 0, nullptr, ""},
        {"backup to a host folder", kBackupOp, Content::Host, 0, 32, 3, 0, nullptr, 5, End::Confirm, 0, 0,
         "OS disk detected", ""},
        {"broadcast-wave export over an audio disk", kExportOp, Content::Audio, 32, 32, 5, 1, nullptr, 6, End::Confirm,
         1, 1, "AUDIO disk detected", ""},
        {"restore from a blank disk", kRestoreOp, Content::Blank, 0, 32, 3, 0, nullptr, 1, End::Reject, 0, 0,
         "Rejecting blank media", "[ DISK IS BLANK|]"},
        {"restore from an empty backup disk", kRestoreOp, Content::Backup, 32, 32, 3, 0, nullptr, 3, End::NoBackups, 0,
         0, nullptr, "[NO BACKUPS FOUND|]"},
        {"restore from a backup disk with sets", kRestoreOp, Content::Backup, 32, 32, 3, 0, TwoSets, 3, End::Prepare, 0,
         0, "Detected DISK #003", ""},
        {"delete from an audio disk", kDeleteOp, Content::Audio, 32, 32, 3, 0, TwoSets, 6, End::Reject, 0, 0,
         "Audio disk is not valid", "[AUDIO DISK FOUND|]"},
        {"delete from a FAT32 disk without sets", kDeleteOp, Content::Fat32, 4, 32, 3, 0, nullptr, 9, End::NoBackups, 0,
         0, nullptr, "[NO BACKUPS FOUND|]"},
        {"recover from an unreadable catalog", kRecoverOp, Content::Fat32, 4, 32, 3, 0, Unreadable, 9,
         End::NoneToRecover, 0, 0, nullptr, "[NONE TO RECOVER|]"},
        {"recover from a backup disk with sets", kRecoverOp, Content::Backup, 32, 32, 3, 0, TwoSets, 3, End::Confirm, 0,
         0, nullptr, ""},
        // 131,072-byte clusters, which only the recorder's own formatter lays down.
        {"data-set backup, 128K clusters over 32K", kBackupOp, Content::Fat32, 128, 32, 3, 0, nullptr, 9, End::Confirm,
         1, 1, "backup disk cluster size 128K differs from audio disk cluster size 32K", ""},
        {"data-set backup to a native disk without AUDIO, same clusters", kBackupOp, Content::Native, 128, 128, 3, 0,
         nullptr, 9, End::Confirm, 0, 0, "FAT32 disk detected", ""},
        {"file backup, 32K clusters that divide 128K", kBackupOp, Content::Fat32, 32, 128, 4, 0, nullptr, 9,
         End::Confirm, 0, 0, nullptr, ""},
        {"file backup, 128K clusters over 32K", kBackupOp, Content::Fat32, 128, 32, 4, 0, nullptr, 9, End::Confirm, 1,
         1, "archive disk cluster size 128K differs from audio disk cluster size 32K", ""},
        {"restore from a native disk without sets", kRestoreOp, Content::Native, 128, 32, 3, 0, nullptr, 9,
         End::NoBackups, 0, 0, "FAT32 disk detected", "[NO BACKUPS FOUND|]"},
        // A Mac disk (the stand-in volume of file-system type 2).
        {"data-set backup to a Mac disk", kBackupOp, Content::Hfs, 32, 32, 3, 0, nullptr, 7, End::Confirm, 1, 1,
         "Backing up to HFS on our bus not supported", ""},
        {"broadcast-wave export to a Mac disk", kExportOp, Content::Hfs, 32, 32, 5, 0, nullptr, 7, End::Confirm, 1, 1,
         "Backing up to HFS on our bus not supported", ""},
        {"plain export to a Mac disk", kExportOp, Content::Hfs, 32, 32, 0, 0, nullptr, 7, End::Confirm, 0, 0,
         "Mac HFS disk detected", ""},
        {"restore from a Mac disk with sets", kRestoreOp, Content::Hfs, 32, 32, 3, 0, TwoSets, 7, End::Prepare, 0, 0,
         nullptr, ""},
        {"delete from a Mac disk with sets", kDeleteOp, Content::Hfs, 32, 32, 3, 0, TwoSets, 7, End::Confirm, 0, 0,
         nullptr, ""},
    };
    IoDebug io;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        ASSERT_NO_FATAL_FAILURE(Save(row.saveKiB));
        ASSERT_NO_FATAL_FAILURE(Archive(row.content, row.archiveKiB));
        controller.ArchiveFormat(row.archiveFormat);
        controller.ArchiveWriteMode(0);
        controller.Prefs()->BackupMode(row.backupMode);
        ASSERT_NO_FATAL_FAILURE(Start(row.catalog));
        switch (row.op) {
        case kBackupOp: ASSERT_EQ(Settle([&] { return A().Backup(); }), 0); break;
        case kExportOp: ASSERT_EQ(Settle([&] { return A().Export(); }), 0); break;
        case kRestoreOp: ASSERT_EQ(Settle([&] { return A().Restore(1, 0xFFFFFFFFul); }), 0); break;
        case kRescueOp: ASSERT_EQ(Settle([&] { return A().Restore(1, 77); }), 0); break;
        case kDeleteOp: ASSERT_EQ(Settle([&] { return A().Discard(); }), 0); break;
        case kRecoverOp: ASSERT_EQ(Settle([&] { return A().Salvage(); }), 0); break;
        }
        EXPECT_EQ(A().MediaFormat(), row.mediaFormat);
        if (row.line) {
            EXPECT_EQ(log.Count(row.line), 1) << log.Text();
        }
        switch (row.end) {
        case End::Confirm:
            EXPECT_EQ(A().State(), Archiver::kConfirming);
            EXPECT_EQ(A().FormatFirst(), row.format);
            EXPECT_EQ(A().OverwritePrompt(), row.overwrite);
            EXPECT_EQ(A().ErrorCode(), 0);
            break;
        case End::Prepare: EXPECT_EQ(A().State(), Archiver::kPreparing); break;
        case End::Reject:
            EXPECT_EQ(A().State(), Archiver::kIdle);
            EXPECT_EQ(A().ErrorCode(), err::UserCancelled);
            EXPECT_EQ(log.Count("can't eject non-SCSI drive 3:"), 1) << "the medium is given up";
            break;
        case End::NoBackups:
            EXPECT_EQ(A().State(), Archiver::kConfirming);
            EXPECT_EQ(A().ErrorCode(), err::EndOfFile);
            EXPECT_EQ(A().Catalog()->SetCount(), 0);
            break;
        case End::NoneToRecover:
            EXPECT_EQ(A().State(), Archiver::kChecking);
            EXPECT_EQ(A().ErrorCode(), err::EndOfFile);
            break;
        case End::Checking:
            EXPECT_EQ(A().State(), Archiver::kChecking);
            EXPECT_EQ(A().Catalog()->SetCount(), 0);
            break;
        }
        EXPECT_EQ(Messages(), row.messages);
        if (row.content == Content::Hfs && row.archiveFormat == 0) {
            EXPECT_GE(hfsChangeDirs.load(), 1) << "a Mac disk is entered at the archive folder";
        }
        if (row.op == kBackupOp && row.catalog == TwoSets && row.backupMode == 0) {
            EXPECT_EQ(A().DataSetNumber(), 6) << "the catalog's next set";
        }
        if (row.end == End::Confirm && row.op == kBackupOp) {
            // A no gives the medium up and ends the operation.
            ASSERT_EQ(A().Confirm(0), 0);
            EXPECT_EQ(A().State(), Archiver::kIdle);
            EXPECT_EQ(A().ErrorCode(), err::UserCancelled);
        }
        TearDown();
        SetUp();
    }
}

// A restore from a known block reads no catalog: it offers 999 recovery
// sets, the first starting at that block, and goes on to the first set.
TEST_F(ArchiverMedium, ARescueRestoreOffersNineHundredNinetyNineRecoverySets)
{
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Save(32));
    ASSERT_NO_FATAL_FAILURE(Archive(Content::Backup, 32));
    ASSERT_NO_FATAL_FAILURE(Start(Unreadable));
    ASSERT_EQ(Settle([&] { return A().Restore(1, 77); }), 0);
    const TapeCatalog *catalog = A().Catalog();
    ASSERT_EQ(catalog->SetCount(), 999);
    for (int i : {0, 1, 500, 998}) {
        const ::DataSet *set = catalog->DataSet(i);
        ASSERT_NE(set, nullptr);
        EXPECT_STREQ(set->Name(), "RECOVERY SET");
        EXPECT_EQ(catalog->SetNumber(i), i);
        EXPECT_EQ(set->TapeNumber(), 3);
        EXPECT_EQ(set->StartBlock(), i == 0 ? 77ul : 0ul);
        EXPECT_EQ(set->BackupFormat(), 3ul);
        EXPECT_EQ(set->LastTrack(), 48);
    }
    // The first set went to the restore, the others wait their turn.
    EXPECT_EQ(log.Count("Archiver::RestoreSet(): not built yet"), 1);
    EXPECT_EQ(catalog->SelectedCount(), 998);
    EXPECT_EQ(A().State(), Archiver::kPreparing);
}

std::string Sha256(const std::string &path) { return Shell("sha256sum < " + path); }

// The recording disk is never offered for formatting: a backup in
// OVERWRITE mode onto the engine's mounted audio volume ends as a failed
// format does, and the disk is untouched.
TEST_F(ArchiverMedium, TheEnginesMountedAudioDiskIsNeverOfferedForFormatting)
{
    for (int format : {3, 5}) {
        SCOPED_TRACE(format);
        LogCapture log;
        ASSERT_NO_FATAL_FAILURE(Archive(Content::Audio, 1));
        ASSERT_EQ(archiveVolume->Mount(0), 0);
        engine.Save(archiveVolume);
        engine.mountedAudio = kArchiveID;
        const std::string before = Sha256(archiveImage);
        controller.ArchiveFormat(format);
        controller.Prefs()->BackupMode(1);
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_EQ(Settle([&] { return A().Backup(); }), 0);
        EXPECT_EQ(A().State(), Archiver::kIdle);
        EXPECT_EQ(A().ErrorCode(), err::NoVolume);
        EXPECT_EQ(Messages(), "[CANT FORMAT DISK|]");
        EXPECT_TRUE(archiveVolume->IsMounted()) << "the engine keeps its disk";
        task.reset();
        EXPECT_EQ(Sha256(archiveImage), before);
        ASSERT_EQ(archiveVolume->Unmount(1), 0);
        const std::string part = archiveImage + ".part";
        nativetest::ExtractPartition(archiveImage, part);
        int status = 0;
        const std::string fsck = Shell("fsck.fat -n " + part, &status);
        EXPECT_EQ(status, 0) << fsck;
        engine.mountedAudio = -1;
        engine.Save(nullptr);
        TearDown();
        SetUp();
    }
}

TEST_F(ArchiverMedium, TheCapacityRuleKeeps2048BlocksFree)
{
    struct Row {
        const char *name;
        bool removable;
        long long beyond;  // blocks needed beyond the blocks left less 2,048
        const char *selection;
        int result;
        const char *messages;
    } rows[] = {
        {"fixed, exactly fits", false, 0, "", 0, ""},
        {"fixed, one block more", false, 1, "", 65, "[NOT ENOUGH SPACE|][512 B XTRA REQ'D|]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Archive(Content::Fat32, 1, row.removable));
        ASSERT_EQ(archiveVolume->Mount(0), 0);
        Archiver archiver;  // no task: the checks run on this thread
        archiver.Device(kArchiveID);
        ASSERT_EQ(archiver.Reset(), 0);
        ArchiverTestAccess::Selection(archiver, row.selection);
        const long long left = archiver.TapeBlocksLeft();
        ASSERT_GT(left, 4096);
        char size[32];
        FileSystem::SizeString(size, 512);
        std::string expected = row.messages;
        if (const size_t at = expected.find("512 B"); at != std::string::npos)
            expected.replace(at, 5, size);
        EXPECT_EQ(archiver.CheckSize((unsigned long)(left - 2048 + row.beyond)), row.result);
        EXPECT_EQ(archiver.ErrorCode(), row.result ? err::DiskFull : 0);
        EXPECT_EQ(TakeMessages(archiver), expected);
        (void)archiveVolume->Unmount(1);
        TearDown();
        SetUp();
    }
    // The network volume with FTP transfer always fits.
    controller.Prefs()->NetworkTransferProtocolFlag(1);
    Archiver archiver;
    archiver.Device(FileSystem::kNetworkID);
    EXPECT_EQ(archiver.CheckSize(0xFFFFFFFFul), 0);
    EXPECT_EQ(archiver.MessageCount(), 0);
}

// A backup disk's marker wins over an AUDIO folder beside it: the disk is
// a backup disk with the marker's number (both laid down by mtools).
TEST_F(ArchiverMedium, AMarkerBesideAnAudioFolderIsABackupDisk)
{
    ASSERT_NO_FATAL_FAILURE(Archive(Content::Audio, 4));
    const std::string marker = archiveImage + ".marker";
    Shell("printf 'set' > " + marker);
    int status = 0;
    const std::string out = nativetest::Mtools("mcopy", archiveImage, marker + " ::!TAPE.5", &status);
    ASSERT_EQ(status, 0) << out;
    Archiver archiver;  // no task: the check runs on this thread
    archiver.Device(kArchiveID);
    ASSERT_EQ(archiver.Reset(), 0);
    LogCapture log;
    EXPECT_EQ(archiver.GetFormat(), 3);
    EXPECT_EQ(archiver.TapeNumber(), 5);
    EXPECT_EQ(log.Count("BACKUP disk #005 detected [ID=00000000H]"), 1) << log.Text();
    EXPECT_EQ(log.Count("AUDIO disk detected"), 0) << log.Text();
}

// The blocks left on a disk are its free bytes in 512-byte blocks: a disk
// filled by mcopy until mdir reports exactly 1 MiB free has 2048.
TEST_F(ArchiverMedium, ADiskWithOneMebibyteFreeHas2048BlocksLeft)
{
    ASSERT_NO_FATAL_FAILURE(Archive(Content::Fat32, 4));
    auto freeBytes = [&] {
        const std::string out = nativetest::Mtools("mdir", archiveImage, "-a ::/");
        const size_t at = out.rfind("bytes free");
        std::string digits;
        for (size_t i = out.rfind('\n', at) + 1; i < at; ++i)
            if (std::isdigit((unsigned char)out[i]))
                digits += out[i];
        return digits.empty() ? -1LL : std::stoll(digits);
    };
    const long long before = freeBytes();
    ASSERT_GT(before, 1LL << 21) << "the image has room to fill";
    const std::string filler = archiveImage + ".fill";
    Shell("head -c " + std::to_string(before - (1LL << 20)) + " /dev/urandom > " + filler);
    int status = 0;
    const std::string out = nativetest::Mtools("mcopy", archiveImage, filler + " ::FILL.BIN", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(freeBytes(), 1LL << 20);
    ASSERT_EQ(archiveVolume->Mount(0), 0);
    Archiver archiver;  // no task: the count runs on this thread
    archiver.Device(kArchiveID);
    ASSERT_EQ(archiver.Reset(), 0);
    EXPECT_EQ(archiver.TapeBlocksLeft(), 2048);
    (void)archiveVolume->Unmount(1);
}

// Project files and flattened-file maps read and written back: the same
// bytes, as mtools reads them off the image.
TEST_F(ArchiverMedium, ProjectFilesAndFlatMapsReadBackTheSameBytes)
{
    ASSERT_NO_FATAL_FAILURE(Archive(Content::Fat32, 1));
    ASSERT_EQ(archiveVolume->Mount(0), 0);
    ASSERT_EQ(archiveVolume->CreateDir("\\PROJ", 0, false), 0);
    Archiver archiver;
    Song first(0, 0, "MIX FOR RADIO");
    ASSERT_EQ(archiver.SaveSong(archiveVolume, "\\PROJ", "FIRST.PRJ", &first), 0);
    Song second(0, 0, "");
    ASSERT_EQ(archiver.LoadSong(archiveVolume, "\\PROJ", "FIRST.PRJ", &second), 0);
    ASSERT_EQ(archiver.SaveSong(archiveVolume, "\\PROJ", "SECOND.PRJ", &second), 0);

    auto map = std::make_unique<FlatMap>();
    ASSERT_EQ(map->AddFile("TRACK01.WAV", 17), 0);
    ASSERT_EQ(map->AddFile("TRACK02.WAV", 4242), 0);
    archiver.FlatMap(std::move(map));
    ASSERT_EQ(archiver.SaveFlatMap(archiveVolume, "\\PROJ", "FLAT.MAP"), 0);
    archiver.FlatMap(std::make_unique<FlatMap>());
    ASSERT_EQ(archiver.LoadFlatMap(archiveVolume, "\\PROJ", "FLAT.MAP"), 0);
    ASSERT_EQ(archiver.SaveFlatMap(archiveVolume, "\\PROJ", "FLAT2.MAP"), 0);
    ASSERT_EQ(archiveVolume->Unmount(1), 0);

    int status = 0;
    const std::string one = nativetest::Mtools("mtype", archiveImage, "::PROJ/FIRST.PRJ", &status);
    ASSERT_EQ(status, 0) << one;
    EXPECT_NE(one.find("MIX FOR RADIO"), std::string::npos) << one;
    EXPECT_EQ(nativetest::Mtools("mtype", archiveImage, "::PROJ/SECOND.PRJ"), one);
    const std::string flat = nativetest::Mtools("mtype", archiveImage, "::PROJ/FLAT.MAP", &status);
    ASSERT_EQ(status, 0) << flat;
    EXPECT_NE(flat.find("TRACK02.WAV"), std::string::npos) << flat;
    EXPECT_EQ(nativetest::Mtools("mtype", archiveImage, "::PROJ/FLAT2.MAP"), flat);

    // No volume: no stream can be made.
    EXPECT_EQ(archiver.LoadSong(nullptr, "\\PROJ", "FIRST.PRJ", &second), err::NoMemory);
    EXPECT_EQ(archiver.SaveFlatMap(nullptr, "\\PROJ", "FLAT.MAP"), err::NoMemory);
}

// An audio disk without "\BACKUP\DUMMY": the missing entry is logged and
// counted, and the operation goes on to its medium check.
TEST_F(ArchiverMedium, WorkingFoldersWithoutTheDummyEntryAreReportedAndTheJobGoesOn)
{
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Save(4));
    ASSERT_EQ(saveVolume->CreateDir("\\BACKUP", 0, false), 0);
    engine.projectDir = saveVolume->RootDir();
    engine.restoreDir = saveVolume->RootDir();
    engine.backupDir = saveVolume->LoadDir("\\BACKUP");
    ASSERT_NE(engine.backupDir, nullptr);
    ASSERT_NO_FATAL_FAILURE(Archive(Content::Fat32, 4));
    ASSERT_NO_FATAL_FAILURE(Start());
    const long asserts = AssertFailureCount();
    ASSERT_EQ(Settle([&] { return A().Backup(); }), 0);
    EXPECT_EQ(log.Count("AAAAAA! NO DUMMY ENTRY!"), 1) << log.Text();
    EXPECT_EQ(log.Count("ASSERT! [projectDir && backupDir && catalogDir"), 1);
    EXPECT_EQ(AssertFailureCount(), asserts + 1);
    EXPECT_EQ(log.Count("***Archiver using cluster size 1000H bytes"), 1);
    EXPECT_EQ(A().BufferSize(), 4096);
    EXPECT_EQ(A().State(), Archiver::kConfirming);
}

// A simulated unit whose one drive (a DVD drive with a rewritable disc) holds a FAT32
// image; the archive device's slot gets a volume on it.
class RemovableArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            unit.Build([](const std::string &made) { MakeImage(made, Content::Fat32, 1); }, 40, kArchiveID));
        image = unit.Image();
        volume = unit.Volume();
        ASSERT_EQ(volume->Mount(0), 0);
    }
    void TearDown() override
    {
        task.reset();
        FileSystem::Quit();
        unit.Remove();
    }
    void Start()
    {
        task = std::make_unique<ArchiverTask>();
        Archiver::Hooks hooks;
        sleeps.Hook(hooks);
        task->Start(hooks);
        (*task)->ResetDevice();
        (*task)->Device(kArchiveID);
        ASSERT_EQ((*task)->Reset(), 0);
    }
    int Settle(const std::function<int()> &send) { return sleeps.Settle(send); }

    morva::test::ScopedUnitHome home;
    archivertest::DiscUnit unit;
    std::string image;
    FileVolume *volume = nullptr;
    Controller controller{Controller::Bare{}};
    std::unique_ptr<ArchiverTask> task;
    archivertest::TaskSleeps sleeps;
};

// A no to the question ejects the removable disk and ends the operation.
TEST_F(RemovableArchive, ANoToTheQuestionEjectsTheDisk)
{
    controller.ArchiveFormat(3);
    controller.Prefs()->BackupMode(1);
    ASSERT_NO_FATAL_FAILURE(Start());
    Archiver &a = **task;
    ASSERT_EQ(Settle([&] { return a.Backup(); }), 0);
    ASSERT_EQ(a.State(), Archiver::kConfirming);
    EXPECT_EQ(a.MediaFormat(), 9);
    ASSERT_TRUE(volume->IsMounted());
    ASSERT_EQ(a.Confirm(0), 0);
    EXPECT_EQ(a.State(), Archiver::kIdle);
    EXPECT_EQ(a.ErrorCode(), err::UserCancelled);
    EXPECT_FALSE(volume->IsMounted()) << "ejected";
}

// With nothing selected, the set step of a restore releases the disk.
TEST_F(RemovableArchive, ASetWithNoSelectedSetReleasesTheDisk)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Archiver &a = **task;
    ASSERT_EQ(Settle([&] { return a.Restore(1, 0xFFFFFFFFul); }), 0);  // no sets: NO BACKUPS FOUND
    ASSERT_EQ(a.Reset(), 0);
    ASSERT_EQ(volume->Mount(0), 0);
    ASSERT_EQ(Settle([&] { return a.Ready(); }), 0);
    ASSERT_EQ(a.State(), Archiver::kPreparing);
    ASSERT_EQ(Settle([&] { return a.Set(); }), 0);
    EXPECT_EQ(a.State(), Archiver::kIdle);
    EXPECT_EQ(a.ErrorCode(), 0);
    EXPECT_FALSE(volume->IsMounted()) << "released";
}

// A restore that reaches the end of disk 3 waits for disk 5 (numbers shown
// from 1) without ending the job: the disk is let go, no error is set.
TEST_F(RemovableArchive, TheNextDiskOfARestoreIsAskedForByNumber)
{
    Archiver archiver;  // no task: the change runs on this thread
    archiver.Device(kArchiveID);
    ASSERT_EQ(archiver.Reset(), 0);
    archiver.Mode(Archiver::kRestore);
    archiver.State(Archiver::kRestoringFiles);
    archiver.TapeNumber(3);
    LogCapture log;
    archiver.GetNextTape();
    EXPECT_EQ(log.Count("Archive DISK #003 is full"), 1) << log.Text();
    EXPECT_EQ(archiver.ExpectedTape(), 4);
    EXPECT_STREQ(archiver.Status().c_str(), "INSERT DISK 5");
    EXPECT_EQ(archiver.State(), Archiver::kWaitingForTape);
    EXPECT_EQ(archiver.ErrorCode(), 0);
    EXPECT_FALSE(volume->IsMounted()) << "released for the next disk";
}

// A removable disk may be filled from its root folder only.
TEST_F(RemovableArchive, TheCapacityRuleLetsARemovableDiskSpillFromItsRootOnly)
{
    struct Row {
        const char *selection;
        int result;
        const char *messages;
    } rows[] = {
        {"", 0, ""},
        {"SETS", 65, "[NOT ENOUGH SPACE|][512 B XTRA REQ'D|][TO SPILL, SELECT|<root directory>]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.selection);
        Archiver archiver;  // no task: the checks run on this thread
        archiver.Device(kArchiveID);
        ASSERT_EQ(archiver.Reset(), 0);
        ASSERT_EQ(archiver.ArchiveVolume(), volume);
        ArchiverTestAccess::Selection(archiver, row.selection);
        const long long left = archiver.TapeBlocksLeft();
        ASSERT_GT(left, 4096);
        char size[32];
        FileSystem::SizeString(size, 512);
        std::string expected = row.messages;
        if (const size_t at = expected.find("512 B"); at != std::string::npos)
            expected.replace(at, 5, size);
        EXPECT_EQ(archiver.CheckSize((unsigned long)(left - 2048 + 1)), row.result);
        EXPECT_EQ(archiver.ErrorCode(), row.result ? err::DiskFull : 0);
        EXPECT_EQ(TakeMessages(archiver), expected);
    }
}

}  // namespace
