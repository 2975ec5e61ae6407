// Sector throughput of the SCSI layer on a simulated disk. The verdict is
// judged beside the same work done plainly in this process: pread(2) of the
// image in 128 KiB steps (the layer's largest request) into the same
// caller's buffer. dd reading the image with 128 KiB blocks to /dev/null is
// shown beside it for information only: it starts a process for every run
// (a cost that grows with the machine's load, and one the layer never
// pays) and reads into one small buffer that stays in the cache, where the
// layer fills the caller's 64 MiB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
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
        if (storage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw") != err::NoError)
            std::abort();  // the bench measures nothing on a disk that did not open
        SCSI::Init();
        SCSI::InitFlag(1);
        std::vector<unsigned char> fill(kSectors * 512ul, 0x5A);
        if (SCSI::WriteSectors(0, fill.data(), 0, 512, kSectors) != 0)
            std::abort();  // no disk to read: every figure would be wrong
        // On the disk before any read is timed: no write-back of the fill
        // runs under one side's measurement and not the other's.
        int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fdatasync(fd);
            ::close(fd);
        }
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
BENCHMARK(BM_ScsiReadSectors)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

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

// The same bytes read plainly: pread(2) in 128 KiB steps into the buffer.
void BM_PreadSameBuffer(benchmark::State &state)
{
    Unit &u = TheUnit();
    std::vector<unsigned char> buffer(kSectors * 512ul);
    int fd = ::open(u.image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the image");
        return;
    }
    constexpr size_t kStep = 131072;
    for (auto _ : state)
        for (size_t at = 0; at < buffer.size(); at += kStep)
            if (::pread(fd, buffer.data() + at, kStep, off_t(at)) != ssize_t(kStep))
                state.SkipWithError("short read");
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_PreadSameBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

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
                             // Both in this process, on processor time: a turn that lost its
                             // core to another process for a while says nothing about either.
                             {"sector reads / pread 128k", "BM_ScsiReadSectors", "BM_PreadSameBuffer", 1.5, true},
                             {"sector reads / dd bs=128k process", "BM_ScsiReadSectors", "BM_DdRead128k", 0},
                         },
                         5);
}
