// The system pages on the running recorder, worked by the python peer of
// the simulated front panel: the start-up check that ends on the root page
// with no key, the configuration report walked entry by entry against its
// lines in the log, the help menu with a stand-in viewer that writes down
// its start and every message (tests/app/scripts/help_viewer.py), the ADAT
// link type read back from the settings file, the remote units' key map in
// "PREFS.TXT" and on the simulated remote bus, and the shut-down page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "remote/rembus/RemoteKeyMaps.h"
#include "settings/TPreferences.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::RunPeer;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

std::string ReadFile(const std::string &path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The pages a "walk:" step printed, as (line 0, line 1).
std::vector<std::pair<std::string, std::string>> WalkedPages(const std::string &out)
{
    std::vector<std::pair<std::string, std::string>> pages;
    static const std::regex page(R"(page: \|([^|]*)\|([^|]*)\|)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), page); it != std::sregex_iterator(); ++it)
        pages.emplace_back((*it)[1], (*it)[2]);
    return pages;
}

std::string Trimmed(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

class SystemPagesPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The viewer and the two documents of the help folder: the help is
        // installed.
        const fs::path help = fs::path(home.Path()) / "home/morva/resources/help";
        fs::create_directories(help);
        for (const char *doc : {"MORVAManual.pdf", "ReleaseNotes.pdf"})
            std::ofstream(help / doc) << "%PDF-1.4\n% " << doc << "\n%%EOF\n";
        std::ofstream(fs::path(home.Path()) / "unit.conf")
            << "card_clock = 4\nfront_panel = pty\nremote_panel_0 = sim\n"
               "help_viewer = " MORVA_SOURCE_DIR "/tests/app/scripts/help_viewer.py\n";
        record = home.Path() + "/run/viewer-record.txt";
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }
    // The viewer's record once it holds `line`, for 30 seconds at most.
    std::string RecordWith(TerminalSession &morva, const std::string &line)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ReadFile(record).find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
        return ReadFile(record);
    }

    // MORVA_ROOT points at the unit's home here too, so the test reads the
    // settings file the recorder wrote.
    morva::test::ScopedUnitHome home;
    std::string pty;
    std::string record;
};

TEST_F(SystemPagesPanel, TheCheckEndsByItselfAndTheSystemPagesWorkFromThePanel)
{
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();

    // No key: the check scans, mounts disk 0, loads the project and leaves
    // the root page.
    std::string root;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
    ASSERT_FALSE(root.empty());
    ASSERT_NE(root.rfind("SystemCheck", 0), 0u) << root;
    ASSERT_NE(root.rfind("    SCANNING", 0), 0u) << root;
    const std::string toRoot = "'clear:" + root + "' ";
    std::string out;
    const std::string &log = morva.Output();
    const size_t scan = log.find("Init for ZU2424 volumes");
    const size_t disk = log.find("Disk 0: audio volume");
    const size_t load = log.find("LoadProject( PROJ");
    const size_t done = log.find("SystemCheckDialog: Startup complete!");
    ASSERT_NE(scan, std::string::npos) << log;
    EXPECT_NE(disk, std::string::npos) << log;
    EXPECT_NE(load, std::string::npos) << log;
    EXPECT_LT(scan, done);
    EXPECT_LT(load, done) << "the project is loaded before the check ends";
    // The first start is a new version: its release notes were shown
    // before the scan; CANCEL closes the viewer.
    ASSERT_TRUE(Walk(morva, "'keys:CANCEL'", &out)) << out;
    EXPECT_EQ(RecordWith(morva, "line SCmd cmd=66")
                  .rfind("start " + home.Path() + "/home/morva/resources/help/ReleaseNotes.pdf\n", 0),
              0u)
        << ReadFile(record);
    EXPECT_LT(log.find("SystemCheckDialog: the new version's notes"), scan);

    // SYSTEM INFO: the report's first entry first, DOWN to its last; the
    // same report's lines in the log, one for each entry shown.
    {
        SCOPED_TRACE("SYSTEM INFO");
        const size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva, toRoot + "'menu:SYSTEM MENU>SYSTEM INFO' 'lcd:MORVA SOFTWARE' 'walk:DOWN'", &out))
            << out << morva.Output().substr(mark);
        const auto pages = WalkedPages(out);
        std::vector<std::pair<std::string, std::string>> lines;
        static const std::regex reportLine(R"(\]: ([^\n=]{16,}?) = ([^\r\n]*))");
        const std::string after = morva.Output().substr(mark);
        for (auto it = std::sregex_iterator(after.begin(), after.end(), reportLine); it != std::sregex_iterator(); ++it)
            lines.emplace_back((*it)[1], (*it)[2]);
        ASSERT_GE(lines.size(), 4u) << after;
        EXPECT_EQ(lines[0].first, "Software version");
        ASSERT_EQ(pages.size(), lines.size()) << out << after;
        EXPECT_EQ(pages[0].first, "MORVA SOFTWARE");
        EXPECT_EQ(pages[0].second.rfind("VER", 0), 0u) << pages[0].second;
        EXPECT_EQ(pages[1].first, "CPU TYPE:");
        EXPECT_EQ(pages[1].second, Trimmed(lines[1].second.substr(0, 16)));
        EXPECT_EQ(pages[2].first, "CPU SPEED:");
        EXPECT_EQ(pages[3].first, "SYSTEM RAM:");
        // The boards' and disks' entries: the value, cut to the LCD's width.
        for (size_t i = 4; i < pages.size(); ++i) {
            SCOPED_TRACE(lines[i].first);
            const std::string &text = lines[i].second;
            const bool diskLine = text.size() > 5 && text.compare(text.size() - 5, 5, "free)") == 0;
            if (!diskLine) {
                EXPECT_EQ(pages[i].second, Trimmed(text.substr(0, 16)));
            }
        }
        // UP walks back to the first entry; ENTER closes the page.
        ASSERT_TRUE(Walk(morva, "'walk:UP' 'keys:ENTER' 'notlcd:MORVA SOFTWARE'", &out)) << out;
        const auto back = WalkedPages(out);
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back.back(), pages.front());
        EXPECT_EQ(back.size(), pages.size());
    }

    // HELP MENU: MANUAL starts the viewer with the manual of the help
    // folder; the PDF page closes by itself after its 40 ticks. The viewer
    // goes on showing the document and takes the keys until CANCEL closes
    // it. The menu opens on the topic chosen last; FIND on the root page
    // asks the viewer for its find function too.
    {
        SCOPED_TRACE("HELP MENU");
        const std::string manual = home.Path() + "/home/morva/resources/help/MORVAManual.pdf";
        const std::string notes = home.Path() + "/home/morva/resources/help/ReleaseNotes.pdf";
        const std::string pdfPage = "'page:'\"'\"'CANCEL'\"'\"' TO EXIT|  PDF VIEW MODE' ";
        const std::string pdfClosed = "'notlcd:'\"'\"'CANCEL'\"'\"' TO EXIT' ";
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'menu:HELP MENU' 'page:MAIN/HELP MENU:|MANUAL' 'keys:ENTER' " + pdfPage + pdfClosed +
                             toRoot + "'keys:CANCEL'",
                         &out))
            << out;
        EXPECT_NE(RecordWith(morva, "start " + manual + "\nline SCmd cmd=57\nline SCmd cmd=66")
                      .find("start " + manual + "\nline SCmd cmd=57\nline SCmd cmd=66"),
                  std::string::npos)
            << ReadFile(record);
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:HELP MENU' 'page:MAIN/HELP MENU:|MANUAL' 'keys:UP' "
                             "'page:MAIN/HELP MENU:|RELEASE NOTES' 'keys:ENTER' " +
                             pdfPage + pdfClosed + toRoot + "'keys:CANCEL'",
                         &out))
            << out;
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'keys:FIND' 'page:MAIN/HELP MENU:|RELEASE NOTES' 'keys:ENTER' " + pdfPage +
                             pdfClosed + toRoot + "'keys:CANCEL'",
                         &out))
            << out;
        const std::string viewed = RecordWith(morva, "line SCmd cmd=61 ind=19\nline SCmd cmd=66");
        EXPECT_NE(viewed.find("start " + notes + "\nline SCmd cmd=57\nline SCmd cmd=66\nstart " + notes +
                              "\nline SCmd cmd=57\nline SCmd cmd=61 ind=19\nline SCmd cmd=66"),
                  std::string::npos)
            << viewed;
    }

    // HELP on the PDF page closes it and the help menu under it at once (the
    // page left alone goes back to the menu after its 40 ticks). The key
    // reaches the page while the viewer has not taken over the keys: a
    // viewer that never listens stands for one still starting.
    {
        SCOPED_TRACE("HELP on the PDF page");
        const std::string mute = home.Path() + "/run/viewer-mute";
        std::ofstream(mute) << "\n";
        const std::string pdfPage = "'page:'\"'\"'CANCEL'\"'\"' TO EXIT|  PDF VIEW MODE' ";
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'menu:HELP MENU' 'page:MAIN/HELP MENU:|RELEASE NOTES' 'keys:ENTER' " + pdfPage +
                             "'keys:HELP' 'lcd:" + root + "'",
                         &out))
            << out;
        EXPECT_NE(RecordWith(morva, " (mute)").find(" (mute)"), std::string::npos) << ReadFile(record);
        fs::remove(mute);
    }

    // SET ADAT TYPE: the type in force writes nothing; II confirmed with
    // YES is written for the next start.
    {
        SCOPED_TRACE("SET ADAT TYPE");
        // The expert menu is shown by the option line "EXPERT".
        ASSERT_TRUE(Walk(morva, toRoot + morva::test::OptionLineSteps("EXPERT"), &out)) << out;
        ASSERT_TRUE(morva.WaitFor("ParseOption: '/EXPERT'")) << morva.Output();
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'menu:EXPERT MENU>SET ADAT TYPE' 'lcd:ADATLINK TYPE:' "
                                  "'keys:ENTER' 'notlcd:ADATLINK TYPE:'",
                         &out))
            << out;
        {
            TPreferences prefs("Morva24_prefs", TPreferences::Access::ReadOnly);
            int32_t type = -1;
            EXPECT_NE(prefs.FindInt32("adatlink_type", &type), 0) << "the type in force wrote " << type;
        }
        // NO writes nothing either.
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:EXPERT MENU>SET ADAT TYPE' 'lcd:ADATLINK TYPE:' 'keys:RIGHT,ENTER' "
                             "'page:CHECK INSTALL|INSTRUCTIONS  ->' 'keys:ENTER' 'page:ARE YOU SURE?|TYPE II: NO YES' "
                             "'keys:ENTER' 'notlcd:ARE YOU SURE?'",
                         &out))
            << out;
        {
            TPreferences prefs("Morva24_prefs", TPreferences::Access::ReadOnly);
            int32_t type = -1;
            EXPECT_NE(prefs.FindInt32("adatlink_type", &type), 0) << "NO wrote " << type;
        }
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:EXPERT MENU>SET ADAT TYPE' 'lcd:ADATLINK TYPE:' 'keys:RIGHT,ENTER' "
                             "'page:CHECK INSTALL|INSTRUCTIONS  ->' 'keys:ENTER' 'page:ARE YOU SURE?|TYPE II: NO YES' "
                             "'keys:RIGHT,ENTER' 'page:REBOOT TO ENABLE|ADATLINK CHANGES' 'keys:ENTER' "
                             "'notlcd:REBOOT TO ENABLE'",
                         &out))
            << out;
        TPreferences prefs("Morva24_prefs", TPreferences::Access::ReadOnly);
        int32_t type = -1;
        EXPECT_EQ(prefs.FindInt32("adatlink_type", &type), 0);
        EXPECT_EQ(type, 288021046);
    }

    // CUSTOM KEY MAP: the remote bus takes the new map at once, and the
    // idle save stores it.
    {
        SCOPED_TRACE("CUSTOM KEY MAP");
        const size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'menu:EXPERT MENU>CUSTOM KEY MAP' 'page:CUSTOM KEY MAP:|STANDARD' 'keys:DOWN' "
                                  "'page:CUSTOM KEY MAP:|MCI TRANSPORT' 'keys:ENTER' 'notlcd:CUSTOM KEY MAP:'",
                         &out))
            << out;
        EXPECT_TRUE(morva.WaitFor("Using MCI Transport keymap", mark)) << morva.Output().substr(mark);
        EXPECT_EQ(morva::test::SavedAfterIdle(morva, home.Path(), "CustomKeymap", "00000001"), "CustomKeymap=00000001");
        // The remote unit's key at the standard map's PLAY place is STOP
        // under this map: it stops what PLAY started.
        ASSERT_EQ(rembus::KeyAt(rembus::QuelIIButtonMasks(0), rembus::kQuelIIKeyBytes, 2, 2), 49u);
        ASSERT_EQ(rembus::KeyAt(rembus::QuelIIButtonMasks(1), rembus::kQuelIIKeyBytes, 2, 2), 52u);
        ASSERT_TRUE(Walk(morva,
                         "'send:press PLAY' 'send:release PLAY' 'lit:49' 'send:pressat remote 2 2' "
                         "'send:releaseat remote 2 2' 'unlit:49'",
                         &out))
            << out;
    }

    // The root page's counter moved a few seconds while the transport ran.
    const std::string atRoot = "'clear:" + root.substr(0, 7) + "' ";

    // SHUTDOWN MORVA: YES saves and unmounts, and the last page stays
    // whatever is pressed.
    {
        SCOPED_TRACE("SHUTDOWN MORVA");
        const size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         atRoot + "'menu:SHUTDOWN MORVA' 'page:SYSTEM SHUTDOWN|PROCEED? NO YES' 'keys:RIGHT,ENTER' "
                                  "'page:YOU MAY SAFELY|TURN OFF POWER' 'keys:ENTER,CANCEL,MENU/PREV,PLAY' 'sleep:1' "
                                  "'page:YOU MAY SAFELY|TURN OFF POWER'",
                         &out))
            << out << morva.Output().substr(mark);
        EXPECT_TRUE(morva.WaitFor("Shutdown: saving the state and unmounting (flags 0x8000)", mark))
            << morva.Output().substr(mark);
    }
    EXPECT_TRUE(morva::test::Quit(morva));
}

}  // namespace
