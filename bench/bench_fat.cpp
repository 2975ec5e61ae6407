// Native volumes on large disks: a free-cluster cache refill (with its full
// free count) over a table the size of a 2 TB VEDEZI04 disk beside a plain
// scan of an array of the same size; reading the FAT of a 0.5 TB sparse
// disk image (with its link tables and free count) beside a pread of the
// same bytes into a table of the same size, once into a plain calloc
// buffer and once into one that takes large pages as the table does (goal:
// at most 1.5 times each), dd of the same region shown beside it; mount
// time and peak resident size on 0.5 and 2 TB images.
//
// Each image is made once a run and shared by every turn of the benchmarks
// that use it: the pairs run interleaved, five turns a side, and making a
// sparse terabyte image with its table for each turn took most of the
// run's time (ten minutes beside a busy loop) without being measured. None
// of the measured work changes what it reads: a free count and a table
// read only read, and each mount is undone before the next.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <map>
#include <memory>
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

// The images of this run, made on first use and removed by Release.
struct Images {
    // A 2 TB disk in use whose table was written, then read back whole,
    // as a mount holds it.
    std::unique_ptr<Disk> table2TB;
    std::unique_ptr<DOS32FAT> fat2TB;
    // The same number of 32-bit entries as that table, in a plain array.
    std::vector<uint32_t> plain2TB;
    // A 0.5 TB disk with its table written: what the table read, dd and
    // pread read, the same bytes for each.
    std::unique_ptr<Disk> table512GB;
    // Formatted disks for the mounts, left unmounted, by size in bytes.
    std::map<uint64_t, std::unique_ptr<Disk>> formatted;
};

Images &TheImages()
{
    static Images images;
    return images;
}

// Removes every image; main calls it after the last benchmark.
// The table goes before the disk it stands on.
void Release()
{
    Images &im = TheImages();
    im.fat2TB.reset();
    im.table2TB.reset();
    im.table512GB.reset();
    im.formatted.clear();
    im.plain2TB = {};
}

DOS32FAT &Table2TB()
{
    Images &im = TheImages();
    if (!im.fat2TB) {
        im.table2TB = std::make_unique<Disk>(2ull << 40, 4);
        im.fat2TB = std::make_unique<DOS32FAT>(&im.table2TB->volume, 0);
        im.fat2TB->Initialize();
        // A disk in use: one cluster in 64 taken, spread over the whole
        // table, so the count reads every part of it (an untouched part of
        // an empty table is counted free without reading).
        for (uint32_t c = 2; c < im.fat2TB->NumClusters(); c += 64)
            im.fat2TB->SetNextCluster(c, im.fat2TB->LastValue());
        if (im.fat2TB->Write() != 0 || im.fat2TB->Read() != 0)
            std::abort();
    }
    return *im.fat2TB;
}

Disk &Table512GB()
{
    Images &im = TheImages();
    if (!im.table512GB) {
        im.table512GB = std::make_unique<Disk>(512ull << 30, 4);
        DOS32FAT fat(&im.table512GB->volume, 0);
        fat.Initialize();
        if (fat.Write() != 0)
            std::abort();
    }
    return *im.table512GB;
}

// A formatted audio disk of `bytes`, unmounted; nullptr when the format
// failed.
Disk *Formatted(uint64_t bytes)
{
    std::unique_ptr<Disk> &disk = TheImages().formatted[bytes];
    if (!disk) {
        auto made = std::make_unique<Disk>(bytes, 4);
        made->volume.IsAudioVolume(1);
        if (made->volume.Initialize("!MORVA!", 512) != 0)
            return nullptr;
        if (made->volume.Unmount(0) != err::NoError)
            std::abort();  // the timed mounts need it unmounted
        disk = std::move(made);
    }
    return disk.get();
}

void BM_FillFreeCache2TB(benchmark::State &state)
{
    DOS32FAT &fat = Table2TB();
    for (auto _ : state)
        fat.FillFreeCache(true);
    state.counters["clusters"] = double(fat.NumClusters());
}
BENCHMARK(BM_FillFreeCache2TB)->Unit(benchmark::kMillisecond);

void BM_PlainScan2TB(benchmark::State &state)
{
    std::vector<uint32_t> &table = TheImages().plain2TB;
    table.resize(size_t((2ull << 40) / 32768 / 4), 0);
    for (auto _ : state) {
        uint64_t free = 0;
        for (uint32_t v : table)
            free += (v & 0x0FFFFFFF) == 0;
        benchmark::DoNotOptimize(free);
    }
}
BENCHMARK(BM_PlainScan2TB)->Unit(benchmark::kMillisecond);

// One table read a turn: the pairs take five turns a side and judge the
// medians, and beside a busy loop one read of the table takes seconds of
// wall time.
void BM_ReadFAT512GB(benchmark::State &state)
{
    Disk &disk = Table512GB();
    for (auto _ : state) {
        DOS32FAT fat(&disk.volume, 0);
        if (fat.Read() != 0)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ReadFAT512GB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DdFAT512GB(benchmark::State &state)
{
    Disk &disk = Table512GB();
    BootSector *bs = disk.volume.BootSector();
    std::string cmd = "dd if=" + disk.path + " of=/dev/null bs=1M iflag=skip_bytes,count_bytes skip=" +
                      std::to_string(bs->FirstFATSector() * 512) +
                      " count=" + std::to_string(uint64_t(bs->SectorsPerFAT()) * 512) + " status=none";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("dd failed");
}
BENCHMARK(BM_DdFAT512GB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The table's bytes read in this process into a buffer of its size, fresh
// each time (pread(2) in 128 KiB steps, the sector layer's largest
// request): the read alone, without the back links and the free count a
// table read also builds. The buffer comes from calloc, as the table's
// does: a large one comes as fresh pages that only the read touches (a
// vector would clear it first). With `largePages` it is also advised to
// take large pages, as the table is before it is read.
void PreadTable(benchmark::State &state, bool largePages)
{
    Disk &disk = Table512GB();
    BootSector *bs = disk.volume.BootSector();
    const uint64_t first = uint64_t(bs->FirstFATSector()) * 512, bytes = uint64_t(bs->SectorsPerFAT()) * 512;
    int fd = ::open(disk.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the image");
        return;
    }
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    for (auto _ : state) {
        auto *table = static_cast<uint8_t *>(std::calloc(size_t(bytes), 1));
        if (!table) {
            state.SkipWithError("no memory");
            break;
        }
        if (largePages) {
            const uintptr_t from = (uintptr_t(table) + page - 1) / page * page;
            const uintptr_t to = (uintptr_t(table) + bytes) / page * page;
            (void)::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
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

void BM_PreadFAT512GB(benchmark::State &state) { PreadTable(state, false); }
BENCHMARK(BM_PreadFAT512GB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PreadLargePagesFAT512GB(benchmark::State &state) { PreadTable(state, true); }
BENCHMARK(BM_PreadLargePagesFAT512GB)->Unit(benchmark::kMillisecond)->Iterations(1);

// Mounting a formatted disk: boot sector, table and root folder. The peak
// resident size of the process is reported beside the time.
void MountBench(benchmark::State &state, uint64_t bytes)
{
    Disk *disk = Formatted(bytes);
    if (!disk) {
        state.SkipWithError("format failed");
        return;
    }
    for (auto _ : state) {
        if (disk->volume.Mount(0) != 0)
            state.SkipWithError("mount failed");
        if (disk->volume.Unmount(1) != err::NoError)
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
    const int rc = peerrun::Main(
        argc, argv,
        {
            {"free count 2 TB / plain scan", "BM_FillFreeCache2TB", "BM_PlainScan2TB", 4.0},
            // The fair peer reads the same bytes into a table of the same size,
            // as a mount must hold it; dd streams them through one small
            // buffer that never leaves the cache, shown for information.
            // Judged on processor time: both read on this thread, and the
            // wall time of reading half a gigabyte of pages swung 1.15-2.2x
            // between runs with the machine's load.
            {"read FAT 512 GB / pread, same buffer", "BM_ReadFAT512GB", "BM_PreadFAT512GB", 1.5, true},
            // The same read into a buffer that takes large pages as the table
            // does: what the links and the free count cost beside the read.
            {"read FAT 512 GB / pread, large pages", "BM_ReadFAT512GB", "BM_PreadLargePagesFAT512GB", 1.5, true},
            {"read FAT 512 GB / dd", "BM_ReadFAT512GB", "BM_DdFAT512GB", 0},
        });
    Release();
    return rc;
}
