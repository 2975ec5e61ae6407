// Edits through the controller on 48 tracks of 10,000 regions each: erase,
// insert, cut, paste (at one and at ten points), move, undo and redo sent through the real queue to a running
// controller task, beside the bare region-list work in the same run (the
// range removed from 48 lists, and a duplicate of the 48 lists, which is
// what an undo level keeps). An edit should cost little more than the
// duplicate plus the bare removal. The last benchmark fills 99 undo levels
// with edits of four tracks each (about four million regions kept) and
// reports the process's peak memory.
//
// MORVA_BENCH_EDIT_REGIONS sets the regions a track (10,000 unless set),
// for a quick run of an instrumented build.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <vector>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"

namespace {

constexpr int kTracks = 48;
const int kRegions = [] {
    const char *text = std::getenv("MORVA_BENCH_EDIT_REGIONS");
    int n = text ? std::atoi(text) : 0;
    return n >= 200 ? n : 10000;
}();
constexpr long long kZero = SampleNumber::ZeroBias();
constexpr long long kStep = 1000;  // a region of 800 samples every 1000

// An engine without hardware whose disk groups have room for any edit.
class RoomyEngine : public RI8 {
public:
    RoomyEngine()
    {
        for (auto &g : groups)
            g.diskFree.Store(1L << 40);
    }
    // Every track backed by storage (start-up sets the tracks the storage
    // it finds carries: none here).
    void AllStorage() { installedStorageTracks = PhysicalChannelMask::AllTracks(); }
};

void Fill(RegionList *list, unsigned long file)
{
    for (int i = 0; i < kRegions; ++i)
        list->AddTail(new Region(SampleNumber(kZero + i * kStep), FileID(file), SampleNumber(i * kStep),
                                 SampleNumber(800)),
                      DelRegion);
}

Controller &RunningController()
{
    static Controller *controller = [] {
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        RTXTask::Init();
        RTXTimer::Init();
        auto *engine = new RoomyEngine();
        theRI8 = engine;
        auto *c = new Controller();
        c->Schedule();
        c->Nothing();
        engine->AllStorage();
        for (int t = 0; t < kTracks; ++t)
            Fill(c->Song()->RegionList(t), (unsigned long)(t + 1));
        return c;
    }();
    return *controller;
}

// The pending edit: every track, a range in the middle of the material.
void SetRange(Controller &c, long long length)
{
    NPEData *npe = c.System()->NPE();
    npe->FromTracks(PhysicalChannelMask::AllTracks());
    npe->FromStart(SampleNumber(kZero + kRegions / 2 * kStep + 100));
    npe->FromEnd(SampleNumber(kZero + kRegions / 2 * kStep + 100 + length));
    npe->EditXfadeCount(0);
}

void BM_EraseThenUndo(benchmark::State &state)
{
    Controller &c = RunningController();
    c.Song()->UndoDimension(10);
    for (auto _ : state) {
        SetRange(c, 50 * kStep);
        c.NPEErase(nullptr);
        c.UndoEdit();
    }
    c.ResetUndo(0);
}
BENCHMARK(BM_EraseThenUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InsertThenUndo(benchmark::State &state)
{
    Controller &c = RunningController();
    c.Song()->UndoDimension(10);
    for (auto _ : state) {
        SetRange(c, 50 * kStep);
        c.NPEInsert(nullptr);
        c.UndoEdit();
    }
    c.ResetUndo(0);
}
BENCHMARK(BM_InsertThenUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RedoThenUndo(benchmark::State &state)
{
    Controller &c = RunningController();
    c.Song()->UndoDimension(10);
    SetRange(c, 50 * kStep);
    c.NPEErase(nullptr);
    c.UndoEdit();
    for (auto _ : state) {
        c.RedoEdit();
        c.UndoEdit();
    }
    c.ResetUndo(0);
}
BENCHMARK(BM_RedoThenUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CutThenUndo(benchmark::State &state)
{
    Controller &c = RunningController();
    c.Song()->UndoDimension(10);
    for (auto _ : state) {
        SetRange(c, 50 * kStep);
        c.NPECut(nullptr);
        c.UndoEdit();
    }
    c.ResetUndo(0);
}
BENCHMARK(BM_CutThenUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

// A paste of 48 copied tracks (50 regions each) at 1 or 10 points of every
// track, inserting; each paste undone.
void BM_PasteThenUndo(benchmark::State &state)
{
    Controller &c = RunningController();
    c.Song()->UndoDimension(10);
    SetRange(c, 50 * kStep);
    c.NPECopy(nullptr);
    NPEData *npe = c.System()->NPE();
    npe->ToTracks(PhysicalChannelMask::AllTracks());
    npe->EditMode(0);
    const int points = int(state.range(0));
    npe->PointCount(points);
    for (int j = 0; j < points; ++j) {
        npe->PastePoint(j, SampleNumber(kZero + (j + 1) * (kRegions / (points + 1)) * kStep + 300));
        npe->PasteType(j, 0);
    }
    for (auto _ : state) {
        c.NPEPaste(nullptr);
        c.UndoEdit();
    }
    c.ResetUndo(0);
}
BENCHMARK(BM_PasteThenUndo)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A move of every track's range to an earlier place of the same track,
// inserting.
void BM_MoveThenUndo(benchmark::State &state)
{
    Controller &c = RunningController();
    c.Song()->UndoDimension(10);
    NPEData *npe = c.System()->NPE();
    for (auto _ : state) {
        SetRange(c, 50 * kStep);
        npe->FromTracks(PhysicalChannelMask::AllTracks());
        npe->ToTracks(PhysicalChannelMask::AllTracks());
        npe->ToStart(SampleNumber(kZero + kRegions / 4 * kStep + 300));
        npe->EditMode(0);
        npe->PasteType(0, 0);
        c.NPEMove(nullptr);
        c.UndoEdit();
    }
    c.ResetUndo(0);
}
BENCHMARK(BM_MoveThenUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare work of an erase: the range taken out of 48 lists and put back.
void BM_BareRemoveAndRestore(benchmark::State &state)
{
    std::vector<RegionList *> lists;
    for (int t = 0; t < kTracks; ++t) {
        lists.push_back(new RegionList(10));
        Fill(lists.back(), (unsigned long)(t + 1));
    }
    const SampleNumber from(kZero + kRegions / 2 * kStep + 100), to(kZero + kRegions / 2 * kStep + 100 + 50 * kStep - 1);
    for (auto _ : state) {
        for (RegionList *list : lists) {
            RegionList taken(10);
            list->RemoveRegions(from, to, &taken);
            list->MergeRegions(&taken);
        }
    }
    for (RegionList *list : lists) {
        list->DestroyAll();
        delete list;
    }
}
BENCHMARK(BM_BareRemoveAndRestore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The undo copy: a duplicate of the 48 lists, made and dropped.
void BM_DuplicateAllLists(benchmark::State &state)
{
    Controller &c = RunningController();
    for (auto _ : state) {
        for (int t = 0; t < kTracks; ++t) {
            RegionList *copy = c.Song()->RegionList(t)->Duplicate();
            copy->DestroyAll();
            delete copy;
        }
    }
}
BENCHMARK(BM_DuplicateAllLists)->Unit(benchmark::kMillisecond)->UseRealTime();

// 99 levels of erases of four tracks each: each level keeps four lists of
// about 10,000 regions. Peak resident memory in megabytes.
void BM_NinetyNineLevels(benchmark::State &state)
{
    Controller &c = RunningController();
    c.Song()->UndoDimension(99);
    for (auto _ : state) {
        for (int i = 0; i < 99; ++i) {
            SetRange(c, kStep);
            c.System()->NPE()->FromTracks(PhysicalChannelMask(0x0Ful << (i % 6 * 4), 0));
            c.System()->NPE()->FromStart(SampleNumber(kZero + (long long)i * 37 % kRegions * kStep));
            c.System()->NPE()->FromEnd(SampleNumber(kZero + (long long)i * 37 % kRegions * kStep + 10));
            c.NPEErase(nullptr);
        }
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    c.ResetUndo(0);
}
BENCHMARK(BM_NinetyNineLevels)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
