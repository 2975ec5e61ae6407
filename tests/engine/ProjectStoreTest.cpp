// The controller's least project store on a native volume mounted by the
// engine: the song's text file as mtools reads it, loading it back, missing
// and corrupt files, and the state saver that must not write an empty song
// over a project it could not load.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "control/ProjectFiles.h"
#include "filelib/CFTManager.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/FileMap.h"
#include "model/LocatePoint.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXQueue.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "support/RecordingPageView.h"
#include "volume/FileBuffer.h"

namespace {

using morva::test::LogCapture;

class ProjectStoreTest : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(MountNative(false));
        ASSERT_EQ(engine->SaveVolume(), vol);
        // One disk holds all 48 tracks: a project file carries the tracks of
        // its disk.
        (void)engine->TracksPerDisk(48);
        controller.UseSystem(&system);
    }
    void TearDown() override
    {
        controller.UseSystem(nullptr);
        NativeEngineTest::TearDown();
    }
    // A file of the volume as mtools reads it from the image.
    std::string Mtype(const std::string &path)
    {
        EXPECT_EQ(vol->Update(1), 0);
        int status = 0;
        std::string text = nativetest::Mtools("mtype", image, "::/" + path, &status);
        EXPECT_EQ(status, 0) << text;
        return text;
    }
    // A song with settings, points and audio on two tracks.
    static void Fill(Song &song)
    {
        song.Name("SEVEN");
        song.BeatsPerTenMinutes(1200);
        song.PreRoll(3);
        song.AddPoint(new LocatePoint(SampleNumber::ZeroBias() + SampleNumber(48000), 1, "VERSE", 0));
        for (int track : {3, 40})
            song.RegionList(track)->AddTail(new Region(SampleNumber::ZeroBias() + SampleNumber(1000 * track),
                                                       FileID(0x100ul + track), SampleNumber(0), SampleNumber(96000)),
                                            DelRegion);
    }

    System system;
};

TEST_F(ProjectStoreTest, ASavedSongIsCrLfTextOfVersion292AndLoadsBackEqual)
{
    Fill(controller.TheSong());
    ASSERT_EQ(controller.SaveProject(7, 1, 1), err::NoError);
    const std::string text = Mtype("PROJECTS/PROJ07.TXT");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\n"), std::string::npos) << text;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_EQ(text[at - 1], '\r') << "line ending at " << at;
    EXPECT_NE(text.find("SEVEN"), std::string::npos);

    // Loaded into the scratch song and saved as another project, the song
    // writes the same file again: nothing was lost or changed on the way.
    ASSERT_EQ(controller.LoadProject(7, 0, nullptr, 1, 0), err::NoError);
    Song *loaded = controller.TempSong();
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->Name(), controller.TheSong().Name());
    ASSERT_NE(loaded->RegionList(40), nullptr);
    EXPECT_EQ(loaded->RegionList(40)->GetHead()->File().ID(), 0x128ul);
    ASSERT_EQ(controller.SaveProject(8, 0, 1), err::NoError);
    EXPECT_EQ(Mtype("PROJECTS/PROJ08.TXT"), text);
}

TEST_F(ProjectStoreTest, AMissingProjectIsAnEmptySongAndACorruptOneIsNeverSavedOver)
{
    Fill(controller.TheSong());
    EXPECT_EQ(controller.LoadProject(12, 1, nullptr, 1, 0), err::FileNotFound);
    EXPECT_TRUE(controller.Song()->IsEmpty());
    EXPECT_EQ(controller.ProjectLoaded(), 1) << "a new project may be saved";
    EXPECT_EQ(controller.LoadProject(12, 1, nullptr, 0, 0), err::NoError);

    const std::string corrupt = "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n"
                                "\r\nBEGIN=Song\r\nName=\r\n";
    ASSERT_EQ(vol->CreateFile("\\PROJECTS\\PROJ13.TXT", 0x20), 0);
    {
        FileBuffer *file = nullptr;
        ASSERT_EQ(vol->FileOpen(&file, "\\PROJECTS\\PROJ13.TXT", 1, false, false), 0);
        int done = 0;
        ASSERT_EQ(file->Write(corrupt.data(), int(corrupt.size()), &done), 0);
        ASSERT_EQ(done, int(corrupt.size()));
        ASSERT_EQ(vol->FileClose(file), 0);
    }
    const std::string before = Mtype("PROJECTS/PROJ13.TXT");
    LogCapture log;
    const err::Code status = controller.LoadProject(13, 1, nullptr, 1, 0);
    EXPECT_NE(status, err::NoError);
    EXPECT_NE(status, err::FileNotFound);
    EXPECT_TRUE(log.Count("\\PROJECTS\\PROJ13.TXT [") > 0) << log.Text();
    EXPECT_TRUE(controller.Song()->IsEmpty());
    EXPECT_EQ(controller.ProjectLoaded(), 0);
    controller.Prefs()->CurProject(13);
    controller.MarkDirty(Controller::kDirtyProject);
    EXPECT_EQ(controller.DoSaveState(0), err::NoError);
    EXPECT_TRUE(log.Count("SaveState( dirtyMask=01H ) aborted since no song was ever loaded for PROJ13") > 0)
        << log.Text();
    EXPECT_EQ(Mtype("PROJECTS/PROJ13.TXT"), before);
}

TEST_F(ProjectStoreTest, AFileMapRenamesTheFilesAndTheProjectIsSavedAgain)
{
    Fill(controller.TheSong());
    ASSERT_EQ(controller.SaveProject(5, 1, 1), err::NoError);
    FileMap map;
    map.Add(0x103ul, 0x80000103ul);
    ASSERT_EQ(controller.LoadProject(5, 0, &map, 1, 0), err::NoError);
    ASSERT_EQ(controller.LoadProject(5, 0, nullptr, 1, 0), err::NoError);
    ASSERT_NE(controller.TempSong()->RegionList(3), nullptr);
    EXPECT_EQ(controller.TempSong()->RegionList(3)->GetHead()->File().ID(), 0x80000103ul);
    EXPECT_EQ(controller.TempSong()->RegionList(40)->GetHead()->File().ID(), 0x128ul);
}

// A clipboard filled in project 2 and used in project 7: its file is
// renamed as shared, and project 2 is loaded, mapped and saved through the
// store so that its own regions name the shared file too.
TEST_F(ProjectStoreTest, APromotedClipboardLeavesItsSourceProjectNamingTheSharedFile)
{
    FileID fid;
    delete engine->GetNewFile(&fid, 0, 0, 0, 0);
    ASSERT_FALSE(fid.IsLib());
    controller.TheSong().RegionList(0)->AddTail(
        new Region(SampleNumber::ZeroBias(), fid, SampleNumber(0), SampleNumber(1000)), DelRegion);
    ASSERT_EQ(controller.SaveProject(2, 1, 0), err::NoError);
    Clipboard *clip = system.Clip();
    clip->Reset(SampleNumber(1000));
    auto *list = new RegionList(10);
    list->AddTail(new Region(SampleNumber::ZeroBias(), fid, SampleNumber(0), SampleNumber(1000)), DelRegion);
    clip->List(0, list);
    clip->SourceProjNum(2);
    controller.Prefs()->CurProject(7);

    controller.OwnClipboard();
    EXPECT_EQ(clip->SourceProjNum(), 0) << "promoted";
    ASSERT_EQ(controller.LoadProject(2, 0, nullptr, 1, 0), err::NoError);
    const Region *saved = controller.TempSong()->RegionList(0)->GetHead();
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->File().IsLib());
    EXPECT_EQ(saved->File().ID(), clip->List(0)->GetHead()->File().ID());
    Mtype("PROJECTS/PROJ02.BIN");  // writes the tables out for mdir
    char name[16];
    std::snprintf(name, sizeof name, "%08lX SND", saved->File().ID() & 0x00FFFFFFul);
    EXPECT_NE(nativetest::Mtools("mdir", image, "::/AUDIO").find(name), std::string::npos) << name;
}

TEST_F(ProjectStoreTest, NumbersOutsideTheDirectoryAreRefused)
{
    for (int project : {0, -3, 1000}) {
        EXPECT_EQ(controller.LoadProject(project, 1, nullptr, 1, 0), err::ProjectLoadError) << project;
        EXPECT_EQ(controller.SaveProject(project, 1, 0), err::ProjectLoadError) << project;
    }
}

}  // namespace

// ---- going to a project ---------------------------------------------------------

namespace {

// A broadcasting link master whose slaves answer at once: it keeps, in
// order, what the switch sends outside its link block and every wait.
class LinkDouble : public RovazUriz {
public:
    LinkDouble() { Role(true, false, true); }
    int SetParameter(int parameter, unsigned long, unsigned long, const char *) override
    {
        return Keep("P" + std::to_string(parameter));
    }
    int SetParameterSampleNumber(int parameter, SampleNumber, unsigned long, unsigned long, const char *) override
    {
        return Keep("P" + std::to_string(parameter));
    }
    int WaitForSlaves(int seconds, int) override { return Keep("W" + std::to_string(seconds)); }
    int GetLogicalTrackCount() override { return Keep("Counts"); }
    int SetSlavesFirstTrack() override { return Keep("FirstTracks"); }
    int GetSlaveTrackNames() override { return Keep("Names"); }
    int Cue(SampleNumber) override { return Keep("Cue"); }
    std::vector<std::string> seen;

private:
    int Keep(std::string what)
    {
        if (RovazUrizBlock::InCommandFlag() == 0)
            seen.push_back(std::move(what));
        return 0;
    }
};

class GotoProjectTest : public ProjectStoreTest {
protected:
    void SetUp() override
    {
        ProjectStoreTest::SetUp();
        Grafix::Create(0);
        // The current project 7 holds a song on disk and is loaded.
        Fill(controller.TheSong());
        ASSERT_EQ(controller.SaveProject(7, 1, 1), err::NoError);
        ASSERT_EQ(controller.LoadProject(7, 1, nullptr, 1, 0), err::NoError);
        controller.ClearCalls();
    }
    void TearDown() override
    {
        Grafix::Quit();
        MORVA_useCFTFlag = 0;
        ProjectStoreTest::TearDown();
    }
    void WriteCorrupt(int project)
    {
        char path[64];
        // A saved project is replaced: the binary file, which a load reads
        // first, and the recovery copies go, and the text file becomes nonsense.
        for (const char *name : {"\\PROJECTS\\PROJ%02d.BIN", "\\RECOVERY\\PROJ%02d.BIN", "\\RECOVERY\\PROJ%02d.TXT"}) {
            std::snprintf(path, sizeof path, name, project);
            (void)vol->RemoveFile(path);
        }
        std::snprintf(path, sizeof path, "\\PROJECTS\\PROJ%02d.TXT", project);
        (void)vol->RemoveFile(path);
        ASSERT_EQ(vol->CreateFile(path, 0x20), 0);
        FileBuffer *file = nullptr;
        ASSERT_EQ(vol->FileOpen(&file, path, 1, false, false), 0);
        const std::string text = "\r\nBEGIN=Nonsense\r\n";
        int done = 0;
        ASSERT_EQ(file->Write(text.data(), int(text.size()), &done), 0);
        ASSERT_EQ(vol->FileClose(file), 0);
    }
    morva::test::RecordingScreen views;
    int Calls(const char *name)
    {
        int n = 0;
        for (const auto &call : controller.Calls())
            n += call.name == name;
        return n;
    }
};

}  // namespace

TEST_F(GotoProjectTest, ANeverSavedProjectIsAnEmptySongAndTakesTheName)
{
    // A track name marks the change: a load takes the song's own name from
    // the directory.
    controller.Song()->TrackName(0, "CHANGED");
    controller.MarkDirty(Controller::kDirtyProject);
    EXPECT_EQ(controller.DoGotoProject(21, "NEW ONE"), err::NoError);
    EXPECT_EQ(controller.Prefs()->CurProject(), 21);
    EXPECT_EQ(controller.ProjectLoaded(), 1);
    EXPECT_TRUE(controller.Song()->IsEmpty());
    ASSERT_EQ(Calls("NameProject"), 1);
    for (const auto &call : controller.Calls())
        if (call.name == "NameProject") {
            EXPECT_EQ(call.words[0], 21u);
            EXPECT_STREQ(reinterpret_cast<const char *>(call.words[1]), "NEW ONE");
        }
    // The project left was saved first, with its change.
    ASSERT_EQ(controller.LoadProject(7, 0, nullptr, 1, 0), err::NoError);
    EXPECT_EQ(std::string(controller.TempSong()->TrackName(0)).rfind("CHANGED", 0), 0u)
        << controller.TempSong()->TrackName(0);
    EXPECT_EQ(views.page.Count("ChangeStatus()"), 1);
    EXPECT_EQ(views.page.ShownProject(), 21);
}

TEST_F(GotoProjectTest, ACorruptProjectLeavesThePreviousOneCurrentAndLoaded)
{
    ASSERT_NO_FATAL_FAILURE(WriteCorrupt(30));
    const err::Code status = controller.DoGotoProject(30, "NEVER");
    EXPECT_NE(status, err::NoError);
    EXPECT_NE(status, err::FileNotFound);
    EXPECT_EQ(controller.Prefs()->CurProject(), 7);
    EXPECT_EQ(controller.ProjectLoaded(), 1);
    EXPECT_EQ(std::string(controller.Song()->Name()).rfind("SEVEN", 0), 0u) << controller.Song()->Name();
    ASSERT_NE(controller.Song()->RegionList(40), nullptr);
    EXPECT_EQ(Calls("NameProject"), 0);
}

TEST_F(GotoProjectTest, WhenBothFailTheLastFreeProjectBecomesCurrent)
{
    ASSERT_NO_FATAL_FAILURE(WriteCorrupt(30));
    ASSERT_NO_FATAL_FAILURE(WriteCorrupt(7));
    system.Projects()->GetProject(999)->Time(1);  // defined: the last free one is lower
    const int lastFree = system.Projects()->LastFreeProject();
    ASSERT_GT(lastFree, 0);
    ASSERT_NE(lastFree, 999);
    EXPECT_NE(controller.DoGotoProject(30, nullptr), err::NoError);
    EXPECT_EQ(controller.Prefs()->CurProject(), lastFree);
    EXPECT_EQ(controller.ProjectLoaded(), 1);

    // With every number defined there is no free project: the previous
    // one stays current, and its empty song is never saved over its file.
    for (int p = 1; p <= 999; ++p)
        system.Projects()->GetProject(p)->Time(1);
    ASSERT_EQ(system.Projects()->LastFreeProject(), 0);
    controller.Prefs()->CurProject(7);
    const std::string before = Mtype("PROJECTS/PROJ07.TXT");
    EXPECT_NE(controller.DoGotoProject(30, nullptr), err::NoError);
    EXPECT_EQ(controller.Prefs()->CurProject(), 7);
    EXPECT_EQ(controller.ProjectLoaded(), 0);
    controller.MarkDirty(Controller::kDirtyProject);
    // The preference file has no boot volume here; only the project matters.
    (void)controller.DoSaveState(0);
    EXPECT_EQ(Mtype("PROJECTS/PROJ07.TXT"), before);
}

TEST_F(GotoProjectTest, ANumberOutsideTheDirectoryChangesNothing)
{
    for (int project : {0, 1000, -1}) {
        EXPECT_EQ(controller.DoGotoProject(project, "X"), err::ProjectLoadError);
        EXPECT_EQ(controller.Prefs()->CurProject(), 7);
        EXPECT_EQ(controller.ProjectLoaded(), 1);
        EXPECT_TRUE(controller.Calls().empty());
    }
}

TEST_F(GotoProjectTest, ZoomWithoutRecallFollowsTheScreenAndTheLastAudioTrack)
{
    struct Row {
        int screenTracks, lastAudioTrack, zoom;
    } rows[] = {{48, 30, 7}, {24, 30, 6}, {48, 23, 6}, {48, 24, 7}};
    controller.Prefs()->ZoomLevelRecallFlag(0);
    for (const Row &r : rows) {
        controller.NumViewableTracks(r.screenTracks);
        system.Projects()->GetProject(22)->LastAudioTrack(r.lastAudioTrack);
        theGrafix->CurTopTrack(5);
        EXPECT_EQ(controller.DoGotoProject(22, nullptr), err::NoError);
        EXPECT_EQ(theGrafix->VertZoom(), r.zoom) << r.screenTracks << " tracks, last " << r.lastAudioTrack;
        EXPECT_EQ(theGrafix->CurTopTrack(), 0);
    }
    // With recall the song's own view comes back.
    controller.Prefs()->ZoomLevelRecallFlag(1);
    controller.Song()->VertZoomTopTrack(12);
    controller.Song()->VertZoomLevel(3);
    controller.Song()->HorzZoomLevel(9);
    controller.MarkDirty(Controller::kDirtyProject);
    EXPECT_EQ(controller.DoGotoProject(22, nullptr), err::NoError);
    EXPECT_EQ(theGrafix->CurTopTrack(), 12);
    EXPECT_EQ(theGrafix->VertZoom(), 3);
    EXPECT_EQ(theGrafix->HorzZoom(), 9);
}

TEST_F(GotoProjectTest, TheLinkSeesTheProjectFirstThenTheBurstWithItsWaits)
{
    LinkDouble link;
    controller.RovazUrizFlag(1);
    EXPECT_EQ(controller.DoGotoProject(22, nullptr), err::NoError);
    controller.RovazUrizFlag(0);
    const std::vector<std::string> want = {"P20", "W3", "P21", "P0", "P3", "P1", "P2", "W2", "P9", "P10", "P11", "P24",
                                           "P25", "W2", "P26", "P27", "P29", "P52", "P56", "W2", "Counts", "W2",
                                           "FirstTracks", "W2", "Names", "Cue", "W6",
                                           // the screen's new vertical zoom, which the display tells the slaves
                                           "P28"};
    EXPECT_EQ(link.seen, want);
}

// With the waveform switch on, going to a project reloads every track's
// overview (project 7's track 40 has regions, whose levels the waveform
// file does not hold here: they read as unknown) and sets the song's noise
// floor on the cache; with it off, the cache is left as it was.
TEST_F(GotoProjectTest, TheSwitchedSongsOverviewAndNoiseFloorReachTheCacheWithTheSwitchOn)
{
    WaveFormCache cache{48};
    const uint64_t savedMemory = RTXMemory::InstalledMemory();
    RTXMemory::InstalledMemory(uint64_t(128) << 20);
    ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
    WaveFormCache *savedCache = waveFormCache;
    waveFormCache = &cache;
    const int savedFlag = MORVA_grafixWaveFlag;
    controller.Song()->WaveNoiseFloor(6);
    controller.MarkDirty(Controller::kDirtyProject);
    struct Step {
        int flag, project;
        int threshold;          // the cache's noise-floor magnitude after the switch
        unsigned char level40;  // track 40's level 10 after the switch
    } steps[] = {
        {0, 21, WaveFormNoiseFloorVals[2], 99},
        {1, 7, WaveFormNoiseFloorVals[6], WaveFormCache::kEmpty},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.project);
        MORVA_grafixWaveFlag = step.flag;
        cache.NoiseFloorThreshold(2);
        cache.TrackWaveData(40, 10)[0] = 99;
        EXPECT_EQ(controller.DoGotoProject(step.project, nullptr), err::NoError);
        EXPECT_EQ(cache.NoiseFloorThreshold(), step.threshold);
        EXPECT_EQ(cache.TrackWaveData(40, 10)[0], step.level40);
    }
    MORVA_grafixWaveFlag = savedFlag;
    waveFormCache = savedCache;
    RTXMemory::InstalledMemory(savedMemory);
}

TEST_F(GotoProjectTest, RecordRecoveryHearsOfTheNewProject)
{
    CFTManager recovery;
    MORVA_useCFTFlag = 1;
    EXPECT_EQ(controller.DoGotoProject(22, nullptr), err::NoError);
    RTXMessage message;
    ASSERT_EQ(recovery.MessageQueue()->ReceiveMessage(message, 0), 0);
    EXPECT_EQ(message.half[1], CFTManager::CFT_NewProject);
}
