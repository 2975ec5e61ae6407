// Formatting a large disk as a whole process: this program formats a sparse
// image when called as `bench_format --format <image> <metaclusters>`
// (boot area, both table copies, root folder and label), and the bench
// runs that beside `mkfs.fat -F32` of an image of the same size, each a
// fresh sparse file, interleaved five times. Start-up and exit of both
// processes are inside the figure; the peak resident size of each child is
// reported beside its time. Goals: at most the peer's time, under 64 MB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchDisk.h"
#include "PeerRun.h"

namespace {

int FormatImage(const char *path, uint32_t meta)
{
    (void)FileSystem::Init();  // fails only without memory for the manager
    DiskDevice device(0, path);
    device.Initialize();
    uint64_t bytes = std::filesystem::file_size(path);
    benchdisk::BenchVolume volume;
    volume.DeviceID(0, &device);
    volume.Adopt(benchdisk::WriteBootArea(&device, bytes / 512, meta).release());
    int rc = volume.Initialize("BENCH", 512);
    const int unmounted = volume.Unmount(1);  // writes back what the format left
    return rc != 0 ? rc : unmounted;
}

void MakeSparse(const std::string &path, uint64_t bytes)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0)
        std::abort();
    ::close(fd);
}

// Blocks the image holds on the host's disk, in MB.
double AllocatedMB(const std::string &path)
{
    struct ::stat st;
    std::memset(&st, 0, sizeof st);
    return ::stat(path.c_str(), &st) == 0 ? double(st.st_blocks) * 512 / 1048576.0 : -1;
}

void Compare(const std::string &self, const std::string &dir, uint64_t bytes, uint32_t meta, const char *what)
{
    const std::string ours = dir + "/ours.img", peer = dir + "/peer.img";
    double oursMB = 0, peerMB = 0;
    auto project = [&] {
        MakeSparse(ours, bytes);
        peerrun::Sample s = peerrun::RunProcess(self + " --format " + ours + " " + std::to_string(meta));
        oursMB = AllocatedMB(ours);
        return s;
    };
    auto mkfs = [&] {
        MakeSparse(peer, bytes);
        // The same geometry: 512-byte sectors, 32 KiB clusters, partition
        // offset 32 sectors.
        peerrun::Sample s = peerrun::RunProcess("mkfs.fat -F32 -S 512 -s 64 --offset 32 " + peer);
        peerMB = AllocatedMB(peer);
        return s;
    };
    peerrun::Side a, b;
    peerrun::Interleave(5, project, mkfs, &a, &b);
    std::printf("%s, %llu GiB sparse image (medians of %zu and %zu runs):\n", what,
                (unsigned long long)(bytes >> 30), a.seconds.size(), b.seconds.size());
    std::printf("  format (whole process)  %8.3f s  peak %6.1f MB  image holds %7.1f MB\n", a.MedianSeconds(),
                a.MedianPeakMB(), oursMB);
    std::printf("  mkfs.fat -F32           %8.3f s  peak %6.1f MB  image holds %7.1f MB\n", b.MedianSeconds(),
                b.MedianPeakMB(), peerMB);
    if (a.failures || b.failures || a.seconds.empty() || b.seconds.empty()) {
        std::printf("  FAILED: %d format and %d mkfs.fat runs failed\n", a.failures, b.failures);
        return;
    }
    peerrun::Verdict("format / mkfs.fat", a.MedianSeconds() / b.MedianSeconds(), 1.0);
    peerrun::Bound("format peak resident size", a.MedianPeakMB(), "MB", 64);
    std::remove(ours.c_str());
    std::remove(peer.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--format") == 0)
        return FormatImage(argv[2], uint32_t(std::atoi(argv[3]))) == 0 ? 0 : 1;
    char tmpl[] = "/tmp/morva-formatbench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("Formatting beside mkfs.fat, interleaved\n");
    Compare(self, dir, 2ull << 40, 1, "FAT32 volume");
    Compare(self, dir, 2ull << 40, 4, "Recording volume (metaclusters of 4)");
    std::filesystem::remove_all(dir);
    return 0;
}
