// Native volumes on large disks: a free-cluster cache refill (with its full
// free count) over a table the size of a 2 TB VEDEZI04 disk beside a plain
// scan of an array of the same size; reading the FAT of a 0.5 TB sparse
// disk image (with its link tables and free count) beside a pread of the
// same bytes into a table of the same size (goal: at most 1.5 times), dd
// of the same region shown beside it; mount time and peak resident size on
// 0.5 and 2 TB images.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/FAT.h"
#include "filelib/Fat32Volume.h"
#include "scsi/SDevice.h"

#include "BenchDisk.h"

#include "PeerMain.h"

namespace {

using benchdisk::Disk;

void BM_FillFreeCache2TB(benchmark::State &state)
{
    Disk disk(2ull << 40, 4);
    DOS32FAT fat(&disk.volume, 0);
    fat.Initialize();
    // The table as a mount holds it: written, then read back whole.
    if (fat.Write() != 0 || fat.Read() != 0)
        std::abort();
    for (auto _ : state)
        fat.FillFreeCache(true);
    state.counters["clusters"] = double(fat.NumClusters());
}
BENCHMARK(BM_FillFreeCache2TB)->Unit(benchmark::kMillisecond);

void BM_PlainScan2TB(benchmark::State &state)
{
    // The same number of 32-bit entries as the metacluster table above.
    std::vector<uint32_t> table(size_t((2ull << 40) / 32768 / 4), 0);
    for (auto _ : state) {
        uint64_t free = 0;
        for (uint32_t v : table)
            free += (v & 0x0FFFFFFF) == 0;
        benchmark::DoNotOptimize(free);
    }
}
BENCHMARK(BM_PlainScan2TB)->Unit(benchmark::kMillisecond);

void BM_ReadFAT512GB(benchmark::State &state)
{
    Disk disk(512ull << 30, 4);
    {
        DOS32FAT fat(&disk.volume, 0);
        fat.Initialize();
        if (fat.Write() != 0)
            std::abort();
    }
    for (auto _ : state) {
        DOS32FAT fat(&disk.volume, 0);
        if (fat.Read() != 0)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ReadFAT512GB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DdFAT512GB(benchmark::State &state)
{
    Disk disk(512ull << 30, 4);
    BootSector *bs = disk.volume.BootSector();
    std::string cmd = "dd if=" + disk.path + " of=/dev/null bs=1M iflag=skip_bytes,count_bytes skip=" +
                      std::to_string(bs->FirstFATSector() * 512) + " count=" + std::to_string(uint64_t(bs->SectorsPerFAT()) * 512) +
                      " status=none";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("dd failed");
}
BENCHMARK(BM_DdFAT512GB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The table's bytes read in this process into a buffer of its size, fresh
// each time and made as the table's is (pread(2) in 128 KiB steps, the sector
// layer's largest request): the read alone, without the back links and the
// free count a table read also builds.
void BM_PreadFAT512GB(benchmark::State &state)
{
    Disk disk(512ull << 30, 4);
    BootSector *bs = disk.volume.BootSector();
    const uint64_t first = uint64_t(bs->FirstFATSector()) * 512, bytes = uint64_t(bs->SectorsPerFAT()) * 512;
    int fd = ::open(disk.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the image");
        return;
    }
    for (auto _ : state) {
        // calloc as the table's own is made: a large one comes as fresh
        // pages that only the read touches (a vector would clear it first).
        auto *table = static_cast<uint8_t *>(std::calloc(size_t(bytes), 1));
        if (!table) {
            state.SkipWithError("no memory");
            break;
        }
        for (uint64_t at = 0; at < bytes; at += 131072) {
            size_t n = size_t(std::min<uint64_t>(131072, bytes - at));
            if (::pread(fd, table + at, n, off_t(first + at)) != ssize_t(n))
                state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(table);
        std::free(table);
    }
    ::close(fd);
}
BENCHMARK(BM_PreadFAT512GB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Mounting a formatted disk: boot sector, table and root folder. The peak
// resident size of the process is reported beside the time.
void MountBench(benchmark::State &state, uint64_t bytes)
{
    Disk disk(bytes, 4);
    disk.volume.IsAudioVolume(1);
    if (disk.volume.Initialize("!MORVA!", 512) != 0) {
        state.SkipWithError("format failed");
        return;
    }
    if (disk.volume.Unmount(0) != err::NoError)
        std::abort();  // the timed mounts need it unmounted
    for (auto _ : state) {
        if (disk.volume.Mount(0) != 0)
            state.SkipWithError("mount failed");
        if (disk.volume.Unmount(1) != err::NoError)
            state.SkipWithError("unmount failed");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_Mount512GB(benchmark::State &state) { MountBench(state, 512ull << 30); }
BENCHMARK(BM_Mount512GB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mount2TB(benchmark::State &state) { MountBench(state, 2ull << 40); }
BENCHMARK(BM_Mount2TB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
        {"free count 2 TB / plain scan", "BM_FillFreeCache2TB", "BM_PlainScan2TB", 4.0},
        // The fair peer reads the same bytes into a table of the same size,
        // as a mount must hold it; dd streams them through one small
        // buffer that never leaves the cache, shown for information.
        {"read FAT 512 GB / pread, same buffer", "BM_ReadFAT512GB", "BM_PreadFAT512GB", 1.5},
        {"read FAT 512 GB / dd", "BM_ReadFAT512GB", "BM_DdFAT512GB", 0},
                         });
}
