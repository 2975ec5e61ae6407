// A hardware engine with a native volume on a simulated disk, mounted
// through the file system manager in the bay slot the preferences name;
// the peers (mtools, fsck.fat) run on the disk's image.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/NativeImage.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/TempHome.h"

namespace nativeengine {

constexpr uint64_t kDiskMB = 2253;  // enough clusters at 32 KiB for a FAT32 that fsck.fat accepts
constexpr int kBay = 3;
constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";

// The engine with its reserve and its readiness open to the test.
class TestEngine : public RealRI8B {
public:
    TestEngine()
    {
        theRI8 = this;
        isReal = 1;
    }
    ~TestEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    // With a budget set, new files past it cannot be made, as on a full
    // volume.
    AudioFile *GetNewVolumeFile(const NewFileRequest &request) override
    {
        if (newFileBudget == 0) {
            if (request.fid)
                *request.fid = FileID(0ul);
            return nullptr;
        }
        if (newFileBudget > 0)
            --newFileBudget;
        AudioFile *file = RealRI8B::GetNewVolumeFile(request);
        if (file && request.fid)
            madeFiles.insert(request.fid->ID());
        return file;
    }
    // Every audio file the engine makes is kept in madeFiles: a test tells
    // the files an edit made (its crossfades, its renders) from its own.
    AudioFile *GetNewFile(FileID *fid, int track, unsigned long bytes, int rate, int bytesPerSample) override
    {
        AudioFile *file = RealRI8B::GetNewFile(fid, track, bytes, rate, bytesPerSample);
        if (file && fid)
            madeFiles.insert(fid->ID());
        return file;
    }
    // The mount's first request of the cards' free clusters reserves a
    // list on the volume; the file tests count clusters without it, the
    // recording tests switch it on.
    err::Code RefillGroupStream(int group) override
    {
        return err::ToCode(refillOnMount ? RealRI8B::RefillGroupStream(group) : 0);
    }
    // The scrub speeds the cards allow (a card without the sync processor
    // reports none).
    void ScrubLimits(int least, int most)
    {
        minScrubRate.Store(least);
        maxScrubRate.Store(most);
    }
    int newFileBudget = -1;  // -1: no limit
    std::set<unsigned long> madeFiles;
    bool refillOnMount = false;
};

// The number of the file system's device behind `path` (-1: none).
inline int DeviceOf(FileSystem *fs, const std::string &path)
{
    int device = -1;
    for (unsigned i = 0; i < 36; i++)
        if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == path)
            device = int(i);
    return device;
}

// Starts the file system manager over the built unit, its host waits
// returning at once, and finds the bay's disk; a failure is fatal.
inline void StartFileSystem(FileSystem **fs, int *disk)
{
    ASSERT_EQ(FileSystem::Init(), 0);
    FileSystem::HostWaits([](int) {}, [] {});
    *fs = theFileSystem;
    ASSERT_EQ((*fs)->Initialize(0), 0);
    *disk = DeviceOf(*fs, kDiskPath);
    ASSERT_GE(*disk, 0);
}

// What fsck.fat -n says of the image's first partition, and its status.
inline std::string FsckReport(const std::string &image, int *status)
{
    const std::string part = platform::FolderPath(platform::Folder::Devices) + "/part.img";
    nativetest::ExtractPartition(image, part);
    return nativetest::Run("fsck.fat -n " + part, status);
}

// fsck.fat -n finds nothing to mend in the image; its report.
inline std::string Fsck(const std::string &image)
{
    int status = 0;
    std::string out = FsckReport(image, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// Formats the bay's disk as a native volume with an empty "\AUDIO"
// (broadcast-wave: FAT32, 64 KiB clusters in metaclusters of 4; plain:
// FAT16, 64 KiB clusters); `extra` adds its own before the volume is let
// go.
inline void FormatBay(FileSystem *fs, int disk, bool bwav, const std::function<void(FileVolume *)> &extra = nullptr)
{
    fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
    FileVolume *v = fs->ResetVolume(kBay, disk, -1, 0);
    ASSERT_NE(v, nullptr);
    nativetest::FormatSpec spec;
    spec.sectors = kDiskMB * 2048;
    spec.metaClusters = bwav ? 4 : 1;
    // Plain: 64 KiB clusters, the largest a FAT boot sector can name
    // with 512-byte sectors.
    spec.clusterBytes = 65536;
    spec.kind = bwav ? BootSector::kFAT32 : BootSector::kFAT16;
    spec.label = "!MORVA!";
    ASSERT_TRUE(nativetest::FormatLikeFormatter(fs->Device(unsigned(disk)), spec));
    ASSERT_EQ(v->Initialize("!MORVA!", 512), 0);
    ASSERT_EQ(v->CreateDir("\\AUDIO", 2, false), 0);
    if (bwav) {
        // The mount's 512-byte "\BACKUP\DUMMY" would take a whole
        // metacluster, a chain fsck.fat reads as too long for the file;
        // an empty one stands in, and the mount leaves it.
        ASSERT_EQ(v->CreateDir("\\BACKUP", 2, false), 0);
        ASSERT_EQ(v->CreateFile("\\BACKUP\\DUMMY", 0x20), 0);
    }
    if (extra)
        extra(v);
    ASSERT_EQ(v->Update(1), 0);
    (void)v->Unmount(1);
}

class NativeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        image = dir + "/a.img";
        nativetest::MakeSparse(image, kDiskMB << 20);
        int more = 0;
        const std::string moreDisks = MoreDisks(&more);
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = " << 1 + more
            << "\ndisk0_image = a.img\ndisk0_size_mb = " << kDiskMB << "\ndisk0_bus = 0\ndisk0_target = 0\n"
            << moreDisks;
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1 + more);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_NO_FATAL_FAILURE(StartFileSystem(&fs, &disk));
        controller.Prefs()->SingleDiskConfigID(kBay);
        controller.Prefs()->CurProject(7);
        std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
        std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");
    }
    void TearDown() override
    {
        engine.reset();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }

    // Formats the bay's disk as a native volume with an empty "\AUDIO"
    // (broadcast-wave: 32 KiB clusters in metaclusters of 4; plain: 64 KiB
    // clusters) and mounts it through the engine.
    void MountNative(bool bwav)
    {
        ASSERT_NO_FATAL_FAILURE(FormatBay(fs, disk, bwav));
        engine = MakeEngine();
        ASSERT_EQ(engine->Mount(), 0);
        vol = engine->Volume(kBay);
        audio = engine->AudioDir(kBay);
        ASSERT_NE(vol, nullptr);
        ASSERT_NE(audio, nullptr);
    }

    // The unit configuration's lines of disks after the first ("disk1_..."),
    // their images made, and their number in *count; none unless a test
    // brings more.
    virtual std::string MoreDisks(int *count)
    {
        *count = 0;
        return "";
    }

    // The unit's second disk ("b.img", bus 0 target 1), for MoreDisks.
    static std::string SecondDisk(int *count)
    {
        nativetest::MakeSparse(platform::FolderPath(platform::Folder::Devices) + "/b.img", kDiskMB << 20);
        *count = 1;
        return "disk1_image = b.img\ndisk1_size_mb = " + std::to_string(kDiskMB) +
               "\ndisk1_bus = 0\ndisk1_target = 1\n";
    }
    // The second disk formatted as a plain native volume (64 KiB clusters)
    // with a project folder, as the file system's volume `volumeID`, not
    // mounted by the engine; null on failure.
    FileVolume *FormatSecondDisk(int volumeID)
    {
        const int device = DeviceOf(fs, "/dev/disk/scsi/0/1/0/raw");
        if (device < 0)
            return nullptr;
        fs->Volume(volumeID)->DeviceID(device, fs->Device(unsigned(device)));
        FileVolume *v = fs->ResetVolume(volumeID, device, -1, 0);
        nativetest::FormatSpec spec;
        spec.sectors = kDiskMB * 2048;
        spec.metaClusters = 1;
        spec.clusterBytes = 65536;
        spec.kind = BootSector::kFAT16;
        spec.label = "!MORVA!";
        if (!v || !nativetest::FormatLikeFormatter(fs->Device(unsigned(device)), spec) ||
            v->Initialize("!MORVA!", 512) != 0 || v->CreateDir("\\PROJECTS", 2, false) != 0 || v->Update(1) != 0)
            return nullptr;
        return v;
    }

    // The engine MountNative mounts; a test may bring its own kind.
    virtual std::unique_ptr<TestEngine> MakeEngine() { return std::make_unique<TestEngine>(); }

    // Links `count` clusters reserved for recording to the file; their
    // table numbers in order.
    std::vector<unsigned long> Record(AudioFile *file, int count)
    {
        std::vector<unsigned long> clusters;
        for (int i = 0; i < count; ++i) {
            unsigned long id = vol->ReservedAudioCluster().ID();
            int flags = RFATFile::kMustBeReserved;
            EXPECT_EQ(file->AddCluster(&id, 0, &flags), 0);
            clusters.push_back(vol->LogicalCluster(id));
        }
        return clusters;
    }

    std::string Fsck() { return nativeengine::Fsck(image); }

    morva::test::ScopedUnitHome home;
    enginetest::RateController controller;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<TestEngine> engine;
    FileSystem *fs = nullptr;
    FileVolume *vol = nullptr;
    Directory *audio = nullptr;
    std::string image;
    int disk = -1;
};

}  // namespace nativeengine
