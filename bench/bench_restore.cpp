// The cluster restore of a project recorded at 96 kHz: MORVA_BENCH_RESTORE_TRACKS
// tracks (24 unless set) of MORVA_BENCH_RESTORE_SECONDS seconds (60 unless
// set), each kept on the archive as two sub-track files of 16-bit noise in
// 64 KB clusters in a host folder, converted by the archiver's cluster
// restore (archive read mode 1, track ratio 2: the two sub-tracks
// interleaved into one audio file a track) onto a FAT32 image of 32 KB
// clusters made by mkfs.fat, in MB/s of source bytes. Beside it, in the
// same run and interleaved with it (MORVA_BENCH_RESTORE_ROUNDS rounds, at
// least five): `cp` of the same source files, and `sox -M` merging each
// track's two raw sources into one interleaved file. Then the restore of
// one audio file of MORVA_BENCH_RESTORE_TAPE_MB megabytes (1024 unless set)
// from the simulated tape drive, whose partition GNU tar wrote, onto the
// same volume (RestoreAudioFile, block layout), beside `dd` reading the
// tape's partition file. Figures for information; no goal is judged.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PeerRun.h"
#include "ProjectRig.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "model/DataSet.h"
#include "model/FileID.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/TrackMap.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/SimTapeDrive.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "volume/DirMatch.h"

// The archiver's working fields the cluster restore reads, set as the
// medium check and the set's restore would leave them.
class ArchiverTestAccess {
public:
    static void Folders(Archiver &a, FileVolume *save, Directory *restore, const std::string &sources)
    {
        a.saveDirsVolume = save;
        a.catalogDir = restore;
        a.bufferSize = int(save->BytesPerCluster());
        a.diskBackupFlag = 1;
        a.archiveVolume = nullptr;  // a host folder
        std::snprintf(a.archiveDirPath, sizeof a.archiveDirPath, "%s", sources.c_str());
    }
    // A tape set: the archiver reads the tape unit behind its device.
    static void Tape(Archiver &a, FileVolume *save, Directory *restore)
    {
        a.saveDirsVolume = save;
        a.catalogDir = restore;
        a.bufferSize = int(save->BytesPerCluster());
        a.diskBackupFlag = 0;
    }
};

namespace {

constexpr int kAudioID = 2;
constexpr int kSourceCluster = 65536;
constexpr int kRatio = 2;
constexpr long kRate = 96000;

const int kTracks = std::min(projectrig::EnvInt("MORVA_BENCH_RESTORE_TRACKS", 24, 1), 24);
const int kSeconds = projectrig::EnvInt("MORVA_BENCH_RESTORE_SECONDS", 60, 1);
const int kRounds = projectrig::EnvInt("MORVA_BENCH_RESTORE_ROUNDS", 5, 5);
const int kTapeMB = projectrig::EnvInt("MORVA_BENCH_RESTORE_TAPE_MB", 1024, 1);
constexpr int kTapeVolume = 5;
constexpr const char *kTapePath = "/dev/disk/scsi/0/2/0/raw";
constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";

Directory *Folder(FileVolume *volume, const char *path)
{
    DirMatch match;
    if (volume->InitFindFirst(&match, path, 0x20) != 0)
        return nullptr;
    DirEntry *e = match.FindFirst(0);
    Directory *dir = nullptr;
    if (!e || volume->GetDir(&dir, e, match.Dir()) != 0)
        return nullptr;
    return dir;
}

// The engine as the restore sees it: every track on one audio volume whose
// AUDIO folder takes the new files.
class AudioEngine : public RI8 {
public:
    explicit AudioEngine(FileVolume *volume) : audio(volume)
    {
        saveVolume = volume;
        PhysicalChannelMask all;
        all.SetAllTracks();
        installedStorageTracks = all;
        for (int g = 0; g < 2; ++g)
            groups[g].currentVolume = kAudioID;
        groups[0].mask.Store(all);
    }
    FileVolume *Volume(int id) const override { return id == kAudioID ? audio : RI8::Volume(id); }
    Directory *AudioDir(int) const override { return Folder(audio, "\\AUDIO"); }
    AudioFile *GetNewFile(FileID *fid, int, unsigned long, int, int) override
    {
        Directory *dir = AudioDir(0);
        DirEntry *e = dir ? dir->CreateEntry("00000000.SND", 0) : nullptr;
        if (!e)
            return nullptr;
        FileID id;
        id.FileNum((unsigned long)dir->EntryIndex(e));
        char name[16];
        dir->Pattern(e, id.FileName(name, sizeof name));
        if (fid)
            *fid = id;
        return new AudioFile(audio, dir, e);
    }
    FileVolume *audio;
};

// A sub-track's source: 16-bit noise of a seed, whole clusters of samples
// (16-bit samples fill a cluster exactly, so there is no spare tail).
long long WriteSource(const std::string &path, long long samples, unsigned seed)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::mt19937 gen(seed);
    std::vector<unsigned char> out;
    for (long long k = 0; k < samples; ++k) {
        const uint32_t v = uint32_t(int32_t(gen()) >> 17);
        out.push_back((unsigned char)v);
        out.push_back((unsigned char)(v >> 8));
        if (out.size() >= (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    return samples * 2;
}

// The archive's project: on archive tracks 2t and 2t+1 the two sub-tracks
// of track t, each one region over its whole file.
bool SaveArchiveSong(Archiver &archiver, FileVolume *volume, long long samples)
{
    Song song(SampleNumber(0), 0, "");
    song.SampleRate(kRate);
    song.AudioFormat(0);
    for (int p = 0; p < kTracks * kRatio; ++p)
        song.RegionList(p)->AddTail(
            new Region(SampleNumber(0).Bias(), FileID(0x100ul + unsigned(p)), SampleNumber(0), SampleNumber(samples)),
            DelRegion);
    return archiver.SaveSong(volume, "\\RESTORE", "PROJ01.TMP", &song) == 0 && volume->Update(1) == 0;
}

// Removes the audio files a round wrote; each round starts with the same
// room.
void Sweep(AudioEngine *engine, FileVolume *volume)
{
    if (Directory *dir = engine->AudioDir(0))
        for (int i = dir->EntryCount() - 1; i >= 0; --i)
            if (DirEntry *e = dir->Entry(i); e && !e->IsEmpty() && !e->IsSubdir() && !e->IsLongFilename())
                (void)dir->RemoveEntry(e, 1);
    (void)volume->Update(1);
}

}  // namespace

int main()
{
    char made[] = "/tmp/morva-restore-XXXXXX";
    if (!mkdtemp(made)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = made;
    setenv("MORVA_ROOT", made, 1);
    const std::string devices = platform::FolderPath(platform::Folder::Devices);
    platform::MakeFolders(devices);
    const std::string sources = dir / "set";
    std::filesystem::create_directories(sources);
    // Whole source clusters of each sub-track.
    const long long samples =
        ((long long)kSeconds * 48000 + kSourceCluster / 2 - 1) / (kSourceCluster / 2) * (kSourceCluster / 2);
    long long bytes = 0;
    for (int p = 0; p < kTracks * kRatio; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "/%08x.snd", 0x100u + unsigned(p));
        bytes += WriteSource(sources + name, samples, unsigned(p + 1));
    }
    const long long tapeBytes = (long long)kTapeMB << 20;

    // The audio volume: room for a round of either restore and the peers'
    // copies; at least the clusters a FAT32 volume needs. It is a disk of
    // the unit, so the tape's cluster transfers reach it as they reach the
    // recorder's disks.
    const std::string image = devices + "/audio.img";
    const long long megabytes = std::max<long long>((std::max(bytes, tapeBytes) * 2 >> 20) + 200, 2200);
    const std::string make = "truncate -s " + std::to_string(megabytes) + "M " + image +
                             " && echo 'start=32, type=c' | sfdisk -q " + image +
                             " >/dev/null 2>&1 && mkfs.fat -F 32 -s 64 --offset 32 " + image + " >/dev/null 2>&1";
    projectrig::Must(std::system(make.c_str()) == 0, "mkfs.fat");
    // A unit of the audio disk and one tape drive.
    std::ofstream(platform::UnitConfigPath())
        << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
        << "disk0_image = audio.img\ndisk0_size_mb = " << megabytes << "\ndisk0_bus = 0\ndisk0_target = 0\n"
        << "tape_count = 1\ntape0_folder = tape\ntape0_bus = 0\ntape0_target = 2\ntape0_size_mb = " << kTapeMB + 64
        << "\n";
    benchkernel::Start();
    Region::Init();
    projectrig::Must(sim::Unit::Build([](const std::string &) {}) == 2, "building the simulated unit");
    auto storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
    projectrig::Must(FileSystem::Init() == 0, "starting the file system manager");
    FileSystem::HostWaits([](int) {}, [] {});
    FileSystem *fs = theFileSystem;
    projectrig::Must(fs->Initialize(0) == 0, "finding the devices");
    int disk = -1;
    for (unsigned i = 0; i < 36 && disk < 0; ++i)
        if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == kDiskPath)
            disk = int(i);
    projectrig::Must(disk >= 0, "finding the audio disk");
    auto *volume = new Fat32Volume(kAudioID, 1);
    volume->DeviceID(disk, fs->Device(unsigned(disk)));
    fs->ReplaceVolume(kAudioID, volume);
    projectrig::Must(volume->Mount(0) == 0 && volume->CreateDir("\\AUDIO", 0x10, false) == 0 &&
                         volume->CreateDir("\\RESTORE", 0x10, false) == 0,
                     "mount");
    AudioEngine engine(volume);
    theRI8 = &engine;
    Controller controller{Controller::Bare{}};
    controller.ArchiveReadMode(1);  // sub-tracks of a high-rate project are joined
    Directory *restore = Folder(volume, "\\RESTORE");
    projectrig::Must(restore != nullptr, "restore folder");
    int status = 0;
    {
        Archiver archiver;
        ArchiverTestAccess::Folders(archiver, volume, restore, sources);
        std::printf("Cluster restore of %d tracks at 96 kHz (ratio 2), %d s, %.1f MB of sources, %d rounds [%s]\n",
                    kTracks, kSeconds, double(bytes) / 1048576.0, kRounds, peerrun::LoadText().c_str());
        auto restoreRound = [&] {
            Sweep(&engine, volume);
            projectrig::Must(SaveArchiveSong(archiver, volume, samples), "archive song");
            archiver.ErrorCode(0);
            return peerrun::Time([&] {
                archiver.RestoreProjectClusters(4, kSourceCluster);
                return archiver.ErrorCode() == 0 && archiver.MessageCount() == 0 && volume->Update(1) == 0;
            });
        };
        const std::string copies = dir / "copies";
        const std::string merged = dir / "merged";
        std::string sox = "mkdir -p " + merged;
        for (int t = 0; t < kTracks; ++t) {
            char a[32], b[32], out[32];
            std::snprintf(a, sizeof a, "/%08x.snd", 0x100u + unsigned(2 * t));
            std::snprintf(b, sizeof b, "/%08x.snd", 0x100u + unsigned(2 * t + 1));
            std::snprintf(out, sizeof out, "/t%02d.raw", t);
            const std::string raw = " -t raw -r 48000 -b 16 -e signed-integer -c 1 ";
            sox += " && sox -M" + raw + sources + a + raw + sources + b + " -t raw " + merged + out;
        }
        const struct {
            const char *name;
            std::string command;
        } peers[] = {
            {"cp", "rm -rf " + copies + " && cp -r " + sources + " " + copies},
            {"sox -M", "rm -rf " + merged + " && " + sox},
        };
        for (const auto &p : peers) {
            peerrun::Side project, peer;
            peerrun::Interleave(
                kRounds, restoreRound, [&] { return peerrun::RunProcess("sh -c '" + p.command + "'"); }, &project,
                &peer);
            if (project.failures || peer.failures) {
                std::printf("  %d failed runs of ours, %d of %s's\n", project.failures, peer.failures, p.name);
                status = 1;
                break;
            }
            const double mine = double(bytes) / 1048576.0 / project.MedianSeconds();
            const double theirs = double(bytes) / 1048576.0 / peer.MedianSeconds();
            std::printf("  cluster restore %8.1f MB/s   %-6s %8.1f MB/s   ratio %.2fx   [%s]\n", mine, p.name, theirs,
                        mine / theirs, peerrun::LoadText().c_str());
            std::fflush(stdout);
        }
        std::filesystem::remove_all(copies);
        std::filesystem::remove_all(merged);
        std::filesystem::remove_all(sources);
    }

    // The tape: one file of random bytes in a tar archive on partition 0.
    auto drive = std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find(kTapePath));
    SDevice *tape = nullptr;
    int tapeIndex = -1;
    for (int i = 0; i < fs->NumDevices() + 8 && !tape; ++i)
        if (SDevice *d = fs->Device(unsigned(i)); d && d->IsTape())
            tape = d, tapeIndex = i;
    projectrig::Must(drive && tape, "finding the tape drive");
    fs->Volume(kTapeVolume)->DeviceID(tapeIndex, tape);
    const std::string stage = dir / "stage";
    const std::string part = devices + "/tape/part0.raw";
    std::filesystem::create_directories(stage);
    std::filesystem::create_directories(devices + "/tape");
    const std::string tar = "head -c " + std::to_string(tapeBytes) + " /dev/urandom > " + stage +
                            "/00000011.snd && tar --format=ustar -b 1 -cf " + part + " -C " + stage +
                            " 00000011.snd && rm -f " + stage + "/00000011.snd";
    projectrig::Must(std::system(tar.c_str()) == 0, "writing the tape");
    {
        Archiver archiver;
        archiver.Device(kTapeVolume);
        ArchiverTestAccess::Tape(archiver, volume, restore);
        PhysicalChannelMask first;
        first.SetTrack(0);
        archiver.RestoreTrackMap()->Add(0x11, first);
        ::DataSet set;
        set.SelectedFlag(2);
        set.BackupFormat(4);
        std::printf("Restore of a %d MB audio file from the tape, %d rounds [%s]\n", kTapeMB, kRounds,
                    peerrun::LoadText().c_str());
        peerrun::Side project, peer;
        peerrun::Interleave(
            kRounds,
            [&] {
                Sweep(&engine, volume);
                archiver.RestoreMap()->Reset();
                archiver.ErrorCode(0);
                projectrig::Must(drive->Load(), "loading the tape");
                return peerrun::Time([&] {
                    return fs->SkipBlocks(kTapeVolume, 1) == 0 &&
                           archiver.RestoreAudioFile(&set, "00000011.snd", (unsigned long)tapeBytes, 1, false) == 0 &&
                           archiver.MessageCount() == 0 && volume->Update(1) == 0;
                });
            },
            [&] { return peerrun::RunProcess("dd if=" + part + " of=" + (dir / "dd.out").string() + " bs=64k"); },
            &project, &peer);
        if (project.failures || peer.failures) {
            std::printf("  %d failed runs of ours, %d of dd's\n", project.failures, peer.failures);
            status = 1;
        } else {
            const double mine = double(tapeBytes) / 1048576.0 / project.MedianSeconds();
            const double theirs = double(tapeBytes) / 1048576.0 / peer.MedianSeconds();
            std::printf("  tape restore    %8.1f MB/s   dd     %8.1f MB/s   ratio %.2fx   [%s]\n", mine, theirs,
                        mine / theirs, peerrun::LoadText().c_str());
        }
    }
    (void)volume->Unmount(1);
    theRI8 = nullptr;
    FileSystem::Quit();
    FileSystem::HostWaits(nullptr, nullptr);
    storage.reset();
    sim::Unit::Remove();
    std::filesystem::remove_all(dir);
    return status;
}
