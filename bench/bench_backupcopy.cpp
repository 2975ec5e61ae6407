// The backup's audio copy: Archiver::BackupAudio of MORVA_BENCH_BACKUP_MB
// MiB of sound files (1024 unless set, in takes of 64 MiB) from the save
// volume's disk image to the set folder on a FAT32 backup disk image,
// beside `mcopy -i` of the same files into the same folder of an image of
// the same size, interleaved in the same run (MORVA_BENCH_BACKUP_ROUNDS
// rounds, at least five). Both images are made by mkfs.fat; the set folder
// is emptied before each round, outside the timing. MB/s of each side and
// the ratio are printed for information (no goal).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PeerRun.h"
#include "ProjectRig.h"
#include "QuietOutput.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "model/OffsetMap.h"
#include "sim/DiskImageDevice.h"
#include "volume/DirMatch.h"

// The job's start as a backup request leaves it, for a bench that drives
// the set writer's steps itself.
class ArchiverTestAccess {
public:
    static void StartBackupJob(Archiver &a, unsigned long backupTime)
    {
        a.Mode(Archiver::kBackup);
        a.InitDirs();
        a.archiveBuffer.reset(new unsigned char[size_t(a.bufferSize)]());
        a.dataSet->BackupTime(backupTime);
        a.mediumId = a.backupTime = backupTime;
        a.tapeNumber = 0;
    }
};

namespace {

constexpr int kArchiveID = 3;
constexpr int kSaveID = 9;
constexpr long long kTakeBytes = 64ll << 20;

const int kMegabytes = projectrig::EnvInt("MORVA_BENCH_BACKUP_MB", 1024, 64);
const int kRounds = projectrig::EnvInt("MORVA_BENCH_BACKUP_ROUNDS", 5, 5);

using projectrig::Must;

std::string Shell(const std::string &command) { return "env MTOOLS_SKIP_CHECK=1 " + command + " > /dev/null 2>&1"; }

bool Run(const std::string &command) { return std::system(Shell(command).c_str()) == 0; }

// A partitioned disk image of `megabytes` (at least 320, so that FAT32 has
// its least cluster count) with a FAT32 volume of 4 KiB clusters at sector
// 32, as the recorder's disks are laid out.
void MakeImage(const std::string &path, long long megabytes)
{
    std::filesystem::remove(path);
    Must(Run("truncate -s " + std::to_string(megabytes) + "M " + path), "a sparse image");
    Must(Run("echo 'start=32, type=c' | sfdisk -q " + path + " && mkfs.fat -F 32 -s 8 --offset 32 " + path + " " +
             std::to_string((megabytes * 2048 - 32) / 2)),
         "formatting an image");
}

// The engine as the set writer sees it: the save volume's folders.
class BenchEngine : public RI8 {
public:
    BenchEngine() { theRI8 = this; }
    ~BenchEngine() override { theRI8 = nullptr; }
    void Save(FileVolume *volume) { save = saveVolume = volume; }
    FileVolume *save = nullptr;
    Directory *Folder(const char *path) const
    {
        DirMatch match;
        if (!save || save->InitFindFirst(&match, path, 0x20) != 0)
            return nullptr;
        DirEntry *e = match.FindFirst(0);
        Directory *dir = nullptr;
        return e && save->GetDir(&dir, e, match.Dir()) == 0 ? dir : nullptr;
    }
    Directory *ProjectDir(int) const override { return Folder("\\PROJECTS"); }
    Directory *BackupDir(int) const override { return Folder("\\BACKUP"); }
    Directory *RestoreDir(int) const override { return Folder("\\RESTORE"); }
    Directory *AudioDir(int) const override { return Folder("\\AUDIO"); }
};

}  // namespace

int main()
{
    const std::string home =
        (std::filesystem::temp_directory_path() / ("morva-backupbench-" + std::to_string(getpid())));
    std::filesystem::create_directories(home + "/takes");
    const int takes = int(((long long)kMegabytes << 20) / kTakeBytes);
    const long long imageMB = std::max(320ll, (long long)takes * (kTakeBytes >> 20) + 128);
    const std::string saveImage = home + "/save.img", archiveImage = home + "/archive.img",
                      peerImage = home + "/peer.img";
    std::optional<benchquiet::QuietOutput> quiet(std::in_place);

    // The save volume: the working folders and the takes, each noise.
    MakeImage(saveImage, imageMB);
    Must(Run("mmd -i " + saveImage + "@@16384 ::AUDIO ::BACKUP ::WAVEFORM ::RESTORE ::PROJECTS"), "folders");
    std::vector<char> bytes(static_cast<size_t>(kTakeBytes));
    std::mt19937 gen(7);
    for (int t = 0; t < takes; ++t) {
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const uint32_t word = gen();
            std::memcpy(&bytes[i], &word, 4);
        }
        char name[32];
        std::snprintf(name, sizeof name, "%08X.SND", t + 1);
        const std::string host = home + "/takes/" + name;
        FILE *f = std::fopen(host.c_str(), "wb");
        Must(f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0, "a take");
    }
    Must(Run("mcopy -i " + saveImage + "@@16384 " + home + "/takes/* ::AUDIO/"), "the takes onto the save volume");
    Must(Run("mcopy -i " + saveImage + "@@16384 /dev/null ::BACKUP/DUMMY"), "the backup folder's marker");
    MakeImage(archiveImage, imageMB);
    Must(Run("mmd -i " + archiveImage + "@@16384 ::DSET00"), "the set folder");
    MakeImage(peerImage, imageMB);
    Must(Run("mmd -i " + peerImage + "@@16384 ::DSET00"), "the peer's set folder");

    Must(FileSystem::Init() == err::NoError, "the file system");
    BenchEngine engine;
    Controller controller{Controller::Bare{}};
    controller.ArchiveFormat(3);
    DiskDevice saveDevice(kSaveID, saveImage.c_str());
    saveDevice.Initialize();
    auto save = std::make_unique<Fat32Volume>(kSaveID, 1);
    save->DeviceID(kSaveID, &saveDevice);
    Must(save->Mount(0) == 0, "mounting the save volume");
    engine.Save(save.get());
    DiskDevice archiveDevice(kArchiveID, archiveImage.c_str(), SDevice::kTypeDisk, 1);
    archiveDevice.Initialize();
    auto *archive = new Fat32Volume(kArchiveID, 1);
    archive->DeviceID(kArchiveID, &archiveDevice);
    Must(archive->Mount(0) == 0, "mounting the backup disk");
    theFileSystem->ReplaceVolume(kArchiveID, archive);

    auto archiver = std::make_unique<Archiver>();
    archiver->Device(kArchiveID);
    ArchiverTestAccess::StartBackupJob(*archiver, 1);
    for (int t = 0; t < takes; ++t)
        archiver->BackupMap()->Add((unsigned long)(t + 1), SampleNumber(0), 0, kTakeBytes);
    MorvaDirExplorer *explorer = theFileSystem->DirExplorer(kArchiveID);
    Must(explorer && explorer->SelectDirectory("DSET00", 0) == err::NoError, "the set folder selected");

    peerrun::Side ours, peer;
    peerrun::Interleave(
        kRounds,
        [&] {
            // The set folder emptied, untimed.
            (void)archive->RemoveDir("/DSET00", 1, true);
            (void)archive->CreateDir("/DSET00", 0x10, true);
            (void)archive->Update(1);
            (void)explorer->SelectDirectory("DSET00", 0);
            return peerrun::TimeProcess(
                [&] { return archiver->BackupAudio() == err::NoError && archive->Update(1) == err::NoError; });
        },
        [&] {
            Must(Run("mdeltree -i " + peerImage + "@@16384 ::DSET00 && mmd -i " + peerImage + "@@16384 ::DSET00"),
                 "the peer's set folder emptied");
            return peerrun::RunProcess(Shell("mcopy -i " + peerImage + "@@16384 " + home + "/takes/* ::DSET00/"));
        },
        &ours, &peer);
    quiet.reset();

    const double megabytes = double(takes) * double(kTakeBytes) / 1e6;
    const double a = ours.MedianSeconds(), b = peer.MedianSeconds();
    std::printf("backup audio of %d MiB (%d takes), %d rounds, failures %d / %d\n", takes * int(kTakeBytes >> 20),
                takes, std::max(kRounds, 5), ours.failures, peer.failures);
    std::printf("  %-34s %8.1f MB/s\n", "BackupAudio to a FAT32 image", a > 0 ? megabytes / a : 0);
    std::printf("  %-34s %8.1f MB/s\n", "mcopy -i of the same files", b > 0 ? megabytes / b : 0);
    std::printf("  %-34s %8.2fx   (for information)   [%s]\n", "BackupAudio time / mcopy time", b > 0 ? a / b : 0,
                peerrun::LoadText().c_str());
    std::fflush(stdout);
    archiver.reset();
    theFileSystem->ReplaceVolume(kArchiveID, new HostVolume(kArchiveID, -1));
    (void)save->Update(1);  // the takes' cleared archive attributes
    (void)save->Unmount(1);
    save.reset();
    FileSystem::Quit();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::_Exit(0);
}
