// Loading the system record and projects from a native volume mounted by
// the engine, and recalling the preferences into the subsystems: the
// directory check against the files mtools finds, the recovery copies of a
// damaged file, the refusal of another generation's system, the song-loaded
// flag that keeps an empty song from being saved over a project, and the
// points that mark regions a file map could not place. fsck.fat judges the
// volume after every write.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "control/StateFiles.h"
#include "file/FileSystem.h"
#include "file/NetServer.h"
#include "file/NetVolume.h"
#include "grafix/Grafix.h"
#include "model/FileMap.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"
#include "support/RecordingPageView.h"

namespace statefilestest {
namespace {

using morva::test::LogCapture;

class ProjectLoadTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        (void)engine->TracksPerDisk(48);  // one disk carries every track
        controller.ConvertMask(0);
    }

    // A song with a name and a take on the sixth track (index 5).
    static void Fill(Song &song, const char *name)
    {
        song.Name(name);
        song.RegionList(5)->AddTail(new Region(SampleNumber::ZeroBias() + SampleNumber(4800), FileID(0x105ul),
                                               SampleNumber(0), SampleNumber(96000)),
                                    DelRegion);
    }

    // Project 7 saved by save state in both places, from a song with a take.
    void SaveProject7()
    {
        ASSERT_EQ(controller.LoadProject(7, 1, nullptr, 0, 0), err::NoError);
        Fill(*controller.Song(), "SEVEN");
        controller.MarkDirty(Controller::kDirtyProject);
        ASSERT_EQ(controller.DoSaveState(0), err::NoError);
        ASSERT_EQ(Listing("RECOVERY").count("PROJ07.BIN"), 1u);
    }

    // A project file cut short after its version.
    static std::string CutShort() { return Python("struct.pack('<I', 292) + bytes(3)"); }

    static bool HasTake(const Song *song)
    {
        const RegionList *list = song ? song->RegionList(5) : nullptr;
        return list && !list->IsEmpty() && list->GetHead()->File().ID() == 0x105ul;
    }
};

// ---- the system record ------------------------------------------------------

TEST_F(ProjectLoadTest, ADiskWithoutASystemFileLoadsAnEmptySystem)
{
    system.Projects()->GetProject(3)->Name("OLD");
    system.Projects()->GetProject(3)->Timestamp();
    LogCapture log;
    EXPECT_EQ(controller.LoadSystem(), err::NoError);
    EXPECT_EQ(log.Count("Empty system assumed.\n"), 1) << log.Text();
    EXPECT_FALSE(system.Projects()->GetProject(3)->IsDefined());
    EXPECT_EQ(controller.LocalSystem(), nullptr);
}

TEST_F(ProjectLoadTest, ASavedSystemLoadsBackThroughTheLocalAndTheMainRecord)
{
    system.Projects()->GetProject(4)->Name("FOUR");
    system.Projects()->GetProject(4)->Timestamp();
    ASSERT_EQ(controller.SaveSystem(0), err::NoError);
    system.Projects()->GetProject(4)->Reset();
    LogCapture log;
    EXPECT_EQ(controller.LoadSystem(), err::NoError) << log.Text();
    EXPECT_EQ(log.Count("Empty system assumed"), 0) << log.Text();
    ASSERT_NE(controller.LocalSystem(), nullptr);
    EXPECT_TRUE(system.Projects()->GetProject(4)->IsNamed());
    EXPECT_TRUE(system.Projects()->GetProject(4)->IsBaseName("FOUR"));
    // Project 4 has no file: the check counts it empty.
    EXPECT_EQ(controller.EmptyProjectCount(), 1);
    EXPECT_EQ(log.Count("Empty Proj=04 Name='FOUR"), 1) << log.Text();
}

// A main system file of another generation fails the load with status 2
// without its recovery copy being read; the old record stays, and the
// reset takes the volumes down.
TEST_F(ProjectLoadTest, ASystemOfAnotherGenerationIsRefusedWithoutItsRecoveryCopy)
{
    system.Projects()->GetProject(4)->Name("RECOVERED");
    system.Projects()->GetProject(4)->Timestamp();
    ASSERT_EQ(controller.SaveSystem(0), err::NoError);
    Plant("\\PROJECTS\\SYSTEM.BIN", Python("struct.pack('<I', 288) + bytes(64)"));
    system.Projects()->GetProject(4)->Reset();
    system.Projects()->GetProject(3)->Name("KEPT");
    system.Projects()->GetProject(3)->Timestamp();
    {
        LogCapture log;
        EXPECT_EQ(controller.LoadSystem(), err::WrongOpSystem);
        EXPECT_EQ(log.Count("Attempting recovery"), 0) << log.Text();
        EXPECT_TRUE(system.Projects()->GetProject(3)->IsBaseName("KEPT"));
        EXPECT_FALSE(system.Projects()->GetProject(4)->IsDefined());
    }
    ExpectClean();
    EXPECT_EQ(controller.ResetSystemAndSong(0), err::WrongOpSystem);
    EXPECT_FALSE(engine->MountedFlag());
}

// A damaged main system file: the recovery copy is read instead.
TEST_F(ProjectLoadTest, ADamagedSystemFileLoadsItsRecoveryCopy)
{
    system.Projects()->GetProject(4)->Name("RECOVERED");
    system.Projects()->GetProject(4)->Timestamp();
    ASSERT_EQ(controller.SaveSystem(0), err::NoError);
    Plant("\\PROJECTS\\SYSTEM.BIN", Python("struct.pack('<I', 296) + bytes(5)"));
    system.Projects()->GetProject(4)->Reset();
    LogCapture log;
    EXPECT_EQ(controller.LoadSystem(), err::NoError);
    EXPECT_EQ(log.Count("LoadSystem: Attempting recovery ["), 1) << log.Text();
    EXPECT_EQ(log.Count("LoadSystem(local=" + std::to_string(vol->VolumeID()) + "): Attempting recovery ["), 1);
    EXPECT_TRUE(system.Projects()->GetProject(4)->IsBaseName("RECOVERED"));
}

// ---- the directory check ------------------------------------------------------

TEST_F(ProjectLoadTest, TheDirectoryCheckFindsEmptyAndUnknownProjects)
{
    auto define = [&](int n, const char *name) {
        system.Projects()->GetProject(n)->Name(name);
        system.Projects()->GetProject(n)->Timestamp();
    };
    define(5, "EMPTY");
    define(7, "RECOVERY ONLY");
    ASSERT_EQ(controller.SaveSystem(0), err::NoError);
    Song seven(SampleNumber(0), 0, "SEVEN");
    ASSERT_EQ(M_SaveProject(7, &seven, vol, 0, RecordPaths{nullptr, nullptr, "\\RECOVERY\\PROJ07.BIN"}, {}), 0);
    // Project 12's file without a directory entry: a take on track 10.
    Song twelve(SampleNumber(0), 0, "TWELVE");
    twelve.RegionList(9)->AddTail(
        new Region(SampleNumber::ZeroBias(), FileID(0x109ul), SampleNumber(0), SampleNumber(1000)), DelRegion);
    ASSERT_EQ(M_SaveProject(12, &twelve, vol, 1, RecordPaths{nullptr, "\\PROJECTS\\PROJ12.TXT", nullptr}, {}), 0);
    ASSERT_EQ(Listing("PROJECTS").count("PROJ12.TXT"), 1u);
    ASSERT_EQ(controller.DirtyMask() & Controller::kDirtySystem, 0);

    LogCapture log;
    ASSERT_EQ(controller.LoadSystem(), err::NoError) << log.Text();
    EXPECT_EQ(controller.EmptyProjectCount(), 1);
    EXPECT_EQ(controller.UnknownProjectCount(), 1);
    EXPECT_EQ(log.Count("Empty Proj=05 Name='EMPTY"), 1) << log.Text();
    EXPECT_EQ(log.Count("Empty Proj=07"), 0) << "its recovery copy counts";
    EXPECT_EQ(log.Count(std::string("Missing Proj=12 found on drive ") + vol->DriveLetter() + ":"), 1);
    EXPECT_EQ(log.Count("recover proj name TWELVE"), 1) << log.Text();
    const Project *entry = system.Projects()->GetProject(12);
    EXPECT_TRUE(entry->IsDefined());
    EXPECT_TRUE(entry->IsBaseName("TWELVE")) << entry->Name();
    EXPECT_EQ(entry->LastAudioTrack(), 9);
    EXPECT_NE(controller.DirtyMask() & Controller::kDirtySystem, 0);

    // The new entry is saved with the system; the volume stays sound.
    ASSERT_EQ(controller.SaveSystem(0), err::NoError);
    ExpectClean();
}

// A file whose song cannot be read keeps the "UNKNOWN" entry; a second one
// takes the next version of that name.
TEST_F(ProjectLoadTest, UnreadableUnknownProjectsAreNumberedVersionsOfUnknown)
{
    ASSERT_EQ(controller.SaveSystem(0), err::NoError);
    Plant("\\PROJECTS\\PROJ20.BIN", CutShort());
    Plant("\\PROJECTS\\PROJ21.BIN", CutShort());
    LogCapture log;
    ASSERT_EQ(controller.LoadSystem(), err::NoError);
    EXPECT_EQ(controller.UnknownProjectCount(), 2);
    const Project *first = system.Projects()->GetProject(20);
    const Project *second = system.Projects()->GetProject(21);
    EXPECT_TRUE(first->IsBaseName("UNKNOWN")) << first->Name();
    EXPECT_TRUE(second->IsBaseName("UNKNOWN")) << second->Name();
    EXPECT_GT(second->Version(), first->Version());
    EXPECT_EQ(log.Count("recover proj name"), 0) << log.Text();
}

// ---- project loads ------------------------------------------------------------

TEST_F(ProjectLoadTest, AMissingProjectIsAnEmptySongOrNotFound)
{
    struct Case {
        int live, mustExist;
        err::Code status;
        const char *line;
    };
    const Case cases[] = {
        {1, 0, err::NoError, "***Loaded project 21\n"},
        {0, 0, err::NoError, "***Pseudo-loaded project 21\n"},
        {1, 1, err::FileNotFound, "Can't load \\PROJECTS\\PROJ21.TXT ["},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "live " << c.live << " mustExist " << c.mustExist);
        LogCapture log;
        EXPECT_EQ(controller.LoadProject(21, c.live, nullptr, c.mustExist, 0), c.status);
        EXPECT_EQ(log.Count(c.line), 1) << log.Text();
        EXPECT_TRUE((c.live ? controller.Song() : controller.TempSong())->IsEmpty());
    }
}

TEST_F(ProjectLoadTest, ADamagedProjectFileLoadsItsRecoveryCopy)
{
    SaveProject7();
    Plant("\\PROJECTS\\PROJ07.BIN", CutShort());
    LogCapture log;
    EXPECT_EQ(controller.LoadProject(7, 1, nullptr, 1, 0), err::NoError);
    EXPECT_EQ(log.Count("LoadProject(7): Attempting recovery ["), 1) << log.Text();
    EXPECT_TRUE(HasTake(controller.Song()));
    EXPECT_EQ(controller.ProjectLoaded(), 1);
}

// The project file cut short and its recovery copy cut short too, or
// missing: the song is empty, the flag clear, and the next save writes
// over nothing.
TEST_F(ProjectLoadTest, WhenNoCopyReadsNeitherFileIsSavedOver)
{
    for (bool recoveryMissing : {false, true}) {
        SCOPED_TRACE(recoveryMissing ? "recovery copy missing" : "recovery copy cut short");
        for (const char *path : {"\\PROJECTS\\PROJ07.BIN", "\\RECOVERY\\PROJ07.BIN"})
            if (vol->IsFile(path, 0)) {
                ASSERT_EQ(vol->RemoveFile(path), 0);
            }
        SaveProject7();
        Plant("\\PROJECTS\\PROJ07.BIN", CutShort());
        if (recoveryMissing)
            ASSERT_EQ(vol->RemoveFile("\\RECOVERY\\PROJ07.BIN"), 0);
        else
            Plant("\\RECOVERY\\PROJ07.BIN", CutShort());
        const std::string main = Type("PROJECTS/PROJ07.BIN");
        LogCapture log;
        const err::Code status = controller.LoadProject(7, 1, nullptr, 1, 0);
        EXPECT_NE(status, err::NoError);
        EXPECT_NE(status, err::FileNotFound);
        EXPECT_EQ(log.Count("***Load project 7 failed rc "), 1) << log.Text();
        EXPECT_TRUE(controller.Song()->IsEmpty());
        EXPECT_EQ(controller.ProjectLoaded(), 0);
        controller.MarkDirty(Controller::kDirtyProject);
        EXPECT_EQ(controller.DoSaveState(0), err::NoError);
        EXPECT_EQ(Type("PROJECTS/PROJ07.BIN"), main);
        EXPECT_EQ(Listing("RECOVERY").count("PROJ07.BIN"), recoveryMissing ? 0u : 1u);
        ExpectClean();
    }
}

// A damaged system file without a recovery copy is not an empty system.
TEST_F(ProjectLoadTest, ADamagedSystemFileWithoutARecoveryCopyKeepsTheRecord)
{
    Plant("\\PROJECTS\\SYSTEM.BIN", Python("struct.pack('<I', 296) + bytes(5)"));
    system.Projects()->GetProject(3)->Name("KEPT");
    system.Projects()->GetProject(3)->Timestamp();
    LogCapture log;
    EXPECT_NE(controller.LoadSystem(), err::NoError);
    EXPECT_EQ(log.Count("Empty system assumed"), 0) << log.Text();
    EXPECT_TRUE(system.Projects()->GetProject(3)->IsBaseName("KEPT"));
}

// A load into the temporary song never changes whether the current song
// may be saved over its project.
TEST_F(ProjectLoadTest, TemporaryLoadsLeaveTheSongLoadedFlag)
{
    SaveProject7();
    Plant("\\PROJECTS\\PROJ09.BIN", CutShort());
    Plant("\\RECOVERY\\PROJ09.BIN", CutShort());
    ASSERT_EQ(controller.ProjectLoaded(), 1);
    EXPECT_NE(controller.LoadProject(9, 0, nullptr, 1, 0), err::NoError);
    EXPECT_EQ(controller.ProjectLoaded(), 1);
    controller.NewSong();
    ASSERT_EQ(controller.ProjectLoaded(), 0);
    EXPECT_EQ(controller.LoadProject(7, 0, nullptr, 1, 0), err::NoError);
    EXPECT_EQ(controller.ProjectLoaded(), 0);
    EXPECT_TRUE(HasTake(controller.TempSong()));
}

// A region the map cannot place is dropped and marked by a point named
// after its track, where it began; the project is saved mapped. A song
// already full of points gets none.
TEST_F(ProjectLoadTest, RegionsTheMapCannotPlaceBecomeLostPoints)
{
    struct Case {
        int pointsBefore;
        int pointsAfter;
    };
    for (Case c : {Case{0, 1}, Case{1296, 1296}}) {
        SCOPED_TRACE(c.pointsBefore);
        Song song(SampleNumber(0), 0, "MAPPED");
        Fill(song, "MAPPED");
        for (int n = 0; n < c.pointsBefore; ++n)
            ASSERT_GE(song.AddPoint(
                          new LocatePoint(SampleNumber::ZeroBias() + SampleNumber(n), song.NextFreePoint(), "P", 0)),
                      0);
        ASSERT_EQ(song.NumPoints(), c.pointsBefore);
        ASSERT_EQ(M_SaveProject(8, &song, vol, 0, RecordPaths{nullptr, nullptr, "\\PROJECTS\\PROJ08.BIN"}, {}), 0);
        system.Projects()->GetProject(8)->ErrorCount(0);
        FileMap map(1);
        map.Add(0x777ul, 0x778ul);  // names another file: the take has no match
        LogCapture log;
        ASSERT_EQ(controller.LoadProject(8, 0, &map, 1, 0), err::NoError) << log.Text();
        EXPECT_EQ(log.Count("0: PROJ08 loaded with 0001H mapping errors"), 1) << log.Text();
        EXPECT_EQ(system.Projects()->GetProject(8)->ErrorCount(), 1);
        Song *loaded = controller.TempSong();
        EXPECT_TRUE(loaded->RegionList(5)->IsEmpty());
        ASSERT_EQ(loaded->NumPoints(), c.pointsAfter);
        if (c.pointsBefore == 0) {
            const LocatePoint *point = loaded->Index2Point(0);
            ASSERT_NE(point, nullptr);
            EXPECT_STREQ(point->Name(), "LostTrk6");
            EXPECT_EQ(point->SongOffset(), SampleNumber::ZeroBias() + SampleNumber(4800));
        }
        // Saved mapped: loaded again without a map, the take is gone.
        ASSERT_EQ(controller.LoadProject(8, 0, nullptr, 1, 0), err::NoError);
        EXPECT_TRUE(controller.TempSong()->RegionList(5)->IsEmpty());
    }
    ExpectClean();
}

TEST_F(ProjectLoadTest, LowMemoryFailsAGoodLoadButKeepsTheSong)
{
    SaveProject7();
    const int limit = MORVA_lowMemLimit;
    MORVA_lowMemLimit = 0x7FFFFFFF;
    LogCapture log;
    const err::Code status = controller.LoadProject(7, 1, nullptr, 1, 0);
    MORVA_lowMemLimit = limit;
    EXPECT_EQ(status, err::NoMemory);
    EXPECT_EQ(log.Count("Low memory! FREE="), 1) << log.Text();
    EXPECT_TRUE(HasTake(controller.Song()));
}

// ---- recalling the preferences ---------------------------------------------------

// The steps of the preference recall that reach other subsystems: the
// remote key map, machine control, the network server, the screen and the
// file and sync switches.
TEST_F(ProjectLoadTest, PrefsRecallReachesTheRemoteMachineControlNetworkAndScreen)
{
    Grafix::Create(0);
    morva::test::RecordingScreen views;
    SonyTransceiver sony(nullptr);
    MIDIReceiver midi(nullptr);
    ::Prefs &p = *controller.Prefs();
    p.CustomKeymap(3);
    p.SonyEnableFlag(1);
    p.MMCEnableFlag(1);
    p.ClockMode(2);
    p.TouchscreenLockMode(1);
    p.PeakHoldTime(7);
    p.ClipHoldTime(9);
    p.WriteVerifyDVDFlag(1);
    p.SyncThresholdAdjust(4);
    p.NetworkTransferProtocolFlag(1);
    p.NetworkServerIP("10.1.2.3");
    p.NetworkServerName("STUDIO");
    p.NetworkServerShare("TAKES");
    p.NetworkClientWorkgroup("ROOM");
    const int verify = FILESCSI_writeVerifyFlag, threshold = SYNC_thresholdAdjust;
    ASSERT_EQ(controller.RecallPrefs(), err::NoError);
    EXPECT_EQ(REMBUS_CustomKeymapInUse(), 3);
    EXPECT_TRUE(sony.IsEnabled());
    EXPECT_TRUE(midi.MMCEnabled());
    EXPECT_EQ(views.page.ClockMode(), 2);
    EXPECT_EQ(theGrafix->TouchscreenLock(), 1);
    EXPECT_EQ(views.page.PeakHoldTimeShown(), 7);
    EXPECT_EQ(views.page.ClipHoldTimeShown(), 9);
    EXPECT_EQ(int(FILESCSI_writeVerifyFlag), 1);
    EXPECT_EQ(int(SYNC_thresholdAdjust), 4);
    NetServer *server = fs->NetVolume(0) ? fs->NetVolume(0)->Server() : nullptr;
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->Protocol(), 1);
    EXPECT_STREQ(server->ServerIP(), "10.1.2.3");
    EXPECT_STREQ(server->ServerName(), "STUDIO");
    EXPECT_STREQ(server->ShareName(), "TAKES");
    EXPECT_STREQ(server->ClientWorkgroup(), "ROOM");
    EXPECT_EQ(server->ValidDataFlag(), 1);
    // Switched off again by the preferences.
    p.SonyEnableFlag(0);
    p.MMCEnableFlag(0);
    p.CustomKeymap(0);
    ASSERT_EQ(controller.RecallPrefs(), err::NoError);
    EXPECT_FALSE(sony.IsEnabled());
    EXPECT_FALSE(midi.MMCEnabled());
    EXPECT_EQ(REMBUS_CustomKeymapInUse(), 0);
    FILESCSI_writeVerifyFlag = verify;
    SYNC_thresholdAdjust = threshold;
    Grafix::Quit();
}

}  // namespace
}  // namespace statefilestest
