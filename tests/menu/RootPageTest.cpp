// The root page's pending keys and the keys whose effect is the
// controller's state, on the dialog tick with the real controller: the
// arrow and mark windows, record safe while recording, the digit locates,
// the chase question and the timecode capture.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dialog/ConfirmDialog.h"
#include "dialog/DialogShells.h"
#include "menu/MenuDialog.h"
#include "menu/RootKeys.h"
#include "menu/RootPageFixture.h"
#include "model/LocatePoint.h"
#include "support/WaitUntil.h"

using namespace panelkey;

namespace dialogtest {
namespace {

using controltest::At;
using controltest::kRate;
using controltest::kZero;

class RootPage : public RootPageTest {
protected:
    void SetUp() override
    {
        RootPageTest::SetUp();
        P()->ArrowKeyLocateFlag(0);
        S()->PreRollFlag(0);
    }
    void TearDown() override
    {
        MORVA_playTicks = 2;
        RootPageTest::TearDown();
    }
    // How many locates the controller was told.
    int Locates() { return log.Count("GotoSample:"); }
    // Whether the engine was cued to `position`.
    bool CuedTo(SampleNumber position) const
    {
        for (const auto &op : engine->Ops())
            if (op == "Cue " + controltest::TestRI8::Position(position))
                return true;
        return false;
    }
};

// While recording with record safe on, PLAY turns record safe off and the
// play follows after MORVA_playTicks ticks; digits and MENU/PREV do nothing.
TEST_F(RootPage, PlayLeavesRecordSafeWhileRecording)
{
    Tap(kTrack1);
    Press(kPlay);
    Tap(kRecord);
    Release(kPlay);
    ASSERT_EQ(controller->State(), Controller::Recording);
    (void)controller->RecSafeFlag(1);  // judged below
    MORVA_playTicks = 3;
    controller->TraceFlag(1);
    Tap(rootkey::kDigit0);
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), root) << "MENU/PREV opens nothing";
    EXPECT_EQ(Locates(), 0) << "digit 0 does not locate";
    Tap(kPlay);
    EXPECT_FALSE(controller->RecSafeFlag());
    Tick(2);
    EXPECT_EQ(controller->State(), Controller::Recording) << "not before the third tick";
    Tick(1);
    EXPECT_EQ(controller->State(), Controller::Playing);
    controller->TraceFlag(0);
}

// Both mark keys within the window set the reference mark only, at the
// sample of the MARK OUT press; one alone sets its mark on the third tick.
TEST_F(RootPage, MarkKeysSetTheirMarkOrTheReference)
{
    Press(rootkey::kMarkIn);
    Tick(1);
    controller->CurSample(At(2 * kRate));
    Press(rootkey::kMarkOut);
    Release(rootkey::kMarkIn);
    Release(rootkey::kMarkOut);
    Tick(2);
    EXPECT_TRUE(controller->MarkRef().IsInvalid()) << "not before the third tick after the last press";
    Tick(1);
    EXPECT_EQ((long long)controller->MarkRef(), (long long)controller->ApplySnap(At(2 * kRate), Controller::kMarkRef));
    EXPECT_TRUE(controller->MarkIn().IsInvalid());
    EXPECT_TRUE(controller->MarkOut().IsInvalid());

    Tap(rootkey::kMarkIn);
    Tick(3);
    EXPECT_EQ((long long)controller->MarkIn(), (long long)At(2 * kRate));
    EXPECT_EQ(controller->LastLocateID(), Controller::kMarkIn);

    // Another key in the window cancels the mark.
    controller->CurSample(At(3 * kRate));
    Tap(rootkey::kMarkOut);
    Tap(rootkey::kO);
    Tick(5);
    EXPECT_TRUE(controller->MarkOut().IsInvalid());
}

// LEFT locates to the mark in (pre-roll applied) on the MORVA_playTicks-th
// tick; with no mark in, or with the locate-point preference and no point
// before the position, it does nothing. MORVA_playTicks is held to 1..4095.
TEST_F(RootPage, ArrowKeys)
{
    controller->TraceFlag(1);
    Tap(kLeft);
    Tick(3);
    EXPECT_EQ(Locates(), 0) << "no mark in";
    P()->ArrowKeyLocateFlag(1);
    Tap(kLeft);
    Tick(3);
    EXPECT_EQ(Locates(), 0) << "no locate point before the position";
    P()->ArrowKeyLocateFlag(0);

    controller->MarkIn(At(kRate / 2));
    Tap(kLeft);
    Tick(1);
    EXPECT_EQ(Locates(), 0);
    Tick(1);
    EXPECT_EQ(Locates(), 1);
    EXPECT_TRUE(CuedTo(At(kRate / 2)));

    struct Case {
        int option;
        int ticks;  // the tick on which it locates
    };
    for (const Case &c : {Case{0, 1}, Case{5000, 4095}, Case{3, 3}}) {
        MORVA_playTicks = c.option;
        EXPECT_EQ(MainDialog::PendingTicks(), unsigned(c.ticks)) << c.option;
    }
    MORVA_playTicks = 0;
    const int before = Locates();
    Tap(kRight);
    EXPECT_EQ(root->ArrowPending(), MainDialog::kPendingRight | 1u) << "0 counts as 1";
    controller->MarkOut(At(kRate));
    Tick(1);
    EXPECT_EQ(Locates(), before + 1);
    MORVA_playTicks = 5000;
    Tap(kLeft);
    EXPECT_EQ(root->ArrowPending(), 4095u) << "no flag bit reached";
    Tap(rootkey::kO);
    EXPECT_EQ(root->ArrowPending(), 0u) << "another key cancels it";
    controller->TraceFlag(0);
}

// LEFT, then RIGHT while LEFT is held: the remaining record time shows, no
// locate follows, and either release ends the display.
TEST_F(RootPage, BothArrowsShowTheRemainingTime)
{
    controller->MarkIn(At(kRate / 2));
    controller->TraceFlag(1);
    for (unsigned first : {kLeft, kRight}) {
        const unsigned second = first == kLeft ? kRight : kLeft;
        Press(first);
        Press(second);
        EXPECT_EQ(controller->DisplayTimeRemaining(), 1);
        Tick(4);
        EXPECT_EQ(Locates(), 0);
        Release(second);
        EXPECT_EQ(controller->DisplayTimeRemaining(), 0);
        Release(first);
    }
    controller->TraceFlag(0);
}

// Digit 0 goes to the project's start less the pre-roll; a digit without
// its locate point does nothing; a digit with one goes there.
TEST_F(RootPage, DigitKeysLocate)
{
    S()->PreRollFlag(1);
    S()->PreRoll(1);
    S()->StartTime(At(10 * kRate));
    Tap(rootkey::kDigit0);
    EXPECT_TRUE(CuedTo(At(9 * kRate))) << "a second of pre-roll before the start";

    controller->TraceFlag(1);
    Tap(rootkey::kDigit0 + 5);
    EXPECT_EQ(Locates(), 0) << "no point 5";
    controller->TraceFlag(0);
}

// CHASE with internal sync and re-chase not 2 asks first; "NO" leaves chase
// off and sends nothing.
TEST_F(RootPage, ChaseOnInternalSyncAsks)
{
    P()->RechaseFlag(0);
    ASSERT_EQ(controller->SyncSource(), 0);
    controller->ClearCalls();
    std::thread asker([&] { Tap(rootkey::kChase); });
    const bool asked = morva::test::WaitUntil(
        [&] { return dynamic_cast<ConfirmDialog *>(manager->CurDialog()) && theDisplay->Lcd()->CursorFlag(); });
    EXPECT_TRUE(asked);
    const std::string shown = Lcd(0) + "|" + Lcd(1);
    // "NO" is the first choice: the cursor moves to it, then ENTER.
    manager->QueueEvent(MorvaEvent(DialogManager::kPress, kLeft, 0, 0), 0);
    manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kLeft, 0, 0), 0);
    manager->QueueEvent(MorvaEvent(DialogManager::kPress, kEnter, 0, 0), 0);
    manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0), 0);
    asker.join();
    EXPECT_NE(shown.find("INTERNAL SYNC!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("PROCEED?"), std::string::npos) << shown;
    EXPECT_FALSE(Called("SlaveChaseFlag"));
    EXPECT_EQ(controller->SlaveChaseFlag(), 0);
}

// TC CAP keeps the distance between the master's time and the transport as
// a magnitude and a sign (1: the master is ahead).
TEST_F(RootPage, TimecodeCaptureSigns)
{
    // No synchroniser here: the master time reads 0.
    struct Case {
        long long position;
        long long magnitude;
        int sign;
    };
    for (const Case &c : {Case{kZero + 500, 500, 0}, Case{kZero - 300, 300, 1}}) {
        controller->CurSample(SampleNumber(c.position));
        Tap(rootkey::kTcCap);
        EXPECT_EQ((long long)S()->SyncOffset(), c.magnitude) << c.position;
        EXPECT_EQ(S()->SyncSignFlag(), c.sign) << c.position;
    }
}

// TRACK SOLO with nothing soloed turns solo on and opens the solo page.
TEST_F(RootPage, TrackSoloWithNothingSoloedOpensTheSoloPage)
{
    Tap(rootkey::kTrackSolo);
    EXPECT_EQ(controller->TrackSoloFlag(), 1);
    EXPECT_EQ(DescribeDialog(manager->CurDialog()), "TrackSoloDialog(0)");
}

}  // namespace
}  // namespace dialogtest
