// One animation tick of the main page on a running controller: what each
// panel is handed and in which order, the flash phases, the counter's sync
// offset, the on-screen LCD during a long operation, the performance
// monitor's rhythm, the hint's countdown, the focus repair, and the song
// read only while nobody else changes it.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/NPEData.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "panel/LongOpBlock.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "views/MainPageOnController.h"

namespace views {
namespace {

using controltest::At;

// Runs the page one animation tick at a time and compares the text lines its panels logged during
// that tick. OneTick clears the logs, drives the tick through the facade and returns the lines,
// and Find picks one panel's line out of them. The transport stands at sample 48000 with two
// locate points before it, so expected positions and indexes follow from those numbers. Tests that
// tell flash phases apart give each phase its own value, so the number a panel receives names the
// phase that was chosen.
class MainPageTick : public MainPageOnController {
protected:
    // The base SetUp has to come first, because it creates the controller and the page that the
    // lines after it use. Both points lie before sample 48000, so the locate list is expected at
    // index 1, the last of the two.
    void SetUp() override
    {
        MainPageOnController::SetUp();
        ASSERT_TRUE(Page().Attached());
        controller->CurSample(At(48000));
        S()->AddPoint(new LocatePoint(At(1000), 1, "ONE", 0));
        S()->AddPoint(new LocatePoint(At(2000), 2, "TWO", 0));
    }
    // One tick as the animator runs it, through the facade.
    void Tick() { theGrafix->Animate(); }
    // The calls of the last tick (after clearing the logs), panel by panel
    // in the order they came.
    std::vector<std::string> OneTick()
    {
        // Setting up a test already makes panels log, so without this clear the returned list
        // would mix older calls with those of the tick.
        Page().AllPanelCalls().Clear();
        Tick();
        return Page().AllPanelCalls().Calls();
    }
    // Returns the first line that starts with the prefix, or an empty string when the panel was
    // not called, so a missing call fails the comparison instead of crashing.
    static std::string Find(const std::vector<std::string> &calls, const std::string &prefix)
    {
        // Searching backwards from position 0 can match only at the start of the line, so a prefix
        // occurring further in does not count.
        for (const std::string &c : calls)
            if (c.rfind(prefix, 0) == 0)
                return c;
        return "";
    }
};

TEST_F(MainPageTick, OneTickHandsEveryPanelItsValuesInOrder)
{
    // Slow and wink are lit and fast is dark, so the three numbers after the position in the
    // tracks line read 1,0,1.
    Page().FlashFlag(1, 0, 1);
    // The lit key is expected back as the 1 in the three shift status lines; it is put out again
    // at the end because the display may outlive this fixture.
    theDisplay->Led()->ButtonLight(103, 1);
    controller->System()->NPE()->PunchXfadeTime(12);
    controller->System()->NPE()->EditXfadeTime(30);
    P()->DigitalFormat(0);
    P()->ShowSyncDriftMode(0);
    P()->AutoInputFlag(1);
    P()->AutoPlayFlag(0);
    P()->AutoPunchFlag(1);
    P()->VariSpeedUnits(0);
    S()->PreRollFlag(1);
    S()->PreRoll(3);
    S()->PostRoll(2);
    S()->VariSpeedFactor(125);
    // Two undo levels, both without an operation, must reach the edit panel as 2,0,0: the
    // dimension, no level in use and no current operation.
    S()->UndoDimension(2);
    S()->UndoOperation(0, 0);
    S()->UndoOperation(1, 0);
    // The sync panel takes the offset in biased form, so an offset of zero is written as the bias
    // value.
    const std::string biasedZero = std::to_string(SampleNumber::ZeroBias());
    const std::vector<std::string> calls = OneTick();
    const std::vector<std::string> expected = {
        "DigitalClockView:Animate()",
        "CounterBevelView:Animate(48000,1)",
        "CurLocateBevelView:Animate(1)",
        "LocateListBevelView:Animate(1)",
        "MetersBevelView:Animate(1)",
        "InOutArmMiniMeView:Animate(1)",
        "TimelineBevelView:Animate(48000)",
        "TracksBevelView:Animate(48000,1,0,1)",
        "SyncStatusView:Animate(1)",
        "TransportStatusView:Animate(1)",
        "EditStatusView:Animate(1)",
        "SyncStatusView:UpdateSampleStatus(48000," + std::to_string(S()->AudioFormat()) + ")",
        "SyncStatusView:UpdateSyncStatus(0,0,0," + biasedZero + ",0,0)",
        "TracksBevelView:ControlsUpdateSyncStatus(0,0)",
        "TransportStatusView:UpdateTransportStatus(1,0,1,1,3,2,0,0,125,0,0)",
        "TracksBevelView:ControlsUpdateTransportStatus(1,0,1,1,0)",
        "EditStatusView:UpdateEditStatus(12,30,2,0,0)",
        "TracksBevelView:ControlsUpdateShiftStatus(1)",
        "TracksBevelView:UpdateShiftStatus(1)",
        "TracksBevelView:KeyboardUpdateShiftStatus(1)",
        "AudioDiskStatusView:Animate(1)",
        "SystemDialogView:Animate(1)",
        "BackgroundTaskView:Animate()",
    };
    // Further lines may follow the fixed sequence, such as those of the performance monitor, so
    // only the leading part is compared. The size check must stop the test first, or the end
    // iterator below would run past the list.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(expected.size())), expected);
    theDisplay->Led()->ButtonLight(103, 0);
}

// With an offset of 4800 the counter shows 48000 - 4800 = 43200 on display 128 and the plain 48000
// on display 0. The timeline and the tracks stay at 48000 in both cases, since the offset changes
// only what the counter reads.
TEST_F(MainPageTick, CounterLessTheSyncOffsetOnlyForTheTimecodeDisplay)
{
    ASSERT_EQ(theRI8->SetSyncOffset(SampleNumber(4800), 0), err::NoError);
    for (int display : {0, 128}) {
        controller->SyncDisplay(display);
        const std::vector<std::string> calls = OneTick();
        const long long counter = display == 128 ? 48000 - 4800 : 48000;
        EXPECT_EQ(Find(calls, "CounterBevelView:Animate"),
                  "CounterBevelView:Animate(" + std::to_string(counter) + ",0)")
            << display;
        EXPECT_EQ(Find(calls, "TimelineBevelView:Animate"), "TimelineBevelView:Animate(48000)") << display;
        EXPECT_EQ(Find(calls, "TracksBevelView:Animate"), "TracksBevelView:Animate(48000,0,0,0)") << display;
    }
    controller->SyncDisplay(0);
}

TEST_F(MainPageTick, TheTrackStatusModeAndTheEditFlagChooseThePhases)
{
    // Slow 1, fast 2, wink 4 tell the phases apart.
    Page().FlashFlag(1, 2, 4);
    // A track in the third mask with the flag at 1 gives wink, a track in the sixth gives fast,
    // and neither gives slow. The edit flag leaves the selection phase alone and moves just the
    // meters from 1 to 2.
    LogicalChannelMask none, m3(0x4, 0), m6(0x40, 0);
    none.MakeInvalid();
    struct Case {
        const char *what;
        LogicalChannelMask m3, m6;
        int flag, edit, selection, meters;
    } cases[] = {
        {"mode 3: wink", m3, none, 1, 0, 4, 4},
        {"mode 2: fast", none, m6, 0, 0, 2, 2},
        {"mode 1: slow", none, none, 0, 0, 1, 1},
        {"edit flag: the meters fast", none, none, 0, 1, 1, 2},
    };
    for (const Case &c : cases) {
        theGrafix->UpdateTrackStatus(LogicalChannelMask(), LogicalChannelMask(), c.m3, LogicalChannelMask(),
                                     LogicalChannelMask(), c.m6, none, c.flag);
        ASSERT_EQ(controller->SetEditFlag(c.edit), err::NoError);
        // The flag is read back after a further command, and the case stops if it has not arrived,
        // so a wrong phase below cannot come from a late flag.
        ASSERT_EQ(controller->Nothing(), err::NoError);
        ASSERT_EQ(controller->EditFlag(), c.edit) << c.what;
        const std::vector<std::string> calls = OneTick();
        EXPECT_EQ(Find(calls, "TracksBevelView:Animate"),
                  "TracksBevelView:Animate(48000,1,2," + std::to_string(c.selection) + ")")
            << c.what;
        EXPECT_EQ(Find(calls, "MetersBevelView:Animate"), "MetersBevelView:Animate(" + std::to_string(c.meters) + ")")
            << c.what;
    }
    ASSERT_EQ(controller->SetEditFlag(0), err::NoError);
}

TEST_F(MainPageTick, ALongOperationShowsTheLcdAndTheTickNeverHidesIt)
{
    View *lcd = Page().Panel("SystemDialogView");
    ASSERT_TRUE(lcd->IsHidden());
    Tick();
    EXPECT_TRUE(lcd->IsHidden()) << "no long operation";
    {
        // The long operation lasts as long as this object lives. The closing brace ends it, and
        // the tick after that must still leave the LCD up.
        BlinkOpBlock blink(nullptr, "    WORKING     ");
        Ticks(145);
        ASSERT_TRUE(LongOpBlock::TimerShowing());
        // The controller's heartbeat shows and hides the LCD by its own busy
        // state: let it settle, then hide the LCD, so only the tick acts.
        ASSERT_EQ(controller->Nothing(), err::NoError);
        Page().ShowSystemDialog(false);
        ASSERT_TRUE(lcd->IsHidden());
        Tick();
        EXPECT_FALSE(lcd->IsHidden());
    }
    Tick();
    EXPECT_FALSE(lcd->IsHidden()) << "the tick does not hide it";
    Page().ShowSystemDialog(false);
}

TEST_F(MainPageTick, MonitorOnThreeTicksOfFourHintDownOnTheNinetiethAndFocusRepaired)
{
    // The flag is global and stays on until it is cleared below, so the eight ticks in between are
    // the ones that may call the monitor.
    MORVA_grafixPerfFlag = 1;
    std::vector<int> monitored;
    for (int i = 0; i < 8; ++i) {
        const std::vector<std::string> calls = OneTick();
        monitored.push_back(Find(calls, "SystemStatusView:ShowPerformanceMonitor(1)").empty() ? 0 : 1);
        if (monitored.back()) {
            EXPECT_EQ(Find(calls, "SystemStatusView:Animate"), "SystemStatusView:Animate()");
        }
    }
    MORVA_grafixPerfFlag = 0;
    // Three of every four ticks, whichever tick the count started at.
    EXPECT_EQ(monitored[0] + monitored[1] + monitored[2] + monitored[3], 3);
    // The count may start anywhere in its cycle, so no fixed pattern is expected: the second four
    // ticks must only repeat the first four, for example 1,1,0,1 and again 1,1,0,1.
    EXPECT_EQ(std::vector<int>(monitored.begin(), monitored.begin() + 4),
              std::vector<int>(monitored.begin() + 4, monitored.end()));

    // This puts up the hint. The loop below runs from 1 to 89, so the single tick after it is the
    // ninetieth.
    theGrafix->ChangeTransportViewState(4);
    for (int i = 1; i < 90; ++i)
        Tick();
    EXPECT_TRUE(Page().ButtonMessageShown()) << "still up after 89 ticks";
    Tick();
    EXPECT_FALSE(Page().ButtonMessageShown()) << "down on the 90th";

    morva::test::LogCapture log;
    // The focus is taken away under the window's lock, which is released before the tick that has
    // to notice the loss and give the focus back.
    unit->Window().Lock();
    Page().MakeFocus(false);
    unit->Window().Unlock();
    Tick();
    EXPECT_EQ(log.Count("***MAIN VIEW IS NOT FOCUS! CORRECTING THIS SITUATION***"), 1);
    EXPECT_EQ(unit->Window().CurrentFocus(), static_cast<platform::view::View *>(&Page()));
    Tick();
    EXPECT_EQ(log.Count("***MAIN VIEW IS NOT FOCUS!"), 1) << "once repaired, no more lines";
}

TEST_F(MainPageTick, ABusySongKeepsTheLastPointAndEditStatus)
{
    S()->UndoDimension(3);
    S()->UndoOperation(0, 2);
    S()->UndoLevel(0);
    // An undisturbed tick records the reference: dimension 3, one level in use and operation 2 as
    // the current one, hence the ending 3,1,2.
    std::vector<std::string> calls = OneTick();
    EXPECT_EQ(Find(calls, "LocateListBevelView:Animate"), "LocateListBevelView:Animate(1)");
    const std::string edit = Find(calls, "EditStatusView:UpdateEditStatus");
    EXPECT_NE(edit.find(",3,1,2)"), std::string::npos) << edit;

    // Another thread holds the song's semaphore while it adds a point past
    // the transport and changes the undo history.
    std::promise<void> changed, release;
    // The tick runs on the test's own thread, so a second thread has to hold the semaphore. It
    // signals only after its changes are made and then waits, still holding, until the tick has
    // been checked.
    std::thread holder([&] {
        RTXSemaphoreBlock hold(Grafix::SongSem());
        S()->AddPoint(new LocatePoint(At(3000), 3, "THREE", 0));
        S()->UndoOperation(1, 3);
        S()->UndoLevel(1);
        changed.set_value();
        release.get_future().wait();
    });
    changed.get_future().wait();
    // This tick must go on without the semaphore. If it waited for it the test would hang, because
    // the holder is released only further down.
    calls = OneTick();
    EXPECT_EQ(Find(calls, "LocateListBevelView:Animate"), "LocateListBevelView:Animate(1)") << "kept";
    EXPECT_EQ(Find(calls, "EditStatusView:UpdateEditStatus"), edit) << "kept";
    release.set_value();
    holder.join();
    // After the join the semaphore is free again. The point at 3000 also lies before 48000, so the
    // index moves from 1 to 2, and the edit status becomes dimension 3, two levels in use,
    // operation 3.
    calls = OneTick();
    EXPECT_EQ(Find(calls, "LocateListBevelView:Animate"), "LocateListBevelView:Animate(2)");
    EXPECT_NE(Find(calls, "EditStatusView:UpdateEditStatus").find(",3,2,3)"), std::string::npos);
}

// The running program ticks the page for hours: a panel's log keeps only
// its latest lines, in order, instead of growing without bound.
TEST(PanelLogBound, ALogKeepsItsLatestLinesInOrder)
{
    PanelLog log;
    const int n = int(3 * PanelLog::kMaxLines);
    for (int i = 0; i < n; ++i)
        log.Note("Animate", i);
    const std::vector<std::string> calls = log.Calls();
    // The log may drop old lines in blocks, so after three times the limit anything from half the
    // limit up to the limit is accepted.
    ASSERT_LE(calls.size(), PanelLog::kMaxLines);
    ASSERT_GE(calls.size(), PanelLog::kMaxLines / 2);
    // The kept lines must be the last ones without a gap. With 300 notes and 100 kept, the first
    // would be Animate(200) and the last Animate(299).
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], "Animate(" + std::to_string(n - int(calls.size()) + int(i)) + ")") << i;
}

}  // namespace
}  // namespace views
