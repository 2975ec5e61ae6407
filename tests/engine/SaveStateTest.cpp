// Saving the recorder state on a native volume mounted through the engine:
// what save state and save all write (mdir lists the folders, fsck.fat
// checks the volume), the refusal before any load, renaming project files,
// the flatten folder clean-up, and faults of the disk that keep the old
// files readable and the marks set until a later save succeeds.
#include <gtest/gtest.h>

#include <string>

#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "control/StateFiles.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "rtx/ErrorCodes.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"

namespace statefilestest {
namespace {

using Names = std::set<std::string>;

class SaveStateTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        controller.Prefs()->CurProject(7);
        system.Projects()->GetProject(7)->Name("SEVEN");
        system.Projects()->GetProject(7)->Timestamp();
    }
    // The current project loaded (a new one: no file yet), so that save
    // state may write it.
    void LoadCurrent() { ASSERT_EQ(controller.LoadProject(7, 1, nullptr, 0, 0), err::NoError); }
};

TEST_F(SaveStateTest, BeforeAnyLoadOnlyTheProjectIsRefused)
{
    controller.MarkDirty(Controller::kDirtyProject);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(controller.DoSaveState(0), err::NoError);
        EXPECT_EQ(log.Count("SaveState( dirtyMask=01H ) aborted since no song was "
                            "ever loaded for PROJ07"),
                  1)
            << log.Text();
        EXPECT_EQ(controller.DirtyMask(), 0);
        EXPECT_TRUE(Listing("PROJECTS").empty());
    }
    // Marked system changes are still written.
    controller.MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    EXPECT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(controller.DirtyMask(), 0);
    EXPECT_EQ(Listing("PROJECTS"), Names{"SYSTEM.BIN"});
    EXPECT_EQ(Listing("RECOVERY"), Names{"SYSTEM.BIN"});
    ExpectClean();
}

TEST_F(SaveStateTest, SavingTheProjectAlsoWritesTheSystem)
{
    LoadCurrent();
    // An empty mask checks nothing and writes nothing.
    {
        morva::test::LogCapture log;
        EXPECT_EQ(controller.DoSaveState(0), err::NoError);
        EXPECT_EQ(log.Count("Saving state ..."), 0);
    }
    controller.MarkDirty(Controller::kDirtyProject);
    morva::test::LogCapture log;
    EXPECT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(log.Count("Saving state ..."), 1);
    EXPECT_EQ(controller.DirtyMask(), 0);
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ07.BIN", "SYSTEM.BIN"}));
    EXPECT_EQ(Listing("RECOVERY"), (Names{"PROJ07.BIN", "SYSTEM.BIN"}));
    ExpectClean();
    System back;
    int loaded = 0;
    ASSERT_EQ(M_LoadSystem(&back, vol, RecordPaths{nullptr, nullptr, "\\PROJECTS\\SYSTEM.BIN"}, &loaded), 0);
    EXPECT_STREQ(back.Projects()->GetProject(7)->Name(), system.Projects()->GetProject(7)->Name());
}

TEST_F(SaveStateTest, SaveAllWritesOnlyProjectsWithoutATextFile)
{
    LoadCurrent();
    for (int n : {3, 4, 5}) {
        system.Projects()->GetProject(n)->Name("OTHER");
        system.Projects()->GetProject(n)->Timestamp();
    }
    // Project 3 already has its text file; 4 and 5 have binary ones.
    ::Song other(SampleNumber(0), 0, "OTHER");
    ASSERT_EQ(M_SaveProject(3, &other, vol, 1, RecordPaths{nullptr, "\\PROJECTS\\PROJ03.TXT", nullptr}, {}), 0);
    ASSERT_EQ(M_SaveProject(4, &other, vol, 0, RecordPaths{nullptr, nullptr, "\\PROJECTS\\PROJ04.BIN"}, {}), 0);
    ASSERT_EQ(M_SaveProject(5, &other, vol, 0, RecordPaths{nullptr, nullptr, "\\PROJECTS\\PROJ05.BIN"}, {}), 0);
    const std::string before = Type("PROJECTS/PROJ03.TXT");
    morva::test::LogCapture log;
    EXPECT_EQ(controller.DoSaveAll(1), err::NoError) << log.Text();
    EXPECT_EQ(Type("PROJECTS/PROJ03.TXT"), before);
    EXPECT_EQ(log.Count("PROJ03"), 0) << log.Text();
    EXPECT_EQ(controller.DirtyMask(), 0);
    ExpectClean();
}

TEST_F(SaveStateTest, SaveAllStopsAtAProjectThatFailsToLoad)
{
    LoadCurrent();
    for (int n : {3, 4}) {
        system.Projects()->GetProject(n)->Name("OTHER");
        system.Projects()->GetProject(n)->Timestamp();
    }
    // Project 3's only file is damaged: its load fails, so project 4 and
    // the system keep what they have.
    Plant("\\PROJECTS\\PROJ03.BIN", Python("struct.pack('<I', 292) + bytes(3)"));
    ::Song other(SampleNumber(0), 0, "OTHER");
    ASSERT_EQ(M_SaveProject(4, &other, vol, 0, RecordPaths{nullptr, nullptr, "\\PROJECTS\\PROJ04.BIN"}, {}), 0);
    EXPECT_NE(controller.DoSaveAll(1), err::NoError);
    const Names names = Listing("PROJECTS");
    EXPECT_EQ(names.count("PROJ04.TXT"), 0u);
    EXPECT_EQ(names.count("PROJ04.BIN"), 1u);
    EXPECT_EQ(names.count("SYSTEM.TXT"), 0u);
    EXPECT_NE(controller.DirtyMask() & Controller::kDirtySystem, 0);
}

TEST_F(SaveStateTest, RenamingWhereOnlyTheRecoveryCopyExists)
{
    ::Song song(SampleNumber(0), 0, "MOVED");
    ASSERT_EQ(M_SaveProject(8, &song, vol, 0, RecordPaths{nullptr, nullptr, "\\RECOVERY\\PROJ08.BIN"}, {}), 0);
    ASSERT_EQ(M_SaveProject(9, &song, vol, 0, RecordPaths{nullptr, nullptr, "\\PROJECTS\\PROJ09.BIN"}, {}), 0);
    EXPECT_EQ(controller.RenameProj(8, 12), err::NoError);
    EXPECT_EQ(Listing("RECOVERY"), Names{"PROJ12.BIN"});
    EXPECT_EQ(Listing("PROJECTS"), Names{"PROJ09.BIN"});
    ExpectClean();
}

TEST_F(SaveStateTest, TheFlattenFolderIsKeptRightAfterAFlatten)
{
    LoadCurrent();
    system.Flats()->FlatName(7, "P007_SEVEN");
    // The flatten makes its folder with a long name (an audio volume's
    // plain folder names are cut to 8 characters).
    ASSERT_EQ(vol->CreateDir("\\USER\\P007_SEVEN", 17, true), 0);
    ASSERT_TRUE(vol->IsFile("\\USER\\P007_SEVEN", 0x20));
    auto deletions = [&] {
        int n = 0;
        for (const auto &call : controller.Calls())
            if (std::string(call.name) == "DeleteFlattenFolderFiles" && call.words.at(0) == 7)
                ++n;
        return n;
    };
    // Right after the flatten: the project changed, the folder stays.
    controller.FlattenCleanupFlag(0);
    controller.FlattenedProjDirty(1);
    controller.MarkDirty(Controller::kDirtyProject);
    ASSERT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(deletions(), 0);
    // Changed again: the next save deletes the flattened files.
    controller.MarkDirty(Controller::kDirtyProject);
    ASSERT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(deletions(), 1);
    EXPECT_EQ(controller.FlattenedProjDirty(), 0);
}

// A full volume: the save fails, the old files stay readable and the marks
// stay, and the next save succeeds once there is room again.
TEST_F(SaveStateTest, AFullVolumeKeepsTheOldFilesAndTheMarks)
{
    LoadCurrent();
    controller.MarkDirty(Controller::kDirtyProject);
    ASSERT_EQ(controller.DoSaveState(0), err::NoError);
    const std::string project = Type("PROJECTS/PROJ07.BIN");
    const std::string systemFile = Type("PROJECTS/SYSTEM.BIN");

    ASSERT_EQ(vol->ReserveFile("\\FILL", vol->FreeBytes()), 0);
    controller.Song()->Name("CHANGED");
    controller.MarkDirty(Controller::kDirtyProject);
    morva::test::LogCapture log;
    EXPECT_NE(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(log.Count(std::string("Can't save ") + vol->DriveLetter() + ":\\PROJECTS\\PROJ07.BIN ["), 1)
        << log.Text();
    EXPECT_NE(controller.DirtyMask() & Controller::kDirtyProject, 0);
    EXPECT_EQ(Type("PROJECTS/PROJ07.BIN"), project);
    EXPECT_EQ(Type("PROJECTS/SYSTEM.BIN"), systemFile);
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ07.BIN", "SYSTEM.BIN"}));

    ASSERT_EQ(vol->RemoveFile("\\FILL"), 0);
    EXPECT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(controller.DirtyMask(), 0);
    EXPECT_NE(Type("PROJECTS/PROJ07.BIN"), project);
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ07.BIN", "SYSTEM.BIN"}));
    ExpectClean();
}

// The disk refuses every write while the project is saved: the save fails,
// the old files stay as they were, no temporary file is left and the
// marks stay until a later save succeeds.
TEST_F(SaveStateTest, AWriteErrorKeepsTheOldFilesAndTheMarks)
{
    LoadCurrent();
    controller.MarkDirty(Controller::kDirtyProject);
    ASSERT_EQ(controller.DoSaveState(0), err::NoError);
    const std::string project = Type("PROJECTS/PROJ07.BIN");
    const std::string systemFile = Type("PROJECTS/SYSTEM.BIN");

    auto drive =
        std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(nativeengine::kDiskPath));
    ASSERT_TRUE(drive);
    // Every write to the disk fails from here.
    drive->SetWriteProtected(true);
    controller.Song()->Name("CHANGED");
    controller.MarkDirty(Controller::kDirtyProject);
    morva::test::LogCapture log;
    EXPECT_NE(controller.DoSaveState(0), err::NoError) << log.Text();
    EXPECT_NE(controller.DirtyMask() & Controller::kDirtyProject, 0);
    // What the volume holds in memory after the failure, written back
    // once the disk takes writes again: the old files, no temporary one.
    drive->SetWriteProtected(false);
    EXPECT_EQ(Type("PROJECTS/PROJ07.BIN"), project);
    EXPECT_EQ(Type("PROJECTS/SYSTEM.BIN"), systemFile);
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ07.BIN", "SYSTEM.BIN"}));
    ExpectClean();

    EXPECT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(controller.DirtyMask(), 0);
    EXPECT_NE(Type("PROJECTS/PROJ07.BIN"), project);
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ07.BIN", "SYSTEM.BIN"}));
    ExpectClean();
}

// The new project file cannot take its name (a folder holds it): the save
// fails, the system file is not rewritten, the marks stay, and the next
// save once the name is free writes both and leaves no temporary file.
TEST_F(SaveStateTest, ARefusedRenameKeepsTheOldFilesAndTheMarks)
{
    LoadCurrent();
    controller.MarkDirty(Controller::kDirtySystem);
    ASSERT_EQ(controller.DoSaveState(0), err::NoError);
    const std::string systemFile = Type("PROJECTS/SYSTEM.BIN");
    ASSERT_EQ(vol->CreateDir("\\PROJECTS\\PROJ07.BIN", 0, true), 0);

    system.Projects()->GetProject(7)->Name("RENAMED");
    controller.MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    {
        morva::test::LogCapture log;
        EXPECT_NE(controller.DoSaveState(0), err::NoError);
        EXPECT_EQ(log.Count(std::string("Can't save ") + vol->DriveLetter() + ":\\PROJECTS\\PROJ07.BIN ["), 1)
            << log.Text();
    }
    EXPECT_EQ(controller.DirtyMask() & (Controller::kDirtyProject | Controller::kDirtySystem),
              Controller::kDirtyProject | Controller::kDirtySystem);
    EXPECT_EQ(Type("PROJECTS/SYSTEM.BIN"), systemFile);
    EXPECT_TRUE(vol->IsFile("\\PROJECTS\\PROJ07.BIN", 0x20));
    // The new record stays in its temporary file, not lost.
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ07.TMP", "SYSTEM.BIN"}));
    ExpectClean();

    ASSERT_EQ(vol->RemoveDir("\\PROJECTS\\PROJ07.BIN", 1, false), 0);
    EXPECT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_EQ(controller.DirtyMask(), 0);
    EXPECT_NE(Type("PROJECTS/SYSTEM.BIN"), systemFile);
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ07.BIN", "SYSTEM.BIN"}));
    ExpectClean();
}

}  // namespace
}  // namespace statefilestest
