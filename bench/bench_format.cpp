// Formatting a large disk as a whole process: this program formats a sparse
// image when called as `bench_format --format <image> <metaclusters>`
// (boot area, both table copies, root folder and label), and the bench
// runs that beside `mkfs.fat -F32` of an image of the same size, each a
// fresh sparse file, interleaved five times (one series of mkfs.fat runs
// for both kinds of volume). Start-up and exit of both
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
#include <vector>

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

// One kind of volume the project formats: its metaclusters and its name.
struct Kind {
    uint32_t meta;
    const char *what;
    peerrun::Side side;
    double imageMB = 0;
};

// Prints one kind's figures beside the peer's and judges them.
void Report(const Kind &k, const peerrun::Side &peer, double peerMB, uint64_t bytes)
{
    std::printf("%s, %llu GiB sparse image (medians of %zu and %zu runs):\n", k.what, (unsigned long long)(bytes >> 30),
                k.side.seconds.size(), peer.seconds.size());
    std::printf("  format (whole process)  %8.3f s  peak %6.1f MB  image holds %7.1f MB\n", k.side.MedianSeconds(),
                k.side.MedianPeakMB(), k.imageMB);
    std::printf("  mkfs.fat -F32           %8.3f s  peak %6.1f MB  image holds %7.1f MB\n", peer.MedianSeconds(),
                peer.MedianPeakMB(), peerMB);
    if (k.side.failures || peer.failures || k.side.seconds.empty() || peer.seconds.empty()) {
        std::printf("  FAILED: %d format and %d mkfs.fat runs failed\n", k.side.failures, peer.failures);
        return;
    }
    peerrun::Verdict("format / mkfs.fat", k.side.MedianSeconds() / peer.MedianSeconds(), 1.0);
    peerrun::Bound("format peak resident size", k.side.MedianPeakMB(), "MB", 64);
}

// Every kind and mkfs.fat take turns, five rounds, the order turning each
// round so that none is always first after the peer. mkfs.fat does the same
// work for every kind (it knows no metaclusters), so one series of its runs
// is the peer of all of them: its runs take most of this bench's time.
void Compare(const std::string &self, const std::string &dir, uint64_t bytes, std::vector<Kind> kinds)
{
    const std::string ours = dir + "/ours.img", peer = dir + "/peer.img";
    peerrun::Side peerSide;
    double peerMB = 0;
    const size_t turns = kinds.size() + 1;
    for (int round = 0; round < 5; ++round) {
        for (size_t t = 0; t < turns; ++t) {
            const size_t who = (t + size_t(round)) % turns;
            if (who == kinds.size()) {
                MakeSparse(peer, bytes);
                // The same geometry: 512-byte sectors, 32 KiB clusters,
                // partition offset 32 sectors.
                peerSide.Add(peerrun::RunProcess("mkfs.fat -F32 -S 512 -s 64 --offset 32 " + peer));
                peerMB = AllocatedMB(peer);
                continue;
            }
            Kind &k = kinds[who];
            MakeSparse(ours, bytes);
            k.side.Add(peerrun::RunProcess(self + " --format " + ours + " " + std::to_string(k.meta)));
            k.imageMB = AllocatedMB(ours);
        }
    }
    for (const Kind &k : kinds)
        Report(k, peerSide, peerMB, bytes);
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
    Compare(self, dir, 2ull << 40, {{1, "FAT32 volume", {}}, {4, "Recording volume (metaclusters of 4)", {}}});
    std::filesystem::remove_all(dir);
    return 0;
}
