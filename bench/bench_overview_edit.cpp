// A cut through the controller on 48 tracks of 1,000 regions each, with
// the waveform overviews on and off, in the same run: the overview upkeep's
// share of the edit beside the region-list work.
//
// Each cut is sent through the real queue to a running controller task,
// timed until the controller is done with it, and undone (not timed). With
// overviews on, the cache holds 48 areas of the size a unit of 1 GiB gets
// (printed), each track's levels filled over its regions,
// and every cut closes the gap in each track's overview and crossfades its
// join; with them off the same cut changes only the region lists. The two
// take turns (at least five rounds, see PeerRun.h) and the medians of the
// process's processor time are printed with their difference (the
// upkeep's share) and ratio, and beside them the cache's cut of the same
// 48 ranges alone.
//
// Goal: the upkeep adds at most half again to the cut (the overview's cut
// is one memmove of each area's tail, the region lists' hundreds of
// regions a track).
//
// MORVA_BENCH_OVERVIEW_ROUNDS sets the rounds (5 unless set).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "BenchKernel.h"
#include "CardlessEngine.h"
#include "PeerRun.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "settings/Options.h"

namespace {

void Must(err::Code result)
{
    if (result != err::NoError) {
        std::fprintf(stderr, "bench_overview_edit: a step failed with %d\n", int(result));
        std::abort();
    }
}

int EnvInt(const char *name, int fallback, int least)
{
    const char *text = std::getenv(name);
    int n = text ? std::atoi(text) : 0;
    return n >= least ? n : fallback;
}

constexpr int kTracks = 48;
constexpr int kRegions = 1000;
const int kRounds = EnvInt("MORVA_BENCH_OVERVIEW_ROUNDS", 5, 5);
constexpr long long kZero = SampleNumber::ZeroBias();
constexpr long long kStep = 51200;         // a region of 40,000 samples every 100 levels
constexpr long long kLength = 50 * kStep;  // the cut: 50 regions
constexpr long long kXfade = 4800;         // 100 ms at 48 kHz

long long RangeStart() { return kZero + kRegions / 4 * kStep + 1000; }

// Made once and kept to the end: the runtime's area table it returns its
// areas to is a static of its own.
WaveFormCache &Cache()
{
    static WaveFormCache *cache = new WaveFormCache(kTracks);
    return *cache;
}

void Fill(RegionList *list, unsigned long file)
{
    for (int i = 0; i < kRegions; ++i)
        list->AddTail(
            new Region(SampleNumber(kZero + i * kStep), FileID(file), SampleNumber(i * kStep), SampleNumber(40000)),
            DelRegion);
}

// Every track's levels over its regions: a level per file, silence between.
void FillLevels()
{
    for (int t = 0; t < kTracks; ++t) {
        unsigned char *d = Cache().TrackWaveData(t);
        const int perRegion = int(kStep / WaveFormCache::kSamplesPerIndex);
        for (int i = 0; i < kRegions; ++i)
            for (int k = 0; k < perRegion; ++k)
                d[i * perRegion + k] = k < 78 ? (unsigned char)(40 + (t * 7 + i) % 200) : 0;
        Cache().ResetLastAudibleIndex(t, SampleNumber(kRegions * kStep));
    }
}

Controller &RunningController()
{
    static Controller *controller = [] {
        benchkernel::Start();
        Region::Init();
        RTXMemory::InstalledMemory(uint64_t(1) << 30);
        if (Cache().AllocateTrackBuffers(1000, 131072, 1) == 0) {
            std::fprintf(stderr, "bench_overview_edit: no overview areas\n");
            std::abort();
        }
        waveFormCache = &Cache();
        auto *engine = new RoomyEngine();
        theRI8 = engine;
        auto *c = new Controller();
        c->Schedule();
        (void)c->Nothing();
        engine->AllStorage();
        for (int t = 0; t < kTracks; ++t)
            Fill(c->Song()->RegionList(t), (unsigned long)(t + 1));
        return c;
    }();
    return *controller;
}

void SetCut(Controller &c)
{
    NPEData *npe = c.System()->NPE();
    npe->FromTracks(PhysicalChannelMask::AllTracks());
    npe->FromStart(SampleNumber(RangeStart()));
    npe->FromEnd(SampleNumber(RangeStart() + kLength));
    npe->EditXfadeCount(kXfade);
    npe->EditMode(0);
}

peerrun::Sample Timed(const std::function<void()> &work)
{
    return peerrun::TimeProcess([&] {
        work();
        return true;
    });
}

// One cut with the overviews on or off (timed), then its undo and the
// levels laid again (not timed).
peerrun::Sample Cut(Controller &c, bool overviews)
{
    MORVA_grafixWaveFlag = overviews ? 1 : 0;
    FillLevels();
    const peerrun::Sample s = Timed([&] {
        SetCut(c);
        Must(c.NPECut(nullptr));
    });
    // The undo reloads the overviews from the waveform files, which this
    // engine has none of: it runs with them off, and the levels are laid
    // again before the next cut.
    MORVA_grafixWaveFlag = 0;
    Must(c.UndoEdit());
    return s;
}

}  // namespace

int main()
{
    Controller &c = RunningController();
    c.Song()->UndoDimension(10);
    std::printf("bench_overview_edit: %d tracks x %d regions, a cut of %lld regions, areas of %lu bytes, %d rounds   "
                "[%s]\n",
                kTracks, kRegions, kLength / kStep, Cache().BytesPerTrack(), kRounds, peerrun::LoadText().c_str());
    peerrun::Side on, off;
    peerrun::Interleave(
        kRounds, [&] { return Cut(c, true); }, [&] { return Cut(c, false); }, &on, &off);
    // The cache's own cut of the same ranges, alone.
    peerrun::Side alone;
    const int start = WaveFormCache::SampleToIndex(SampleNumber(RangeStart() - kZero), 1);
    const int n = WaveFormCache::SampleToIndex(SampleNumber(kLength), 0);
    for (int r = 0; r < kRounds; ++r) {
        FillLevels();
        alone.Add(peerrun::Time([&] {
            for (int t = 0; t < kTracks; ++t)
                Cache().CutWaveData(unsigned(t), unsigned(start), n);
            return true;
        }));
    }
    const double withOverviews = on.MedianCpuSeconds(), without = off.MedianCpuSeconds();
    std::printf("cut, overviews on      %9.2f ms   (processor; wall %.2f ms)\n", withOverviews * 1e3,
                on.MedianSeconds() * 1e3);
    std::printf("cut, overviews off     %9.2f ms   (processor; wall %.2f ms)\n", without * 1e3,
                off.MedianSeconds() * 1e3);
    std::printf("overview upkeep        %9.2f ms   (on - off)\n", (withOverviews - without) * 1e3);
    std::printf("cache cut alone        %9.2f ms   (48 tracks)\n", alone.MedianSeconds() * 1e3);
    MORVA_grafixWaveFlag = 0;
    peerrun::Verdict("cut with overviews / without", without > 0 ? withOverviews / without : 0, 1.5);
    return 0;
}
