// Flattening a project of 48 tracks of 10 minutes each (MORVA_BENCH_FLATTEN_
// MINUTES to change) on a sparse broadcast-wave volume in the gap-filling
// mode: every track is two takes with a gap of silence between them, so
// the flatten relinks every cluster of the recordings and zeroes the gaps.
// Beside it, in the same run: `dd if=/dev/zero` writing as many bytes as
// the silence takes, and `cp` of the project's audio files (as mcopy
// brings them out). The flatten copies no audio, so its time should scale
// with the clusters it relinks, not with the audio bytes: the figures
// printed are the wall time, the clusters relinked, the zero bytes written
// and the allocation-table sectors written (both copies counted).
//
// The takes hold no audio (the image stays sparse); their clusters are
// linked as a recording links them. Each round starts from a fresh image.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchKernel.h"
#include "control/Controller.h"
#include "engine/RealRI8B.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BootSector.h"
#include "filelib/FAT.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "shell/ArchiverPeers.h"
#include "sim/Unit.h"
#include "storage/Storage.h"

#include "BenchDisk.h"
#include "ProjectRig.h"
#include "QuietOutput.h"

namespace {

constexpr int kTracks = 48;
constexpr int kBay = 3;
constexpr int kProject = 7;
const int kMinutes = projectrig::EnvInt("MORVA_BENCH_FLATTEN_MINUTES", 10, 1);

using projectrig::Must;

// The engine of the bench's one disk, mounted as the recorder mounts it.
class BenchEngine : public RealRI8B {
public:
    BenchEngine()
    {
        theRI8 = this;
        isReal = 1;
    }
    ~BenchEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    err::Code RefillGroupStream(int) override { return err::NoError; }
};

// A controller that plays the live song it is given.
class BenchController : public Controller {
public:
    BenchController() : Controller(Bare{}) {}
    void UseSystem(::System *s) { system = s; }
};

struct Rig {
    Rig()
    {
        char tmpl[] = "/tmp/morva-flattenbench-XXXXXX";
        home = mkdtemp(tmpl);
        setenv("MORVA_ROOT", home.c_str(), 1);
        const std::string devices = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(devices);
        platform::MakeFolders(platform::MapPath("/boot/home/morva/"));
        image = devices + "/a.img";
        // 48 tracks of two takes: the audio and the silence, with room.
        const uint64_t audio = uint64_t(kTracks) * uint64_t(kMinutes) * 60 * 48000 * 2;
        diskBytes = (audio * 2 + (512ull << 20)) / (1 << 20) * (1 << 20);
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        Must(fd >= 0 && ::ftruncate(fd, off_t(diskBytes)) == 0, "making the image");
        ::close(fd);
        benchkernel::Start();
        Region::Init();
        Grafix::Create(0);
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
                                                     "disk0_image = a.img\ndisk0_size_mb = "
                                                  << (diskBytes >> 20) << "\ndisk0_bus = 0\ndisk0_target = 0\n";
        Must(sim::Unit::Build([](const std::string &) {}) == 1, "building the simulated unit");
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        Must(FileSystem::Init() == 0, "starting the file system manager");
        FileSystem::HostWaits([](int) {}, [] {});
        FileSystem::SampleSize(16);
        storage->SetByteRatio(2);
        FileSystem *fs = theFileSystem;
        Must(fs->Initialize(0) == 0, "finding the devices");
        int disk = -1;
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == "/dev/disk/scsi/0/0/0/raw")
                disk = int(i);
        Must(disk >= 0, "finding the disk");
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        FileVolume *v = fs->ResetVolume(kBay, disk, -1, 0);
        Must(v != nullptr, "the bay's volume");
        (void)benchdisk::WriteBootArea(fs->Device(unsigned(disk)), diskBytes / 512, 4);
        Must(v->Initialize("!MORVA!", 512) == 0, "formatting the volume");
        for (const char *folder : {"\\AUDIO", "\\BACKUP", "\\USER"})
            Must(v->CreateDir(folder, 2, false) == 0, "making the folders");
        Must(v->CreateFile("\\BACKUP\\DUMMY", 0x20) == 0, "the backup stand-in");
        Must(v->Update(1) == 0, "writing the layout");
        (void)v->Unmount(1);
        controller.Prefs()->SingleDiskConfigID(kBay);
        controller.Prefs()->CurProject(kProject);
        controller.Prefs()->FileNameOption(0);
        controller.Prefs()->FileNameFormat(0);
        controller.UseSystem(&system);
        engine = std::make_unique<BenchEngine>();
        Must(engine->Mount() == 0, "mounting");
        volume = engine->Volume(kBay);
        Must(volume != nullptr, "the mounted volume");
        MORVA_InstallArchiverPeers();
    }
    ~Rig()
    {
        Controller::InstallArchiverPeers({});
        controller.UseSystem(nullptr);
        engine.reset();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
        Grafix::Quit();
        if (std::system(("rm -rf " + home).c_str()) != 0)
            std::fprintf(stderr, "flatten bench: %s left behind\n", home.c_str());
    }

    // A take of `clusters` linked clusters, as a recording links them.
    FileID Take(int track, unsigned long clusters)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(
            engine->GetNewVolumeFile({.volume = kBay, .fid = &fid, .track = track, .start = SampleNumber(0)}));
        Must(file != nullptr, "a take");
        for (unsigned long i = 0; i < clusters; ++i) {
            unsigned long id = volume->ReservedAudioCluster().ID();
            int flags = RFATFile::kMustBeReserved;
            Must(file->AddCluster(&id, 0, &flags) == 0, "a take's cluster");
        }
        file->Size(clusters * volume->BytesPerAudioCluster());
        return fid;
    }

    // The project: per track a take of half the length, a gap of a tenth,
    // and a take of the rest.
    void Define()
    {
        Must(controller.LoadProject(kProject, 1, nullptr, 0, 0) == err::NoError, "the project");
        ::Song &song = *controller.Song();
        song.Name("BENCH");
        song.AudioFormat(0);
        const long long spc = (long long)volume->SamplesPerCluster();
        const unsigned long clusters = (unsigned long)((long long)kMinutes * 60 * 48000 / spc);
        const unsigned long first = clusters / 2, gap = clusters / 10, second = clusters - first - gap;
        for (int t = 0; t < kTracks; ++t) {
            const FileID a = Take(t, first), b = Take(t, second);
            song.RegionList(t)->AddTail(
                new Region(SampleNumber(0).Bias(), a, SampleNumber(0), SampleNumber((long long)first * spc)),
                DelRegion);
            song.RegionList(t)->AddTail(new Region(SampleNumber((long long)(first + gap) * spc).Bias(), b,
                                                   SampleNumber(0), SampleNumber((long long)second * spc)),
                                        DelRegion);
            audioBytes += (first + second) * volume->BytesPerAudioCluster();
            silenceBytes += gap * volume->BytesPerAudioCluster();
        }
        Must(volume->ReclaimReservedClusters(1) == 0, "releasing the reserve");
        Must(controller.SaveProject(kProject, 1, 0) == err::NoError, "saving the project");
        system.Projects()->GetProject(kProject)->Name("BENCH");
        Must(volume->Update(1) == 0, "writing the takes");
    }

    std::string home, image;
    uint64_t diskBytes = 0;
    unsigned long long audioBytes = 0, silenceBytes = 0;
    std::unique_ptr<Storage> storage;
    System system;
    BenchController controller;
    std::unique_ptr<BenchEngine> engine;
    FileVolume *volume = nullptr;
};

void BM_Flatten(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        rig->Define();
        rig->controller.FlattenFillFront(0);
        rig->controller.FlattenFillGaps(1);
        err::Code rc;
        const FAT *table = rig->volume->FAT();
        const unsigned long long sectorsBefore = table ? table->SectorsWritten() : 0;
        {
            benchquiet::QuietOutput quiet;
            state.ResumeTiming();
            rc = rig->controller.DoFlattenProjectFiles(kProject, nullptr, 0);
            state.PauseTiming();
        }
        state.counters["fat_sectors"] = double(table ? table->SectorsWritten() - sectorsBefore : 0);
        if (rc != err::NoError)
            state.SkipWithError("the flatten failed");
        state.counters["zero_bytes"] = double(rig->silenceBytes);
        state.counters["audio_bytes"] = double(rig->audioBytes);
        state.counters["clusters"] =
            double((rig->audioBytes + rig->silenceBytes) / rig->volume->BytesPerAudioCluster());
        rig.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peers: writing the silence's bytes of zeros, and copying the audio.
void BM_DdSilence(benchmark::State &state)
{
    // As many bytes as the silence: a tenth of each track.
    const unsigned long long bytes = (unsigned long long)kTracks * (unsigned long long)kMinutes * 6 * 48000 * 2;
    const std::string out = "/tmp/morva-flattenbench-dd.bin";
    const std::string dd =
        "dd if=/dev/zero of=" + out + " bs=1M count=" + std::to_string(bytes >> 20) + " conv=fsync status=none";
    for (auto _ : state)
        if (std::system(dd.c_str()) != 0)
            state.SkipWithError("dd failed");
    std::remove(out.c_str());
}
BENCHMARK(BM_DdSilence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_CpAudio(benchmark::State &state)
{
    // As many bytes as the audio: nine tenths of each track.
    const unsigned long long bytes = (unsigned long long)kTracks * (unsigned long long)kMinutes * 54 * 48000 * 2;
    const std::string in = "/tmp/morva-flattenbench-in.bin", out = "/tmp/morva-flattenbench-out.bin";
    const std::string make =
        "dd if=/dev/urandom of=" + in + " bs=1M count=" + std::to_string(bytes >> 20) + " status=none";
    if (std::system(make.c_str()) != 0)
        state.SkipWithError("making the audio failed");
    const std::string cp = "cp " + in + " " + out + " && sync";
    for (auto _ : state)
        if (std::system(cp.c_str()) != 0)
            state.SkipWithError("cp failed");
    std::remove(in.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_CpAudio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
