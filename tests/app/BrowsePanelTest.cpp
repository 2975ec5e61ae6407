// "FILE MANAGEMENT" on the running recorder's simulated panel, on the
// default unit: a python peer walks "MAIN MENU:", "FILE MENU" and "FILE
// MANAGEMENT" to "BROWSE:", moves to the archive volume, reads its free
// room (SPACE) and the edit keys' hint (COPY), and ENTER opens the file
// browser's page. The debug log shows the archiver's reset for that
// volume, and once the recorder has quit its preferences file names it as
// the archive device.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::Tap;
using morva::test::Taps;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// The default unit's volumes as "BROWSE:" lists them (label order): the
// boot and archive volumes ("0"), the audio disks ("1" to "3") and the
// optical drive ("DVD"); the tape drive holds no folders and is not
// listed. The preferences name the optical drive as the archive device, so
// the chooser opens on it; the archive volume (drive D, id 13) is four
// rows down.
const char kFirst[] = "DVD:DVD-R blank";
const char kArchive[] = "0:Archive";
constexpr int kArchiveDowns = 4;
const char kArchiverReset[] = "Archiver Reset D: DISK-BACK";

TEST(BrowsePanel, FileManagementChoosesTheArchiveVolumeAndOpensTheBrowser)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nfront_panel = pty\n";
    }
    morva::test::WritePreferences(home.Path(), {{"ArchiveDevice", "0000000B"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    const std::string pty = morva::test::PanelPath(morva);
    ASSERT_FALSE(pty.empty()) << morva.Output();
    std::string root, out;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
    ASSERT_FALSE(root.empty());

    // The menu to "BROWSE:": the preferred archive device on line 1.
    const size_t mark = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty,
                     "'lcd:" + root + "'" + Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Taps("DOWN", 4) +
                         " 'lcd1:FILE MENU'" + Tap("ENTER") + " 'lcd:MAIN/FILE MENU:'" + Taps("DOWN", 5) +
                         " 'lcd1:FILE MANAGEMENT'" + Tap("ENTER") + " 'lcd:BROWSE:' 'lcd1:" + kFirst + "'",
                     &out))
        << out << morva.Output().substr(mark);

    // DOWN to the archive volume; SPACE tells its free room, a key closes
    // the message; COPY tells how to choose and leaves the volume.
    ASSERT_TRUE(Peer(morva, pty,
                     Taps("DOWN", kArchiveDowns) + " 'lcd1:" + kArchive + "'" + Tap("SPACE") +
                         " 'lcd1:PRESS ANY BUTTON'" + Tap("ENTER") + " 'lcd:BROWSE:' 'lcd1:" + kArchive + "'" +
                         Tap("COPY") +
                         " 'lcd: PRESS ENTER TO ' 'lcd1: SELECT A DRIVE ' 'lcd:BROWSE:' 'lcd1:" + kArchive + "'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_NE(out.find(" AVAILABLE"), std::string::npos) << out;

    // ENTER: the browser's page over the chooser.
    ASSERT_TRUE(Peer(morva, pty, Tap("ENTER") + " 'lcd:BrowseFileDialog'", &out)) << out;
    ASSERT_TRUE(morva.WaitFor("Dialog shell: BrowseFileDialog(explorer, 3, 1, 1)", mark))
        << morva.Output().substr(mark);
    ASSERT_TRUE(morva.WaitFor(kArchiverReset, mark)) << morva.Output().substr(mark);

    morva.Type(kCtrlC);
    ASSERT_EQ(morva.Wait(), 0) << morva.Output().substr(mark);
    const std::string device = morva::test::SavedPreference(home.Path(), "ArchiveDevice");
    ASSERT_EQ(device.size(), std::string("ArchiveDevice=").size() + 8) << device << morva.Output().substr(mark);
    EXPECT_EQ(std::stoul(device.substr(device.size() - 8), nullptr, 16), 13u) << device;
}

}  // namespace
