// The disk menu's INIT DISK, EJECT CD/DVD and MOUNT AUDIO DISK on the
// running recorder, worked by the python peer of the simulated front panel
// (tests/app/scripts/prefs_panel.py): a spare disk added to the unit is
// initialised as a FAT32 transfer volume named MIXES (judged by fsck.fat
// and minfo), the optical drive's tray is opened (its disc-state file says
// so), and the second audio disk becomes the main disk (the engine's mount
// line names it). Every step waits for the LCD text it acts on, never
// for a while.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "sim/OpticalDiscState.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::RunPeer;
using morva::test::Shell;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";

// The spare disk: large enough for a FAT32 volume of 32 KiB clusters.
constexpr int kSpareMB = 2253;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The byte offset of the first partition of a disk of 512-byte sectors
// (its start sector in the partition table), 0 when there is none.
uint64_t PartitionOffset(const std::string &image)
{
    std::ifstream in(image, std::ios::binary);
    unsigned char entry[4] = {};
    in.seekg(454);
    in.read(reinterpret_cast<char *>(entry), sizeof entry);
    return in ? 512 *
                    (uint64_t(entry[0]) | uint64_t(entry[1]) << 8 | uint64_t(entry[2]) << 16 | uint64_t(entry[3]) << 24)
              : 0;
}

class DiskPagesPanel : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(home / "unit.conf") << "card_clock = 4\nfront_panel = pty\n"; }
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
    // The state of the optical drive's tray once its disc-state file
    // reads `want`, or as it is after half a minute.
    sim::DiscState::Tray TrayBecomes(TerminalSession &morva, sim::DiscState::Tray want) const
    {
        const std::string file = sim::DiscStatePath(home / "devices/dvd.img");
        sim::DiscState state;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::string error;
            state = {};
            (void)sim::ReadDiscStateFile(file, &state, &error);
            if (state.tray == want || std::chrono::steady_clock::now() > deadline)
                return state.tray;
            (void)morva.WaitFor("\x01 never printed", morva.Output().size(), 1);
        }
    }

    morva::test::TempDir home{"morva-diskpages"};
    std::string pty, root, toRoot;
};

TEST_F(DiskPagesPanel, InitEjectAndSwitchTheMainDisk)
{
    // The first start writes the default unit and its disks; the spare disk
    // joins it for the second.
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    // The default unit's main disk is audio disk 0.
    EXPECT_NE(ReadFile(home / "home/morva/PREFS.TXT").find("SingleDiskConfigID=00000000"), std::string::npos);
    const std::string spare = home / "devices/spare.img";
    std::ofstream(spare).close();
    fs::resize_file(spare, std::uintmax_t(kSpareMB) << 20);
    std::ofstream(home / "unit.conf", std::ios::app)
        << "disk_count = 4\ndisk3_image = spare.img\ndisk3_size_mb = " << kSpareMB
        << "\ndisk3_bus = 0\ndisk3_target = 4\ndisk3_type = 0\ndisk3_removable = 0\n"
           "disk3_vendor = MORVA\ndisk3_product = SPARE DISK\ndisk3_serial = SIM00004\n";

    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;

    // INIT DISK on the spare disk: TRANSFER:FAT32 named MIXES (SHIFT held
    // for capitals until the name shows).
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:DISK MENU>INIT DISK' 'lcd:INIT DISK:' 'seek:DOWN|5:' 'keys:ENTER' "
                              "'lcd:INIT DISK 5?' 'lcd1:    NO    YES' 'keys:RIGHT,ENTER' 'lcd:INIT VOLUME FOR:' "
                              "'lcd1:AUDIO:MORVA_BWAV' 'keys:DOWN' 'lcd1:TRANSFER:FAT32' 'keys:ENTER' "
                              "'lcd:VOLUME NAME:' 'lcd1:FAT32' 'send:press SHIFT' 'keys:M,I,X,E,S' 'lcd1:MIXES' "
                              "'send:release SHIFT' 'keys:ENTER' 'lcd:INIT COMPLETE' 'keys:ENTER' "
                              "'notlcd:INIT COMPLETE'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_TRUE(morva::test::PrintedAfter(morva, "INIT 5: COMPLETE", mark)) << morva.Output().substr(mark);

    // EJECT CD/DVD, YES: the tray opens.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:DISK MENU>EJECT CD/DVD' 'lcd:EJECT CD/DVD?' 'lcd1:    NO    YES' "
                              "'keys:RIGHT,ENTER' 'notlcd:EJECT CD/DVD?'",
                     &out))
        << out << morva.Output().substr(mark);
    EXPECT_EQ(TrayBecomes(morva, sim::DiscState::Open), sim::DiscState::Open)
        << ReadFile(home / "devices/dvd.img.disc") << morva.Output().substr(mark);

    // MOUNT AUDIO DISK on the second audio disk: the switch question, then
    // the disks unmounted and the new main disk mounted.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:DISK MENU>MOUNT AUDIO DISK' 'lcd:MOUNT DISK:' 'seek:DOWN|2:' 'keys:ENTER' "
                              "'lcd:SWITCH TO ID 2?' 'lcd1:    NO    YES' 'keys:RIGHT,ENTER' "
                              "'lcd1:+   WORKING    +'",
                     &out))
        << out << morva.Output().substr(mark);
    ASSERT_TRUE(morva::test::PrintedAfter(morva, "***Loaded project", mark)) << morva.Output().substr(mark);
    // The engine mounted the second audio disk (its unit serial SIM00001)
    // as the main disk.
    const std::string switched = morva.Output().substr(mark);
    const size_t mounted = switched.find("MOUNT: ID=1: ");
    ASSERT_NE(mounted, std::string::npos) << switched;
    EXPECT_NE(switched.substr(mounted, switched.find('\n', mounted) - mounted).find("AUDIO DISK 1"), std::string::npos)
        << switched;
    ASSERT_TRUE(morva::test::Quit(morva));
    // The state saved at the quit names it as the main disk by its volume
    // id (the audio disks 0 to 9 keep no device name).
    const std::string prefs = ReadFile(home / "home/morva/PREFS.TXT");
    EXPECT_NE(prefs.find("SingleDiskConfigID=00000001"), std::string::npos) << prefs;

    // The spare disk: a FAT32 volume fsck.fat passes, labelled MIXES, in
    // 32 KiB clusters; the volume starts where the partition table's first
    // entry says.
    const std::string offset = std::to_string(PartitionOffset(spare));
    ASSERT_NE(offset, "0");
    int status = 0;
    const std::string part = home / "spare-part.img";
    const std::string cut = Shell("dd if='" + spare + "' of='" + part + "' bs=1M iflag=skip_bytes skip=" + offset +
                                      " conv=sparse status=none",
                                  &status);
    ASSERT_EQ(status, 0) << cut;
    const std::string fsck = Shell("fsck.fat -n '" + part + "'", &status);
    EXPECT_EQ(status, 0) << fsck;
    const std::string info = Shell("MTOOLS_SKIP_CHECK=1 minfo -i '" + spare + "@@" + offset + "' ::", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("MIXES"), std::string::npos) << info;
    EXPECT_NE(info.find("cluster size: 64 sectors"), std::string::npos) << info;
}

}  // namespace
