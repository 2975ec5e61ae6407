// The screen and settings-file pages and the file-name and new-project
// preferences walked over the simulated front panel of the whole program,
// on its headless screen: a python peer goes to each entry by its menu
// labels, reads the LCD and presses the keys; the effect is judged where it
// lands: the settings file read back with the settings object, the screen's
// log line, and "PREFS.TXT" after the controller's idle save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "settings/TPreferences.h"
#include "support/TempHome.h"

namespace {

using morva::test::RunPeer;
using morva::test::SavedAfterIdle;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

int32_t Stored(const char *key)
{
    TPreferences prefs("Morva24_prefs", TPreferences::Access::ReadOnly);
    int32_t v = -1;
    (void)prefs.FindInt32(key, &v);
    return v;
}

class ScreenPrefPanel : public ::testing::Test {
protected:
    void Unit(const std::string &monitors)
    {
        std::ofstream(home.Path() + "/unit.conf")
            << "card_clock = 4\nfront_panel = pty\nscreen_monitor = " << monitors << "\n";
    }
    ::testing::AssertionResult Start(TerminalSession &morva)
    {
        if (!morva.Started())
            return ::testing::AssertionFailure() << "not started";
        pty = morva::test::PanelPath(morva);
        if (pty.empty())
            return ::testing::AssertionFailure() << morva.Output();
        std::string root;
        return morva::test::PassSystemCheck(morva, pty, &root);
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }
    std::string Bytes() const
    {
        std::stringstream bytes;
        bytes << std::ifstream(home.Path() + "/settings/Morva24_prefs", std::ios::binary).rdbuf();
        return bytes.str();
    }

    // The settings object reads the unit's settings folder.
    morva::test::ScopedUnitHome home;
    std::string pty;
};

const char kRes[] = "'menu:PREFERENCES MENU>RODORERIV PREFS>RODORERIV RES' ";

// RODORERIV RES on a monitor: "1600 x 900" switches the screen (its log
// line) and writes the size; the same choice again writes again. RECORD
// RECOVERY ENABLED writes its key and ends in the shut-down question, whose
// NO returns to the root page.
TEST_F(ScreenPrefPanel, TheScreenModeAndRecordRecoveryWriteTheSettingsFile)
{
    Unit("external");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     std::string(kRes) +
                         "'page:SELECT RES:|1440 x 900' 'keys:DOWN' 'page:SELECT RES:|1600 x 900' 'keys:ENTER' "
                         "'notlcd:SELECT RES:'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_TRUE(morva.WaitFor("   Window width = 1600, height = 900", mark)) << morva.Output().substr(mark);
    EXPECT_EQ(Stored("graphics_width"), 1600);
    EXPECT_EQ(Stored("graphics_height"), 900);

    std::filesystem::remove(home.Path() + "/settings/Morva24_prefs");
    ASSERT_TRUE(
        Walk(morva, std::string(kRes) + "'page:SELECT RES:|1600 x 900' 'keys:ENTER' 'notlcd:SELECT RES:'", &out))
        << out;
    EXPECT_EQ(Stored("graphics_width"), 1600) << "the same choice writes again";

    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:PREFERENCES MENU>RECORD PREFS>RECORD RECOVERY' 'page:RECORD RECOVERY:|DISABLED ENABLED' "
                     "'keys:RIGHT,ENTER' 'page:SHUTDOWN TO|ENABLE CHANGES' 'keys:ENTER' "
                     "'page:SYSTEM SHUTDOWN|PROCEED? NO YES' 'keys:ENTER' 'notlcd:SYSTEM SHUTDOWN'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_EQ(Stored("record_recovery_mode"), 1);
    EXPECT_TRUE(morva.WaitFor("CFT: Record recovery enabled", mark)) << morva.Output().substr(mark);

    // FILE NAME FORMAT: PRESET, then the DOS form; PREFS.TXT after the
    // idle save.
    ASSERT_TRUE(Walk(morva,
                     "'menu:FILE MENU>FILE PREFS>FILE NAME FORMAT' 'page:FILE NAME FORMAT| PRESET  CUSTOM' "
                     "'keys:ENTER' 'page:FILE NAME FORMAT|TRK-NAME-STAMP' 'keys:DOWN,DOWN,DOWN,DOWN,DOWN' "
                     "'page:FILE NAME FORMAT|TRK-REGION (DOS)' 'keys:ENTER' 'notlcd:FILE NAME FORMAT'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "FileNameFormat", "00000000"), "FileNameFormat=00000000");
    EXPECT_EQ(morva::test::SavedPreference(home.Path(), "FileNameOption"), "FileNameOption=00000000");

    // NEW PROJ SETTNGS: ASK, then TEMPLATE, whose list opens on "DEFAULT
    // SETTINGS".
    ASSERT_TRUE(Walk(morva,
                     "'menu:PROJECT MENU>PROJECT PREFS>NEW PROJ SETTNGS' 'page:NEW PROJ SETTNGS| TEMPLATE   ASK' "
                     "'keys:RIGHT,ENTER' 'notlcd:NEW PROJ SETTNGS' "
                     "'menu:PROJECT MENU>PROJECT PREFS>NEW PROJ SETTNGS' 'page:NEW PROJ SETTNGS| TEMPLATE   ASK' "
                     "'keys:LEFT,ENTER' 'page:SELECT TEMPLATE:|DEFAULT SETTINGS' 'keys:DOWN' "
                     "'page:SELECT TEMPLATE:|CURRENT SETTINGS' 'keys:CANCEL' 'notlcd:SELECT TEMPLATE:'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SettingsAsk", "00000000"), "SettingsAsk=00000000");
    ASSERT_TRUE(Quit(morva));
}

// The internal panel alone: "NO EXT DISPLAY", and the file is left as it
// was.
TEST_F(ScreenPrefPanel, TheInternalPanelAloneRefusesAnotherMode)
{
    Unit("internal");
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    const std::string before = Bytes();
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     std::string(kRes) + "'lcd:SELECT RES:' 'keys:UP' 'keys:ENTER' "
                                         "'page:NO EXT DISPLAY|PRESS ANY BUTTON' 'keys:ENTER' 'notlcd:NO EXT DISPLAY'",
                     &out))
        << out;
    EXPECT_EQ(Bytes(), before);
    ASSERT_TRUE(Quit(morva));
}

}  // namespace
