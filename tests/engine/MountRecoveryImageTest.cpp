// Record recovery's pages after a mount, on a disk image with the real
// engine: the room the system volume must have, and the question when the
// save volume was left open by a recording. mdir judges that the pages
// which let the disks go write nothing to them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "MountImageFixture.h"
#include "dialog/DiskNotClosedDialog.h"
#include "engine/RI8.h"
#include "filelib/BootSector.h"
#include "filelib/Fat32Volume.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"

namespace mountimage {
namespace {

using morva::test::ShownLine;

class MountRecovery : public MountImageTest {};

// With record recovery on, the system volume must hold the cluster map of
// the save volume (4 bytes a cluster, 3 more) and 32 MiB besides. One byte
// short: the low-space notice, then where to make room, then the disks are
// let go without a save and no project loads. Exactly enough: recovery is
// enabled and the project loads.
TEST_F(MountRecovery, TheSystemVolumeMustHoldTheClusterMapAndThirtyTwoMegabytes)
{
    const struct {
        const char *what;
        long long extra;
        std::vector<Step> pages;
        bool mounted;
    } rows[] = {
        {"one byte short",
         -1,
         {{"RECORD RECOVERY", "SPACE TOO LOW!", {panelkey::kEnter}},
          {"DELETE FILES IN", "D:Archive", {panelkey::kEnter}}},
         false},
        {"exactly enough", 0, {{"RECORD RECOVERY", "ENABLED!", {panelkey::kEnter}}}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
        FileVolume *save = engine->SaveVolume();
        ASSERT_NE(save, nullptr);
        ASSERT_NE(save->BootSector(), nullptr);
        const long long clusters = (long long)save->BootSector()->NumClusters();
        ASSERT_GT(clusters, 0);
        ASSERT_NO_FATAL_FAILURE(BootFree((clusters + 3) * 4 + 33554432 + row.extra));
        MORVA_useCFTFlag = 1;
        const std::set<std::string> before = Files();
        ASSERT_EQ(controller->ProjectLoaded(), 0);
        const int enabled = log.Count("CFT is enabled");
        EXPECT_EQ(Run([&] { return asker->CommonAfterMount(0, 2, 0, 1); }, row.pages), 0);
        MORVA_useCFTFlag = 0;
        EXPECT_EQ(manager->CurDialog(), asker) << Top();
        EXPECT_EQ(engine->MountedFlag(), row.mounted);
        EXPECT_EQ(controller->ProjectLoaded() != 0, row.mounted) << log.Text();
        EXPECT_EQ(log.Count("CFT is enabled"), enabled + (row.mounted ? 1 : 0));
        if (!row.mounted) {
            EXPECT_EQ(Files(), before);
        }
        if (engine->MountedFlag()) {
            ASSERT_EQ(controller->Unmount(0, 0), err::NoError);
        }
    }
    Fsck();
}

// The save volume was left open by a recording. IGNORE, then YES twice,
// uses the disk as it is: closed and the project loaded. IGNORE then NO,
// or RECOVER, lets the disks go without writing to them; RECOVER on this
// unit's disk offers its recovery files for saving, on another unit's disk
// sends the user back to that unit.
TEST_F(MountRecovery, ADiskLeftOpenByARecording)
{
    ASSERT_NO_FATAL_FAILURE(Format(nullptr, true));
    const Step unsaved{"UNSAVED DATA:", "RECOVER IGNORE", {panelkey::kEnter}};
    const Step ignore{"UNSAVED DATA:", "RECOVER IGNORE", {panelkey::kRight, panelkey::kEnter}};
    const Step sure{"ARE YOU SURE?", "    NO    YES", {panelkey::kRight, panelkey::kEnter}};
    const struct {
        const char *what;
        const char *recorder;  // the unit that left the disk open; null: this one
        std::vector<Step> pages;
        std::string lastPage;  // a page the sequence waits on, answered with ENTER
        bool mounted;
    } rows[] = {
        {"IGNORE, YES, YES: used as it is",
         nullptr,
         {ignore, {"MOUNT DISK LOSE", "AUDIO? NO YES", {panelkey::kRight, panelkey::kEnter}}, sure},
         "",
         true},
        {"IGNORE, NO: let go", nullptr, {ignore, {"MOUNT DISK LOSE", "AUDIO? NO YES", {panelkey::kEnter}}}, "", false},
        {"RECOVER on this unit's disk", nullptr, {unsaved}, "SaveCFTRecoveryFilesDialog(1)", false},
        {"RECOVER on another unit's disk",
         "KqOTHER",
         {unsaved, {" RETURN DISK TO", "KqOTHER", {panelkey::kEnter}}},
         "",
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
        FileVolume *save = engine->SaveVolume();
        ASSERT_NE(save, nullptr);
        Fat32Volume::UnitIdentifier(row.recorder);
        save->OpenForCFT();
        Fat32Volume::UnitIdentifier(nullptr);
        char mark[40] = {};
        ASSERT_FALSE(save->ClosedForCFT(mark));
        const std::set<std::string> before = Files();
        ASSERT_EQ(controller->ProjectLoaded(), 0);
        int after = -1;
        if (row.lastPage.empty()) {
            after = Run([&] { return asker->CommonAfterMount(0, 2, 0, 1); }, row.pages);
        } else {
            std::atomic<bool> done{false};
            std::thread t([&] {
                after = asker->CommonAfterMount(0, 2, 0, 1);
                done = true;
            });
            for (const Step &page : row.pages) {
                EXPECT_TRUE(morva::test::WaitUntil([&] { return ShownLine(0) == page.line0; })) << ShownLine(0);
                for (unsigned key : page.keys)
                    Tap(key);
            }
            EXPECT_TRUE(morva::test::WaitUntil([&] { return Top() == row.lastPage; })) << Top();
            // ENTER on the chosen volume opens its folder chooser, whose
            // CANCEL closes the chain.
            Tap(panelkey::kEnter);
            EXPECT_TRUE(morva::test::WaitUntil([&] { return Top().rfind("SaveCFTExploreDirDialog(", 0) == 0; }))
                << Top();
            Tap(panelkey::kCancel);
            EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); }));
            t.join();
        }
        EXPECT_EQ(after, 0);
        EXPECT_EQ(manager->CurDialog(), asker) << Top();
        EXPECT_EQ(engine->MountedFlag(), row.mounted) << log.Text();
        EXPECT_EQ(controller->ProjectLoaded() != 0, row.mounted);
        if (row.mounted) {
            FileVolume *used = engine->SaveVolume();
            ASSERT_NE(used, nullptr);
            EXPECT_TRUE(used->ClosedForCFT(mark)) << mark;
            ASSERT_EQ(controller->Unmount(0, 0), err::NoError);
        } else {
            EXPECT_EQ(Files(), before);
        }
    }
}

// The question cannot be left without a choice: the cancel keys and
// MENU/PREV leave it on top.
TEST_F(MountRecovery, TheUnsavedDataQuestionIgnoresTheCancelKeys)
{
    std::atomic<bool> done{false};
    Dialog *page = new DiskNotClosedDialog(0);
    std::thread t([&] {
        manager->PushDialog(page);
        manager->ProcessDialog();
        done = true;
    });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return ShownLine(0) == "UNSAVED DATA:"; })) << ShownLine(0);
    for (unsigned key : {panelkey::kCancel, panelkey::kMenuEscFP, panelkey::kMenuPrev})
        Tap(key);
    Tap(panelkey::kRight);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return theDisplay->Lcd()->CursorFlag() != 0; }));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(manager->CurDialog(), page) << Top();
    // IGNORE, then NO: nothing is mounted, so nothing is let go.
    Tap(panelkey::kEnter);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return ShownLine(0) == "MOUNT DISK LOSE"; })) << ShownLine(0);
    Tap(panelkey::kEnter);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); }));
    t.join();
    EXPECT_EQ(manager->CurDialog(), asker) << Top();
}

}  // namespace
}  // namespace mountimage
