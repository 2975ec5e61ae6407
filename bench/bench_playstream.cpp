// Play streams: the cue of all 48 tracks at 100, 10,000 and 100,000 regions
// per track, beside the engine's fixed cue time, and entries filled per
// second on a track of tiny regions, beside what 48 tracks need in real
// time.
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
    // them; file identifiers cycle through `distinctFiles`. Made without the
    // engine so that regions open no files of their own.
    std::unique_ptr<RegionList> List(long long count, long long length, long long gap, long long distinctFiles)
    {
        theRI8 = nullptr;
        auto list = std::make_unique<RegionList>(512);
        long long t = (long long)SampleNumber(0).Bias();
        const long long fileSamples = 64 * spc;
        for (long long i = 0; i < count; ++i) {
            long long offset = (i * 7919 * 16) % (fileSamples - length);
            list->AddTail(new Region(SampleNumber(t), FileID((unsigned long)(1 + i % distinctFiles)),
                                     SampleNumber(offset), SampleNumber(length)),
                          DelRegion);
            t += length + gap;
        }
        list->PublishFlag(1);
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
    std::unique_ptr<RegionList> list = w.List(regions, w.spc / 2, w.spc / 4, 1000);
    std::vector<std::unique_ptr<PlayStream>> streams;
    for (int t = 0; t < kTracks; ++t) {
        streams.push_back(std::make_unique<PlayStream>());
        streams.back()->Track(t);
        streams.back()->RegionList(list.get());
    }
    const long long span = regions * (w.spc / 2 + w.spc / 4);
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

// Entries per second on one track of touching 16-sample regions: every
// entry is a piece of a region, and every entry moves to another file.
void BM_EntriesTinyRegions(benchmark::State &state)
{
    World &w = TheWorld();
    constexpr long long kLength = 16;
    std::unique_ptr<RegionList> list = w.List(200000, kLength, 0, 8);
    PlayStream s;
    s.Track(0);
    s.RegionList(list.get());
    if (s.InitCue(SampleNumber((long long)SampleNumber(0).Bias() + 1000), 1) != err::NoError)
        std::abort();  // a stream that cannot cue measures nothing
    long long sent = 0;
    for (auto _ : state) {
        if (s.CueSample() > SampleNumber(0).Bias() + 200000 * kLength - 1000) {
            state.PauseTiming();
            if (s.InitCue(SampleNumber((long long)SampleNumber(0).Bias() + 1000), 1) != err::NoError)
                state.SkipWithError("cue failed");
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(s.MoreLists(0));
        sent += 4;
    }
    state.SetItemsProcessed(sent);
    // 48 tracks at 48 kHz of such regions: one entry per 16 samples.
    state.counters["needed_per_second_48_tracks"] = 48.0 * 48000.0 / double(kLength);
    state.SetLabel("touching 16-sample regions");
    list->DestroyAll();
}
BENCHMARK(BM_EntriesTinyRegions);

}  // namespace

BENCHMARK_MAIN();
