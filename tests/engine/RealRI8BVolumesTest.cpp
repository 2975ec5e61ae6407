// The hardware engine's audio volumes on a simulated disk: initialising
// disks of every kind, the folder layout a mount makes or marks, the mount's
// results (no save volume, a disk of another slot, a folder that cannot be
// found, the memory rule of the waveform step), the held folders and their
// release, the channels per disk, the project folder's clean-up, the passes
// over the mounted volumes and loading the system image. fsck.fat and mtools
// judge what reaches the disk.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/Directory.h"
#include "filelib/HostVolume.h"
#include "filelib/NativeImage.h"
#include "filelib/Partition.h"
#include "grafix/WaveFormCache.h"
#include "model/Prefs.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDriver.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "volume/DirMatch.h"
#include "volume/FileImage.h"
#include "volume/VolumeKind.h"

namespace {

using nativeengine::kBay;

// The preference has no setter of its own: through the record's image.
void SetSeamless64k(Prefs *prefs, int on)
{
    std::vector<unsigned char> record(sizeof(PrefsRecord));
    prefs->WriteImage(record.data());
    int32_t value = on;
    std::memcpy(record.data() + offsetof(PrefsRecord, Seamless64k), &value, sizeof value);
    ASSERT_EQ(prefs->ReadImage(record.data(), record.size()), 0);
}

// Kinds of InitDisk as the dialogs pass them.
constexpr int kAudioKind = 1;
constexpr int kArchiveKind = 8;
constexpr int kBwavKind = 64;
constexpr int kExportKind = 32;

// The engine with the group streams' calls recorded and its save volume
// open to the test.
class VolumeEngine : public nativeengine::TestEngine {
public:
    void BindGroupStream(int group, int volume) override { binds.push_back({group, volume}); }
    err::Code RefillGroupStream(int group) override
    {
        refills.push_back(group);
        return err::ToCode(refillStatus);
    }
    void SaveVolumeForTest(FileVolume *v) { saveVolume = v; }
    void LiveForTest(int live) { liveRecordMode = live; }
    void AudioFormatForTest(int format) { audioFormat = format; }
    struct Bind {
        int group, volume;
    };
    std::vector<Bind> binds;
    std::vector<int> refills;
    int refillStatus = 0;
};

class RealRI8BVolumes : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        waveFormCache = &cache;
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        engine = std::make_unique<VolumeEngine>();
    }
    void TearDown() override
    {
        if (engine && engine->MountedFlag())
            (void)engine->Unmount(0);
        waveFormCache = nullptr;
        RTXMemory::InstalledMemory(0);
        MORVA_grafixWaveDisableFlag = 0;
        NativeEngineTest::TearDown();
    }
    VolumeEngine *Engine() { return static_cast<VolumeEngine *>(engine.get()); }

    // Initialises the bay's disk with 32 KiB clusters, one to a
    // metacluster (larger metaclusters give small files whole metaclusters,
    // longer chains than fsck.fat accepts for their sizes).
    int Init(int kind, int waves, char *label = nullptr)
    {
        return engine->InitDisk({.volume = kBay,
                                 .clusterBytes = 32768,
                                 .metaClusters = 1,
                                 .kind = kind,
                                 .waves = waves != 0,
                                 .label = label});
    }
    // Mounts and unmounts again, so the disk holds what the mount wrote.
    int MountAndUnmount()
    {
        int rc = engine->Mount();
        (void)engine->Unmount(0);
        return rc;
    }
    std::string M(const char *tool, const std::string &args) { return nativetest::Mtools(tool, image, args); }
    // The attribute letters mattrib shows for a root entry ("  H" etc.).
    std::string Attrib(const char *name)
    {
        std::string out = M("mattrib", std::string("::/") + name);
        size_t colon = out.find("::");
        return colon == std::string::npos ? out : out.substr(0, colon);
    }
    // The size mdir shows for a file, -1 when it is not listed.
    long long FileSize(const char *folder, const char *file)
    {
        std::string out = M("mdir", std::string("-a ::/") + folder);
        size_t at = out.find(file);
        if (at == std::string::npos)
            return -1;
        long long size = -1;
        std::sscanf(out.c_str() + at + std::strlen(file), "%lld", &size);
        return size;
    }

    WaveFormCache cache{48};
};

TEST_F(RealRI8BVolumes, InitDiskKindsMakeTheLayoutThePeersRead)
{
    struct Row {
        int kind;
        int waves;
        const char *label;
    } rows[] = {
        {kAudioKind, 1, "!MORVA!"},   {kAudioKind, 0, "!MORVA!"},     {kBwavKind, 1, "MORVA_BWAV"},
        {kBwavKind, 0, "MORVA_BWAV"}, {kArchiveKind, 0, "!ARCHIVE!"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + (r.waves ? " waves" : ""));
        ASSERT_EQ(Init(r.kind, r.waves), 0);
        EXPECT_FALSE(fs->Volume(kBay)->IsMounted());
        EXPECT_NE(M("minfo", "::").find(r.label), std::string::npos);
        if (r.kind == kArchiveKind) {
            // An archive disk gets no folders.
            EXPECT_EQ(M("mdir", "-a ::/").find("AUDIO"), std::string::npos);
            Fsck();
            continue;
        }
        // Free space at the moment the waveform files were reserved: what
        // is free now plus the clusters the two files took.
        EXPECT_EQ(MountAndUnmount(), 0);
        Fsck();
        for (const char *folder : {"AUDIO", "PROJECTS", "RECOVERY", "BACKUP", "RESTORE", "TEMP", "RECYCLED"})
            EXPECT_NE(Attrib(folder).find('H'), std::string::npos) << folder << ": " << Attrib(folder);
        EXPECT_EQ(Attrib("USER").find('H'), std::string::npos) << Attrib("USER");
        EXPECT_NE(M("mdir", "-a ::/RECYCLED").find("_BEOS_"), std::string::npos);
        EXPECT_EQ(M("mtype", "::/BACKUP/DUMMY"), std::string(512, ' '));
        EXPECT_EQ(FileSize("BACKUP", "DUMMY"), 512);
        if (r.waves) {
            EXPECT_NE(Attrib("WAVEFORM").find('H'), std::string::npos);
            long long wave = FileSize("WAVEFORM", "WAVE00   RAW");
            EXPECT_GT(wave, 0);
            EXPECT_EQ(FileSize("RESTORE", "WAVE00   RAW"), wave);
        } else {
            EXPECT_EQ(M("mdir", "-a ::/").find("WAVEFORM"), std::string::npos);
        }
    }
}

TEST_F(RealRI8BVolumes, WaveFileIsAsLargeInBytesAsTheFreeKilobytes)
{
    ASSERT_EQ(Init(kAudioKind, 1), 0);
    ASSERT_EQ(engine->Mount(), 0);
    FileVolume *v = engine->Volume(kBay);
    ASSERT_NE(v, nullptr);
    const long long wave = FileSize("WAVEFORM", "WAVE00   RAW");
    const long long clusterKb = (long long)v->BytesPerCluster() / 1024;
    const long long clustersPerFile =
        (wave * 1 + (long long)v->BytesPerCluster() - 1) / (long long)v->BytesPerCluster();
    // Before the two files were reserved the volume had their clusters
    // free as well, and the cluster of "\BACKUP\DUMMY" made after them.
    EXPECT_EQ(wave, (long long)v->FreeKBytes(1) + (2 * clustersPerFile + 1) * clusterKb);
}

TEST_F(RealRI8BVolumes, ExportDiskIsPlainFat32WithItsLabel)
{
    char label[] = "SESSION";
    for (char *given : {label, static_cast<char *>(nullptr)}) {
        SCOPED_TRACE(given ? given : "no label");
        morva::test::LogCapture log;
        ASSERT_EQ(engine->InitDisk({.volume = kBay,
                                    .clusterBytes = 32768,
                                    .metaClusters = 4,
                                    .kind = kExportKind,
                                    .waves = true,
                                    .label = given}),
                  0);
        EXPECT_EQ(log.Count("Export volume 3 initialized"), 1) << log.Text();
        EXPECT_FALSE(fs->Volume(kBay)->IsMounted());
        Fsck();
        std::string info = M("minfo", "::");
        EXPECT_NE(info.find(given ? "SESSION" : "FAT32"), std::string::npos) << info;
        // No folders of the recorder on an export disk.
        EXPECT_EQ(M("mdir", "-a ::/").find("AUDIO"), std::string::npos);
    }
    // Unknown kinds do nothing; the HFS kind formats the disk through the
    // manager, which makes the bay an HFS volume.
    EXPECT_EQ(
        engine->InitDisk(
            {.volume = kBay, .clusterBytes = 32768, .metaClusters = 4, .kind = 2, .waves = false, .label = nullptr}),
        0);
    EXPECT_EQ(
        engine->InitDisk(
            {.volume = kBay, .clusterBytes = 32768, .metaClusters = 4, .kind = 16, .waves = false, .label = nullptr}),
        err::NoError);
    EXPECT_EQ(fs->Volume(kBay)->FileSysType(), kHfsVolume);
    // An id without a volume is not unmounted, and nothing breaks.
    EXPECT_NE(engine->InitDisk({.volume = -1,
                                .clusterBytes = 32768,
                                .metaClusters = 4,
                                .kind = kAudioKind,
                                .waves = false,
                                .label = nullptr}),
              0);
    EXPECT_NE(engine->InitDisk({.volume = 40,
                                .clusterBytes = 32768,
                                .metaClusters = 4,
                                .kind = kAudioKind,
                                .waves = false,
                                .label = nullptr}),
              0);
}

TEST_F(RealRI8BVolumes, MountBuildsGroupZeroHoldsEveryFolderAndBindsTheStream)
{
    ASSERT_EQ(Init(kAudioKind, 1), 0);
    morva::test::LogCapture log;
    ASSERT_EQ(engine->Mount(), 0);
    FileVolume *v = engine->Volume(kBay);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(engine->MountedFlag(), 1);
    EXPECT_EQ(engine->SaveVolume(), v);
    EXPECT_EQ(engine->WrongDiskID(), -1);
    for (Directory *dir : {engine->AudioDir(kBay), engine->ProjectDir(kBay), engine->BackupDir(kBay),
                           engine->RestoreDir(kBay), engine->RecoveryDir(kBay), Engine()->WaveDir(kBay)}) {
        ASSERT_NE(dir, nullptr);
        EXPECT_TRUE(dir->IsLocked());
    }
    EXPECT_EQ(engine->AudioDir(kBay)->AnAudioDir(), 1);
    // 2,253 MiB of 512-byte sectors: sectors / 2 kilobytes.
    EXPECT_EQ(engine->DiskTotal(0), long(v->BootSector()->TotalSectors() / 2));
    EXPECT_EQ(log.Count("Storage: 48 channels per disk") + log.Count("Storage: 24 channels per disk"), 1) << log.Text();
    ASSERT_EQ(Engine()->binds.size(), 1u);
    EXPECT_EQ(Engine()->binds[0].group, 0);
    EXPECT_EQ(Engine()->binds[0].volume, kBay);
    EXPECT_EQ(Engine()->refills, std::vector<int>{0});
    EXPECT_EQ(log.Count(" Group 0 disk:  3"), 1) << log.Text();
    EXPECT_EQ(cache.Active(), 1);
    EXPECT_EQ(log.Count("Let the special effects begin"), 1);

    // A second mount takes every folder again, once.
    ASSERT_EQ(engine->Mount(), 0);
    v = engine->Volume(kBay);
    ASSERT_NE(v, nullptr);
    Directory *held[] = {engine->AudioDir(kBay),   engine->ProjectDir(kBay),  engine->BackupDir(kBay),
                         engine->RestoreDir(kBay), engine->RecoveryDir(kBay), Engine()->WaveDir(kBay)};
    // Keep the volume's folders alive past the engine's unmount to read
    // their lock counts.
    ASSERT_EQ(v->Mount(0), 0);
    FileVolume *opSys = engine->OpSysVolume();
    ASSERT_EQ(engine->Unmount(0), 0);
    for (Directory *dir : held)
        EXPECT_FALSE(dir->IsLocked());
    if (opSys) {
        EXPECT_TRUE(opSys->IsMounted());
    }
    (void)v->Unmount(0);
    EXPECT_EQ(engine->MountedFlag(), 0);
    EXPECT_EQ(engine->Volume(kBay), nullptr);
    EXPECT_EQ(engine->ProjectDir(kBay), nullptr);
    EXPECT_EQ(Engine()->WaveDir(kBay), nullptr);
    EXPECT_EQ(engine->InstalledFlag(0), 0);
    EXPECT_EQ(engine->SaveVolume(), v);  // keeps its last value
    EXPECT_EQ(engine->ProjectDir(40), nullptr);
    EXPECT_EQ(engine->BackupDir(-1), nullptr);
    EXPECT_EQ(engine->RestoreDir(36), nullptr);
    EXPECT_EQ(engine->RecoveryDir(40), nullptr);
    Fsck();
}

TEST_F(RealRI8BVolumes, EmptyPreferredSlotMountsNothingButSetsTheFlag)
{
    controller.Prefs()->SingleDiskConfigID(5);
    FileVolume *before = engine->SaveVolume();
    morva::test::LogCapture log;
    EXPECT_EQ(engine->Mount(), 1);
    EXPECT_EQ(engine->MountedFlag(), 1);
    EXPECT_EQ(engine->SaveVolume(), before);  // no audio volume became it
    EXPECT_EQ(engine->InstalledFlag(0), 0);
    EXPECT_EQ(log.Count("No save volume found"), 1) << log.Text();
    EXPECT_EQ(storage->CurrentAudioDeviceID(), 0);
}

TEST_F(RealRI8BVolumes, AudioFileOfAnotherSlotFailsTheMountWithTen)
{
    ASSERT_EQ(Init(kAudioKind, 0), 0);
    struct Row {
        const char *name;
        int expect;
        int wrongDisk;
    } rows[] = {{"\\AUDIO\\100000A0.SND", err::DiskInWrongIDSlot, kBay}, {"\\AUDIO\\000000A0.SND", 0, -1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        (void)engine->Mount();
        FileVolume *v = engine->Volume(kBay);
        ASSERT_NE(v, nullptr);
        for (const char *old : {"\\AUDIO\\100000A0.SND", "\\AUDIO\\000000A0.SND"})
            if (v->IsFile(old, 0)) {
                ASSERT_EQ(v->RemoveFile(old), 0);
            }
        ASSERT_EQ(v->CreateFile(r.name, 0x20), 0);
        ASSERT_EQ(v->Update(1), 0);
        (void)engine->Unmount(0);
        morva::test::LogCapture log;
        EXPECT_EQ(engine->Mount(), r.expect) << log.Text();
        EXPECT_EQ(engine->WrongDiskID(), r.wrongDisk);
        EXPECT_EQ(log.Count("Wrong Disk Slot! 3:\\AUDIO\\100000A0.SND fileIndex=1 diskIndex=0"), r.expect ? 1 : 0)
            << log.Text();
        EXPECT_EQ(engine->MountedFlag(), 1);
        (void)engine->Unmount(0);
    }
    Fsck();
}

TEST_F(RealRI8BVolumes, UnreadableAudioFolderEndsTheMountWithOne)
{
    ASSERT_EQ(Init(kAudioKind, 0), 0);
    // The folder's first sector becomes unreadable on the drive.
    FileVolume *v = fs->MountVolume(kBay, 0, 0);
    ASSERT_NE(v, nullptr);
    DirMatch match;
    ASSERT_EQ(v->InitFindFirst(&match, "\\AUDIO", 0), 0);
    ASSERT_NE(match.FindFirst(0), nullptr);
    const uint64_t lba = v->BootSector()->MapCluster(match.Dir()->FirstCluster(match.FindFirst(0)));
    (void)v->Unmount(1);
    auto drive =
        std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(nativeengine::kDiskPath));
    ASSERT_TRUE(drive);
    drive->InjectMediumError(uint32_t(lba), false);

    morva::test::LogCapture log;
    EXPECT_EQ(engine->Mount(), 1);
    EXPECT_EQ(engine->MountedFlag(), 1);
    EXPECT_EQ(log.Count("Can't find 3:\\AUDIO\\*.SND dir"), 1) << log.Text();
    // Nothing after the failure ran.
    EXPECT_EQ(engine->AudioDir(kBay), nullptr);
    EXPECT_EQ(engine->ProjectDir(kBay), nullptr);
    EXPECT_TRUE(Engine()->binds.empty());
    (void)engine->Unmount(0);
    Fsck();
}

TEST_F(RealRI8BVolumes, LayoutThatCannotBeMadeGivesItsCode)
{
    // A plain file where the restore folder belongs.
    ASSERT_EQ(Init(kAudioKind, 0), 0);
    FileVolume *v = fs->MountVolume(kBay, 0, 0);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->RemoveDir("\\RESTORE", 1, false), 0);
    ASSERT_EQ(v->CreateFile("\\RESTORE", 0x20), 0);
    ASSERT_EQ(v->Update(1), 0);
    (void)v->Unmount(0);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(engine->Mount(), 1);
        EXPECT_EQ(engine->MountedFlag(), 1);
        EXPECT_NE(Engine()->CreateDirectories(engine->Volume(kBay), kBay, 0, 0), 0);
        EXPECT_EQ(engine->AudioDir(kBay), nullptr);
        (void)engine->Unmount(0);
    }
    Fsck();

    // A full root folder of a FAT16 volume: no room for the folders.
    MountNative(false);
    (void)engine->Unmount(0);
    v = fs->MountVolume(kBay, 0, 0);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->RemoveDir("\\PROJECTS", 1, false), 0);
    int made = 0;
    for (; made < 4096; ++made) {
        char name[20];
        std::snprintf(name, sizeof name, "\\F%04d.TXT", made);
        if (v->CreateFile(name, 0x20) != 0)
            break;
    }
    ASSERT_LT(made, 4096);
    ASSERT_EQ(v->Update(1), 0);
    (void)v->Unmount(0);
    morva::test::LogCapture log;
    EXPECT_EQ(engine->Mount(), 1);
    EXPECT_EQ(log.Count("Creating \\PROJECTS dir"), 1) << log.Text();
    EXPECT_EQ(engine->ProjectDir(kBay), nullptr);
    (void)engine->Unmount(0);
    Fsck();
    EXPECT_EQ(M("mdir", "-a ::/").find("PROJECTS"), std::string::npos);
}

TEST_F(RealRI8BVolumes, WaveformStepFollowsMemoryAndTheFolder)
{
    ASSERT_EQ(Init(kAudioKind, 1), 0);
    ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
    ASSERT_EQ(cache.Active(), 1);
    struct Row {
        uint64_t memory;
        bool held;
    } rows[] = {{67108863, false}, {67108864, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.memory);
        RTXMemory::InstalledMemory(r.memory);
        morva::test::LogCapture log;
        ASSERT_EQ(engine->Mount(), 0);
        EXPECT_EQ(Engine()->WaveDir(kBay) != nullptr, r.held);
        EXPECT_EQ(log.Count("Not enough memory for waves"), r.held ? 0 : 1) << log.Text();
        EXPECT_EQ(log.Count("Let the special effects begin"), r.held ? 1 : 0) << log.Text();
        // The cache is left as it was below the limit.
        EXPECT_EQ(cache.Active(), 1);
        (void)engine->Unmount(0);
    }

    // Switched off by request: inactive, and said so.
    MORVA_grafixWaveDisableFlag = 1;
    {
        morva::test::LogCapture log;
        ASSERT_EQ(engine->Mount(), 0);
        EXPECT_EQ(log.Count("Waveforms have been disabled by request"), 1);
        EXPECT_EQ(cache.Active(), 0);
        (void)engine->Unmount(0);
    }
    MORVA_grafixWaveDisableFlag = 0;

    // A disk initialised without waveforms disables them.
    ASSERT_EQ(Init(kBwavKind, 0), 0);
    ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
    morva::test::LogCapture log;
    ASSERT_EQ(engine->Mount(), 0);
    EXPECT_EQ(Engine()->WaveDir(kBay), nullptr);
    EXPECT_EQ(log.Count("Can't find 3:\\WAVEFORM\\*.* dir"), 1) << log.Text();
    EXPECT_EQ(log.Count("Waveforms have been disabled by request"), 0);
    EXPECT_EQ(cache.Active(), 0);
}

TEST_F(RealRI8BVolumes, ChannelsPerDiskFollowClusterSizeAndModes)
{
    class SizedVolume : public HostVolume {
    public:
        explicit SizedVolume(unsigned long bytes) : HostVolume(20, 1), bytes(bytes) {}
        unsigned long BytesPerCluster() const override { return bytes; }
        unsigned long bytes;
    };
    engine->TracksPerDisk(24);
    struct Row {
        unsigned long cluster;
        int format;
        int seamless64k;
        int stress;
        int seamless;
        int live;
        int expect;
    } rows[] = {
        {65536, 2, 0, 0, -1, 0, 32}, {65536, 1, 0, 0, -1, 0, 36}, {65536, 2, 1, 0, -1, 0, 48},
        {98304, 2, 0, 0, -1, 0, 48}, {32768, 2, 1, 0, -1, 0, 24}, {131072, 2, 0, 1, -1, 0, 48},
        {131072, 2, 0, 0, 4, 0, 28}, {131072, 2, 0, 0, 0, 0, 24}, {131072, 2, 0, 0, -1, 1, 24},
        {65536, 1, 1, 0, -1, 1, 24},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.cluster) + " format " + std::to_string(r.format) + " expect " +
                     std::to_string(r.expect));
        SizedVolume v(r.cluster);
        Engine()->SaveVolumeForTest(&v);
        Engine()->AudioFormatForTest(r.format);
        Engine()->LiveForTest(r.live);
        SetSeamless64k(controller.Prefs(), r.seamless64k);
        MORVA_stressFlag = r.stress;
        MORVA_seemlessTracks = r.seamless;
        morva::test::LogCapture log;
        engine->SetChannelsPerDisk();
        EXPECT_EQ(Storage::ChannelsPerDisk(), r.expect);
        EXPECT_EQ(log.Count("Storage: " + std::to_string(r.expect) + " channels per disk"), 1);
        Engine()->SaveVolumeForTest(nullptr);
    }
    MORVA_stressFlag = 0;
    MORVA_seemlessTracks = -1;
    Engine()->LiveForTest(0);
}

TEST_F(RealRI8BVolumes, CleanupProjectsKeepsOnlyProjectFiles)
{
    ASSERT_EQ(Init(kAudioKind, 0), 0);
    ASSERT_EQ(engine->Mount(), 0);
    FileVolume *v = engine->Volume(kBay);
    const char *keep[] = {"PROJ7.TXT", "PROJ999.BIN", "SYSTEM.TXT", "SYSTEM.BIN", "PROJ12.TXT"};
    const char *drop[] = {"PROJ0.TXT", "PROJ1000.TXT", "NOTES.TXT", "PROJ7.DAT", "PROJX.TXT"};
    for (const char *set : {"keep", "drop"})
        for (const char *name : std::string(set) == "keep" ? keep : drop)
            ASSERT_EQ(v->CreateFile(("\\PROJECTS\\" + std::string(name)).c_str(), 0x20), 0) << name;
    ASSERT_EQ(v->CreateDir("\\PROJECTS\\OLD", 0x10, false), 0);
    ASSERT_EQ(v->CreateFile("\\PROJECTS\\OLD\\A.TXT", 0x20), 0);
    morva::test::LogCapture log;
    EXPECT_EQ(engine->CleanupProjects(), 0);
    EXPECT_EQ(log.Count("Deleting \\PROJECTS\\NOTES.TXT ..."), 1) << log.Text();
    (void)engine->Unmount(0);
    std::string listing = M("mdir", "-a ::/PROJECTS");
    for (const char *name : keep) {
        std::string base(name, std::strchr(name, '.'));
        EXPECT_NE(listing.find(base), std::string::npos) << name << "\n" << listing;
    }
    for (const char *name : {"PROJ0 ", "PROJ1000", "NOTES", "PROJX", "PROJ7    DAT"})
        EXPECT_EQ(listing.find(name), std::string::npos) << name << "\n" << listing;
    // A folder is not taken apart.
    EXPECT_NE(M("mdir", "-a ::/PROJECTS/OLD").find("A        TXT"), std::string::npos);
    Fsck();
}

TEST_F(RealRI8BVolumes, UpdateWritesDirtyVolumesAndResetFreesReservedClusters)
{
    ASSERT_EQ(Init(kAudioKind, 0), 0);
    ASSERT_EQ(engine->Mount(), 0);
    FileVolume *v = engine->Volume(kBay);
    ASSERT_EQ(engine->UpdateVolumes(), 0);
    EXPECT_EQ(engine->AreVolumesDirty(), 0);
    EXPECT_EQ(engine->MakeDirtyVolumes(), 0);
    EXPECT_EQ(engine->AreVolumesDirty(), 1);
    EXPECT_EQ(engine->UpdateVolumes(), 0);
    EXPECT_EQ(engine->AreVolumesDirty(), 0);

    const unsigned long before = v->FreeKBytes(1);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(v->ReservedAudioCluster().ID(), 0u);
    EXPECT_LT(v->FreeKBytes(1), before);
    EXPECT_EQ(Engine()->ResetSpaceOnVolumes(), 0);
    EXPECT_EQ(v->FreeKBytes(1), before);
    (void)engine->Unmount(0);
    Fsck();
}

TEST_F(RealRI8BVolumes, SwitchVolumeMovesTheGroupAndRebindsItsStream)
{
    ASSERT_EQ(Init(kAudioKind, 0), 0);
    ASSERT_EQ(engine->Mount(), 0);
    Engine()->binds.clear();
    morva::test::LogCapture log;
    EXPECT_EQ(engine->SwitchVolume(0, 7), 0);
    EXPECT_EQ(log.Count("Switching group 0 from disk 3: to disk 7:"), 1) << log.Text();
    EXPECT_EQ(engine->CurrentVolume(0), 7);
    ASSERT_EQ(Engine()->binds.size(), 1u);
    EXPECT_EQ(Engine()->binds[0].volume, -1);  // nothing mounted there
    EXPECT_EQ(engine->SwitchVolume(0, kBay), 0);
    EXPECT_EQ(Engine()->binds.back().volume, kBay);
}

TEST_F(RealRI8BVolumes, BlockCountAndSecondsCountTheAudioFolder)
{
    ASSERT_EQ(Init(kAudioKind, 0), 0);
    ASSERT_EQ(engine->Mount(), 0);
    FileVolume *v = engine->Volume(kBay);
    EXPECT_EQ(engine->BlockCount(), 0u);
    // Archive-flagged entries count their sectors plus one; others none.
    ASSERT_EQ(v->CreateFile("\\AUDIO\\00000002.SND", 0x20), 0);
    ASSERT_EQ(v->CreateFile("\\AUDIO\\00000003.SND", 0x20), 0);
    ASSERT_EQ(v->CreateFile("\\AUDIO\\00000004.SND", 0x00), 0);
    EXPECT_EQ(engine->BlockCount(), 2u);
    EXPECT_EQ(engine->VolumeSeconds(kBay), engine->Kbytes2Seconds(v->FreeKBytes(1)));
    EXPECT_GT(engine->VolumeSeconds(kBay), 0u);
    EXPECT_EQ(engine->VolumeSeconds(5), engine->Kbytes2Seconds(0));
}

TEST_F(RealRI8BVolumes, LoadSystemRebuildsAMissingLoaderFromTheBootSector)
{
    ASSERT_EQ(Init(kAudioKind, 0), 0);
    FileImage images[FileImage::kSystemFiles];
    char path[4] = {FileSystem::VolumeToLetter(kBay), ':', 0, 0};
    morva::test::LogCapture log;
    EXPECT_EQ(engine->LoadSystem(path, images, 1, 0), 0);
    EXPECT_FALSE(fs->Volume(kBay)->IsMounted());
    // Read the boot area of the image as the peers see it.
    std::ifstream in(image, std::ios::binary);
    std::vector<char> boot(512);
    in.seekg(32 * 512);
    in.read(boot.data(), 512);
    unsigned reserved = (unsigned char)boot[14] | unsigned((unsigned char)boot[15]) << 8;
    ASSERT_GT(reserved, 1u);
    EXPECT_EQ(images[0].Size(), reserved * 512ul);
    ASSERT_NE(images[0].Block(0), nullptr);
    EXPECT_EQ(std::memcmp(images[0].Block(0), boot.data(), 512), 0);
    std::vector<char> second(512);
    in.read(second.data(), 512);
    ASSERT_NE(images[0].Block(1), nullptr);
    EXPECT_EQ(std::memcmp(images[0].Block(1), second.data(), 512), 0);
    // The partition code comes from sector 0.
    std::vector<char> table(512);
    in.seekg(0);
    in.read(table.data(), 512);
    ASSERT_NE(images[1].Block(0), nullptr);
    EXPECT_EQ(std::memcmp(images[1].Block(0), table.data(), 512), 0);
    // Skipped: the firmware images.
    EXPECT_EQ(images[2].BlockCount(), 0u);
    EXPECT_EQ(log.Count("Can't load"), 0) << log.Text();
}

}  // namespace

namespace {

TEST(RealRI8BDriveSize, SectorsScaleToKilobytes)
{
    // Native volumes mount only on 512-byte sectors; the sizes of other
    // sector sizes come from their boot sectors alone.
    struct Row {
        unsigned short sectorSize;
        uint32_t sectors;
        long kb;
    } rows[] = {{512, 4614144, 2307072}, {1024, 1000, 1000}, {2048, 1000, 2000}, {4096, 1000, 4000}};
    for (const Row &r : rows) {
        std::unique_ptr<BootSector> bs(BootSector::Create(nullptr, BootSector::kFAT32, r.sectorSize));
        ASSERT_NE(bs, nullptr);
        bs->BytesPerSector(r.sectorSize);
        bs->TotalSectors(r.sectors);
        EXPECT_EQ(RealRI8B::DriveKBytes(bs.get()), r.kb) << r.sectorSize;
    }
    EXPECT_EQ(RealRI8B::DriveKBytes(nullptr), 0);
}

}  // namespace
