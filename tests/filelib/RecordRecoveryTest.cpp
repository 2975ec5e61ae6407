// Record recovery of a broadcast-wave audio disk: a take recorded with the
// recovery task's messages handled and ticks posted by the test, the files
// it leaves in the disk's recovery folder (checked against the disk image
// and read back by a Python struct reader), the message rules, pruning,
// and a recording process killed after a tick.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/CFTManager.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/NativeImage.h"
#include "filelib/RecoveryFiles.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXQueue.h"
#include "settings/MorvaGlobals.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/NativeVolume.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "util/LittleEndian.h"
#include "volume/DirMatch.h"

namespace fs = std::filesystem;
using nativetest::FormatSpec;
using nativetest::TestVolume;

namespace {

FileVolume *gVolume = nullptr;
bool gOpen = true;
FileVolume *LookupVolume(int id) { return id == 0 ? gVolume : nullptr; }
bool VolumeOpen() { return gOpen; }

// Region copies stand in as their 64-byte records.
int gRegionsFreed = 0;
void FreeRecord(void *region)
{
    ++gRegionsFreed;
    delete[] static_cast<unsigned char *>(region);
}
void StoreRecord(const void *region, unsigned char *out) { std::memcpy(out, region, 64); }
unsigned char *NewRecord(long long start, uint32_t file, long long length)
{
    auto *r = new unsigned char[64]();
    le::Put32(r + 0, uint32_t(start));
    le::Put32(r + 4, uint32_t(uint64_t(start) >> 32));
    le::Put32(r + 8, file);
    le::Put32(r + 20, uint32_t(length));
    return r;
}

std::vector<uint8_t> ReadFile(const std::string &hostPath, uint64_t offset = 0, size_t bytes = size_t(-1))
{
    std::ifstream in(hostPath, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<uint8_t> data;
    if (bytes == size_t(-1)) {
        data.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        data.resize(bytes);
        in.read(reinterpret_cast<char *>(data.data()), std::streamsize(bytes));
        data.resize(size_t(in.gcount()));
    }
    return data;
}

std::vector<std::string> FilesIn(const std::string &recorderFolder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto &e : fs::directory_iterator(platform::MapPath(recorderFolder), ec))
        names.push_back(e.path().filename().string());
    return names;
}

class RecordRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 0\n";
        sim::Unit::Build([](const std::string &) {});
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
        ASSERT_GE(theFileSystem->GetSystemVolumeID(), 0);
        std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA HD");
        std::strcpy(BwavHeaderInfo::wavOriginatorRef, "CA MORVA");

        gOpen = true;
        gRegionsFreed = 0;
        CFTManager::RecordRecovery(recoveryOn);
        CFTManager::PlayOpen(&VolumeOpen);
        CFTManager::VolumeLookup(&LookupVolume);
        savedRelease = CFTManager::RegionRelease();
        CFTManager::RegionRelease(&FreeRecord);
        CFTManager::RegionRecord(&StoreRecord);
        manager = std::make_unique<CFTManager>();
        img = dir / "audio.img";
        FormatSpec spec;
        spec.sectors = kSectors;
        spec.label = "!MORVA!";
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, "!MORVA!", dev, vol));
        gVolume = vol.get();
        ASSERT_EQ(vol->CreateDir("\\AUDIO", 0, false), 0);
    }
    void TearDown() override
    {
        if (vol)
            (void)vol->Unmount(1);
        manager.reset();
        vol.reset();
        gVolume = nullptr;
        CFTManager::PlayOpen(nullptr);
        CFTManager::VolumeLookup(nullptr);
        CFTManager::RegionRecord(nullptr);
        CFTManager::RegionRelease(savedRelease);
        CFTManager::RecordRecovery(false);
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }

    // Hands every queued message to the task, as its loop would.
    void Drain()
    {
        RTXMessage m;
        while (manager->MessageQueue()->MessageCount() > 0 && manager->MessageQueue()->ReceiveMessage(m, -1) == 0)
            manager->Handle(m);
    }
    void Tick()
    {
        Drain();
        RTXMessage tick;
        tick.half[1] = CFTManager::CFT_Tick;
        manager->Handle(tick);
    }
    Directory *Audio()
    {
        DirMatch match;
        EXPECT_EQ(vol->InitFindFirst(&match, "\\AUDIO", 0x20), 0);
        DirEntry *e = match.FindFirst(0);
        Directory *d = nullptr;
        EXPECT_EQ(vol->GetDir(&d, e, match.Dir()), 0);
        return d;
    }
    std::string DiskFolder() const { return recovery::RootFolder() + "/" + recovery::DiskFolderName(vol.get()); }
    std::unique_ptr<AudioFile> NewTake(const char *name, int *index)
    {
        EXPECT_EQ(vol->CreateFile("\\AUDIO\\00000000.SND", 0), 0);
        EXPECT_EQ(vol->RenameFile("\\AUDIO\\00000000.SND", name), 0);
        DirMatch match;
        std::string path = std::string("\\AUDIO\\") + name;
        EXPECT_EQ(vol->InitFindFirst(&match, path.c_str(), 0), 0);
        DirEntry *e = match.FindFirst(0);
        EXPECT_NE(e, nullptr);
        *index = match.Index();
        return std::make_unique<AudioFile>(vol.get(), match.Dir(), e);
    }
    // Records `clusters` clusters into the take; the clusters taken.
    std::vector<unsigned long> Record(AudioFile &take, int clusters)
    {
        std::vector<unsigned long> taken;
        const unsigned long C = vol->BytesPerCluster();
        std::vector<uint8_t> audio(C, 0x5A);
        for (int i = 0; i < clusters; ++i) {
            unsigned long id = vol->ReservedAudioCluster().ID();
            int flags = RFATFile::kMustBeReserved;
            EXPECT_EQ(take.AddCluster(&id, C, &flags), 0);
            EXPECT_EQ(vol->WriteCluster(audio.data(), vol->LogicalCluster(id)), 0);
            taken.push_back(vol->LogicalCluster(id));
        }
        return taken;
    }
    // Bytes of the table's copy 0 as the image holds it.
    std::vector<uint8_t> ImageFat()
    {
        BootSector *bs = vol->BootSector();
        uint64_t at = (uint64_t(bs->PartitionStart()) + bs->ReservedSectors()) * 512;
        return ReadFile(img, at, size_t(vol->FAT()->TableSectors()) * 512);
    }
    std::vector<uint8_t> ImageFolder(Directory *d)
    {
        std::vector<uint8_t> out;
        for (unsigned s = 0; s < d->SectorCount(); ++s) {
            std::vector<uint8_t> sector = ReadFile(img, d->MapSector(s) * 512, 512);
            out.insert(out.end(), sector.begin(), sector.end());
        }
        return out;
    }

    static constexpr uint64_t kSectors = 4613734;
    bool recoveryOn = true;
    CFTManager::ReleaseFunction savedRelease = nullptr;
    morva::test::ScopedUnitHome home;
    morva::test::TempDir dir{"recovery"};
    std::unique_ptr<Storage> storage;
    std::unique_ptr<CFTManager> manager;
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<TestVolume> vol;
};

class RecordRecoveryOff : public RecordRecovery {
protected:
    void SetUp() override
    {
        recoveryOn = false;
        RecordRecovery::SetUp();
    }
};

}  // namespace

TEST_F(RecordRecovery, TickMirrorsTableFolderHeadersAndRegions)
{
    Directory *audio = Audio();
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->KeepsRecoveryCopy());
    const std::string disk = DiskFolder();
    ASSERT_TRUE(fs::is_directory(platform::MapPath(disk + "/fats")));
    for (const char *sub : {"directories", "projects", "wavhdrs"})
        EXPECT_TRUE(fs::is_directory(platform::MapPath(disk + "/" + sub))) << sub;
    ASSERT_FALSE(vol->FAT()->RecoveryFatPath().empty());

    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000002.SND", &n);
    ASSERT_EQ(n, 2) << "the first entry after . and ..";
    take->CreateBWAVHeader((unsigned long)n, 48000, 3, 48000, 0, 0, 7, 0, "PROJ007 UNTITLED TRK007");
    std::vector<unsigned long> clusters = Record(*take, 3);
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(NewRecord(48000, 2, 900)), 6, 0));
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(NewRecord(96000, 2, 10)), 6, 0));
    Tick();

    // Before any write-back the recovery table already holds the chain the
    // disk does not.
    std::vector<uint8_t> fat = ReadFile(platform::MapPath(vol->FAT()->RecoveryFatPath()));
    ASSERT_EQ(fat.size(), size_t(vol->FAT()->TableSectors()) * 512);
    for (unsigned long c : clusters) {
        uint32_t r = vol->FAT()->MetaToRealCluster(uint32_t(c));
        EXPECT_EQ(le::Get32(fat.data() + r * 4) & 0x0FFFFFFF, vol->FAT()->RealCluster(r)) << "cluster " << c;
    }
    EXPECT_NE(fat, ImageFat());
    EXPECT_EQ(manager->PendingRegions(0, 6), 0) << "written on the tick with table changes";

    // The python reader sees the header record and both regions.
    int status = 0;
    std::string hdr = nativetest::Run("/usr/bin/python3 " + nativetest::Script("recovery_records.py") + " hdr '" +
                                          platform::MapPath(audio->RecoveryHeaderPath()) + "'",
                                      &status);
    ASSERT_EQ(status, 0) << hdr;
    EXPECT_EQ(hdr, "track=7 file=2 start=48000 length=0 rate=48000 bps=3 kind=0 cluster=0 desc=PROJ007 UNTITLED "
                   "TRK007\n");
    std::string reg = nativetest::Run("/usr/bin/python3 " + nativetest::Script("recovery_records.py") + " reg '" +
                                          platform::MapPath(audio->RecoveryRegionPath(6)) + "'",
                                      &status);
    ASSERT_EQ(status, 0) << reg;
    EXPECT_EQ(reg, "start=48000 file=2 offset=0 length=900 punch=0,0\n"
                   "start=96000 file=2 offset=0 length=10 punch=0,0\n");
    EXPECT_EQ(gRegionsFreed, 2);

    // After the write-back and a tick the files equal the disk.
    take->UpdateBWAVHeader(48000, 0, 3 * vol->BytesPerCluster(), 7, 0, "PROJ007 UNTITLED TRK007", 0);
    ASSERT_TRUE(audio->IsDirty());
    ASSERT_EQ(vol->Update(1), 0);
    Tick();
    EXPECT_EQ(ReadFile(platform::MapPath(vol->FAT()->RecoveryFatPath())), ImageFat());
    {
        std::vector<uint8_t> a = ReadFile(platform::MapPath(audio->RecoveryDirPath())), b = ImageFolder(audio);
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        EXPECT_TRUE(a == b) << "sizes " << a.size() << " " << b.size() << " first difference " << i << " dirty "
                            << audio->IsDirty();
    }
    EXPECT_EQ(vol->FAT()->RecoveryDirtyCount(), 0);

    // Region lists start again after the write-back.
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(NewRecord(5, 3, 1)), 6, 0));
    Record(*take, 1);
    Tick();
    EXPECT_EQ(ReadFile(platform::MapPath(audio->RecoveryRegionPath(6))).size(), 64u);
}

TEST_F(RecordRecovery, MessagesAndTheirRules)
{
    Directory *audio = Audio();
    ASSERT_NE(audio, nullptr);
    auto entry = [](const char *name11) {
        auto *e = new DirEntry();
        std::memset(e, 0, sizeof *e);
        std::memcpy(e->Name(), name11, 11);
        return e;
    };
    morva::test::LogCapture log;
    struct Case {
        const char *name;
        bool open;
        int index;  // where the copy lands; -1 nowhere
    } cases[] = {
        {"0000002ASND", true, 42},  {"  2B    SND", true, 43},  // blanks around the number
        {"0000002CSND", false, -1},                             // volume not open: dropped
        {"0000FFFFSND", true, -1},                              // beyond the folder copy: dropped, logged
        {"NOTHEX  SND", true, -1},
    };
    for (const Case &c : cases) {
        gOpen = c.open;
        ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_DirtyEntry, uintptr_t(entry(c.name)), uintptr_t(audio)));
        Drain();
        if (c.index >= 0) {
            ASSERT_NE(audio->RecoveryEntry(c.index), nullptr) << c.name;
            EXPECT_EQ(std::memcmp(audio->RecoveryEntry(c.index)->Name(), c.name, 11), 0) << c.name;
        }
    }
    EXPECT_EQ(log.Count("outside the folder copy"), 2) << "0000FFFF and a name that is no number";
    gOpen = true;

    // A folder that is gone: the copy is still freed (the leak check).
    Directory *gone = reinterpret_cast<Directory *>(uintptr_t(0x1000));
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_DirtyEntry, uintptr_t(entry("00000003SND")), uintptr_t(gone)));
    auto *header = new BwavHeaderInfo(1, 3, 0, 0, 0, 48000, 3, 1, "X", 0);
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddBwavHeader, uintptr_t(header), uintptr_t(gone)));
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_DirtyUnit, uintptr_t(gone), 0));
    // Regions for a track or volume out of range, or while closed, are freed.
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(NewRecord(1, 1, 1)), 48, 0));
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(NewRecord(1, 1, 1)), 0, 36));
    Drain();
    EXPECT_EQ(gRegionsFreed, 2);
    EXPECT_EQ(manager->HeaderCount(), 1);

    // Headers saved: the file is marked empty and the count starts again.
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_HeadersSaved, uintptr_t(audio), 0));
    Drain();
    EXPECT_EQ(manager->HeaderCount(), 0);
    std::vector<uint8_t> hdr = ReadFile(platform::MapPath(audio->RecoveryHeaderPath()));
    EXPECT_EQ(hdr, std::vector<uint8_t>(32, 0));

    // An unknown code is logged and changes nothing.
    ASSERT_TRUE(CFTManager::Post(17, 0, 0));
    Drain();
    EXPECT_EQ(log.Count("Unknown message"), 1);

    // Suspending with clear frees what waits.
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(NewRecord(1, 1, 1)), 1, 0));
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_DirtyEntry, uintptr_t(entry("00000004SND")), uintptr_t(audio)));
    manager->SuspendTimer(true);
    EXPECT_EQ(manager->MessageQueue()->MessageCount(), 0);
    EXPECT_EQ(gRegionsFreed, 3);
}

TEST_F(RecordRecovery, TickWithoutTableChangesWritesNoRegionList)
{
    Directory *audio = Audio();
    ASSERT_NE(audio, nullptr);
    Tick();
    ASSERT_EQ(vol->FAT()->RecoveryDirtyCount(), 0);
    ASSERT_TRUE(CFTManager::Post(CFTManager::CFT_AddPartialRegion, uintptr_t(NewRecord(1, 2, 3)), 0, 0));
    Tick();
    EXPECT_EQ(manager->PendingRegions(0, 0), 1);
    EXPECT_FALSE(fs::exists(platform::MapPath(audio->RecoveryRegionPath(0))));

    // Closed: the tick does nothing either.
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000005.SND", &n);
    Record(*take, 1);
    gOpen = false;
    Tick();
    EXPECT_EQ(manager->PendingRegions(0, 0), 1);
    gOpen = true;
    Tick();
    EXPECT_EQ(manager->PendingRegions(0, 0), 1) << "the closed volume's table changes were dropped";
    Record(*take, 1);
    Tick();
    EXPECT_EQ(manager->PendingRegions(0, 0), 0);
    EXPECT_EQ(ReadFile(platform::MapPath(audio->RecoveryRegionPath(0))).size(), 64u);
}

TEST_F(RecordRecovery, EachMountStartsNewFilesAndPrunesOld)
{
    const std::string fats = DiskFolder() + "/fats";
    // Fill "fats" up to 5 and 7 files, all older than any new one.
    struct Case {
        int files;
        int after;
    } cases[] = {{5, 5}, {7, 7}};
    for (const Case &c : cases) {
        for (const std::string &name : FilesIn(fats))
            fs::remove(platform::MapPath(fats + "/" + name));
        for (int i = 0; i < c.files; ++i) {
            std::string host = platform::MapPath(fats + "/old" + std::to_string(i) + ".FAT");
            std::ofstream(host) << "x";
            fs::last_write_time(host, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
        }
        (void)vol->Unmount(1);
        ASSERT_EQ(vol->Mount(0), 0);
        std::vector<std::string> names = FilesIn(fats);
        EXPECT_EQ(int(names.size()), c.after) << c.files;
        EXPECT_EQ(std::count(names.begin(), names.end(), "old0.FAT"), 0) << "the oldest goes";
        EXPECT_EQ(std::count(names.begin(), names.end(), "old1.FAT"), 1) << "only one goes";
    }
    // Each set has its own names, even within one second.
    (void)vol->Unmount(1);
    ASSERT_EQ(vol->Mount(0), 0);
    std::vector<std::string> names = FilesIn(fats);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string &s) { return s.rfind("VOL00_", 0) == 0; }),
              2);
}

TEST_F(RecordRecovery, DiskFolderNames)
{
    TestVolume bare(5, 0);
    EXPECT_EQ(recovery::DiskFolderName(&bare), "AudioDiskSerNum_00");
    EXPECT_EQ(recovery::DiskFolderName(nullptr), "AudioDiskSerNum_00");
    // A disk without a device keeps its copies in that folder, made with
    // its four sub-folders.
    const std::string folder = recovery::DiskFolder(&bare);
    EXPECT_EQ(folder, recovery::RootFolder() + "/AudioDiskSerNum_00");
    for (const char *sub : {"fats", "directories", "projects", "wavhdrs"})
        EXPECT_TRUE(fs::is_directory(platform::MapPath(folder + "/" + sub))) << sub;
    struct Case {
        const char *serial;
        const char *folder;
    } cases[] = {
        {"SN1234", "AudioDiskSerNum_SN1234"},
        {"../x", "AudioDiskSerNum_.._x"},
        {"..", "AudioDiskSerNum___"},
        {"a\\b:c", "AudioDiskSerNum_a_b_c"},
    };
    for (const Case &c : cases) {
        dev->Serial(c.serial);
        EXPECT_EQ(recovery::DiskFolderName(vol.get()), c.folder) << c.serial;
    }
}

TEST_F(RecordRecovery, CompareWithTheLastCopy)
{
    Directory *audio = Audio();
    ASSERT_NE(audio, nullptr);
    // The folder object read at this mount found no earlier copy.
    EXPECT_EQ(vol->AudioDirMatch(), 0);
    // A remount compares with the copy just written: they agree.
    (void)vol->Unmount(1);
    ASSERT_EQ(vol->Mount(0), 0);
    audio = Audio();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(vol->AudioDirMatch(), 1);
    std::string previous = platform::MapPath(audio->PreviousRecoveryDirPath());
    ASSERT_TRUE(fs::exists(previous));

    // Longer, shorter, torn and changed copies.
    std::vector<uint8_t> good = ReadFile(previous);
    struct Case {
        const char *what;
        size_t size;
        int flip;  // byte to change, -1 none
        int match;
    } cases[] = {
        {"same", good.size(), -1, 1}, {"first entries only", 64, -1, 1},    {"empty", 0, -1, 1},
        {"torn entry", 40, -1, 0},    {"changed byte", good.size(), 70, 0}, {"one entry more", good.size() + 32, -1, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes.resize(c.size, 0);
        if (c.flip >= 0)
            bytes[size_t(c.flip)] ^= 0xFF;
        std::ofstream(previous, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_EQ(audio->CompareRecoveryDir(), c.match) << c.what;
    }
    vol->DeleteRecoveryDirFile();
    EXPECT_FALSE(fs::exists(platform::MapPath(audio->RecoveryDirPath())));
}

TEST_F(RecordRecoveryOff, NoFolderAndNoCopies)
{
    Directory *audio = Audio();
    ASSERT_NE(audio, nullptr);
    EXPECT_FALSE(audio->KeepsRecoveryCopy());
    EXPECT_FALSE(vol->FAT()->KeepsRecoveryCopy());
    char system[1024] = "";
    ASSERT_EQ(theFileSystem->GetSystemPath(nullptr, nullptr, system, "Temp"), err::NoError);
    EXPECT_FALSE(fs::exists(platform::MapPath(std::string(system) + "/" + MORVA_cftFolder)));
    int n = 0;
    std::unique_ptr<AudioFile> take = NewTake("00000002.SND", &n);
    Record(*take, 2);
    EXPECT_EQ(manager->MessageQueue()->MessageCount(), 0);
}

// A recording process killed with SIGKILL after a tick: on the next mount
// the volume reads as left open, its audio folder disagrees with the last
// copy, and the copy holds the take the disk does not.
TEST_F(RecordRecovery, KilledRecordingIsSeenOnTheNextMount)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        vol->OpenForCFT();
        int n = 0;
        std::unique_ptr<AudioFile> take = NewTake("0000002A.SND", &n);
        std::vector<unsigned long> clusters = Record(*take, 2);
        Tick();
        uint32_t first = uint32_t(clusters[0]);
        if (::write(fds[1], &first, sizeof first) != sizeof first)
            ::_exit(3);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    uint32_t first = 0;
    // A generous limit, so a child that hangs cannot hang the test.
    pollfd ready{fds[0], POLLIN, 0};
    if (::poll(&ready, 1, 60'000) != 1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the recording process did not report its tick";
    }
    ASSERT_EQ(::read(fds[0], &first, sizeof first), ssize_t(sizeof first));
    ::close(fds[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The child's files: its folder copy holds the take at index 42 and its
    // table copy the take's first cluster.
    char newestDir[1024] = "", newestFat[1024] = "";
    ASSERT_EQ(theFileSystem->MostRecentRecoveryFileName((DiskFolder() + "/directories").c_str(), newestDir), 0);
    ASSERT_EQ(theFileSystem->MostRecentRecoveryFileName((DiskFolder() + "/fats").c_str(), newestFat), 0);
    std::vector<uint8_t> dirCopy = ReadFile(platform::MapPath(newestDir));
    ASSERT_GE(dirCopy.size(), 43u * 32);
    EXPECT_EQ(std::memcmp(dirCopy.data() + 42 * 32, "0000002ASND", 11), 0);
    std::vector<uint8_t> fatCopy = ReadFile(platform::MapPath(newestFat));
    uint32_t real = vol->FAT()->MetaToRealCluster(first);
    ASSERT_GT(fatCopy.size(), size_t(real) * 4 + 4);
    EXPECT_NE(le::Get32(fatCopy.data() + real * 4) & 0x0FFFFFFF, 0u) << "the chain is in the copy";
    EXPECT_EQ(le::Get32(ImageFat().data() + real * 4) & 0x0FFFFFFF, 0u) << "and not on the disk";

    // This process's volume object holds nothing of the child's: a fresh
    // one mounts the disk as the child left it.
    (void)vol->Unmount(1);
    vol.reset();
    auto fresh = std::make_unique<TestVolume>(0, 0);
    fresh->IsAudio(1);
    fresh->DeviceID(0, dev.get());
    char mark[33];
    EXPECT_FALSE(fresh->ClosedForCFT(mark));
    ASSERT_EQ(fresh->Mount(0), 0);
    gVolume = fresh.get();
    vol = std::move(fresh);
    Directory *audio = Audio();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->PreviousRecoveryDirPath(), std::string(newestDir));
    EXPECT_EQ(vol->AudioDirMatch(), 0);
    EXPECT_FALSE(vol->ClosedForCFT(mark));
    EXPECT_TRUE(fs::exists(platform::MapPath(newestDir))) << "the remount keeps the last copy";
}

// The recovery task's work (ticks, entry and unit messages) on a thread of
// its own while the file system records, writes back and remounts the
// volume: the task reaches a table or folder only while it exists, and the
// two sides never wait for each other in opposite orders. A hang here is a
// lock-order fault; a freed table or folder used is caught by the sanitizer.
TEST_F(RecordRecovery, TaskRunsBesideWriteBacksAndRemounts)
{
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    std::thread task([&] {
        RTXMessage tick;
        tick.half[1] = CFTManager::CFT_Tick;
        while (!stop.load()) {
            Drain();
            manager->Handle(tick);
            ++ticks;
        }
        Drain();
    });
    bool ok = true;
    for (int round = 0; round < 6 && ok; ++round) {
        char path[32];
        std::snprintf(path, sizeof path, "\\AUDIO\\%08X.SND", round + 2);
        ok = vol->CreateFile(path, 0) == 0;
        DirMatch match;
        DirEntry *e = ok && vol->InitFindFirst(&match, path, 0) == 0 ? match.FindFirst(0) : nullptr;
        ok = e != nullptr;
        std::unique_ptr<AudioFile> take = ok ? std::make_unique<AudioFile>(vol.get(), match.Dir(), e) : nullptr;
        if (ok)
            Record(*take, 2);
        ok = ok && vol->Update(1) == 0;
        take.reset();
        // Each pass of the task meets the folder and table of this mount.
        const int seen = ticks.load();
        ok = ok && morva::test::WaitUntil([&] { return ticks.load() > seen + 1; });
        (void)vol->Unmount(1);
        ok = ok && vol->Mount(0) == 0;
    }
    stop = true;
    task.join();
    EXPECT_TRUE(ok);
    Tick();
    // The last mount's copies agree with the disk once written back.
    Directory *audio = Audio();
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(vol->Update(1), 0);
    Tick();
    EXPECT_EQ(ReadFile(platform::MapPath(vol->FAT()->RecoveryFatPath())), ImageFat());
}
