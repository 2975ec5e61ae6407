// "#" of the file browser on a folder of 10,000 files: the browser adds
// the folder to its volume's file list (MorvaDirExplorer::AddFile), which
// counts the folder's files and bytes. On a host folder and on a FAT
// volume that mkfs.fat made and mcopy filled, in entries per second, beside
// `du -sb` and `find -printf` of the same tree (the host folder mcopy read)
// in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchUnit.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "platform/Folders.h"
#include "scsi/SDevice.h"
#include "storage/Storage.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 10000;
constexpr const char *kHome = "/boot/home";
constexpr int kBay = 3;
constexpr int kImageMB = 128;
constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int Run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct Rig {
    Rig() : unit("browse", kImageMB)
    {
        // The tree lies in the boot volume's home, which the recorder's
        // host volume (the system volume) browses.
        tree = platform::MapPath(std::string(kHome) + "/tree");
        fsys::create_directories(tree + "/Big");
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(tree + "/Big/f" + std::to_string(i), std::ios::binary)
                << std::string(size_t(200 + i % 1000), char('a' + i % 26));
        // The disk image: one partition at sector 32 holding mkfs.fat's
        // FAT32 volume, the same tree written by mcopy.
        const std::string image = unit.image;
        const long long sectors = (long long)kImageMB * 2048;
        made = Run("echo 'start=32, type=c' | sfdisk -q '" + image + "' && mkfs.fat -F 32 --offset 32 '" + image +
                   "' " + std::to_string((sectors - 32) / 2)) == 0 &&
               Run("MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + image + "@@16384' '" + tree + "/Big' ::/") == 0;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        FileSystem::HostWaits([](int) {}, [] {});
        (void)FileSystem::Init();
        FileSystem *fs = theFileSystem;
        (void)fs->Initialize(0);
        host = fs->GetSystemVolumeID();
        if (MorvaDirExplorer *e = host >= 0 ? fs->DirExplorer(host) : nullptr) {
            e->InitClear();
            (void)e->InitExplorer(kHome, kHome, fs->Volume(host), 1);
        }
        int disk = -1;
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == kDiskPath)
                disk = int(i);
        if (made && disk >= 0) {
            fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
            FileVolume *v = fs->ResetVolume(kBay, disk, -1, 1);
            fat = v && v->Mount(0) == err::NoError;
        }
    }
    ~Rig()
    {
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
    }
    // One "#": the folder added to the browser's list; the entries counted.
    int Measure(int id, const std::string &path)
    {
        FileSystem *fs = theFileSystem;
        (void)fs->DelEntry(fs->FileList(id), "", 1);
        MorvaDirExplorer *explorer = fs->DirExplorer(id);
        if (!explorer)
            return -1;  // the volume has no browser: nothing to measure
        std::string text = path;
        (void)explorer->AddFile(text.data());
        CFileManagementList *list = fs->FileList(id);
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        const CFileManagementData *e = fs->GetEntry(list, path.c_str());
        return e ? e->Count() : -1;
    }

    benchunit::BenchUnit unit;
    std::string tree;
    int host = -1;
    bool made = false;
    bool fat = false;
    std::unique_ptr<Storage> storage;
};

Rig &TheRig()
{
    // Kept to the end of the process: the file system's threads and the
    // platform's thread records are gone before a static's destructor runs.
    static Rig &rig = *new Rig;
    return rig;
}

void Report(benchmark::State &state, double seconds, int entries)
{
    if (entries < 0) {
        state.SkipWithError("the volume has no browser");
        return;
    }
    state.SetIterationTime(seconds);
    state.counters["entries_per_s"] = benchmark::Counter(seconds > 0 ? entries / seconds : 0);
    state.counters["entries"] = entries;
}

void BM_HashHostFolder(benchmark::State &state)
{
    Rig &rig = TheRig();
    const std::string path = std::string(1, FileSystem::VolumeToLetter(rig.host)) + ":" + kHome + "/tree/Big";
    for (auto _ : state) {
        const auto a = Clock::now();
        const int entries = rig.Measure(rig.host, path);
        Report(state, Seconds(a, Clock::now()), entries);
    }
}
BENCHMARK(BM_HashHostFolder)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_HashFatImage(benchmark::State &state)
{
    Rig &rig = TheRig();
    if (!rig.fat) {
        state.SkipWithError("no FAT volume (sfdisk, mkfs.fat and mtools are needed)");
        return;
    }
    const std::string path = std::string(1, FileSystem::VolumeToLetter(kBay)) + ":/Big";
    for (auto _ : state) {
        const auto a = Clock::now();
        const int entries = rig.Measure(kBay, path);
        Report(state, Seconds(a, Clock::now()), entries);
    }
}
BENCHMARK(BM_HashFatImage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The peers on the same tree, for comparison.
void BM_DuSb(benchmark::State &state)
{
    Rig &rig = TheRig();
    for (auto _ : state) {
        const auto a = Clock::now();
        (void)Run("du -sb '" + rig.tree + "/Big'");
        Report(state, Seconds(a, Clock::now()), kFiles + 1);
    }
}
BENCHMARK(BM_DuSb)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FindPrintf(benchmark::State &state)
{
    Rig &rig = TheRig();
    for (auto _ : state) {
        const auto a = Clock::now();
        (void)Run("find '" + rig.tree + "/Big' -printf '%s\\n'");
        Report(state, Seconds(a, Clock::now()), kFiles + 1);
    }
}
BENCHMARK(BM_FindPrintf)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
