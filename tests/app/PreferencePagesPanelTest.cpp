// The preference pages walked over the simulated front panel of the whole
// program: a python peer goes to each entry by its menu labels, reads the
// two LCD lines the page opens on, presses the keys and reads the lines
// after; the effect is judged where it lands: the key in "PREFS.TXT" after
// the controller's idle save, the engine's debug line, the optical driver's
// settings file, and for the project's stop-at-locate setting the project
// file as the next start loads it. The analogue levels, sync-mark trigger,
// clock and trigger assignment pages are walked the same way; the clock is
// judged by the unit clock's offset file and the log's stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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

        ASSERT_TRUE(Quit(morva));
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
    ASSERT_TRUE(Quit(morva));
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
    ASSERT_TRUE(Quit(morva));
}

// ANALOGUE LEVELS: the input page and the output page each write their two
// bits (bit 0 and bit 6 kept), and the card takes each page's levels at
// once; CANCEL on the output page keeps the new input level; the +4 dBu way
// shows the same setting in dBFS.
TEST_F(PreferencePagesPanel, AnalogueLevelsWriteTheirBitsAndTheCardTakesEachPage)
{
    // Input and output at +22 dBu (index 2), with bits 0 and 6 set.
    morva::test::WritePreferences(home.Path(), {{"AudioLevel", "00000069"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>ANALOGUE LEVELS' 'page:REFERENCE TO:| 0 dBFS  +4 dBu' 'keys:ENTER' "
                     "'page:ANALOGUE IN:|0 dBFS= +22 dBu' 'keys:DOWN' 'page:ANALOGUE IN:|0 dBFS= +20 dBu' "
                     "'keys:ENTER' 'page:ANALOGUE OUT:|0 dBFS= +22 dBu'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_TRUE(morva.WaitFor("SetAnalogueLevels: +20 +22", mark)) << morva.Output().substr(mark);
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva, "'keys:UP' 'page:ANALOGUE OUT:|0 dBFS= +24 dBu' 'keys:ENTER' 'notlcd:ANALOGUE OUT:'", &out))
        << out;
    EXPECT_TRUE(morva.WaitFor("SetAnalogueLevels: +20 +24", mark)) << morva.Output().substr(mark);
    // Input index 1 (bit 2), output index 3 (bits 4 and 5), bits 0 and 6.
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "AudioLevel", "00000075"), "AudioLevel=00000075");

    // The other way shows input index 1 as -16 dBFS; CANCEL there, and
    // CANCEL on the output page after a new input level, keep the input.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     "'menu:I/O MENU>ANALOGUE LEVELS' 'page:REFERENCE TO:| 0 dBFS  +4 dBu' 'keys:RIGHT,ENTER' "
                     "'page:ANALOGUE IN:|+4 dBu= -16 dBFS' 'keys:DOWN,ENTER' 'page:ANALOGUE OUT:|+4 dBu= -20 dBFS' "
                     "'keys:CANCEL' 'notlcd:ANALOGUE OUT:'",
                     &out))
        << out;
    EXPECT_TRUE(morva.WaitFor("SetAnalogueLevels: +18 +24", mark)) << morva.Output().substr(mark);
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "AudioLevel", "00000071"), "AudioLevel=00000071");
    ASSERT_TRUE(Quit(morva));
}

// SYNC MRK TRIGGER (shown with /CLAP): TRACK ARM with tracks 1 and 3 lit,
// the level down to -80 and no further, THRESHOLD. ASSIGN FT-SWITCH shows
// each switch's own function and stores MACRO 3 on switch 2; ASSIGN MMC LOC
// stores GOTO PREV LOC on locate 08.
TEST_F(PreferencePagesPanel, TheTriggerPagesStoreWhatTheyShow)
{
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    size_t mark = morva.Output().size();
    ASSERT_TRUE(RunPeer(
        morva, MORVA_SOURCE_DIR "/tests/app/scripts/panel_peer.py " + pty + " " + morva::test::OptionLineSteps("CLAP"),
        &out))
        << out;
    ASSERT_TRUE(morva.WaitFor("MORVA_clapperFlag = 1", mark)) << morva.Output().substr(mark);
    std::string downs;
    for (int i = 0; i < 71; ++i)
        downs += i ? ",DOWN" : "DOWN";
    ASSERT_TRUE(Walk(morva,
                     "'menu:PREFERENCES MENU>SYNC MRK TRIGGER' 'page:TRIGGER:  TRACKS| ALL  TRACK ARM' "
                     "'keys:TRACK 1,TRACK 3,ENTER' 'page:TRIGGER:THRESHLD|     -10 dB' 'keys:" +
                         downs +
                         "' 'page:TRIGGER:THRESHLD|     -80 dB' 'keys:ENTER' "
                         "'page:TRIGGER:    MODE| PEAK THRESHOLD' 'keys:RIGHT,ENTER' 'notlcd:TRIGGER:'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "SyncMarkTriggerMode", "00000001"), "SyncMarkTriggerMode=00000001");
    EXPECT_EQ(SavedPreference(home.Path(), "SyncMarkTriggerTracksPref"), "SyncMarkTriggerTracksPref=00000005");
    EXPECT_EQ(SavedPreference(home.Path(), "SyncMarkTriggerAllTracksFlag"), "SyncMarkTriggerAllTracksFlag=00000000");
    EXPECT_EQ(SavedPreference(home.Path(), "SyncMarkTriggerLevel"), "SyncMarkTriggerLevel=ffffffb0");

    ASSERT_TRUE(Walk(morva,
                     "'menu:PREFERENCES MENU>ASSIGN FT-SWITCH' 'page:ASSIGN FT-SWITCH|1: PUNCH IN/OUT' 'keys:UP' "
                     "'page:ASSIGN FT-SWITCH|2: LAST LOC' 'keys:UP' 'page:ASSIGN FT-SWITCH|3: PLAY/STOP' "
                     "'keys:DOWN,RIGHT,DOWN,DOWN,DOWN' 'page:ASSIGN FT-SWITCH|2: MACRO 3' 'keys:ENTER' "
                     "'notlcd:ASSIGN FT-SWITCH'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "FootSwitchAssign1", "0000018d"), "FootSwitchAssign1=0000018d");
    EXPECT_EQ(SavedPreference(home.Path(), "FootSwitchAssign0"), "FootSwitchAssign0=ffffffff");
    EXPECT_EQ(SavedPreference(home.Path(), "FootSwitchAssign2"), "FootSwitchAssign2=fffffffd");

    ASSERT_TRUE(Walk(morva,
                     "'menu:PREFERENCES MENU>ASSIGN MMC LOC' 'page:ASSIGN MMC LOC|08:GOTO SYNC MRK' 'keys:UP,UP' "
                     "'page:ASSIGN MMC LOC|0a:GOTO SYNC MRK' 'keys:DOWN,DOWN' 'page:ASSIGN MMC LOC|08:GOTO SYNC MRK' "
                     "'keys:RIGHT,DOWN,DOWN' 'page:ASSIGN MMC LOC|08:GOTO PREV LOC' 'keys:ENTER' "
                     "'notlcd:ASSIGN MMC LOC'",
                     &out))
        << out;
    EXPECT_EQ(SavedAfterIdle(morva, home.Path(), "MMCLocateAssign0", "00000064"), "MMCLocateAssign0=00000064");
    ASSERT_TRUE(Quit(morva));
}

// SET TIME & DATE: UP on the year moves the unit's clock a year on at once
// (its offset file, the recorder's log stamps) and never the host's; CANCEL
// after the edit puts it back as it would have run; CANCEL without an edit
// writes nothing.
TEST_F(PreferencePagesPanel, SetTimeAndDateMovesTheUnitsClock)
{
    const std::string clockFile = (home / "devices/clock");
    auto offset = [&] { return std::stoll("0" + ReadFile(clockFile)); };
    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;
    ASSERT_TRUE(Walk(morva, "'menu:SYSTEM MENU>SET TIME & DATE' 'lcd:DATE:' 'keys:CANCEL' 'notlcd:DATE:'", &out))
        << out;
    EXPECT_FALSE(std::filesystem::exists(clockFile)) << "CANCEL without an edit sets nothing";

    // A year on from the host's date, the day kept (29 February becomes 28).
    tm expected{};
    const time_t hostNow = std::time(nullptr);
    localtime_r(&hostNow, &expected);
    expected.tm_year += 1;
    const int year = expected.tm_year + 1900;
    const bool leap = year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
    if (expected.tm_mon == 1 && expected.tm_mday == 29 && !leap)
        expected.tm_mday = 28;
    expected.tm_isdst = -1;
    (void)std::mktime(&expected);
    static constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%s:%02d-", kDays[expected.tm_wday], expected.tm_mday);
    char date[32];
    std::snprintf(date, sizeof date, "DATE:%04d-", year);

    const size_t mark = morva.Output().size();
    ASSERT_TRUE(
        Walk(morva, "'menu:SYSTEM MENU>SET TIME & DATE' 'lcd:DATE:' 'keys:UP' 'lcd:" + std::string(date) + "'", &out))
        << out;
    ASSERT_TRUE(std::filesystem::exists(clockFile));
    EXPECT_GE(offset(), 365LL * 86400 - 5);
    EXPECT_LE(offset(), 366LL * 86400 + 5);
    // The debug lines from the edit on carry the unit's new date.
    ASSERT_TRUE(morva.WaitFor("Clock set to " + std::to_string(year) + "-", mark)) << morva.Output().substr(mark);
    EXPECT_NE(morva.Output().find(stamp, mark), std::string::npos) << stamp << "\n" << morva.Output().substr(mark);
    EXPECT_LE(std::labs(long(std::time(nullptr) - hostNow)), 120) << "the host's clock stays";

    ASSERT_TRUE(Walk(morva, "'keys:CANCEL' 'notlcd:DATE:'", &out)) << out;
    EXPECT_LE(std::llabs(offset()), 2) << "back as it would have run";
    ASSERT_TRUE(Quit(morva));
}

}  // namespace
