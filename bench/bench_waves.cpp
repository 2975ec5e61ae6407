// The waveform overviews on an audio volume, each beside a peer in the same
// run, judged on processor time with the wall time beside it:
//   - making waves (RealRI8B::MakeWaves) over a volume image filled with
//     marked 24-bit files of a sine (10 GB unless MORVA_BENCH_WAVES_GB
//     says otherwise), beside fio reading the same number of bytes of the
//     same image sequentially; each round marks the files again (untimed);
//   - loading the levels of 48 tracks of 1,000 regions each
//     (RI8::GetWaveData), beside pread of the same slot bytes, entry by
//     entry, from a host copy of the volume's waveform file (the same
//     number and sizes of reads, at slots of the same files' clusters).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/RealRI8B.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "grafix/WaveFormCache.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/RTXDriver.h"
#include "volume/FileBuffer.h"

#include "BenchDisk.h"
#include "QuietOutput.h"

#include "PeerMain.h"

namespace {

using benchdisk::Disk;

constexpr int kTracks = 48;
constexpr int kRegions = 1000;
constexpr int kFileClusters = 2048;  // 64 MB files of 32 KiB clusters
constexpr unsigned char kArchive = 0x20;
constexpr unsigned char kWidth24 = 0x18;

unsigned long long VolumeBytes()
{
    const char *text = std::getenv("MORVA_BENCH_WAVES_GB");
    const double gb = text ? std::atof(text) : 10.0;
    return (unsigned long long)((gb > 0 ? gb : 10.0) * double(1ull << 30));
}

// The engine over the bench disk alone: its one volume and held audio
// folder, as group 0's current volume.
class BenchEngine : public RealRI8B {
public:
    BenchEngine() { theRI8 = this; }
    ~BenchEngine() override
    {
        Adopt(nullptr, nullptr);
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    void Adopt(FileVolume *volume, Directory *audio)
    {
        volumes[0] = volume;
        audioDirs[0] = audio;
        groups[0].currentVolume = volume ? 0 : -1;
    }
};

// The volume, its files and the engine, made once.
struct Bench {
    std::unique_ptr<Disk> disk;
    Directory *audio = nullptr;
    std::vector<FileID> files;
    unsigned long long audioBytes = 0;
    std::unique_ptr<WaveFormCache> cache;
    std::unique_ptr<BenchEngine> engine;
    std::unique_ptr<RegionList> lists[kTracks];
    std::string waveCopy;  // the waveform file copied to the host
};

// One cluster of a 24-bit sine whose loudness follows the cluster number.
std::vector<unsigned char> SineCluster(unsigned long bytes, unsigned long n)
{
    std::vector<unsigned char> out(bytes, 0);
    const double amp = 1000.0 + double(n % 60) * 100000.0;
    for (unsigned long s = 0; s * 3 + 3 <= bytes; ++s) {
        const long v = std::lround(amp * std::sin(double(s) * 0.031));
        for (int b = 0; b < 3; ++b)
            out[s * 3 + unsigned(b)] = (unsigned char)((unsigned long)v >> (8 * b));
    }
    return out;
}

void Mark(Bench &b)
{
    for (int i = 2; i < b.audio->EntryCount(); ++i)
        if (DirEntry *e = b.audio->Entry(i); e && !e->IsEmpty()) {
            e->Attrib(uint8_t(e->Attrib() | kArchive));
            e->Extra(0, kWidth24);
        }
}

// Files of kFileClusters clusters until nine tenths of the volume is
// audio, every cluster written.
void Fill(Bench &b)
{
    FileVolume &v = b.disk->volume;
    const unsigned long bpc = v.BytesPerCluster();
    std::vector<std::vector<unsigned char>> sines;
    for (unsigned long n = 0; n < 60; ++n)
        sines.push_back(SineCluster(bpc, n));
    const unsigned long long want = b.disk->volume.FreeKBytes(1) * 1024ull / 10 * 9;
    char name[16];
    for (unsigned id = 2; b.audioBytes + (unsigned long long)kFileClusters * bpc <= want; ++id) {
        std::snprintf(name, sizeof name, "%08X", id);
        DirEntry *e = b.audio->CreateEntry(name, "SND", 0, 0);
        if (!e)
            std::abort();
        AudioFile file(&v, b.audio, e);
        for (int k = 0; k < kFileClusters; ++k) {
            unsigned long c = v.ReservedAudioCluster().ID();
            int flags = RFATFile::kMustBeReserved;
            if (c == 0 || file.AddCluster(&c, 0, &flags) != 0 ||
                v.WriteCluster(sines[size_t(k) % sines.size()].data(), v.LogicalCluster(c)) != 0)
                std::abort();
        }
        file.Size((unsigned long)kFileClusters * bpc);
        b.files.push_back(FileID((unsigned long)id));
        b.audioBytes += (unsigned long long)kFileClusters * bpc;
    }
}

Bench &TheBench()
{
    static Bench *bench = [] {
        auto *b = new Bench;
        const unsigned long long bytes = VolumeBytes();
        b->disk = std::make_unique<Disk>(bytes, 1);
        FileVolume &v = b->disk->volume;
        v.IsAudioVolume(1);
        FileSystem::SampleSize(24);
        if (v.Initialize("BENCH", 512) != 0 || v.CreateDir("\\AUDIO", 0, false) != 0 ||
            v.CreateDir("\\WAVEFORM", 0, false) != 0 ||
            v.ReserveFile("\\WAVEFORM\\WAVE00.RAW", (long long)(bytes / v.BytesPerCluster() * 32)) != 0)
            std::abort();
        b->audio = v.LoadDir("\\AUDIO\\*.*");
        if (!b->audio)
            std::abort();
        Fill(*b);
        if (v.Update(1) != 0)
            std::abort();
        RTXMemory::InstalledMemory(uint64_t(1) << 30);
        b->cache = std::make_unique<WaveFormCache>(kTracks);
        if (b->cache->AllocateTrackBuffers(0, int(v.BytesPerCluster()), 1) == 0)
            std::abort();
        waveFormCache = b->cache.get();
        b->engine = std::make_unique<BenchEngine>();
        b->engine->Adopt(&v, b->audio);
        return b;
    }();
    return *bench;
}

using benchquiet::QuietOutput;

// The waveform file's bytes, read through the volume.
std::vector<unsigned char> WaveBytes(Bench &b)
{
    FileBuffer *file = nullptr;
    if (b.disk->volume.FileOpen(&file, "\\WAVEFORM\\WAVE00.RAW", FileBuffer::kRead, false, false) != 0 || !file)
        return {};
    std::vector<unsigned char> bytes(size_t(file->FileSize()));
    int done = 0;
    (void)file->Read(bytes.data(), int(bytes.size()), &done);
    if (b.disk->volume.FileClose(file) != 0)
        delete file;
    bytes.resize(size_t(std::max(done, 0)));
    return bytes;
}

// Slot bytes that hold a level (neither unknown nor silent): a run that
// made none measured nothing.
long MadeLevels(Bench &b)
{
    long n = 0;
    for (unsigned char c : WaveBytes(b))
        n += c != 0xFF && c != 0;
    return n;
}

void BM_MakeWaves(benchmark::State &state)
{
    Bench &b = TheBench();
    for (int t = 0; t < kTracks; ++t)
        (void)b.engine->SetRegionList(t, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        Mark(b);
        QuietOutput quiet;
        state.ResumeTiming();
        if (b.engine->MakeWaves(nullptr, 0) != 0)
            state.SkipWithError("MakeWaves failed");
    }
    if (MadeLevels(b) == 0)
        state.SkipWithError("no levels made");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.audioBytes));
}
BENCHMARK(BM_MakeWaves)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1);

void BM_FioRead(benchmark::State &state)
{
    Bench &b = TheBench();
    const std::string fio = "fio --name=waves --filename=" + b.disk->path +
                            " --rw=read --bs=1M --size=" + std::to_string(b.audioBytes) +
                            " --ioengine=psync --output=/dev/null > /dev/null 2>&1";
    double cpu = 0;
    for (auto _ : state)
        if (!peerrun::ChildCpu(fio, &cpu))
            state.SkipWithError("fio failed");
    peerrun::ReportChildCpu(state, cpu);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.audioBytes));
}
BENCHMARK(BM_FioRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1);

// 48 tracks of 1,000 one-cluster regions each, every region from inside a
// cluster of one of the files, so each loads two entries.
void MakeLists(Bench &b)
{
    if (b.lists[0])
        return;
    const long long spc = (long long)b.disk->volume.SamplesPerCluster();
    for (int t = 0; t < kTracks; ++t) {
        b.lists[t] = std::make_unique<RegionList>(10);
        for (int r = 0; r < kRegions; ++r) {
            const FileID fid = b.files[size_t(t * kRegions + r) % b.files.size()];
            const long long offset = (long long)((t * 7 + r) % (kFileClusters - 1)) * spc + 5000;
            const long long start = (long long)r * 2 * spc;
            b.lists[t]->AddTail(new Region(SampleNumber(start).Bias(), fid, SampleNumber(offset), SampleNumber(spc)),
                                DelRegion);
        }
    }
}

void BM_GetWaveData(benchmark::State &state)
{
    Bench &b = TheBench();
    MakeLists(b);
    for (int t = 0; t < kTracks; ++t)
        (void)b.engine->SetRegionList(t, b.lists[t].get());
    for (auto _ : state) {
        QuietOutput quiet;
        b.engine->GetWaveData();
    }
    for (int t = 0; t < kTracks; ++t)
        (void)b.engine->SetRegionList(t, nullptr);
}
BENCHMARK(BM_GetWaveData)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same reads the load makes (each entry's levels from its slot), as
// pread calls on a host copy of the waveform file.
void BM_PreadSlots(benchmark::State &state)
{
    Bench &b = TheBench();
    MakeLists(b);
    if (b.waveCopy.empty()) {
        b.waveCopy = b.disk->dir + "/wave.raw";
        const std::vector<unsigned char> bytes = WaveBytes(b);
        FILE *out = std::fopen(b.waveCopy.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
            state.SkipWithError("no waveform copy");
        if (out)
            std::fclose(out);
    }
    // Per entry: the slot's offset and the bytes read; two a region.
    struct Read {
        off_t at;
        size_t count;
    };
    std::vector<Read> reads;
    const long long spc = (long long)b.disk->volume.SamplesPerCluster();
    const int slot = waveFormCache->WaveBytesPerCluster();
    for (int t = 0; t < kTracks; ++t)
        for (int r = 0; r < kRegions; ++r) {
            const long long cluster = 2 + (long long)((t * 7 + r) % (kFileClusters - 1));
            const int o = WaveFormCache::SampleToIndex(SampleNumber(5000), 1);
            const int levels = WaveFormCache::SampleToIndex(SampleNumber(spc), 0) + 1;
            reads.push_back({off_t(cluster * slot + o), size_t(levels - o)});
            reads.push_back({off_t((cluster + 1) * slot), size_t(o)});
        }
    std::vector<unsigned char> levels(size_t(waveFormCache->TrackSize(0)) + 256);
    for (auto _ : state) {
        int fd = ::open(b.waveCopy.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("no waveform copy");
            break;
        }
        size_t at = 0;
        for (const Read &r : reads) {
            if (::pread(fd, levels.data() + (at % 4096), r.count, r.at) < 0)
                state.SkipWithError("pread failed");
            at += r.count;
        }
        ::close(fd);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreadSlots)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char **argv)
{
    Region::Init();
    const int status =
        peerrun::Main(argc, argv,
                      {
                          {"make waves / fio sequential read", "BM_MakeWaves", "BM_FioRead", 4.0, true},
                          {"load 48 x 1000 regions / pread", "BM_GetWaveData", "BM_PreadSlots", 3.0, true},
                      });
    Region::Quit();
    return status;
}
