// Rewriting and marking a large project's regions: 500,000 regions on 48
// tracks over 50,000 audio files. FileMap::Map through a map of 50,000
// pairs (there and back, so every pass maps every region), beside a pass
// through a hash table built from the same pairs keeping the first match
// in entry order; ClusterMap marking of every region (each file's chain
// read once from a FAT32 volume), beside a pass marking into chains kept
// in a hash table, read the same way.
//
// The Google Benchmark runs show each pass on its own. The verdicts come
// from passes taken in turns, one of ours and one of the peer's (the peer
// first in every other round), 11 of each, on maps and tables built once
// for both: each pass takes a few tens of milliseconds, so a pair of turns
// meets the same machine. A pass is single-threaded work; it is judged on
// the thread's processor time, as on a machine with more runnable work
// than cores its wall time counts the time slices other processes take,
// which fall on either side by chance. Wall times are printed beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/RI8.h"

#include "PeerMain.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "model/ClusterMap.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "model/RegionList.h"

#include "BenchDisk.h"

namespace {

constexpr int kFiles = 50000;
constexpr int kRegions = 500000;
constexpr int kTracks = 48;
constexpr unsigned long kMoved = 0x100000;  // Map moves file n to n + kMoved and back

// The volume with an AUDIO folder of kFiles files of one to four clusters;
// file numbers are the entries' positions in the folder.
struct AudioDisk {
    AudioDisk() : disk(6ull << 30, 1)
    {
        disk.volume.IsAudioVolume(1);
        if (disk.volume.Initialize("BENCH", 512) != 0 || disk.volume.CreateDir("\\AUDIO", 0, false) != 0)
            std::abort();
        audio = disk.volume.LoadDir("\\AUDIO\\*.*");
        if (!audio)
            std::abort();
        std::mt19937 rng(7);
        char name[16];
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "%08X", i);
            DirEntry *e = audio->CreateEntry(name, "SND", 0, 1);
            if (!e)
                std::abort();
            AudioFile take(&disk.volume, audio, e);
            const int clusters = 1 + int(rng() % 4);
            for (int c = 0; c < clusters; ++c) {
                unsigned long raw = 0;
                unsigned long id = take.GetRawAudioCluster(&raw).ID();
                int flags = 0;
                if (take.AddCluster(&id, 0, &flags) != 0)
                    std::abort();
            }
            files.push_back({FileID((unsigned long)audio->EntryIndex(e)), clusters});
        }
        if (disk.volume.Update(1) != 0)
            std::abort();
    }
    ~AudioDisk() { audio->DecLockCount(); }

    benchdisk::Disk disk;
    Directory *audio = nullptr;
    struct File {
        FileID id;
        int clusters;
    };
    std::vector<File> files;
};

AudioDisk &Disk()
{
    static AudioDisk disk;
    return disk;
}

// The engine as far as marking needs it: files opened by their number.
class BenchEngine : public RI8 {
public:
    explicit BenchEngine(AudioDisk &d) : d(d) { theRI8 = this; }
    ~BenchEngine() override { theRI8 = nullptr; }
    AudioFile *GetFile(FileID fid) override
    {
        DirEntry *e = d.audio->Entry(int(fid.FileNum()));
        return e ? new AudioFile(&d.disk.volume, d.audio, e) : nullptr;
    }

private:
    AudioDisk &d;
};

// The project: kRegions short regions spread over the tracks, each inside
// one random file.
struct Project {
    explicit Project(AudioDisk &d)
    {
        Region::Init();
        std::mt19937 rng(11);
        Region probe(SampleNumber(0), FileID(1ul), SampleNumber(0), SampleNumber(1));
        const long long spc = (long long)probe.SamplesPerCluster();
        for (auto &list : lists)
            list = std::make_unique<RegionList>(10);
        long long at[kTracks] = {};
        for (int i = 0; i < kRegions; ++i) {
            const AudioDisk::File &f = d.files[rng() % d.files.size()];
            const long long offset =
                (long long)(rng() % unsigned(f.clusters)) * spc + (long long)(rng() % unsigned(spc / 2));
            const long long length = 1 + (long long)(rng() % unsigned(spc / 2));
            const int track = i % kTracks;
            lists[track]->AddTail(new Region(SampleNumber(at[track]), f.id, SampleNumber(offset), SampleNumber(length)),
                                  DelRegion);
            at[track] += length + 1000;
        }
    }
    ~Project()
    {
        for (auto &list : lists)
            list->DestroyAll();
    }
    std::unique_ptr<RegionList> lists[kTracks];
};

Project &TheProject()
{
    static Project project(Disk());
    return project;
}

// The maps of one rewrite there and back, and hash tables of the same
// pairs, the first pair of a file in entry order winning; built once.
struct Maps {
    Maps()
    {
        for (const AudioDisk::File &f : Disk().files) {
            there.Add(f.id.ID(), f.id.ID() + kMoved);
            back.Add(f.id.ID() + kMoved, f.id.ID());
        }
        thereTable = Table(there);
        backTable = Table(back);
    }
    using HashTable = std::unordered_map<unsigned long, unsigned long>;
    static HashTable Table(const FileMap &map)
    {
        HashTable t;
        for (int i = 0; i < map.Count(); ++i)
            t.emplace(map.Entry(i)->oldID.ID(), map.Entry(i)->newID.ID());
        return t;
    }
    FileMap there, back;
    HashTable thereTable, backTable;
};

Maps &TheMaps()
{
    static Maps maps;
    return maps;
}

// Every region mapped there and back through FileMap::Map.
bool FileMapPass()
{
    Project &p = TheProject();
    Maps &m = TheMaps();
    for (int t = 0; t < kTracks; ++t) {
        m.there.LocalTrack(t);
        p.lists[t]->Map(&m.there);
    }
    for (int t = 0; t < kTracks; ++t) {
        m.back.LocalTrack(t);
        p.lists[t]->Map(&m.back);
    }
    return true;
}

// The same rewrite through the hash tables.
bool HashMapPass()
{
    Project &p = TheProject();
    Maps &m = TheMaps();
    auto pass = [&](const Maps::HashTable &t) {
        for (auto &list : p.lists)
            for (void *pos = list->GetHeadPosition(); pos;) {
                Region *r = list->GetNext(pos);
                auto it = t.find(r->File().ID());
                if (it != t.end())
                    r->File(FileID(it->second));
            }
    };
    pass(m.thereTable);
    pass(m.backTable);
    return true;
}

// Every region marked in a new ClusterMap; false when marking failed.
bool ClusterMapPass()
{
    Project &p = TheProject();
    BenchEngine engine(Disk());
    ClusterMap map;
    for (auto &list : p.lists)
        if (list->MarkRegions(&map) != 0)
            return false;
    benchmark::DoNotOptimize(map.FileCount());
    return true;
}

// The same marks in chains kept in a hash table, each read the same way.
bool HashMarkPass()
{
    Project &p = TheProject();
    BenchEngine engine(Disk());
    std::unordered_map<unsigned long, std::vector<uint32_t>> chains;
    for (auto &list : p.lists)
        for (void *pos = list->GetHeadPosition(); pos;) {
            Region *r = list->GetNext(pos);
            auto [it, added] = chains.try_emplace(r->File().ID());
            std::vector<uint32_t> &chain = it->second;
            if (added) {
                std::unique_ptr<AudioFile> f(engine.GetFile(r->File()));
                if (!f)
                    return false;
                unsigned long n = f->Dir()->ClusterCount(f->Entry());
                unsigned long c = f->FirstAudioCluster();
                chain.resize(n);
                for (unsigned long i = 0; i < n; ++i) {
                    chain[i] = uint32_t(c);
                    if (i + 1 < n)
                        c = f->NextCluster(c, 1);
                }
            }
            long long first = r->ClusterOffset(r->StartSample());
            long long n = r->ClusterCount();
            for (long long i = first; i < first + n && i < (long long)chain.size(); ++i)
                chain[size_t(i)] |= ChainMap::kUsedMask;
        }
    benchmark::DoNotOptimize(chains.size());
    return true;
}

// A Google Benchmark of one pass.
void Passes(benchmark::State &state, bool (*pass)(), long long items, const char *label)
{
    for (auto _ : state)
        if (!pass())
            state.SkipWithError("the pass failed");
    state.SetItemsProcessed(state.iterations() * items);
    state.SetLabel(label);
}

void BM_FileMapMap(benchmark::State &state)
{
    Passes(state, FileMapPass, 2 * kRegions, "50,000 pairs, 500,000 regions there and back");
}
BENCHMARK(BM_FileMapMap)->Unit(benchmark::kMillisecond);

void BM_HashMapPass(benchmark::State &state)
{
    Passes(state, HashMapPass, 2 * kRegions, "hash table of the same pairs");
}
BENCHMARK(BM_HashMapPass)->Unit(benchmark::kMillisecond);

void BM_ClusterMapMark(benchmark::State &state)
{
    Passes(state, ClusterMapPass, kRegions, "500,000 regions over 50,000 files");
}
BENCHMARK(BM_ClusterMapMark)->Unit(benchmark::kMillisecond);

void BM_HashMarkPass(benchmark::State &state) { Passes(state, HashMarkPass, kRegions, "hash table of chains"); }
BENCHMARK(BM_HashMarkPass)->Unit(benchmark::kMillisecond);

struct Pair {
    const char *what;
    const char *project, *peer;  // the passes' benchmark names
    bool (*projectPass)();
    bool (*peerPass)();
    double goal;  // project processor time / peer processor time at most
};

// One verdict per pair the filter selects, from passes taken in turns;
// false when a goal is missed or a pass failed.
bool Verdicts(const std::string &filter)
{
    constexpr int kRounds = 11;
    const Pair pairs[] = {
        {"FileMap::Map / hash table", "BM_FileMapMap", "BM_HashMapPass", FileMapPass, HashMapPass, 2.0},
        {"ClusterMap marking / hash chains", "BM_ClusterMapMark", "BM_HashMarkPass", ClusterMapPass, HashMarkPass, 2.0},
    };
    bool met = true;
    std::printf("\nProject beside peer, one pass each in turn, medians of %d passes a side:\n", kRounds);
    for (const Pair &p : pairs) {
        if (!peerrun::Selected(filter, p.project) && !peerrun::Selected(filter, p.peer))
            continue;
        // One untimed pass each first: the volume's cache and the allocator
        // settle, as they are for every later pass.
        if (!p.projectPass() || !p.peerPass()) {
            std::printf("  %-34s FAILED (a pass failed)\n", p.what);
            met = false;
            continue;
        }
        peerrun::Side project, peer;
        peerrun::Interleave(
            kRounds, [&] { return peerrun::Time(p.projectPass); }, [&] { return peerrun::Time(p.peerPass); }, &project,
            &peer);
        if (project.failures || peer.failures || project.seconds.empty() || peer.seconds.empty()) {
            std::printf("  %-34s FAILED (%d and %d passes failed)\n", p.what, project.failures, peer.failures);
            met = false;
            continue;
        }
        const double wall = project.MedianSeconds(), peerWall = peer.MedianSeconds();
        const double cpu = project.MedianCpuSeconds(), peerCpu = peer.MedianCpuSeconds();
        std::printf("  %-34s %s %.1f ms beside %s %.1f ms wall (%.2fx, for information)\n", p.what, p.project,
                    wall * 1e3, p.peer, peerWall * 1e3, peerWall > 0 ? wall / peerWall : 0);
        std::printf("  %-34s %s %.1f ms beside %s %.1f ms processor\n", p.what, p.project, cpu * 1e3, p.peer,
                    peerCpu * 1e3);
        met &= peerrun::Verdict((std::string(p.what) + ", processor").c_str(), peerCpu > 0 ? cpu / peerCpu : 0, p.goal);
    }
    return met;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args = peerrun::WithMinTime(argc, argv);
    argc = int(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The volume, the project and the maps are built before any timing.
    TheProject();
    TheMaps();
    benchmark::RunSpecifiedBenchmarks();
    Verdicts(benchmark::GetBenchmarkFilter());
    benchmark::Shutdown();
    return 0;
}
