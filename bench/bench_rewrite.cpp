// Reversing and gain-changing clusters on the host: 64 random 24-bit
// source clusters read from a simulated disk image and written back as new
// clusters, in batches of 16 (reverse) and 32 (gain with a fade), in source
// samples per second; beside `sox reverse` and `sox vol` of the same raw
// data and a memcpy of its bytes, in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rtx/ErrorCodes.h"
#include "storage/Storage.h"

#include "PeerMain.h"

#include "BenchUnit.h"

namespace {
// Times two in-place storage operations against outside peers working on the same random audio. A
// single Unit, built on first use, fills clusters 0 to 63 of the disk image and a raw file with
// identical bytes, so the host and sox process equal input. The host benchmarks walk its source
// and destination lists in batches, while the sox ones run a shell command built from its file
// paths. All report through Count, so their rates share one unit.
constexpr int kClusterBytes = 98304;
constexpr int kSamples = kClusterBytes / 3;
constexpr int kClusters = 64;
constexpr int kImageMB = 32;
// Destinations are clusters 200 to 263, clear of sources 0 to 63, so every iteration reads
// unchanged input. The last one ends at 264 * 96 KB = 24.75 MB, inside the 32 MB image.
constexpr unsigned kDestBase = 200;
constexpr long long kSourceSamples = (long long)kClusters * kSamples;

struct Unit : benchunit::BenchUnit {
    Unit() : BenchUnit("rewrite", kImageMB)
    {
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        // The bench measures nothing on a disk that did not open.
        if (storage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw") != err::NoError ||
            storage->SetClusterSize(0, kClusterBytes / 512, 0, 1) != err::NoError)
            std::abort();
        storage->SetByteRatio(3);
        storage->CurrentAudioDeviceID(0);
        // The fixed seed gives the same noise on every run.
        std::mt19937 rng(1);
        std::vector<unsigned char> bytes(static_cast<size_t>(kClusterBytes));
        std::ofstream raw(root / "src.raw", std::ios::binary);
        for (int c = 0; c < kClusters; ++c) {
            for (auto &b : bytes)
                b = (unsigned char)rng();
            if (storage->Device(0)->WriteCluster(0, (unsigned long)c, bytes.data(), nullptr, 45) != err::NoError)
                std::abort();
            raw.write(reinterpret_cast<const char *>(bytes.data()), kClusterBytes);
            sources.push_back(Playlist(ClusterID(0, unsigned(c)), 0, kSamples));
            dests.push_back(ClusterID(0, kDestBase + unsigned(c)));
        }
    }
    // Releases the storage before the other members and the base class are destroyed.
    ~Unit() { storage.reset(); }
    std::string Sox(const std::string &effect) const
    {
        // Raw files carry no header, so the format is spelled out for both input and output. -D
        // turns off sox's dithering, which would add work and noise.
        const std::string fmt = " -t raw -r 48000 -e signed-integer -b 24 -c 1 ";
        return "sox -D" + fmt + (root / "src.raw").string() + fmt + (root / "out.raw").string() + " " + effect +
               " 2>/dev/null";
    }
    std::unique_ptr<Storage> storage;
    std::vector<Playlist> sources;
    std::vector<ClusterID> dests;
};

Unit &TheUnit()
{
    static Unit unit;
    return unit;
}

void Count(benchmark::State &state)
{
    // One iteration counts 64 * 32768 = 2097152 samples, however it is batched.
    state.SetItemsProcessed(state.iterations() * kSourceSamples);
    state.SetLabel("source samples");
}

void BM_HostReverse(benchmark::State &state)
{
    Unit &u = TheUnit();
    // With a limit of 32 this makes four calls of 16. The batch must divide kClusters, or the last
    // call would run past the end of both lists.
    const int batch = Storage::MaxClusters() / 2;
    for (auto _ : state)
        for (int i = 0; i < kClusters; i += batch)
            if (u.storage->ReverseAudio(&u.sources[size_t(i)], &u.dests[size_t(i)], batch, kSamples) != 0)
                state.SkipWithError("reverse failed");
    Count(state);
}
BENCHMARK(BM_HostReverse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostGainFade(benchmark::State &state)
{
    Unit &u = TheUnit();
    const int batch = Storage::MaxClusters();
    // Half gain falling slowly: a fade word with 2^24 added.
    const unsigned long gain = 0x40000, whole = 0xFFFFFF, fraction = 0x800000;
    for (auto _ : state)
        for (int i = 0; i < kClusters; i += batch)
            if (u.storage->GainChange(&u.sources[size_t(i)], &u.dests[size_t(i)], gain, 0, whole, fraction,
                                      (unsigned long)batch, kSamples) != 0)
                state.SkipWithError("gain failed");
    Count(state);
}
BENCHMARK(BM_HostGainFade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State &state)
{
    // Both buffers are filled here, so their first page touches fall outside the timing.
    std::vector<unsigned char> from(size_t(kClusters) * kClusterBytes, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxReverseSameData(benchmark::State &state)
{
    // Fetching the command also builds the unit, so src.raw exists before the timed loop.
    const std::string cmd = TheUnit().Sox("reverse");
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("sox failed (is sox installed?)");
    Count(state);
}
// Sox runs in a child process, whose work this process's CPU time would miss, so wall time is
// used.
BENCHMARK(BM_SoxReverseSameData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxVolSameData(benchmark::State &state)
{
    const std::string cmd = TheUnit().Sox("vol 0.5");
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("sox failed (is sox installed?)");
    Count(state);
}
BENCHMARK(BM_SoxVolSameData)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    // Benchmarks are paired by name, so renaming a function means changing its string here too.
    return peerrun::Main(argc, argv,
                         {
                             {"reverse / sox reverse", "BM_HostReverse", "BM_SoxReverseSameData", 1.0},
                             {"gain with fade / sox vol", "BM_HostGainFade", "BM_SoxVolSameData", 1.0},
                             {"reverse / memcpy", "BM_HostReverse", "BM_MemcpySameBytes", 0},
                         });
}
