// Edits reach a playing list through published snapshots: a reader thread
// walks snapshots while the controller-side thread edits the list. Run under
// ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "ModelTestSupport.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/RegionListSnapshot.h"

using namespace modeltest;

namespace {

// What a reader checks of one snapshot: sorted, no overlaps, lengths above
// 0, no placeholder of a half-done removal, every region's file offset the
// same distance from its start (the writer keeps that true in every
// complete state; a torn state breaks it), and the walks agree.
::testing::AssertionResult Consistent(const RegionListSnapshot &snap)
{
    const auto &spans = snap.Spans();
    for (size_t i = 0; i < spans.size(); ++i) {
        const RegionSpan &r = spans[i];
        if (r.length <= 0)
            return ::testing::AssertionFailure() << "empty region " << i;
        if (r.file.ID() == 0xFFFFFFFFul)
            return ::testing::AssertionFailure() << "placeholder visible";
        if (i + 1 < spans.size() && !(r.End() < spans[i + 1].start))
            return ::testing::AssertionFailure() << "overlap at " << i;
        if ((long long)r.fileOffset - (long long)r.start != (long long)spans[0].fileOffset - (long long)spans[0].start)
            return ::testing::AssertionFailure() << "torn move at " << i;
    }
    // Walk forward from the start: regions and gaps tile the list exactly.
    if (!spans.empty()) {
        SampleNumber s = spans.front().start;
        const RegionSpan *r;
        SampleNumber rem;
        int next;
        int n = snap.InitFwdRegion(s, &r, &rem, &next);
        size_t seen = 0;
        while (n) {
            if (r) {
                if (r != &spans[seen])
                    return ::testing::AssertionFailure() << "walk skipped a region";
                ++seen;
            }
            s += (long long)rem;
            n = snap.FwdRegion(s, next, &r, &rem, &next);
        }
        if (seen != spans.size())
            return ::testing::AssertionFailure() << "walk saw " << seen << " of " << spans.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(RegionListConcurrency, ReaderWalksSnapshotsWhileWriterEdits)
{
    const int baseline = Region::GlobalCount();
    RegionList list(10);
    list.PublishFlag(1);
    ASSERT_NE(list.PlaySnapshot(), nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        unsigned long lastGeneration = 0;
        while (!done.load(std::memory_order_acquire)) {
            std::shared_ptr<const RegionListSnapshot> snap = list.PlaySnapshot();
            if (!snap)
                continue;
            if (snap->Generation() < lastGeneration || !Consistent(*snap))
                failures.fetch_add(1);
            lastGeneration = snap->Generation();
            // Play streams make and drop regions of their own meanwhile: the
            // pool is shared with the writer.
            if (!snap->Spans().empty()) {
                const RegionSpan &s = snap->Spans().front();
                delete new Region(s.start, s.file, s.fileOffset, s.length);
            }
            snapshots.fetch_add(1);
        }
    });

    // The edits are made while the reader runs: its first round first.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (snapshots.load() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    const int before = snapshots.load();

    std::mt19937 rng(7);
    auto pick = [&](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    long long distance = 5000;  // file offset - start of every region
    unsigned long file = 1;
    for (int step = 0; step < 1500; ++step) {
        int op = int(pick(0, 5));
        if (op <= 2) {
            long long s = pick(0, 20000), len = pick(1, 800);
            list.AddRawRegion(MakeRegion(s, len, file++, s + distance), nullptr, DelRegion);
        } else if (op <= 4) {
            long long a = pick(0, 20000);
            list.RemoveRegions(SampleNumber(a), SampleNumber(a + pick(0, 1500)));
        } else {
            long long d = pick(-50, 50);
            if ((long long)list.StartSample() + d < 0)
                d = -d;
            list.MoveRegions(SampleNumber(d));
            distance -= d;
        }
    }
    // Let the reader see the final state at least once more.
    int seen = snapshots.load();
    while (snapshots.load() < seen + 2)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(before, 0) << "the reader never ran";
    auto last = list.PlaySnapshot();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Count(), list.GetCount());
    list.DestroyAll();
    EXPECT_EQ(Region::GlobalCount(), baseline);
}

TEST(RegionListConcurrency, SnapshotOutlivesTheEditsAndTheList)
{
    std::shared_ptr<const RegionListSnapshot> held;
    {
        RegionList list(10);
        list.PublishFlag(1);
        list.AddRawRegion(MakeRegion(100, 100, 1, 0), nullptr, DelRegion);
        held = list.PlaySnapshot();
        // A removal publishes once at its end: the placeholder it lays is
        // never seen.
        unsigned long g = held->Generation();
        list.RemoveRegions(SampleNumber(120), SampleNumber(129));
        auto after = list.PlaySnapshot();
        EXPECT_EQ(after->Generation(), g + 1);
        EXPECT_EQ(after->Count(), 2);
        list.DestroyAll();
    }
    // The regions are gone; the reader's copy is intact.
    ASSERT_EQ(held->Count(), 1);
    EXPECT_EQ((long long)held->Spans()[0].start, 100);
    EXPECT_EQ((long long)held->Spans()[0].length, 100);
    EXPECT_EQ(held->FindRegion(SampleNumber(150)), &held->Spans()[0]);
    EXPECT_EQ(held->FindRegion(SampleNumber(200)), nullptr);
}

TEST(RegionListConcurrency, SnapshotWalksMatchTheListWalks)
{
    RegionList list(10);
    list.PublishFlag(1);
    list.AddTail(MakeRegion(100, 100), DelRegion);
    list.AddTail(MakeRegion(300, 100), DelRegion);
    list.Publish();  // plain list operations publish when the owner says so
    auto snap = list.PlaySnapshot();
    ASSERT_EQ(snap->Count(), 2);
    for (long long s : {50LL, 100LL, 150LL, 199LL, 200LL, 250LL, 300LL, 399LL, 400LL, 5000LL}) {
        Region *r;
        const RegionSpan *sr;
        SampleNumber rem1, rem2;
        void *n1;
        int n2;
        EXPECT_EQ(list.InitFwdRegion(SampleNumber(s), &r, &rem1, &n1),
                  snap->InitFwdRegion(SampleNumber(s), &sr, &rem2, &n2))
            << s;
        EXPECT_EQ((long long)rem1, (long long)rem2) << s;
        EXPECT_EQ(r == nullptr, sr == nullptr) << s;
        EXPECT_EQ(list.InitBwdRegion(SampleNumber(s), &r, &rem1, &n1),
                  snap->InitBwdRegion(SampleNumber(s), &sr, &rem2, &n2))
            << s;
        EXPECT_EQ((long long)rem1, (long long)rem2) << s;
        EXPECT_EQ(r == nullptr, sr == nullptr) << s;
    }
    list.DestroyAll();
}

// Allocation and release from several tasks at once never hand one slot to
// two owners.
TEST(RegionPoolConcurrency, ManyThreadsAllocateAndFree)
{
    const int baseline = Region::GlobalCount();
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &clashes] {
            std::vector<Region *> mine;
            std::mt19937 rng{unsigned(t)};
            for (int i = 0; i < 3000; ++i) {
                if (mine.size() < 300 && (mine.empty() || rng() % 3 != 0)) {
                    Region *r = MakeRegion(t, i + 1, unsigned(t + 1));
                    if (r)
                        mine.push_back(r);
                } else {
                    size_t k = rng() % mine.size();
                    Region *r = mine[k];
                    if ((long long)r->StartSample() != t || r->File().ID() != unsigned(t + 1))
                        clashes.fetch_add(1);
                    delete r;
                    mine[k] = mine.back();
                    mine.pop_back();
                }
            }
            for (Region *r : mine) {
                if ((long long)r->StartSample() != t)
                    clashes.fetch_add(1);
                delete r;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(Region::GlobalCount(), baseline);
}
