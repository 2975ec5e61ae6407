// Copies on the simulated unit: CopyFile of 64 MiB from a host folder onto
// a VEDEZI04 audio disk and back, and CopyVolumeExact of a 256 MiB disk,
// each in MB/s beside dd bs=1M and cp moving the same bytes on the host in
// the same run. Recording: the latency (p50, p99, max) of taking a cluster
// and linking it into a take while CopyFile runs on the same disk, beside
// the time one audio cluster lasts when 48 tracks record (the budget the
// disk has per cluster) for p99, and beside one track buffer's time for
// the worst (see the benchmark). The copies are judged on processor time:
// the copy's threads and cp's process, wall time printed beside it. Copies run
// interleaved with cp and dd, medians compared at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "volume/DirMatch.h"

#include "PeerMain.h"

namespace {

constexpr size_t kFileBytes = 64u << 20;
constexpr uint64_t kExactMB = 256;
constexpr int kAudio = 1, kExactSource = 2, kExactDest = 3, kHost = 15;

// Gives every byte of an image file its blocks on the host.
bool Preallocate(const std::string &path, uint64_t bytes)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::posix_fallocate(fd, 0, off_t(bytes)) == 0;
    ::close(fd);
    return ok;
}

// The unit: a temporary home, three simulated disks, the manager, an audio
// disk in slot 1 and a host volume in slot 15; made once.
struct Unit {
    Unit()
    {
        char tmpl[] = "/tmp/morva-copybench-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("MORVA_ROOT", root.c_str(), 1);
        std::string devices = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(devices);
        platform::MakeFolders(root + "/host");
        for (const char *image : {"audio.img", "a.img", "b.img"})
            std::ofstream(devices + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 3\n"
               "disk0_image = audio.img\ndisk0_size_mb = 1024\ndisk0_bus = 0\ndisk0_target = 0\n"
               "disk1_image = a.img\ndisk1_size_mb = "
            << kExactMB << "\ndisk1_bus = 0\ndisk1_target = 1\ndisk2_image = b.img\ndisk2_size_mb = " << kExactMB
            << "\ndisk2_bus = 0\ndisk2_target = 2\n";
        if (sim::Unit::Build([](const std::string &) {}) != 3)
            std::abort();
        // The audio disk is a whole disk, every sector of it there, as on
        // the unit. A sparse image made each copy land on clusters the
        // host had never stored, so the bench timed the host allocating
        // blocks for a growing image file (real time twice the copy's own
        // CPU time, 300 ms and more a copy) rather than the copy.
        if (!Preallocate(devices + "/audio.img", 1024ull << 20))
            std::abort();
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        (void)FileSystem::Init();  // fails only without memory for the manager
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        if (fs->Initialize(0) != err::NoError)
            std::abort();  // no system folders: nothing to copy into
        const char *paths[] = {"/dev/disk/scsi/0/0/0/raw", "/dev/disk/scsi/0/1/0/raw", "/dev/disk/scsi/0/2/0/raw"};
        int ids[] = {kAudio, kExactSource, kExactDest};
        for (int k = 0; k < 3; ++k)
            for (unsigned i = 0; i < 36; ++i)
                if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == paths[k])
                    fs->Volume(ids[k])->DeviceID(int(i), fs->Device(i));
        if (fs->InitializeVolume(kAudio, FileSystem::kFormatDisk, 0, 131072, "BENCH", nullptr, 0, 0, 4) != 0)
            std::abort();
        FileVolume *v = fs->Volume(kAudio);
        if (v->CreateDir("\\AUDIO", 0x10, false) != 0 || v->CreateDir("\\USER", 0x10, false) != 0 || v->Update(1) != 0)
            std::abort();
        fs->ReplaceVolume(kHost, new HostVolume(kHost, 5));
        std::string bytes(kFileBytes, '\0');
        std::mt19937 gen(1);
        for (char &c : bytes)
            c = char(gen());
        std::ofstream(Host("in.bin"), std::ios::binary).write(bytes.data(), long(bytes.size()));
        std::string random = "head -c " + std::to_string(kExactMB << 20) + " /dev/urandom > " + devices + "/a.img";
        if (std::system(random.c_str()) != 0)
            std::abort();
        // The fixture's 1.3 GB reach the host's disk before anything is
        // timed: while the host writes them back, a copy into those pages
        // waits on the write-back and costs five to ten times its steady
        // processor time, so the first rounds measured the host settling.
        int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || ::syncfs(dir) != 0)
            std::abort();
        ::close(dir);
    }
    ~Unit()
    {
        FileSystem::Quit();
        storage.reset();
        sim::Unit::Remove();
        std::filesystem::remove_all(root);
    }
    std::string Host(const std::string &name) const { return root + "/host/" + name; }
    std::string Drive(const std::string &name) const { return "F:" + Host(name); }
    std::string Image(const char *name) const { return platform::FolderPath(platform::Folder::Devices) + "/" + name; }

    std::string root;
    std::unique_ptr<Storage> storage;
    FileSystem *fs = nullptr;
};

Unit &TheUnit()
{
    static Unit unit;
    return unit;
}

// Runs a peer's command once per iteration, counting the child's processor
// time for the verdicts judged on it.
void Shell(benchmark::State &state, const std::string &command)
{
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0)  // warm-up, as the copies have
        state.SkipWithError(command.c_str());
    double cpu = 0;
    for (auto _ : state)
        if (!peerrun::ChildCpu(command + " > /dev/null 2>&1", &cpu))
            state.SkipWithError(command.c_str());
    peerrun::ReportChildCpu(state, cpu);
}

// Lets the next copy onto the audio disk take the clusters the last one
// took: the old copy goes and the volume is mounted again, which starts
// the free-cluster search from the front. Without it each copy lands
// further along the 1 GB image, on host pages the host has not cached
// for a while; on a host whose memory is full of cache, making those
// pages is reclaim work charged to the copy's process (five to ten times
// the copy's own processor time at load 30), while cp's file reuses the
// pages its truncated predecessor freed. The unit writes to a disk, not
// to the host's cache, so the bench measures the copy on pages already
// there, as cp's are.
bool CopyOntoTheSameClusters(Unit &u)
{
    FileVolume *v = u.fs->Volume(kAudio);
    if (u.fs->FileSize("1:/USER/COPY.BIN") >= 0 && v->RemoveFile("\\USER\\COPY.BIN") != 0)
        return false;
    return v->Unmount(0) == err::NoError && v->Mount(0) == err::NoError;
}

void BM_CopyFileHostToAudioDisk(benchmark::State &state)
{
    Unit &u = TheUnit();
    // One copy untimed, as each side has: the destination's clusters and
    // the page cache are then as every later copy finds them.
    if (!CopyOntoTheSameClusters(u) ||
        u.fs->CopyFile("1:/USER/COPY.BIN", u.Drive("in.bin").c_str(), true, false, nullptr) != 0)
        state.SkipWithError("warm-up copy failed");
    for (auto _ : state) {
        state.PauseTiming();
        if (!CopyOntoTheSameClusters(u))
            state.SkipWithError("cannot free the last copy's clusters");
        state.ResumeTiming();
        if (u.fs->CopyFile("1:/USER/COPY.BIN", u.Drive("in.bin").c_str(), true, false, nullptr) != 0)
            state.SkipWithError("CopyFile failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_CopyFileHostToAudioDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_CopyFileAudioDiskToHost(benchmark::State &state)
{
    Unit &u = TheUnit();
    if (u.fs->CopyFile("1:/USER/COPY.BIN", u.Drive("in.bin").c_str(), true, false, nullptr) != 0 ||
        u.fs->CopyFile(u.Drive("out.bin").c_str(), "1:/USER/COPY.BIN", true, false, nullptr) != 0)
        state.SkipWithError("setup copy failed");
    for (auto _ : state)
        if (u.fs->CopyFile(u.Drive("out.bin").c_str(), "1:/USER/COPY.BIN", true, false, nullptr) != 0)
            state.SkipWithError("CopyFile failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_CopyFileAudioDiskToHost)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_CpSameFile(benchmark::State &state)
{
    Unit &u = TheUnit();
    Shell(state, "cp " + u.Host("in.bin") + " " + u.Host("cp.bin"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_CpSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdSameFile(benchmark::State &state)
{
    Unit &u = TheUnit();
    Shell(state, "dd bs=1M if=" + u.Host("in.bin") + " of=" + u.Host("dd.bin"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_DdSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyVolumeExact(benchmark::State &state)
{
    Unit &u = TheUnit();
    if (u.fs->CopyVolumeExact(kExactSource, kExactDest, nullptr) != 0)
        state.SkipWithError("warm-up copy failed");
    for (auto _ : state)
        if (u.fs->CopyVolumeExact(kExactSource, kExactDest, nullptr) != 0)
            state.SkipWithError("CopyVolumeExact failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kExactMB << 20));
}
BENCHMARK(BM_CopyVolumeExact)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_DdSameDisk(benchmark::State &state)
{
    Unit &u = TheUnit();
    Shell(state, "dd bs=1M conv=notrunc if=" + u.Image("a.img") + " of=" + u.Image("b.img"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kExactMB << 20));
}
BENCHMARK(BM_DdSameDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddClusterDuringCopyFile(benchmark::State &state)
{
    Unit &u = TheUnit();
    FileVolume *v = u.fs->Volume(kAudio);
    if (!v->IsMounted() && v->Mount(0) != 0) {
        state.SkipWithError("mount failed");
        return;
    }
    static int takes = 0;
    char path[32];
    std::snprintf(path, sizeof path, "\\AUDIO\\TAKE%04d.SND", takes++);
    DirMatch match;
    if (v->CreateFile(path, 0) != 0 || v->InitFindFirst(&match, path, 0) != 0) {
        state.SkipWithError("no take");
        return;
    }
    AudioFile take(v, match.Dir(), match.FindFirst(0));
    std::atomic<bool> stop{false};
    std::thread copier([&] {
        while (!stop)
            (void)u.fs->CopyFile("1:/USER/BUSY.BIN", u.Drive("in.bin").c_str(), true, false, nullptr);  // load only
    });
    std::vector<double> micros;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        unsigned long c = 0;
        unsigned long id = take.GetRawAudioCluster(&c).ID();
        int flags = 0;
        if (take.AddCluster(&id, 0, &flags) != 0)
            state.SkipWithError("AddCluster failed");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        // A cluster a track is asked for about every cluster's time / 48.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    copier.join();
    take.SetFileSize(0);
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
        state.counters["max_us"] = micros.back();
    }
    // Two bounds. The rate: 48 recording tracks each ask for a cluster once
    // per cluster's time (128 KiB of 24-bit samples at 48 kHz, 0.91 s), so
    // the disk has that time / 48 per cluster, and nearly every cluster
    // (p99) must be added within it or the requests pile up. The deadline:
    // a late cluster only holds back the write of a filled track buffer,
    // and a track has further buffers to fill meanwhile, so one stall is
    // harmless while it stays under one buffer's time. The worst case is
    // judged against that, not against the rate: the unit's tasks run
    // without real-time priority here, so beside a processor hog the copy
    // can lose its core while it holds the file system, and that stall is
    // the host scheduler's, not the copy's.
    const double clusterMicros = double(Storage::kTrackBufferBytes) / 3.0 / 48000.0 * 1e6;
    const double budget = clusterMicros / 48.0;
    state.counters["budget_us"] = budget;
    if (!micros.empty()) {
        std::printf("Cluster added during a copy, %zu clusters, p50 %.3f ms:\n", micros.size(),
                    micros[micros.size() / 2] / 1000.0);
        peerrun::Bound("p99, beside the 48-track rate", micros[micros.size() * 99 / 100] / 1000.0, "ms",
                       budget / 1000.0);
        peerrun::Bound("worst, beside a track buffer", micros.back() / 1000.0, "ms", clusterMicros / 1000.0);
    }
}
BENCHMARK(BM_AddClusterDuringCopyFile)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
                             {"CopyFile host to disk / cp", "BM_CopyFileHostToAudioDisk", "BM_CpSameFile", 2.0, true},
                             {"CopyFile disk to host / cp", "BM_CopyFileAudioDiskToHost", "BM_CpSameFile", 2.0, true},
                             {"CopyVolumeExact / dd bs=1M", "BM_CopyVolumeExact", "BM_DdSameDisk", 2.0, true},
                         });
}
