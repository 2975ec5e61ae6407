// The disk menu's INIT DISK, EJECT CD/DVD and MOUNT AUDIO DISK on the
// running recorder, worked by the python peer of the simulated front panel:
// a spare disk added to the unit is initialised as a FAT32 transfer volume
// named MIXES (judged by fsck.fat and minfo), the optical drive's tray is
// opened (its disc-state file says so), and the second audio disk becomes
// the main disk (the saved preferences name it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/TempHome.h"

namespace {

using morva::test::Shell;
using morva::test::Tap;
using morva::test::Taps;
using morva::test::TerminalSession;
constexpr auto Peer = morva::test::RunPanelPeer;

// The spare disk: large enough for a FAT32 volume of 32 KiB clusters.
constexpr int kSpareMB = 2253;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recorder's steps from the root page into "MAIN/DISK MENU:" and down
// `down` entries to `entry`.
std::string DiskMenu(int down, const std::string &entry)
{
    return Tap("MENU/PREV") + " 'lcd:MAIN MENU:'" + Tap("DOWN") + " 'lcd1:DISK MENU'" + Tap("ENTER") +
           " 'lcd:MAIN/DISK MENU:'" + Taps("DOWN", down) + " 'lcd1:" + entry + "'" + Tap("ENTER");
}

TEST(DiskPagesPanel, InitEjectAndSwitchTheMainDisk)
{
    morva::test::TempDir home("morva-diskpages");
    std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n";
    // The first start writes the default unit and its disks; the spare disk
    // joins it for the second.
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        ASSERT_FALSE(morva::test::PanelPath(morva).empty()) << morva.Output();
        ASSERT_TRUE(morva::test::StartupDone(morva));
        ASSERT_TRUE(Quit(morva));
    }
    const std::string devices = home / "devices";
    const std::string spare = devices + "/spare.img";
    std::ofstream(spare).close();
    std::filesystem::resize_file(spare, std::uintmax_t(kSpareMB) << 20);
    std::ofstream(home / "unit.conf", std::ios::app)
        << "disk_count = 4\ndisk3_image = spare.img\ndisk3_size_mb = " << kSpareMB
        << "\ndisk3_bus = 0\ndisk3_target = 4\ndisk3_type = 0\ndisk3_removable = 0\n"
           "disk3_vendor = MORVA\ndisk3_product = SPARE DISK\ndisk3_serial = SIM00004\n";

    std::string log;
    int status = 0;
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(morva.Started());
        const std::string pty = morva::test::PanelPath(morva);
        ASSERT_FALSE(pty.empty()) << morva.Output();
        std::string root, out;
        ASSERT_TRUE(morva::test::PassSystemCheck(morva, pty, &root)) << morva.Output();

        // INIT DISK on the spare disk: TRANSFER:FAT32 named MIXES.
        size_t from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty,
                         DiskMenu(7, "INIT DISK") + " 'lcd:INIT DISK:'" + Taps("DOWN", 2) + " 'lcd1:3:'" +
                             Tap("ENTER") + " 'lcd:INIT DISK 3?' 'lcd1:    NO    YES'" + Tap("RIGHT") + Tap("ENTER") +
                             " 'lcd:INIT VOLUME FOR:' 'lcd1:AUDIO:MORVA_BWAV'" + Tap("UP") + " 'lcd1:TRANSFER:FAT32'" +
                             Tap("ENTER") + " 'lcd:VOLUME NAME:' 'lcd1:FAT32'" + " 'send:press SHIFT'" + Tap("M") +
                             Tap("I") + Tap("X") + Tap("E") + Tap("S") + " 'send:release SHIFT' 'lcd1:MIXES'" +
                             Tap("ENTER") + " 'lcd:INIT COMPLETE'" + Tap("ENTER") + " 'notlcd:INIT COMPLETE'",
                         &out))
            << morva.Output().substr(from);
        EXPECT_TRUE(morva.WaitFor("INIT 3: COMPLETE", from)) << morva.Output().substr(from);

        // EJECT CD/DVD, YES: the tray opens.
        from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty,
                         "'lcd:" + root + "'" + DiskMenu(2, "EJECT CD/DVD") +
                             " 'lcd:EJECT CD/DVD?' 'lcd1:    NO    YES'" + Tap("RIGHT") + Tap("ENTER") +
                             " 'notlcd:EJECT CD/DVD?'",
                         &out))
            << morva.Output().substr(from);

        // MOUNT AUDIO DISK on the second audio disk: the switch question,
        // then the disks unmounted and the new main disk mounted.
        from = morva.Output().size();
        ASSERT_TRUE(Peer(morva, pty,
                         "'lcd:" + root + "'" + DiskMenu(0, "MOUNT AUDIO DISK") + " 'lcd:MOUNT DISK:' 'lcd1:0:'" +
                             Tap("DOWN") + " 'lcd1:1:'" + Tap("ENTER") + " 'lcd:SWITCH TO ID 1?' 'lcd1:    NO    YES'" +
                             Tap("RIGHT") + Tap("ENTER") + " 'lcd1:+   WORKING    +'",
                         &out))
            << morva.Output().substr(from);
        ASSERT_TRUE(morva::test::PrintedAfter(morva, "***Loaded project", from)) << morva.Output().substr(from);
        ASSERT_TRUE(Quit(morva));
        log = morva.Output();
    }

    // The spare disk: a FAT32 volume fsck.fat passes, labelled MIXES, in
    // 32 KiB clusters.
    const std::string part = home / "spare-part.img";
    const std::string cut = Shell(
        "dd if='" + spare + "' of='" + part + "' bs=1M iflag=skip_bytes skip=16384 conv=sparse status=none", &status);
    ASSERT_EQ(status, 0) << cut;
    const std::string fsck = Shell("fsck.fat -n '" + part + "'", &status);
    EXPECT_EQ(status, 0) << fsck;
    const std::string info = Shell("MTOOLS_SKIP_CHECK=1 minfo -i '" + spare + "@@16384' ::", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("MIXES"), std::string::npos) << info;
    EXPECT_NE(info.find("sectors per cluster: 64"), std::string::npos) << info;

    // The tray is open.
    EXPECT_EQ(ReadFile(devices + "/dvd.img.disc").substr(0, 4), "open") << log;

    // The preferences saved after the switch name the second disk.
    EXPECT_EQ(morva::test::SavedPreference(home.Path(), "SingleDiskConfigID"), "SingleDiskConfigID=00000001")
        << ReadFile(home / "home/morva/PREFS.TXT");
}

}  // namespace
