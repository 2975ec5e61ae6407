// Reclaiming space over an audio folder of 65,000 unmarked files on a
// VEDEZI04 disk: the engine's ReclaimSpace deleting every one of them,
// beside mtools' mdel deleting the same files on a copy of the same image,
// in the same run. Each round starts from the full folder again; the
// refill and the copy are not timed. The job logs one line per deleted
// file; that output goes to /dev/null, as the peer's does, so both sides
// pay for writing their output and neither for a terminal showing it. A
// second run with the debug output switched off shows the file work alone
// (the log's share is the difference of the two).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/RealRI8B.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "rtx/RTXDebug.h"

#include "BenchDisk.h"
#include "QuietOutput.h"

#include "PeerMain.h"

namespace {

using benchdisk::Disk;

constexpr int kFiles = 65000;

// The engine over the bench disk alone: its one volume and held audio
// folder, no disk group to ask for clusters.
class BenchEngine : public RealRI8B {
public:
    void Adopt(FileVolume *volume, Directory *audio)
    {
        volumes[0] = volume;
        audioDirs[0] = audio;
    }
    ~BenchEngine() override { Adopt(nullptr, nullptr); }

protected:
    void AskForClusters(int) override {}
};

Disk &AudioDisk()
{
    static std::unique_ptr<Disk> disk = [] {
        auto d = std::make_unique<Disk>(4613734ull * 512, 4);
        d->volume.IsAudioVolume(1);
        if (d->volume.Initialize("BENCH", 512) != 0 || d->volume.CreateDir("\\AUDIO", 0, false) != 0)
            std::abort();
        return d;
    }();
    return *disk;
}

// Whether the audio folder holds its files (the engine's runs empty it).
bool folderFull = false;

// The held audio folder, filled when it is not full already.
Directory *Fill(Disk &disk)
{
    Directory *audio = disk.volume.LoadDir("\\AUDIO\\*.*");
    if (!audio)
        std::abort();
    if (folderFull)
        return audio;
    char name[16];
    for (int i = 0; i < kFiles; ++i) {
        std::snprintf(name, sizeof name, "%08x", i + 2);
        if (!audio->CreateEntry(name, "SND", 0, 0))
            std::abort();
    }
    if (disk.volume.Update(1) != 0)
        std::abort();
    folderFull = true;
    return audio;
}

using benchquiet::QuietOutput;

// The job over the full folder, with its log (`logged`) or with the debug
// output switched off.
void ReclaimSpace(benchmark::State &state, bool logged)
{
    Disk &disk = AudioDisk();
    BenchEngine engine;
    for (auto _ : state) {
        state.PauseTiming();
        Directory *audio = Fill(disk);
        engine.Adopt(&disk.volume, audio);
        int status = 0;
        {
            QuietOutput quiet;
            const int debug = RTXDebug::DebugFlag();
            RTXDebug::DebugFlag(logged ? debug : 0);
            state.ResumeTiming();
            status = engine.ReclaimSpace();
            state.PauseTiming();
            RTXDebug::DebugFlag(debug);
        }
        if (status != 0)
            state.SkipWithError("ReclaimSpace failed");
        folderFull = false;
        engine.Adopt(nullptr, nullptr);
        audio->DecLockCount();
        state.ResumeTiming();
    }
}
void BM_ReclaimSpace(benchmark::State &state) { ReclaimSpace(state, true); }
BENCHMARK(BM_ReclaimSpace)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReclaimSpaceUnlogged(benchmark::State &state) { ReclaimSpace(state, false); }
BENCHMARK(BM_ReclaimSpaceUnlogged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MdelAudio(benchmark::State &state)
{
    Disk &disk = AudioDisk();
    const std::string copy = disk.dir + "/copy.img";
    const std::string cp = "cp --sparse=always " + disk.path + " " + copy;
    const std::string mdel = "MTOOLS_SKIP_CHECK=1 mdel -i " + copy + "@@16384 '::/AUDIO/*.SND' > /dev/null 2>&1";
    // The copies start from the full folder.
    Fill(disk)->DecLockCount();
    for (auto _ : state) {
        state.PauseTiming();
        if (std::system(cp.c_str()) != 0)
            state.SkipWithError("copy failed");
        state.ResumeTiming();
        if (std::system(mdel.c_str()) != 0)
            state.SkipWithError("mdel failed");
    }
    std::remove(copy.c_str());
}
BENCHMARK(BM_MdelAudio)->Unit(benchmark::kMillisecond)->UseRealTime();

// The job's log line alone, once per file of the folder: through the debug
// channel (thread and time stamps, the device, the log file when one is
// open), beside the least a line written at once can cost: the same text
// formatted into a buffer and handed to write(2). Into /dev/null, as into a
// pipe or a file, the channel writes its lines in blocks; it writes each
// line at once only on a terminal.
void BM_LogLines(benchmark::State &state)
{
    QuietOutput quiet;
    char name[16];
    for (auto _ : state)
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "%08X.SND", unsigned(i));
            Printf("ReclaimSpace: Delete %s [%lx]\n", name, 0x60000ul);
        }
}
BENCHMARK(BM_LogLines)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FormatAndWrite(benchmark::State &state)
{
    QuietOutput quiet;
    char name[16], line[RTXDebug::kLineSize];
    for (auto _ : state)
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "%08X.SND", unsigned(i));
            int n = std::snprintf(line, sizeof line, "bench[Sun:13-15h:04m:05.678s]: ReclaimSpace: Delete %s [%lx]\n",
                                  name, 0x60000ul);
            if (::write(STDOUT_FILENO, line, size_t(n)) != n)
                state.SkipWithError("write failed");
        }
}
BENCHMARK(BM_FormatAndWrite)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
                             {"reclaim space / mdel", "BM_ReclaimSpace", "BM_MdelAudio", 1.0},
                             {"reclaim space, no log / mdel", "BM_ReclaimSpaceUnlogged", "BM_MdelAudio", 1.0},
                             {"log lines / snprintf+write", "BM_LogLines", "BM_FormatAndWrite", 1.5, true},
                         });
}
