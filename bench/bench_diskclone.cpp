// The disk jobs of CLONE DISK and VERIFY DISK on the simulated unit: the
// background manager's clone job (event 41, an exact copy) of a 2 GiB disk
// of noise onto another, and its verify job (event 40) of the copy, in MB/s
// beside `dd bs=1M` copying and reading the same image in the same run.
// Each round checks that the copy is byte for byte the source (cmp), so a
// fast job that copied nothing is not counted.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bgtask/BackgroundTaskManager.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"

namespace {

constexpr uint64_t kDiskMB = 2048;
constexpr int kSource = 2, kDest = 3;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs one job event on a thread of its own, as the background task would,
// and gives the seconds until its status told its end (the job then holds
// its outcome on the bar for half a second, which is not the job's work).
double TimeJob(BackgroundTaskManager &tasks, unsigned type, unsigned parameter)
{
    tasks.Status(BackgroundTaskManager::kIdle);
    const auto start = Clock::now();
    std::thread job([&] { tasks.HandleEvent(type, parameter); });
    while (tasks.Status() < BackgroundTaskManager::kCancelled)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = Seconds(start, Clock::now());
    job.join();
    return seconds;
}

// The unit: a temporary home with two disks of 2 GiB (the source filled
// with noise), the file system manager, the disks in slots 2 and 3, and a
// background manager whose jobs run on the bench's thread.
struct Unit {
    Unit()
    {
        char tmpl[] = "/tmp/morva-clonebench-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("MORVA_ROOT", root.c_str(), 1);
        const std::string devices = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(devices);
        for (const char *image : {"a.img", "b.img"})
            std::ofstream(devices + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 2\n"
               "disk0_image = a.img\ndisk0_size_mb = "
            << kDiskMB << "\ndisk0_bus = 0\ndisk0_target = 1\ndisk1_image = b.img\ndisk1_size_mb = " << kDiskMB
            << "\ndisk1_bus = 0\ndisk1_target = 2\n";
        if (sim::Unit::Build([](const std::string &) {}) != 2)
            std::abort();
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        (void)FileSystem::Init();  // fails only without memory for the manager
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        if (fs->Initialize(0) != err::NoError)
            std::abort();
        const char *paths[] = {"/dev/disk/scsi/0/1/0/raw", "/dev/disk/scsi/0/2/0/raw"};
        const int ids[] = {kSource, kDest};
        for (int k = 0; k < 2; ++k)
            for (unsigned i = 0; i < 36; ++i)
                if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == paths[k])
                    fs->Volume(ids[k])->DeviceID(int(i), fs->Device(i));
        const std::string noise = "head -c " + std::to_string(kDiskMB << 20) + " /dev/urandom > " + Image("a.img") +
                                  " && truncate -s " + std::to_string(kDiskMB << 20) + " " + Image("b.img") +
                                  " && sync";
        if (std::system(noise.c_str()) != 0)
            std::abort();
        tasks = std::make_unique<BackgroundTaskManager>();
    }
    ~Unit()
    {
        tasks.reset();
        FileSystem::Quit();
        storage.reset();
        sim::Unit::Remove();
        std::filesystem::remove_all(root);
    }
    std::string Image(const char *name) const { return platform::FolderPath(platform::Folder::Devices) + "/" + name; }

    std::string root;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<BackgroundTaskManager> tasks;
    FileSystem *fs = nullptr;
};

Unit &TheUnit()
{
    static Unit unit;
    return unit;
}

void Run(benchmark::State &state, const std::string &command)
{
    if (std::system(command.c_str()) != 0)
        state.SkipWithError(command.c_str());
}

void BM_CloneJob(benchmark::State &state)
{
    Unit &unit = TheUnit();
    const unsigned parameter = 0x10000u | (unsigned(kDest) << 8) | unsigned(kSource);
    double seconds = 0;
    for (auto _ : state) {
        seconds += TimeJob(*unit.tasks, BackgroundTaskManager::kClone, parameter);
        if (unit.tasks->Error() != 0)
            state.SkipWithError("the clone job failed");
        state.PauseTiming();
        Run(state, "cmp -s " + unit.Image("a.img") + " " + unit.Image("b.img"));
        state.ResumeTiming();
    }
    state.counters["MB/s"] = double(kDiskMB) * double(state.iterations()) / seconds;
}

void BM_VerifyJob(benchmark::State &state)
{
    Unit &unit = TheUnit();
    double seconds = 0;
    for (auto _ : state) {
        seconds += TimeJob(*unit.tasks, BackgroundTaskManager::kVerify, unsigned(kDest));
        if (unit.tasks->Error() != 0 || unit.tasks->DiskReporter()->ErrorCount() != 0)
            state.SkipWithError("the verify job failed");
    }
    state.counters["MB/s"] = double(kDiskMB) * double(state.iterations()) / seconds;
}

void BM_DdCopy(benchmark::State &state)
{
    Unit &unit = TheUnit();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Run(state, "dd if=" + unit.Image("a.img") + " of=" + unit.Image("b.img") + " bs=1M conv=notrunc status=none");
        seconds += Seconds(start, Clock::now());
    }
    state.counters["MB/s"] = double(kDiskMB) * double(state.iterations()) / seconds;
}

void BM_DdRead(benchmark::State &state)
{
    Unit &unit = TheUnit();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Run(state, "dd if=" + unit.Image("b.img") + " of=/dev/null bs=1M status=none");
        seconds += Seconds(start, Clock::now());
    }
    state.counters["MB/s"] = double(kDiskMB) * double(state.iterations()) / seconds;
}

BENCHMARK(BM_CloneJob)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DdCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VerifyJob)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DdRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
