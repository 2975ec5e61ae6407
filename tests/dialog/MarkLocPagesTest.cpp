// The mark page on the real controller: held keys, typed numbers, the kind
// keys, snapping, the latched position, the refusals and their timeouts,
// the cycle run again after IN or OUT, and the MARK LOC light.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LocatePointsFixture.h"
#include "dialog/MarkLocDialog.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/LED.h"

namespace dialogtest {
namespace {

using controltest::At;
using controltest::kRate;
using namespace panelkey;

enum : unsigned { kMarkLoc = 64, kMarkIn = 86, kMarkOut = 87, kMarkSync = 88 };

class MarkLocPages : public LocatePointsTest {
protected:
    void SetUp() override
    {
        LocatePointsTest::SetUp();
        // Snapping on: line 0 and the marks take the counter's grid.
        P()->SnapMode(1);
    }
    // Opens the page as the root page does, with the transport at `at`.
    MarkLocDialog *Hold(unsigned key, int kind, long long at)
    {
        controller->CurSample(At(at));
        // The key is down: the root page opened the mark page on its press.
        Press(key);
        auto *page = new MarkLocDialog(key, kind, 0);
        Open(page);
        return page;
    }
    void Type(const std::vector<int> &digits)
    {
        for (int d : digits)
            Tap(kDigit0 + unsigned(d));
    }
    bool MarkLocLit() const { return theDisplay->Led()->ButtonLight(kMarkLoc) != 0; }
    long long Offset(int id, int type) const
    {
        const LocatePoint *p = controller->Song()->Point(id, type);
        return p ? p->SongOffset().Sample() : -1;
    }
};

// Off the counter's frame grid, so snapping moves it.
constexpr long long kHere = 2 * kRate + 777;

TEST_F(MarkLocPages, ReleasingTheOpeningKeyMarksWhatTheKeysChose)
{
    const struct {
        const char *what;
        unsigned key;
        int kind;
        std::vector<unsigned> keys;  // kind keys pressed while holding
        std::vector<int> digits;
        int id, type;          // the point marked
        int lastID, lastType;  // the last located point stored
        bool snapped;
    } cases[] = {
        {"user: nothing typed takes the lowest free number", kMarkLoc, 0, {}, {}, 3, 0, 3, 0, true},
        {"user: 1, 2 marks 12", kMarkLoc, 0, {}, {1, 2}, 12, 0, 12, 0, true},
        {"user: 1, 2, 3 marks 3 (the third digit starts a new pair)", kMarkLoc, 0, {}, {1, 2, 3}, 3, 0, 3, 0, true},
        {"UP: IN; a typed number is only the one shown", kMarkLoc, 0, {kUp}, {4}, -1, 0, 4, 0, true},
        {"DOWN: OUT", kMarkLoc, 0, {kDown}, {}, -2, 0, -2, 0, true},
        {"MARK OUT: OUT with 5, 6 typed", kMarkLoc, 0, {kMarkOut}, {5, 6}, -2, 0, 56, 0, true},
        {"MARK SYNC key opens SYNC, 7 typed", kMarkSync, 3, {}, {7}, -3, 0, 7, 0, true},
        {"multi-mark in: first free range, unsnapped",
         kMarkIn,
         4,
         {},
         {},
         Song::MultiMarkInPointID(1),
         -1,
         Song::MultiMarkInPointID(1),
         -1,
         false},
        {"multi-mark in: range 0, 5 typed",
         kMarkIn,
         4,
         {},
         {0, 5},
         Song::MultiMarkInPointID(5),
         -1,
         Song::MultiMarkInPointID(5),
         -1,
         false},
        {"multi-mark out: range 4 typed",
         kMarkOut,
         5,
         {},
         {4},
         Song::MultiMarkOutPointID(4),
         -2,
         Song::MultiMarkOutPointID(4),
         -2,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        S()->RemoveAllPoints();
        Add(1, 10 * kRate, "ONE");
        Add(2, 11 * kRate, "TWO");
        auto *page = Hold(c.key, c.kind, kHere);
        for (unsigned k : c.keys)
            Tap(k);
        Type(c.digits);
        const SampleNumber snapped = page->ApplySnap(At(kHere));
        // The position was latched when the page opened.
        controller->CurSample(At(5 * kRate));
        Release(c.key);
        EXPECT_EQ(manager->CurDialog(), root);
        const long long want = c.snapped ? snapped.Sample() : At(kHere).Sample();
        if (c.snapped) {
            EXPECT_NE(snapped.Sample(), At(kHere).Sample()) << "the grid must move the test's position";
        }
        EXPECT_EQ(Offset(c.id, c.type), want);
        EXPECT_EQ(controller->LastLocateID(), c.lastID);
        EXPECT_EQ(controller->LastLocateType(), c.lastType);
        // The reserved kinds never make a user point of the typed number.
        if (c.id < 0) {
            EXPECT_EQ(S()->NumUserPoints(), 2);
        }
        EXPECT_FALSE(MarkLocLit());
    }
}

// While held: the snapped time on line 0's counter, the point and
// "MARKING" on line 1, "M" blinking at column 15, MARK LOC lit.
TEST_F(MarkLocPages, WhileHeldTheLcdShowsThePointBeingMarked)
{
    Hold(kMarkLoc, 0, kHere);
    EXPECT_TRUE(MarkLocLit());
    EXPECT_EQ(Lcd(1), "LOC:001 MARKING ");
    Type({4, 2});
    EXPECT_EQ(Lcd(1), "LOC:042 MARKING ");
    Tick();
    EXPECT_EQ(Lcd(0)[15], 'M');
    Tick(5);
    EXPECT_EQ(Lcd(0)[15], ' ');
    Tap(kMarkIn);
    EXPECT_EQ(Lcd(1).substr(0, 7), "LOC:IN ");
    // CANCEL closes it without marking.
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(S()->NumPoints(), 0);
    EXPECT_FALSE(MarkLocLit());
}

// The refusals: one second on top of the page, then both close; nothing
// is marked and the light is off from the release on.
TEST_F(MarkLocPages, RefusalsShowForOneSecondAndMarkNothing)
{
    const struct {
        const char *what;
        unsigned key;
        int kind;
        std::vector<int> digits;
        int userPoints;  // made before
        const char *line0, *line1;
    } cases[] = {
        {"multi-mark in with range 0", kMarkIn, 4, {0}, 0, " NO POINTS LEFT ", "LOC:100 OVERFLOW"},
        {"999 user points", kMarkLoc, 0, {}, 999, " NO POINTS LEFT ", "LOC:999 OVERFLOW"},
        {"a typed number 0", kMarkLoc, 0, {0}, 0, " NO POINTS LEFT ", "LOC:999 OVERFLOW"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        S()->RemoveAllPoints();
        for (int id = 1; id <= c.userPoints; ++id)
            Add(id, 100 * kRate + id * 4800);
        Hold(c.key, c.kind, kHere);
        Type(c.digits);
        Release(c.key);
        EXPECT_EQ(Lcd(0), c.line0);
        EXPECT_EQ(Lcd(1), c.line1);
        EXPECT_FALSE(MarkLocLit());
        EXPECT_EQ(S()->NumPoints(), c.userPoints);
        Tick(20);
        EXPECT_NE(manager->CurDialog(), root);
        Tick();
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

TEST_F(MarkLocPages, AUserPointOnAnotherOnesPositionIsADuplicate)
{
    auto *probe = new MarkLocDialog(kMarkLoc, 0, 0);
    const long long snapped = probe->ApplySnap(At(kHere)).Unbias().Sample();
    delete probe;
    // A reserved mark on the same sample does not hide the user point.
    Add(-1, snapped);
    Add(5, snapped, "FIVE");
    Hold(kMarkLoc, 0, kHere);
    Release(kMarkLoc);
    EXPECT_EQ(Lcd(1).substr(0, 16), "LOC:005 DUPLICAT");
    EXPECT_EQ(S()->NumPoints(), 2);
    EXPECT_STREQ(S()->Point(5, 0)->Name(), "FIVE");
    EXPECT_FALSE(MarkLocLit());
    Tick(20);
    EXPECT_NE(manager->CurDialog(), root);
    Tick();
    EXPECT_EQ(manager->CurDialog(), root);
}

// Marking IN or OUT while cycle play runs cycles over the new marks; with
// cycle play off the cycle keeps its range.
TEST_F(MarkLocPages, MarkingInReArmsARunningCycle)
{
    for (bool cycling : {true, false}) {
        SCOPED_TRACE(cycling ? "cycle on" : "cycle off");
        S()->RemoveAllPoints();
        SampleNumber in = At(kRate), out = At(8 * kRate);
        controller->MarkIn(in);
        controller->MarkOut(out);
        ASSERT_EQ(controller->Cycle(&in, &out), err::NoError);
        if (!cycling) {
            ASSERT_EQ(controller->Stop(0), err::NoError);
        }
        ASSERT_EQ(controller->CycleFlag(), cycling ? 1 : 0);
        auto *page = Hold(kMarkLoc, 0, 3 * kRate + 777);
        Tap(kUp);
        const SampleNumber newIn = page->ApplySnap(At(3 * kRate + 777));
        Release(kMarkLoc);
        EXPECT_EQ(controller->MarkIn().Sample(), newIn.Sample());
        EXPECT_EQ(controller->CycleIn().Sample(), cycling ? newIn.Sample() : At(kRate).Sample());
        EXPECT_EQ(controller->CycleOut().Sample(), At(8 * kRate).Sample());
        (void)controller->Stop(0);
    }
}

}  // namespace
}  // namespace dialogtest
