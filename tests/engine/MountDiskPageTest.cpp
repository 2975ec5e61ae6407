// The front panel's MOUNT DISK page on a disk image with the real engine:
// the chooser lists the main disk, ENTER mounts it and loads the current
// project, judged by mdir and fsck.fat; an already mounted main disk closes
// the page at once; a configured mirror asks to switch first, and YES keeps
// the main disk without the mirror.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "MountImageFixture.h"
#include "dialog/MountDiskDialog.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "volume/FileVolume.h"

namespace mountimage {
namespace {

using morva::test::ShownLine;

class MountDiskPage : public MountImageTest {
protected:
    // Opens MOUNT DISK over the asker and runs it as the dialog manager's
    // task would, until it closes; `answer` works the pages meanwhile.
    void RunPage(const std::function<void()> &answer)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            manager->PushDialog(new MountDiskDialog(0));
            manager->ProcessDialog();
            done = true;
        });
        answer();
        EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); })) << Top();
        t.join();
    }
    // The chooser once it has scanned, the main disk highlighted: its drive
    // label and name on line 1.
    bool ChooserShown()
    {
        return morva::test::WaitUntil([&] {
            return dynamic_cast<MountDiskDialog *>(manager->CurDialog()) && ShownLine(0) == "MOUNT DISK:" &&
                   ShownLine(1).rfind(MainDiskLine(), 0) == 0;
        });
    }
    std::string MainDiskLine() const
    {
        FileVolume *v = fs->Volume(kBay);
        return v ? std::string(v->DriveLabel()) + ":" : std::string("?");
    }
};

TEST_F(MountDiskPage, TheMainDiskIsMountedAndItsProjectLoaded)
{
    ASSERT_FALSE(engine->MountedFlag());
    RunPage([&] {
        ASSERT_TRUE(ChooserShown()) << ShownLine(0) << "/" << ShownLine(1) << " for " << MainDiskLine();
        Tap(panelkey::kEnter);
    });
    EXPECT_TRUE(engine->MountedFlag()) << log.Text();
    EXPECT_NE(controller->ProjectLoaded(), 0);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    // The mount's save of the state: the system file and its recovery copy
    // are on the disk.
    const std::set<std::string> files = Files();
    int system = 0;
    for (const std::string &f : files)
        system += f.rfind("::/PROJECTS/SYSTEM.", 0) == 0 || f.rfind("::/RECOVERY/SYSTEM.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(system, 2) << ::testing::PrintToString(files);
    Fsck();

    // Mounted already: ENTER closes the page and nothing is done.
    const std::set<std::string> mounted = Files();
    const std::string before = log.Text();
    RunPage([&] {
        ASSERT_TRUE(ChooserShown());
        Tap(panelkey::kEnter);
    });
    EXPECT_TRUE(engine->MountedFlag());
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    EXPECT_EQ(log.Text().substr(before.size()).find("MOUNTING"), std::string::npos);
    EXPECT_EQ(Files(), mounted);
}

TEST_F(MountDiskPage, AConfiguredMirrorAsksToSwitchAndYesKeepsTheMainDiskAlone)
{
    ::Prefs *prefs = controller->Prefs();
    prefs->DualDiskMirrorID(0x80 | 5);
    RunPage([&] {
        ASSERT_TRUE(ChooserShown());
        Tap(panelkey::kEnter);
        ASSERT_TRUE(morva::test::WaitUntil([&] {
            return ShownLine(0).rfind("SWITCH TO ID ", 0) == 0 && theDisplay->Lcd()->CursorFlag();
        })) << ShownLine(0);
        EXPECT_EQ(Top(), "MountDiskConfirmDialog(3, 1)");
        EXPECT_EQ(ShownLine(1), "    NO    YES");
        Tap(panelkey::kRight);
        Tap(panelkey::kEnter);
    });
    EXPECT_EQ(prefs->DualDiskMirrorID(), 5);
    EXPECT_EQ(prefs->SingleDiskConfigID(), kBay);
    char device[FileSystem::kNameSize] = {};
    fs->GetDeviceName(kBay, device);
    EXPECT_STREQ(prefs->SingleDiskConfigName(), device);
    EXPECT_TRUE(engine->MountedFlag()) << log.Text();
    EXPECT_NE(controller->ProjectLoaded(), 0);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
    // No mirror question: the mirror is no longer asked for.
    EXPECT_EQ(log.Text().find("MIRROR DISK?"), std::string::npos);
    Fsck();
}

}  // namespace
}  // namespace mountimage
