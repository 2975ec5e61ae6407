// The overview cache's bulk work on full areas (0xF80000 bytes and one page
// a track, as on a unit with more than 512 MB), each beside the plain C
// library work over the same bytes in the same run:
//   - a cut at index 0 on all 24 tracks beside a memmove of the same bytes;
//   - a constant gain change over one track (levels converted once per
//     level) beside a memmove of the track;
//   - a search for silence over one track of audio beside memchr for the
//     empty marker.
#include <benchmark/benchmark.h>

#include <cstring>

#include "PeerMain.h"
#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"

namespace {

constexpr int kTracks = 24;
constexpr int kCut = 4096;

// The cache, allocated once: every byte audible (level 100).
WaveFormCache &Cache()
{
    static WaveFormCache *cache = [] {
        RTXMemory::InstalledMemory(uint64_t(1) << 30);
        auto *c = new WaveFormCache(kTracks);
        c->AllocateTrackBuffers(0, 131072, 4);
        RTXMemory::InstalledMemory(0);
        for (int t = 0; t < kTracks; ++t)
            if (unsigned char *d = c->TrackWaveData(t))
                std::memset(d, 100, c->BytesPerTrack());
        return c;
    }();
    return *cache;
}

bool Ready(benchmark::State &state)
{
    if (Cache().Active() && Cache().TrackSize(0) > 0)
        return true;
    state.SkipWithError("no overview areas");
    return false;
}

void BM_CutAtZero(benchmark::State &state)
{
    WaveFormCache &cache = Cache();
    if (!Ready(state))
        return;
    const long long end = 512LL * cache.TrackSize(0);
    for (auto _ : state) {
        for (int t = 0; t < kTracks; ++t) {
            cache.ResetLastAudibleIndex(t, SampleNumber(end));
            cache.CutWaveData(unsigned(t), 0, kCut);
        }
        benchmark::ClobberMemory();
    }
}

void BM_MemmoveTracks(benchmark::State &state)
{
    WaveFormCache &cache = Cache();
    if (!Ready(state))
        return;
    const size_t bytes = size_t(cache.TrackSize(0)) - kCut;
    for (auto _ : state) {
        for (int t = 0; t < kTracks; ++t) {
            unsigned char *d = cache.TrackWaveData(t);
            std::memmove(d, d + kCut, bytes);
        }
        benchmark::ClobberMemory();
    }
}

void BM_GainOneTrack(benchmark::State &state)
{
    WaveFormCache &cache = Cache();
    if (!Ready(state))
        return;
    const int n = cache.TrackSize(0);
    bool up = false;
    for (auto _ : state) {
        // +3 dB then -3 dB keeps the levels in range turn after turn.
        cache.GainChangeWaveDataX(0, 0, n, up ? 3.0 : -3.0, up ? 3.0 : -3.0, 0);
        up = !up;
        benchmark::ClobberMemory();
    }
}

void BM_MemmoveOneTrack(benchmark::State &state)
{
    WaveFormCache &cache = Cache();
    if (!Ready(state))
        return;
    unsigned char *d = cache.TrackWaveData(1);
    const size_t bytes = size_t(cache.TrackSize(1)) - 1;
    for (auto _ : state) {
        std::memmove(d, d + 1, bytes);
        benchmark::ClobberMemory();
    }
}

void BM_FindSilence(benchmark::State &state)
{
    WaveFormCache &cache = Cache();
    if (!Ready(state))
        return;
    const int t = 2;
    const SampleNumber limit(512LL * cache.TrackSize(t));
    for (auto _ : state) {
        SampleNumber pos(0);
        benchmark::DoNotOptimize(cache.FindSilence(&pos, t, 1, limit));
    }
}

void BM_Memchr(benchmark::State &state)
{
    WaveFormCache &cache = Cache();
    if (!Ready(state))
        return;
    const unsigned char *d = cache.TrackWaveData(2);
    const size_t bytes = size_t(cache.TrackSize(2)) + 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(d, 255, bytes));
}

}  // namespace

BENCHMARK(BM_CutAtZero)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemmoveTracks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GainOneTrack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemmoveOneTrack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindSilence)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {{"cut at 0 on 24 full tracks / memmove", "BM_CutAtZero", "BM_MemmoveTracks", 1.5},
                          {"constant gain over one track / memmove", "BM_GainOneTrack", "BM_MemmoveOneTrack", 3.0},
                          {"silence search over one track / memchr", "BM_FindSilence", "BM_Memchr", 1.5}});
}
