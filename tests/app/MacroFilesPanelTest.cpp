// Macro files on the running recorder, worked by the python peer of the
// simulated front panel (tests/app/scripts/prefs_panel.py): a macro
// recorded on the panel is saved by "SAVE MACROS" into the unit's archive
// folder and onto the blank DVD-R in the simulated drive, where isoinfo
// reads it off the burned disc. After a restart without the unit's own
// copy of its macros, "LOAD MACROS" loads the archive's file and the macro
// key plays what was recorded; the file saved again onto a FAT32
// interchange disk made by mkfs.fat lists in mtools, and fsck.fat finds the
// volume clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::RunPeer;
using morva::test::Shell;
using morva::test::Tap;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

// The two LCD lines of the last page the peer printed.
std::pair<std::string, std::string> LastLcd(const std::string &out)
{
    const size_t at = out.rfind("lcd: |");
    if (at == std::string::npos)
        return {};
    const size_t bar = out.find('|', at + 6);
    const size_t end = out.find('|', bar + 1);
    auto trimmed = [](std::string s) {
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    return {trimmed(out.substr(at + 6, bar - at - 6)), trimmed(out.substr(bar + 1, end - bar - 1))};
}

std::string FindFile(const std::string &home, const std::string &name)
{
    for (const auto &e : fs::recursive_directory_iterator(home))
        if (e.path().filename() == name)
            return e.path().string();
    return {};
}

// The path on the disc of the first file called `name` in an "isoinfo -R
// -l" listing; empty when none is listed.
std::string DiscPath(const std::string &listing, const std::string &name)
{
    std::istringstream lines(listing);
    std::string folder;
    for (std::string line; std::getline(lines, line);) {
        const std::string head = "Directory listing of ";
        if (line.rfind(head, 0) == 0) {
            folder = line.substr(head.size());
            continue;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.size() > name.size() &&
            line.compare(line.size() - name.size() - 1, std::string::npos, " " + name) == 0)
            return folder + name;
    }
    return {};
}

class MacroFilesPanel : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n"; }
    // Starts the recorder and waits for the root page; its first line.
    ::testing::AssertionResult Start(TerminalSession &morva)
    {
        if (!morva.Started())
            return ::testing::AssertionFailure() << "not started";
        pty = morva::test::PanelPath(morva);
        if (pty.empty())
            return ::testing::AssertionFailure() << morva.Output();
        if (auto passed = morva::test::PassSystemCheck(morva, pty, &root); !passed)
            return passed;
        toRoot = "'clear:" + root + "' ";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Walk(TerminalSession &morva, const std::string &steps, std::string *out)
    {
        return RunPeer(morva, kPrefsPanel + pty + " " + steps, out);
    }

    morva::test::TempDir home{"morva-macros"};
    std::string pty, root, toRoot;
};

TEST_F(MacroFilesPanel, AMacroSavedToTheArchiveAndADiscLoadsAfterARestartAndPlaysAsRecorded)
{
    std::pair<std::string, std::string> leaf;
    std::string saved;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        // Macro 1: the main menu, the system list, its first page.
        size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva, "'keys:RECORD MACRO 1'", &out)) << out;
        ASSERT_TRUE(morva.WaitFor("MacroManager::Recording Macro 1", mark)) << morva.Output().substr(mark);
        ASSERT_TRUE(Walk(morva,
                         "'keys:MENU/PREV' 'lcd:MAIN MENU:' 'keys:ENTER' 'lcd:MAIN/SYS MENU:' 'keys:ENTER' "
                         "'notlcd:MAIN/SYS MENU:' 'notlcd:                ' 'notlcd1:                '",
                         &out))
            << out;
        leaf = LastLcd(out);
        ASSERT_FALSE(leaf.first.empty()) << out;
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva, "'keys:MACRO 1,ENTER' " + toRoot, &out)) << out;
        ASSERT_TRUE(morva.WaitFor("MACROS.TXT", mark)) << morva.Output().substr(mark);

        // SAVE MACROS into the archive folder's top.
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'menu:FILE MENU>SAVE MACROS' 'lcd:SAVE MACROS:' 'seek:DOWN|0:Archive' "
                                  "'keys:ENTER' 'seek:DOWN|<root directory>' 'keys:ENTER' 'page:FILE NAME:|MYMACROS' "
                                  "'keys:ENTER' 'lcd:MACROS SAVED' 'keys:ENTER' 'notlcd:MACROS SAVED'",
                         &out))
            << out << morva.Output().substr(mark);
        saved = home / "Archive/MYMACROS.MAC";
        ASSERT_TRUE(fs::is_regular_file(saved)) << morva.Output().substr(mark);
        EXPECT_GT(fs::file_size(saved), 0u);

        // The blank DVD-R: the file is staged in its own folder of the
        // images folder, made into an image and burned onto the disc.
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot + "'menu:FILE MENU>SAVE MACROS' 'lcd:SAVE MACROS:' 'seek:UP|DVD:DVD-R blank' "
                                  "'keys:ENTER' 'page:NAME DISK:|MYMACROS' 'keys:ENTER' 'lcd: BURN COMPLETE' "
                                  "'keys:ENTER' 'notlcd: BURN COMPLETE'",
                         &out))
            << out << morva.Output().substr(mark);
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    int status = 0;
    const std::string disc = home / "devices/dvd.img";
    const std::string listing = Shell("isoinfo -R -l -i '" + disc + "'", &status);
    ASSERT_EQ(status, 0) << listing;
    const std::string onDisc = DiscPath(listing, "MYMACROS.MAC");
    ASSERT_FALSE(onDisc.empty()) << listing;
    const std::string fromDisc = home / "disc.mac";
    const std::string extracted =
        Shell("isoinfo -R -i '" + disc + "' -x '" + onDisc + "' > '" + fromDisc + "'", &status);
    ASSERT_EQ(status, 0) << extracted;
    const std::string same = Shell("cmp '" + fromDisc + "' '" + saved + "'", &status);
    EXPECT_EQ(status, 0) << same << " (the disc's file and the archive's hold the same macros)";

    // The unit's own copy of its macros goes: only the file can bring the
    // macro back. A FAT32 interchange disk joins the unit (target 4): a
    // partition at sector 32 formatted by mkfs.fat.
    const std::string own = FindFile(home.Path(), "MACROS.TXT");
    ASSERT_FALSE(own.empty());
    fs::remove(own);
    const std::string fat = home / "devices/fat.img";
    const std::string made = Shell("truncate -s 64M '" + fat + "' && echo 'start=32, type=c' | sfdisk -q '" + fat +
                                       "' && mkfs.fat -F 32 -s 1 --offset 32 -n INTERCHANGE '" + fat + "' 65520",
                                   &status);
    ASSERT_EQ(status, 0) << made;
    std::ofstream(home / "unit.conf", std::ios::app)
        << "disk_count = 4\ndisk3_image = fat.img\ndisk3_size_mb = 64\ndisk3_bus = 0\ndisk3_target = 4\n"
           "disk3_type = 0\ndisk3_removable = 1\ndisk3_vendor = MORVA\ndisk3_product = FAT DISK\n"
           "disk3_revision = 1.0\ndisk3_serial = SIM00004\n";
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        std::string out;
        size_t mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:FILE MENU>LOAD MACROS' 'lcd:LOAD MACROS:' 'seek:DOWN|0:Archive' 'keys:ENTER' "
                             "'lcd:LOAD MACROS:' 'seek:UP|MYMACROS.MAC' 'keys:ENTER' 'lcd:MACROS LOADED' "
                             "'keys:ENTER' " +
                             toRoot,
                         &out))
            << out << morva.Output().substr(mark);
        ASSERT_TRUE(Walk(
            morva, "'keys:MACRO 1' 'lcd:" + leaf.first + "' 'lcd1:" + leaf.second + "' 'keys:ENTER' " + toRoot, &out))
            << out;
        // The interchange disk: its volume is 5 in the device list.
        mark = morva.Output().size();
        ASSERT_TRUE(Walk(morva,
                         toRoot +
                             "'menu:FILE MENU>SAVE MACROS' 'lcd:SAVE MACROS:' 'seek:UP|5:' 'keys:ENTER' "
                             "'lcd:SELECT FOLDER:' 'seek:DOWN|<root directory>' 'keys:ENTER' "
                             "'page:FILE NAME:|MYMACROS' 'keys:ENTER' 'lcd:MACROS SAVED' 'keys:ENTER' " +
                             toRoot,
                         &out))
            << out << morva.Output().substr(mark);
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    const std::string listing2 = Shell("MTOOLS_SKIP_CHECK=1 mdir -i '" + fat + "@@16384' ::", &status);
    ASSERT_EQ(status, 0) << listing2;
    EXPECT_NE(listing2.find("MYMACROS MAC"), std::string::npos) << listing2;
    const std::string fromFat = home / "fat.mac";
    const std::string copied =
        Shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + fat + "@@16384' ::/MYMACROS.MAC '" + fromFat + "'", &status);
    ASSERT_EQ(status, 0) << copied;
    const std::string sameFat = Shell("cmp '" + fromFat + "' '" + saved + "'", &status);
    EXPECT_EQ(status, 0) << sameFat;
    const std::string part = home / "part.img";
    const std::string split = Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/partition_image.py '" +
                                        fat + "' '" + part + "' 32",
                                    &status);
    ASSERT_EQ(status, 0) << split;
    const std::string fsck = Shell("fsck.fat -n '" + part + "'", &status);
    EXPECT_EQ(status, 0) << fsck;
}

}  // namespace
