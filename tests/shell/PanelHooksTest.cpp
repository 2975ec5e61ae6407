#include "shell/PanelHooks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "panel/OptionParser.h"
#include "panel/ShellHooks.h"
#include "platform/Folders.h"
#include "shell/CDPlayer.h"
#include "shell/Help.h"
#include "sim/SimCDDrive.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

class PanelHooksTest : public testing::Test {
protected:
    void SetUp() override
    {
        DVD_status = 0;
        drive = std::make_shared<sim::SimCDDrive>();
        drive->InsertDisc(1, {0, 0, 0, 0});  // four audio tracks
        CD_Player::SetDeviceSource([d = drive] { return d; });
        MORVA_InstallPanelHooks();
    }
    void TearDown() override
    {
        PanelInstallShellHooks({});
        MORVA_InstallOptionMenuHooks({});
        CD_Player::SetDeviceSource(nullptr);
        DVD_status = 0;
    }

    morva::test::ScopedUnitHome home;
    std::shared_ptr<sim::SimCDDrive> drive;
    morva::test::LogCapture log;
};

TEST_F(PanelHooksTest, TheDialogsReachTheShellsCDPlayerWhileItExists)
{
    // Before start-up makes the player: no disc, nothing plays.
    ASSERT_EQ(nullptr, theCD_Player);
    EXPECT_EQ(0, shellhook::CDCheckMediaPresent());
    EXPECT_EQ(-1, shellhook::CDPlayFrom(1));
    EXPECT_EQ(-1, shellhook::CDStop());
    {
        CD_Player player;
        ASSERT_EQ(0, player.Init());
        EXPECT_EQ(1, shellhook::CDCheckMediaPresent());
        ASSERT_EQ(0, shellhook::CDPlayFrom(2));
        int t0, i0, t1, i1;
        drive->LastPlay(&t0, &i0, &t1, &i1);
        EXPECT_EQ(2, t0);
        EXPECT_EQ(4, t1);
        EXPECT_EQ(2, player.CurrentTrack());
        EXPECT_EQ(0, shellhook::CDStop());
        EXPECT_EQ(0, player.CurrentTrack());
        // A track beyond the disc fails as the player does.
        EXPECT_EQ(-1, shellhook::CDPlayFrom(9));
        EXPECT_EQ(1, log.Count("CD_Player::Invalid track\n"));
    }
    EXPECT_EQ(-1, shellhook::CDPlayFrom(1));
}

TEST_F(PanelHooksTest, TheCDErrorTextIsCutToTheCallersBufferAndReadOnce)
{
    CD_Player player;
    ASSERT_EQ(0, player.Init());
    drive->FailWith(EIO);
    EXPECT_EQ(-1, shellhook::CDStop());
    const std::string full = std::strerror(EIO);
    ASSERT_GT(full.size(), 5u);
    // The player itself fills only a buffer of its whole error length; the
    // hook gives a short buffer the start of the text.
    char small[6] = "stale";
    shellhook::CDLastError(small, sizeof small);
    EXPECT_EQ(full.substr(0, 5), small);
    char text[81] = "stale";
    shellhook::CDLastError(text, sizeof text);
    EXPECT_STREQ("", text);
}

TEST_F(PanelHooksTest, TheDialogsAskTheShellsHelpViewer)
{
    EXPECT_FALSE(shellhook::HelpInstalled());
    EXPECT_FALSE(shellhook::HelpActive(0));
    // The same unit with a viewer and the help files in place.
    morva::test::ScopedUnitHome installed;
    std::ofstream(installed.Path() + "/unit.conf") << "help_viewer = /bin/true\n";
    std::string help = platform::MapPath("/boot/home/morva/resources/help");
    ASSERT_TRUE(platform::MakeFolders(help));
    for (const char *file : MORVA_helpTopicFiles)
        std::ofstream(help + "/" + file) << "%PDF-1.4\n";
    EXPECT_EQ(MORVA_HelpInstalled(), shellhook::HelpInstalled());
    EXPECT_TRUE(shellhook::HelpInstalled());
    EXPECT_FALSE(shellhook::HelpActive(0));  // installed, not running
}

}  // namespace
