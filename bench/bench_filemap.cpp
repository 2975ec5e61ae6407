// Rewriting and marking a large project's regions: 500,000 regions on 48
// tracks over 50,000 audio files. FileMap::Map through a map of 50,000
// pairs (there and back, so every pass maps every region), beside a pass
// through a hash table built from the same pairs keeping the first match
// in entry order; ClusterMap marking of every region (each file's chain
// read once from a FAT32 volume), beside a pass marking into chains kept
// in a hash table, read the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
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

void BM_FileMapMap(benchmark::State &state)
{
    Project &p = TheProject();
    FileMap there, back;
    for (const AudioDisk::File &f : Disk().files) {
        there.Add(f.id.ID(), f.id.ID() + kMoved);
        back.Add(f.id.ID() + kMoved, f.id.ID());
    }
    for (auto _ : state) {
        for (int t = 0; t < kTracks; ++t) {
            there.LocalTrack(t);
            p.lists[t]->Map(&there);
        }
        for (int t = 0; t < kTracks; ++t) {
            back.LocalTrack(t);
            p.lists[t]->Map(&back);
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRegions);
    state.SetLabel("50,000 pairs, 500,000 regions there and back");
}
BENCHMARK(BM_FileMapMap)->Unit(benchmark::kMillisecond);

// The same rewrite through a hash table of the pairs, the first pair of a
// file in entry order winning.
void BM_HashMapPass(benchmark::State &state)
{
    Project &p = TheProject();
    FileMap there, back;
    for (const AudioDisk::File &f : Disk().files) {
        there.Add(f.id.ID(), f.id.ID() + kMoved);
        back.Add(f.id.ID() + kMoved, f.id.ID());
    }
    auto table = [](const FileMap &map) {
        std::unordered_map<unsigned long, unsigned long> t;
        for (int i = 0; i < map.Count(); ++i)
            t.emplace(map.Entry(i)->oldID.ID(), map.Entry(i)->newID.ID());
        return t;
    };
    const auto thereTable = table(there), backTable = table(back);
    auto pass = [&](const std::unordered_map<unsigned long, unsigned long> &t) {
        for (auto &list : p.lists)
            for (void *pos = list->GetHeadPosition(); pos;) {
                Region *r = list->GetNext(pos);
                auto it = t.find(r->File().ID());
                if (it != t.end())
                    r->File(FileID(it->second));
            }
    };
    for (auto _ : state) {
        pass(thereTable);
        pass(backTable);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRegions);
    state.SetLabel("hash table of the same pairs");
}
BENCHMARK(BM_HashMapPass)->Unit(benchmark::kMillisecond);

void BM_ClusterMapMark(benchmark::State &state)
{
    Project &p = TheProject();
    BenchEngine engine(Disk());
    for (auto _ : state) {
        ClusterMap map;
        for (auto &list : p.lists)
            if (list->MarkRegions(&map) != 0)
                state.SkipWithError("marking failed");
        benchmark::DoNotOptimize(map.FileCount());
    }
    state.SetItemsProcessed(state.iterations() * kRegions);
    state.SetLabel("500,000 regions over 50,000 files");
}
BENCHMARK(BM_ClusterMapMark)->Unit(benchmark::kMillisecond);

// The same marks in chains kept in a hash table, each read the same way.
void BM_HashMarkPass(benchmark::State &state)
{
    Project &p = TheProject();
    BenchEngine engine(Disk());
    for (auto _ : state) {
        std::unordered_map<unsigned long, std::vector<uint32_t>> chains;
        for (auto &list : p.lists)
            for (void *pos = list->GetHeadPosition(); pos;) {
                Region *r = list->GetNext(pos);
                auto [it, added] = chains.try_emplace(r->File().ID());
                std::vector<uint32_t> &chain = it->second;
                if (added) {
                    std::unique_ptr<AudioFile> f(engine.GetFile(r->File()));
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
    }
    state.SetItemsProcessed(state.iterations() * kRegions);
    state.SetLabel("hash table of chains");
}
BENCHMARK(BM_HashMarkPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
                             {"FileMap::Map / hash table", "BM_FileMapMap", "BM_HashMapPass", 2.0},
                             {"ClusterMap marking / hash chains", "BM_ClusterMapMark", "BM_HashMarkPass", 2.0},
                         });
}
