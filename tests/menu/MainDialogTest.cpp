// The root dialog's idle keys: arming, record safe and its guard, and the
// transport keys folded onto the common handling; and the dialog manager's
// held-key rule as the root dialog sees it.
#include <gtest/gtest.h>

#include "dialog/DialogKeysFixture.h"
#include "grafix/Grafix.h"
#include "menu/MainDialog.h"
#include "menu/MenuDialog.h"
#include "menu/RootKeys.h"
#include "rtx/RTXSystem.h"
#include "support/RecordingPageView.h"

using namespace panelkey;

namespace dialogtest {
namespace {

class RootKeys : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        Enter(Controller::Stopped, 1, false);
        P()->RecordMode(0);
        Open(MainDialog::Make());
    }
    bool Armed(int track) const { return controller->ArmMask().Track(track); }
};

TEST_F(RootKeys, TrackKeysToggleArmingAndArmAllAndRecClearActOnEveryTrack)
{
    Tap(kTrack1 + 2);
    EXPECT_TRUE(Armed(2));
    Tap(kTrack1 + 2);
    EXPECT_FALSE(Armed(2));

    Tap(kArmAll);
    const int tracks = controller->NumLogicalTracks(0);
    ASSERT_GT(tracks, 1);
    for (int t = 0; t < tracks; ++t)
        EXPECT_TRUE(Armed(t)) << t;
    Tap(kRecClear);
    EXPECT_TRUE(controller->ArmMask().IsZero());
}

TEST_F(RootKeys, SafeTogglesRecordSafeAndSafeArmingIsRefused)
{
    Tap(kSafe);
    EXPECT_TRUE(controller->RecSafeFlag());
    Tap(kTrack1);
    EXPECT_FALSE(Armed(0));
    Tap(kSafe);
    EXPECT_FALSE(controller->RecSafeFlag());
}

// SHUTTLE and JOG enter their wheel modes and stop again; in shuttle mode
// the wheel's steps set the scrub speed, in jog mode the wheel is left to
// the controller's jog servo.
TEST_F(RootKeys, ShuttleAndJogKeysAndTheWheel)
{
    Tap(kShuttle);
    EXPECT_EQ(controller->State(), Controller::Shuttling);
    EXPECT_EQ(controller->ShuttleFlag(), 1);
    manager->HandleEvent(MorvaEvent(3, 0, 1, 1));
    EXPECT_EQ(engine->SeekSpeed(), engine->MinScrubRate()) << "one step forward from rest";
    Tap(kJog);
    EXPECT_EQ(controller->State(), Controller::Jogging);
    EXPECT_EQ(controller->JogFlag(), 1);
    EXPECT_EQ(controller->ShuttleFlag(), 0);
    EXPECT_EQ(manager->IsJogTransport(), 1);
    manager->HandleEvent(MorvaEvent(3, 0, 2, 5));
    EXPECT_EQ(engine->SeekSpeed(), 0) << "the wheel does not shuttle in jog mode";
    Tap(kJog);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(controller->JogFlag(), 0);
}

// Arm, record with PLAY and RECORD together, stop, play: the keys a user
// presses for a take and its playback.
TEST_F(RootKeys, ArmRecordStopPlay)
{
    Tap(kTrack1);
    ASSERT_TRUE(Armed(0));
    Press(kPlay);
    Tap(kRecord);
    Release(kPlay);
    Tick(3);
    EXPECT_EQ(controller->State(), Controller::Recording);
    Tap(kStop);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    Tap(kPlayFP);
    Tick(2);
    EXPECT_EQ(controller->State(), Controller::Playing);
}

// While recording with record safe on only SAFE, PLAY and STOP act; STOP
// also turns record safe off.
TEST_F(RootKeys, RecordSafeWhileRecordingLetsOnlySafePlayAndStopThrough)
{
    Tap(kTrack1);
    Press(kPlay);
    Tap(kRecord);
    Release(kPlay);
    ASSERT_EQ(controller->State(), Controller::Recording);
    (void)controller->RecSafeFlag(1);  // judged by the flag below
    ASSERT_TRUE(controller->RecSafeFlag());

    for (unsigned key : {unsigned(kTrack1 + 1), unsigned(kRecClear), unsigned(kArmAll), unsigned(kMenuPrev)})
        Tap(key);
    EXPECT_EQ(controller->State(), Controller::Recording);
    EXPECT_TRUE(Armed(0));
    EXPECT_FALSE(Armed(1));

    Tap(kStopFP);
    EXPECT_FALSE(controller->RecSafeFlag());
    EXPECT_EQ(controller->State(), Controller::Stopped);
}

// A second press of a held key does not reach the dialog; its release
// does, and the key can act again after it.
TEST_F(RootKeys, APressOfAHeldKeyIsNotDeliveredAgain)
{
    Press(kTrack1);
    Press(kTrack1);
    EXPECT_TRUE(Armed(0));
    Release(kTrack1);
    EXPECT_FALSE(manager->IsButtonPressed(kTrack1));
    Tap(kTrack1);
    EXPECT_FALSE(Armed(0));
}

// "MENU/ESC (FP)" opens the main menu at its release, only when it went
// down on this root page with no second-function key in between.
TEST_F(RootKeys, MenuEscOpensTheMainMenuOnlyForAnUninterruptedPress)
{
    auto *root = dynamic_cast<MainDialog *>(manager->CurDialog());
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->MainMenu(), nullptr);
    Press(kMenuEscFP);
    Press(kAutoPunch);  // a second-function key in between
    Release(kAutoPunch);
    Release(kMenuEscFP);
    EXPECT_EQ(manager->CurDialog(), root);

    Release(kMenuEscFP);  // a release without a press
    EXPECT_EQ(manager->CurDialog(), root);

    Tap(kMenuEscFP);
    auto *menu = dynamic_cast<MenuDialog *>(manager->CurDialog());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->List(), root->MainMenu());
    EXPECT_EQ(Lcd(0), "MAIN MENU:      ");
    EXPECT_EQ(root->MenuPending(), 0);
}

// The wheel in shuttle mode: one Shuttle command per event, with its
// movement and counter (read from the controller's command trace); in jog
// mode none.
TEST_F(RootKeys, EveryWheelEventInShuttleModeIsOneShuttle)
{
    Tap(kShuttle);
    ASSERT_EQ(controller->ShuttleFlag(), 1);
    controller->TraceFlag(1);
    // A wheel event: the counter, then the movement.
    manager->HandleEvent(MorvaEvent(3, 0, 7, 2));
    manager->HandleEvent(MorvaEvent(3, 0, 8, 3));
    EXPECT_EQ(log.Count("Shuttle: 00000002 00000007\n"), 1) << log.Text();
    EXPECT_EQ(log.Count("Shuttle: 00000003 00000008\n"), 1) << log.Text();

    Tap(kJog);
    ASSERT_EQ(controller->JogFlag(), 1);
    manager->HandleEvent(MorvaEvent(3, 0, 9, 4));
    EXPECT_EQ(log.Count("Shuttle: 00000004"), 0) << log.Text();
    controller->TraceFlag(0);
}

// The release of a track key names the same track as its press: with the
// tracks 49-96 page on and solo on, "TRACK 1" solos track 49 (index 48)
// and its release sends the solo's release half.
TEST_F(RootKeys, TrackReleaseSendsTheSoloReleaseOnTheSameTrack)
{
    controller->Tracks49_96Light(1);
    controller->TrackSoloFlagValue(1);
    controller->TraceFlag(1);
    Tap(kTrack1);
    controller->TraceFlag(0);
    EXPECT_EQ(log.Count("SetTrackSolo: 00000030 00000001\n"), 1) << log.Text();
    EXPECT_EQ(log.Count("SetTrackSolo: 00000030 00000000\n"), 1) << log.Text();
    controller->TrackSoloFlagValue(0);
    controller->Tracks49_96Light(0);
}

TEST_F(RootKeys, LeftReleaseEndsTheRemainingTimeDisplayAndRefreshHandsTheViewBack)
{
    Press(kLeft);
    controller->DisplayTimeRemaining(1);
    Release(kLeft);
    EXPECT_EQ(controller->DisplayTimeRemaining(), 0);

    morva::test::RecordingScreen views;
    manager->CurDialog()->Refresh();
    EXPECT_EQ(views.page.Count("OutToMainDialog()"), 1);
    EXPECT_EQ(manager->CurDialog()->IsJogWheelActive(), 1);
}

// "W" held with a digit switches the screen's workspace: 1 the recorder's
// own, 2 the second one; any other digit does nothing, and none of them
// locates.
TEST_F(RootKeys, WWithADigitSwitchesTheWorkspace)
{
    ASSERT_EQ(theGrafix, nullptr);
    Grafix::Create(0);
    RTXSystem::SwitchWorkspaceCommand(0);
    const SampleNumber before = controller->CurSample();
    const struct {
        unsigned digit;
        int workspace;
    } cases[] = {{2, 1}, {3, 1}, {1, 0}, {0, 0}, {5, 0}, {2, 1}};
    Press(rootkey::kW);
    for (const auto &c : cases) {
        Tap(kDigit0 + c.digit);
        EXPECT_EQ(RTXSystem::CurrentWorkspaceCommand(), c.workspace) << "digit " << c.digit;
    }
    Release(rootkey::kW);
    EXPECT_EQ(controller->CurSample().Sample(), before.Sample());
    RTXSystem::SwitchWorkspaceCommand(0);
    Grafix::Quit();
    Grafix::InstallWindows(nullptr, nullptr);
}

}  // namespace
}  // namespace dialogtest
