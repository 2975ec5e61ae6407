// Copy jobs of the background task manager between two host folders: a
// tree of 5,000 small files and one 1 GiB file, in files per second and
// MB/s beside `cp -r` of the same tree in the same run; with the bar's
// line changes per second and the longest wait of a probe that takes the
// display's draw semaphore every millisecond while the job runs (the
// longest hold the job made the screen wait for).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "bgtask/BackgroundTaskManager.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "grafix/MainPageView.h"
#include "rtx/RTXSemaphore.h"
#include "support/RecordingPageView.h"
#include "volume/CFileManagementData.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kHost = 20;
constexpr int kSmallFiles = 5000;
constexpr size_t kSmallBytes = 4096;
constexpr size_t kBigBytes = size_t(1) << 30;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Rig {
    Rig()
    {
        char tmpl[] = "/tmp/morva-bgjobs-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("MORVA_ROOT", root.c_str(), 1);
        fsys::create_directories(root + "/src/tree");
        std::mt19937 gen(7);
        std::string bytes(kSmallBytes, '\0');
        for (int i = 0; i < kSmallFiles; ++i) {
            for (char &c : bytes)
                c = char(gen());
            std::ofstream(root + "/src/tree/f" + std::to_string(i), std::ios::binary)
                .write(bytes.data(), long(bytes.size()));
        }
        std::ofstream big(root + "/src/big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t done = 0; done < kBigBytes; done += block.size()) {
            for (char &c : block)
                c = char(gen());
            big.write(block.data(), long(block.size()));
        }
        big.close();
        (void)FileSystem::Init();
        theFileSystem->ResetVolume(kHost, -1, -1, 5);
        Grafix::Create(0);
        manager = std::make_unique<BackgroundTaskManager>();
    }
    ~Rig()
    {
        manager.reset();
        Grafix::Quit();
        FileSystem::Quit();
        fsys::remove_all(root);
    }
    // Runs one copy job of `from` (a folder or a file) into dst/, with
    // the probe on the draw semaphore beside it; the job's seconds.
    double Copy(const std::string &from, bool folder, int files, double *longestWaitMs)
    {
        fsys::remove_all(root + "/dst");
        fsys::create_directories(root + "/dst");
        CFileManagementList &list = theFileSystem->FileCopyList();
        {
            std::lock_guard<std::recursive_mutex> hold(list.Lock());
            auto *e = new CFileManagementData(("K:/src/" + from).c_str(), folder ? 1 : 0, 0);
            e->DestPath(("K:/dst/" + from).c_str());
            e->Operation(BackgroundTaskManager::kCopy);
            e->Count(files);
            list.addToTail(e);
        }
        std::atomic<bool> running{true};
        double longest = 0;
        std::thread probe([&] {
            while (running) {
                auto t0 = Clock::now();
                theGrafix->DrawSem()->Wait(0);
                auto t1 = Clock::now();
                theGrafix->DrawSem()->Signal();
                longest = std::max(longest, Seconds(t0, t1) * 1000.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        auto t0 = Clock::now();
        manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
        auto t1 = Clock::now();
        running = false;
        probe.join();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        while (CFileManagementData *e = list.removeFromHead())
            delete e;
        *longestWaitMs = longest;
        // The half second the job holds its final text is not copying.
        return Seconds(t0, t1) - 0.5;
    }
    double Cp(const std::string &from)
    {
        fsys::remove_all(root + "/cp");
        fsys::create_directories(root + "/cp");
        auto t0 = Clock::now();
        if (std::system(("cp -r '" + root + "/src/" + from + "' '" + root + "/cp/'").c_str()) != 0)
            std::abort();
        return Seconds(t0, Clock::now());
    }
    std::string root;
    std::unique_ptr<BackgroundTaskManager> manager;
};

Rig &TheRig()
{
    static Rig rig;
    return rig;
}

void Report(benchmark::State &state, double job, double cp, double units, const char *unit, int lineChanges,
            double longestWaitMs)
{
    state.counters[std::string(unit) + "/s job"] = units / job;
    state.counters[std::string(unit) + "/s cp"] = units / cp;
    state.counters["bar changes/s"] = lineChanges / job;
    state.counters["draw sem wait max ms"] = longestWaitMs;
}

void BM_CopyJobSmallFiles(benchmark::State &state)
{
    Rig &rig = TheRig();
    for (auto _ : state) {
        morva::test::RecordingScreen screen;
        double wait = 0;
        const double job = rig.Copy("tree", true, kSmallFiles, &wait);
        const double cp = rig.Cp("tree");
        if (rig.manager->Error() != 0)
            state.SkipWithError("the copy job failed");
        Report(state, job, cp, kSmallFiles, "files", screen.page.Count("BackgroundTaskMsg("), wait);
    }
}
BENCHMARK(BM_CopyJobSmallFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CopyJobOneGiB(benchmark::State &state)
{
    Rig &rig = TheRig();
    for (auto _ : state) {
        morva::test::RecordingScreen screen;
        double wait = 0;
        const double job = rig.Copy("big.bin", false, 1, &wait);
        const double cp = rig.Cp("big.bin");
        if (rig.manager->Error() != 0)
            state.SkipWithError("the copy job failed");
        Report(state, job, cp, double(kBigBytes) / 1e6, "MB", screen.page.Count("BackgroundTaskMsg("), wait);
    }
}
BENCHMARK(BM_CopyJobOneGiB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
