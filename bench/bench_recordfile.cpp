// Record file throughput: a song-sized record set (200 records of 20
// fields) saved and loaded in the text and the binary form.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "file/HostVolume.h"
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

void BM_SaveText(benchmark::State &s) { BM_Save<TextFileStream>(s, "/boot/home/SONG.TXT"); }
void BM_SaveBinary(benchmark::State &s) { BM_Save<BinaryFileStream>(s, "/boot/home/SONG.BIN"); }
void BM_LoadText(benchmark::State &s) { BM_Load<TextFileStream>(s, "/boot/home/SONG.TXT"); }
void BM_LoadBinary(benchmark::State &s) { BM_Load<BinaryFileStream>(s, "/boot/home/SONG.BIN"); }
BENCHMARK(BM_SaveText);
BENCHMARK(BM_SaveBinary);
BENCHMARK(BM_LoadText);
BENCHMARK(BM_LoadBinary);

}  // namespace

BENCHMARK_MAIN();
