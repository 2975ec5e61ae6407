// The front-panel mount and unmount on a disk image with the real engine
// and a running controller: the identity of the save disk and the slots,
// a system file of another generation, a volume record recovery left open,
// and the quick unmount against the shut-down, judged by mdir and fsck.fat.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "MountImageFixture.h"
#include "engine/RI8.h"
#include "filelib/BootSector.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/ErrorCodes.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"

namespace mountimage {
namespace {

class MountImage : public MountImageTest {
protected:
    unsigned long SaveVolumeNumber() const
    {
        FileVolume *save = engine->SaveVolume();
        return save && save->BootSector() ? save->BootSector()->VolumeNumber() : 0;
    }
};

// A disk whose volume number is not the one the preferences remember is
// another save disk: project 1 loads whatever the preference said, the
// slot's change is logged and the clipboard and edit data are reset; the
// same disk mounted again changes nothing.
TEST_F(MountImage, ASaveDiskOfAnotherVolumeNumberLoadsProjectOne)
{
    ::Prefs *prefs = controller->Prefs();
    prefs->CurProject(5);
    prefs->LastSaveID(0x0BADF00Dul);
    prefs->LastVolumeID(kBay, 0x0BADF00Dul);
    const Mounted m = RemoteMount();
    EXPECT_EQ(m.mount, 0) << log.Text();
    EXPECT_EQ(m.after, 0);
    ASSERT_TRUE(engine->MountedFlag());
    const unsigned long number = SaveVolumeNumber();
    ASSERT_NE(number, 0x0BADF00Dul);
    EXPECT_EQ(prefs->CurProject(), 1);
    EXPECT_EQ(prefs->LastSaveID(), number);
    EXPECT_EQ(prefs->LastVolumeID(kBay), number);
    EXPECT_EQ(log.Count("ID=3 Config Change!"), 1) << log.Text();
    EXPECT_EQ(log.Count("Resetting undo + clipboard state"), 1);
    EXPECT_EQ(manager->CurDialog(), asker) << Top();

    ASSERT_EQ(controller->Unmount(0, 0), err::NoError);
    const Mounted again = RemoteMount();
    EXPECT_EQ(again.mount, 0);
    EXPECT_EQ(again.after, 0);
    EXPECT_EQ(log.Count("Config Change!"), 1) << log.Text();
    EXPECT_EQ(prefs->LastSaveID(), number);
    Fsck();
}

// A system file of another generation on the disk: the mount is refused
// with its page, the disk is let go and the file is left as it was.
TEST_F(MountImage, ASystemOfAnotherGenerationIsRefusedAndLeftAlone)
{
    std::string old(68, '\0');
    old[0] = char(288 & 0xFF);
    old[1] = char(288 >> 8);
    ASSERT_NO_FATAL_FAILURE(Format([&](FileVolume *v) { Plant(v, "\\PROJECTS\\SYSTEM.BIN", old); }));
    ASSERT_EQ(Files().count("::/PROJECTS/SYSTEM.BIN 68"), 1u);
    int mount = -1, after = -1;
    (void)Run(
        [&] {
            mount = asker->CommonMount(0);
            after = asker->CommonAfterMount(mount, 0, 0, 0);
            return 0;
        },
        {});
    EXPECT_EQ(mount, err::WrongOpSystem) << log.Text();
    EXPECT_EQ(after, 0);
    EXPECT_EQ(Top(), "MessageDialog(\"WRONG OP SYS S/W\", \"PRESS ANY BUTTON\", 2)");
    EXPECT_FALSE(engine->MountedFlag());
    EXPECT_EQ(log.Count("GotoProject"), 0);
    // The other generation's file is left as it was, and nothing of this
    // generation is written beside it.
    const std::set<std::string> left = Files();
    EXPECT_EQ(left.count("::/PROJECTS/SYSTEM.BIN 68"), 1u) << ::testing::PrintToString(left);
    for (const std::string &f : left)
        EXPECT_EQ(f.find("PROJ0"), std::string::npos) << f;
    Fsck();
}

// A volume record recovery left open: closed without a question when the
// audio folder matches or recovery is not handled, else the disk-not-closed
// page at the chain level and no project load.
TEST_F(MountImage, AVolumeLeftOpenByRecordRecovery)
{
    ASSERT_NO_FATAL_FAILURE(Format(nullptr, true));
    const struct {
        const char *what;
        int useRecovery, audioMatch, handleRecovery;
        bool closed;
        std::string page;
        const char *line;
    } cases[] = {
        {"recovery not handled: closed", 0, 0, 0, true, "", "CFT: Mount closing the volume"},
        {"recovery on, audio folder matches: closed", 1, 1, 0, true, "", "CFT: Audio dir matches"},
        {"recovery off, handled: the disk-not-closed page", 0, 0, 1, false, "DiskNotClosedDialog(0)",
         "CFT: Audio volume not closed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(controller->Mount(), err::NoError) << log.Text();
        FileVolume *save = engine->SaveVolume();
        ASSERT_NE(save, nullptr);
        save->OpenForCFT();
        char mark[40] = {};
        ASSERT_FALSE(save->ClosedForCFT(mark));
        save->AudioDirMatch(c.audioMatch);
        MORVA_useCFTFlag = c.useRecovery;
        const int loadsBefore = log.Count("GotoProject");
        const int linesBefore = log.Count(c.line);
        std::vector<Step> steps;
        if (c.useRecovery)
            steps.push_back({"RECORD RECOVERY", "ENABLED!", {panelkey::kEnter}});
        int after = -1;
        if (c.page.empty()) {
            after = Run([&] { return asker->CommonAfterMount(0, 2, 0, c.handleRecovery); }, steps);
        } else {
            // The page is modal: the sequence waits on it until it closes.
            // IGNORE, then NO: the disks are let go as they are.
            std::atomic<bool> done{false};
            std::thread t([&] {
                after = asker->CommonAfterMount(0, 2, 0, c.handleRecovery);
                done = true;
            });
            EXPECT_TRUE(morva::test::WaitUntil([&] { return Top() == c.page; })) << Top();
            Tap(panelkey::kRight);
            Tap(panelkey::kEnter);
            EXPECT_TRUE(morva::test::WaitUntil([&] { return Top() == "ConfirmDiskNotClosedDialog(1)"; })) << Top();
            Tap(panelkey::kEnter);
            EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); }));
            t.join();
            EXPECT_EQ(log.Count("GotoProject"), loadsBefore);
            EXPECT_FALSE(engine->MountedFlag());
        }
        EXPECT_EQ(after, 0);
        if (!engine->MountedFlag()) {
            EXPECT_EQ(log.Count(c.line), linesBefore + 1) << log.Text();
            EXPECT_EQ(manager->CurDialog(), asker) << Top();
            MORVA_useCFTFlag = 0;
            continue;
        }
        EXPECT_EQ(save->ClosedForCFT(mark), c.closed);
        EXPECT_EQ(log.Count(c.line), linesBefore + 1) << log.Text();
        EXPECT_EQ(manager->CurDialog(), asker) << Top();
        MORVA_useCFTFlag = 0;
        save->CloseForCFT();
        ASSERT_EQ(controller->Unmount(0, 0), err::NoError);
    }
    // fsck.fat is no judge here: every file of this layout takes whole
    // metaclusters, a chain it reads as too long for the file.
}

// The quick unmount stops and lets the disks go without writing a file;
// any other kind saves the state on the way down.
TEST_F(MountImage, TheQuickUnmountWritesNothingAndTheShutdownSaves)
{
    // A project's changes are pending at each unmount.
    const auto projectFiles = [](const std::set<std::string> &files) {
        int n = 0;
        for (const std::string &f : files)
            n += f.rfind("::/PROJECTS/PROJ01.", 0) == 0 ? 1 : 0;
        return n;
    };
    Mounted m = RemoteMount();
    ASSERT_EQ(m.mount, 0) << log.Text();
    controller->MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    const std::set<std::string> mounted = Files();
    ASSERT_EQ(projectFiles(mounted), 0) << ::testing::PrintToString(mounted);
    EXPECT_EQ(Run([&] { return asker->CommonUnmount(0, 0, 4); }, {}), 0);
    EXPECT_FALSE(engine->MountedFlag());
    EXPECT_EQ(Files(), mounted);
    Fsck();

    m = RemoteMount();
    ASSERT_EQ(m.mount, 0) << log.Text();
    controller->MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    EXPECT_EQ(Run([&] { return asker->CommonUnmount(0, 0, 0); }, {}), 0);
    EXPECT_FALSE(engine->MountedFlag());
    const std::set<std::string> saved = Files();
    EXPECT_GT(projectFiles(saved), 0) << ::testing::PrintToString(saved);
    Fsck();
}

// The project the preferences name cannot be read any more (its file and
// its recovery copy cut short by another machine): the remote mount leaves
// the disks mounted and offers the project chooser under the message.
TEST_F(MountImage, AProjectThatCannotLoadOffersTheChooser)
{
    Mounted m = RemoteMount();
    ASSERT_EQ(m.mount, 0) << log.Text();
    controller->MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    ASSERT_EQ(Run([&] { return asker->CommonUnmount(0, 0, 0); }, {}), 0);
    const std::string cut = platform::FolderPath(platform::Folder::Devices) + "/cut.bin";
    int status = 0;
    std::string said = nativetest::Run(
        "python3 -c \"import struct; open('" + cut + "','wb').write(struct.pack('<I', 292) + bytes(3))\"", &status);
    ASSERT_EQ(status, 0) << said;
    for (const char *copy : {"::/PROJECTS/PROJ01.BIN", "::/RECOVERY/PROJ01.BIN"}) {
        said = nativetest::Mtools("mcopy -o", image, cut + " " + copy, &status);
        ASSERT_EQ(status, 0) << said;
    }
    ASSERT_EQ(controller->Prefs()->CurProject(), 1);

    m = RemoteMount();
    EXPECT_EQ(m.mount, 0);
    EXPECT_EQ(m.after, 0);
    EXPECT_TRUE(engine->MountedFlag());
    EXPECT_EQ(Top(), "MessageDialog(\"CAN'T LOAD PROJ\", \"SELECT ANOTHER\", 0)") << log.Text();
    manager->PopDialogs(1);
    EXPECT_EQ(Top().rfind("GotoProjectDialog(0, 0", 0), 0u) << Top();
    Fsck();
}

// The current project plays a take the disk does not hold: after the mount
// the project check finds it; the disk initialisation (origin 3) gets the
// status and no page, the front panel (origin 0) is asked whether to view
// the errors and YES opens the check page over the asker.
TEST_F(MountImage, AProjectWithErrorsAsksToViewThemOrGivesItsStatus)
{
    Mounted m = RemoteMount();
    ASSERT_EQ(m.mount, 0) << log.Text();
    ASSERT_NE(controller->Song(), nullptr);
    controller->Song()->RegionList(5)->AddTail(new Region(SampleNumber::ZeroBias() + SampleNumber(4800),
                                                          FileID(0x105ul), SampleNumber(0), SampleNumber(96000)),
                                               DelRegion);
    controller->MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    ASSERT_EQ(Run([&] { return asker->CommonUnmount(0, 0, 0); }, {}), 0);

    ASSERT_EQ(controller->Mount(), err::NoError);
    EXPECT_EQ(Run([&] { return asker->CommonAfterMount(0, 3, 0, 0); }, {}), err::ProjectLoadError) << log.Text();
    EXPECT_EQ(manager->CurDialog(), asker) << Top();

    const Step view{"PROJ HAS ERRORS", "VIEW?   NO YES", {panelkey::kEnter}};
    EXPECT_EQ(Run([&] { return asker->CommonAfterMount(0, 0, 0, 0); }, {view}), 0);
    EXPECT_EQ(Top(), "CheckPlaylistsDialog(1, 2)");
}

}  // namespace
}  // namespace mountimage
