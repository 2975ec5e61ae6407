// One add and one remove on a track of 10,000 regions.
#include <benchmark/benchmark.h>

#include "model/Region.h"
#include "model/RegionList.h"

namespace {

struct Track {
    Track()
    {
        Region::Init();
        for (long long i = 0; i < 10000; ++i)
            list.AddTail(
                new Region(SampleNumber(i * 1000), FileID(unsigned(i + 1)), SampleNumber(0), SampleNumber(900)),
                DelRegion);
    }
    ~Track() { list.DestroyAll(); }
    RegionList list{10};
};

// A region laid inside one region (split in two), then the same span
// removed again: the list ends as it began.
void BM_AddRawRegionMiddle(benchmark::State &state)
{
    Track t;
    const long long at = 5000LL * 1000 + 100;
    for (auto _ : state) {
        t.list.AddRawRegion(new Region(SampleNumber(at), FileID(77), SampleNumber(0), SampleNumber(200)), nullptr,
                            DelRegion);
        t.list.RemoveRegions(SampleNumber(at), SampleNumber(at + 199));
    }
    state.SetLabel("add + remove, 10,000 regions");
}
BENCHMARK(BM_AddRawRegionMiddle);

// Laid over the end of the track: the walk from the head is the whole list.
void BM_AddRawRegionNearEnd(benchmark::State &state)
{
    Track t;
    const long long at = 9990LL * 1000 + 100;
    for (auto _ : state) {
        RegionList del(10);
        t.list.AddRawRegion(new Region(SampleNumber(at), FileID(77), SampleNumber(0), SampleNumber(5000)), &del,
                            DelRegion);
        t.list.RemoveRegions(SampleNumber(at), SampleNumber(at + 4999));
        // Put the covered material back so every pass starts the same.
        t.list.MergeRegions(&del);
    }
    state.SetLabel("add + remove + merge back, 10,000 regions");
}
BENCHMARK(BM_AddRawRegionNearEnd);

// The same edit on a publishing track: the snapshot is rebuilt once per edit.
void BM_AddRemovePublishing(benchmark::State &state)
{
    Track t;
    t.list.PublishFlag(1);
    const long long at = 5000LL * 1000 + 100;
    for (auto _ : state) {
        t.list.AddRawRegion(new Region(SampleNumber(at), FileID(77), SampleNumber(0), SampleNumber(200)), nullptr,
                            DelRegion);
        t.list.RemoveRegions(SampleNumber(at), SampleNumber(at + 199));
    }
    state.SetLabel("add + remove with publication, 10,000 regions");
}
BENCHMARK(BM_AddRemovePublishing);

}  // namespace

BENCHMARK_MAIN();
