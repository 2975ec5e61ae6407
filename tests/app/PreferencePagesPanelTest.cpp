// The preference pages walked over the simulated front panel of the whole
// program: a python peer goes to each entry by its menu labels, reads the
// two LCD lines the page opens on, presses the keys and reads the lines
// after; the effect is judged where it lands: the key in "PREFS.TXT" after
// the controller's idle save, the engine's debug line, the optical driver's
// settings file, and for the project's stop-at-locate setting the project
// file as the next start loads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::RunPeer;
using morva::test::SavedAfterIdle;
using morva::test::SavedPreference;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

std::string ReadFile(const std::string &path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

class PreferencePagesPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
        // A burn speed the page does not list, as a hand-written file holds.
        morva::test::WritePreferences(home.Path(), {{"DVDBurnSpeed", "00000003"}});
    }
    // Starts the recorder and passes the start-up check.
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

    morva::test::TempDir home{"morva-prefs"};
    std::string pty;
};

TEST_F(PreferencePagesPanel, EachPageOpensOnTheStoredChoiceAndTheIdleSaveKeepsWhatEnterStored)
{
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        // The rows: the path, the page opened, the keys, the page after, and
        // the preference the idle save writes.
        const struct {
            const char *path;
            const char *opens;
            const char *keys;
            const char *after;
            const char *key, *value;
        } rows[] = {
            {"PREFERENCES MENU>PEAK HOLD TIME", "PEAK HOLD TIME:|  001 SECONDS", "UP", "PEAK HOLD TIME:|  002 SECONDS",
             "PeakHoldTime", "00000002"},
            {"SYNC MENU>MACHINE CONTROL>MMC SETTINGS>DEVICE ID", "MMC DEVICE ID:|127(7F)=ALL CALL", "DOWN",
             "MMC DEVICE ID:|126(7E)", "MidiID", "0000007e"},
            {"PROJECT MENU>PROJECT PREFS>DEF UNDO LEVEL", "DEF UNDO LEVELS:|       10", "UP",
             "DEF UNDO LEVELS:|       11", "UndoDimension", "0000000b"},
            // Stored 3 is no speed of the list: the page opens on MAX and
            // ENTER stores MAX's 0.
            {"FILE MENU>FILE PREFS>DVD BURN SPEED", "DVD BURN SPEED:|1X 2X 4X 8X MAX", "", nullptr, "DVDBurnSpeed",
             "00000000"},
            {"PREFERENCES MENU>MUTE I/O ON STOP", "MUTE I/O ON STOP|DISABLED ENABLED", "RIGHT", nullptr,
             "MuteIOOnStopFlag", "00000001"},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.path);
            const size_t mark = morva.Output().size();
            std::string steps = std::string("'menu:") + r.path + "' 'page:" + r.opens + "'";
            if (*r.keys)
                steps += std::string(" 'keys:") + r.keys + "'";
            if (r.after)
                steps += std::string(" 'page:") + r.after + "'";
            steps += " 'keys:ENTER' 'notlcd:" + std::string(r.opens).substr(0, std::string(r.opens).find('|')) + "'";
            ASSERT_TRUE(Walk(morva, steps, &out)) << out << morva.Output().substr(mark);
            EXPECT_EQ(SavedAfterIdle(morva, home.Path(), r.key, r.value), std::string(r.key) + "=" + r.value)
                << morva.Output().substr(mark);
            if (std::string(r.key) == "MuteIOOnStopFlag") {
                // The engine applied its arm masks again under the new rule.
                EXPECT_TRUE(morva.WaitFor("Arm: ARM=", mark)) << morva.Output().substr(mark);
            }
        }
        // The burn speed page showed MAX under the cursor (column 12).
        ASSERT_TRUE(
            Walk(morva, "'menu:FILE MENU>FILE PREFS>DVD BURN SPEED' 'page:DVD BURN SPEED:|1X 2X 4X 8X MAX'", &out))
            << out;
        EXPECT_NE(out.find("cursor 12 1"), std::string::npos) << out;
        ASSERT_TRUE(Walk(morva, "'keys:CANCEL' 'notlcd:DVD BURN SPEED:'", &out)) << out;

        // CANCEL stores nothing: the peak hold page opens on 002 again.
        ASSERT_TRUE(Walk(morva,
                         "'menu:PREFERENCES MENU>PEAK HOLD TIME' 'page:PEAK HOLD TIME:|  002 SECONDS' 'keys:UP' "
                         "'page:PEAK HOLD TIME:|  003 SECONDS' 'keys:CANCEL' 'notlcd:PEAK HOLD TIME:' "
                         "'menu:PREFERENCES MENU>PEAK HOLD TIME' 'page:PEAK HOLD TIME:|  002 SECONDS' 'keys:CANCEL'",
                         &out))
            << out;

        // STOP AT LOCATE: CANCEL on the follow-on page leaves it off; then
        // ENABLED and CUE NEXT.
        ASSERT_TRUE(
            Walk(morva,
                 "'menu:PROJECT MENU>STOP AT LOCATE' 'page:STOP AT LOCATE:|DISABLED ENABLED' 'keys:RIGHT,ENTER' "
                 "'page:AT LOCATE POINT:|STOP   CUE NEXT' 'keys:CANCEL' 'notlcd:AT LOCATE POINT:' "
                 "'menu:PROJECT MENU>STOP AT LOCATE' 'page:STOP AT LOCATE:|DISABLED ENABLED'",
                 &out))
            << out;
        EXPECT_NE(out.find("|STOP AT LOCATE: |DISABLED ENABLED| cursor 0 1"), std::string::npos) << "still DISABLED\n"
                                                                                                 << out;
        ASSERT_TRUE(Walk(morva,
                         "'keys:RIGHT,ENTER' 'page:AT LOCATE POINT:|STOP   CUE NEXT' 'keys:RIGHT,ENTER' "
                         "'notlcd:AT LOCATE POINT:'",
                         &out))
            << out;

        // DVD BURN MODE: saved at once, the driver's settings written, the
        // restart notice until a key.
        const size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         "'menu:FILE MENU>FILE PREFS>DVD BURN MODE' 'page:DVD BURN MODE:|  NORMAL  SAFE' "
                         "'keys:RIGHT,ENTER' 'page:REBOOT TO ENABLE| DVD SAFE MODE'",
                         &out))
            << out << morva.Output().substr(mark);
        EXPECT_EQ(SavedPreference(home.Path(), "DVDBurnMode"), "DVDBurnMode=00000001") << "saved before the notice";
        // The unit's settings folder lies in its home as "settings".
        const std::string atapi = ReadFile(home / "settings/kernel/drivers/atapi");
        EXPECT_NE(atapi.find("nodma"), std::string::npos) << atapi << morva.Output().substr(mark);
        ASSERT_TRUE(Walk(morva, "'keys:ENTER' 'notlcd:REBOOT TO ENABLE'", &out)) << out;

        morva.Type(kCtrlC);
        ASSERT_EQ(morva.Wait(), 0) << morva.Output();
    }
    // The next start loads the project with the stop-at-locate action it
    // saved, and the preferences as the pages left them.
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(
        Walk(morva,
             "'menu:PROJECT MENU>STOP AT LOCATE' 'page:STOP AT LOCATE:|DISABLED ENABLED' 'keys:ENTER' "
             "'page:AT LOCATE POINT:|STOP   CUE NEXT' 'keys:CANCEL' 'notlcd:AT LOCATE POINT:' "
             "'menu:SYNC MENU>MACHINE CONTROL>MMC SETTINGS>DEVICE ID' 'page:MMC DEVICE ID:|126(7E)' 'keys:CANCEL'",
             &out))
        << out;
    EXPECT_NE(out.find("|STOP AT LOCATE: |DISABLED ENABLED| cursor 9 1"), std::string::npos) << "ENABLED\n" << out;
    EXPECT_NE(out.find("|AT LOCATE POINT:|STOP   CUE NEXT | cursor 7 1"), std::string::npos) << "CUE NEXT\n" << out;
    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
}

// FACTORY SETTINGS is refused while the disks are mounted; after "UNMOUNT
// DISK" it puts every preference back to its factory value, saved at once.
TEST_F(PreferencePagesPanel, FactorySettingsWaitForTheDisksToBeUnmounted)
{
    morva::test::WritePreferences(home.Path(), {{"PeakHoldTime", "00000009"}, {"MidiID", "00000005"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva,
                     "'menu:DIAGNOSTICS MENU>FACTORY SETTINGS' 'page:RESET ALL PREFS|PROCEED? NO' 'keys:UP' "
                     "'page:RESET ALL PREFS|PROCEED? YES' 'keys:ENTER' 'page:  CAN'\"'\"'T RESET| WHILE MOUNTED' "
                     "'keys:ENTER' 'notlcd:  CAN'\"'\"'T RESET'",
                     &out))
        << out;
    EXPECT_EQ(SavedPreference(home.Path(), "PeakHoldTime"), "PeakHoldTime=00000009");

    const size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva, "'send:netremote UNMOUNT_DISK'", &out)) << out;
    ASSERT_TRUE(morva.WaitFor("Received an UNMOUNT_DISK command", mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(morva.WaitFor("]: Unmount", mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(Walk(morva,
                     "'menu:DIAGNOSTICS MENU>FACTORY SETTINGS' 'page:RESET ALL PREFS|PROCEED? NO' 'keys:UP,ENTER' "
                     "'page:  PREFS RESET|PRESS ANY BUTTON' 'keys:ENTER' 'notlcd:  PREFS RESET'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_TRUE(morva.WaitFor("Reset prefs to factory settings", mark));
    // Every key back to the factory record's value.
    std::istringstream factory(ReadFile(MORVA_SOURCE_DIR "/tests/model/data/prefs_reset.txt"));
    int keys = 0;
    for (std::string line; std::getline(factory, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? "" : line.substr(0, eq);
        if (key.empty() || key == "VersionNumber" || key == "BEGIN" || key == "END")
            continue;
        EXPECT_EQ(SavedPreference(home.Path(), line.substr(0, eq)), line);
        ++keys;
    }
    EXPECT_GT(keys, 100) << "the factory record was read";
    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output();
}

}  // namespace
