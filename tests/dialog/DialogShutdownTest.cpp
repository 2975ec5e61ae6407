// The shut-down the network remote asks for (DialogManager::Shutdown): the
// controller saves and unmounts on its own task, then the LCD tells the
// user the power may go off, and that page stays whatever is pressed.
#include <gtest/gtest.h>

#include <string>

#include "DialogKeysFixture.h"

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

}  // namespace
}  // namespace dialogtest
