// Finding files by path in an AUDIO folder of 20,000 recordings on a
// VEDEZI04 disk: FindFile and IsFile of the last name, beside mtools'
// mdir listing the same folder. Recording: the latency (p50, p99, max) of
// taking a cluster and linking it into a take, alone and while another
// thread writes a large file on the same volume.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/BootSector.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "scsi/SDevice.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

#include "BenchDisk.h"

#include "PeerMain.h"

namespace {

using benchdisk::Disk;

// Measures path lookup and cluster allocation on one FAT32 disk image that all the benchmarks
// share. The first benchmark to run builds the image with its full folder; the lookups then search
// for the entry made last, and mdir reads the same image from outside the process. The recording
// benchmarks share one routine, which creates a take, times each cluster added to it, optionally
// runs a competing writer thread, and reports percentiles. That routine joins the writer before it
// empties the take.
constexpr int kFiles = 20000;

// The disk, formatted, with its AUDIO folder of kFiles entries, made once.
Disk &AudioDisk()
{
    // The lambda runs once, on the first call. At 32 KiB a cluster the size gives about 72,000
    // clusters, above the 65,525 or so where FAT32 begins.
    static std::unique_ptr<Disk> disk = [] {
        // Enough 32 KiB clusters that mtools takes the volume for FAT32.
        auto d = std::make_unique<Disk>(4613734ull * 512, 4);
        d->volume.IsAudioVolume(1);
        if (d->volume.Initialize("BENCH", 512) != 0 || d->volume.CreateDir("\\AUDIO", 0, false) != 0 ||
            d->volume.CreateDir("\\USER", 0, false) != 0)
            std::abort();
        Directory *audio = d->volume.LoadDir("\\AUDIO\\*.*");
        if (!audio)
            std::abort();
        char name[16];
        for (int i = 0; i < kFiles; ++i) {
            // Eight hex digits fill the 8.3 base name exactly; the last index, 19999, becomes
            // 00004E1F.
            std::snprintf(name, sizeof name, "%08X", i);
            if (!audio->CreateEntry(name, "SND", 0, 0))
                std::abort();
        }
        audio->DecLockCount();
        // Comes after the last entry is made, since mdir sees only what has reached the image.
        if (d->volume.Update(1) != 0)
            std::abort();
        return d;
    }();
    return *disk;
}

std::string LastName()
{
    char name[32];
    // Must follow the same pattern as the names made in AudioDisk, or the lookups find nothing.
    std::snprintf(name, sizeof name, "\\AUDIO\\%08X.SND", kFiles - 1);
    return name;
}

void BM_FindFile(benchmark::State &state)
{
    Disk &disk = AudioDisk();
    std::string name = LastName();
    for (auto _ : state)
        if (!disk.volume.FindFile(name.c_str(), 0))
            state.SkipWithError("not found");
}
BENCHMARK(BM_FindFile)->Unit(benchmark::kMillisecond);

void BM_IsFile(benchmark::State &state)
{
    Disk &disk = AudioDisk();
    std::string name = LastName();
    for (auto _ : state)
        benchmark::DoNotOptimize(disk.volume.IsFile(name.c_str(), 0));
}
BENCHMARK(BM_IsFile)->Unit(benchmark::kMillisecond);

void BM_MdirAudio(benchmark::State &state)
{
    Disk &disk = AudioDisk();
    // The @@16384 suffix tells mtools that the volume starts 16384 bytes into the image, which is
    // sector 32. The variable turns off mtools' own consistency checks.
    std::string cmd = "MTOOLS_SKIP_CHECK=1 mdir -i " + disk.path + "@@16384 ::/AUDIO > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("mdir failed");
}
BENCHMARK(BM_MdirAudio)->Unit(benchmark::kMillisecond)->UseRealTime();

void AddClusterLatency(benchmark::State &state, bool background)
{
    Disk &disk = AudioDisk();
    // Kept across calls so that each run creates a take under a new name.
    static int takes = 0;
    char path[32];
    std::snprintf(path, sizeof path, "\\AUDIO\\TAKE%04d.SND", takes++);
    // Declared before the take built from it, so it is destroyed after the take.
    DirMatch match;
    if (disk.volume.CreateFile(path, 0) != 0 || disk.volume.InitFindFirst(&match, path, 0) != 0) {
        state.SkipWithError("no take");
        return;
    }
    AudioFile take(&disk.volume, match.Dir(), match.FindFirst(0));
    std::atomic<bool> stop{false};
    std::thread writer;
    if (background) {
        writer = std::thread([&] {
            std::vector<char> chunk(1 << 20, 'w');
            // Each pass writes up to 64 chunks of 1 MiB, closes the file and opens the same path
            // again. Checking stop between chunks keeps the final join short.
            while (!stop) {
                FileBuffer *file = nullptr;
                if (disk.volume.FileOpen(&file, "\\USER\\BIG.BIN", FileBuffer::kWrite, false, false) != 0)
                    break;
                int done = 0;
                for (int i = 0; i < 64 && !stop; ++i)
                    if (file->Write(chunk.data(), int(chunk.size()), &done) != 0)
                        break;
                if (disk.volume.FileClose(file) != 0) {
                    delete file;  // a failed close leaves the handle to the caller
                    break;
                }
            }
        });
    }
    std::vector<double> micros;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        unsigned long c = 0;
        unsigned long id = take.GetRawAudioCluster(&c).ID();
        int flags = 0;
        if (take.AddCluster(&id, 0, &flags) != 0)
            state.SkipWithError("AddCluster failed");
        // The clock is read before the result is stored, so growth of the vector does not count in
        // the sample.
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    // Must be set before the join, or the writer would keep looping. The thread uses locals of
    // this function by reference, so it has to end before they go.
    stop = true;
    if (writer.joinable())
        writer.join();
    take.SetFileSize(0);
    std::sort(micros.begin(), micros.end());
    // An empty list has no last element to read. With 2000 sorted samples the indexes are 1000 for
    // p50, 1980 for p99 and 1999 for the maximum.
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
        state.counters["max_us"] = micros.back();
    }
}

void BM_AddClusterAlone(benchmark::State &state) { AddClusterLatency(state, false); }
// The fixed count gives this run and the one beside the writer equally many samples, so their
// percentiles compare.
BENCHMARK(BM_AddClusterAlone)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_AddClusterBesideWriter(benchmark::State &state) { AddClusterLatency(state, true); }
BENCHMARK(BM_AddClusterBesideWriter)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
                             {"find file / mdir", "BM_FindFile", "BM_MdirAudio", 1.0},
                         });
}
