// The foot switch and MMC locate assignment pages on the dialog manager
// with the front-panel display: the functions shown for the stored codes
// (each switch's own function in place of DEFAULT), the codes ENTER
// stores, stray codes saved as the default's, and CANCEL storing nothing.
#include <gtest/gtest.h>

#include <vector>

#include "dialog/SettingsPageFixture.h"
#include "dialog/TriggerAssignDialogs.h"

namespace dialogtest {
namespace {

using namespace panelkey;

class TriggerAssignPages : public SettingsPageTest {
protected:
    std::vector<int> FootCodes() const
    {
        return {P()->FootSwitchAssign(0), P()->FootSwitchAssign(1), P()->FootSwitchAssign(2)};
    }
};

TEST_F(TriggerAssignPages, FootSwitchesShowTheirOwnFunctionsAndStoreOnEnterOnly)
{
    for (int i = 0; i < 3; ++i)
        P()->FootSwitchAssign(i, -(i + 1));
    Open(new FootSwitchAssignDialog(0));
    EXPECT_EQ(Lcd(0), "ASSIGN FT-SWITCH");
    EXPECT_EQ(Lcd(1), "1: PUNCH IN/OUT ");
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "2: LAST LOC     ");
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "3: PLAY/STOP    ");
    Tap(kDown);
    // MACRO 3 for switch 2: DEFAULT is the last choice, MACRO 1 .. MACRO 3
    // lie above it.
    Tap(kRight);
    Tap(kDown);
    EXPECT_EQ(Lcd(1), "2: MACRO 1      ") << "DOWN moves towards MACRO 8";
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "2: LAST LOC     ");
    for (int i = 0; i < 3; ++i)
        Tap(kDown);
    EXPECT_EQ(Lcd(1), "2: MACRO 3      ");
    // The number again: switch 1 unchanged, switch 2 kept while away.
    Tap(kLeft);
    Tap(kDown);
    EXPECT_EQ(Lcd(1), "1: PUNCH IN/OUT ");
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "2: MACRO 3      ");
    EXPECT_EQ(FootCodes(), (std::vector<int>{-1, -2, -3})) << "nothing stored before ENTER";
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(FootCodes(), (std::vector<int>{-1, 397, -3}));
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyPrefs, 0);

    // CANCEL stores nothing.
    Open(new FootSwitchAssignDialog(0));
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "2: MACRO 3      ");
    Tap(kRight);
    Tap(kDown);
    Tap(kDown);
    Tap(kCancel);
    EXPECT_EQ(FootCodes(), (std::vector<int>{-1, 397, -3}));
}

// Codes outside the macro keys (another switch's default, 0, a key code
// that is no macro) reopen as DEFAULT and are saved as the switch's own
// default, also on a switch the user never shows.
TEST_F(TriggerAssignPages, AStrayFootSwitchCodeIsSavedAsItsDefault)
{
    P()->FootSwitchAssign(0, 12);
    P()->FootSwitchAssign(1, 0);
    P()->FootSwitchAssign(2, -1);
    Open(new FootSwitchAssignDialog(0));
    EXPECT_EQ(Lcd(1), "1: PUNCH IN/OUT ");
    Tap(kEnter);
    EXPECT_EQ(FootCodes(), (std::vector<int>{-1, -2, -3}));

    P()->FootSwitchAssign(0, 402);
    P()->FootSwitchAssign(1, 395);
    Open(new FootSwitchAssignDialog(0));
    EXPECT_EQ(Lcd(1), "1: MACRO 8      ");
    Tap(kUp);
    EXPECT_EQ(Lcd(1), "2: MACRO 1      ");
    Tap(kEnter);
    EXPECT_EQ(FootCodes(), (std::vector<int>{402, 395, -3}));
}

TEST_F(TriggerAssignPages, MMCLocatesShowTheirNumbersInHexAndStoreTheirCodes)
{
    const int stored[8] = {0, 100, 0, 101, 399, 7, 402, 395};
    for (int i = 0; i < 8; ++i)
        P()->MMCLocateAssign(i, stored[i]);
    Open(new MMCLocateAssignDialog(0));
    EXPECT_EQ(Lcd(0), "ASSIGN MMC LOC  ");
    const char *lines[8] = {"08:GOTO SYNC MRK", "09:GOTO PREV LOC", "0a:GOTO SYNC MRK", "0b:GOTO NEXT LOC",
                            "0c:MACRO 5      ", "0d:GOTO SYNC MRK", "0e:MACRO 8      ", "0f:MACRO 1      "};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Lcd(1), lines[i]) << i;
        Tap(kUp);
    }
    EXPECT_EQ(Lcd(1), "0f:MACRO 1      ") << "15 is the last locate";
    // Locate 8: GOTO PREV LOC is two choices down from GOTO SYNC MRK.
    for (int i = 0; i < 8; ++i)
        Tap(kDown);
    EXPECT_EQ(Lcd(1), "08:GOTO SYNC MRK");
    Tap(kRight);
    Tap(kDown);
    Tap(kDown);
    EXPECT_EQ(Lcd(1), "08:GOTO PREV LOC");
    Tap(kEnter);
    const int after[8] = {100, 100, 0, 101, 399, 0, 402, 395};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(P()->MMCLocateAssign(i), after[i]) << "locate " << i + 8 << ": a stray 7 saved as the default";
}

}  // namespace
}  // namespace dialogtest
