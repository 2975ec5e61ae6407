// The root dialog's idle keys: arming, record safe and its guard, and the
// transport keys folded onto the common handling; and the dialog manager's
// held-key rule as the root dialog sees it.
#include <gtest/gtest.h>

#include "dialog/DialogKeysFixture.h"
#include "menu/MainDialog.h"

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

}  // namespace
}  // namespace dialogtest
