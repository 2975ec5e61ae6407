// Sector throughput of the SCSI layer on a simulated disk, beside dd reading
// the same image with 128 KiB blocks in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SCSI.h"
#include "sim/Unit.h"
#include "storage/Storage.h"

namespace {
constexpr int kImageMB = 64;
constexpr int kSectors = kImageMB * 2048;

struct Unit {
    Unit()
    {
        root = std::filesystem::temp_directory_path() / ("morva-bench-scsi-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "devices");
        setenv("MORVA_ROOT", root.c_str(), 1);
        image = (root / "devices" / "bench.img").string();
        std::ofstream(image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
               "disk0_image = bench.img\ndisk0_size_mb = " << kImageMB << "\n";
        sim::Unit::Build([](const std::string &) {});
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
        sim::Unit::Remove();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
    std::string image;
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

BENCHMARK_MAIN();
