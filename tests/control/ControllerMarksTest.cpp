// Mark points, the automatic marks, the next and previous locate point,
// pre-roll, post-roll, snapping and the sync-mark trigger.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "control/ControllerFixture.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "support/RecordingPageView.h"

namespace controltest {
namespace {

// Sample positions are stored with this bias added. The tests think in offsets from the origin, so
// kZero is added on the way in and subtracted, or added to the expected value, on the way out.
constexpr long long kZero = SampleNumber::ZeroBias();

SampleNumber At(long long offset) { return SampleNumber(kZero + offset); }

// A card whose edit grid is 16 samples (mode 0 down, 1 up) and whose cue
// grid is 64 samples (down).
class GridCard : public Audio {
public:
    // The mask works on the biased number, so offsets round as the tests expect only while kZero
    // itself is a multiple of 16. With mode 1 a position off the grid goes up, 1001 to 1008; one
    // already on it stays, 1024 to 1024. Other modes round down, 1000 to 992. The tests just
    // construct a card and pass it nowhere: its existence is what puts these grids in effect.
    SampleNumber EditBoundary(SampleNumber p, int mode) const override
    {
        long long down = p.Sample() & ~15LL;
        return SampleNumber(mode == 1 && down != p.Sample() ? down + 16 : down);
    }
    // The mode is ignored: cue positions round down whichever way the caller asks.
    SampleNumber CueBoundary(SampleNumber p, int) const override { return SampleNumber(p.Sample() & ~63LL); }
};

// A link unit of a given role; keeps what it is given (the base does).
class TestLink : public RovazUriz {
public:
    // In the initializer the outer name is the member and the inner one the parameter that hides
    // it. Only the slave part of the role varies between tests.
    TestLink(bool slave = false, bool soloed = false) : soloed(soloed) { Role(true, slave, true); }
    bool IsSoloed() const override { return soloed; }
    bool soloed;
};

// An engine that keeps the threshold and the trigger mode.
class ThresholdRI8 : public TestRI8 {
public:
    // The odd return value lets a test tell that the controller hands the engine's own result back
    // instead of a fixed success code.
    err::Code SetThresholdLevel(unsigned long level) override
    {
        thresholds.push_back(level);
        return err::ToCode(7);
    }
    void SetSyncMarkTriggerMode(int mode) override { triggerMode = mode; }
    std::vector<unsigned long> thresholds;
    // Starts at a value no test sets, so a call that fails to arrive shows up.
    int triggerMode = -1;
};

// Fixture for the mark tests. Most set marks through the controller and then read back the song's
// point list, the page's last mark status or the parameters a TestLink kept.
class MarksTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        grafix = Grafix::Create(0);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, so the base fixture is still whole while Grafix
        // shuts down.
        Grafix::Quit();
        ControllerTest::TearDown();
    }
    Song *S() { return controller->Song(); }
    // The song's points as (ID, type, unbiased offset, name), in order.
    struct P {
        int id, type;
        long long at;
        std::string name;
        // EXPECT_EQ on two vectors of P needs this. All four fields count, so a point that is
        // moved but loses its name or type still fails.
        bool operator==(const P &o) const { return id == o.id && type == o.type && at == o.at && name == o.name; }
    };
    // Keeps the order of the song's own list, so comparing with an expected vector checks the
    // sorting as well as the contents.
    std::vector<P> Points()
    {
        std::vector<P> v;
        for (int i = 0; i < S()->NumPoints(); ++i) {
            LocatePoint *p = S()->Index2Point(i);
            v.push_back(P{p->ID(), p->Type(), p->SongOffset().Sample() - kZero, p->Name()});
        }
        return v;
    }
    // Puts a point straight into the song, past the controller: it isn't rounded to the edit grid.
    // That is how a test gets a bystander at 500 while a 16-sample grid is active. The song is
    // handed the new object and the test doesn't delete it.
    void AddPoint(long long at, int id, int type = 0) { S()->AddPoint(new LocatePoint(At(at), id, "", type)); }
    // Picks the key-light calls out of everything the controller recorded, in call order. Each
    // entry is the words of one call, the key number and then 1 for lit or 0 for dark.
    std::vector<std::vector<uintptr_t>> Lights()
    {
        std::vector<std::vector<uintptr_t>> v;
        for (const auto &c : controller->Calls())
            if (c.name == "ButtonLight")
                v.push_back(c.words);
        return v;
    }
    Grafix *grafix = nullptr;
    morva::test::RecordingScreen views;
};

// ---- the mark table -------------------------------------------------------

TEST_F(MarksTest, InAndOutStayInOrderByRemovingTheOtherPoint)
{
    // The rule is that mark-in lies strictly before mark-out. The mark being set wins and the
    // other one is removed: mark-in at 2000 on a mark-out at 2000 drops the mark-out, while 1999
    // keeps both. The reference mark takes no part, even when it lands on mark-in.
    struct Case {
        const char *name;
        long long in, out;  // set first (-1: not set)
        int which;          // then set -1 in, -2 out, -3 reference
        long long at;
        bool inLeft, outLeft;
    } cases[] = {
        {"in after out", 1000, 2000, -1, 2016, true, false},
        {"in on out", 1000, 2000, -1, 2000, true, false},
        {"in one sample before out", 1000, 2000, -1, 1999, true, true},
        {"out on in", 1000, 2000, -2, 1000, false, true},
        {"out before in", 1000, 2000, -2, 992, false, true},
        {"out after in", 1000, 2000, -2, 1008, true, true},
        {"reference on both", 1000, 2000, -3, 1000, true, true},
    };
    for (const auto &c : cases) {
        // The rows share one song, so leftovers of the previous row would otherwise decide the
        // result.
        S()->RemoveAllPoints();
        controller->MarkIn(At(c.in));
        controller->MarkOut(At(c.out));
        if (c.which == -1)
            controller->MarkIn(At(c.at));
        else if (c.which == -2)
            controller->MarkOut(At(c.at));
        else
            controller->MarkRef(At(c.at));
        EXPECT_EQ(!controller->MarkIn().IsInvalid(), c.inLeft) << c.name;
        EXPECT_EQ(!controller->MarkOut().IsInvalid(), c.outLeft) << c.name;
    }
}

TEST_F(MarksTest, SettersMoveOrAddTheirPointOnTheEditBoundaryAndInvalidRemovesIt)
{
    GridCard card;
    // Setter and getter share a name; the types of the two member pointers pick the right overload
    // for each column.
    struct Setter {
        int id;
        void (Controller::*set)(SampleNumber);
        SampleNumber (Controller::*get)() const;
    } setters[] = {
        {-1, &Controller::MarkIn, &Controller::MarkIn},         {-2, &Controller::MarkOut, &Controller::MarkOut},
        {-3, &Controller::MarkRef, &Controller::MarkRef},       {-8, &Controller::MarkRecIn, &Controller::MarkRecIn},
        {-9, &Controller::MarkRecOut, &Controller::MarkRecOut},
    };
    for (const auto &s : setters) {
        S()->RemoveAllPoints();
        // A plain point that must come through untouched. 500 isn't a multiple of 16, so it would
        // also show if setting a mark rounded its neighbours.
        AddPoint(500, 1);
        (controller.get()->*s.set)(At(1000));  // down onto the 16-sample grid
        EXPECT_EQ((controller.get()->*s.get)().Sample(), kZero + 992) << s.id;
        // Reading by ID has to find the same point as the named getter.
        EXPECT_EQ(controller->MarkPoint(s.id).Sample(), kZero + 992) << s.id;
        // Moved, not doubled, and the list stays sorted.
        (controller.get()->*s.set)(At(100));
        EXPECT_EQ(Points(), (std::vector<P>{{s.id, 0, 96, ""}, {1, 0, 500, ""}})) << s.id;
        (controller.get()->*s.set)(SampleNumber::Invalid());
        // Invalid is both the way to remove a mark and what the getter returns when there is none.
        EXPECT_TRUE((controller.get()->*s.get)().IsInvalid()) << s.id;
        // Removing an absent mark changes nothing.
        (controller.get()->*s.set)(SampleNumber::Invalid());
        EXPECT_EQ(Points(), (std::vector<P>{{1, 0, 500, ""}})) << s.id;
    }
}

TEST_F(MarksTest, TheScreenShowsTheFiveMarksWithTheInOutFlag)
{
    controller->MarkIn(At(100));
    controller->MarkRecIn(At(50));
    controller->MarkRef(At(300));
    morva::test::RecordingPageView::MarkStatus st = views.page.LastMarkStatus();
    EXPECT_EQ(st.in.Sample(), kZero + 100);
    EXPECT_TRUE(st.out.IsInvalid());
    EXPECT_EQ(st.ref.Sample(), kZero + 300);
    EXPECT_EQ(st.recIn.Sample(), kZero + 50);
    EXPECT_TRUE(st.recOut.IsInvalid());
    // The flag describes the latest update only. Mark-in was set earlier, but the last call set
    // the reference mark, so it is false again.
    EXPECT_FALSE(st.inOutChanged);
    // There is no mark-out to remove here, yet the page is still updated and the in/out flag is
    // raised.
    controller->MarkOut(SampleNumber::Invalid());
    EXPECT_TRUE(views.page.LastMarkStatus().inOutChanged);
    controller->MarkMultiOut(At(900), 2);
    EXPECT_TRUE(views.page.LastMarkStatus().inOutChanged);
    // One update for each of the five setter calls, including the one that removed nothing and the
    // one for a multi mark.
    EXPECT_EQ(views.page.LastMarkStatus().updates, 5);
}

// ---- the link -------------------------------------------------------------

TEST_F(MarksTest, LinkGetsInOutAtOnceOrParkedAndTheReferenceAlwaysButRecordMarksNever)
{
    TestLink link;
    controller->MarkIn(At(160));
    controller->MarkRecIn(At(16));
    controller->MarkRecOut(At(32));
    // This is a copy, so it stays readable after ClearParameters and has to be fetched again to
    // see later traffic.
    auto sent = link.Parameters();
    // Three marks were set and one parameter arrived: the two record marks stay off the link.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, 22);
    EXPECT_EQ(sent[0].value, kZero + 160);
    // The ID travels in an unsigned field, so -1 has to be cast back to a signed type before
    // comparing.
    EXPECT_EQ(long(sent[0].extra1), -1);
    EXPECT_EQ(sent[0].extra2, 0u);
    link.ClearParameters();

    // A transport operation holds the block flag: mark-in and mark-out are
    // parked, the reference mark still goes at once.
    link.AutoMarkInOutBlockFlag(1);
    // A global that outlives the test. It is raised for this one call and lowered by hand
    // afterwards; the inner scope ends the log capture at the same point.
    MORVA_superDebugFlag = 1;
    {
        morva::test::LogCapture log;
        controller->MarkIn(At(320));
        EXPECT_EQ(log.Count("Controller::MarkIn(): MARK_IN pending on slave"), 1);
    }
    MORVA_superDebugFlag = 0;
    EXPECT_TRUE(link.Parameters().empty());
    // What would have been sent is held on the link instead: a pending flag, the position, the
    // point ID and the type.
    EXPECT_EQ(link.AutoMarkInOutPendingFlag(), 1);
    EXPECT_EQ(link.AutoMarkInOutSampleCount().Sample(), kZero + 320);
    EXPECT_EQ(link.AutoMarkInOutLocatePointID(), -1);
    EXPECT_EQ(link.AutoMarkInOutLocatePointType(), 0);
    // The song changed all the same.
    EXPECT_EQ(controller->MarkIn().Sample(), kZero + 320);
    // There is one parking place. The later mark takes it over, so the ID goes from -1 to -2.
    controller->MarkOut(At(640));
    EXPECT_EQ(link.AutoMarkInOutLocatePointID(), -2);
    controller->MarkRef(At(48));
    sent = link.Parameters();
    // Exactly one, because the log was cleared before the block and the two parked marks haven't
    // been sent.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(long(sent[0].extra1), -3);
    EXPECT_EQ(sent[0].value, kZero + 48);
    link.AutoMarkInOutReset();
    // Resetting drops the pending state and makes the parked position invalid, so an old position
    // can't be taken for a new one.
    EXPECT_EQ(link.AutoMarkInOutPendingFlag(), 0);
    EXPECT_TRUE(link.AutoMarkInOutSampleCount().IsInvalid());
}

TEST_F(MarksTest, TheSongChangesInsideALinkBlock)
{
    // Samples the block counter at the moment a parameter is sent, then lets the base record it as
    // usual. The -1 start tells "nothing was sent" from "sent with no block held".
    class WatchingLink : public TestLink {
    public:
        int SetParameterSampleNumber(int n, SampleNumber v, unsigned long a, unsigned long b, const char *t) override
        {
            blockedWhenSent = RovazUrizBlock::InCommandFlag();
            return TestLink::SetParameterSampleNumber(n, v, a, b, t);
        }
        int blockedWhenSent = -1;
    } link;
    EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
    controller->MarkPoint(At(64), 7, 0, "VERSE");
    // The block must already be released when the parameter goes out, and the counter is back at 0
    // when the call returns.
    EXPECT_EQ(link.blockedWhenSent, 0);
    auto sent = link.Parameters();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].extra1, 7u);
    EXPECT_EQ(sent[0].text, "VERSE");
    EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
    {
        // Blocks nest by counting: two objects give 2. Override makes the count read 0 for a while
        // and Restore brings back the full 2, not 1. Leaving the scope takes both away.
        RovazUrizBlock a, b;
        EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 2);
        RovazUrizBlock::Override();
        EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
        RovazUrizBlock::Restore();
        EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 2);
    }
    EXPECT_EQ(RovazUrizBlock::InCommandFlag(), 0);
}

TEST_F(MarksTest, ParameterTwentyTwoThroughThe32BitCallIsLoggedAndCut)
{
    RovazUriz link;
    morva::test::LogCapture log;
    // Parameter 22 carries a sample position, so this narrower call logs a hint to use the other
    // one. It still returns 0 and records the value. Parameter 9 goes through without the hint.
    EXPECT_EQ(link.SetParameter(22, 0xFFFFFFFFUL, 3, nullptr), 0);
    EXPECT_EQ(link.SetParameter(9, 5, 0, nullptr), 0);
    EXPECT_EQ(log.Count("MLNK: Use SetParameterSampleNumber() to set parameter 22!"), 1);
    EXPECT_EQ(log.Count("set parameter 9!"), 0);
    auto sent = link.Parameters();
    ASSERT_EQ(sent.size(), 2u);
    // Kept as the positive 4294967295, not sign-extended to -1.
    EXPECT_EQ(sent[0].value, 0xFFFFFFFFLL);
    EXPECT_EQ(sent[1].value, 5);
    // Only the newest are kept.
    for (size_t i = 0; i < RovazUriz::kParameterLogSize + 10; ++i)
        link.SetParameter(1, (unsigned long)i, 0, nullptr);
    // The loop alone sends ten more than the log holds, so the oldest entries, including the two
    // from above, have dropped out. The newest stays at the back: the last index sent is the log
    // size plus 9.
    EXPECT_EQ(link.Parameters().size(), RovazUriz::kParameterLogSize);
    EXPECT_EQ(link.Parameters().back().value, (long long)RovazUriz::kParameterLogSize + 9);
}

// ---- multi marks and any point --------------------------------------------

TEST_F(MarksTest, MultiMarksAreNamedNumberedAndKeptInOrder)
{
    TestLink link;
    // A pair's point IDs follow from its number n: 99 + 2n for the in and 100 + 2n for the out.
    // Pair 3 gets 105 and 106, the out of pair 4 gets 108. The name takes the pair number with two
    // digits, and the type is -1 for in, -2 for out.
    controller->MarkMultiIn(At(1000), 3);
    controller->MarkMultiOut(At(2000), 3);
    EXPECT_EQ(Points(), (std::vector<P>{{105, -1, 1000, "IN 03"}, {106, -2, 2000, "OUT 03"}}));
    auto sent = link.Parameters();
    ASSERT_EQ(sent.size(), 2u);
    // The link is told the pair number, 3, and the type, not the song's point ID 105.
    EXPECT_EQ(sent[0].extra1, 3u);
    EXPECT_EQ(long(sent[0].extra2), -1);
    EXPECT_EQ(long(sent[1].extra2), -2);

    // Moved, not added again.
    controller->MarkMultiIn(At(1500), 3);
    EXPECT_EQ(Points(), (std::vector<P>{{105, -1, 1500, "IN 03"}, {106, -2, 2000, "OUT 03"}}));
    // A new mark-in at or after the mark-out of its pair removes it; other
    // pairs are left alone.
    controller->MarkMultiOut(At(5000), 4);
    // Equal positions count as out of order, as for the single marks, so mark-out 106 goes. Pair 4
    // at 5000 stays although it has the same type.
    controller->MarkMultiIn(At(2000), 3);
    EXPECT_EQ(Points(), (std::vector<P>{{105, -1, 2000, "IN 03"}, {108, -2, 5000, "OUT 04"}}));
    // Puts the removed mark-out back, after mark-in. The next call moves it onto mark-in at 2000,
    // and this time mark-in 105 is the one removed.
    controller->MarkMultiOut(At(3000), 3);
    controller->MarkMultiOut(At(2000), 3);
    EXPECT_EQ(Points(), (std::vector<P>{{106, -2, 2000, "OUT 03"}, {108, -2, 5000, "OUT 04"}}));
    // A pair number outside 1 to 99 is refused.
    morva::test::LogCapture log;
    controller->MarkMultiIn(At(10), 0);
    controller->MarkMultiIn(At(10), 100);
    EXPECT_EQ(log.Count("out of range"), 2);
    EXPECT_EQ(S()->NumPoints(), 2);
}

TEST_F(MarksTest, AnyPointIsMovedAndRenamedOrAddedAndRemovedByIdAndType)
{
    GridCard card;
    // Positions round down to the 16-sample grid: 40 to 32, 20 to 16, and later 8 to 0. The last
    // move also changes the order of the list.
    controller->MarkPoint(At(40), 5, 0, "CHORUS");
    controller->MarkPoint(At(20), 6, 0, "A");
    EXPECT_EQ(Points(), (std::vector<P>{{6, 0, 16, "A"}, {5, 0, 32, "CHORUS"}}));
    controller->MarkPoint(At(8), 5, 0, "INTRO");
    EXPECT_EQ(Points(), (std::vector<P>{{5, 0, 0, "INTRO"}, {6, 0, 16, "A"}}));
    // Unlike the setters for the fixed marks, an invalid position doesn't remove the point here,
    // and the new name isn't taken either. Removal goes through DoRemovePoint.
    controller->MarkPoint(SampleNumber::Invalid(), 6, 0, "B");  // nothing
    EXPECT_EQ(Points(), (std::vector<P>{{5, 0, 0, "INTRO"}, {6, 0, 16, "A"}}));
    // ID and type must both match. Finding nothing to remove is not an error.
    EXPECT_EQ(controller->DoRemovePoint(5, -1), err::NoError);  // wrong type: nothing
    EXPECT_EQ(S()->NumPoints(), 2);
    EXPECT_EQ(controller->DoRemovePoint(5, 0), err::NoError);
    EXPECT_EQ(Points(), (std::vector<P>{{6, 0, 16, "A"}}));
    EXPECT_EQ(controller->DoDefineLocatePoints(), err::NoError);
}

TEST_F(MarksTest, RemovePointRunsAsACommand)
{
    // The tests that use the command form call Start first; the Do forms are called directly
    // without it. The result is checked right after the call, so the command must be finished when
    // it returns.
    Start();
    AddPoint(100, 9);
    EXPECT_EQ(controller->RemovePoint(9, 0), err::NoError);
    EXPECT_EQ(S()->NumPoints(), 0);
}

// ---- automatic marks ------------------------------------------------------

TEST_F(MarksTest, AutoMarkInSetsRecordInAndRemovesRecordOut)
{
    // With auto punch on, record-in is copied from mark-in at 1000 and the given 4000 is ignored.
    // Otherwise record-in takes 4000, and mark-in follows only if the preference is on and the
    // link isn't an unsoloed slave. Record-in is set in every row, whatever the role.
    struct Case {
        const char *name;
        int autoPunch, autoMark;
        bool slave, soloed;
        long long recIn, markIn;
    } cases[] = {
        {"auto punch copies mark-in", 1, 1, false, false, 1000, 1000},
        {"plain", 0, 0, false, false, 4000, 1000},
        {"with the preference mark-in too", 0, 1, false, false, 4000, 4000},
        {"an unsoloed slave keeps its mark-in", 0, 1, true, false, 4000, 1000},
        {"the soloed slave marks", 0, 1, true, true, 4000, 4000},
    };
    for (const auto &c : cases) {
        // Built inside the loop because role and solo state differ by row; it is gone before the
        // next row makes its own.
        TestLink link(c.slave, c.soloed);
        S()->RemoveAllPoints();
        controller->MarkIn(At(1000));
        controller->MarkRecOut(At(9000));
        controller->Prefs()->AutoPunchFlag(c.autoPunch);
        controller->Prefs()->AutoMarkInOutFlag(c.autoMark);
        // Two calls are needed, since the automatic marks look at the previous state as well as
        // the present one. This makes the change from stopped to recording.
        controller->State(Controller::Stopped, 0);
        controller->State(Controller::Recording, 0);
        morva::test::LogCapture log;
        controller->AutoMarkIn(At(4000));
        EXPECT_EQ(controller->MarkRecIn().Sample(), kZero + c.recIn) << c.name;
        EXPECT_EQ(controller->MarkIn().Sample(), kZero + c.markIn) << c.name;
        EXPECT_TRUE(controller->MarkRecOut().IsInvalid()) << c.name;
        char line[64];
        // The log shows the biased position in hexadecimal, padded with zeros to nine digits, so
        // the expected text is built from kZero plus the offset.
        std::snprintf(line, sizeof line, "***AutoMark Set MarkRecIn = %09llx", (unsigned long long)(kZero + c.recIn));
        EXPECT_EQ(log.Count(line), 1) << c.name;
    }
}

TEST_F(MarksTest, AutoMarksRefuseWithoutAChangeOfRecordAndSayWhy)
{
    controller->Prefs()->AutoMarkInOutFlag(1);
    controller->MarkRecIn(At(100));
    controller->MarkRecOut(At(200));
    // Record to record (a track armed while recording): no new record-in.
    controller->State(Controller::Recording, 0);
    // The repeated call is the point: previous and present state are now both 2, recording, so no
    // new record has begun.
    controller->State(Controller::Recording, 0);
    {
        morva::test::LogCapture log;
        controller->AutoMarkIn(At(4000));
        EXPECT_EQ(log.Count("prevState=2, state=2"), 1);
    }
    // A stop from play: no record-out.
    controller->State(Controller::Playing, 0);
    controller->State(Controller::Stopped, 0);
    morva::test::LogCapture log;
    controller->AutoMarkOut(At(5000));
    // Checked once at the end, for both refusals: neither automatic mark may have moved the values
    // 100 and 200 set at the start.
    EXPECT_EQ(controller->MarkRecIn().Sample(), kZero + 100);
    EXPECT_EQ(controller->MarkRecOut().Sample(), kZero + 200);
    // The preference is on, yet a refused record-out leaves mark-out alone too.
    EXPECT_TRUE(controller->MarkOut().IsInvalid());
    EXPECT_EQ(log.Count("***AutoMark MarkRecOut not set"), 1);
    EXPECT_EQ(log.Count("prevState=1, state=0"), 1);
    EXPECT_EQ(log.Count("autoMarkInOutFlag=1"), 1);
    // No link exists in this test, and both values are logged as 0.
    EXPECT_EQ(log.Count("IsSlave=0, IsSoloed=0"), 1);
}

TEST_F(MarksTest, AutoMarkOutAfterRecordSetsRecordOut)
{
    // The counterpart of the mark-in table. Auto punch copies mark-out, 8000, to record-out;
    // otherwise record-out takes the given 5000, and mark-out moves there only with the preference
    // on.
    struct Case {
        const char *name;
        int autoPunch, autoMark;
        bool viaLink;
        long long recOut, markOut;
    } cases[] = {
        {"auto punch copies mark-out", 1, 1, false, 8000, 8000},
        {"plain", 0, 0, false, 5000, 8000},
        {"with the preference mark-out too", 0, 1, false, 5000, 5000},
        {"the link saw record before the stop", 0, 0, true, 5000, 8000},
    };
    for (const auto &c : cases) {
        TestLink link;
        S()->RemoveAllPoints();
        controller->MarkIn(At(1000));
        controller->MarkOut(At(8000));
        controller->Prefs()->AutoPunchFlag(c.autoPunch);
        controller->Prefs()->AutoMarkInOutFlag(c.autoMark);
        // For the link row the controller itself goes from playing to stopped, a change that is
        // refused on its own.
        controller->State(c.viaLink ? Controller::Playing : Controller::Recording, 0);
        controller->State(Controller::Stopped, 0);
        // A previous state of 2, recording, on the link is enough to let the mark through even
        // though the controller's own previous state was playing.
        link.AutoMarkInOutPrevState(c.viaLink ? 2 : 0);
        controller->AutoMarkOut(At(5000));
        EXPECT_EQ(controller->MarkRecOut().Sample(), kZero + c.recOut) << c.name;
        EXPECT_EQ(controller->MarkOut().Sample(), kZero + c.markOut) << c.name;
    }
}

// ---- next and previous locate point ---------------------------------------

TEST_F(MarksTest, NextAndPreviousLocatePoint)
{
    // Points: 1 at 1000, mark-in at 2000 (passed over), 2 at 3000, a point
    // numbered 0 at 4000 (passed over), multi mark-in 1 (ID 101) at 5000.
    AddPoint(1000, 1);
    AddPoint(2000, -1);
    AddPoint(3000, 2);
    AddPoint(4000, 0);
    AddPoint(5000, Song::MultiMarkInPointID(1), -1);
    // The search is strict both ways: from 3000, next gives 5000 and previous gives 1000, while
    // from 3001 previous gives 3000. IDs -1 and 0 are skipped, so 4500 goes back to 3000, but a
    // multi mark-in counts. There is no wrap at either end.
    struct Case {
        long long from;
        int next;
        long long expect;  // -1: invalid
        int id;
    } cases[] = {
        {0, 1, 1000, 1},    {1000, 1, 3000, 2}, {1500, 1, 3000, 2}, {3000, 1, 5000, 101},
        {5000, 1, -1, 0},   {9000, 1, -1, 0},   {3000, 0, 1000, 1}, {3001, 0, 3000, 2},
        {4500, 0, 3000, 2}, {1000, 0, -1, 0},   {500, 0, -1, 0},    {9000, 0, 5000, 101},
    };
    for (const auto &c : cases) {
        controller->CurSample(At(c.from));
        // An ID none of the points has, to show whether the call wrote a new one. A failed search
        // must leave it.
        controller->LastLocateID(77);
        // Starts out valid, so an invalid result proves the call wrote it.
        SampleNumber out(123);
        EXPECT_EQ(controller->DoNextLocPoint(&out, c.next, 1), err::NoError);
        if (c.expect < 0) {
            EXPECT_TRUE(out.IsInvalid()) << c.from << " " << c.next;
            EXPECT_EQ(controller->LastLocateID(), 77) << c.from;
        } else {
            EXPECT_EQ(out.Sample(), kZero + c.expect) << c.from << " " << c.next;
            EXPECT_EQ(controller->LastLocateID(), c.id) << c.from << " " << c.next;
        }
    }
    // Without the third argument the last locate ID stays.
    controller->CurSample(At(0));
    controller->LastLocateID(77);
    SampleNumber out;
    EXPECT_EQ(controller->DoNextLocPoint(&out, 1, 0), err::NoError);
    EXPECT_EQ(out.Sample(), kZero + 1000);
    EXPECT_EQ(controller->LastLocateID(), 77);
}

TEST_F(MarksTest, NextLocatePointReadsThePositionOfTheRollingTransport)
{
    Start();
    AddPoint(1000, 1);
    AddPoint(3000, 2);
    controller->CurSample(At(900));
    controller->State(Controller::Playing, 0);
    // Differs from the stored 900 on purpose. From 900 the next point would be 1000; from the
    // engine's 1200 it is 3000, which shows which position is used while playing.
    engine->hardwareSample = At(1200);
    SampleNumber out;
    EXPECT_EQ(controller->NextLocPoint(&out, 1, 1), err::NoError);
    EXPECT_EQ(out.Sample(), kZero + 3000);
    controller->State(Controller::Stopped, 0);
}

// ---- pre-roll, post-roll, snap ---------------------------------------------

TEST_F(MarksTest, PreRollAndPostRoll)
{
    // 48 kHz; pre-roll 5 s, post-roll 3 s.
    S()->PreRoll(5);
    S()->PostRoll(3);
    const long long second = 48000;
    // Two seconds less a pre-roll of five would be three before the origin, so it stops at 0. The
    // one flag governs post-roll as well: with it off, both functions return the position
    // unchanged.
    struct Case {
        int flag;
        long long at, pre, post;
    } cases[] = {
        {1, 2 * second, 0, 5 * second},  // clamped to the origin
        {1, 5 * second, 0, 8 * second},  // exactly the pre-roll
        {1, 10 * second, 5 * second, 13 * second},
        {0, 10 * second, 10 * second, 10 * second},  // switch off: the position itself
    };
    for (const auto &c : cases) {
        S()->PreRollFlag(c.flag);
        EXPECT_EQ(controller->ApplyPreRoll(At(c.at)).Sample(), kZero + c.pre) << c.at;
        EXPECT_EQ(controller->ApplyPostRoll(At(c.at)).Sample(), kZero + c.post) << c.at;
    }
    EXPECT_TRUE(controller->ApplyPreRoll(SampleNumber::Invalid()).IsInvalid());
    EXPECT_TRUE(controller->ApplyPostRoll(SampleNumber::Invalid()).IsInvalid());
    // Both land on the cue grid.
    GridCard card;
    // The last row of the table switched it off. The card is created only after the table, so that
    // its exact positions aren't rounded.
    S()->PreRollFlag(1);
    // The biased sum is masked as a whole, so this holds whether or not kZero is a multiple of 64.
    EXPECT_EQ(controller->ApplyPreRoll(At(10 * second + 100)).Sample(), (kZero + 5 * second + 100) & ~63LL);
    EXPECT_EQ(controller->ApplyPostRoll(At(100)).Sample(), (kZero + 3 * second + 100) & ~63LL);
}

TEST_F(MarksTest, PreRollSwitchGoesToTheLinkAndLightsItsKey)
{
    TestLink link;
    S()->PreRoll(4);
    S()->PostRoll(2);
    EXPECT_EQ(controller->DoPreRollFlag(1), err::NoError);
    EXPECT_EQ(S()->PreRollFlag(), 1);
    auto sent = link.Parameters();
    // Switching on sends the two lengths and then the switch: 4 seconds, 2 seconds, 1. The copy is
    // taken before the switch is turned off.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].number, 9);
    EXPECT_EQ(sent[0].value, 4);
    EXPECT_EQ(sent[1].number, 10);
    EXPECT_EQ(sent[1].value, 2);
    EXPECT_EQ(sent[2].number, 11);
    EXPECT_EQ(sent[2].value, 1);
    EXPECT_EQ(controller->DoPreRollFlag(0), err::NoError);
    EXPECT_EQ(S()->PreRollFlag(), 0);
    EXPECT_EQ(Lights(), (std::vector<std::vector<uintptr_t>>{{85, 1}, {85, 0}}));
}

TEST_F(MarksTest, SnapModeZeroOnlyPutsThePositionOnTheEditBoundary)
{
    GridCard card;
    controller->Prefs()->SnapMode(0);
    // The direction has no say in this mode. Each one rounds up, 1001 to 1008, and a position
    // already on the grid stays.
    for (int direction : {-4, -3, -2, -1, 0, 1})
        EXPECT_EQ(controller->ApplySnap(At(1001), direction).Sample(), kZero + 1008) << direction;
    EXPECT_EQ(controller->ApplySnap(At(1024), 0).Sample(), kZero + 1024);
}

TEST_F(MarksTest, SnapDirectionsFollowTheCounterGrid)
{
    controller->Prefs()->SnapMode(1);
    SampleCounter *counter = controller->Counter();
    ASSERT_NE(counter, nullptr);
    const long long unit = counter->UnitSamples();
    // The rows use thirds of a unit, which need a grid coarse enough to keep the two test
    // positions clearly apart. ASSERT stops here, since the numbers below would mean nothing
    // otherwise.
    ASSERT_GT(unit, 64);
    const long long base = 100 * unit;
    // A third of a unit past a grid line, and two thirds.
    const long long early = base + unit / 3, late = base + 2 * unit / 3;
    // The positions are picked to tell directed from nearest rounding. Backward gets the late one,
    // which nearest would send up; -2 and -3 get the early one, which nearest would send down.
    // Direction 0 gets both.
    struct Case {
        int direction;
        long long at, expect;
    } cases[] = {
        {-1, late, base},                            // backward
        {-2, early, base + unit},                    // forward without mark-in
        {-3, early, base + unit}, {0, early, base},  // nearest
        {0, late, base + unit},   {-4, late, base + unit}, {5, early, base},
    };
    for (const auto &c : cases)
        EXPECT_EQ(controller->ApplySnap(At(c.at), c.direction).Sample(), kZero + c.expect) << c.direction;
    // Forward with a mark-in: the grid is laid from the mark-in.
    const long long in = 7 * unit + 5;
    controller->MarkIn(At(in));
    long long snapped = controller->ApplySnap(At(in + 3 * unit + unit / 3), -2).Sample() - kZero;
    EXPECT_EQ(snapped, in + 4 * unit);
    // Backward still uses the counter's own grid, even with the mark-in set.
    EXPECT_EQ(controller->ApplySnap(At(late), -1).Sample(), kZero + base);
}

// ---- the sync-mark trigger -------------------------------------------------

TEST(ThresholdAmplitude, DecibelsToTheEnginesFifteenBitScale)
{
    // Each 20 dB is a factor of ten: 32391 at 0 dB, 3239 at -20 and 32 at -60. 6 dB would come to
    // about twice 32391, so it is held at 32767. The huge values check that the result settles at
    // the ends of the range instead of overflowing.
    struct Case {
        long dB;
        unsigned long amplitude;
    } cases[] = {{-10, 10243}, {0, 32391},   {-20, 3239},         {-60, 32},       {6, 32767},
                 {-200, 0},    {200, 32767}, {2000000000, 32767}, {-2000000000, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Controller::ThresholdAmplitude(c.dB), c.amplitude) << c.dB;
}

class TriggerTest : public MarksTest {
protected:
    void SetUp() override
    {
        MarksTest::SetUp();
        // The engine double that keeps the threshold takes the place of
        // the plain one.
        engine.reset();
        // Assigning alone would build the new engine before destroying the old one. With the reset
        // first, the two don't exist at the same time.
        engine = std::make_unique<ThresholdRI8>();
    }
    // The cast holds because SetUp put this type there; a test that swaps the engine again would
    // break it.
    ThresholdRI8 *Engine() { return static_cast<ThresholdRI8 *>(engine.get()); }
};

TEST_F(TriggerTest, EveryCallTogglesAndArmingReloadsTheThreshold)
{
    controller->Prefs()->SyncMarkTriggerLevel(-20);
    // A leftover crossing from before, which arming must clear.
    controller->ThresholdSample(At(4242));
    EXPECT_EQ(controller->SyncMarkTriggerWaitingFlag(), 0);
    // The argument is the present state, not the wanted one: passing 0 ends with 1, and passing 1
    // further down ends with 0.
    controller->SyncMarkTriggerWaitingFlag(0);
    EXPECT_EQ(controller->SyncMarkTriggerWaitingFlag(), 1);
    // Arming loads the level from the preferences, -20 dB, converted to 3239 for the engine.
    EXPECT_EQ(Engine()->thresholds, std::vector<unsigned long>{3239});
    EXPECT_TRUE(controller->ThresholdSample().IsInvalid());
    // A crossing found; disarming keeps it and sets no threshold.
    controller->ThresholdSample(At(777));
    controller->SyncMarkTriggerWaitingFlag(1);
    EXPECT_EQ(controller->SyncMarkTriggerWaitingFlag(), 0);
    EXPECT_EQ(controller->ThresholdSample().Sample(), kZero + 777);
    EXPECT_EQ(Engine()->thresholds.size(), 1u);
    EXPECT_EQ(Lights(), (std::vector<std::vector<uintptr_t>>{{88, 1}, {88, 0}}));
    // The page is redrawn for arming and for disarming alike.
    EXPECT_EQ(views.page.Count("ChangeScale()"), 2);
}

TEST_F(TriggerTest, ThresholdLevelAndModeGoToTheEngine)
{
    controller->ThresholdSample(At(5));
    // The 7 is the engine double's own code, passed through. Setting a level also discards the
    // crossing stored just before.
    EXPECT_EQ(controller->SetThresholdLevel(-60), 7);
    EXPECT_EQ(Engine()->thresholds, std::vector<unsigned long>{32});
    EXPECT_TRUE(controller->ThresholdSample().IsInvalid());
    // A full 64-bit position is kept whole.
    const long long far = 0x123456789ALL;
    controller->ThresholdSample(SampleNumber(far));
    EXPECT_EQ(controller->ThresholdSample().Sample(), far);
    controller->SetSyncMarkTriggerMode(3);
    EXPECT_EQ(Engine()->triggerMode, 3);
}

}  // namespace
}  // namespace controltest
