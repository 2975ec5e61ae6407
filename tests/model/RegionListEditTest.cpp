/*
 * Checks what a region list holds after regions are laid over it, cut out, merged in or moved,
 * with spans given as inclusive start and end plus file and file offset. Lists are filled with
 * known files and offsets, edited once or several times, then compared whole with the expected
 * spans, as is the deletion list that receives what the edit displaced. The fixture compares the
 * global region count around a test, so lists are emptied with DestroyAll before it ends. The
 * debug, list-check and pool-limit settings are global, so a test that changes one puts it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "settings/Options.h"

using namespace modeltest;

namespace {

// Outside the file numbers Fill hands out here (10, 11, 12), so a piece of the new region can't be
// mistaken for a piece of an old one.
constexpr unsigned long kNewFile = 99;

// Region i of a starting list uses file 10 + i from file offset 1000.
void Fill(RegionList &list, const std::vector<std::pair<long long, long long>> &spans)
{
    // Numbering restarts at 10 on each call, so the expected spans can name a region by its place
    // in the starting list.
    unsigned long file = 10;
    // Ends are inclusive, hence the + 1: the pair 100, 199 makes a region of 100 samples.
    for (auto [s, e] : spans)
        list.AddTail(MakeRegion(s, e - s + 1, file++, 1000), DelRegion);
}

// One edit as data: the starting spans, the inclusive span s..e of the new region N, and what the
// list and the deletion list must hold afterwards.
struct AddCase {
    const char *name;
    std::vector<std::pair<long long, long long>> before;
    long long s, e;
    std::vector<Span> after;  // file kNewFile marks N
    std::vector<Span> deleted;
    std::vector<const char *> steps;  // debug names of the case, in order
};

// A piece cut from the front keeps its sound in place by moving its file offset by the same
// distance: 150..199 of a region that began at 100 with offset 1000 has offset 1050. The deleted
// spans are exactly the old material under N. For N = 150..549 over three regions, that is
// 150..199, all of 300..399, and 500..549, while 100..149 and 550..599 stay in the list.
std::vector<AddCase> AddCases()
{
    const unsigned long N = kNewFile;
    return {
        {"AddEmpty", {}, 100, 199, {{100, 199, N, 0}}, {}, {"AddEmpty"}},
        {"AddHead", {{300, 399}}, 100, 199, {{100, 199, N, 0}, {300, 399, 10, 1000}}, {}, {"AddHead"}},
        {"AddTail", {{100, 199}}, 200, 299, {{100, 199, 10, 1000}, {200, 299, N, 0}}, {}, {"AddTail"}},
        {"CompletelyReplace",
         {{100, 199}},
         100,
         199,
         {{100, 199, N, 0}},
         {{100, 199, 10, 1000}},
         {"CompletelyReplace"}},
        {"CompletelyBefore (touching both)",
         {{100, 199}, {300, 399}},
         200,
         299,
         {{100, 199, 10, 1000}, {200, 299, N, 0}, {300, 399, 11, 1000}},
         {},
         {"CompletelyBefore"}},
        {"ExactLastHalf",
         {{100, 199}},
         150,
         199,
         {{100, 149, 10, 1000}, {150, 199, N, 0}},
         {{150, 199, 10, 1050}},
         {"ExactLastHalf"}},
        {"EclipseBefore",
         {{100, 199}, {300, 399}},
         250,
         399,
         {{100, 199, 10, 1000}, {250, 399, N, 0}},
         {{300, 399, 11, 1000}},
         {"EclipseBefore"}},
        {"TwoSplit",
         {{100, 199}},
         120,
         149,
         {{100, 119, 10, 1000}, {120, 149, N, 0}, {150, 199, 10, 1050}},
         {{120, 149, 10, 1020}},
         {"TwoSplit (more)", "LastHalf"}},
        {"FirstHalf",
         {{100, 199}},
         50,
         149,
         {{50, 149, N, 0}, {150, 199, 10, 1050}},
         {{100, 149, 10, 1000}},
         {"FirstHalf"}},
        {"EclipseBeyond + EndMidway",
         {{100, 199}, {300, 399}},
         100,
         349,
         {{100, 349, N, 0}, {350, 399, 11, 1050}},
         {{100, 199, 10, 1000}, {300, 349, 11, 1000}},
         {"EclipseBeyond (more)", "EndMidway"}},
        {"EclipseBeyond + CompletelyEclipse",
         {{100, 199}, {300, 399}},
         50,
         449,
         {{50, 449, N, 0}},
         {{100, 199, 10, 1000}, {300, 399, 11, 1000}},
         {"EclipseBeyond (more)", "CompletelyEclipse (more)"}},
        {"ExtendBeyond + CompletelyEclipse + EndMidway",
         {{100, 199}, {300, 399}, {500, 599}},
         150,
         549,
         {{100, 149, 10, 1000}, {150, 549, N, 0}, {550, 599, 12, 1050}},
         {{150, 199, 10, 1050}, {300, 399, 11, 1000}, {500, 549, 12, 1000}},
         {"ExtendBeyond (more)", "CompletelyEclipse (more)", "EndMidway"}},
        {"ExtendBeyond + EndBefore",
         {{100, 199}, {300, 399}},
         150,
         249,
         {{100, 149, 10, 1000}, {150, 249, N, 0}, {300, 399, 11, 1000}},
         {{150, 199, 10, 1050}},
         {"ExtendBeyond (more)", "EndBefore"}},
        {"gap after the first region",
         {{100, 199}, {300, 399}, {500, 599}},
         420,
         449,
         {{100, 199, 10, 1000}, {300, 399, 11, 1000}, {420, 449, N, 0}, {500, 599, 12, 1000}},
         {},
         {"CompletelyBefore"}},
    };
}

// The count is compared with its value at SetUp rather than with 0, so regions that were alive
// before the test don't matter. TearDown runs after the test's local lists and stack regions are
// gone.
class RegionListEdit : public ::testing::Test {
protected:
    void SetUp() override { baseline = Region::GlobalCount(); }
    void TearDown() override { EXPECT_EQ(Region::GlobalCount(), baseline); }
    int baseline = 0;
};

}  // namespace

TEST_F(RegionListEdit, AddRawRegionCases)
{
    for (const AddCase &c : AddCases()) {
        SCOPED_TRACE(c.name);
        // The edit must give the same list whether or not the caller asks for the displaced
        // material; without a deletion list that material has to be freed, which the region count
        // below checks.
        for (bool withDelList : {true, false}) {
            RegionList list(10), del(10);
            Fill(list, c.before);
            list.DebugFlag(1);
            DebugCapture log;
            // Switched on for the one call only, so the captured steps belong to this edit and not
            // to filling or clearing the lists.
            MORVA_mungeDebug = 1;
            int ok =
                list.AddRawRegion(MakeRegion(c.s, c.e - c.s + 1, kNewFile, 0), withDelList ? &del : nullptr, DelRegion);
            MORVA_mungeDebug = 0;
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(Spans(list), c.after);
            if (withDelList) {
                EXPECT_EQ(Spans(del), c.deleted);
                EXPECT_EQ(del.Integrity(), 1);
            }
            // Every step of the case was printed, in order.
            std::string text = log.Text();
            // The search resumes at the last step found, which enforces the order. A step that
            // isn't found leaves the position alone, so later steps are still looked for.
            size_t at = 0;
            for (const char *step : c.steps) {
                // The leading space makes the name match from its start: "LastHalf" isn't found
                // inside "ExactLastHalf".
                size_t found = text.find(std::string(" ") + step, at);
                EXPECT_NE(found, std::string::npos) << step << " in\n" << text;
                if (found != std::string::npos)
                    at = found;
            }
            // Nothing leaked: whatever is not in a list was deleted.
            EXPECT_EQ(Region::GlobalCount(), baseline + list.GetCount() + del.GetCount());
            // Comes after the region count check, which needs the lists still filled.
            list.DestroyAll();
            del.DestroyAll();
        }
    }
}

// Laying 120..149 over 100..199 leaves 100..119, the new region and 150..199, and puts a copy of
// 120..149 in the deletion list. The pointer r is used after the edit, so the test relies on the
// split keeping the original region object alive.
TEST_F(RegionListEdit, TrimmedCopiesHaveTheirOwnFileAndKeepPunchPoints)
{
    TestEngine engine(1000);
    RegionList list(10), del(10);
    Region *r = MakeRegion(100, 100, 10, 1000);
    list.AddTail(r, DelRegion);
    list.AddRawRegion(MakeRegion(120, 30, kNewFile, 0), &del, DelRegion);
    ASSERT_EQ(list.GetCount(), 3);
    // Index 2 counts from 0: the piece 150..199 after the new region.
    void *pos = list.FindIndex(2);
    Region *lastHalf = list.GetAt(pos);
    EXPECT_NE(lastHalf->AudioFile(), r->AudioFile());
    EXPECT_NE(del.GetHead()->AudioFile(), r->AudioFile());
    // The punch points still span the whole original region, although this piece starts at 150.
    EXPECT_EQ((long long)lastHalf->PunchStart(), 100);
    EXPECT_EQ((long long)lastHalf->PunchEnd(), 199);
    list.DestroyAll();
    del.DestroyAll();
}

// When the second half of a split cannot be made, the list stays as it was
// and nothing leaks.
TEST_F(RegionListEdit, TwoSplitWithoutMemoryLeavesListUnchanged)
{
    RegionList list(10), del(10);
    Fill(list, {{100, 199}, {300, 399}});
    const auto before = Spans(list);
    std::vector<Region *> fillers;
    // Holds the pool at its present size, so that MakeRegion returns null once the slots are used
    // up.
    Region::BlockLimit(Region::NodeCount());
    // Leaves exactly `free` slots in the pool.
    auto leaveFree = [&](int free) {
        // Fills the pool first, whatever the last edit gave back, so the helper can be called
        // again before each attempt.
        while (Region *f = MakeRegion(0, 1))
            fillers.push_back(f);
        for (int i = 0; i < free; ++i) {
            delete fillers.back();
            fillers.pop_back();
        }
    };
    DebugCapture log;

    // Room for N only: no last half.
    leaveFree(1);
    // The new region takes the one free slot itself, so none is left for the piece 150..199.
    Region *N = MakeRegion(120, 30, kNewFile, 0);
    ASSERT_NE(N, nullptr);
    // With DelRegion the failed edit also frees N; the pointer must not be used afterwards.
    EXPECT_EQ(list.AddRawRegion(N, &del, DelRegion), 0);
    EXPECT_EQ(Spans(list), before);
    EXPECT_TRUE(del.IsEmpty());
    EXPECT_TRUE(log.Contains("NULL REGION!"));

    // Room for N and the last half but not for the delete-list copy: the
    // same, nothing half done.
    leaveFree(2);
    N = MakeRegion(120, 30, kNewFile, 0);
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(list.AddRawRegion(N, &del, DelRegion), 0);
    EXPECT_EQ(Spans(list), before);
    EXPECT_TRUE(del.IsEmpty());

    // A removal inside one region needs a split too: refused, unchanged.
    leaveFree(1);
    // The hole lies inside 300..399, so the part from 321 on needs a region of its own, and one
    // free slot is not enough for the removal.
    EXPECT_EQ(list.RemoveRegions(SampleNumber(310), SampleNumber(320), &del), 0);
    EXPECT_EQ(Spans(list), before);
    EXPECT_TRUE(del.IsEmpty());

    // A region the caller keeps (DelNone) is not deleted on failure.
    leaveFree(0);
    // On the stack, so it can be made while the pool is full, and deleting it would be an error.
    // Its span 130..139 lies inside 100..199 and so needs a split.
    Region keep(SampleNumber(130), FileID(kNewFile), SampleNumber(0), SampleNumber(10));
    EXPECT_EQ(list.AddRawRegion(&keep, nullptr, DelNone), 0);
    EXPECT_EQ(list.Find(&keep), nullptr);
    EXPECT_EQ(Spans(list), before);

    for (Region *f : fillers)
        delete f;
    // The limit belongs to the class, not to this list: left in place it would also bind the edits
    // below and later tests.
    Region::BlockLimit(0);
    // With memory again the same edit works.
    EXPECT_EQ(list.AddRawRegion(MakeRegion(120, 30, kNewFile, 0), &del, DelRegion), 1);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(Spans(del), (std::vector<Span>{{120, 149, 10, 1020}}));
    list.DestroyAll();
    del.DestroyAll();
}

TEST_F(RegionListEdit, RemoveRegions)
{
    RegionList list(10), del(10);
    Fill(list, {{100, 199}, {300, 399}, {500, 599}});
    // An end just before the start is an empty span: the call succeeds and changes nothing.
    EXPECT_EQ(list.RemoveRegions(SampleNumber(150), SampleNumber(149), &del), 1);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_TRUE(del.IsEmpty());

    // Cuts the first and last regions and takes the middle one whole. The tail now starts 50
    // samples later, so its offset goes from 1000 to 1050.
    EXPECT_EQ(list.RemoveRegions(SampleNumber(150), SampleNumber(549), &del), 1);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{100, 149, 10, 1000}, {550, 599, 12, 1050}}));
    EXPECT_EQ(Spans(del), (std::vector<Span>{{150, 199, 10, 1050}, {300, 399, 11, 1000}, {500, 549, 12, 1000}}));

    // Inside one region: split around the hole, without a deletion list.
    EXPECT_EQ(list.RemoveRegions(SampleNumber(110), SampleNumber(119)), 1);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{100, 109, 10, 1000}, {120, 149, 10, 1020}, {550, 599, 12, 1050}}));

    RegionList all(10);
    TestEngine engine(1000);
    // An open-ended span empties the list; the three remaining pieces move to the deletion list
    // uncut.
    EXPECT_EQ(list.RemoveRegions(SampleNumber(0), SampleNumber::BeyondEndOfTime(), &all), 1);
    EXPECT_EQ(engine.opened, 0);  // the placeholder opens no audio file
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(all.GetCount(), 3);
    all.DestroyAll();
    del.DestroyAll();
}

TEST_F(RegionListEdit, MergeAndMove)
{
    RegionList list(10), merge(10);
    Fill(list, {{100, 199}, {300, 399}});
    // Set apart from the region's start at 100, so the check after the move can tell punch points
    // that stayed (90) from ones that moved along (80).
    list.GetHead()->PunchStart(SampleNumber(90));
    merge.AddTail(MakeRegion(150, 50, 20, 0), DelRegion);
    merge.AddTail(MakeRegion(250, 100, 21, 0), DelRegion);
    // The merged regions win where they overlap: 150..199 replaces the end of the first region,
    // and 250..349 covers the gap and the first 50 samples of the second. The list takes them
    // over, leaving merge empty.
    EXPECT_EQ(list.MergeRegions(&merge), 1);
    EXPECT_TRUE(merge.IsEmpty());
    EXPECT_EQ(Spans(list),
              (std::vector<Span>{{100, 149, 10, 1000}, {150, 199, 20, 0}, {250, 349, 21, 0}, {350, 399, 11, 1050}}));

    list.MoveRegions(SampleNumber(-10));
    EXPECT_EQ((long long)list.StartSample(), 90);
    EXPECT_EQ((long long)list.EndSample(), 389);
    EXPECT_EQ((long long)list.GetHead()->FileOffset(), 1000);
    EXPECT_EQ((long long)list.PunchStart(), 90);  // punch points stay where they were
    list.MoveRegions(SampleNumber(25));
    EXPECT_EQ((long long)list.StartSample(), 115);
    EXPECT_EQ(list.Integrity(), 1);
    list.DestroyAll();
}

// Every edit ends with the list's check while /CHECK is on, and costs no
// check while it is off.
TEST_F(RegionListEdit, EditsCheckTheListWhenTheOptionIsOn)
{
    RegionList list(10);
    Fill(list, {{100, 199}, {300, 399}});
    list.GetTail()->StartSample(SampleNumber(150));  // broken by hand: overlapping
    DebugCapture log;
    long before = AssertFailureCount();
    // The new region is far from the overlap, yet the edit reports 0: the check covers the whole
    // list, not just the place edited.
    EXPECT_EQ(list.AddRawRegion(MakeRegion(1000, 10, kNewFile), nullptr, DelRegion), 0);
    EXPECT_GT(AssertFailureCount(), before);
    EXPECT_TRUE(log.Contains("Integrity()"));
    // The list is still broken, so the 1 returned below shows that the check was skipped. The flag
    // is global and is set back for the tests that follow.
    MORVA_checkListFlag = 0;
    EXPECT_EQ(list.AddRawRegion(MakeRegion(2000, 10, kNewFile), nullptr, DelRegion), 1);
    MORVA_checkListFlag = 1;
    list.DestroyAll();
}

// A merge checks the list once, when all of it is laid: a list broken
// before the merge still makes the merge report 0, a merge of a long list
// into an intact one reports 1 and leaves it in order.
TEST_F(RegionListEdit, MergeChecksTheWholeListOnce)
{
    RegionList broken(10), merge(10);
    Fill(broken, {{100, 199}, {300, 399}});
    broken.GetTail()->StartSample(SampleNumber(150));  // overlapping
    merge.AddTail(MakeRegion(1000, 10, kNewFile), DelRegion);
    merge.AddTail(MakeRegion(2000, 10, kNewFile), DelRegion);
    DebugCapture log;
    long before = AssertFailureCount();
    EXPECT_EQ(broken.MergeRegions(&merge), 0);
    EXPECT_GT(AssertFailureCount(), before);
    // A result of 0 from the check does not undo the merge: both new regions are in the list with
    // the two old ones.
    EXPECT_EQ(broken.GetCount(), 4);
    broken.DestroyAll();

    RegionList list(10), many(10);
    // Regions of 50 samples with gaps of 50: 0..49, 100..149 and so on up to 199900..199949.
    for (int i = 0; i < 2000; ++i)
        list.AddTail(MakeRegion(i * 100LL, 50, 1, i * 100LL), DelRegion);
    for (int i = 0; i < 2000; ++i)  // every gap filled, and the tail extended
        many.AddTail(MakeRegion(i * 100LL + 50, 50, 2, 0), DelRegion);
    // These start at 200000, just after the last filled gap ends at 199999. In total 2000 + 2000 +
    // 1000 regions make the 5000 expected below.
    for (int i = 2000; i < 3000; ++i)
        many.AddTail(MakeRegion(i * 100LL, 80, 3, 0), DelRegion);
    EXPECT_EQ(list.MergeRegions(&many), 1);
    EXPECT_EQ(list.GetCount(), 5000);
    EXPECT_EQ(list.Integrity(), 1);
    EXPECT_EQ((long long)list.EndSample(), 2999 * 100LL + 79);
    list.DestroyAll();
}

// The windows of fi and fo samples sit around the two edges of the span s..e. Half of the length,
// rounded down, lies before the edge: with s = 1000 and fi = 101 that is 50 before and 51 from
// 1000 on, giving 950..1050. With e = 2000 and fo = 11 the edge is after 2000, giving 1996..2006.
// At s = 0 with fi = 0 the window's end is held at 0 instead of going to -1.
TEST(RegionListCalc, CalcExtremes)
{
    RegionList list(10);
    struct {
        long long s, e;
        unsigned long fi, fo;
        long long is, ie, os, oe;
    } cases[] = {
        {1000, 2000, 100, 100, 950, 1049, 1951, 2050},
        {1000, 2000, 0, 0, 1000, 999, 2001, 2000},  // empty windows
        {1000, 2000, 101, 11, 950, 1050, 1996, 2006},
        {0, 2000, 0, 10, 0, 0, 1996, 2005},
    };
    for (auto &c : cases) {
        SampleNumber is, ie, os, oe;
        list.CalcExtremes(SampleNumber(c.s), SampleNumber(c.e), c.fi, c.fo, &is, &ie, &os, &oe);
        EXPECT_EQ((long long)is, c.is) << c.s << " " << c.fi;
        EXPECT_EQ((long long)ie, c.ie) << c.s << " " << c.fi;
        EXPECT_EQ((long long)os, c.os) << c.e << " " << c.fo;
        EXPECT_EQ((long long)oe, c.oe) << c.e << " " << c.fo;
    }
    // A span whose start equals its end raises exactly one assertion failure; the four results are
    // not looked at.
    long before = AssertFailureCount();
    SampleNumber a, b, c2, d;
    list.CalcExtremes(SampleNumber(5), SampleNumber(5), 0, 0, &a, &b, &c2, &d);
    EXPECT_EQ(AssertFailureCount(), before + 1);
}
