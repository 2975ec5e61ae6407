// Play streams: the cue of all 48 tracks at 100, 10,000 and 100,000 regions
// per track, beside the engine's fixed cue time, and entries filled per
// second on a track of the smallest regions an edit may leave, beside what
// 48 tracks need in real time.
//
// Every list obeys the edit rules the engine's fill relies on (a region's
// piece in a cluster and a silence between regions hold at least the
// cluster fill minimum, or a silence is whole clusters): the bench checks
// each list before it is timed, so a fill never meets a list no edit could
// have made.
//
// The 48 streams share one region list (one snapshot) to keep the memory of
// 100,000-region tracks small; every stream still builds its own file table
// and finds its own position, which is the per-track cost of a cue.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchDisk.h"
#include "engine/PlayStream.h"
#include "engine/RI8.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "volume/DirMatch.h"

namespace {

using benchdisk::Disk;

constexpr int kRealFiles = 8;
constexpr int kTracks = 48;

// The engine the streams talk to: files open on the bench disk, sends
// succeed at once.
class BenchEngine : public RI8 {
public:
    AudioFile *GetFile(FileID fid) override
    {
        const Entry &e = entries[fid.FileNum() % entries.size()];
        return new AudioFile(volume, e.dir, e.entry);
    }
    err::Code SendMorePlaylists(int, const Playlist *, int) override { return err::NoError; }
    err::Code CuePlayStream(int, unsigned char, unsigned long) override { return err::NoError; }

    struct Entry {
        Directory *dir;
        DirEntry *entry;
    };
    FileVolume *volume = nullptr;
    std::vector<Entry> entries;
};

// The bench disk with kRealFiles audio files of 64 audio clusters each.
struct World {
    World()
    {
        Region::Init();
        disk = std::make_unique<Disk>(4613734ull * 512, 4);
        disk->volume.IsAudioVolume(1);
        if (disk->volume.Initialize("BENCH", 512) != 0 || disk->volume.CreateDir("\\AUDIO", 0, false) != 0)
            std::abort();
        FileSystem::BytesPerCluster(disk->volume.BytesPerAudioCluster());
        engine.volume = &disk->volume;
        for (int f = 0; f < kRealFiles; ++f) {
            char path[32];
            std::snprintf(path, sizeof path, "\\AUDIO\\%08X.SND", f + 1);
            DirMatch match;
            if (disk->volume.CreateFile(path, 0) != 0 || disk->volume.InitFindFirst(&match, path, 0) != 0)
                std::abort();
            BenchEngine::Entry e{match.Dir(), match.FindFirst(0)};
            AudioFile file(&disk->volume, e.dir, e.entry);
            for (int c = 0; c < 64; ++c) {
                unsigned long id = disk->volume.ReservedAudioCluster().ID();
                int flags = RFATFile::kMustBeReserved;
                if (id == 0 || file.AddCluster(&id, 0, &flags) != 0)
                    std::abort();
            }
            engine.entries.push_back(e);
        }
        spc = (long long)FileSystem::SamplesPerCluster(FileSystem::byteRatio);
        theRI8 = &engine;
    }
    ~World() { theRI8 = nullptr; }

    // A list of `count` regions of `length` samples with `gap` between
    // them, each starting on a cluster boundary of its file; file
    // identifiers cycle through `distinctFiles`. Made without the engine so
    // that regions open no files of their own. Aborts on a list that breaks
    // the edit rules: what it would time is no list a user can have.
    std::unique_ptr<RegionList> List(long long count, long long length, long long gap, long long distinctFiles)
    {
        theRI8 = nullptr;
        auto list = std::make_unique<RegionList>(512);
        long long t = (long long)SampleNumber(0).Bias();
        const long long lengthClusters = (length + spc - 1) / spc;
        for (long long i = 0; i < count; ++i) {
            long long offset = ((i * 7919) % (64 - lengthClusters)) * spc;
            list->AddTail(new Region(SampleNumber(t), FileID((unsigned long)(1 + i % distinctFiles)),
                                     SampleNumber(offset), SampleNumber(length)),
                          DelRegion);
            t += length + gap;
        }
        list->PublishFlag(1);
        RegionList::IntegrityOptions rules;
        rules.boundaries = true;
        rules.routine = false;
        if (!list->Integrity(rules)) {
            std::fprintf(stderr, "bench_playstream: the bench's region list breaks the edit rules\n");
            std::abort();
        }
        theRI8 = &engine;
        return list;
    }

    std::unique_ptr<Disk> disk;
    BenchEngine engine;
    long long spc = 0;
};

World &TheWorld()
{
    static World world;
    return world;
}

// InitCue of 48 tracks at random places of a list of state.range(0)
// regions. With state.range(1) set the list is republished before every
// cue (as after an edit), so each stream rebuilds its file table.
void BM_InitCue48Tracks(benchmark::State &state)
{
    World &w = TheWorld();
    const long long regions = state.range(0);
    const bool republish = state.range(1) != 0;
    // Regions of two clusters with a cluster of silence between.
    std::unique_ptr<RegionList> list = w.List(regions, 2 * w.spc, w.spc, 1000);
    std::vector<std::unique_ptr<PlayStream>> streams;
    for (int t = 0; t < kTracks; ++t) {
        streams.push_back(std::make_unique<PlayStream>());
        streams.back()->Track(t);
        streams.back()->RegionList(list.get());
    }
    const long long span = regions * 3 * w.spc;
    // The first cue of each stream opens its files; what is timed is a cue
    // of a playing project (and, republished, a cue after an edit).
    for (auto &s : streams)
        if (s->InitCue(SampleNumber(0).Bias(), 1) != err::NoError)
            std::abort();  // a stream that cannot cue measures nothing
    unsigned long long seed = 12345;
    for (auto _ : state) {
        if (republish)
            list->Publish();
        for (auto &s : streams) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            long long target = (long long)SampleNumber(0).Bias() + (long long)((seed >> 33) % (unsigned long long)span);
            benchmark::DoNotOptimize(s->InitCue(SampleNumber(target), 1));
        }
    }
    state.counters["fixed_cue_ms"] = double(w.engine.FixedCueMicroSecs()) / 1000.0;
    state.SetLabel(republish ? "48 tracks, list republished before each cue" : "48 tracks");
    streams.clear();
    list->DestroyAll();
}
BENCHMARK(BM_InitCue48Tracks)
    ->Args({100, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Entries per second on one track of touching regions of the smallest
// length an edit may leave (the cluster fill minimum): every entry is a
// whole region, and every entry moves to another file.
void BM_EntriesTinyRegions(benchmark::State &state)
{
    World &w = TheWorld();
    const long long length = (long long)RegionList::MinSamplesPerCluster();
    constexpr long long kRegions = 200000;
    std::unique_ptr<RegionList> list = w.List(kRegions, length, 0, 8);
    PlayStream s;
    s.Track(0);
    s.RegionList(list.get());
    const long long first = (long long)SampleNumber(0).Bias();
    if (s.InitCue(SampleNumber(first), 1) != err::NoError)
        std::abort();  // a stream that cannot cue measures nothing
    long long sent = 0;
    for (auto _ : state) {
        if (s.CueSample() > first + (kRegions - 8) * length) {
            state.PauseTiming();
            if (s.InitCue(SampleNumber(first), 1) != err::NoError)
                state.SkipWithError("cue failed");
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(s.MoreLists(0));
        sent += 4;
    }
    state.SetItemsProcessed(sent);
    // 48 tracks at 48 kHz of such regions: one entry per region.
    state.counters["needed_per_second_48_tracks"] = 48.0 * 48000.0 / double(length);
    state.SetLabel("touching regions of the cluster fill minimum");
    list->DestroyAll();
}
BENCHMARK(BM_EntriesTinyRegions);

}  // namespace

BENCHMARK_MAIN();
