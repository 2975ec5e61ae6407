// Edits through the controller on 48 tracks of 10,000 regions each, beside
// the bare region-list work of the same edit, in the same run.
//
// Each edit is sent through the real queue to a running controller task
// and timed until the controller is done with it: erase, insert, the undo
// and the redo of an erase, cut, paste (inserting, at one and at ten
// points) and move. Beside each, on 48 lists of their own, the bare calls
// that make the same change (RemoveRegions, MoveRegions*, MergeRegions),
// and a duplicate of the 48 lists made and dropped: the undo copy an edit
// of every track makes, and the level an edit after an undo (or into a
// full ring) drops. The two sides take turns (at least five rounds, see
// PeerRun.h); medians are printed, and the ratio of each edit to its bare
// calls and to its bare calls plus the undo copy, with the load beside it.
// Both sides are judged on the processor time of the whole process (see
// Timed), wall times printed beside it; the process's idle draw (its
// timer and controller tasks waiting) is printed first.
// The undo copy is work every edit of every track must do, so the second
// ratio says what the edit frame adds; goal: at most 3x (a frame that
// costs more than twice the unavoidable work again is worth a look).
//
// Then 99 undo levels are filled with erases of four tracks each (about
// four million regions kept): the resident memory they hold and the
// process's peak are printed.
//
// MORVA_BENCH_EDIT_REGIONS sets the regions a track (10,000 unless set),
// MORVA_BENCH_EDIT_ROUNDS the rounds (5 unless set).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchKernel.h"
#include "CardlessEngine.h"
#include "PeerRun.h"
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

// An edit or undo step of a measured run must succeed: a failure would
// time something else.
void Must(err::Code result)
{
    if (result != err::NoError) {
        std::fprintf(stderr, "bench_edit: a step failed with %d\n", int(result));
        std::abort();
    }
}

constexpr int kTracks = 48;
int EnvInt(const char *name, int fallback, int least)
{
    const char *text = std::getenv(name);
    int n = text ? std::atoi(text) : 0;
    return n >= least ? n : fallback;
}
const int kRegions = EnvInt("MORVA_BENCH_EDIT_REGIONS", 10000, 200);
const int kRounds = EnvInt("MORVA_BENCH_EDIT_ROUNDS", 5, 5);
constexpr long long kZero = SampleNumber::ZeroBias();
constexpr long long kStep = 1000;          // a region of 800 samples every 1000
constexpr long long kLength = 50 * kStep;  // every edit's range: 50 regions

// The edit range: in the middle of the material, starting inside a region.
long long RangeStart() { return kZero + kRegions / 2 * kStep + 100; }
// Where a move lands: a quarter of the way in, inside a region.
long long MoveTarget() { return kZero + kRegions / 4 * kStep + 300; }
// Paste point j of n, spread evenly, each inside a region.
long long PastePoint(int j, int n) { return kZero + (j + 1) * (kRegions / (n + 1)) * kStep + 300; }

void Fill(RegionList *list, unsigned long file)
{
    for (int i = 0; i < kRegions; ++i)
        list->AddTail(
            new Region(SampleNumber(kZero + i * kStep), FileID(file), SampleNumber(i * kStep), SampleNumber(800)),
            DelRegion);
}

Controller &RunningController()
{
    static Controller *controller = [] {
        benchkernel::Start();
        // The region pool as start-up sets it (blocks of 512 regions).
        Region::Init();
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

// The pending edit: every track, the edit range, no crossfade.
void SetRange(Controller &c)
{
    NPEData *npe = c.System()->NPE();
    npe->FromTracks(PhysicalChannelMask::AllTracks());
    npe->FromStart(SampleNumber(RangeStart()));
    npe->FromEnd(SampleNumber(RangeStart() + kLength));
    npe->EditXfadeCount(0);
    npe->EditMode(0);
}

void SetPastePoints(Controller &c, int points)
{
    NPEData *npe = c.System()->NPE();
    npe->ToTracks(PhysicalChannelMask::AllTracks());
    npe->EditMode(0);
    npe->PointCount(points);
    for (int j = 0; j < points; ++j) {
        npe->PastePoint(j, SampleNumber(PastePoint(j, points)));
        npe->PasteType(j, 0);
    }
}

void SetMove(Controller &c)
{
    SetRange(c);
    NPEData *npe = c.System()->NPE();
    npe->ToTracks(PhysicalChannelMask::AllTracks());
    npe->ToStart(SampleNumber(MoveTarget()));
    npe->PasteType(0, 0);
}

// Wall time and the processor time of every thread of the process: an
// edit is done by the controller task and the tasks it asks, so the
// calling thread's own time misses most of it, and its wall time on a
// busy machine holds every hand-over between tasks until a core is free.
peerrun::Sample Timed(const std::function<void()> &work)
{
    return peerrun::TimeProcess([&] {
        work();
        return true;
    });
}
double Seconds(const std::function<void()> &work) { return Timed(work).seconds; }

// ---- the bare side: 48 lists of its own ------------------------------------

class BareLists {
public:
    BareLists()
    {
        for (int t = 0; t < kTracks; ++t)
            lists.push_back(new RegionList(10));
        Refill();
    }
    ~BareLists()
    {
        for (RegionList *list : lists) {
            list->DestroyAll();
            delete list;
        }
    }
    // Back to the material every edit starts from (not timed).
    void Refill()
    {
        for (int t = 0; t < kTracks; ++t) {
            lists[size_t(t)]->DestroyAll();
            Fill(lists[size_t(t)], (unsigned long)(t + 1));
        }
    }
    std::vector<RegionList *> lists;
};

// [from, from + length) taken out of the list (to `taken` or deleted).
void Take(RegionList *list, long long from, long long length, RegionList *taken)
{
    list->RemoveRegions(SampleNumber(from), SampleNumber(from + length - 1), taken);
}

// Everything from `at` on moved by `delta` (later when positive).
void Shift(RegionList *list, long long at, long long delta)
{
    RegionList tail(10);
    list->RemoveRegions(SampleNumber(at), SampleNumber(kZero + (long long)kRegions * kStep + 100 * kLength), &tail);
    tail.MoveRegions(SampleNumber(delta));
    list->MergeRegions(&tail);
}

void BareErase(RegionList *list) { Take(list, RangeStart(), kLength, nullptr); }

void BareInsert(RegionList *list) { Shift(list, RangeStart(), kLength); }

void BareCut(RegionList *list, RegionList *clip)
{
    Take(list, RangeStart(), kLength, clip);
    Shift(list, RangeStart() + kLength, -kLength);
}

void BarePaste(RegionList *list, const RegionList *clip, int points)
{
    for (int j = 0; j < points; ++j) {
        // Insert mode: each later point lies later by the clip's length.
        const long long at = PastePoint(j, points) + j * kLength;
        Shift(list, at, kLength);
        RegionList *copy = clip->Duplicate();
        copy->MoveRegions(SampleNumber(at - RangeStart()));
        list->MergeRegions(copy);
        delete copy;
    }
}

void BareMove(RegionList *list)
{
    RegionList taken(10);
    Take(list, RangeStart(), kLength, &taken);
    Shift(list, RangeStart() + kLength, -kLength);
    Shift(list, MoveTarget(), kLength);
    taken.MoveRegions(SampleNumber(MoveTarget() - RangeStart()));
    list->MergeRegions(&taken);
}

// ---- measuring and printing --------------------------------------------------

struct Figures {
    peerrun::Side edit, bare, copy;
};

void PrintMedians(const char *what, const Figures &f)
{
    std::printf("%-22s edit %9.2f ms   bare %9.2f ms   undo copy %9.2f ms   (processor)\n", what,
                f.edit.MedianCpuSeconds() * 1e3, f.bare.MedianCpuSeconds() * 1e3, f.copy.MedianCpuSeconds() * 1e3);
    std::printf("%-22s edit %9.2f ms   bare %9.2f ms   undo copy %9.2f ms   (wall)\n", "", f.edit.MedianSeconds() * 1e3,
                f.bare.MedianSeconds() * 1e3, f.copy.MedianSeconds() * 1e3);
}

void PrintRatios(const char *what, const Figures &f)
{
    const double edit = f.edit.MedianCpuSeconds(), bare = f.bare.MedianCpuSeconds(), copy = f.copy.MedianCpuSeconds();
    std::printf("  %-34s %8.2fx   [%s]\n", (std::string(what) + " / bare calls").c_str(), bare > 0 ? edit / bare : 0,
                peerrun::LoadText().c_str());
    peerrun::Verdict((std::string(what) + " / (bare + undo copy)").c_str(), bare + copy > 0 ? edit / (bare + copy) : 0,
                     3.0);
}

// One edit sent through the controller (timed) and undone (not timed),
// interleaved with its bare calls on the bare lists (timed) and the undo
// copy (timed), the bare lists refilled between rounds (not timed).
Figures Measure(Controller &c, BareLists &bare, const std::function<void()> &edit,
                const std::function<void(RegionList *)> &bareEdit)
{
    Figures f;
    auto project = [&] {
        peerrun::Sample s;
        s = Timed(edit);
        Must(c.UndoEdit());
        return s;
    };
    auto peer = [&] {
        peerrun::Sample s;
        s = Timed([&] {
            for (RegionList *list : bare.lists)
                bareEdit(list);
        });
        bare.Refill();
        peerrun::Sample d;
        d = Timed([&] {
            std::vector<RegionList *> copies;
            for (int t = 0; t < kTracks; ++t)
                copies.push_back(c.Song()->RegionList(t)->Duplicate());
            for (RegionList *copy : copies) {
                copy->DestroyAll();
                delete copy;
            }
        });
        f.copy.Add(d);
        return s;
    };
    peerrun::Interleave(kRounds, project, peer, &f.edit, &f.bare);
    return f;
}

// The undo and the redo of an erase of every track, timed alone.
void MeasureUndoRedo(Controller &c, const Figures &erase)
{
    peerrun::Side undo, redo;
    for (int r = 0; r < kRounds; ++r) {
        SetRange(c);
        Must(c.NPEErase(nullptr));
        undo.Add(peerrun::Time([&] {
            Must(c.UndoEdit());
            return true;
        }));
        redo.Add(peerrun::Time([&] {
            Must(c.RedoEdit());
            return true;
        }));
        Must(c.UndoEdit());
    }
    const double copy = erase.copy.MedianSeconds();
    std::printf("%-22s undo %9.3f ms   redo %9.3f ms   undo copy %9.2f ms\n", "undo/redo of erase",
                undo.MedianSeconds() * 1e3, redo.MedianSeconds() * 1e3, copy * 1e3);
    std::printf("  %-34s %8.4fx   [%s]\n", "undo / undo copy", copy > 0 ? undo.MedianSeconds() / copy : 0,
                peerrun::LoadText().c_str());
    std::printf("  %-34s %8.4fx   [%s]\n", "redo / undo copy", copy > 0 ? redo.MedianSeconds() / copy : 0,
                peerrun::LoadText().c_str());
}

long ResidentKB()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// 99 levels of erases of four tracks each: each level keeps four lists of
// about 10,000 regions.
void NinetyNineLevels(Controller &c)
{
    Must(c.ResetUndo(0));
    c.Song()->UndoDimension(99);
    const long before = ResidentKB();
    const double seconds = Seconds([&] {
        for (int i = 0; i < 99; ++i) {
            NPEData *npe = c.System()->NPE();
            SetRange(c);
            npe->FromTracks(PhysicalChannelMask(0x0Ful << (i % 6 * 4), 0));
            npe->FromStart(SampleNumber(kZero + (long long)i * 37 % kRegions * kStep));
            npe->FromEnd(SampleNumber(kZero + (long long)i * 37 % kRegions * kStep + 10));
            Must(c.NPEErase(nullptr));
        }
    });
    const long after = ResidentKB();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("99 undo levels          %d regions live, filled in %.2f s (%.1f ms a level)\n", Region::GlobalCount(),
                seconds, seconds * 1e3 / 99);
    std::printf("  %-34s %8.1f MB   [%s]\n", "resident held by the levels", double(after - before) / 1024.0,
                peerrun::LoadText().c_str());
    std::printf("  %-34s %8.1f MB   [%s]\n", "process peak resident", double(usage.ru_maxrss) / 1024.0,
                peerrun::LoadText().c_str());
    Must(c.ResetUndo(0));
}

}  // namespace

int main()
{
    Controller &c = RunningController();
    BareLists bare;
    c.Song()->UndoDimension(10);
    std::printf("bench_edit: %d tracks x %d regions, ranges of %lld regions, %d rounds   [%s]\n", kTracks, kRegions,
                kLength / kStep, kRounds, peerrun::LoadText().c_str());
    const peerrun::Sample idle = Timed([] { usleep(200000); });
    std::printf("idle draw of the process: %.2f ms of processor a second\n",
                idle.seconds > 0 ? idle.cpuSeconds / idle.seconds * 1e3 : 0);

    const Figures erase = Measure(
        c, bare,
        [&] {
            SetRange(c);
            Must(c.NPEErase(nullptr));
        },
        BareErase);
    PrintMedians("erase", erase);
    PrintRatios("erase", erase);

    const Figures insert = Measure(
        c, bare,
        [&] {
            SetRange(c);
            Must(c.NPEInsert(nullptr));
        },
        BareInsert);
    PrintMedians("insert", insert);
    PrintRatios("insert", insert);

    MeasureUndoRedo(c, erase);

    RegionList clip(10);
    const Figures cut = Measure(
        c, bare,
        [&] {
            SetRange(c);
            Must(c.NPECut(nullptr));
        },
        [&](RegionList *list) {
            BareCut(list, &clip);
            clip.DestroyAll();
        });
    PrintMedians("cut", cut);
    PrintRatios("cut", cut);

    // The clipboard of the pastes: the range of every track.
    SetRange(c);
    Must(c.NPECopy(nullptr));
    RegionList *bareClip = new RegionList(10);
    Take(bare.lists[0], RangeStart(), kLength, bareClip);
    bare.Refill();
    for (int points : {1, 10}) {
        const Figures paste = Measure(
            c, bare,
            [&] {
                SetPastePoints(c, points);
                Must(c.NPEPaste(nullptr));
            },
            [&](RegionList *list) { BarePaste(list, bareClip, points); });
        const char *what = points == 1 ? "paste at 1 point" : "paste at 10 points";
        PrintMedians(what, paste);
        PrintRatios(what, paste);
    }
    bareClip->DestroyAll();
    delete bareClip;

    const Figures move = Measure(
        c, bare,
        [&] {
            SetMove(c);
            Must(c.NPEMove(nullptr));
        },
        BareMove);
    PrintMedians("move", move);
    PrintRatios("move", move);

    NinetyNineLevels(c);
    std::fflush(stdout);
    return 0;
}
