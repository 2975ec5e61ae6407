// Thousands of random edits against a per-sample reference model: for every
// timeline sample, which file and which file offset plays there.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "ModelTestSupport.h"
#include "model/Region.h"
#include "model/RegionList.h"

using namespace modeltest;

namespace {

// One cell per timeline sample 0..kSpan-1: the file (0 = silence) and the
// file offset that plays there.
constexpr long long kSpan = 2100;
// Both fields take part in equality, so a silent cell has to be exactly {0, 0}. A cleared sample
// that kept its old offset would no longer match the list's own silence.
struct Cell {
    unsigned long file = 0;
    long long offset = 0;
    bool operator==(const Cell &o) const { return file == o.file && offset == o.offset; }
};
using Model = std::vector<Cell>;

// Paints every region into a silent timeline, so two lists compare equal when they play the same
// samples, however the material is cut up. A region at 100 with file offset 7 puts offset 12 at
// sample 105. The empty vector returned for an outside sample differs in size from any full model.
Model Expand(const RegionList &list)
{
    Model m(kSpan);
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        for (long long i = 0; i < (long long)r->Length(); ++i) {
            long long t = (long long)r->StartSample() + i;
            if (t < 0 || t >= kSpan)
                return Model();  // outside the window: cannot match
            m[size_t(t)] = {r->File().ID(), (long long)r->FileOffset() + i};
        }
    }
    return m;
}

// The model's cells from `from` to `to`, silence elsewhere.
Model Slice(const Model &m, long long from, long long to)
{
    Model out(kSpan);
    // Both ends are inclusive and clipped to the window. If `from` lies after `to`, the result is
    // all silence.
    for (long long t = std::max(0LL, from); t <= to && t < kSpan; ++t)
        out[size_t(t)] = m[size_t(t)];
    return out;
}

// Returns -1 when the whole model is silent, which the move step uses to skip its range check.
long long First(const Model &m)
{
    for (long long t = 0; t < kSpan; ++t)
        if (m[size_t(t)].file)
            return t;
    return -1;
}

long long Last(const Model &m)
{
    for (long long t = kSpan - 1; t >= 0; --t)
        if (m[size_t(t)].file)
            return t;
    return -1;
}

}  // namespace

// Applies the same random edit to the list and to a plain array of cells, then compares the two
// after every step. The fixed seed repeats the sequence with the same standard library, and the
// step number in a failure message tells where it broke.
TEST(RegionListProperty, RandomEditsMatchPerSampleModel)
{
    const int baseline = Region::GlobalCount();
    std::mt19937 rng(20261212);
    auto pick = [&](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };

    RegionList list(10);
    Model model(kSpan);
    // File 0 means silence, so numbering starts at 1. A fresh file per region lets a cell identify
    // the exact region it came from.
    unsigned long nextFile = 1;
    int adds = 0, removes = 0, moves = 0, merges = 0;

    for (int step = 0; step < 4000; ++step) {
        // The model is overwritten before the delete list is compared, so the old state has to be
        // kept.
        const Model before = model;
        int op = int(pick(0, 9));
        if (op <= 4) {
            // Lay a new region over the list, with or without a delete list.
            long long s = pick(0, 1500), len = pick(1, 200), off = pick(0, 5000);
            unsigned long file = nextFile++;
            RegionList del(10);
            bool withDel = pick(0, 1) == 1;
            ASSERT_EQ(list.AddRawRegion(MakeRegion(s, len, file, off), withDel ? &del : nullptr, DelRegion), 1);
            for (long long i = 0; i < len; ++i)
                model[size_t(s + i)] = {file, off + i};
            if (withDel) {
                // The delete list holds exactly what N covered, in order.
                EXPECT_EQ(Expand(del), Slice(before, s, s + len - 1)) << "step " << step;
                EXPECT_EQ(del.Integrity({.routine = false}), 1);
                // The delete list owns the displaced regions. They must be gone before the live
                // count is compared below.
                del.DestroyAll();
            }
            ++adds;
        } else if (op <= 6) {
            // b can fall up to 5 samples before a. A range such as 100 to 97 must still return 1
            // and remove nothing.
            long long a = pick(0, 1600), b = a + pick(-5, 300);
            RegionList del(10);
            ASSERT_EQ(list.RemoveRegions(SampleNumber(a), SampleNumber(b), &del), 1);
            if (a <= b) {
                EXPECT_EQ(Expand(del), Slice(before, a, b)) << "step " << step;
                for (long long t = a; t <= b && t < kSpan; ++t)
                    model[size_t(t)] = Cell();
            } else {
                EXPECT_TRUE(del.IsEmpty());
            }
            del.DestroyAll();
            ++removes;
        } else if (op == 7) {
            long long d = pick(-40, 40);
            // Keep the material inside a bounded window.
            long long first = First(model), last = Last(model);
            // With the first material at 10 and d = -30 the move would reach -20, so it is turned
            // into +30. If that breaks the upper limit, the next check cancels the move.
            if (first >= 0 && (first + d < 0 || last + d > 2000))
                d = -d;
            if (first >= 0 && (first + d < 0 || last + d > 2000))
                d = 0;
            list.MoveRegions(SampleNumber(d));
            Model shifted(kSpan);
            // Silent cells are skipped because t + d may lie outside the array for them; for
            // material the checks above rule that out.
            for (long long t = 0; t < kSpan; ++t)
                if (model[size_t(t)].file)
                    shifted[size_t(t + d)] = model[size_t(t)];
            model.swap(shifted);
            ++moves;
        } else {
            // Merge a small list of new material.
            RegionList merge(10);
            // The furthest sample is 1400 + 60 + 30 + 60 + 30 + 59 = 1639, well inside the window.
            long long at = pick(0, 1400);
            for (int k = 0; k < 3; ++k) {
                long long len = pick(1, 60), off = pick(0, 5000);
                unsigned long file = nextFile++;
                merge.AddTail(MakeRegion(at, len, file, off), DelRegion);
                // New material replaces whatever the model held there, so merged regions must win
                // over the list's old ones.
                for (long long i = 0; i < len; ++i)
                    model[size_t(at + i)] = {file, off + i};
                at += len + pick(0, 30);
            }
            ASSERT_EQ(list.MergeRegions(&merge), 1);
            EXPECT_TRUE(merge.IsEmpty());
            ++merges;
        }
        ASSERT_EQ(list.Integrity({.routine = false}), 1) << "step " << step;
        ASSERT_EQ(Expand(list), model) << "step " << step << " op " << op;
        // Nothing leaks and nothing is lost.
        ASSERT_EQ(Region::GlobalCount(), baseline + list.GetCount()) << "step " << step;
    }
    // About 2000 adds, 800 removes, 400 moves and 800 merges are expected from 4000 steps, so
    // these floors catch a lopsided draw.
    EXPECT_GT(adds, 1000);
    EXPECT_GT(removes, 500);
    EXPECT_GT(moves, 200);
    EXPECT_GT(merges, 200);
    list.DestroyAll();
    EXPECT_EQ(Region::GlobalCount(), baseline);
}
