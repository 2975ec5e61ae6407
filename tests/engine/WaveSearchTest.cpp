// Locating by waveforms over synthetic overview levels: the next and
// previous starts and ends of audible material, which tracks are searched
// (solo, the asynchronous playback track), the clip array and its limit of
// 99 clips a track, and a randomised check of the four searches against a
// brute-force model that judges audibility sample range by sample range.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/RTXDriver.h"
#include "support/LogCapture.h"

namespace {

using enginetest::OpenEngine;
using enginetest::RateController;

constexpr long long kBlock = 512;
// Unbiased samples to the engine's biased timeline.
SampleNumber At(long long unbiased) { return SampleNumber(unbiased).Bias(); }

class SoloController : public RateController {
public:
    void SoloOnly(PhysicalChannelMask tracks)
    {
        trackSoloFlag = 1;
        soloMask.store(tracks, std::memory_order_relaxed);
    }
};

class WaveSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
        ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
        waveFormCache = &cache;
        engine.LastValidSample(At(kLast));
        SLIP_asyncPlaybackTrack = -1;
    }
    void TearDown() override
    {
        for (int t = 0; t < RI8::kTracks; ++t)
            (void)engine.SetRegionList(t, nullptr);
        waveFormCache = nullptr;
        SLIP_asyncPlaybackTrack = -1;
        RTXMemory::InstalledMemory(0);
    }
    // A region on a track over unbiased samples [from, to].
    void AddRegion(int track, long long from, long long to)
    {
        if (!lists[track]) {
            lists[track] = std::make_unique<RegionList>(10);
            (void)engine.SetRegionList(track, lists[track].get());
        }
        lists[track]->AddTail(new Region(At(from), FileID(0ul), SampleNumber(0), SampleNumber(to - from + 1)),
                              DelRegion);
    }
    // Levels of the blocks holding unbiased samples [from, to].
    void Levels(int track, long long from, long long to, unsigned char level)
    {
        for (long long i = from / kBlock; i <= to / kBlock; ++i)
            cache.TrackWaveData(track, int(i))[0] = level;
    }
    long long Found(SampleNumber s) const { return (long long)s.Unbias(); }

    static constexpr long long kLast = 4000000;
    WaveFormCache cache{48};
    SoloController controller;
    OpenEngine engine;
    std::unique_ptr<RegionList> lists[RI8::kTracks];
};

TEST_F(WaveSearch, EndsOfTheMaterialAreTheTimelineLimits)
{
    AddRegion(0, 0, 200000);
    Levels(0, 10240, 20479, 80);
    // Silent with nothing audible later: the end of the timeline.
    EXPECT_EQ(Found(engine.SearchWavesForwards(At(30000), 1)), kLast);
    EXPECT_EQ(Found(engine.CueNextStart(At(30000))), kLast);
    // Silent with audible material later: its first sample.
    EXPECT_EQ(Found(engine.SearchWavesForwards(At(100), 1)), 10240);
    // Audible here: here, or with the flag clear the stretch's end.
    EXPECT_EQ(Found(engine.SearchWavesForwards(At(15000), 1)), 15000);
    EXPECT_EQ(Found(engine.SearchWavesForwards(At(15000), 0)), 20480);
    // Backwards: the stretch's start from inside it, the end of the one
    // before from the silence after it.
    EXPECT_EQ(Found(engine.CuePrevStart(At(15000))), 10240);
    EXPECT_EQ(Found(engine.CuePrevEnd(At(30000))), 20480);
    // Nothing before: the first valid sample (+1 for an end).
    EXPECT_EQ((long long)engine.CuePrevEnd(At(5000)), (long long)engine.FirstValidSample() + 1);
    EXPECT_EQ(engine.CuePrevStart(At(5000)), engine.FirstValidSample());

    // Audible to the end of the material: the stretch ends at the
    // timeline's end.
    AddRegion(1, 0, kLast + 100000);
    Levels(1, 3000000, kLast + 100000, 90);
    EXPECT_EQ(Found(engine.CueNextEnd(At(3500000))), kLast);
    // Not audible at the sample: nothing ends there.
    EXPECT_EQ(Found(engine.CueNextEnd(At(2500000))), kLast);
}

TEST_F(WaveSearch, OverlappingStretchesOnTwoTracksAreOne)
{
    AddRegion(0, 0, 100000);
    AddRegion(1, 0, 100000);
    Levels(0, 5120, 20479, 40);
    Levels(1, 15360, 40959, 40);
    EXPECT_EQ(Found(engine.CueNextEnd(At(6000))), 40960);
    EXPECT_EQ(Found(engine.CuePrevStart(At(30000))), 5120);
    // A stretch across two adjoining regions of one track is one too.
    AddRegion(2, 60000, 70000);
    AddRegion(2, 70001, 90000);
    Levels(2, 60000, 90000, 50);
    EXPECT_EQ(Found(engine.CueNextEnd(At(61440))), 90001);
    EXPECT_EQ(Found(engine.CuePrevStart(At(89000))), 60000);
}

TEST_F(WaveSearch, OnlySearchedTracksCount)
{
    AddRegion(0, 0, 100000);
    AddRegion(1, 0, 100000);
    Levels(0, 10240, 20479, 60);
    Levels(1, 51200, 61439, 60);
    EXPECT_EQ(Found(engine.CueNextStart(At(0))), 10240);

    // Track solo: only the soloed track counts.
    PhysicalChannelMask one;
    one.SetTrack(1);
    controller.SoloOnly(one);
    EXPECT_EQ(engine.IsValidWavesTrack(0), 0);
    EXPECT_EQ(engine.IsValidWavesTrack(1), 1);
    EXPECT_EQ(Found(engine.CueNextStart(At(0))), 51200);
    EXPECT_EQ(engine.IsAudibleWavesSample(At(15000)), 0);

    // The asynchronous playback track overrides solo.
    SLIP_asyncPlaybackTrack = 0;
    EXPECT_EQ(engine.IsValidWavesTrack(0), 1);
    EXPECT_EQ(engine.IsValidWavesTrack(1), 0);
    EXPECT_EQ(Found(engine.CueNextStart(At(0))), 10240);
}

TEST_F(WaveSearch, ClipArrayStopsAtNinetyNineClipsATrack)
{
    AddRegion(0, 0, 400 * 4 * kBlock);
    for (int i = 0; i < 150; ++i)
        Levels(0, (2 * i + 1) * 4 * kBlock, (2 * i + 2) * 4 * kBlock - 1, 70);
    AddRegion(3, 0, 100000);
    Levels(3, 10240, 20479, 70);
    morva::test::LogCapture log;
    ASSERT_EQ(engine.CreateClipArray(), err::NoError);
    EXPECT_EQ(SLIP_asyncPlaybackTrack.Load(), -1);
    EXPECT_EQ(log.Count("Track 00: Clip[ 98 ] END"), 1);
    EXPECT_EQ(log.Count("Track 00: Clip[ 99 ]"), 0);
    EXPECT_EQ(log.Count("AddAsyncClip"), 0) << log.Text();
    for (int clip : {0, 57, 98}) {
        EXPECT_EQ(Found(controller.AsyncClipStart(0, clip)), (2 * clip + 1) * 4 * kBlock);
        EXPECT_EQ(Found(controller.AsyncClipEnd(0, clip)), (2 * clip + 2) * 4 * kBlock);
    }
    // Each track's clips are its own.
    EXPECT_EQ(Found(controller.AsyncClipStart(3, 0)), 10240);
    EXPECT_EQ(Found(controller.AsyncClipEnd(3, 0)), 20480);
    EXPECT_EQ(log.Count("Track 03: Clip[ 1 ]"), 0);
}

// Levels the cache reads past its last searchable index, where its audible
// test and its search disagree: the walks still end.
TEST_F(WaveSearch, WalksEndWhereTheLevelsContradictTheRegions)
{
    const long long top = (long long)cache.TrackSize(0) * kBlock;
    engine.LastValidSample(At(top + 100000));
    AddRegion(0, top - 4 * kBlock, top + 50000);
    cache.TrackWaveData(0, cache.TrackSize(0))[0] = 90;
    Levels(0, top - 4 * kBlock, top - 2 * kBlock - 1, 90);
    ASSERT_EQ(engine.CreateClipArray(), err::NoError);
    EXPECT_EQ(Found(controller.AsyncClipStart(0, 0)), top - 4 * kBlock);
    EXPECT_LE(Found(engine.CueNextEnd(At(top - 3 * kBlock))), top + 100000);
    EXPECT_GE((long long)engine.CuePrevStart(At(top + 10)), (long long)engine.FirstValidSample());
}

// The model: audibility is constant between breakpoints (block edges,
// region edges), so the searches are judged at the breakpoints.
struct Model {
    struct Span {
        long long from, to;
    };
    std::vector<Span> regions[3];
    std::vector<unsigned char> levels[3];
    long long last = 0;

    bool Audible(long long s) const
    {
        for (int t = 0; t < 3; ++t) {
            bool inRegion = std::any_of(regions[t].begin(), regions[t].end(),
                                        [s](const Span &r) { return r.from <= s && s <= r.to; });
            size_t i = size_t(s / kBlock);
            // Only the empty marker is silence: level 0 is recorded quiet audio.
            if (inRegion && s >= 0 && i < levels[t].size() && levels[t][i] != 0xFF)
                return true;
        }
        return false;
    }
    std::vector<long long> Breaks() const
    {
        std::vector<long long> b;
        for (long long i = 0; i * kBlock <= last; ++i)
            b.push_back(i * kBlock);
        for (int t = 0; t < 3; ++t)
            for (const Span &r : regions[t]) {
                b.push_back(r.from);
                b.push_back(r.to + 1);
            }
        std::sort(b.begin(), b.end());
        b.erase(std::unique(b.begin(), b.end()), b.end());
        return b;
    }
    // First sample at or after `from` whose audibility is `want`.
    long long Next(long long from, bool want) const
    {
        if (Audible(from) == want)
            return from;
        for (long long b : Breaks())
            if (b > from && b < last && Audible(b) == want)
                return b;
        return last;
    }
    // Last sample at or before `from` whose audibility is `want`; -1 when
    // none.
    long long Prev(long long from, bool want) const
    {
        if (Audible(from) == want)
            return from;
        std::vector<long long> b = Breaks();
        for (auto it = b.rbegin(); it != b.rend(); ++it)
            if (*it <= from && *it > 0 && Audible(*it - 1) == want)
                return *it - 1;
        return -1;
    }
};

TEST_F(WaveSearch, SearchesAgreeWithABruteForceScanOfTheLevels)
{
    std::mt19937 rng(0xC0FFEE);
    constexpr long long kSpan = 120 * kBlock;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        TearDown();
        SetUp();
        for (auto &l : lists)
            l.reset();
        cache.Reset();
        Model m;
        m.last = kSpan;
        engine.LastValidSample(At(kSpan));
        for (int t = 0; t < 3; ++t) {
            long long pos = std::uniform_int_distribution<long long>(1, 3000)(rng);
            while (pos < kSpan - 100) {
                long long len = std::uniform_int_distribution<long long>(300, 9000)(rng);
                long long to = std::min(pos + len, kSpan - 50);
                m.regions[t].push_back({pos, to});
                AddRegion(t, pos, to);
                bool adjoin = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
                pos = to + 1 + (adjoin ? 0 : std::uniform_int_distribution<long long>(1, 4000)(rng));
            }
            m.levels[t].assign(size_t(kSpan / kBlock + 1), 0);
            for (size_t i = 0; i < m.levels[t].size(); ++i) {
                int pick = std::uniform_int_distribution<int>(0, 9)(rng);
                m.levels[t][i] = pick < 4 ? 0 : pick == 4 ? 0xFF : (unsigned char)(pick * 20);
                cache.TrackWaveData(t, int(i))[0] = m.levels[t][i];
            }
        }
        for (int q = 0; q < 20; ++q) {
            const long long from = std::uniform_int_distribution<long long>(1, kSpan - 1)(rng);
            SCOPED_TRACE(from);
            EXPECT_EQ(engine.IsAudibleWavesSample(At(from)), m.Audible(from) ? 1 : 0);
            EXPECT_EQ(Found(engine.CueNextStart(At(from))), m.Next(from, true));
            const long long end = m.Audible(from) ? m.Next(from, false) : kSpan;
            EXPECT_EQ(Found(engine.CueNextEnd(At(from))), end);
            const long long prevEnd = m.Prev(from, true);
            EXPECT_EQ((long long)engine.CuePrevEnd(At(from)),
                      prevEnd < 0 ? (long long)engine.FirstValidSample() + 1 : (long long)At(prevEnd + 1));
            const long long silentBefore = m.Prev(from, false);
            EXPECT_EQ((long long)engine.CuePrevStart(At(from)), m.Audible(from) && silentBefore >= 0
                                                                    ? (long long)At(silentBefore + 1)
                                                                    : (long long)engine.FirstValidSample());
        }
    }
}

}  // namespace
