/*
 * Walks the volume roster over simulated volumes and over the host's own, and feeds the
 * mount-table parser a made-up table. The fixture gives each roster test a temporary home, whose
 * folders and configuration file decide what the roster lists. Simulated volumes are registered
 * outside any roster object, so a test adds them, walks a new roster to see them, and the fixture
 * removes what is left. The parser test needs no fixture, but does depend on folders of the
 * running system.
 */
#include "platform/VolumeRoster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "support/TempHome.h"

namespace {

// Makes a new roster on each call, so the walk starts at the first volume and shows the state of
// that moment.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    BVolumeRoster roster;
    BVolume v;
    while (roster.GetNextVolume(&v) == B_OK) {
        char name[256];
        EXPECT_EQ(v.GetName(name), B_OK);
        names.push_back(name);
    }
    return names;
}

class VolumeRosterTest : public ::testing::Test {
protected:
    // Runs before the home member is destroyed, so the simulated volumes go first and none reaches
    // the next test.
    void TearDown() override { platform::RemoveAllSimulatedVolumes(); }
    morva::test::ScopedUnitHome home;
};

}  // namespace

TEST_F(VolumeRosterTest, SimulatedRosterListsBootAndArchive)
{
    // Without its folder the Archive partition is not there.
    EXPECT_EQ(Names(), std::vector<std::string>{"boot"});

    ASSERT_TRUE(platform::MakeFolders(platform::FolderPath(platform::Folder::Archive)));
    EXPECT_EQ(Names(), (std::vector<std::string>{"boot", "Archive"}));

    BVolumeRoster roster;
    BVolume boot;
    ASSERT_EQ(roster.GetBootVolume(&boot), B_OK);
    EXPECT_EQ(boot.MountFolder(), platform::UnitRoot());
    EXPECT_FALSE(boot.IsRemovable());
    EXPECT_FALSE(boot.IsShared());
    EXPECT_GT(boot.Capacity(), 0);
    EXPECT_GE(boot.FreeBytes(), 0);
    EXPECT_LE(boot.FreeBytes(), boot.Capacity());

    BVolume archive;
    // Asking for the boot volume does not move the walk: the first call gives boot again, the
    // second overwrites it with Archive, and the third finds the end.
    ASSERT_EQ(roster.GetNextVolume(&archive), B_OK);
    ASSERT_EQ(roster.GetNextVolume(&archive), B_OK);
    EXPECT_EQ(archive.MountFolder(), platform::FolderPath(platform::Folder::Archive));
    EXPECT_NE(archive.Device(), boot.Device());
    EXPECT_EQ(roster.GetNextVolume(&archive), B_BAD_VALUE);
}

TEST_F(VolumeRosterTest, SandboxAppearsAndDisappears)
{
    morva::test::TempDir usb("usb");
    platform::SimulatedVolume stick;
    stick.name = "STICK";
    stick.folder = usb.Path();
    stick.capacity = 1457664;
    stick.freeBytes = 1000;
    int device = platform::AddSimulatedVolume(stick);
    ASSERT_GE(device, 0);
    // A second volume of the same name is refused.
    EXPECT_EQ(platform::AddSimulatedVolume(stick), -1);
    // Archive is missing because this home never had its folder made.
    EXPECT_EQ(Names(), (std::vector<std::string>{"boot", "STICK"}));

    BVolume v(device);
    ASSERT_EQ(v.InitCheck(), B_OK);
    EXPECT_TRUE(v.IsRemovable());
    EXPECT_EQ(v.Capacity(), 1457664);
    EXPECT_EQ(v.FreeBytes(), 1000);
    EXPECT_EQ(v.DevicePath(), "/dev/sim/STICK");
    EXPECT_EQ(v.FileSystemName(), "sim");

    EXPECT_TRUE(platform::RemoveSimulatedVolume(device));
    EXPECT_FALSE(platform::RemoveSimulatedVolume(device));
    EXPECT_EQ(Names(), std::vector<std::string>{"boot"});
    // A handle on a volume that went away answers unknown sizes.
    EXPECT_EQ(v.Capacity(), -1);
    EXPECT_EQ(BVolume(device).InitCheck(), B_BAD_VALUE);
}

TEST_F(VolumeRosterTest, LinuxBackendListsTheRootFirst)
{
    // The unnamed stream closes at the end of this statement, so the setting is in the file before
    // the roster is made.
    std::ofstream(platform::UnitConfigPath()) << "host_volumes = linux\n";
    BVolumeRoster roster;
    BVolume boot;
    ASSERT_EQ(roster.GetBootVolume(&boot), B_OK);
    EXPECT_EQ(boot.MountFolder(), "/");
    EXPECT_GT(boot.Capacity(), 0);
    // Pseudo file systems such as /proc are not volumes.
    BVolume v;
    while (roster.GetNextVolume(&v) == B_OK) {
        EXPECT_NE(v.MountFolder(), "/proc");
        EXPECT_NE(v.MountFolder(), "/sys");
    }
}

TEST(MountTable, ParsesTheLinesTheRosterKeeps)
{
    // The doubled backslash leaves the escape for the parser to decode: octal 163 is 115, the
    // letter s, and 040 is a space. Of the seven lines three are kept. The root moves from fifth
    // line to first and is named boot; the others take the last part of their folder as name. The
    // proc and sys entries count only where those folders exist.
    const std::string table = "/dev/fake /proc proc ro,nosuid 0 0\n"
                              "sysfs /sys sysfs rw 0 0\n"       // a pseudo file system
                              "/dev/x /sy\\163 sysfs rw 0 0\n"  // octal escape: /sys
                              "garbage\n"
                              "overlay / overlay rw 0 0\n"         // the root, listed first
                              "/dev/y /no\\040such ext4 rw 0 0\n"  // not there
                              "/dev/z /proc/self proc rw 0 0\n";   // a second mount of one file system
    std::vector<platform::HostVolumeInfo> v = platform::ParseMountTable(table);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "boot");
    EXPECT_EQ(v[0].mountFolder, "/");
    EXPECT_EQ(v[0].fsName, "overlay");
    EXPECT_EQ(v[1].name, "proc");
    EXPECT_TRUE(v[1].readOnly);
    EXPECT_EQ(v[1].devicePath, "/dev/fake");
    EXPECT_EQ(v[2].name, "sys");
    EXPECT_FALSE(v[2].readOnly);
    EXPECT_EQ(v[2].devicePath, "/dev/x");
    EXPECT_TRUE(platform::ParseMountTable("").empty());
}
