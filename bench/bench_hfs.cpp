// A 100 MB file written and read through the classic HFS engine's calls
// (hfs_write, hfs_read, in 64 KiB pieces) on a 1 GB sparse image of a
// simulated disk reached through the SCSI layer, beside dd writing the
// same bytes into the image and reading them back out of it (64 KiB
// blocks) in the same run. Each engine turn also reports the device calls
// it made per megabyte, counted from the disk's request log: the block
// cache's batching shows there (a call moves up to 16 blocks).
//
// The write turn makes the file anew (the old one deleted first) and
// closes it, so its figure holds the allocation, the catalog update and
// the flush; dd writes into the image without any file system.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/CardCount.h"
#include "hfs/HFS.h"
#include "scsi/SCSI.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "storage/Storage.h"

#include "PeerMain.h"

namespace {

constexpr uint64_t kImageBytes = 1ull << 30;
constexpr size_t kFileBytes = 100ul << 20;
constexpr size_t kPiece = 64 << 10;
constexpr int kDevice = 3;
constexpr const char *kDevicePath = "/dev/disk/scsi/0/0/0/raw";

struct Rig {
    Rig()
    {
        char templ[] = "/tmp/morva-bench-hfs-XXXXXX";
        if (!::mkdtemp(templ))
            std::abort();
        dir = templ;
        image = dir + "/hfs.img";
        source = dir + "/source.bin";
        {
            int fd = ::open(image.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, off_t(kImageBytes)) != 0)
                std::abort();
            ::close(fd);
        }
        // Signal, not silence: the same bytes for both sides.
        data.resize(kFileBytes);
        std::mt19937 rng(7);
        for (size_t i = 0; i < data.size(); i += 4) {
            uint32_t v = rng();
            std::memcpy(&data[i], &v, 4);
        }
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));

        sim::DiskConfig config;
        config.image = image;
        config.sizeBytes = kImageBytes;
        device = std::make_shared<sim::DiskImageDevice>(config);
        if (!device->OpenImage())
            std::abort();
        sim::DeviceTable::Instance().Register(kDevicePath, device);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        if (storage->InitializeID(kDevice, kDevicePath) != 0)
            std::abort();
        SCSI::Init();
        SCSI::InitFlag(1);
        if (hfs_format("", 0, 0, "Bench", 0, nullptr, kDevice) != 0)
            std::abort();  // nothing to measure on a disk that did not format
        vol = hfs_mount("", 0, 1, kDevice);
        if (!vol)
            std::abort();
    }
    ~Rig()
    {
        hfs_umountall();
        SCSI::Quit();
        storage.reset();
        sim::DeviceTable::Instance().Unregister(kDevicePath);
        device.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Transfers the disk was sent since the last call.
    size_t Transfers()
    {
        size_t n = 0;
        for (const sim::DeviceRequest &r : device->Log().Requests())
            n += r.kind == sim::DeviceRequest::ReadPos || r.kind == sim::DeviceRequest::WritePos;
        device->Log().Clear();
        return n;
    }

    // Where dd writes and reads: a free stretch of the volume's allocation
    // blocks, far past the trees and the engine's file.
    static long long FileOffset() { return (long long)(kImageBytes - 2 * kFileBytes); }

    std::string dir, image, source;
    std::vector<unsigned char> data;
    std::shared_ptr<sim::DiskImageDevice> device;
    std::unique_ptr<Storage> storage;
    hfsvol *vol = nullptr;
};

// Made at first use and taken down by main, before the process's other
// statics (the unit's debug output among them) go.
Rig *theRig = nullptr;

Rig &TheRig()
{
    if (!theRig)
        theRig = new Rig;
    return *theRig;
}

void BM_HfsWrite(benchmark::State &state)
{
    Rig &rig = TheRig();
    double calls = 0, megabytes = 0;
    for (auto _ : state) {
        hfs_delete(rig.vol, "Bench:take");
        hfsfile *file = hfs_create(rig.vol, "Bench:take", "WAVE", "MRVA");
        if (!file) {
            state.SkipWithError("create failed");
            return;
        }
        rig.Transfers();
        for (size_t at = 0; at < kFileBytes; at += kPiece) {
            if (hfs_write(file, rig.data.data() + at, kPiece) != long(kPiece)) {
                state.SkipWithError("write failed");
                break;
            }
            // The log keeps 4096 requests: counted every megabyte.
            if ((at + kPiece) % (1 << 20) == 0)
                calls += double(rig.Transfers());
        }
        if (hfs_close(file) != 0 || hfs_flush(rig.vol) != 0)
            state.SkipWithError("close failed");
        calls += double(rig.Transfers());
        megabytes += double(kFileBytes >> 20);
    }
    state.counters["device_calls_per_MB"] = calls / megabytes;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_HfsWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HfsRead(benchmark::State &state)
{
    Rig &rig = TheRig();
    if (!hfs_isfile(rig.vol, "Bench:take")) {
        hfsfile *file = hfs_create(rig.vol, "Bench:take", "WAVE", "MRVA");
        if (!file || hfs_write(file, rig.data.data(), kFileBytes) != long(kFileBytes) || hfs_close(file) != 0) {
            state.SkipWithError("no file to read");
            return;
        }
    }
    std::vector<unsigned char> buffer(kPiece);
    double calls = 0, megabytes = 0;
    for (auto _ : state) {
        hfsfile *file = hfs_open(rig.vol, "Bench:take");
        if (!file) {
            state.SkipWithError("open failed");
            return;
        }
        rig.Transfers();
        for (size_t at = 0; at < kFileBytes; at += kPiece) {
            if (hfs_read(file, buffer.data(), kPiece) != long(kPiece)) {
                state.SkipWithError("read failed");
                break;
            }
            if ((at + kPiece) % (1 << 20) == 0)
                calls += double(rig.Transfers());
        }
        hfs_close(file);
        megabytes += double(kFileBytes >> 20);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["device_calls_per_MB"] = calls / megabytes;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_HfsRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's own copy of the same bytes into the image and out of it.
void BM_DdWrite(benchmark::State &state)
{
    Rig &rig = TheRig();
    std::string cmd = "dd if=" + rig.source + " of=" + rig.image +
                      " bs=64k oflag=seek_bytes seek=" + std::to_string(rig.FileOffset()) + " conv=notrunc status=none";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("dd failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_DdWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdRead(benchmark::State &state)
{
    Rig &rig = TheRig();
    std::string cmd = "dd if=" + rig.image +
                      " of=/dev/null bs=64k iflag=skip_bytes,count_bytes skip=" + std::to_string(rig.FileOffset()) +
                      " count=" + std::to_string(kFileBytes) + " status=none";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("dd failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_DdRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    int result = peerrun::Main(argc, argv,
                               {
                                   {"hfs_write 100 MB / dd write", "BM_HfsWrite", "BM_DdWrite", 0},
                                   {"hfs_read 100 MB / dd read", "BM_HfsRead", "BM_DdRead", 0},
                               },
                               5);
    delete theRig;
    theRig = nullptr;
    return result;
}
