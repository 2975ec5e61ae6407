// The shut-down the network remote asks for (DialogManager::Shutdown) and
// the panel's shutdown page: the controller saves and unmounts on its own
// task, then the LCD tells the user the power may go off, and that page
// stays whatever is pressed.
#include <gtest/gtest.h>

#include <string>

#include "DialogKeysFixture.h"
#include "dialog/QuestionPages.h"
#include "dialog/QuitDialog.h"
#include "model/Prefs.h"

namespace dialogtest {
namespace {

using namespace panelkey;

TEST_F(DialogKeysTest, ShutdownSavesThenShowsThePowerOffPageForGood)
{
    manager->Shutdown();
    // The controller's shut-down ran on its task before the page: it stops
    // the transport first.
    EXPECT_GE(log.Count("***STOP SEND"), 1) << log.Text();
    ASSERT_NE(dynamic_cast<LoopForeverDialog *>(manager->CurDialog()), nullptr);
    EXPECT_EQ(Lcd(0).substr(0, 14), "YOU MAY SAFELY");
    EXPECT_EQ(Lcd(1).substr(0, 14), "TURN OFF POWER");
    for (unsigned key : {unsigned(kEnter), unsigned(kCancel), unsigned(kPlay), unsigned(kStop)})
        Tap(key);
    Tick(30);
    EXPECT_NE(dynamic_cast<LoopForeverDialog *>(manager->CurDialog()), nullptr);
    EXPECT_EQ(Lcd(0).substr(0, 14), "YOU MAY SAFELY");
    EXPECT_EQ(Lcd(1).substr(0, 14), "TURN OFF POWER");
}

// YES on the shutdown page: the unmount questions (none here: the disk is
// not to be made portable), the save and unmount, then the final page one
// level above, which no key closes. NO shuts nothing down.
TEST_F(DialogKeysTest, TheShutdownPageShutsDownOnYesAndNothingOnNo)
{
    P()->ConvertOnUnmount(0);
    Open(new Dialog(0, 0, 0));
    Open(new ShutdownDialog(0));
    const int stops = log.Count("***STOP SEND");
    Tap(kEnter);
    EXPECT_EQ(log.Count("***STOP SEND"), stops) << log.Text();
    EXPECT_EQ(dynamic_cast<ShutdownDialog *>(manager->CurDialog()), nullptr);
    Open(new ShutdownDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_GT(log.Count("***STOP SEND"), stops) << log.Text();
    EXPECT_EQ(log.Count("Shutdown: saving the state and unmounting (flags 0x8000)"), 1) << log.Text();
    ASSERT_NE(dynamic_cast<LoopForeverDialog *>(manager->CurDialog()), nullptr);
    EXPECT_EQ(manager->CurDialog()->Level(), 1);
    EXPECT_EQ(Lcd(0).substr(0, 14), "YOU MAY SAFELY");
    EXPECT_EQ(Lcd(1).substr(0, 14), "TURN OFF POWER");
    for (unsigned key : {unsigned(kEnter), unsigned(kCancel), unsigned(kMenuPrev)})
        Tap(key);
    EXPECT_EQ(Lcd(0).substr(0, 14), "YOU MAY SAFELY");
}

// On a mounted unit that converts on unmount, YES first asks whether to
// make the disks portable: a cancel there shuts nothing down and closes
// the page; NO or YES shuts down with the mute bit (15) set and bit 0 for
// portable disks.
TEST_F(DialogKeysTest, TheShutdownPagesPortableQuestionCancelsOrSetsTheFlags)
{
    P()->ConvertOnUnmount(1);
    engine->Mounted(1);
    Open(new Dialog(0, 0, 0));
    const struct {
        const char *answer;
        std::vector<unsigned> keys;
        const char *logged;  // null: no shut-down
    } rows[] = {
        {"CANCEL", {kCancel}, nullptr},
        {"NO", {kStopFP}, "Shutdown: saving the state and unmounting (flags 0x8000)"},
        {"YES", {kRight, kStopFP}, "Shutdown: saving the state and unmounting (flags 0x8001)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.answer);
        engine->Mounted(1);
        const int stops = log.Count("***STOP SEND");
        const int shutdowns = log.Count("Shutdown: saving the state");
        Open(new ShutdownDialog(0));
        EXPECT_EQ(Lcd(0).substr(0, 15), "SYSTEM SHUTDOWN");
        EXPECT_EQ(theDisplay->Lcd()->CursorX(), 9) << "the page opens on NO";
        Tap(kRight);
        // ENTER is held while the question is up: it is answered with other
        // keys (STOP (FP) accepts).
        (void)morva::test::AnswerPages(*manager,
                                       [&] {
                                           Tap(kEnter);
                                           return 0;
                                       },
                                       {{"MAKE PORTABLE?", "    NO    YES", r.keys}});
        if (!r.logged) {
            EXPECT_EQ(log.Count("Shutdown: saving the state"), shutdowns) << log.Text();
            EXPECT_EQ(log.Count("***STOP SEND"), stops);
            EXPECT_EQ(dynamic_cast<ShutdownDialog *>(manager->CurDialog()), nullptr);
            EXPECT_EQ(dynamic_cast<LoopForeverDialog *>(manager->CurDialog()), nullptr);
            continue;
        }
        EXPECT_EQ(log.Count(r.logged), 1) << log.Text();
        ASSERT_NE(dynamic_cast<LoopForeverDialog *>(manager->CurDialog()), nullptr);
        EXPECT_EQ(Lcd(0).substr(0, 14), "YOU MAY SAFELY");
        // The final page stays for good; the next row starts over.
        Open(new Dialog(0, 0, 0));
    }
}

// A shut-down whose unmount fails does not invite a power-off: the unit
// says it could not unmount and goes back to the menus.
TEST_F(DialogKeysTest, AFailedUnmountIsReportedNotThePowerOffPage)
{
    P()->ConvertOnUnmount(0);
    engine->Mounted(1);
    engine->UnmountAnswers(err::CantExecuteCommand);
    Open(new Dialog(0, 0, 0));
    Open(new ShutdownDialog(0));
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(log.Count("Shutdown: saving the state and unmounting (flags 0x8000)"), 1) << log.Text();
    EXPECT_EQ(dynamic_cast<LoopForeverDialog *>(manager->CurDialog()), nullptr);
    EXPECT_EQ(Lcd(0).substr(0, 13), "CAN'T UNMOUNT") << Lcd(0);
    EXPECT_NE(Lcd(0).substr(0, 14), "YOU MAY SAFELY");
}

}  // namespace
}  // namespace dialogtest
