// The disc and zip jobs of the background task manager beside their
// programs run alone on the same files in the same run: MakeISOImage of a
// staged tree of 1 GiB (16 folders of four 16 MiB files) against
// genisoimage given the same arguments, and the zip job of 120 files in two
// folders against zip reading the same names. The difference is what the
// job adds: the program runner, the reading of the program's lines and the
// messages they become.
#include <benchmark/benchmark.h>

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

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/DiscProgram.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "platform/Message.h"
#include "volume/CFileManagementData.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;
// The image job's tree comes to 16 * 4 * 16 MiB = 1 GiB, and the zip job's files to 2 * 60 * 256
// KiB = 30 MiB.
constexpr int kHost = 20;
constexpr int kStageFolders = 16;
constexpr int kFilesPerFolder = 4;
constexpr size_t kStageFileBytes = size_t(16) << 20;
constexpr int kZipFiles = 60;  // per folder, two folders
constexpr size_t kZipFileBytes = size_t(256) << 10;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Writes whole blocks of at most 1 MiB, so the size is exact only when it is a multiple of the
// block: a 16 MiB file takes 16 writes, a 256 KiB file one. Random bytes hardly compress, so the
// archives end up about as large as their input.
void WriteRandom(const std::string &path, size_t bytes, std::mt19937 &gen)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(std::min<size_t>(bytes, 1 << 20), '\0');
    for (size_t done = 0; done < bytes; done += block.size()) {
        for (char &c : block)
            c = char(gen());
        out.write(block.data(), long(block.size()));
    }
}

// The files, managers and flags both benchmarks share. Image and Zip time the jobs, ImagePeer and
// ZipPeer the bare programs; each gives seconds, or -1 when its run failed.
struct Rig {
    Rig()
    {
        char tmpl[] = "/tmp/morva-discjobs-XXXXXX";
        // mkdtemp fills in the X's in place and returns the same local buffer, so root has to keep
        // a copy.
        root = mkdtemp(tmpl);
        setenv("MORVA_ROOT", root.c_str(), 1);
        // The fixed seed gives the same bytes on every run.
        std::mt19937 gen(11);
        for (int f = 0; f < kStageFolders; ++f) {
            const std::string folder = root + "/home/stage/session folder " + std::to_string(f);
            fsys::create_directories(folder);
            for (int i = 0; i < kFilesPerFolder; ++i)
                WriteRandom(folder + "/take " + std::to_string(i) + ".bin", kStageFileBytes, gen);
        }
        for (int f = 1; f <= 2; ++f) {
            fsys::create_directories(root + "/zip" + std::to_string(f));
            for (int i = 0; i < kZipFiles; ++i)
                WriteRandom(root + "/zip" + std::to_string(f) + "/take " + std::to_string(i) + ".wav", kZipFileBytes,
                            gen);
        }
        fsys::create_directories(root + "/out");
        fsys::create_directories(root + "/home/out");
        (void)FileSystem::Init();
        theFileSystem->ResetVolume(kHost, -1, -1, 5);
        controller = std::make_unique<Controller>(Controller::Bare{});
        controller->ZipFileName("BENCH");
        Grafix::Create(0);
        manager = std::make_unique<BackgroundTaskManager>();
        // MakeISOImage's outcome arrives here as messages. Image waits on ended alone and looks at
        // failed afterwards, so a failure counts only if it is posted before the end.
        discprogram::InstallPost([this](uint32_t what, int32_t) {
            if (what == platform::FourCC("iCEN"))
                failed = true;
            if (what == platform::FourCC("iEND"))
                ended = true;
        });
    }
    ~Rig()
    {
        // The posted function holds this Rig's pointer, so it is taken out before the members it
        // writes to go away. The rest is torn down in the reverse order of the constructor.
        discprogram::InstallPost(nullptr);
        manager.reset();
        Grafix::Quit();
        controller.reset();
        FileSystem::Quit();
        fsys::remove_all(root);
    }
    // The image job from its start to the image maker's end message.
    double Image()
    {
        // Without this, an image left by an earlier run would satisfy the exists check below.
        fsys::remove(root + "/home/out/BENCH.IMG");
        // Cleared before the job starts: an end message posted early would otherwise be wiped and
        // the wait below would never finish.
        ended = false;
        failed = false;
        auto t0 = Clock::now();
        if (manager->MakeISOImage("C:/boot/home/stage", "C:/boot/home/out", "BENCH") != 0)
            return -1;
        // Polling can add a millisecond or so to the measured time, little beside writing 1 GiB.
        while (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double seconds = Seconds(t0, Clock::now());
        return !failed && fsys::exists(root + "/home/out/BENCH.IMG") ? seconds : -1;
    }
    double ImagePeer()
    {
        fsys::remove(root + "/home/out/PEER.IMG");
        auto t0 = Clock::now();
        const std::string cmd =
            "genisoimage -r -J -V BENCH -o '" + root + "/home/out/PEER.IMG' '" + root + "/home/stage' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return -1;
        return Seconds(t0, Clock::now());
    }
    // The zip job of both folders' files into out/BENCH.ZIP.
    double Zip()
    {
        fsys::remove(root + "/out/BENCH.ZIP");
        CFileManagementList &list = theFileSystem->FileCopyList();
        {
            // The lock covers only the filling and is released before the job is run.
            std::lock_guard<std::recursive_mutex> hold(list.Lock());
            for (int f = 1; f <= 2; ++f)
                for (int i = 0; i < kZipFiles; ++i) {
                    // K:/zip1 names the same folder as root/zip1, which ZipPeer reads directly.
                    const std::string source = "K:/zip" + std::to_string(f) + "/take " + std::to_string(i) + ".wav";
                    auto *e = new CFileManagementData(source.c_str(), 0, 0);
                    // The archive is looked for as out/BENCH.ZIP, not as x; BENCH is the name
                    // given to the controller in the constructor.
                    e->DestPath("K:/out/x");
                    e->Operation(BackgroundTaskManager::kZip);
                    e->Count(1);
                    list.addToTail(e);
                }
        }
        auto t0 = Clock::now();
        // Runs the job on this thread, so unlike Image there is no end message to wait for.
        manager->HandleEvent(BackgroundTaskManager::kZip, 0);
        const double seconds = Seconds(t0, Clock::now()) - 0.5;  // the final text's half second is not zipping
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        // Entries still listed are deleted here, or a later run would take them up again.
        while (CFileManagementData *e = list.removeFromHead())
            delete e;
        return manager->Error() == 0 && fsys::exists(root + "/out/BENCH.ZIP") ? seconds : -1;
    }
    double ZipPeer()
    {
        fsys::remove(root + "/out/PEER.ZIP");
        auto t0 = Clock::now();
        for (int f = 1; f <= 2; ++f) {
            // ls writes one name a line into the pipe and zip -@ reads them that way, so the
            // spaces in the names need no quoting. The shell returns zip's status, or that of a
            // failed cd.
            const std::string cmd = "cd '" + root + "/zip" + std::to_string(f) + "' && ls | zip -q -@ '" + root +
                                    "/out/PEER.ZIP' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                return -1;
        }
        return Seconds(t0, Clock::now());
    }

    std::string root;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<BackgroundTaskManager> manager;
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
};

// Built on the first call and kept until the program exits. The benchmarks call it before their
// loops, which keeps the writing of the files out of the timing.
Rig &TheRig()
{
    static Rig rig;
    return rig;
}

void Report(benchmark::State &state, double job, double peer, double megabytes)
{
    // Checked before the divisions, so a -1 never turns into a rate or a ratio.
    if (job < 0 || peer < 0) {
        state.SkipWithError("a run failed");
        return;
    }
    state.counters["job s"] = job;
    state.counters["program alone s"] = peer;
    state.counters["job MB/s"] = megabytes / job;
    state.counters["program alone MB/s"] = megabytes / peer;
    // Above 1 the job is slower: 12 s against 10 s for the 1 GiB tree gives 1.2, at 89.5 and 107.4
    // MB/s.
    state.counters["job / alone"] = job / peer;
}

void BM_MakeISOImageOfOneGiB(benchmark::State &state)
{
    Rig &rig = TheRig();
    for (auto _ : state) {
        // Both sides run inside the one timed iteration, so the benchmark's own time is their sum;
        // the separate figures are in the counters.
        const double job = rig.Image();
        const double peer = rig.ImagePeer();
        // 1 GiB is 1073.7 MB here, as the rates count in millions of bytes.
        Report(state, job, peer, double(kStageFolders * kFilesPerFolder * kStageFileBytes) / 1e6);
    }
}
BENCHMARK(BM_MakeISOImageOfOneGiB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ZipJobOf120Files(benchmark::State &state)
{
    Rig &rig = TheRig();
    for (auto _ : state) {
        const double job = rig.Zip();
        const double peer = rig.ZipPeer();
        // 120 files of 262144 bytes make 31.5 MB.
        Report(state, job, peer, double(2 * kZipFiles * kZipFileBytes) / 1e6);
    }
}
BENCHMARK(BM_ZipJobOf120Files)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
