// A disk exchanged under a mounted volume, found by the folder check of a
// save: the next root tick counts the disk-write errors, lets the disks go
// and asks for a restart; the files saved before stay on the disk as they
// were, by mdir and fsck.fat.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "MountImageFixture.h"
#include "menu/MainDialog.h"

extern std::atomic<int> FILEDIR_HackSwapCount;

namespace mountimage {
namespace {

class HotSwapImage : public MountImageTest {
protected:
    void TickRoot() { manager->HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0)); }
    // The page on top as "LINE0/LINE1".
    std::string Page() const
    {
        auto *text = dynamic_cast<TwoLineText *>(manager->CurDialog());
        return text ? std::string(text->Line(0)) + "/" + text->Line(1) : Top();
    }
};

TEST_F(HotSwapImage, TheNextRootTickUnmountsAndAsksForARestart)
{
    const Mounted m = RemoteMount();
    ASSERT_EQ(m.mount, 0) << log.Text();
    controller->MarkDirty(Controller::kDirtyProject | 4);
    ASSERT_EQ(controller->SaveState(0), err::NoError) << log.Text();
    const std::set<std::string> saved = Files();
    ASSERT_FALSE(saved.empty());
    manager->PopDialogs(2);
    Dialog *root = MainDialog::Make();
    manager->PushDialog(root);
    TickRoot();
    ASSERT_EQ(manager->CurDialog(), root) << Top();

    // Another disk in the drive: its project folder is not the one the
    // volume read at the mount.
    int status = 0;
    const std::string said = nativetest::Run(
        "python3 " MORVA_SOURCE_DIR "/tests/engine/scripts/exchange_folder.py " + image + " 32 PROJECTS", &status);
    ASSERT_EQ(status, 0) << said;
    int written[3];
    for (int v = 0; v < 3; ++v)
        written[v] = engine->ErrorDiskWrite(v);
    EXPECT_NE(controller->SaveAll(0), err::NoError);
    EXPECT_EQ(FILEDIR_HackSwapCount.load(), 1) << log.Text();
    EXPECT_EQ(log.Count("CheckHotSwap: entry(PROJECTS)"), 1) << log.Text();

    TickRoot();
    EXPECT_EQ(FILEDIR_HackSwapCount.load(), 0);
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(engine->ErrorDiskWrite(v), written[v] + 1) << v;
    EXPECT_FALSE(engine->MountedFlag());
    EXPECT_EQ(engine->Volume(kBay), nullptr);
    TickRoot();
    EXPECT_EQ(Page(), "HOT SWAP ERROR!/POWER OFF&REBOOT");
    manager->PopDialogs(1);
    TickRoot();
    EXPECT_EQ(manager->CurDialog(), root) << "shown once: " << Page();
    EXPECT_EQ(Files(), saved);
}

}  // namespace
}  // namespace mountimage
