// Copying, swapping, deleting and erasing projects on a native volume
// mounted through the engine: mdir lists what each operation leaves in
// \PROJECTS, \RECOVERY and \AUDIO, fsck.fat -n checks the volume, cmp
// compares a project file before and after, and the projects are read back
// through the controller's own load.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDriver.h"

namespace statefilestest {
namespace {

using Names = std::set<std::string>;

// Runs the controller's project operations against a mounted volume and judges them by the
// directory listings, the project entries and the songs read back. Define builds a project in the
// live song, saves it and enters it in both the main and the local directory. Current then picks
// the project the operation starts from, and Read checks the result in the temporary song without
// touching the live one. Since Define leaves its own project in the live song, a test calls
// Current after its last Define, or the controller would hold a song that does not match the
// current number.
class ProjectOpsTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for here before engine and vol are used.
        if (HasFatalFailure())
            return;
        // The listings show vol, so the engine has to save to that same volume or the tests would
        // look at the wrong directories.
        ASSERT_EQ(engine->SaveVolume(), vol);
        (void)engine->TracksPerDisk(48);
        Grafix::Create(0);
        // Registers the second directory, so that operations can be checked for updating both it
        // and the main one.
        controller.LocalGroupSystem(0, &local);
        // The preferences are written to the application folder.
        platform::MakeFolders(platform::MapPath("/boot/home/morva/"));
    }
    void TearDown() override
    {
        // The controller is not a member of this class and outlives local, so it has to let go of
        // the pointer before the fixture is destroyed.
        controller.LocalGroupSystem(0, nullptr);
        Grafix::Quit();
        StateFilesTest::TearDown();
    }

    // A new empty audio file in \AUDIO.
    FileID NewAudio()
    {
        FileID fid;
        // Only the FileID is wanted. The returned object is deleted at once, and the file stays in
        // \AUDIO for a region to name.
        delete engine->GetNewFile(&fid, 0, 0, 0, 0);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_NE(fid.ID(), 0u);
        return fid;
    }

    // Project n saved on the volume (both copies) and defined in the main
    // and the local directory: a name, a tempo, a track name and one region
    // per file on tracks 0, 1, ...
    void Define(int n, const char *name, const std::vector<FileID> &files)
    {
        // The fourth argument is 0 here and 1 in Current and Read: the project usually does not
        // exist yet, so its missing files are no error to report.
        ASSERT_EQ(controller.LoadProject(n, 1, nullptr, 0, 0), err::NoError);
        ::Song &song = *controller.Song();
        song.Name(name);
        // Makes the tempo tell which project a song came from: project 5 gets 1005, and a copy of
        // it must still read 1005 under its new number.
        song.BeatsPerTenMinutes(1000 + n);
        song.TrackName(2, (std::string("TRK") + std::to_string(n)).c_str());
        // Files {a, b} land on tracks 0 and 1 with one region each, so Regions() of the saved
        // project equals the number of files passed.
        int track = 0;
        for (const FileID &fid : files)
            song.RegionList(track++)->AddTail(
                new Region(SampleNumber::ZeroBias() + SampleNumber(4800), fid, SampleNumber(0), SampleNumber(9600)),
                DelRegion);
        ASSERT_EQ(controller.SaveProject(n, 1, 0), err::NoError);
        for (System *record : {&system, &local}) {
            record->Projects()->GetProject(n)->Name(name);
            // The time stamp counts as a definition by itself; the test that fills all numbers
            // uses nothing else.
            record->Projects()->GetProject(n)->Timestamp();
        }
    }
    // Makes n the current, loaded project.
    void Current(int n)
    {
        controller.Prefs()->CurProject(n);
        ASSERT_EQ(controller.LoadProject(n, 1, nullptr, 1, 0), err::NoError);
        // Drops the calls recorded while setting up, so that a test looking at Calls() finds those
        // of its own operation.
        controller.ClearCalls();
    }
    // Project n as read back from the volume (temporary song).
    const ::Song &Read(int n)
    {
        // The second argument 0 loads into the temporary song. The returned reference is to that
        // song, so finish with it, or copy values out of it, before the next Read.
        EXPECT_EQ(controller.LoadProject(n, 0, nullptr, 1, 0), err::NoError) << n;
        return *controller.TempSong();
    }
    static int Regions(const ::Song &song)
    {
        int n = 0;
        // The bound matches the 48 tracks set in SetUp. A track may have no list, which counts as
        // no regions.
        for (int track = 0; track < 48; ++track)
            if (const ::RegionList *list = song.RegionList(track))
                n += list->GetCount();
        return n;
    }
    // Names can come back padded with spaces at the end. Only those are removed; spaces at the
    // start or inside the name still count in a comparison.
    static std::string Trim(const char *name)
    {
        std::string s(name);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    static std::string Audio(const FileID &fid)
    {
        char name[16];
        // Eight upper-case hex digits with leading zeros, so ID 0x105 gives 00000105.SND.
        std::snprintf(name, sizeof name, "%08lX.SND", fid.ID());
        return name;
    }
    // A file of the volume copied out by mcopy.
    std::string CopyOut(const std::string &path, const std::string &as)
    {
        // mcopy reads the image from outside the engine, so whatever the engine still holds has to
        // be written out first.
        Flush();
        const std::string out = platform::FolderPath(platform::Folder::Devices) + "/" + as;
        int status = 0;
        std::string said = nativetest::Mtools("mcopy -o -n", image, "::/" + path + " " + out, &status);
        EXPECT_EQ(status, 0) << said;
        return out;
    }
    void ExpectProjectFiles(const Names &projects)
    {
        // The sets are compared whole, so a leftover file fails as surely as a missing one.
        // SYSTEM.BIN is expected beside the projects, and both directories must hold the same
        // names.
        Names expected = projects;
        expected.insert("SYSTEM.BIN");
        EXPECT_EQ(Listing("PROJECTS"), expected);
        EXPECT_EQ(Listing("RECOVERY"), expected);
    }
    static bool Defined(System &record, int n) { return record.Projects()->GetProject(n)->IsDefined(); }

    System local;
};

TEST_F(ProjectOpsTest, CopyWithoutAudioMakesAnEmptyProjectWithTheSameSettings)
{
    const FileID a = NewAudio();
    ASSERT_NO_FATAL_FAILURE(Define(5, "VERSE", {a}));
    ASSERT_NO_FATAL_FAILURE(Define(3, "OTHER", {}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    // Taken after Current, so that the comparison at the end covers only what the copy operation
    // does to project 3.
    const std::string before = CopyOut("PROJECTS/PROJ03.BIN", "before03.bin");

    ASSERT_EQ(controller.DoCopyProject(5, 9, false), err::NoError);
    EXPECT_EQ(controller.Prefs()->CurProject(), 9);
    // Both directories carry the copy's entry (the project check would
    // otherwise find a file without an entry).
    for (System *record : {&system, &local})
        EXPECT_EQ(Trim(record->Projects()->GetProject(9)->Name()), "VERSE");
    // This reference shows the temporary song, so all checks on the copy come before Read(5) loads
    // over it.
    const ::Song &copy = Read(9);
    EXPECT_EQ(Trim(copy.Name()), "VERSE");
    EXPECT_EQ(copy.BeatsPerTenMinutes(), 1005);
    EXPECT_EQ(Trim(copy.TrackName(2)), "TRK5");
    // The source has one region and the copy none: without audio, the settings carry over and the
    // playlist does not.
    EXPECT_EQ(Regions(copy), 0);
    EXPECT_EQ(Regions(Read(5)), 1);
    EXPECT_EQ(Read(5).RegionList(0)->GetHead()->File().ID(), a.ID()) << "project 5 keeps its own file";
    // The project current before the copy was not written over.
    const std::string after = CopyOut("PROJECTS/PROJ03.BIN", "after03.bin");
    int status = 0;
    std::string said = nativetest::Run("cmp " + before + " " + after, &status);
    EXPECT_EQ(status, 0) << said;
    ExpectProjectFiles({"PROJ03.BIN", "PROJ05.BIN", "PROJ09.BIN"});
    ExpectClean();
}

TEST_F(ProjectOpsTest, CopyWithAudioSharesTheFilesAndDeletingTheCopyKeepsThem)
{
    const FileID a = NewAudio(), b = NewAudio();
    ASSERT_NO_FATAL_FAILURE(Define(5, "TAKE", {a, b}));
    ASSERT_NO_FATAL_FAILURE(Current(5));

    ASSERT_EQ(controller.DoCopyProject(5, 9, true), err::NoError);
    EXPECT_EQ(controller.Prefs()->CurProject(), 9);
    // The source names the shared files on disk, the copy too.
    for (int n : {5, 9}) {
        const ::Song &song = Read(n);
        ASSERT_EQ(Regions(song), 2) << n;
        EXPECT_TRUE(song.RegionList(0)->GetHead()->File().IsLib()) << n;
        EXPECT_TRUE(song.RegionList(1)->GetHead()->File().IsLib()) << n;
    }
    // The IDs are taken from the saved project and not from a and b, because sharing can give a
    // file a new ID. FileID is copied by value here, so the second Read does no harm.
    const FileID sharedA = Read(5).RegionList(0)->GetHead()->File();
    const FileID sharedB = Read(5).RegionList(1)->GetHead()->File();
    const Names audio{Audio(sharedA), Audio(sharedB)};
    // Two files for two projects with two regions each: the copy refers to the same audio and no
    // duplicates were written.
    EXPECT_EQ(Listing("AUDIO"), audio);

    // With this flag on, a deletion removes the project's own audio, so the files surviving below
    // is due to their being shared.
    controller.Prefs()->SuperReclaimFlag(1);
    EXPECT_EQ(controller.DoDeleteProject(9, 0), err::NoError);
    EXPECT_EQ(Listing("AUDIO"), audio) << "shared files are never deleted";
    EXPECT_FALSE(Defined(system, 9));
    EXPECT_FALSE(Defined(local, 9));
    EXPECT_EQ(Regions(Read(5)), 2);
    ExpectProjectFiles({"PROJ05.BIN"});
    ExpectClean();
}

TEST_F(ProjectOpsTest, DeletingTheCurrentProjectWithoutSuperReclaimKeepsItsAudio)
{
    const FileID a = NewAudio(), b = NewAudio();
    ASSERT_NO_FATAL_FAILURE(Define(5, "GONE", {a, b}));
    ASSERT_NO_FATAL_FAILURE(Define(6, "STAYS", {}));
    ASSERT_NO_FATAL_FAILURE(Current(5));
    controller.Prefs()->SuperReclaimFlag(0);
    // The deleted song's overview is on screen: the reload must not show it
    // over the new empty project.
    const uint64_t savedMemory = RTXMemory::InstalledMemory();
    // Gives the cache 128 << 20 = 134217728 bytes to size its buffers by. The old value is put
    // back before the ASSERT, which could otherwise leave the function with the changed one in
    // place.
    RTXMemory::InstalledMemory(uint64_t(128) << 20);
    WaveFormCache cache(48);
    const int made = cache.AllocateTrackBuffers(1000, 32768, 1);
    RTXMemory::InstalledMemory(savedMemory);
    ASSERT_NE(made, 0);
    // Restores the global pointer on any way out, including an early return from an ASSERT. It is
    // declared after cache and so destroyed before it, which keeps the global from pointing at a
    // dead object.
    struct Installed {
        explicit Installed(WaveFormCache *c) : saved(waveFormCache) { waveFormCache = c; }
        ~Installed() { waveFormCache = saved; }
        WaveFormCache *saved;
    } installed(&cache);
    // Marks the first byte of 64 levels on the first and last track. The values lie between 1 and
    // 200: track 47, level 63 gives 1 + (441 + 47) % 200 = 89.
    for (int t : {0, 47})
        for (int i = 0; i < 64; ++i)
            cache.TrackWaveData(t, i)[0] = (unsigned char)(1 + (i * 7 + t) % 200);

    EXPECT_EQ(controller.DoDeleteProject(5, 0), err::NoError);
    for (int t : {0, 47})
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(cache.TrackWaveData(t, i)[0], WaveFormCache::kEmpty) << "track " << t << " level " << i;
    EXPECT_EQ(Listing("AUDIO"), (Names{Audio(a), Audio(b)}));
    EXPECT_FALSE(Defined(system, 5));
    EXPECT_FALSE(Defined(local, 5));
    EXPECT_TRUE(Defined(system, 6));
    // The same number is current again, as a new empty project.
    EXPECT_EQ(controller.Prefs()->CurProject(), 5);
    EXPECT_EQ(controller.ProjectLoaded(), 1);
    EXPECT_EQ(Regions(*controller.Song()), 0);
    // Project 5 is current again but has no file: the new empty project exists only in memory at
    // this point.
    ExpectProjectFiles({"PROJ06.BIN"});
    ExpectClean();
}

TEST_F(ProjectOpsTest, SuperReclaimDeletesOnlyTheProjectsOwnUnusedFiles)
{
    const FileID own = NewAudio(), clipped = NewAudio();
    FileID shared = NewAudio();
    {
        Region region;
        region.File(shared);
        engine->ShareRegion(&region, nullptr);
        // ShareRegion leaves the file's identity in the region, so it is read back from there; the
        // ID from NewAudio may no longer name the file.
        shared = region.File();
        ASSERT_TRUE(shared.IsLib());
    }
    ASSERT_NO_FATAL_FAILURE(Define(6, "MIX", {own, clipped, shared}));
    ASSERT_NO_FATAL_FAILURE(Define(3, "HOME", {}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    // The clipboard holds a region of one of the files.
    auto *list = new RegionList(10);
    list->AddTail(new Region(SampleNumber::ZeroBias(), clipped, SampleNumber(0), SampleNumber(100)), DelRegion);
    // The clipboard is the only other user of this file. No other project names it, so a deletion
    // that looked at projects alone would remove it.
    system.Clip()->List(4, list);
    controller.Prefs()->SuperReclaimFlag(1);

    EXPECT_EQ(controller.DoDeleteProject(6, 1), err::NoError);
    // Of the three files only own is gone: clipped is held by the clipboard, and shared is a
    // library file.
    EXPECT_EQ(Listing("AUDIO"), (Names{Audio(clipped), Audio(shared)}));
    EXPECT_EQ(controller.Prefs()->CurProject(), 3);
    ExpectProjectFiles({"PROJ03.BIN"});
    ExpectClean();
}

TEST_F(ProjectOpsTest, SwapMovesFilesAndEntriesAndLeavesNoSpareFile)
{
    ASSERT_NO_FATAL_FAILURE(Define(5, "FIVE", {NewAudio()}));
    ASSERT_NO_FATAL_FAILURE(Define(6, "SIX", {}));
    ASSERT_NO_FATAL_FAILURE(Current(5));

    // A defined project with a free number: its files and entry move, the
    // current number follows it.
    ASSERT_EQ(controller.DoSwapProjects(5, 12), err::NoError);
    ExpectProjectFiles({"PROJ06.BIN", "PROJ12.BIN"});
    EXPECT_FALSE(Defined(system, 5));
    EXPECT_EQ(Trim(system.Projects()->GetProject(12)->Name()), "FIVE");
    EXPECT_EQ(Trim(local.Projects()->GetProject(12)->Name()), "FIVE");
    EXPECT_EQ(controller.Prefs()->CurProject(), 12);
    EXPECT_EQ(Trim(Read(12).Name()), "FIVE");

    // Two defined projects pass through the spare number.
    ASSERT_EQ(controller.DoSwapProjects(12, 6), err::NoError);
    // The file names are the same as before the swap, so they only prove that no spare file is
    // left. That the contents changed places is seen from the song names read below.
    ExpectProjectFiles({"PROJ06.BIN", "PROJ12.BIN"});
    EXPECT_EQ(Trim(Read(6).Name()), "FIVE");
    EXPECT_EQ(Regions(Read(6)), 1);
    EXPECT_EQ(Trim(Read(12).Name()), "SIX");
    EXPECT_EQ(Trim(system.Projects()->GetProject(6)->Name()), "FIVE");
    EXPECT_EQ(Trim(local.Projects()->GetProject(12)->Name()), "SIX");
    EXPECT_EQ(controller.Prefs()->CurProject(), 6);
    ExpectClean();
}

TEST_F(ProjectOpsTest, AFailedRenameDuringASwapLeavesBothProjectsAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(Define(5, "FIVE", {}));
    ASSERT_NO_FATAL_FAILURE(Define(6, "SIX", {}));
    ASSERT_NO_FATAL_FAILURE(Current(6));
    // Project 6 also has a text file. An entry the rename cannot take (a
    // label by the name of project 5's text file) makes the first rename
    // fail after project 5's other files have moved.
    ASSERT_EQ(controller.SaveProject(6, 1, 1), err::NoError);
    ASSERT_EQ(vol->CreateFile("\\PROJECTS\\PROJ05.TXT", 0x08), 0);
    // Taken after the label and the text file were added, so both listings show the exact state
    // the failed swap has to return to.
    const Names before = Listing("PROJECTS");
    const Names recovery = Listing("RECOVERY");

    EXPECT_NE(controller.DoSwapProjects(5, 6), err::NoError);
    EXPECT_EQ(Listing("PROJECTS"), before);
    EXPECT_EQ(Listing("RECOVERY"), recovery);
    // A completed swap would leave the same .BIN names, so the listings alone cannot show that the
    // renames were undone. The song names do.
    EXPECT_EQ(Trim(Read(5).Name()), "FIVE");
    EXPECT_EQ(Trim(Read(6).Name()), "SIX");
    EXPECT_EQ(Trim(system.Projects()->GetProject(5)->Name()), "FIVE");
    EXPECT_EQ(Trim(system.Projects()->GetProject(6)->Name()), "SIX");
    EXPECT_EQ(controller.Prefs()->CurProject(), 6);
    ExpectClean();
}

TEST_F(ProjectOpsTest, ANumberOutsideTheDirectoryOrACopyOntoItselfIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Define(5, "FIVE", {NewAudio()}));
    ASSERT_NO_FATAL_FAILURE(Current(5));
    const Names projects = Listing("PROJECTS");
    // Each refused call is kept as a function, so that the same checks on files, current number
    // and entry follow each one. Valid numbers end at 999, so 0 and 1000 are the nearest wrong
    // ones; the other number in each call is the valid project 5 or a free 9.
    struct Row {
        const char *what;
        std::function<err::Code()> run;
    } rows[] = {
        {"copy from 0", [&] { return controller.DoCopyProject(0, 9, false); }},
        {"copy to 1000", [&] { return controller.DoCopyProject(5, 1000, true); }},
        {"copy onto itself", [&] { return controller.DoCopyProject(5, 5, false); }},
        {"delete 0", [&] { return controller.DoDeleteProject(0, 0); }},
        {"delete 1000", [&] { return controller.DoDeleteProject(1000, 0); }},
        {"swap 0", [&] { return controller.DoSwapProjects(0, 5); }},
        {"swap with 1000", [&] { return controller.DoSwapProjects(5, 1000); }},
        {"name 1000", [&] { return controller.DoNameProject(1000, "X", nullptr, nullptr); }},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.run(), err::ProjectLoadError) << row.what;
        EXPECT_EQ(Listing("PROJECTS"), projects) << row.what;
        EXPECT_EQ(controller.Prefs()->CurProject(), 5) << row.what;
        EXPECT_TRUE(Defined(system, 5)) << row.what;
    }
}

TEST_F(ProjectOpsTest, AFlattenedFolderNameThatLeavesTheUserFolderDeletesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Define(3, "HOME", {}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    (void)vol->CreateDir("\\USER", 0, false);  // the mount may have made it
    // Collects the folder paths of the recorded deletion calls. The second word of such a call
    // holds a pointer to the path text, which is copied into a string here.
    auto folderDeletions = [&] {
        std::vector<std::string> paths;
        for (const auto &call : controller.Calls())
            if (std::string(call.name) == "DeleteFlattenFolderFiles")
                paths.push_back(reinterpret_cast<const char *>(call.words.at(1)));
        return paths;
    };
    controller.Prefs()->SuperReclaimFlag(0);
    // The names climb out with either kind of slash, start at a drive root, or are a bare parent
    // step. X/../../AUDIO goes down one folder and up two, so from \USER it ends in \AUDIO.
    for (const char *bad : {"../AUDIO", "..\\AUDIO", "X/../../AUDIO", "A:\\AUDIO", ".."}) {
        const FileID a = NewAudio();
        ASSERT_NO_FATAL_FAILURE(Define(5, "FIVE", {a}));
        ASSERT_NO_FATAL_FAILURE(Current(3));
        system.Flats()->FlatName(5, bad);
        controller.ClearCalls();
        // Made anew in each round, so the count of 1 below is for this name alone.
        morva::test::LogCapture log;
        EXPECT_EQ(controller.DoDeleteProject(5, 0), err::NoError) << bad;
        EXPECT_EQ(log.Count(std::string("Flattened folder '") + bad + "' of PROJ05 refused"), 1) << log.Text();
        EXPECT_TRUE(folderDeletions().empty()) << bad;
        // Audio from earlier rounds stays on the volume, since super reclaim is off, so only this
        // round's file is looked for and not the whole listing.
        EXPECT_EQ(Listing("AUDIO").count(Audio(a)), 1u) << bad;
    }
}

TEST_F(ProjectOpsTest, AnUnreadableProjectStopsACopyAndIsReportedByADelete)
{
    ASSERT_NO_FATAL_FAILURE(Define(3, "HOME", {NewAudio()}));
    ASSERT_NO_FATAL_FAILURE(Define(5, "BROKEN", {}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    // Project 5's only file is damaged.
    for (const char *path : {"\\PROJECTS\\PROJ05.BIN", "\\RECOVERY\\PROJ05.BIN"})
        ASSERT_NO_FATAL_FAILURE(Plant(path, Python("struct.pack('<I', 292) + bytes(3)")));

    // Both copies of project 5 now hold seven bytes, the 32-bit number 292 and three zero bytes,
    // so the load cannot fall back on the one in \RECOVERY.
    const err::Code copied = controller.DoCopyProject(5, 9, false);
    EXPECT_NE(copied, err::NoError);
    // The file is there but damaged, and the caller must be able to tell that from a project that
    // was never saved.
    EXPECT_NE(copied, err::FileNotFound);
    EXPECT_FALSE(Defined(system, 9));
    EXPECT_EQ(controller.Prefs()->CurProject(), 3);
    // The failed copy must not leave the controller without a song: project 3 is live again with
    // its name and its one region.
    EXPECT_EQ(controller.ProjectLoaded(), 1);
    EXPECT_EQ(Trim(controller.Song()->Name()), "HOME") << "the current project is in memory again";
    EXPECT_EQ(Regions(*controller.Song()), 1);
    EXPECT_EQ(Listing("PROJECTS"), (Names{"PROJ03.BIN", "PROJ05.BIN"}));

    // With super reclaim on, the deletion cannot sort the audio: it still
    // deletes the project, and says the load failed.
    controller.Prefs()->SuperReclaimFlag(1);
    const err::Code deleted = controller.DoDeleteProject(5, 0);
    // An error here does not mean that nothing was done. The entry and the files are gone, and the
    // code only reports that the project could not be read.
    EXPECT_NE(deleted, err::NoError);
    EXPECT_FALSE(Defined(system, 5));
    ExpectProjectFiles({"PROJ03.BIN"});
    ExpectClean();
}

TEST_F(ProjectOpsTest, EraseAllLeavesNoAudioNoProjectAndAnEmptyFirstProject)
{
    ASSERT_NO_FATAL_FAILURE(Define(5, "FIVE", {NewAudio(), NewAudio()}));
    ASSERT_NO_FATAL_FAILURE(Define(3, "HOME", {NewAudio()}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    ASSERT_EQ(Listing("AUDIO").size(), 3u);

    EXPECT_EQ(controller.DoEraseAll(), err::NoError);
    EXPECT_TRUE(Listing("AUDIO").empty());
    ExpectProjectFiles({});
    EXPECT_EQ(controller.Prefs()->CurProject(), 1);
    // Unlike deleting the current project, which ends with a loaded empty one, erasing everything
    // leaves project 1 current but not loaded.
    EXPECT_EQ(controller.ProjectLoaded(), 0);
    EXPECT_EQ(Regions(*controller.Song()), 0);
    EXPECT_EQ(system.Projects()->DefinedProjects(), 0);
    EXPECT_EQ(local.Projects()->DefinedProjects(), 0);
    // The erase leaves clusters reserved for recording, marks fsck.fat does
    // not know; given back, the volume is clean.
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
    ExpectClean();
}

TEST_F(ProjectOpsTest, AnAutomaticTakeStartsTheNextProjectWithTheSettingsAndTrackNames)
{
    ASSERT_NO_FATAL_FAILURE(Define(3, "CHORUS", {NewAudio()}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    // Set on the live song after Define saved the project, so the name has to reach the new take
    // from the song in memory.
    controller.Song()->SlaveTrackName(30, "SLAVE30");
    controller.RecordOnChasePendingFlag(1);

    ASSERT_EQ(controller.AutoTakeProject(), err::NoError);
    // The lowest undefined number is taken, not the one after the current project: 3 is in use, so
    // the takes go to 1 and then 2.
    EXPECT_EQ(controller.Prefs()->CurProject(), 1);
    // Compared without Trim because the padding matters: six letters and six spaces make twelve
    // characters, and the take number fills the last four of sixteen.
    EXPECT_STREQ(system.Projects()->GetProject(1)->Name(), "CHORUS      T002");
    EXPECT_STREQ(local.Projects()->GetProject(1)->Name(), "CHORUS      T002");
    const ::Song &live = *controller.Song();
    EXPECT_EQ(Regions(live), 0);
    EXPECT_EQ(live.BeatsPerTenMinutes(), 1003);
    EXPECT_EQ(Trim(live.TrackName(2)), "TRK3");
    EXPECT_EQ(Trim(live.SlaveTrackName(30)), "SLAVE30");
    EXPECT_EQ(controller.RecordOnChasePendingFlag(), 1) << "a pending record-on-chase waits for the next take";
    EXPECT_EQ(Read(1).BeatsPerTenMinutes(), 1003);
    EXPECT_EQ(Regions(Read(3)), 1) << "the take stays in its project";
    // Without zoom recall the screen shows the first track at its default zoom.
    controller.Prefs()->ZoomLevelRecallFlag(0);

    ASSERT_EQ(controller.AutoTakeProject(), err::NoError);
    EXPECT_EQ(controller.Prefs()->CurProject(), 2);
    // The current name already ends in T002, so the number is counted up in place and the name
    // before it stays as it was.
    EXPECT_STREQ(system.Projects()->GetProject(2)->Name(), "CHORUS      T003");
    EXPECT_EQ(theGrafix->CurTopTrack(), 0);
    EXPECT_EQ(theGrafix->VertZoom(), int(theGrafix->DefaultVertZoom()));
    ExpectProjectFiles({"PROJ01.BIN", "PROJ02.BIN", "PROJ03.BIN"});
    ExpectClean();
}

TEST_F(ProjectOpsTest, WithEveryNumberDefinedTheTakeStaysInTheCurrentProject)
{
    ASSERT_NO_FATAL_FAILURE(Define(3, "FULL", {NewAudio()}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    // Only the entries in the main directory are stamped and no files are made, so the search for
    // a free number has to go by the directory and not by the files on the volume.
    for (int n = 1; n <= Controller::kLastProject; ++n)
        system.Projects()->GetProject(n)->Timestamp();
    EXPECT_EQ(controller.AutoTakeProject(), err::ProjectLoadError);
    EXPECT_EQ(controller.Prefs()->CurProject(), 3);
    EXPECT_EQ(Regions(*controller.Song()), 1);
    EXPECT_EQ(Listing("PROJECTS"), Names{"PROJ03.BIN"});
}

}  // namespace
}  // namespace statefilestest
