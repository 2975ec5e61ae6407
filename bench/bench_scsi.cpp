// Sector throughput of the SCSI layer on a simulated disk, beside dd reading
// the same image with 128 KiB blocks in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/Tovel.h"
#include "scsi/SCSI.h"
#include "storage/Storage.h"

#include "BenchUnit.h"

#include "PeerMain.h"

namespace {
constexpr int kImageMB = 64;
constexpr int kSectors = kImageMB * 2048;

struct Unit : benchunit::BenchUnit {
    Unit() : BenchUnit("scsi", kImageMB)
    {
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        storage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw");
        SCSI::Init();
        SCSI::InitFlag(1);
        std::vector<unsigned char> fill(kSectors * 512ul, 0x5A);
        SCSI::WriteSectors(0, fill.data(), 0, 512, kSectors);
    }
    ~Unit()
    {
        SCSI::Quit();
        storage.reset();
    }
    std::unique_ptr<Storage> storage;
};

Unit &TheUnit()
{
    static Unit unit;
    return unit;
}

void BM_ScsiReadSectors(benchmark::State &state)
{
    Unit &u = TheUnit();
    (void)u;
    std::vector<unsigned char> buffer(kSectors * 512ul);
    for (auto _ : state)
        benchmark::DoNotOptimize(SCSI::ReadSectors(0, buffer.data(), 0, 512, kSectors));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_ScsiReadSectors)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScsiWriteSectors(benchmark::State &state)
{
    Unit &u = TheUnit();
    (void)u;
    std::vector<unsigned char> buffer(kSectors * 512ul, 0xA5);
    for (auto _ : state)
        benchmark::DoNotOptimize(SCSI::WriteSectors(0, buffer.data(), 0, 512, kSectors));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_ScsiWriteSectors)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's own reader of the same image, for comparison.
void BM_DdRead128k(benchmark::State &state)
{
    Unit &u = TheUnit();
    std::string cmd = "dd if=" + u.image + " of=/dev/null bs=128k status=none";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(cmd.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSectors) * 512);
}
BENCHMARK(BM_DdRead128k)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
        {"sector reads / dd bs=128k", "BM_ScsiReadSectors", "BM_DdRead128k", 1.0},
                         });
}
