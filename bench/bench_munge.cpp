// Crossfade rendering on the host: 64 destination clusters, each a
// crossfade of two 24-bit source clusters (one fading out, one fading in)
// read from and written to a simulated disk image, in source samples per
// second; beside a memcpy of the same bytes and `sox -m` mixing the same
// sources, in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/Munge.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "storage/Storage.h"

#include "BenchUnit.h"

#include "PeerMain.h"

namespace {
// Times the rendering of 64 two-source crossfades against a plain memory copy and a sox mix. One
// shared fixture opens the disk image, fills the source clusters with random samples, keeps the
// same bytes as two raw files and builds the list of operations. The render loop hands that list
// to the storage, while the sox loop reads the raw files, so both work on identical input. Each
// benchmark counts the same number of source samples per iteration, which makes their rates
// directly comparable.
constexpr int kClusterBytes = 98304;
constexpr int kSamples = kClusterBytes / 3;
constexpr int kOps = 64;
constexpr int kImageMB = 32;
// Two sources for each of 64 operations, 32768 samples apiece, give 4,194,304 samples per
// iteration.
constexpr long long kSourceSamples = 2LL * kOps * kSamples;

struct Unit : benchunit::BenchUnit {
    Unit() : BenchUnit("munge", kImageMB)
    {
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        // The bench measures nothing on a disk that did not open.
        if (storage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw") != err::NoError ||
            storage->SetClusterSize(0, kClusterBytes / 512, 0, 1) != err::NoError)
            std::abort();
        storage->SetByteRatio(3);
        storage->CurrentAudioDeviceID(0);

        // Sources: clusters 0 .. 2 * kOps - 1 of random samples, also kept
        // as two raw files (outgoing and incoming) for sox.
        std::mt19937 rng(1);
        std::vector<unsigned char> bytes(static_cast<size_t>(kClusterBytes));
        std::ofstream out(root / "out.raw", std::ios::binary), in(root / "in.raw", std::ios::binary);
        // Even clusters go to out.raw and odd ones to in.raw, so the cluster at position i in each
        // file matches sources 2i and 2i+1 of operation i.
        for (int c = 0; c < 2 * kOps; ++c) {
            for (auto &b : bytes)
                b = (unsigned char)rng();
            if (storage->Device(0)->WriteCluster(0, (unsigned long)c, bytes.data(), nullptr, 45) != err::NoError)
                std::abort();
            (c % 2 ? in : out).write(reinterpret_cast<const char *>(bytes.data()), kClusterBytes);
        }
        ops.resize(kOps);
        for (int i = 0; i < kOps; ++i) {
            MungeOp &op = ops[size_t(i)];
            std::memset(static_cast<void *>(&op), 0, sizeof op);
            // Destinations 200 to 263 lie clear of sources 0 to 127, so rendering again reads
            // unchanged input. Cluster 263 ends at byte 25,952,256, within the 32 MB image.
            op.dest = Playlist(ClusterID(0, unsigned(200 + i)), 0, kSamples);
            op.blockCount = 2;
            // Both ramps use this step with opposite signs, so the two gains add up to unity
            // throughout. The division is integral and drops any remainder.
            const int32_t step = int32_t(MungeQueue::kUnityGain / kSamples);
            Munge &fadeOut = op.blocks[0];
            fadeOut.src = Playlist(ClusterID(0, unsigned(2 * i)), 0, kSamples);
            fadeOut.in = {-1, 0, 0};
            fadeOut.out = {0, MungeQueue::kUnityGain, -step};
            Munge &fadeIn = op.blocks[1];
            fadeIn.src = Playlist(ClusterID(0, unsigned(2 * i + 1)), 0, kSamples);
            fadeIn.in = {0, 0, step};
            fadeIn.out = {-1, 0, 0};
        }
    }
    ~Unit() { storage.reset(); }
    std::unique_ptr<Storage> storage;
    std::vector<MungeOp> ops;
};

Unit &TheUnit()
{
    // Built on the first call, which the benchmarks make before their timed loops, so the setup is
    // not measured.
    static Unit unit;
    return unit;
}

void BM_ComputeMungeBlock(benchmark::State &state)
{
    Unit &u = TheUnit();
    for (auto _ : state)
        if (u.storage->ComputeMungeBlock(u.ops.data(), kOps, kSamples) != 0)
            state.SkipWithError("render failed");
    state.SetItemsProcessed(state.iterations() * kSourceSamples);
    state.SetLabel("source samples");
}
BENCHMARK(BM_ComputeMungeBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State &state)
{
    // Both vectors are filled here, so their memory has been touched before timing starts.
    std::vector<unsigned char> from(size_t(2 * kOps) * kClusterBytes, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // These two calls keep the compiler from dropping a copy whose result is never read.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSourceSamples);
    state.SetLabel("source samples");
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxMixSameSources(benchmark::State &state)
{
    Unit &u = TheUnit();
    // Sox applies format options to the file that follows, so this text precedes both inputs and
    // the output. Its outer spaces separate the arguments.
    const std::string raw = " -t raw -r 48000 -e signed-integer -b 24 -c 1 ";
    const std::string cmd = "sox -m" + raw + (u.root / "out.raw").string() + raw + (u.root / "in.raw").string() + raw +
                            (u.root / "mix.raw").string() + " 2>/dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("sox failed (is sox installed?)");
    state.SetItemsProcessed(state.iterations() * kSourceSamples);
    state.SetLabel("source samples");
}
// Real time is needed because sox works in a child process, whose CPU time the benchmark would not
// count.
BENCHMARK(BM_SoxMixSameSources)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
                             {"munge block / sox -m", "BM_ComputeMungeBlock", "BM_SoxMixSameSources", 1.0},
                         });
}
