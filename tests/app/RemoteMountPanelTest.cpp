// The network remote's disk commands on the running recorder: posted into
// its message loop (through the simulated panel's stand-in request), they
// unmount and mount the audio disks on the dialogs' task. With a mirror
// asked for in the preferences, the mount asks "MIRROR DISK?" on the panel;
// a python peer answers it with ENTER (NO) and reads the root page once the
// project is loaded again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::kCtrlC;
using morva::test::Tap;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// The value of `key` in the preferences file the unit saved.
std::string SavedPreference(const std::string &home, const std::string &key)
{
    std::ifstream in(home + "/home/morva/PREFS.TXT");
    std::stringstream text;
    text << in.rdbuf();
    const std::string prefs = text.str();
    const size_t at = prefs.find("\n" + key + "=");
    if (at == std::string::npos)
        return {};
    return prefs.substr(at + key.size() + 2, 8);
}

TEST(RemoteMountPanel, AMirrorMountAsksOnThePanelAndLoadsTheProjectAfterNo)
{
    morva::test::TempDir home;
    {
        std::ofstream conf(home / "unit.conf");
        conf << "card_clock = 4\nfront_panel = pty\n";
    }
    // A mirror asked for at the next mount (bit 0x80).
    morva::test::WritePreferences(home.Path(), {{"DualDiskMirrorID", "00000080"}});
    TerminalSession morva(home.Path());
    ASSERT_TRUE(morva.Started());
    // The panel's terminal before the disks are up: the start-up check's
    // mount asks about the mirror first. NO (the first choice, under the
    // cursor) mounts without mirroring, and the check goes on to the root
    // page.
    const std::string announce = "Panel: simulated front panel on ";
    ASSERT_TRUE(morva.WaitFor(announce)) << morva.Output();
    const size_t at = morva.Output().find(announce) + announce.size();
    const std::string pty = morva.Output().substr(at, morva.Output().find_first_of("\r\n", at) - at);
    std::string root, out;
    ASSERT_TRUE(Peer(morva, pty, "'lcd:MIRROR DISK?' 'lcd1:    NO    YES'" + Tap("ENTER"), &out)) << morva.Output();
    EXPECT_NE(out.find("lcd: |MIRROR DISK?    |    NO    YES   | cursor 4 1 on"), std::string::npos) << out;
    ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root));
    ASSERT_FALSE(root.empty());

    // Anything but the two disk commands is refused on the panel.
    ASSERT_TRUE(
        Peer(morva, pty, "'lcd:" + root + "' 'refuse:netremote SHUTDOWN' 'refuse:netremote MOUNT_DISK 1' same", &out))
        << out;
    EXPECT_NE(out.find("refused: netremote needs MOUNT_DISK or UNMOUNT_DISK"), std::string::npos) << out;

    // The disks start mounted: a mount does nothing, an unmount lets them go
    // (no page when it works). The dialogs' task runs the commands in turn,
    // so the mount below comes after the unmount has ended.
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty, "'send:netremote MOUNT_DISK'", &out)) << out;
    ASSERT_TRUE(morva.WaitFor("Main disk already mounted", mark)) << morva.Output().substr(mark);
    mark = morva.Output().size();
    ASSERT_TRUE(Peer(morva, pty, "'send:netremote UNMOUNT_DISK'", &out)) << out;
    ASSERT_TRUE(morva.WaitFor("Received an UNMOUNT_DISK command", mark)) << morva.Output().substr(mark);

    // The mount (the mirror was answered at start-up) loads the project,
    // and the root page shows again.
    ASSERT_TRUE(Peer(morva, pty, "'send:netremote 28'", &out)) << morva.Output().substr(mark);
    ASSERT_TRUE(morva.WaitFor("System diagnostics: OK", mark)) << morva.Output().substr(mark);
    ASSERT_TRUE(morva.WaitFor("***Loaded project 1", morva.Output().find("System diagnostics: OK", mark)))
        << morva.Output().substr(mark);
    ASSERT_TRUE(Peer(morva, pty, "'lcd:" + root + "' lcd1:LOC:", &out)) << out;

    ASSERT_TRUE(Quit(morva));
    const std::string log = morva.Output().substr(mark);
    // Unmounted first; the mount found the disks unmounted.
    const size_t mounting = log.find("Received a MOUNT_DISK command");
    EXPECT_LT(log.find("]: Unmount\r"), mounting) << log;
    EXPECT_EQ(log.find("Main disk already mounted"), std::string::npos) << log;
    // The preference lost its mirror bit and was saved so.
    const std::string mirror = SavedPreference(home.Path(), "DualDiskMirrorID");
    ASSERT_EQ(mirror.size(), 8u) << morva.Output().substr(mark);
    EXPECT_EQ(std::stoul(mirror, nullptr, 16) & 0x80, 0u) << mirror;
}

}  // namespace
