// The import of sound files onto an audio volume: MORVA_BENCH_IMPORT_FILES
// mono files (24 unless set) of MORVA_BENCH_IMPORT_MINUTES minutes (10
// unless set) of noise, imported onto a FAT32 image of 4 KB clusters
// (made by mkfs.fat) through the archiver's import, in MB/s of source
// bytes: 48 kHz 24-bit files into a 48 kHz 24-bit destination (a copy) and
// 44.1 kHz 16-bit files converted to 48 kHz 24-bit, beside `mcopy` of the
// same WAV bytes into the same image, interleaved in the same run
// (MORVA_BENCH_IMPORT_ROUNDS rounds, at least five). Then the conversion
// alone (the import's stage on the 44.1 kHz files) beside
// `sndfile-resample -c 0` of the same files. Figures for information; no
// goal is judged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "PeerRun.h"
#include "ProjectRig.h"
#include "archiver/Archiver.h"
#include "archiver/SampleConverter.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "model/Prefs.h"
#include "platform/Folders.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "scsi/SDevice.h"
#include "volume/DirMatch.h"

// The archiver's import steps, reached as its tests reach its private steps.
class ArchiverTestAccess {
public:
    static bool Import(Archiver &a)
    {
        a.ErrorCode(0);
        a.Mode(Archiver::kImport);
        a.StartImport();
        if (a.ErrorCode() == 0)
            a.StartFileImport();
        a.FreeImportBuffers();
        return a.ErrorCode() == 0;
    }
};

namespace {

constexpr int kAudioID = 2;
constexpr int kHostSlot = 15;

const int kFiles = projectrig::EnvInt("MORVA_BENCH_IMPORT_FILES", 24, 1);
const int kMinutes = projectrig::EnvInt("MORVA_BENCH_IMPORT_MINUTES", 10, 1);
const int kRounds = projectrig::EnvInt("MORVA_BENCH_IMPORT_ROUNDS", 5, 5);

// The engine as the import sees it: every track on one audio volume.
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
    }
    FileVolume *Volume(int id) const override { return id == kAudioID ? audio : RI8::Volume(id); }
    Directory *AudioDir(int) const override
    {
        DirMatch match;
        if (audio->InitFindFirst(&match, "\\AUDIO", 0x20) != 0)
            return nullptr;
        DirEntry *e = match.FindFirst(0);
        Directory *dir = nullptr;
        if (!e || audio->GetDir(&dir, e, match.Dir()) != 0)
            return nullptr;
        return dir;
    }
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

void PutLE(std::vector<unsigned char> &to, uint32_t v, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        to.push_back((unsigned char)(v >> (8 * b)));
}

// A mono noise file; its size in bytes.
long long WriteSource(const std::string &path, long rate, int bytes, unsigned seed)
{
    const long long frames = (long long)kMinutes * 60 * rate;
    const uint32_t data = uint32_t(frames * bytes);
    std::vector<unsigned char> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLE(out, data + 36, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);
    PutLE(out, 1, 2);
    PutLE(out, uint32_t(rate), 4);
    PutLE(out, uint32_t(rate * bytes), 4);
    PutLE(out, uint32_t(bytes), 2);
    PutLE(out, uint32_t(bytes * 8), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE(out, data, 4);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::mt19937 gen(seed);
    for (long long k = 0; k < frames; ++k) {
        PutLE(out, uint32_t(int32_t(gen()) >> (bytes == 2 ? 17 : 9)), bytes);
        if (out.size() >= (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    return (long long)data + 44;
}

// Empties the image's AUDIO folder (the import's files) through the
// volume, then, with the volume unmounted, the folder mcopy wrote; the
// volume is mounted again. Each round starts with the same room.
void Sweep(const std::string &image, AudioEngine *engine, Fat32Volume *volume)
{
    if (Directory *dir = engine->AudioDir(0))
        for (int i = dir->EntryCount() - 1; i >= 0; --i)
            if (DirEntry *e = dir->Entry(i); e && !e->IsEmpty() && !e->IsSubdir() && !e->IsLongFilename())
                (void)dir->RemoveEntry(e, 1);
    (void)volume->Update(1);
    (void)volume->Unmount(1);
    (void)peerrun::RunProcess("env MTOOLS_SKIP_CHECK=1 mdeltree -i " + image + "@@16384 ::COPIES");
    projectrig::Must(volume->Mount(0) == 0, "mount");
}

}  // namespace

int main()
{
    char made[] = "/tmp/morva-import-XXXXXX";
    if (!mkdtemp(made)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = made;
    setenv("MORVA_ROOT", made, 1);
    if (FileSystem::Init() != err::NoError)
        return 1;
    platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
    theFileSystem->ReplaceVolume(kHostSlot, new HostVolume(kHostSlot, 5));
    const std::string home = platform::MapPath("/boot/home");
    std::vector<std::string> copies, converts;
    long long copyBytes = 0, convertBytes = 0;
    for (int i = 0; i < kFiles; ++i) {
        copies.push_back("/c" + std::to_string(i) + ".wav");
        converts.push_back("/r" + std::to_string(i) + ".wav");
        copyBytes += WriteSource(home + copies.back(), 48000, 3, unsigned(i + 1));
        convertBytes += WriteSource(home + converts.back(), 44100, 2, unsigned(i + 101));
    }
    // The audio volume: room for one round of either import.
    const std::string image = dir / "audio.img";
    // Room above the engine's reserve, which the import keeps free.
    const long long megabytes = (copyBytes * 2 >> 20) + 1024;
    const std::string make = "truncate -s " + std::to_string(megabytes) + "M " + image +
                             " && echo 'start=32, type=c' | sfdisk -q " + image +
                             " >/dev/null 2>&1 && mkfs.fat -F 32 -s 8 --offset 32 " + image + " >/dev/null 2>&1";
    projectrig::Must(std::system(make.c_str()) == 0, "mkfs.fat");
    auto *device = new DiskDevice(kAudioID, image.c_str());
    device->Initialize();
    auto *volume = new Fat32Volume(kAudioID, 1);
    volume->DeviceID(kAudioID, device);
    theFileSystem->ReplaceVolume(kAudioID, volume);
    projectrig::Must(volume->Mount(0) == 0 && volume->CreateDir("\\AUDIO", 0x10, false) == 0, "mount");
    AudioEngine engine(volume);
    theRI8 = &engine;
    Controller controller{Controller::Bare{}};
    controller.Prefs()->ImportDestination(1);  // the clipboard: no project to make
    controller.Prefs()->RateConvertMode(2);
    Archiver archiver;
    RTXClock::Virtual(true);
    RTXClock::DriverThread(RTXTask::ActiveID());

    std::printf("Import of %d mono files of %d minutes, %d rounds [%s]\n", kFiles, kMinutes, kRounds,
                peerrun::LoadText().c_str());
    int status = 0;
    const struct {
        const char *name;
        const std::vector<std::string> *files;
        long long bytes;
        int rate, bits;
    } rows[] = {
        {"48k/24 copy", &copies, copyBytes, 48000, 24},
        {"44.1k/16 to 48k/24", &converts, convertBytes, 48000, 24},
    };
    for (const auto &row : rows) {
        peerrun::Side project, peer;
        std::string command = "MTOOLS_SKIP_CHECK=1 mmd -i " + image +
                              "@@16384 ::COPIES && MTOOLS_SKIP_CHECK=1 mcopy -i " + image + "@@16384";
        for (const std::string &f : *row.files)
            command += " " + home + f;
        command += " ::COPIES/";
        peerrun::Interleave(
            kRounds,
            [&] {
                Sweep(image, &engine, volume);
                return peerrun::Time([&] {
                    for (size_t i = 0; i < row.files->size(); ++i) {
                        int track = int(i);
                        if (archiver.AddFile(("F:/boot/home" + (*row.files)[i]).c_str(), &track, row.rate, row.bits,
                                             0) != err::NoError)
                            return false;
                    }
                    const bool ok = ArchiverTestAccess::Import(archiver);
                    return volume->Update(1) == 0 && ok;
                });
            },
            [&] {
                Sweep(image, &engine, volume);
                (void)volume->Unmount(1);  // mcopy writes the image alone
                // One shell runs the whole chain: RunProcess execs its command.
                const peerrun::Sample s = peerrun::RunProcess("sh -c '" + command + "'");
                projectrig::Must(volume->Mount(0) == 0, "mount");
                return s;
            },
            &project, &peer);
        if (project.failures || peer.failures) {
            std::printf("  %s: %d failed runs of ours, %d of mcopy's\n", row.name, project.failures, peer.failures);
            status = 1;
            break;
        }
        const double mine = double(row.bytes) / 1048576.0 / project.MedianSeconds();
        const double theirs = double(row.bytes) / 1048576.0 / peer.MedianSeconds();
        std::printf("  %-20s import %8.1f MB/s   mcopy %8.1f MB/s   ratio %.2fx   [%s]\n", row.name, mine, theirs,
                    mine / theirs, peerrun::LoadText().c_str());
        std::fflush(stdout);
    }

    // The conversion alone: the stage on each 44.1 kHz file, in the
    // import's pieces of one 4 KB cluster, beside sndfile-resample.
    if (status == 0) {
        peerrun::Side project, peer;
        std::string command = "true";
        for (const std::string &f : converts)
            command +=
                " && sndfile-resample --no-normalize -to 48000 -c 0 " + home + f + " " + (dir / "out.wav").string();
        peerrun::Interleave(
            kRounds,
            [&] {
                return peerrun::Time([&] {
                    for (const std::string &f : converts) {
                        FILE *in = std::fopen((home + f).c_str(), "rb");
                        if (!in || std::fseek(in, 44, SEEK_SET) != 0)
                            return false;
                        SampleConverter stage;
                        SampleConverter::Format format;
                        format.inRate = 44100;
                        format.outRate = 48000;
                        format.channels = 1;
                        format.inBytes = 2;
                        format.outBytes = 3;
                        format.quality = 2;
                        bool ok = stage.Open(format) == err::NoError;
                        std::vector<unsigned char> piece(8192), out;
                        while (ok) {
                            const size_t got = std::fread(piece.data(), 1, piece.size(), in);
                            if (got == 0)
                                break;
                            out.clear();
                            ok = stage.Push(piece.data(), got, &out) == err::NoError;
                        }
                        std::fclose(in);
                        if (!ok || stage.Finish(&out) != err::NoError)
                            return false;
                    }
                    return true;
                });
            },
            [&] { return peerrun::RunProcess("sh -c '" + command + "'"); }, &project, &peer);
        const double mine = double(convertBytes) / 1048576.0 / project.MedianSeconds();
        const double theirs = double(convertBytes) / 1048576.0 / peer.MedianSeconds();
        std::printf("  %-20s stage  %8.1f MB/s   sndfile-resample -c 0 %8.1f MB/s   ratio %.2fx   [%s]\n",
                    "conversion alone", mine, theirs, mine / theirs, peerrun::LoadText().c_str());
    }
    RTXClock::Virtual(false);
    (void)volume->Unmount(1);
    theRI8 = nullptr;
    FileSystem::Quit();
    std::filesystem::remove_all(dir);
    return status;
}
