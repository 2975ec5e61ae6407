// Record file throughput: a song-sized record set (200 records of 20
// fields) saved and loaded in the text and the binary form, each beside a
// plain write (one write of the same bytes to a temporary file, then a
// rename) or a plain read (one read of the whole file), the two
// interleaved in the same run and judged by their processor time. Goals:
// a text save at most 1.5 times a plain write, a binary save at most 1.0
// times, a text load at most 20 times a plain read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "model/SampleNumber.h"
#include "platform/Folders.h"

#include "PeerRun.h"

namespace {

struct Home {
    Home()
    {
        char tmpl[] = "/tmp/morva-bench-XXXXXX";
        path = mkdtemp(tmpl);
        setenv("MORVA_ROOT", path.c_str(), 1);
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
        (void)FileSystem::Init();  // fails only without memory for the manager
    }
    ~Home() { std::filesystem::remove_all(path); }
    std::string path;
};

constexpr int kRecords = 200;
constexpr int kFields = 20;

int Save(FileStream &s)
{
    int st = s.Open();
    for (int r = 0; st == 0 && r < kRecords; ++r) {
        st = s.WriteHeader("Region");
        for (int f = 0; st == 0 && f < kFields; ++f) {
            SampleNumber n(static_cast<long long>(r) * 1000 + f);
            st = s.Write(&n, "Start");
        }
    }
    int cs = s.Close();
    return st ? st : cs;
}

int Load(FileStream &s)
{
    int st = s.Open();
    s.Sample64Flag(1);
    for (int r = 0; st == 0 && r < kRecords; ++r) {
        st = s.ReadHeader("Region");
        for (int f = 0; st == 0 && f < kFields; ++f) {
            SampleNumber n;
            st = s.Read(&n, "Start", SampleNumber(0), f);
        }
    }
    const int closed = s.Close();
    return st != 0 ? st : closed;
}

std::string FileBytes(const std::string &hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One sample: `batch` saves of a stream, timed together.
template <class Stream>
peerrun::Sample SaveBatch(HostVolume &volume, const char *name, int batch)
{
    return peerrun::Time([&] {
        for (int i = 0; i < batch; ++i) {
            Stream s(&volume, name, 0x124, FileStream::kWrite);
            if (Save(s) != 0)
                return false;
        }
        return true;
    });
}

// The same bytes as the stream's save, written with one write call to a
// temporary file and renamed over the target: what a save cannot beat.
peerrun::Sample PlainWriteBatch(const std::string &target, const std::string &bytes, int batch)
{
    const std::string temp = target + ".plain";
    return peerrun::Time([&] {
        for (int i = 0; i < batch; ++i) {
            int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
            ok = fd >= 0 && ::close(fd) == 0 && ok;
            if (!ok || std::rename(temp.c_str(), target.c_str()) != 0)
                return false;
        }
        return true;
    });
}

template <class Stream>
peerrun::Sample LoadBatch(HostVolume &volume, const char *name, int batch)
{
    return peerrun::Time([&] {
        for (int i = 0; i < batch; ++i) {
            Stream s(&volume, name, 0x124, FileStream::kRead);
            if (Load(s) != 0)
                return false;
        }
        return true;
    });
}

// One read of the whole file the stream loads.
peerrun::Sample PlainReadBatch(const std::string &target, int batch)
{
    std::vector<char> buffer(size_t(std::filesystem::file_size(target)) + 1);
    return peerrun::Time([&] {
        for (int i = 0; i < batch; ++i) {
            int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t n = fd >= 0 ? ::read(fd, buffer.data(), buffer.size()) : -1;
            if (fd >= 0)
                ::close(fd);
            if (n <= 0)
                return false;
        }
        return true;
    });
}

constexpr const char *kText = "/boot/home/SONG.TXT";
constexpr const char *kBinary = "/boot/home/SONG.BIN";
constexpr int kRounds = 41;
constexpr int kBatch = 40;

// Both sides run on this thread in this process, so the verdict compares
// their processor time (PeerRun.h says why); the wall-time ratio is shown
// beside it.
void Report(const char *what, const peerrun::Side &a, const peerrun::Side &b, double goal)
{
    if (a.failures || b.failures || a.seconds.empty() || b.seconds.empty()) {
        std::printf("  %-34s FAILED (%d and %d runs failed)\n", what, a.failures, b.failures);
        return;
    }
    std::printf("  %-34s %8.1f us  beside %8.1f us processor time; wall time %.1f us beside %.1f us (%.2fx)\n", what,
                a.MedianCpuSeconds() / kBatch * 1e6, b.MedianCpuSeconds() / kBatch * 1e6,
                a.MedianSeconds() / kBatch * 1e6, b.MedianSeconds() / kBatch * 1e6,
                a.MedianSeconds() / b.MedianSeconds());
    double ratio = b.MedianCpuSeconds() > 0 ? a.MedianCpuSeconds() / b.MedianCpuSeconds() : 0;
    if (goal > 0)
        peerrun::Verdict(what, ratio, goal);
    else
        std::printf("  %-34s %8.2fx   [%s]\n", what, ratio, peerrun::LoadText().c_str());
}

template <class Stream>
void Compare(const char *name, const char *kind, double saveGoal, double loadGoal)
{
    Home home;
    HostVolume volume(15, 5);
    {
        Stream s(&volume, name, 0x124, FileStream::kWrite);
        Save(s);
    }
    const std::string target = platform::MapPath(name);
    const std::string bytes = FileBytes(target);
    // The plain write goes to a file of its own beside the stream's.
    const std::string plainTarget = target + ".copy";
    std::printf("%s record file, %zu bytes (medians of %d interleaved rounds of %d):\n", kind, bytes.size(), kRounds,
                kBatch);
    peerrun::Side save, write;
    peerrun::Interleave(
        kRounds, [&] { return SaveBatch<Stream>(volume, name, kBatch); },
        [&] { return PlainWriteBatch(plainTarget, bytes, kBatch); }, &save, &write);
    Report((std::string(kind) + " save / plain write").c_str(), save, write, saveGoal);
    peerrun::Side load, read;
    peerrun::Interleave(
        kRounds, [&] { return LoadBatch<Stream>(volume, name, kBatch); },
        [&] { return PlainReadBatch(target, kBatch); }, &load, &read);
    Report((std::string(kind) + " load / plain read").c_str(), load, read, loadGoal);
}

}  // namespace

int main()
{
    std::printf("Record files beside plain writes and reads, interleaved\n");
    Compare<TextFileStream>(kText, "text", 1.5, 20);
    Compare<BinaryFileStream>(kBinary, "binary", 1.0, 0);
    return 0;
}
