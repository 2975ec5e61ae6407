// The recall page and the point editing pages on the real controller:
// what a recall locates to (pre-roll, auto play, the valid audio, "-" and
// "+"), a number that names no point, and the menu's edits judged by the
// song's point list and by what a linked unit is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "LocatePointsFixture.h"
#include "QuestionPages.h"
#include "dialog/ChangeLocDialog.h"
#include "dialog/LocateIDField.h"
#include "dialog/LocatePointDialog.h"
#include "engine/RI8.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/LED.h"

namespace dialogtest {
namespace {

using controltest::At;
using controltest::Hex;
using controltest::kRate;
using controltest::kZero;
using morva::test::Step;
using namespace panelkey;

// kRecallLoc is used both as the key handed to Tap and as the index of the light that Lit reads;
// kEditLoc is tapped to leave the menu.
enum : unsigned { kRecallLoc = 66, kEditLoc = 71 };

// A point as the tests compare them: number, type, offset (unbiased), name.
using PointRow = std::tuple<int, int, long long, std::string>;

// The tests prepare the song, open a page, tap keys, then read the result from the song's point
// list, the engine's operation log, the link's record and the two LCD lines. Tests that loop over
// cases run SetUp once, so each pass has to reset what it depends on and finish with root on top
// again.
class LocatePointPages : public LocatePointsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it opens root and empties the song. Auto play is
        // then switched off, so a test that wants playback after a locate has to turn it on
        // itself.
        LocatePointsTest::SetUp();
        P()->AutoPlayFlag(0);
    }
    // Rows come out in list order, so comparing two results checks the order of the points as well
    // as their contents. Offsets are unbiased to match the plain n * kRate values written in the
    // tables.
    std::vector<PointRow> Points() const
    {
        std::vector<PointRow> rows;
        const Song *song = controller->Song();
        for (int i = 0; i < song->NumPoints(); ++i) {
            const LocatePoint *p = song->Index2Point(i);
            rows.emplace_back(p->ID(), p->Type(), p->SongOffset().Unbias().Sample(), p->Name());
        }
        return rows;
    }
    // The link's record of a full refresh: CLEAR_LOCATES before any
    // parameter, then parameter 22 for every point in list order.
    void ExpectLinkRefreshed()
    {
        EXPECT_TRUE(link->Saw("ClearLocates 0"));
        std::vector<PointRow> sent;
        // Each parameter carries a whole point: extra1 the number, extra2 the type, value the
        // biased offset and text the name. Rebuilding them as PointRow lets one comparison cover
        // all four.
        for (const auto &p : link->Parameters()) {
            EXPECT_EQ(p.number, 22);
            sent.emplace_back(int(long(p.extra1)), int(long(p.extra2)), SampleNumber(p.value).Unbias().Sample(),
                              p.text);
        }
        // Points() is read now, after the edit, so a point that was left out, sent twice or sent
        // in another order makes this fail.
        EXPECT_EQ(sent, Points());
    }
    // Call this after the song is filled and before the edit under test. The records are cleared
    // after Master(true), so neither that switch nor the set-up counts as output of the edit.
    void Linked()
    {
        link->Master(true);
        link->Clear();
        link->ClearParameters();
    }
    // The sequence is passed as a function because its key press raises a question page, which
    // AnswerPages then answers from the steps while the sequence runs.
    int Run(const std::function<int()> &sequence, const std::vector<Step> &steps)
    {
        return morva::test::AnswerPages(*manager, sequence, steps);
    }
    bool Lit(unsigned key) const { return theDisplay->Led()->ButtonLight(key) != 0; }
    // Looks for an exact cue position, unbiased like the one given to Add, anywhere in the
    // operation log. It shows that such a cue happened, not that it was the latest one.
    bool Cued(long long at) const
    {
        for (const auto &op : engine->Ops())
            if (op == "Cue " + Hex(at))
                return true;
        return false;
    }
    // Matches a cue to whatever position by its prefix, which is what the tests need to show that
    // nothing was located.
    bool Located() const
    {
        for (const auto &op : engine->Ops())
            if (op.rfind("Cue ", 0) == 0)
                return true;
        return false;
    }
    // The returned pointer is for comparing with CurDialog(), to tell that control has come back
    // to this very menu.
    ChangeLocDialog *Menu()
    {
        auto *menu = new ChangeLocDialog(0);
        Open(menu);
        return menu;
    }
    // Moves relative to the choice now shown, so the count is a position only on a freshly opened
    // page. On the menu "EDIT DEL NEW SWP", 1 gives DEL, 2 NEW and 3 SWP; 0 taps nothing.
    void Choose(int rights)
    {
        for (int i = 0; i < rights; ++i)
            Tap(kRight);
    }
};

// ---- recall --------------------------------------------------------------------

TEST_F(LocatePointPages, ARecallFromTheRootAppliesPreRollAndAutoPlay)
{
    // The point lies at 5 s with a pre-roll of 1 s. Cue 1 therefore locates to 5 - 1 = 4 s and
    // plays, while cue 0 goes to 5 s and stays stopped.
    const struct {
        const char *what;
        int cue;
        long long cuedAt;
        bool plays;
    } cases[] = {
        {"from the root page: pre-roll and auto play", 1, 4 * kRate, true},
        {"from a time entry: neither", 0, 5 * kRate, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Enter(Controller::Stopped, 1, false);
        S()->RemoveAllPoints();
        // Pre-roll and auto play are on in both cases, so the second one shows that the page's cue
        // argument decides whether they apply.
        S()->PreRollFlag(1);
        S()->PreRoll(1);
        P()->AutoPlayFlag(1);
        Add(12, 5 * kRate, "TWELVE");
        Open(new RecallLocDialog(c.cue, nullptr, 0));
        EXPECT_TRUE(Lit(kRecallLoc));
        // Digits enter from the right: 1 makes 001, then 2 makes 012. The name is padded to fill
        // the 16 columns.
        Tap(kDigit0 + 1);
        Tap(kDigit0 + 2);
        EXPECT_EQ(Lcd(1), "LOC:012 TWELVE  ");
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_FALSE(Lit(kRecallLoc));
        EXPECT_TRUE(Cued(c.cuedAt));
        EXPECT_EQ(Went(1), c.plays);
        EXPECT_EQ(controller->LastLocateID(), 12);
        (void)controller->Stop(0);
    }
}

// "-" and "+" from the position; the valid audio bounds every locate.
TEST_F(LocatePointPages, MinusAndPlusRecallThePointsAroundThePosition)
{
    // The numbers 3 and 7 belong to points at 3 s and 9 s. The search is strict on the position:
    // from exactly 9 s, "-" passes over point 7 and lands on point 3.
    const struct {
        const char *what;
        long long position;
        unsigned key;
        long long cuedAt;  // -1: nothing located, the page stays
        int lastID;
    } cases[] = {
        {"+ before the first point: the first", 1 * kRate, kPlus, 3 * kRate, 3},
        {"+ between: the next", 4 * kRate, kPlus, 9 * kRate, 7},
        {"- between: the one before", 10 * kRate, kMinus, 9 * kRate, 7},
        {"- exactly on a point: the one before it", 9 * kRate, kMinus, 3 * kRate, 3},
        {"- before the first point: nothing, the page stays", 1 * kRate, kMinus, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Enter(Controller::Stopped, 1, false);
        S()->RemoveAllPoints();
        // Two neighbouring cases both end on point 7, so without this reset the later one could
        // pass on the number left by the earlier.
        controller->LastLocateID(0);
        Add(3, 3 * kRate);
        Add(7, 9 * kRate);
        controller->CurSample(At(c.position));
        Open(new RecallLocDialog(0, nullptr, 0));
        Tap(c.key);
        // With nothing to recall the page stays open, so it is closed by its own key before the
        // next case. The last case expects no cue at all, so the log must not still hold cues from
        // the cases before it.
        if (c.cuedAt < 0) {
            EXPECT_FALSE(Located());
            EXPECT_NE(manager->CurDialog(), root);
            Tap(kRecallLoc);  // RECALL LOC again cancels
            EXPECT_EQ(manager->CurDialog(), root);
            EXPECT_FALSE(Located());
            continue;
        }
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_TRUE(Cued(c.cuedAt));
        EXPECT_EQ(controller->LastLocateID(), c.lastID);
    }
}

// One point lies 4800 samples before the first valid sample and the other at 700 s, past the last
// valid one at 600 s. Each recall is expected to stop at the nearer bound instead of the point's
// own position.
TEST_F(LocatePointPages, ARecallStaysWithinTheValidAudio)
{
    const SampleNumber firstValid = theRI8->FirstValidSample();
    const SampleNumber lastValid = At(600 * kRate);
    theRI8->LastValidSample(lastValid);
    // Built directly rather than with Add, because firstValid is already a biased sample number
    // and Add expects an unbiased offset.
    S()->AddPoint(new LocatePoint(SampleNumber(firstValid.Sample() - 4800), 1, "", 0));
    Add(2, 700 * kRate);
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        Enter(Controller::Stopped, 1, false);
        Open(new RecallLocDialog(0, nullptr, 0));
        Tap(kDigit0 + unsigned(id));
        Tap(kEnter);
        // Point 1 is the early one and is held at the first valid sample; point 2 is the late one
        // and is held at the last.
        const SampleNumber want = id == 1 ? firstValid : lastValid;
        EXPECT_TRUE(Cued(want.Unbias().Sample())) << engine->Ops().size();
    }
}

// The message replaces the locate: the light goes out at once, the page lasts through 20 ticks and
// closes on the next. "UNDEFINE" is what fits in the 16 columns after "LOC:042 ".
TEST_F(LocatePointPages, ANumberThatNamesNoPointIsUndefinedForOneSecond)
{
    Add(3, 3 * kRate);
    Open(new RecallLocDialog(1, nullptr, 0));
    Tap(kDigit0 + 4);
    Tap(kDigit0 + 2);
    Tap(kEnter);
    EXPECT_EQ(Lcd(1), "LOC:042 UNDEFINE");
    EXPECT_FALSE(Lit(kRecallLoc));
    EXPECT_FALSE(Located());
    Tick(20);
    EXPECT_NE(manager->CurDialog(), root);
    Tick();
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_FALSE(Located());
}

// ---- the editing menu ----------------------------------------------------------------

// Points around IN (10 s) and OUT (20 s): on the marks, a sample inside,
// outside, multi-mark points and the reserved ones.
TEST_F(LocatePointPages, DeletingARangeOrAllKeepsTheReservedPoints)
{
    const int in1 = Song::MultiMarkInPointID(1), out1 = Song::MultiMarkOutPointID(1);
    // The rows must stand in the order the song lists them, by time and, at equal times, as
    // written here, because the whole list is compared before anything is deleted.
    const std::vector<PointRow> everything = {
        {-1, 0, 10 * kRate, ""}, {1, 0, 10 * kRate, "ATIN"},     {2, 0, 10 * kRate + 1, "INSIDE"},
        {-3, 0, 15 * kRate, ""}, {in1, -1, 15 * kRate, "IN 01"}, {4, 0, 20 * kRate - 1, "INSIDE2"},
        {-2, 0, 20 * kRate, ""}, {3, 0, 20 * kRate, "ATOUT"},    {out1, -2, 20 * kRate, "OUT 01"},
        {-4, 0, 22 * kRate, ""}, {5, 0, 25 * kRate, "OUTSIDE"},
    };
    // RANGE removes three of the eleven points: 2, one sample after IN; 4, one sample before OUT;
    // and the multi-mark point at 15 s. Points 1 and 3 on the marks stay, and so does -3, though
    // it lies inside. ALL removes seven, multi-mark points included, and leaves the four with
    // numbers -1 to -4.
    const struct {
        const char *what;
        int choice;  // 1 RANGE, 2 ALL
        Step question;
        bool yes;
        std::vector<PointRow> left;
    } cases[] = {
        {"RANGE, YES: only the points strictly inside go",
         1,
         {"DEL BETWEEN MARK", "IN + OUT? NO YES", {}},
         true,
         {{-1, 0, 10 * kRate, ""},
          {1, 0, 10 * kRate, "ATIN"},
          {-3, 0, 15 * kRate, ""},
          {-2, 0, 20 * kRate, ""},
          {3, 0, 20 * kRate, "ATOUT"},
          {out1, -2, 20 * kRate, "OUT 01"},
          {-4, 0, 22 * kRate, ""},
          {5, 0, 25 * kRate, "OUTSIDE"}}},
        {"ALL, YES: the reserved points stay",
         2,
         {"DEL ALL LOCATE", "POINTS?  NO YES", {}},
         true,
         {{-1, 0, 10 * kRate, ""}, {-3, 0, 15 * kRate, ""}, {-2, 0, 20 * kRate, ""}, {-4, 0, 22 * kRate, ""}}},
        {"RANGE, NO", 1, {"DEL BETWEEN MARK", "IN + OUT? NO YES", {}}, false, everything},
        {"ALL, NO", 2, {"DEL ALL LOCATE", "POINTS?  NO YES", {}}, false, everything},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        S()->RemoveAllPoints();
        for (const auto &[id, type, at, name] : everything)
            Add(id, at, name.c_str(), type);
        // An assertion that ends the test, since the expected remainders mean nothing if the
        // starting list differs.
        ASSERT_EQ(Points(), everything);
        Linked();
        auto *menu = Menu();
        Choose(1);
        Tap(kEnter);
        EXPECT_EQ(Lcd(0), " SELECT LOCATES ");
        Choose(c.choice);
        // Copied because the table is const and the answering keys are filled in per case. The
        // question opens on NO, so YES needs a RIGHT first.
        Step question = c.question;
        // STOP (FP) answers: the ENTER that asked is still down.
        question.keys = c.yes ? std::vector<unsigned>{kRight, kStopFP} : std::vector<unsigned>{kStopFP};
        Run(
            [&] {
                Tap(kEnter);
                return 0;
            },
            {question});
        EXPECT_EQ(Points(), c.left);
        if (c.yes) {
            // A confirmed deletion shows no message page, while a cancelled one waits for a
            // button. The ENTER in the other branch dismisses that page, or the menu check below
            // would fail.
            ExpectLinkRefreshed();
        } else {
            EXPECT_EQ(Lcd(0), "DELETE CANCELLED");
            EXPECT_EQ(Lcd(1), "PRESS ANY BUTTON");
            EXPECT_TRUE(link->Parameters().empty());
            Tap(kEnter);
        }
        EXPECT_EQ(manager->CurDialog(), menu);
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

// When haveIn is false neither mark exists, yet the message names IN, so IN is checked before OUT.
// No question is raised, which is why plain taps are enough here.
TEST_F(LocatePointPages, ARangeNeedsBothMarks)
{
    for (bool haveIn : {false, true}) {
        SCOPED_TRACE(haveIn ? "no OUT" : "no IN");
        S()->RemoveAllPoints();
        if (haveIn)
            Add(-1, 10 * kRate);
        Add(5, 12 * kRate);
        auto *menu = Menu();
        Choose(1);
        Tap(kEnter);
        Choose(1);
        Tap(kEnter);
        EXPECT_EQ(Lcd(0), haveIn ? "OUT NOT DEFINED " : "IN NOT DEFINED  ");
        EXPECT_EQ(Lcd(1), "PRESS ANY BUTTON");
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), menu);
        // Point 5 is still there. In the second pass IN is in the song too, so the count of 1 also
        // shows that a reserved point is not a user point.
        EXPECT_EQ(S()->NumUserPoints(), 1);
        Tap(kEditLoc);
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

// ONE: the point chosen goes; the next in time (or the one before the
// last) becomes the last located one; the menu shows the outcome.
TEST_F(LocatePointPages, DeletingOnePointMovesTheLastLocatedPoint)
{
    // A lastID of 0 means the last located point is not checked. Number 42 matches nothing, so all
    // three points remain, but the page still reports it deleted.
    const struct {
        const char *what;
        std::vector<int> typed;
        int lastID;
        const char *result;
        int left;
    } cases[] = {
        {"a middle point: the next", {7}, 9, "LOC:007 DELETED ", 2},
        {"the last in time: the previous", {9}, 7, "LOC:009 DELETED ", 2},
        {"a number naming no point: still DELETED", {4, 2}, 0, "LOC:042 DELETED ", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        S()->RemoveAllPoints();
        Add(3, 3 * kRate);
        Add(7, 7 * kRate);
        Add(9, 9 * kRate);
        // Point 3 is deleted in none of the cases, so a change of this number shows that a
        // deletion moves the last located point even when another point was removed.
        controller->LastLocateID(3);
        Linked();
        auto *menu = Menu();
        Choose(1);
        Tap(kEnter);
        Tap(kEnter);  // ONE
        for (int d : c.typed)
            Tap(kDigit0 + unsigned(d));
        Tap(kEnter);
        EXPECT_EQ(S()->NumUserPoints(), c.left);
        // This holds for number 42 as well: the link gets the full list again although no point
        // went.
        ExpectLinkRefreshed();
        if (c.lastID) {
            EXPECT_EQ(controller->LastLocateID(), c.lastID);
        }
        // The delete choice is on top again; leaving it shows the menu.
        EXPECT_EQ(Lcd(0), " SELECT LOCATES ");
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), menu);
        EXPECT_EQ(Lcd(0), "EDIT DEL NEW SWP");
        EXPECT_EQ(Lcd(1), c.result);
        Tap(kEditLoc);
    }
    // The only point: the last located becomes none.
    S()->RemoveAllPoints();
    // No digits are typed below, because the page opens on the last located point, 4. The three
    // ENTERs take DEL, then ONE, then that point.
    Add(4, 4 * kRate);
    controller->LastLocateID(4);
    Menu();
    Choose(1);
    Tap(kEnter);
    Tap(kEnter);
    Tap(kEnter);
    EXPECT_EQ(S()->NumPoints(), 0);
    EXPECT_EQ(controller->LastLocateID(), 0);
    EXPECT_EQ(controller->LastLocateType(), 0);
}

// SWP: user points exchange numbers and keep names and times; with a
// multi-mark point the names go along; the link is refreshed.
TEST_F(LocatePointPages, SwappingExchangesNumbersAndRefreshesTheLink)
{
    const int in2 = Song::MultiMarkInPointID(2);
    // Times never move in a swap. Between 3 and 7, "THREE" stays at 3 s and becomes number 7; with
    // the multi-mark point, "THREE" follows number 3 to 7 s and "IN 02" goes to 3 s. The result
    // text names the number in the first field.
    const struct {
        const char *what;
        int otherID, otherType;
        std::vector<unsigned> withKeys;  // keys choosing the second point
        std::vector<PointRow> after;
        const char *result;
    } cases[] = {
        {"user 3 with user 7",
         7,
         0,
         {kDigit0 + 7},
         {{7, 0, 3 * kRate, "THREE"}, {3, 0, 7 * kRate, "SEVEN"}},
         "LOC:003 SWAPPED "},
        {"user 3 with a multi-mark point",
         in2,
         -1,
         {kUp},
         {{in2, -1, 3 * kRate, "IN 02"}, {3, 0, 7 * kRate, "THREE"}},
         "LOC:003 SWAPPED "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        S()->RemoveAllPoints();
        Add(3, 3 * kRate, "THREE");
        Add(c.otherID, 7 * kRate, c.otherType ? "IN 02" : "SEVEN", c.otherType);
        // The last located point fills the first field, which is why the page opens on "SWAP:003
        // THREE". Number and type are both set again because the pass before may have changed
        // them.
        controller->LastLocateID(3);
        controller->LastLocateType(0);
        Linked();
        auto *menu = Menu();
        Choose(3);
        Tap(kEnter);
        EXPECT_EQ(Lcd(0), "SWAP:003 THREE  ");
        Tap(kFastFwdFP);  // to the second field
        for (unsigned k : c.withKeys)
            Tap(k);
        Tap(kEnter);
        EXPECT_EQ(Points(), c.after);
        ExpectLinkRefreshed();
        EXPECT_EQ(manager->CurDialog(), menu);
        EXPECT_EQ(Lcd(1), c.result);
        Tap(kEditLoc);
    }
}

// Points 9 and 5 are added against their time order, so numbering by time gives A 1, B 2 and C 3.
// The multi-mark point at 3 s keeps its number and uses none up, so C follows B directly; IN is
// left alone too.
TEST_F(LocatePointPages, RenumberingNumbersTheUserPointsInTimeOrder)
{
    const int in1 = Song::MultiMarkInPointID(1);
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "YES" : "NO");
        S()->RemoveAllPoints();
        Add(9, 2 * kRate, "B");
        Add(5, 1 * kRate, "A");
        Add(in1, 3 * kRate, "IN 01", -1);
        Add(12, 4 * kRate, "C");
        Add(-1, 5 * kRate);
        // Taken after the points are added, so the NO case can show that numbers, order and names
        // are all untouched.
        const std::vector<PointRow> before = Points();
        Linked();
        Open(new RenumberAllDialog(0));
        EXPECT_EQ(Lcd(0), "RENUMBER ALL?   ");
        // This question opens on YES, unlike the delete questions, so NO is the answer that needs
        // a key first.
        if (!yes)
            Tap(kLeft);
        Tap(kEnter);
        if (yes) {
            EXPECT_EQ(Points(), (std::vector<PointRow>{{1, 0, 1 * kRate, "A"},
                                                       {2, 0, 2 * kRate, "B"},
                                                       {in1, -1, 3 * kRate, "IN 01"},
                                                       {3, 0, 4 * kRate, "C"},
                                                       {-1, 0, 5 * kRate, ""}}));
            ExpectLinkRefreshed();
            EXPECT_EQ(Lcd(0), "ALL LOCATES     ");
            EXPECT_EQ(Lcd(1), "RENUMBERED      ");
        } else {
            EXPECT_EQ(Points(), before);
            EXPECT_TRUE(link->Parameters().empty());
            EXPECT_EQ(Lcd(0), "RENUM CANCELLED ");
        }
        // Both answers end on a message page, which this dismisses. The page was opened straight
        // from root, so root is what returns.
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
    }
}

// NEW and EDIT: the point at the entered time, the duplicate refusal, and
// the result text of a reserved point.
TEST_F(LocatePointPages, NewAndEditMarkPointsAndReportTheOutcome)
{
    // NEW at point 3's time (the time entry starts at the project start,
    // so a user point there is a duplicate).
    Add(-1, 2 * kRate);
    const long long start = S()->StartTime().Unbias().Sample();
    // Puts point 3 exactly where NEW's time entry starts, so accepting the proposed time unchanged
    // runs into the duplicate check.
    Add(3, start, "THREE");
    auto *menu = Menu();
    Choose(2);
    Tap(kEnter);
    EXPECT_EQ(Lcd(1).substr(0, 8), "LOC:001 ");
    Tap(kEnter);
    EXPECT_EQ(Lcd(0), "                ");
    // The refusal names the point already at that time, 003, not the number 001 that was offered
    // for the new one.
    EXPECT_EQ(Lcd(1), "LOC:003 DUPLICAT");
    // The message closes by itself within these ticks. The count of 1 that follows is point 3
    // alone: nothing was added, and IN is not counted.
    Tick(21);
    EXPECT_EQ(manager->CurDialog(), menu);
    EXPECT_EQ(S()->NumUserPoints(), 1);
    // EDIT on IN: its time and name stay its own; the menu reads "IN
    // MODIFIED".
    controller->LastLocateID(-1);
    // Together with the number -1 this makes IN the last located point, so EDIT opens on it
    // without further keys.
    controller->LastLocateType(0);
    // The menu still stands on NEW from the first half, so this taps nothing and the two LEFTs
    // lead back to EDIT.
    Choose(0);
    Tap(kLeft);
    Tap(kLeft);
    Tap(kEnter);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), menu);
    EXPECT_EQ(Lcd(1), "LOC:IN MODIFIED ");
    // The time was accepted as offered, so IN is still at 2 s although the menu reports it
    // modified.
    EXPECT_EQ(S()->Point(-1, 0)->SongOffset().Unbias().Sample(), 2 * kRate);
    Tap(kEditLoc);
    EXPECT_EQ(manager->CurDialog(), root);
}

}  // namespace
}  // namespace dialogtest
