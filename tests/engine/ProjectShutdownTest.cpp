// Save, shut down, start again, on a unit with two disks: the recording
// disk (mounted by the engine) and a second one holding a project of the
// same number that must not be read. A project with regions on several
// tracks, names, notes, locate points and undo levels is saved by the
// shut-down; a new controller and engine then mount the disk, load the
// system and go to the project. The song's text export (written by the
// project file layer, read back by mtools) must equal the one taken before
// the shut-down byte for byte, and saving the unchanged project again must
// leave its binary files byte-identical (mcopy, then compared).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "control/StateFiles.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "settings/Options.h"

namespace statefilestest {
namespace {

constexpr int kProject = 7;
constexpr int kSecondID = 4;

class ProjectShutdownTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        (void)engine->TracksPerDisk(48);  // one disk carries every track
        controller.ConvertMask(0);
        Grafix::Create(0);
        other = FormatSecondDisk(kSecondID);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(vol->CreateDir("\\EXPORT", 2, false), 0);
        // The preferences are saved with the state, into the home.
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome) + "/morva");
    }
    void TearDown() override
    {
        Grafix::Quit();
        StateFilesTest::TearDown();
    }
    std::string MoreDisks(int *count) override { return SecondDisk(count); }

    static Region *Take(long long at, unsigned long file, long long length)
    {
        return new Region(SampleNumber::ZeroBias() + SampleNumber(at), FileID(file), SampleNumber(0),
                          SampleNumber(length));
    }
    // Regions on four tracks, the tracks' names and
    // notes, three locate points and two undo levels.
    static void Fill(Song &song)
    {
        song.ProjNotes(0, "Recorded on the first day");
        for (int track : {0, 5, 17, 40}) {
            song.RegionList(track)->AddTail(Take(4800 * (track + 1), 0x200ul + unsigned(track), 96000), DelRegion);
            song.RegionList(track)->AddTail(Take(480000 + track, 0x300ul + unsigned(track), 48000), DelRegion);
        }
        song.TrackName(5, "VOCALS");
        song.TrackNotes(17, "second take is better");
        const char *points[] = {"INTRO", "VERSE", "CHORUS"};
        for (int id = 1; id <= 3; ++id)
            song.AddPoint(new LocatePoint(SampleNumber::ZeroBias() + SampleNumber(48000 * id), id, points[id - 1], 0));
        song.UndoDimension(5);
        for (int level = 0; level < 2; ++level) {
            song.UndoOperation(level, 1);
            auto *list = new RegionList(10);
            list->AddTail(Take(96000 * (level + 1), 0x400ul + unsigned(level), 24000), DelRegion);
            song.UndoList(level, 5 + level, list);
        }
    }
    // The song's text export as mtools reads it off the recording disk.
    std::string Export(Controller &c, const char *name)
    {
        const std::string path = std::string("\\EXPORT\\") + name;
        const RecordPaths paths{nullptr, path.c_str(), nullptr};
        EXPECT_EQ(M_SaveProject(kProject, c.Song(), vol, 1, paths, ProjectPiece{48, 0}), err::NoError);
        return Type(std::string("EXPORT/") + name);
    }
    // A file of the recording disk copied out by mcopy; empty when missing.
    std::string CopyOut(const std::string &path)
    {
        Flush();
        const std::string copy = platform::FolderPath(platform::Folder::Devices) + "/copied.bin";
        std::remove(copy.c_str());
        int status = 0;
        const std::string said = nativetest::Mtools("mcopy -n", image, "::/" + path + " " + copy, &status);
        EXPECT_EQ(status, 0) << said;
        std::ifstream in(copy, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    FileVolume *other = nullptr;
};

TEST_F(ProjectShutdownTest, AProjectSavedByTheShutdownComesBackAfterARestartByteForByte)
{
    controller.Prefs()->CurProject(kProject);
    ASSERT_EQ(controller.LoadProject(kProject, 1, nullptr, 0, 0), err::NoError);
    Fill(*controller.Song());
    // Named as the user names a project: the directory entry and the song.
    ASSERT_EQ(controller.DoNameProject(kProject, "RESTART", nullptr, nullptr), err::NoError);
    const std::string before = Export(controller, "BEFORE.TXT");
    ASSERT_NE(before.find("RESTART"), std::string::npos) << before;
    // The other disk's project 7 is a different song.
    Song stranger(SampleNumber(0), 0, "STRANGER");
    ASSERT_EQ(M_SaveProject(kProject, &stranger, other, 0,
                            RecordPaths{nullptr, "\\PROJECTS\\PROJ07.TXT", "\\PROJECTS\\PROJ07.BIN"},
                            ProjectPiece{48, 0}),
              err::NoError);
    ASSERT_EQ(other->Update(1), 0);

    // The shut-down saves what is marked and unmounts.
    controller.MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    EXPECT_EQ(controller.DoShutdown(nullptr, 0, 0, 0), err::NoError);
    EXPECT_EQ(engine->MountedFlag(), 0);
    Fsck();

    // The next start: a new controller and engine on the same home.
    engine.reset();
    {
        enginetest::RateController restarted;
        restarted.Prefs()->SingleDiskConfigID(nativeengine::kBay);
        restarted.Prefs()->CurProject(kProject);
        System record;
        restarted.UseSystem(&record);
        restarted.ConvertMask(0);
        engine = MakeEngine();
        ASSERT_EQ(engine->Mount(), 0);
        (void)engine->TracksPerDisk(48);
        vol = engine->Volume(nativeengine::kBay);
        ASSERT_NE(vol, nullptr);
        ASSERT_EQ(restarted.ResetSystemAndSong(1), err::NoError);
        ASSERT_EQ(restarted.DoGotoProject(kProject, nullptr), err::NoError);
        EXPECT_EQ(restarted.ProjectLoaded(), 1);
        EXPECT_EQ(Export(restarted, "AFTER.TXT"), before);

        // Saved again without a change: the binary files stay as they were.
        const std::string project = CopyOut("PROJECTS/PROJ07.BIN"), recovery = CopyOut("RECOVERY/PROJ07.BIN");
        ASSERT_FALSE(project.empty());
        ASSERT_FALSE(recovery.empty());
        restarted.MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
        ASSERT_EQ(restarted.DoSaveState(0), err::NoError);
        EXPECT_EQ(CopyOut("PROJECTS/PROJ07.BIN"), project);
        EXPECT_EQ(CopyOut("RECOVERY/PROJ07.BIN"), recovery);
        ExpectClean();
        restarted.UseSystem(nullptr);
    }
}

}  // namespace
}  // namespace statefilestest
