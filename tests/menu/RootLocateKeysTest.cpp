// The locate-point keys of the root page: the mark keys open the mark page
// of their kind on the press and mark on the release, RECALL LOC locates
// with the pre-roll from the root page, EDIT LOC opens the editing menu.
#include <gtest/gtest.h>

#include <vector>

#include "dialog/ChangeLocDialog.h"
#include "dialog/LocatePointDialog.h"
#include "dialog/MarkLocDialog.h"
#include "menu/RootKeys.h"
#include "menu/RootPageFixture.h"
#include "model/LocatePoint.h"
#include "model/Song.h"

namespace dialogtest {
namespace {

using controltest::At;
using controltest::Hex;
using controltest::kRate;
using namespace panelkey;

// Each test starts on the open root page with no locate points, so a point found later was made by
// the test itself.
class RootLocateKeys : public RootPageTest {
protected:
    void SetUp() override
    {
        RootPageTest::SetUp();
        S()->RemoveAllPoints();
    }
};

TEST_F(RootLocateKeys, HoldingAMarkKeyTypingAndReleasingMarks)
{
    // MARK IN and MARK OUT with SHIFT both take the typed 12; the rows tell them apart by kind (4
    // or 5), by the id from Song's helpers and by type (-1 or -2).
    const struct {
        const char *what;
        std::vector<unsigned> held;
        unsigned key;
        int kind;
        int id, type;  // the point that 1, 2 typed marks
    } cases[] = {
        {"MARK LOC: user point 12", {}, rootkey::kMarkLoc, 0, 12, 0},
        {"SHIFT + MARK IN: multi-mark in range 12", {kShift}, rootkey::kMarkIn, 4, Song::MultiMarkInPointID(12), -1},
        {"SHIFT + MARK OUT: multi-mark out range 12",
         {kShift},
         rootkey::kMarkOut,
         5,
         Song::MultiMarkOutPointID(12),
         -2},
        {"MARK SYNC: the SYNC point", {}, rootkey::kMarkSync, 3, -3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Points left by the previous row would break the count of one below.
        S()->RemoveAllPoints();
        controller->CurSample(At(3 * kRate));
        // Held keys go down before the mark key and come up after it, so SHIFT is down for both
        // its press and its release.
        for (unsigned h : c.held)
            Press(h);
        Press(c.key);
        auto *page = dynamic_cast<MarkLocDialog *>(manager->CurDialog());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Key(), c.key);
        EXPECT_EQ(page->MarkKind(), c.kind);
        Tap(kDigit0 + 1);
        Tap(kDigit0 + 2);
        // No ENTER is tapped: this release alone must set the point and close the page.
        Release(c.key);
        for (unsigned h : c.held)
            Release(h);
        EXPECT_EQ(manager->CurDialog(), root);
        const LocatePoint *p = S()->Point(c.id, c.type);
        ASSERT_NE(p, nullptr);
        // Exactly one point: typing 1 and then 2 must not also leave a point 1 or 2.
        EXPECT_EQ(S()->NumPoints(), 1);
    }
}

TEST_F(RootLocateKeys, RecallLocAndEditLocOpenTheirPages)
{
    // Point 12 lies at five seconds and the pre-roll is one second, so the cue expected below is
    // at 5 - 1 = 4 seconds.
    S()->AddPoint(new LocatePoint(At(5 * kRate), 12, "", 0));
    S()->PreRollFlag(1);
    S()->PreRoll(1);
    Tap(rootkey::kRecallLoc);
    auto *recall = dynamic_cast<RecallLocDialog *>(manager->CurDialog());
    ASSERT_NE(recall, nullptr);
    EXPECT_EQ(recall->CueFlag(), 1);
    Tap(kDigit0 + 1);
    Tap(kDigit0 + 2);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    // The engine may have logged other operations too, so the whole list is searched for the cue.
    bool cued = false;
    for (const auto &op : engine->Ops())
        cued |= op == "Cue " + Hex(4 * kRate);
    EXPECT_TRUE(cued);
    Tap(rootkey::kEditLoc);
    EXPECT_NE(dynamic_cast<ChangeLocDialog *>(manager->CurDialog()), nullptr);
    EXPECT_EQ(Lcd(0), "EDIT DEL NEW SWP");
    // The same key that opened the editing menu closes it again.
    Tap(rootkey::kEditLoc);
    EXPECT_EQ(manager->CurDialog(), root);
}

}  // namespace
}  // namespace dialogtest
