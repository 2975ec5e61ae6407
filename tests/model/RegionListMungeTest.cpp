// The crossfaded edits where nothing is rendered: without audio hardware
// new material is laid over the span plainly, and a span taken out without
// munge moves out as it is. Each edit publishes the list once.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ModelTestSupport.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/RegionListSnapshot.h"
#include "rtx/ErrorCodes.h"

using namespace modeltest;

namespace {

constexpr unsigned long kNew = 99;

void Fill(RegionList &list, const std::vector<std::pair<long long, long long>> &spans, unsigned long file = 10)
{
    for (auto [s, e] : spans)
        list.AddTail(MakeRegion(s, e - s + 1, file++, 1000), DelRegion);
}

// An engine that says audio hardware is present but renders nothing; the
// paths that need no renderer take the real engine's spans.
class RealFlagEngine : public TestEngine {
public:
    RealFlagEngine() : TestEngine(1000) { isReal = 1; }
};

class RegionListMunge : public ::testing::Test {
protected:
    void SetUp() override { baseline = Region::GlobalCount(); }
    void TearDown() override { EXPECT_EQ(Region::GlobalCount(), baseline); }
    unsigned long Generation(const RegionList &list) { return list.PlaySnapshot()->Generation(); }
    int baseline = 0;
};

struct PlainCase {
    const char *name;
    std::vector<std::pair<long long, long long>> before;
    std::vector<std::pair<long long, long long>> fresh;  // newList, files 99, 100, ...
    long long start, end;
    unsigned long fadeIn, fadeOut;
    std::vector<Span> after;
};

}  // namespace

// Without audio hardware the new material replaces what it covers, the fade
// times change nothing, and newList ends empty.
TEST_F(RegionListMunge, WithoutEngineNewMaterialIsLaidPlainly)
{
    const std::vector<PlainCase> cases = {
        {"inside one region",
         {{100, 399}},
         {{200, 299}},
         200,
         299,
         50,
         50,
         {{100, 199, 10, 1000}, {200, 299, kNew, 1000}, {300, 399, 10, 1200}}},
        {"over a gap and two regions, fade-out meaning the fade-in time",
         {{100, 199}, {300, 399}},
         {{150, 249}, {260, 349}},
         150,
         349,
         40,
         0xFFFFFFFFul,
         {{100, 149, 10, 1000}, {150, 249, kNew, 1000}, {260, 349, kNew + 1, 1000}, {350, 399, 11, 1050}}},
        {"into an empty list", {}, {{500, 599}}, 500, 599, 0, 0, {{500, 599, kNew, 1000}}},
        {"newList wider than the span is laid whole",
         {{100, 199}},
         {{50, 249}},
         100,
         199,
         20,
         20,
         {{50, 249, kNew, 1000}}},
        // As on the crossfade path, the span's old material goes: a gap in
        // the new material is silence.
        {"empty newList leaves the span silent",
         {{100, 199}},
         {},
         120,
         150,
         10,
         10,
         {{100, 119, 10, 1000}, {151, 199, 10, 1051}}},
    };
    for (const PlainCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool withEngine : {false, true}) {
            std::unique_ptr<TestEngine> engine;
            if (withEngine)
                engine = std::make_unique<TestEngine>(1000);  // present, but no audio hardware
            RegionList list(10), fresh(10);
            Fill(list, c.before);
            Fill(fresh, c.fresh, kNew);
            list.PublishFlag(1);
            const unsigned long g = Generation(list);
            EXPECT_EQ(
                list.MungeRegions(3, &fresh, SampleNumber(c.start), SampleNumber(c.end), c.fadeIn, c.fadeOut, 0, false),
                0);
            EXPECT_EQ(Spans(list), c.after);
            EXPECT_TRUE(fresh.IsEmpty());
            EXPECT_EQ(list.Integrity(), 1);
            // One edit, one publication, showing the finished list.
            EXPECT_EQ(Generation(list), g + 1);
            EXPECT_EQ(list.PlaySnapshot()->Count(), list.GetCount());
            list.DestroyAll();
        }
    }
}

TEST_F(RegionListMunge, AlignedAndSingleRegionFormsWithoutEngine)
{
    RegionList list(10), fresh(10);
    Fill(list, {{100, 399}});
    Fill(fresh, {{200, 299}}, kNew);
    EXPECT_EQ(list.MungeAlignedRegions(0, &fresh, SampleNumber(200), SampleNumber(299), 32, 32), 0);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{100, 199, 10, 1000}, {200, 299, kNew, 1000}, {300, 399, 10, 1200}}));
    EXPECT_TRUE(fresh.IsEmpty());

    // One region laid over the list: it is the list's afterwards.
    Region *one = MakeRegion(150, 100, kNew + 1, 5000);
    EXPECT_EQ(list.MungeRegion(0, one, DelRegion, false), 0);
    EXPECT_NE(list.Find(one), nullptr);
    EXPECT_EQ(Spans(list),
              (std::vector<Span>{
                  {100, 149, 10, 1000}, {150, 249, kNew + 1, 5000}, {250, 299, kNew, 1050}, {300, 399, 10, 1200}}));
    // A null region is nothing to do.
    EXPECT_EQ(list.MungeRegion(0, nullptr, DelRegion, false), 0);
    list.DestroyAll();
}

struct ExtractCase {
    const char *name;
    bool realEngine;
    int munge, mungeEnds;
    unsigned long fadeTime;
    std::vector<Span> kept;
    std::vector<Span> taken;
};

// Without munge the span moves out as it is: the edit span itself without
// audio hardware or without a fade time, both crossfade windows with them.
// Without audio hardware the munge flags change nothing.
TEST_F(RegionListMunge, ExtractWithoutMungeMovesTheSpanOut)
{
    const std::vector<ExtractCase> cases = {
        {"no engine", false, 0, 0, 40, {{100, 199, 10, 1000}, {301, 399, 11, 1001}}, {{200, 300, 11, 900}}},
        {"no engine, munge flags ignored",
         false,
         1,
         1,
         40,
         {{100, 199, 10, 1000}, {301, 399, 11, 1001}},
         {{200, 300, 11, 900}}},
        {"real engine, fade time 0",
         true,
         0,
         0,
         0,
         {{100, 199, 10, 1000}, {301, 399, 11, 1001}},
         {{200, 300, 11, 900}}},
        // Windows 180..219 and 281..320.
        {"real engine with a fade time takes both windows",
         true,
         0,
         0,
         40,
         {{100, 179, 10, 1000}, {321, 399, 11, 1021}},
         {{180, 199, 10, 1080}, {200, 320, 11, 900}}},
    };
    for (const ExtractCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestEngine> engine;
        if (c.realEngine)
            engine = std::make_unique<RealFlagEngine>();
        RegionList list(10);
        list.AddTail(MakeRegion(100, 100, 10, 1000), DelRegion);
        list.AddTail(MakeRegion(200, 200, 11, 900), DelRegion);
        list.PublishFlag(1);
        const unsigned long g = Generation(list);
        std::unique_ptr<RegionList> taken(
            list.ExtractRegions(5, SampleNumber(200), SampleNumber(300), c.fadeTime, c.munge, c.mungeEnds));
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(Spans(list), c.kept);
        EXPECT_EQ(Spans(*taken), c.taken);
        EXPECT_EQ(taken->Integrity(), 1);
        EXPECT_EQ(Generation(list), g + 1);
        taken->DestroyAll();
        list.DestroyAll();
    }
}

// A span with nothing in it gives an empty list and leaves the track alone.
TEST_F(RegionListMunge, ExtractFromSilence)
{
    RegionList list(10);
    Fill(list, {{100, 199}});
    std::unique_ptr<RegionList> taken(list.ExtractRegions(0, SampleNumber(500), SampleNumber(600), 0, 0, 0));
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->IsEmpty());
    EXPECT_EQ(Spans(list), (std::vector<Span>{{100, 199, 10, 1000}}));
    list.DestroyAll();
}

// With audio hardware a crossfaded edit first copies both lists so that a
// failure can put them back; when the pool cannot hold the copies the edit
// is refused with "No memory" before anything changes.
TEST_F(RegionListMunge, NoMemoryForTheCopiesChangesNothing)
{
    RealFlagEngine engine;
    RegionList list(10), fresh(10);
    Fill(list, {{1000, 1999}, {3000, 3999}});
    Fill(fresh, {{1500, 2499}}, kNew);
    const auto listBefore = Spans(list), freshBefore = Spans(fresh);

    std::vector<Region *> fillers;
    Region::BlockLimit(Region::NodeCount());
    while (Region *f = MakeRegion(0, 1))
        fillers.push_back(f);
    delete fillers.back();  // room for one copy only
    fillers.pop_back();

    DebugCapture log;
    EXPECT_EQ(list.MungeRegions(0, &fresh, SampleNumber(1500), SampleNumber(2499), 100, 100, 0, false), err::NoMemory);
    EXPECT_EQ(Spans(list), listBefore);
    EXPECT_EQ(Spans(fresh), freshBefore);
    // A cut that cannot copy the list takes nothing and returns no list.
    EXPECT_EQ(list.ExtractRegions(0, SampleNumber(1200), SampleNumber(1800), 100, 1, 1), nullptr);
    EXPECT_EQ(Spans(list), listBefore);
    EXPECT_TRUE(log.Contains("NULL PLAY LIST!"));

    for (Region *f : fillers)
        delete f;
    Region::BlockLimit(0);
    list.DestroyAll();
    fresh.DestroyAll();
}

// A cut whose ends are to be rendered, when the pool has no room for the
// copy that guards an end (nor for the render's own copies): the ends stay
// in the returned list as they were, unrendered, instead of being lost.
TEST_F(RegionListMunge, ExtractKeepsItsEndsWhenThePoolIsFull)
{
    RealFlagEngine engine;
    RegionList list(10);
    Fill(list, {{1000, 1999}, {2000, 2999}, {3000, 3999}, {4000, 4999}, {5000, 5999}});

    std::vector<Region *> fillers;
    Region::BlockLimit(Region::NodeCount());
    while (Region *f = MakeRegion(0, 1))
        fillers.push_back(f);

    DebugCapture log;
    // Whole regions only: taking them out needs no new region.
    std::unique_ptr<RegionList> taken(list.ExtractRegions(0, SampleNumber(2000), SampleNumber(4999), 0, 0, 1));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Spans(*taken),
              (std::vector<Span>{{2000, 2999, 11, 1000}, {3000, 3999, 12, 1000}, {4000, 4999, 13, 1000}}));
    EXPECT_EQ(Spans(list), (std::vector<Span>{{1000, 1999, 10, 1000}, {5000, 5999, 14, 1000}}));
    EXPECT_TRUE(log.Contains("ExtractRegions: TR00 end not rendered")) << log.Text();

    for (Region *f : fillers)
        delete f;
    Region::BlockLimit(0);
    taken->DestroyAll();
    list.DestroyAll();
}
