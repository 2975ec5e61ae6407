// The transport keys every dialog shares, judged by what the controller and
// the engine double do.
#include <gtest/gtest.h>

#include <cstring>

#include "dialog/DialogKeysFixture.h"
#include "model/NPEData.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "settings/Options.h"

using namespace panelkey;

namespace dialogtest {
namespace {

class TransportKeys : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        Enter(Controller::Stopped);
        Open(new Dialog(0, 0, 0));
    }
};

TEST_F(TransportKeys, PlayAloneStartsOnTheSecondTickInsideABlink)
{
    const int blinks = BlinkOpBlock::Shown();
    Tap(kPlay);
    Tick();
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_FALSE(Went(1));
    Tick();
    EXPECT_EQ(controller->State(), Controller::Playing);
    EXPECT_TRUE(Went(1));
    EXPECT_GT(BlinkOpBlock::Shown(), blinks);
    EXPECT_EQ(manager->CurDialog()->PlayCountdown(), 0);
}

TEST_F(TransportKeys, AnotherKeyBeforeTheTickCancelsTheDelayedPlay)
{
    Tap(kPlay);
    Tap(kStop);
    Tick(4);
    EXPECT_NE(controller->State(), Controller::Playing);
    EXPECT_FALSE(Went(1));
}

// PLAY and RECORD together record in record mode 0, whichever goes down
// first, and no play follows; RECORD alone does nothing in mode 0 and
// records in mode 1.
TEST_F(TransportKeys, RecordNeedsPlayInModeZeroAndNotInModeOne)
{
    struct Case {
        const char *name;
        int mode;
        unsigned first, second;  // second 0: the first key alone
        bool records;
    };
    const Case cases[] = {
        {"PlayThenRecord", 0, kPlay, kRecord, true},
        {"RecordThenPlay", 0, kRecord, kPlay, true},
        {"FrontPanelRecordThenPlay", 0, kRecordFP, kPlay, true},
        {"RecordAloneModeZero", 0, kRecord, 0, false},
        {"RecordAloneModeOne", 1, kRecord, 0, true},
    };
    for (const Case &c : cases) {
        P()->RecordMode(c.mode);
        Enter(Controller::Stopped);
        Press(c.first);
        if (c.second) {
            Press(c.second);
            Release(c.second);
        }
        Release(c.first);
        Tick(4);
        EXPECT_EQ(controller->State() == Controller::Recording, c.records) << c.name;
        if (c.records) {
            // The delayed play of the PLAY press was dropped: nothing
            // punched out of the take.
            EXPECT_EQ(manager->CurDialog()->PlayCountdown(), 0) << c.name;
        }
        (void)controller->Stop(0);  // only resets the transport for the next case
    }
}

TEST_F(TransportKeys, RewindWithPlayEitherWayPlaysBackwardsAtOnce)
{
    for (bool rewindFirst : {true, false}) {
        Enter(Controller::Stopped);
        const unsigned first = rewindFirst ? kRewind : kPlay;
        const unsigned second = rewindFirst ? kPlay : kRewind;
        Press(first);
        Press(second);
        EXPECT_TRUE(Went(0)) << rewindFirst;
        Release(second);
        Release(first);
        Tick(4);
        EXPECT_FALSE(Went(1)) << rewindFirst;
        EXPECT_FALSE(Wound(0)) << rewindFirst;
        (void)controller->Stop(0);  // only resets the transport for the next case
    }
}

TEST_F(TransportKeys, RewindAndFastForwardReachTheController)
{
    Tap(kRewind);
    EXPECT_FALSE(Wound(0));
    Tick(2);
    EXPECT_TRUE(Wound(0));
    EXPECT_EQ(controller->State(), Controller::Winding);
    EXPECT_EQ(controller->Direction(), 0);
    Tap(kFastFwd);
    EXPECT_TRUE(Wound(1));
    EXPECT_EQ(controller->Direction(), 1);
}

TEST_F(TransportKeys, CancelRecordOnlyActsWhileRecording)
{
    Press(kCancel);
    Tap(kRecord);
    Release(kCancel);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(controller->AbortRecordFlag(), 0);
}

TEST_F(TransportKeys, StopStopsAPlayingTransport)
{
    Enter(Controller::Playing);
    Tap(kStop);
    EXPECT_EQ(controller->State(), Controller::Stopped);
}

TEST_F(TransportKeys, NoDiskSpaceLeftRefusesTheRecordWithAMessage)
{
    P()->RecordMode(1);
    PhysicalChannelMask armed;
    armed.SetTrack(0);
    engine->Group(0, armed, 0);
    Tap(kRecord);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(ShownMessage(), "NO DISK SPACE/CAN'T RECORD");
}

TEST_F(TransportKeys, CycleChecksTheMarkRangeAgainstTwiceTheFade)
{
    // No marks: the message says which is missing and nothing cycles.
    Tap(kCycle);
    EXPECT_FALSE(controller->CycleFlag());
    EXPECT_EQ(ShownMessage().rfind("IN NOT DEFINED/", 0), 0u);
}

// A dialog chain: Complete closes the dialog and the steps under it,
// Previous one dialog; MENU/PREV goes back one page.
TEST_F(TransportKeys, PopCountsCloseChains)
{
    class Step : public Dialog {
    public:
        explicit Step(int level) : Dialog(level, 0, 0) {}
        int Accept() override { return Complete(); }
    };
    Dialog *root = manager->CurDialog();
    Open(new Step(0));
    Open(new Step(1));
    Step *last = new Step(2);
    Open(last);
    EXPECT_EQ(last->Accept(), 3);
    manager->PopDialogs(3);
    EXPECT_EQ(manager->CurDialog(), root);

    Open(new Step(0));
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(TransportKeys, LowFreeMemoryRefusesTheRecordWithAPageOnTheLcd)
{
    P()->RecordMode(1);
    MORVA_lowMemLimit = 0x7fffffff;  // more KB than any machine has free
    Tap(kRecord);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(Lcd(0), "OUT OF MEMORY   ");
    EXPECT_EQ(Lcd(1), "CAN'T RECORD    ");
    EXPECT_EQ(ShownMessage(), "OUT OF MEMORY/CAN'T RECORD");
}

// CYCLE: a mark range exactly twice the play fade long cycles, one sample
// less shows the edit-range message; with cycling on it stops.
TEST_F(TransportKeys, CycleAtExactlyTwiceTheFadeAndStopWhileCycling)
{
    NPEData *npe = controller->System()->NPE();
    npe->PlayXfadeTime(10);
    const long long fade = 10LL * controller->SampleRate() / 1000;
    ASSERT_GT(fade, 0);
    controller->MarkIn(SampleNumber(1000));
    controller->MarkOut(SampleNumber(1000 + 2 * fade - 1));
    Tap(kCycle);
    EXPECT_FALSE(controller->CycleFlag());
    EXPECT_EQ(ShownMessage(), "EDIT LENGTH MUST/BE >= 2X FADE");

    controller->MarkOut(SampleNumber(1000 + 2 * fade));
    Tap(kCycle);
    EXPECT_TRUE(controller->CycleFlag());
    Tap(kCycle);
    EXPECT_FALSE(controller->CycleFlag());
}

// While chasing, PLAY and REV-PLAY do not reach the controller, but PLAY
// while recording (a punch-out) still does.
TEST_F(TransportKeys, ChasingKeepsPlayAwayExceptWhileRecording)
{
    controller->SlaveChaseFlagValue(1);
    Tap(kPlay);
    Tick(3);
    Tap(kRevPlay);
    EXPECT_FALSE(Went(1));
    EXPECT_FALSE(Went(0));
    EXPECT_EQ(controller->State(), Controller::Stopped);

    Enter(Controller::Recording);
    controller->SlaveChaseFlagValue(1);
    Tap(kPlay);
    Tick(3);
    EXPECT_EQ(controller->State(), Controller::Playing) << "the punch-out reaches the controller";
    controller->SlaveChaseFlagValue(0);
}

// A foot switch assigned to PLAY is that key, press and release, through
// the manager's queue.
TEST_F(TransportKeys, FootSwitchAssignedToPlayActsAsPlay)
{
    P()->FootSwitchAssign(0, kPlay);
    Press(kFoot1);
    RunQueued();
    EXPECT_TRUE(manager->IsButtonPressed(kPlay));
    Release(kFoot1);
    RunQueued();
    EXPECT_FALSE(manager->IsButtonPressed(kPlay));
    Tick(3);
    EXPECT_EQ(controller->State(), Controller::Playing);
    P()->FootSwitchAssign(0, 0);
}

// Message(..., 1) from the second step of a chain: the key that closes the
// message closes both steps too.
TEST_F(TransportKeys, MessageWithCloseChainClosesTheWholeChain)
{
    Dialog *root = manager->CurDialog();
    Open(new Dialog(0, 0, 0));
    auto *second = new Dialog(1, 0, 0);
    Open(second);
    EXPECT_EQ(second->Message("FAILED", nullptr, 1), 0);
    auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Level(), 2);
    EXPECT_STREQ(page->Line(1), "PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
}

// RestoreContext gives back the update mask and the edit flag the dialog
// found; RAMCheck turns only the no-memory status into its message.
TEST_F(TransportKeys, ContextAndRamCheck)
{
    const unsigned long mask = controller->UpdateMask();
    const int edit = controller->EditFlag();
    auto *d = new Dialog(0, 0, 0);
    Open(d);
    d->UpdateMask(Controller::kUpdateLine1, 0);
    ASSERT_EQ(controller->SetEditFlag(edit == 0 ? 1 : 0), err::NoError);
    manager->PopDialogs(1);
    EXPECT_EQ(controller->UpdateMask(), mask);
    EXPECT_EQ(controller->EditFlag(), edit);

    Dialog *top = manager->CurDialog();
    EXPECT_EQ(top->RAMCheck(err::NoError, "MOUNT", 0), 0);
    EXPECT_EQ(top->RAMCheck(err::FileWriteError, "MOUNT", 0), 0);
    EXPECT_EQ(manager->CurDialog(), top);
    EXPECT_EQ(top->RAMCheck(err::NoMemory, "MOUNT", 0), 1);
    EXPECT_EQ(ShownMessage(), "NO FREE RAM/CAN'T MOUNT     ");
}

}  // namespace
}  // namespace dialogtest
