// Record file throughput: a song-sized record set (200 records of 20
// fields) saved and loaded in the text and the binary form, each beside a
// plain write (one write of the same bytes to a temporary file, then a
// rename) or a plain read (one read of the whole file) in the same run. The
// ratios at the end are the figures to watch: save at most 1.5 times a plain
// write, text load at most 20 times a plain read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "model/SampleNumber.h"
#include "platform/Folders.h"

namespace {

struct Home {
    Home()
    {
        char tmpl[] = "/tmp/morva-bench-XXXXXX";
        path = mkdtemp(tmpl);
        setenv("MORVA_ROOT", path.c_str(), 1);
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
        FileSystem::Init();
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
    s.Close();
    return st;
}

std::string FileBytes(const std::string &hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class Stream>
void BM_Save(benchmark::State &state, const char *name)
{
    Home home;
    HostVolume volume(15, 5);
    for (auto _ : state) {
        Stream s(&volume, name, 0x124, FileStream::kWrite);
        if (Save(s) != 0)
            state.SkipWithError("save failed");
    }
}

template <class Stream>
void BM_Load(benchmark::State &state, const char *name)
{
    Home home;
    HostVolume volume(15, 5);
    {
        Stream s(&volume, name, 0x124, FileStream::kWrite);
        Save(s);
    }
    for (auto _ : state) {
        Stream s(&volume, name, 0x124, FileStream::kRead);
        if (Load(s) != 0)
            state.SkipWithError("load failed");
    }
}

// The same bytes as the stream's save, written with one write call to a
// temporary file and renamed over the target: what a save cannot beat.
template <class Stream>
void BM_PlainWrite(benchmark::State &state, const char *name)
{
    Home home;
    HostVolume volume(15, 5);
    {
        Stream s(&volume, name, 0x124, FileStream::kWrite);
        Save(s);
    }
    const std::string target = platform::MapPath(name);
    const std::string bytes = FileBytes(target);
    const std::string temp = target + ".plain";
    for (auto _ : state) {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        ok = fd >= 0 && ::close(fd) == 0 && ok;
        if (!ok || std::rename(temp.c_str(), target.c_str()) != 0)
            state.SkipWithError("plain write failed");
    }
    state.counters["bytes"] = double(bytes.size());
}

// One read of the whole file the stream loads.
template <class Stream>
void BM_PlainRead(benchmark::State &state, const char *name)
{
    Home home;
    HostVolume volume(15, 5);
    {
        Stream s(&volume, name, 0x124, FileStream::kWrite);
        Save(s);
    }
    const std::string target = platform::MapPath(name);
    std::vector<char> buffer(size_t(std::filesystem::file_size(target)) + 1);
    for (auto _ : state) {
        int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? ::read(fd, buffer.data(), buffer.size()) : -1;
        if (fd >= 0)
            ::close(fd);
        if (n <= 0)
            state.SkipWithError("plain read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}

constexpr const char *kText = "/boot/home/SONG.TXT";
constexpr const char *kBinary = "/boot/home/SONG.BIN";

void BM_SaveText(benchmark::State &s) { BM_Save<TextFileStream>(s, kText); }
void BM_PlainWriteText(benchmark::State &s) { BM_PlainWrite<TextFileStream>(s, kText); }
void BM_SaveBinary(benchmark::State &s) { BM_Save<BinaryFileStream>(s, kBinary); }
void BM_PlainWriteBinary(benchmark::State &s) { BM_PlainWrite<BinaryFileStream>(s, kBinary); }
void BM_LoadText(benchmark::State &s) { BM_Load<TextFileStream>(s, kText); }
void BM_PlainReadText(benchmark::State &s) { BM_PlainRead<TextFileStream>(s, kText); }
void BM_LoadBinary(benchmark::State &s) { BM_Load<BinaryFileStream>(s, kBinary); }
void BM_PlainReadBinary(benchmark::State &s) { BM_PlainRead<BinaryFileStream>(s, kBinary); }
BENCHMARK(BM_SaveText)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainWriteText)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveBinary)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainWriteBinary)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadText)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainReadText)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadBinary)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainReadBinary)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (!run.error_occurred && run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Ratio {
        const char *what, *stream, *plain;
        double goal;
    } ratios[] = {
        {"text save / plain write", "BM_SaveText", "BM_PlainWriteText", 1.5},
        {"binary save / plain write", "BM_SaveBinary", "BM_PlainWriteBinary", 1.5},
        {"text load / plain read", "BM_LoadText", "BM_PlainReadText", 20},
        {"binary load / plain read", "BM_LoadBinary", "BM_PlainReadBinary", 0},
    };
    std::printf("\nSide by side in this run (medians of 5):\n");
    for (const Ratio &r : ratios) {
        auto a = reporter.times.find(r.stream), b = reporter.times.find(r.plain);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0)
            continue;
        double ratio = a->second / b->second;
        if (r.goal > 0)
            std::printf("  %-26s %7.2fx   (goal <= %.1fx: %s)\n", r.what, ratio, r.goal, ratio <= r.goal ? "met" : "NOT met");
        else
            std::printf("  %-26s %7.2fx\n", r.what, ratio);
    }
    benchmark::Shutdown();
    return 0;
}
