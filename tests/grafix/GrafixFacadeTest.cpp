// The display facade: every forward with and without a page view (its
// default, the screen-saver stop and what the linked units are told), the
// slave's meters, resolutions and start-up on the headless screen,
// workspaces and the semaphores.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "platform/Screen.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "support/LogCapture.h"
#include "support/RecordingPageView.h"

namespace {

using F = GrafixForward;
using morva::test::RecordingScreen;

// Marks a row that tells the link nothing. It has to be negative because 0 is a real sub-code, the
// one HorzZoom sends.
constexpr int kNoLink = -1;

// One forward: how to call it, the page view call it must make (with its
// arguments), its answer without a page view, whether it stops the saver,
// and what it tells the link (sub-code, value) with a page view and
// without one.
struct ForwardCase {
    // Identifies the row twice over: TheCasesCoverEveryForward collects these values, and the two
    // loop tests look up the forward's name with it for their failure traces.
    F op;
    // Has one signature for queries and commands alike. A command with nothing to return is
    // written as "call, 0", so its answer is 0 and matches the absent column.
    std::function<int(Grafix &)> call;
    std::string pageCall;  // "" for a query answered from the page's state
    // Checked only in the run without a page. With a page the queries answer from the page, so
    // that run ignores the result.
    int absent;
    // Compared as an exact count of DisableSaver() calls on the splash window, so a forward that
    // stopped the saver twice would fail as well.
    bool stopsSaver;
    int linkSub;
    // Differs from the value without a page where the page corrects the request: HorzZoom(20) is
    // told as kMaxHorzZoom with a page and as 0 without one.
    int linkValueWithPage;
    int linkValueAbsent;
};

// Builds a mask with the single track t set, for the forwards that take masks.
LogicalChannelMask Track(int t)
{
    LogicalChannelMask m;
    m.SetTrack(t);
    return m;
}

// Builds the rows afresh on each call. Their order matters, because a test runs them all against
// one facade: the queries at the top must come before the commands that change their answers,
// ExpandTrackViewRight expects the left side already expanded, and the background-task queries
// expect the 1 and the 40 set by earlier rows. A new row must not disturb state that a later one
// reads.
std::vector<ForwardCase> Cases()
{
    // Captured by value in the UpdateMarkStatus row, since the lambdas are called after this
    // function has returned.
    const SampleNumber s(1000);
    // An array rather than a pointer, so the capture copies the characters into the lambda. That
    // lambda is mutable to keep its copy a non-const array.
    char text[] = "COPYING";
    return {
        {F::HorzZoomQuery, [](Grafix &g) { return g.HorzZoom(); }, "", 0, false, kNoLink, 0, 0},
        {F::VertZoomQuery, [](Grafix &g) { return g.VertZoom(); }, "", 6, false, kNoLink, 0, 0},
        {F::NumViewableTracksQuery, [](Grafix &g) { return g.NumViewableTracks(); }, "", 0, false, kNoLink, 0, 0},
        {F::NumVisibleTracks, [](Grafix &g) { return g.NumVisibleTracks(); }, "", 0, false, kNoLink, 0, 0},
        {F::CurTopTrackQuery, [](Grafix &g) { return g.CurTopTrack(); }, "", 0, false, kNoLink, 0, 0},
        {F::IsTrackOnScreen, [](Grafix &g) { return int(g.IsTrackOnScreen(3)); }, "", 0, false, kNoLink, 0, 0},
        {F::ZoomSoloQuery, [](Grafix &g) { return g.ZoomSolo(); }, "", 0, false, kNoLink, 0, 0},
        {F::IsTrackZoomSolo, [](Grafix &g) { return int(g.IsTrackZoomSolo(3)); }, "", 0, false, kNoLink, 0, 0},
        {F::NumSoloTracks, [](Grafix &g) { return g.NumSoloTracks(); }, "", 0, false, kNoLink, 0, 0},
        {F::DebugFlagQuery, [](Grafix &g) { return g.DebugFlag(); }, "", 0, false, kNoLink, 0, 0},
        {F::LabelColour, [](Grafix &g) { return g.LabelColour(3), 0; }, "LabelColour(3)", 0, false, kNoLink, 0, 0},
        {F::WaveFormColour, [](Grafix &g) { return g.WaveFormColour(2), 0; }, "WaveFormColour(2)", 0, false, kNoLink, 0,
         0},
        {F::NumMeters, [](Grafix &g) { return g.NumMeters(48), 0; }, "NumMeters(48)", 0, false, kNoLink, 0, 0},
        {F::CursorPosition, [](Grafix &g) { return g.CursorPosition(2), 0; }, "CursorPosition(2)", 0, false, kNoLink, 0,
         0},
        {F::ZoomSolo, [](Grafix &g) { return g.ZoomSolo(1), 0; }, "ZoomSolo(1)", 0, false, kNoLink, 0, 0},
        {F::AddSoloTrack, [](Grafix &g) { return g.AddSoloTrack(7), 0; }, "AddSoloTrack(7)", 0, false, kNoLink, 0, 0},
        {F::DeleteSoloTrack, [](Grafix &g) { return g.DeleteSoloTrack(7), 0; }, "DeleteSoloTrack(7)", 0, false, kNoLink,
         0, 0},
        {F::ResetSoloTrackOrder, [](Grafix &g) { return g.ResetSoloTrackOrder(), 0; }, "ResetSoloTrackOrder()", 0,
         false, kNoLink, 0, 0},
        {F::InsertSoloTrack, [](Grafix &g) { return g.InsertSoloTrack(4), 0; }, "InsertSoloTrack(4)", 0, false, kNoLink,
         0, 0},
        {F::RemoveSoloTrack, [](Grafix &g) { return g.RemoveSoloTrack(4), 0; }, "RemoveSoloTrack(4)", 0, false, kNoLink,
         0, 0},
        {F::ScrollBack, [](Grafix &g) { return g.ScrollBack(-1), 0; }, "ScrollBack(-1)", 0, false, kNoLink, 0, 0},
        {F::ScrollAcross, [](Grafix &g) { return g.ScrollAcross(5), 0; }, "ScrollAcross(5)", 0, false, kNoLink, 0, 0},
        // The skin keeps the page's frame: an invalid rectangle.
        {F::SetSkin, [](Grafix &g) { return g.SetSkin(2), 0; }, "SetSkin(2,0)", 0, false, kNoLink, 0, 0},
        {F::ExpandTrackViewLeft, [](Grafix &g) { return g.ExpandTrackViewLeft(5), 0; }, "SetTracksViewWidth(1,0,0)", 0,
         false, kNoLink, 0, 0},
        // The left side stays expanded from the row before.
        {F::ExpandTrackViewRight, [](Grafix &g) { return g.ExpandTrackViewRight(1), 0; }, "SetTracksViewWidth(1,1,0)",
         0, false, kNoLink, 0, 0},
        {F::ChangeTracks, [](Grafix &g) { return g.ChangeTracks(Track(3)), 0; }, "ChangeTracks()", 0, true, kNoLink, 0,
         0},
        {F::ChangePoints, [](Grafix &g) { return g.ChangePoints(), 0; }, "ChangePoints()", 0, true, kNoLink, 0, 0},
        {F::ChangeNames, [](Grafix &g) { return g.ChangeNames(), 0; }, "ChangeNames()", 0, true, kNoLink, 0, 0},
        {F::ChangeScale, [](Grafix &g) { return g.ChangeScale(), 0; }, "ChangeScale()", 0, true, kNoLink, 0, 0},
        {F::ChangeStatus, [](Grafix &g) { return g.ChangeStatus(), 0; }, "ChangeStatus()", 0, true, kNoLink, 0, 0},
        {F::CurTopTrack, [](Grafix &g) { return g.CurTopTrack(9), 0; }, "CurTopTrack(9)", 0, true, kNoLink, 0, 0},
        {F::SetFirstTrack, [](Grafix &g) { return g.SetFirstTrack(2, 16), 0; }, "SetFirstTrack(2,16)", 0, true, kNoLink,
         0, 0},
        // Past the page's limit: the link hears the zoom the page set.
        {F::HorzZoom, [](Grafix &g) { return g.HorzZoom(20); }, "HorzZoom(20)", 0, true, 0,
         morva::test::RecordingPageView::kMaxHorzZoom, 0},
        {F::VertZoom, [](Grafix &g) { return g.VertZoom(4, 0); }, "VertZoom(4,0)", 0, true, 6, 4, 4},
        {F::VertScroll, [](Grafix &g) { return g.VertScroll(12), 0; }, "VertScrollTracksView(12)", 0, true, 7, 12, 12},
        {F::VertZoomSolo, [](Grafix &g) { return g.VertZoomSolo(-2), 0; }, "VertZoomSolo(-2)", 0, true, 8, -2, -2},
        {F::DebugFlag, [](Grafix &g) { return g.DebugFlag(1), 0; }, "DebugFlag(1)", 0, true, 1, 1, 1},
        {F::NumViewableTracks, [](Grafix &g) { return g.NumViewableTracks(16), 0; }, "NumViewableTracks(16)", 0, true,
         kNoLink, 0, 0},  // its SetFirstTrack step stops the saver
        {F::FlashFlag, [](Grafix &g) { return g.FlashFlag(1, 0, 1), 0; }, "FlashFlag(1,0,1)", 0, false, kNoLink, 0, 0},
        {F::HandleMouseMessage, [](Grafix &) { return Grafix::HandleMouseMessage(nullptr), 0; },
         "HandleMouseMovedMessage()", 0, false, kNoLink, 0, 0},
        {F::ShowSystemDialog, [](Grafix &g) { return g.ShowSystemDialog(2), 0; }, "ShowSystemDialog(1)", 0, false,
         kNoLink, 0, 0},
        {F::ShowKeyboardView, [](Grafix &) { return Grafix::ShowKeyboardView(1), 0; }, "ShowKeyboardView(1)", 0, false,
         kNoLink, 0, 0},
        {F::BackgroundTaskLCDOnFlag, [](Grafix &g) { return g.BackgroundTaskLCDOnFlag(1), 0; },
         "BackgroundTaskLCDOnFlag(1)", 0, false, kNoLink, 0, 0},
        // Without a page the facade keeps the bar: the queries read back
        // what the rows before them set.
        {F::BackgroundTaskLCDOnFlagQuery, [](Grafix &g) { return g.BackgroundTaskLCDOnFlag(); }, "", 1, false, kNoLink,
         0, 0},
        {F::BackgroundTaskMsg, [text](Grafix &g) mutable { return g.BackgroundTaskMsg(1, text), 0; },
         "BackgroundTaskMsg(1)COPYING", 0, false, kNoLink, 0, 0},
        {F::BackgroundTaskPercent, [](Grafix &g) { return g.BackgroundTaskPercent(40), 0; },
         "BackgroundTaskPercent(40)", 0, false, kNoLink, 0, 0},
        {F::BackgroundTaskPercentQuery, [](Grafix &g) { return g.BackgroundTaskPercent(); }, "", 40, false, kNoLink, 0,
         0},
        {F::ResetPeaks, [](Grafix &g) { return g.ResetPeaks(-1), 0; }, "ResetPeaks(-1)", 0, false, kNoLink, 0, 0},
        {F::PeakHoldTime, [](Grafix &g) { return g.PeakHoldTime(7), 0; }, "PeakHoldTime(7)", 0, false, kNoLink, 0, 0},
        {F::ClipHoldTime, [](Grafix &g) { return g.ClipHoldTime(9), 0; }, "ClipHoldTime(9)", 0, false, kNoLink, 0, 0},
        {F::ClockDisplayOnFlag, [](Grafix &g) { return g.ClockDisplayOnFlag(2), 0; }, "SetClockMode(2)", 0, false,
         kNoLink, 0, 0},
        {F::UpdateTransport, [](Grafix &g) { return g.UpdateTransport(0, 1, 0, 1, 0), 0; },
         "UpdateTransport(0,1,0,1,0)", 0, false, kNoLink, 0, 0},
        {F::UpdateTrackStatus,
         [](Grafix &g) {
             // One mask serves for all seven mask arguments. The row checks that the call arrives,
             // and cannot tell whether two masks were swapped.
             const LogicalChannelMask m = Track(1);
             return g.UpdateTrackStatus(m, m, m, m, m, m, m, 1), 0;
         },
         "UpdateTrackStatus(1)", 0, false, kNoLink, 0, 0},
        {F::UpdateIOStatus, [](Grafix &g) { return g.UpdateIOStatus(2, 4), 0; }, "UpdateIOStatus(2,4)", 0, false,
         kNoLink, 0, 0},
        {F::UpdateMarkStatus, [s](Grafix &g) { return g.UpdateMarkStatus(s, s, s, s, s, true), 0; },
         "UpdateMarkStatus(1)", 0, false, kNoLink, 0, 0},
        {F::UpdateLinkStatus, [](Grafix &g) { return g.UpdateLinkStatus(1, 2, 0, 3), 0; }, "UpdateLinkStatus(1,2,0,3)",
         0, false, kNoLink, 0, 0},
        {F::UpdateProjectInfo, [](Grafix &g) { return g.UpdateProjectInfo(21, "SONG"), 0; }, "UpdateProjectInfo(21)", 0,
         false, kNoLink, 0, 0},
        {F::UpdateMacroStatus, [](Grafix &g) { return g.UpdateMacroStatus(3, 1, 0), 0; }, "UpdateMacroStatus(3,1,0)", 0,
         false, kNoLink, 0, 0},
        {F::UpdateMenuStatus, [](Grafix &g) { return g.UpdateMenuStatus(-1), 0; }, "UpdateMenuStatus(-1)", 0, false,
         kNoLink, 0, 0},
        {F::UpdatePeakLevel, [](Grafix &g) { return g.UpdatePeakLevel(5, 900), 0; }, "UpdatePeakLevel(5,900)", 0, false,
         kNoLink, 0, 0},
        {F::UpdateText, [](Grafix &g) { return g.UpdateText("LINE ONE", "LINE TWO"), 0; },
         "UpdateText(LINE ONE,LINE TWO)", 0, false, kNoLink, 0, 0},
        {F::UpdateCursor, [](Grafix &g) { return g.UpdateCursor(3, 1, true), 0; }, "UpdateCursor(3,1,1)", 0, false,
         kNoLink, 0, 0},
        {F::PressButton, [](Grafix &g) { return g.PressButton(49), 0; }, "PressButton(49)", 0, false, kNoLink, 0, 0},
        {F::PressButtonLatched, [](Grafix &g) { return g.PressButton(70, true), 0; }, "PressButton(70,1)", 0, false,
         kNoLink, 0, 0},
        {F::OutToMainDialog, [](Grafix &) { return Grafix::OutToMainDialog(), 0; }, "OutToMainDialog()", 0, false,
         kNoLink, 0, 0},
        {F::ChangeTransportViewState, [](Grafix &g) { return g.ChangeTransportViewState(5), 0; },
         "ChangeTransportViewState(5)", 0, false, kNoLink, 0, 0},
        {F::NoiseFloorThreshold, [](Grafix &g) { return g.NoiseFloorThreshold(12), 0; }, "NoiseFloorThreshold(12)", 0,
         false, kNoLink, 0, 0},
    };
}

// Runs each test with a new facade, no page view and a link that records what it is told. A test
// that wants a page makes a RecordingScreen in its own body, which is gone again before TearDown
// runs.
class GrafixFacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The facade and the page view are globals, so one left over from elsewhere would falsify
        // the answers without a page. A failed ASSERT here skips the test body, but TearDown still
        // runs.
        ASSERT_EQ(theGrafix, nullptr);
        ASSERT_EQ(gMainPageView, nullptr);
        // The pointer is only borrowed: Quit() ends the facade, and a test that calls Quit()
        // itself must store the result of the next Create().
        grafix = Grafix::Create(0);
        // Drops whatever creating the facade may have told the link. As a member, the link already
        // exists when Create() runs and outlives Quit().
        link.ClearParameters();
    }
    void TearDown() override
    {
        // Runs even after a test has stopped at a failed ASSERT, so the next SetUp finds no
        // facade.
        Grafix::Quit();
        Grafix::InstallWindows(nullptr, nullptr);
    }
    // The display parameters told to the link, as (sub-code, value).
    std::vector<std::pair<int, int>> Told() const
    {
        // Reads the link's record without clearing it, so a caller sees everything since the last
        // ClearParameters(). The parameter number is checked with EXPECT because gtest's ASSERT
        // macros cannot be used in a function that returns a value.
        std::vector<std::pair<int, int>> told;
        for (const RovazUriz::Parameter &p : link.Parameters()) {
            EXPECT_EQ(p.number, Grafix::kLinkDisplayParameter);
            // The value travels in extra1 and is narrowed by way of long. Negative values survive
            // this: the -2 sent by VertZoomSolo reads back as -2.
            told.emplace_back(int(p.value), int((long)p.extra1));
        }
        return told;
    }
    RovazUriz link;
    Grafix *grafix = nullptr;
};

// Catches a forward added to the enumeration without a row in Cases(). The set drops repeated
// values, so a row copied without changing its op leaves the count one short instead of hiding the
// gap.
TEST_F(GrafixFacadeTest, TheCasesCoverEveryForward)
{
    std::set<F> covered;
    for (const ForwardCase &c : Cases())
        covered.insert(c.op);
    EXPECT_EQ(covered.size(), size_t(F::Count));
}

// Uses one facade for all rows, so the background bar set by one row is still there for the query
// after it. Told() is compared as a whole list, which also catches a forward that tells the link
// twice.
TEST_F(GrafixFacadeTest, WithoutAPageEachForwardAnswersItsDefaultAndTellsOnlyTheLink)
{
    for (const ForwardCase &c : Cases()) {
        SCOPED_TRACE(Grafix::ForwardRow(c.op).name);
        // Without this the list would still hold what earlier rows told, and the comparison below
        // would fail from the second telling row on.
        link.ClearParameters();
        EXPECT_EQ(c.call(*grafix), c.absent);
        const std::vector<std::pair<int, int>> expected =
            c.linkSub == kNoLink ? std::vector<std::pair<int, int>>{}
                                 : std::vector<std::pair<int, int>>{{c.linkSub, c.linkValueAbsent}};
        EXPECT_EQ(Told(), expected);
    }
    // Nothing was kept: a page installed now shows none of it.
    RecordingScreen screen;
    EXPECT_EQ(grafix->NumSoloTracks(), 0);
    // The rows sent UpdatePeakLevel(5, 900) and UpdateProjectInfo(21) while no page was there.
    // Zeros here show that neither was stored and replayed when the page was installed.
    EXPECT_EQ(screen.page.PeakLevel(5), 0);
    EXPECT_EQ(screen.page.ShownProject(), 0);
    EXPECT_TRUE(screen.page.Calls().empty());
}

// Goes through the same answers twice, first without a page and then with one, to show that only
// IsActive() depends on it.
TEST_F(GrafixFacadeTest, FixedAnswersWithAndWithoutAPage)
{
    for (bool withPage : {false, true}) {
        // Declared inside the loop so that the page lasts for one pass at most. The pass without a
        // page comes first and runs before any page has been installed.
        std::unique_ptr<RecordingScreen> screen;
        if (withPage)
            screen = std::make_unique<RecordingScreen>();
        SCOPED_TRACE(withPage ? "with a page" : "without a page");
        EXPECT_EQ(grafix->IsActive(), withPage);
        EXPECT_EQ(grafix->DefaultVertZoom(), 6);
        EXPECT_EQ(grafix->Visible(), false);
        // The forms of ScrollBack and ScrollAcross without an argument are fixed queries. The
        // forms with an argument are forwards and have rows in Cases().
        EXPECT_EQ(grafix->ScrollBack(), 0);
        EXPECT_EQ(grafix->ScrollAcross(), 0);
        EXPECT_EQ(grafix->DigitalFlag(), 0);
        EXPECT_EQ(grafix->BlastFlag(), 0);
        EXPECT_EQ(grafix->BlockedUpdateMask(), 0u);
        EXPECT_EQ(grafix->BlockPortRect(), nullptr);
        EXPECT_EQ(grafix->CustomSaverPCX(), nullptr);
        EXPECT_EQ(grafix->CustomSaverPCXSize(), 0u);
        // This and the touchscreen lock below are starting values, not constants:
        // WindowOperationsGoToTheMainAndSplashWindows turns both on.
        EXPECT_EQ(grafix->IsSaver(), false);
        EXPECT_EQ(grafix->TouchscreenLock(), 0);
        // Accepted and ignored.
        unsigned char pcx[4] = {};
        grafix->BlockedUpdateMask(3);
        grafix->SetTrackZoomSolo(1, 1);
        grafix->ChangeOrder();
        grafix->SyncDrift(5);
        grafix->RefillDebugList();
        grafix->ClearWinDebugList();
        grafix->DebugScroll(2);
        grafix->DigitalFlag(1);
        grafix->BlastFlag(1);
        grafix->CustomSaverPCX(pcx, sizeof pcx);
        grafix->CaptureScreenFlag(1);
        // Read again after the setters: DigitalFlag(1) and the picture passed to CustomSaverPCX
        // must leave the answers at 0 and null.
        EXPECT_EQ(grafix->DigitalFlag(), 0);
        EXPECT_EQ(grafix->CustomSaverPCX(), nullptr);
        if (screen) {
            EXPECT_TRUE(screen->page.Calls().empty());
        }
    }
    // Stands outside the loop and nothing clears the link in between, so it covers both passes.
    EXPECT_TRUE(Told().empty());
}

// Runs the rows against one page, so state builds up from row to row as it does without a page.
// The return values are ignored, and the recorded calls are what is checked.
TEST_F(GrafixFacadeTest, WithAPageEachForwardReachesItStopsTheSaverAsNamedAndTellsTheLink)
{
    RecordingScreen screen;
    for (const ForwardCase &c : Cases()) {
        SCOPED_TRACE(Grafix::ForwardRow(c.op).name);
        link.ClearParameters();
        // Page and splash window are both emptied for each row: the first recorded call is
        // compared by position and DisableSaver() by exact count, so leftovers would spoil either
        // check.
        screen.page.Clear();
        screen.splash.Clear();
        c.call(*grafix);
        if (!c.pageCall.empty()) {
            const std::vector<std::string> calls = screen.page.Calls();
            // Must be an ASSERT, since front() on an empty vector is undefined. It ends the whole
            // test, so the rows after a missing call are not run.
            ASSERT_FALSE(calls.empty());
            // Only the first call is compared because a forward may make more:
            // NumViewableTracks(16) goes on to set the meters' first track.
            // ViewableTracksSetTheMetersFirstTrackExceptOnASlave checks such a full sequence.
            EXPECT_EQ(calls.front(), c.pageCall);
        }
        EXPECT_EQ(screen.splash.Count("DisableSaver()"), c.stopsSaver ? 1 : 0);
        const std::vector<std::pair<int, int>> expected =
            c.linkSub == kNoLink ? std::vector<std::pair<int, int>>{}
                                 : std::vector<std::pair<int, int>>{{c.linkSub, c.linkValueWithPage}};
        EXPECT_EQ(Told(), expected);
    }
}

// Until a page view takes it over, the background-task bar is the
// facade's: what the task sets reads back, each new line is logged once,
// and a new facade starts with the bar hidden and empty.
TEST_F(GrafixFacadeTest, WithoutAPageTheFacadeKeepsTheBackgroundBar)
{
    morva::test::LogCapture log;
    char first[] = "Copying file 1 of 2";
    // A single space, not an empty string. It must read back as given, which is distinct from the
    // "" of a line never set.
    char blank[] = " ";
    grafix->BackgroundTaskLCDOnFlag(1);
    grafix->BackgroundTaskPercent(50);
    grafix->BackgroundTaskMsg(0, first);
    // The same text a second time, for the log count below: the line is logged when it changes,
    // not each time it is set.
    grafix->BackgroundTaskMsg(0, first);
    grafix->BackgroundTaskMsg(1, blank);
    EXPECT_EQ(grafix->BackgroundTaskLCDOnFlag(), 1);
    EXPECT_EQ(grafix->BackgroundTaskPercent(), 50);
    EXPECT_EQ(grafix::BackgroundTaskLine(0), first);
    EXPECT_EQ(grafix::BackgroundTaskLine(1), blank);
    EXPECT_EQ(log.Count("Background task line 0: Copying file 1 of 2"), 1) << "an unchanged line is not logged again";
    // The bar's lines are read through a function in the grafix namespace, not through the facade
    // object, so this step shows that they too are reset when a new facade starts.
    Grafix::Quit();
    grafix = Grafix::Create(0);
    EXPECT_EQ(grafix->BackgroundTaskLCDOnFlag(), 0);
    EXPECT_EQ(grafix->BackgroundTaskPercent(), 0);
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "");
}

// Sets values through the facade and reads them back through the query overloads, which differ
// from the setters only in taking no argument.
TEST_F(GrafixFacadeTest, QueriesAnswerThePagesValues)
{
    RecordingScreen screen;
    grafix->HorzZoom(9);
    grafix->VertZoom(3, 1);
    grafix->NumViewableTracks(16);
    // Together with the 16 viewable tracks this fixes the range on screen: 8 + 16 = 24, so tracks
    // 8 to 23 are visible, 23 is the last one in and 24 the first one out.
    grafix->CurTopTrack(8);
    grafix->ZoomSolo(1);
    grafix->AddSoloTrack(12);
    grafix->DebugFlag(5);
    grafix->BackgroundTaskLCDOnFlag(1);
    grafix->BackgroundTaskPercent(75);
    EXPECT_EQ(grafix->HorzZoom(), 9);
    EXPECT_EQ(grafix->VertZoom(), 3);
    EXPECT_EQ(grafix->NumViewableTracks(), 16);
    EXPECT_EQ(grafix->CurTopTrack(), 8);
    EXPECT_TRUE(grafix->IsTrackOnScreen(23));
    EXPECT_FALSE(grafix->IsTrackOnScreen(24));
    EXPECT_EQ(grafix->ZoomSolo(), 1);
    EXPECT_TRUE(grafix->IsTrackZoomSolo(12));
    EXPECT_EQ(grafix->NumSoloTracks(), 1);
    EXPECT_EQ(grafix->DebugFlag(), 1);  // 0 or 1, whatever the page keeps
    EXPECT_EQ(grafix->BackgroundTaskLCDOnFlag(), 1);
    EXPECT_EQ(grafix->BackgroundTaskPercent(), 75);
    // The expand modes keep the other side's state.
    grafix->ExpandTrackViewRight(1);
    // The first argument of SetTracksViewWidth is the left side and the second the right. With the
    // right side already expanded this call gives (1,1,0), and collapsing the right side
    // afterwards gives (1,0,0), with the left side still 1.
    grafix->ExpandTrackViewLeft(1);
    grafix->ExpandTrackViewRight(0);
    EXPECT_EQ(screen.page.Count("SetTracksViewWidth(1,0,0)"), 1);
    EXPECT_EQ(screen.page.Count("SetTracksViewWidth(1,1,0)"), 1);
}

// Screen saving and the touchscreen lock belong to the main window, the saver to the splash
// window. Whole call lists are compared, so a call that reached the wrong window as well would
// show up.
TEST_F(GrafixFacadeTest, WindowOperationsGoToTheMainAndSplashWindows)
{
    RecordingScreen screen;
    grafix->SaveScreen();
    grafix->TouchscreenLock(1);
    // Reading the lock adds no call to the main window's record: the list below holds only the
    // setting call.
    EXPECT_EQ(grafix->TouchscreenLock(), 1);
    grafix->SetSaver();
    EXPECT_TRUE(grafix->IsSaver());
    grafix->ResetSaver();
    EXPECT_EQ(screen.main.Calls(), (std::vector<std::string>{"SaveScreen()", "TouchscreenLock(1)"}));
    EXPECT_EQ(screen.splash.Calls(), (std::vector<std::string>{"SetSaver()", "ResetSaver()"}));
    EXPECT_TRUE(screen.page.Calls().empty());
}

// A unit in the slave role of the link.
class SlaveLink : public RovazUriz {
public:
    // Takes the role on construction, so a test gets a slave for just as long as the object is in
    // scope.
    SlaveLink() { Role(true, true, false); }
};

// Normally the viewable track count also moves the meters: the page gets the count, then
// SetFirstTrack with the top track, 0 here, and the same count. On a slave that second step is
// left out, while the page still takes the new count.
TEST_F(GrafixFacadeTest, ViewableTracksSetTheMetersFirstTrackExceptOnASlave)
{
    RecordingScreen screen;
    grafix->NumViewableTracks(12);
    EXPECT_EQ(screen.page.Calls(), (std::vector<std::string>{"NumViewableTracks(12)", "SetFirstTrack(0,12)"}));
    {
        // The fixture's own link still exists at this point. The facade goes by this one's role
        // for the rest of the block.
        SlaveLink slave;
        screen.page.Clear();
        grafix->NumViewableTracks(8);
        EXPECT_EQ(screen.page.Calls(), (std::vector<std::string>{"NumViewableTracks(8)"}));
        EXPECT_EQ(screen.page.NumViewableTracks(), 8);
    }
}

// Changes applied under a RovazUrizBlock still reach the page but are not told to the link.
// Otherwise a unit would send back what it had just received.
TEST_F(GrafixFacadeTest, WhatASlaveAppliesFromItsMasterIsNotToldAgain)
{
    RecordingScreen screen;
    {
        // Works by scope: telling is suppressed until the closing brace, so the calls to be
        // silenced must stay inside this block.
        RovazUrizBlock applying;
        EXPECT_EQ(grafix->HorzZoom(4), 4);
        grafix->VertScroll(12);
        grafix->DebugFlag(1);
    }
    EXPECT_TRUE(Told().empty());
    EXPECT_EQ(screen.page.HorzZoom(), 4);
    EXPECT_EQ(screen.page.CurTopTrack(), 12);
    // The page is already at track 12, yet the link is told. Telling depends on the block being
    // gone, not on the value having changed.
    grafix->VertScroll(12);
    EXPECT_EQ(Told(), (std::vector<std::pair<int, int>>{{7, 12}}));
}

TEST_F(GrafixFacadeTest, TheThreeSemaphoresAndTheDrawSemaphoresOwnerRecursion)
{
    EXPECT_STREQ(grafix->DrawSem()->Name(), "GFX::Draw");
    EXPECT_STREQ(Grafix::SongSem()->Name(), "GFX::Song");
    EXPECT_STREQ(grafix->UpdateTracksSem()->Name(), "GFX::UpdateTracks");
    // Tries from a second thread because the owner may take the draw semaphore again at will, so a
    // try from this thread would prove nothing. GetDrawSem() has to come back with false rather
    // than wait for good, or join() would hang the test. The semaphore is given back only if it
    // was obtained.
    auto otherThreadGetsIt = [&] {
        bool got = false;
        std::thread([&] {
            got = grafix->GetDrawSem();
            if (got)
                grafix->PutDrawSem();
        }).join();
        return got;
    };
    ASSERT_TRUE(grafix->GetDrawSem());
    // The second take by the same thread nests. From here the depth goes 2, 1, 0 with the two
    // puts, and the other thread gets in only at 0.
    ASSERT_TRUE(grafix->GetDrawSem());
    EXPECT_TRUE(grafix->HoldsDrawSem());
    EXPECT_FALSE(otherThreadGetsIt());
    grafix->PutDrawSem();
    EXPECT_FALSE(otherThreadGetsIt());
    grafix->PutDrawSem();
    EXPECT_FALSE(grafix->HoldsDrawSem());
    EXPECT_TRUE(otherThreadGetsIt());
}

// Workspace 0 is MORVA's own, and the wording follows from it: leaving 0 is "away from", arriving
// at 0 is "back to", and a move between two others names only the target. Staying where one is
// logs nothing.
TEST_F(GrafixFacadeTest, WorkspaceSwitchesAndTheirLines)
{
    struct Case {
        int from, to;
        const char *line;  // "" for none
    };
    const Case cases[] = {
        {0, 3, "Grafix: Switching away from MORVA to workspace 3\n"},
        {3, 0, "Grafix: Switching back to MORVA (workspace 0)\n"},
        {2, 5, "Grafix: Switching to workspace 5\n"},
        {0, 0, ""},
        {4, 4, ""},
    };
    for (const Case &c : cases) {
        // Sets the starting point directly and before the capture begins, so nothing logged by
        // this step can count towards the line under test.
        RTXSystem::SwitchWorkspaceCommand(c.from);
        morva::test::LogCapture log;
        grafix->SwitchWorkspace(c.to);
        if (*c.line) {
            EXPECT_EQ(log.Count(c.line), 1) << c.from << " to " << c.to << ": " << log.Text();
        }
        // Counts every line with the facade's prefix, so a second line beside the expected one
        // fails, as does any line when the workspace stays the same.
        EXPECT_EQ(log.Count("Grafix:"), *c.line ? 1 : 0) << c.from << " to " << c.to;
        EXPECT_EQ(RTXSystem::CurrentWorkspaceCommand(), c.to);
    }
    // The current workspace is not part of the facade and would carry over into later tests.
    RTXSystem::SwitchWorkspaceCommand(0);
}

// ---- resolutions and start-up on the headless screen ----------------------

class GrafixScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(theGrafix, nullptr);
        // Has to come before Init() or Create(), so that their questions and windows go to this
        // screen and appear in its log.
        Grafix::UseScreen(&screen);
    }
    void TearDown() override
    {
        // Init() leaves the draw semaphore held by this thread. A test that stops before its own
        // PutDrawSem() is tidied up here, while the facade still exists.
        if (theGrafix && theGrafix->HoldsDrawSem())
            theGrafix->PutDrawSem();
        Grafix::Quit();
        Grafix::InstallWindows(nullptr, nullptr);
        // The facade was given only a pointer to the fixture's screen, so it is withdrawn before
        // that member is destroyed.
        Grafix::UseScreen(nullptr);
        MORVA_grafixWidth = width;
        MORVA_grafixHeight = height;
    }
    // Changes only the configured size. The screen keeps showing its own mode, so a test can make
    // the two differ.
    void Configure(int w, int h)
    {
        MORVA_grafixWidth = w;
        MORVA_grafixHeight = h;
    }
    bool Logged(const std::string &line) const
    {
        for (const std::string &l : screen.Log())
            if (l == line)
                return true;
        return false;
    }
    // Read when the fixture is constructed, before SetUp and any Configure(), so TearDown can put
    // back the size that was configured before the test.
    const int32_t width = MORVA_grafixWidth, height = MORVA_grafixHeight;
    platform::HeadlessScreen screen{platform::kExternalMonitorBit, {1920, 1200}};
};

// Runs the whole start-up per case and compares the complete screen log. The size is settled
// first: 1280x1024 is not in the table and becomes 1920x1200, and an internal panel alone forces
// 1024x600. The window position follows: 1920x1200 equals the screen's frame and goes to 0,0,
// while 1440x900 does not and goes to 25,25.
TEST_F(GrafixScreenTest, StartUpSizesTheMainWindowFromTheSettingsAndTheMonitors)
{
    struct Case {
        uint32_t monitors;
        int width, height;  // configured
        int startWidth, startHeight;
        int at;  // where the window goes: 0 when the screen shows its size, 25 otherwise
    };
    const Case cases[] = {
        {platform::kExternalMonitorBit, 1440, 900, 1440, 900, 25},
        {platform::kExternalMonitorBit, 1280, 1024, 1920, 1200, 0},
        {platform::kInternalMonitorBit, 1920, 1200, 1024, 600, 25},
        {platform::kInternalMonitorBit | platform::kExternalMonitorBit, 1680, 1050, 1680, 1050, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        platform::HeadlessScreen s(c.monitors, {1920, 1200});
        Grafix::UseScreen(&s);
        Configure(c.width, c.height);
        ASSERT_EQ(Grafix::Init(), 0);
        // Start-up writes the size it settled on back to the settings, so for the 1280x1024 case
        // they now read 1920x1200.
        EXPECT_EQ(MORVA_grafixWidth, c.startWidth);
        EXPECT_EQ(MORVA_grafixHeight, c.startHeight);
        const std::string w = std::to_string(c.startWidth), h = std::to_string(c.startHeight);
        const std::string at = std::to_string(c.at);
        // The order is part of the check. The 1440x900 proposal is the monitor question and is the
        // same for every configured size, the main window is moved and limited under its lock, and
        // the splash screen is shown before the main window.
        const std::vector<std::string> expected = {
            "propose 1440x900",
            "window 1 'MORVA 6' " + w + "x" + h,
            "lock 1",
            "move 1 " + at + "," + at,
            "limits 1 " + w + ".." + w + " x " + h + ".." + h,
            "unlock 1",
            "window 2 'SplashScreen' " + w + "x" + h,
            "show 2",
            "show 1",
        };
        EXPECT_EQ(s.Log(), expected);
        // Init holds the draw semaphore for the start-up thread.
        EXPECT_TRUE(theGrafix->HoldsDrawSem());
        // Released before Quit(), so the next case's Init() starts with a facade that nobody
        // holds.
        theGrafix->PutDrawSem();
        Grafix::Quit();
    }
    // The last case's screen ended with the loop body, so the facade is pointed back at the
    // fixture's.
    Grafix::UseScreen(&screen);
}

TEST_F(GrafixScreenTest, ResolutionTableQueries)
{
    int index = -7;
    EXPECT_TRUE(Grafix::IsValidResolution(1440, 900, &index));
    EXPECT_EQ(index, 4);
    // A miss must leave the index alone: it still holds the 4 from the look-up before.
    EXPECT_FALSE(Grafix::IsValidResolution(800, 600, &index));
    EXPECT_EQ(index, 4);
    EXPECT_TRUE(Grafix::IsValidResolution(1024, 600, nullptr));
    Configure(1600, 900);
    morva::test::LogCapture log;
    EXPECT_EQ(Grafix::GetResolution(), 3);
    EXPECT_EQ(log.Count("***rc = 0, space = "), 1) << log.Text();
    EXPECT_EQ(log.Count("    Timing: pixel_clock = "), 1);
    // No row has this size, so the answer is row 0. The same 0 is given for 1920x1200, so
    // GetResolution() alone cannot show that the configured size is in the table;
    // IsValidResolution() can.
    Configure(1280, 1024);
    EXPECT_EQ(Grafix::GetResolution(), 0);
    struct Case {
        uint32_t bits;
        int config;
    };
    for (const Case &c : {Case{platform::kInternalMonitorBit | platform::kExternalMonitorBit, 1},
                          Case{platform::kExternalMonitorBit, 2}, Case{platform::kInternalMonitorBit, 3}}) {
        platform::HeadlessScreen s(c.bits);
        Grafix::UseScreen(&s);
        EXPECT_EQ(Grafix::GetMonitorConfig(), c.config);
    }
    Grafix::UseScreen(&screen);
}

// What counts as no change is judged by the configured size, not by the screen: the frame is still
// 1920x1200, yet asking for row 4 with 1440x900 configured moves no window and sets no mode. The
// mode is still proposed, the size is returned and the page is told.
TEST_F(GrafixScreenTest, SetResolutionToTheConfiguredSizeOnlyTellsThePage)
{
    Grafix::Create(0);
    RecordingScreen views;
    Configure(1440, 900);
    int w = 0, h = 0;
    EXPECT_EQ(Grafix::SetResolution(4, &w, &h, 0), 0);
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 900);
    EXPECT_EQ(views.page.Calls(), (std::vector<std::string>{"ResolutionChanging()"}));
    EXPECT_TRUE(views.main.Calls().empty());
    EXPECT_TRUE(views.splash.Calls().empty());
    EXPECT_EQ(screen.Log(), (std::vector<std::string>{"propose 1440x900"}));
}

// A real change of size: the mode is proposed first, then both windows are fitted and the mode is
// set, and the settings take the new size.
TEST_F(GrafixScreenTest, SetResolutionMovesTheWindowsAndShowsTheMode)
{
    Grafix::Create(0);
    RecordingScreen views;
    Configure(1920, 1200);
    int w = 0, h = 0;
    EXPECT_EQ(Grafix::SetResolution(5, &w, &h, 0), 0);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(MORVA_grafixWidth, 1024);
    EXPECT_EQ(MORVA_grafixHeight, 600);
    // The window calls take the last pixel's offset, one less than the size: 1024x600 becomes 1023
    // and 599. Equal lower and upper limits pin the main window to that size.
    EXPECT_EQ(views.main.Calls(), (std::vector<std::string>{"Lock()", "MoveTo(0,0)", "SetSizeLimits(1023,1023,599,599)",
                                                            "ResizeTo(1023,599)", "Unlock()"}));
    EXPECT_EQ(views.splash.Calls(), (std::vector<std::string>{"ResizeTo(1023,599)"}));
    EXPECT_EQ(screen.Log(), (std::vector<std::string>{"propose 1024x600", "set 1024x600"}));
    EXPECT_EQ(screen.Frame().width, 1024);
}

TEST_F(GrafixScreenTest, AModeRefusedTwiceChangesNothing)
{
    Grafix::Create(0);
    RecordingScreen views;
    Configure(1920, 1200);
    // SetResolution proposes a mode up to twice, so two refusals are the fewest that make it fail.
    // The error is returned to the caller before sizes, settings or windows are touched.
    screen.RefuseProposals(2, B_ERROR);
    int w = 0, h = 0;
    EXPECT_EQ(Grafix::SetResolution(3, &w, &h, 0), int(B_ERROR));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(MORVA_grafixWidth, 1920);
    EXPECT_EQ(MORVA_grafixHeight, 1200);
    EXPECT_TRUE(views.page.Calls().empty());
    EXPECT_TRUE(views.main.Calls().empty());
    // Exactly two proposals and no "set" line: the failed call never got as far as changing the
    // mode.
    EXPECT_EQ(screen.Log(), (std::vector<std::string>{"propose 1600x900", "propose 1600x900"}));

    // A row past the six used ones (or below 0) has no size and no mode:
    // row 0 serves for both, nothing is read past the tables.
    for (int index : {6, 15, 40, -1}) {
        // Settings and screen go back to row 5 on each pass. Otherwise the second index would find
        // 1920x1200 already configured, stop after the proposal, and the last log line would not
        // be a "set".
        Configure(1024, 600);
        screen.SetModeAsDefault(grafix::DisplayModeOf(5));
        EXPECT_EQ(Grafix::SetResolution(index, &w, &h, 0), 0) << index;
        EXPECT_EQ(w, 1920);
        EXPECT_EQ(h, 1200);
        EXPECT_EQ(screen.Log().back(), "set 1920x1200");
    }

    // Refused once: the second proposal is taken.
    screen.RefuseProposals(1, B_ERROR);
    // The pass before left 1920x1200 configured, so 1600x900 is a real change here, and the single
    // refusal does not show in the result.
    EXPECT_EQ(Grafix::SetResolution(3, &w, &h, 0), 0);
    EXPECT_EQ(w, 1600);
}

}  // namespace
