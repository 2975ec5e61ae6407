// The disk menu's CLONE DISK and the diagnostics menu's CHECK DISK on the
// running recorder,
// worked by the python peer of the simulated front panel
// (tests/app/scripts/prefs_panel.py) on two spare disks added to the unit:
// the clone is judged by cmp of the two images. Every step waits for the
// LCD text it acts on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "PanelPeer.h"
#include "TerminalSession.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using morva::test::RunPeer;
using morva::test::TerminalSession;

const std::string kPrefsPanel = MORVA_SOURCE_DIR "/tests/app/scripts/prefs_panel.py ";
constexpr int kSpareMB = 64;

class DiskJobsPanel : public ::testing::Test {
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
    // A spare disk image of noise (the clone must carry it over).
    void Spare(const std::string &name, bool noise)
    {
        const std::string path = home / ("devices/" + name);
        std::ofstream out(path, std::ios::binary);
        if (noise) {
            std::mt19937 random(227);
            std::string block(1 << 20, '\0');
            for (int i = 0; i < kSpareMB; ++i) {
                for (char &c : block)
                    c = char(random());
                out.write(block.data(), std::streamsize(block.size()));
            }
        }
        out.close();
        fs::resize_file(path, std::uintmax_t(kSpareMB) << 20);
    }

    morva::test::TempDir home{"morva-diskjobs"};
    std::string pty, root, toRoot;
};

TEST_F(DiskJobsPanel, CloneAndCheckTheSpareDisks)
{
    // The first start writes the default unit and its disks; the two spare
    // disks join it for the second.
    {
        TerminalSession morva(home.Path());
        ASSERT_TRUE(Start(morva));
        ASSERT_TRUE(morva::test::Quit(morva));
    }
    Spare("first.img", true);
    Spare("second.img", false);
    std::ofstream(home / "unit.conf", std::ios::app)
        << "disk_count = 5\n"
           "disk3_image = first.img\ndisk3_size_mb = "
        << kSpareMB
        << "\ndisk3_bus = 0\ndisk3_target = 4\ndisk3_type = 0\ndisk3_removable = 0\n"
           "disk3_vendor = MORVA\ndisk3_product = FIRST SPARE\ndisk3_serial = SIM00004\n"
           "disk4_image = second.img\ndisk4_size_mb = "
        << kSpareMB
        << "\ndisk4_bus = 0\ndisk4_target = 5\ndisk4_type = 0\ndisk4_removable = 0\n"
           "disk4_vendor = MORVA\ndisk4_product = SECOND SPARE\ndisk4_serial = SIM00005\n";

    TerminalSession morva(home.Path());
    ASSERT_TRUE(Start(morva));
    std::string out;

    // CLONE DISK: the first spare onto the second.
    size_t mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:DISK MENU>CLONE DISK' 'lcd:CLONE FROM DISK:' 'seek:DOWN|5:' 'keys:ENTER' "
                              "'lcd:CLONE TO DISK:' 'seek:DOWN|6:' 'keys:ENTER' 'lcd:ARE YOU SURE?' "
                              "'lcd1:    NO    YES' 'keys:RIGHT,ENTER' 'lcd:CLONE ' 'lcd:CLONE COMPLETE' "
                              "'keys:ENTER' 'notlcd:CLONE COMPLETE'",
                     &out))
        << out << morva.Output().substr(mark);
    int status = -1;
    const std::string cmp = morva::test::Shell(
        "cmp '" + (home / "devices/first.img") + "' '" + (home / "devices/second.img") + "'", &status);
    EXPECT_EQ(status, 0) << cmp;

    // CHECK DISK on the first spare: no faults.
    mark = morva.Output().size();
    ASSERT_TRUE(Walk(morva,
                     toRoot + "'menu:DIAGNOSTICS MENU>CHECK DISK' 'lcd:CHECK DISK:' 'seek:DOWN|5:' 'keys:ENTER' "
                              "'lcd:CHECK DISK 5?' 'keys:ENTER' 'lcd:DISK ERRORS:' 'lcd1:  TOTAL:     0' "
                              "'keys:ENTER' 'notlcd:DISK ERRORS:'",
                     &out))
        << out << morva.Output().substr(mark);

    ASSERT_TRUE(morva::test::Quit(morva));
}

}  // namespace
