// Checking and repairing a project on a native volume mounted through the
// engine. A python peer (scripts/damage_chains.py) damages the saved image
// (a free FAT entry in an audio file's chain, a cleared first cluster) and
// reads from the FAT itself how far each chain can still be walked; the
// check's counts per kind and track must follow from its figures, and the
// fix must give regions the chains can play.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "engine/ProjectErrors.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorCodes.h"

namespace statefilestest {
namespace {

constexpr int kProject = 7;

// One region of the test project: its track, file, first cluster index in
// the file and length in clusters, and where on the timeline (in clusters).
struct Planned {
    int track;
    int file;  // index into the files made
    int firstIndex;
    int clusters;
    int at;
};

class ProjectRepairTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        (void)engine->TracksPerDisk(48);
        Grafix::Create(0);
        platform::MakeFolders(platform::MapPath("/boot/home/morva/"));
        spc = (long long)vol->SamplesPerCluster();
        ASSERT_GT(spc, 0);
    }
    void TearDown() override
    {
        Grafix::Quit();
        StateFilesTest::TearDown();
    }

    // An audio file of n clusters in \AUDIO; its short name.
    std::string MakeFile(int n, FileID *out)
    {
        std::unique_ptr<AudioFile> file(engine->GetNewFile(out, 0, 0, 0, 0));
        EXPECT_NE(file, nullptr);
        if (!file)
            return "";
        Record(file.get(), n);
        file->Size((unsigned long)(n * (long long)vol->BytesPerCluster()));
        EXPECT_EQ(vol->Update(1), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        // Regions count the file's clusters in samples of the engine's format.
        Region probe(SampleNumber::ZeroBias(), *out, SampleNumber(0), SampleNumber(1));
        spc = (long long)probe.SamplesPerCluster();
        char name[16];
        std::snprintf(name, sizeof name, "%08lX.SND", out->ID());
        return name;
    }
    Region *Make(const Planned &p) const
    {
        return new Region(SampleNumber::ZeroBias() + SampleNumber(p.at * spc), files[size_t(p.file)],
                          SampleNumber(p.firstIndex * spc), SampleNumber(p.clusters * spc));
    }
    // The project saved from the live song with the planned regions, and a
    // copy of the first track's list as undo level 1.
    void SaveProject(const std::vector<Planned> &plan)
    {
        ASSERT_EQ(controller.LoadProject(kProject, 1, nullptr, 0, 0), err::NoError);
        ::Song &song = *controller.Song();
        // The song's sample format is the one the files were counted in.
        song.AudioFormat(0);
        for (const Planned &p : plan)
            song.RegionList(p.track)->AddTail(Make(p), DelRegion);
        song.UndoDimension(5);
        song.UndoOperation(0, 1);
        song.UndoList(0, plan[0].track, song.RegionList(plan[0].track)->Duplicate());
        song.UndoLevel(0);
        ASSERT_EQ(controller.SaveProject(kProject, 1, 0), err::NoError);
        Project *entry = system.Projects()->GetProject(kProject);
        entry->Name("REPAIR");
        entry->Timestamp();
        controller.NewSong();
    }
    // The volume let go of, the peer's damage, the volume mounted again:
    // the walkable clusters of each audio file, by name.
    std::map<std::string, int> Damage(const std::vector<std::string> &ops)
    {
        Flush();
        EXPECT_EQ(engine->Unmount(0), err::NoError);
        engine.reset();
        std::string command = "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                              "/tests/engine/scripts/damage_chains.py " + image + " 32";
        for (const std::string &op : ops)
            command += " " + op;
        int status = 0;
        const std::string said = nativetest::Run(command, &status);
        EXPECT_EQ(status, 0) << said;
        engine = MakeEngine();
        EXPECT_EQ(engine->Mount(), 0);
        (void)engine->TracksPerDisk(48);
        vol = engine->Volume(nativeengine::kBay);
        std::map<std::string, int> walkable;
        std::istringstream lines(said);
        std::string name;
        int count = 0;
        while (lines >> name >> count)
            walkable[name] = count;
        return walkable;
    }
    // A list as "at/first/clusters" of each region, in clusters.
    std::string Describe(const RegionList *list) const
    {
        std::string text;
        for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
            const Region *r = list->GetNext(pos);
            text += std::to_string(((long long)r->StartSample() - SampleNumber::ZeroBias()) / spc) + "/" +
                    std::to_string((long long)r->FileOffset() / spc) + "/" +
                    std::to_string((long long)r->Length() / spc) + " ";
        }
        return text;
    }

    long long spc = 0;
    std::vector<FileID> files;
    std::vector<std::string> names;
};

TEST_F(ProjectRepairTest, BrokenChainsAreCountedAsThePeerReadsThemAndFixed)
{
    engine->SetFileParameters(1, 0);  // 16-bit samples, as the project's song has
    for (int i = 0; i < 6; ++i) {
        FileID fid;
        names.push_back(MakeFile(8, &fid));
        files.push_back(fid);
    }
    const std::vector<Planned> plan = {
        {0, 0, 1, 5, 10},                    // its chain will break at the third cluster after its first index
        {1, 1, 2, 3, 10},                    // breaks before its first index
        {2, 2, 0, 2, 10},                    // its file loses its first cluster
        {3, 3, 0, 4, 10},                    // overlaps the next one by two clusters
        {3, 4, 0, 4, 12}, {4, 5, 0, 6, 10},  // sound
    };
    ASSERT_NO_FATAL_FAILURE(SaveProject(plan));
    std::map<std::string, int> walkable =
        Damage({"free:" + names[0] + ":3", "free:" + names[1] + ":1", "clear:" + names[2]});
    ASSERT_EQ(walkable.size(), 6u);

    // What the peer's figures say, per track: a region whose chain cannot
    // be walked through its last cluster is one file error (the first
    // track's list counts twice: its undo copy has the same region).
    std::map<int, int> fileErrors;
    for (const Planned &p : plan)
        if (walkable[names[size_t(p.file)]] < p.firstIndex + p.clusters)
            fileErrors[p.track] += p.track == plan[0].track ? 2 : 1;
    ProjectErrors errors;
    auto capture = std::make_unique<morva::test::LogCapture>();
    morva::test::LogCapture *log = capture.get();
    ASSERT_EQ(controller.DoRepairProject(0, kProject, &errors, nullptr), err::NoError);
    for (int track = 0; track < 6; ++track) {
        SCOPED_TRACE(track);
        EXPECT_EQ(errors.FileErrors(track + 1), fileErrors[track]);
        EXPECT_EQ(errors.LengthErrors(track + 1), 0);
        EXPECT_EQ(errors.DiskErrors(track + 1), 0);
    }
    EXPECT_GT(errors.XfadeErrors(4), 0);
    EXPECT_EQ(errors.XfadeErrors(0), errors.XfadeErrors(4));
    EXPECT_EQ(errors.TotalProjectErrors(), errors.TotalErrors(0));
    EXPECT_TRUE(log->Count("TRACK  3: FILE NOT FOUND! [")) << log->Text();
    EXPECT_TRUE(log->Count("TRACK  1: UNDO LEVEL  1: BAD CLUSTER! [")) << log->Text();
    char line[96];
    std::snprintf(line, sizeof line, "Project 007 has %04xH errors: L:0000H F:%04xH X:%04xH D:0000H",
                  unsigned(errors.TotalErrors(0)), unsigned(errors.FileErrors(0)), unsigned(errors.XfadeErrors(0)));
    EXPECT_TRUE(log->Count(line)) << log->Text();
    // The check changed nothing: the file still holds every region.
    ASSERT_EQ(controller.LoadProject(kProject, 0, nullptr, 1, 0), err::NoError);
    EXPECT_EQ(Describe(controller.TempSong()->RegionList(0)), "10/1/5 ");
    EXPECT_EQ(Describe(controller.TempSong()->RegionList(2)), "10/0/2 ");

    // The fix: shortened to the clusters before the break, removed when
    // none of its own are left or its file is gone, overlaps rebuilt.
    ProjectErrors fixed;
    capture.reset();
    capture = std::make_unique<morva::test::LogCapture>();
    log = capture.get();
    ASSERT_EQ(controller.DoRepairProject(1, kProject, &fixed, nullptr), err::NoError);
    const ::Song &song = *controller.Song();
    const int kept = walkable[names[0]] - plan[0].firstIndex;
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(Describe(song.RegionList(0)), "10/1/" + std::to_string(kept) + " ");
    EXPECT_EQ(Describe(song.UndoList(0, 0)), "10/1/" + std::to_string(kept) + " ");
    EXPECT_EQ(Describe(song.RegionList(1)), "");
    EXPECT_EQ(Describe(song.RegionList(2)), "");
    EXPECT_EQ(Describe(song.RegionList(3)), "10/0/2 12/0/4 ");
    EXPECT_EQ(Describe(song.RegionList(4)), "10/0/6 ");
    RegionList::IntegrityOptions strict;
    strict.routine = false;
    EXPECT_TRUE(song.RegionList(3)->Integrity(strict));
    EXPECT_TRUE(log->Count("TRACK  1: TRUNCATING Region[")) << log->Text();
    EXPECT_TRUE(log->Count("Fixed ")) << log->Text();
    EXPECT_NE(controller.DirtyMask() & Controller::kDirtyProject, 0);
    EXPECT_EQ(system.Projects()->GetProject(kProject)->LastAudioTrack(), 4);

    // Checked again, the repaired project is fine.
    ProjectErrors again;
    capture.reset();
    capture = std::make_unique<morva::test::LogCapture>();
    log = capture.get();
    ASSERT_EQ(controller.SaveProject(kProject, 1, 0), err::NoError);
    ASSERT_EQ(controller.DoRepairProject(0, kProject, &again, nullptr), err::NoError);
    EXPECT_EQ(again.TotalErrors(0), 0);
    EXPECT_TRUE(log->Count("Project 007 is fine.")) << log->Text();
}

class ProjectRepairCaseTest : public ProjectRepairTest {
protected:
    // A project of plain in-memory lists (no files): regions on the given
    // tracks, saved, with the directory entry.
    void Saved(const std::vector<std::pair<int, Region *>> &regions)
    {
        ASSERT_EQ(controller.LoadProject(kProject, 1, nullptr, 0, 0), err::NoError);
        for (auto [track, region] : regions)
            controller.Song()->RegionList(track)->AddTail(region, DelRegion);
        ASSERT_EQ(controller.SaveProject(kProject, 1, 0), err::NoError);
        system.Projects()->GetProject(kProject)->Timestamp();
        controller.NewSong();
    }
    Region *At(int cluster, int clusters, unsigned long file = 0)
    {
        return new Region(SampleNumber::ZeroBias() + SampleNumber(cluster * spc), FileID(file), SampleNumber(0),
                          SampleNumber(clusters * spc));
    }
};

// A track the engine does not have: one disk error and nothing else of the
// list is looked at; a check leaves it, a fix empties it.
TEST_F(ProjectRepairCaseTest, ATrackTheEngineLacksIsOneDiskError)
{
    (void)engine->TracksPerDisk(24);
    ASSERT_FALSE(engine->IsValidTrack(30));
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        RegionList list(10);
        list.AddTail(At(10, 0, 0x77), DelRegion);  // a length error, were it looked at
        list.AddTail(At(11, 2, 0x78), DelRegion);
        ProjectErrors errors;
        Controller::RepairListRequest request;
        request.fix = fix;
        request.errors = &errors;
        request.track = 30;
        EXPECT_EQ(controller.RepairRegionList(request, &list), err::NoError);
        EXPECT_EQ(errors.DiskErrors(31), 1);
        EXPECT_EQ(errors.TotalErrors(0), 1);
        EXPECT_EQ(list.GetCount(), fix ? 0 : 2);
        list.DestroyAll();
    }
}

// The cases of one list, straight through RepairRegionList.
TEST_F(ProjectRepairCaseTest, OneListsCases)
{
    FileID fid;
    names.push_back(MakeFile(8, &fid));
    files.push_back(fid);
    struct Case {
        const char *name;
        std::vector<std::tuple<long long, long long, bool>> regions;  // start, length (samples), real file
        bool fix;
        int length, file;
        size_t left;
    };
    const long long z = SampleNumber::ZeroBias();
    const Case cases[] = {
        {"zero length counts once, never as a file error", {{z + 10 * spc, 0, false}}, true, 1, 0, 0},
        {"before the earliest time", {{0x2000000, spc, true}}, true, 1, 0, 0},
        {"beyond the end of time", {{(1LL << 36) - spc / 2, spc, true}}, true, 1, 0, 0},
        {"no file: counted only without the fix", {{z + 10 * spc, spc, false}}, false, 0, 1, 1},
        {"no file: removed by the fix", {{z + 10 * spc, spc, false}}, true, 0, 1, 0},
        {"a sound region", {{z + 10 * spc, 2 * spc, true}}, true, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegionList list(10);
        for (auto [start, length, real] : c.regions)
            list.AddTail(
                new Region(SampleNumber(start), real ? fid : FileID(0x999ul), SampleNumber(0), SampleNumber(length)),
                DelRegion);
        ProjectErrors errors;
        Controller::RepairListRequest request;
        request.fix = c.fix;
        request.errors = &errors;
        request.track = 5;
        EXPECT_EQ(controller.RepairRegionList(request, &list), err::NoError);
        EXPECT_EQ(errors.LengthErrors(6), c.length);
        EXPECT_EQ(errors.FileErrors(6), c.file);
        EXPECT_EQ(errors.TotalErrors(0), c.length + c.file);
        EXPECT_EQ(size_t(list.GetCount()), c.left);
        list.DestroyAll();
    }
    Controller::RepairListRequest request;
    ProjectErrors errors;
    request.errors = &errors;
    EXPECT_EQ(controller.RepairRegionList(request, nullptr), err::Failed);
}

// Below a minute of recording time a list with overlaps is not rebuilt:
// Disk full, with its length and file errors already counted.
TEST_F(ProjectRepairCaseTest, AFullDiskRefusesTheRebuild)
{
    const long long freeBytes = theFileSystem->FreeBytes((std::string(1, vol->DriveLetter()) + ":").c_str());
    ASSERT_GT(freeBytes, 64LL << 20);
    ASSERT_EQ(vol->ReserveFile("\\FILLER.BIN", freeBytes - (8LL << 20)), 0);
    (void)engine->UpdateDiskFull(1);
    ASSERT_LE(engine->LeastTrackSeconds(), 59u);
    RegionList list(10);
    list.AddTail(At(10, 0, 0x999), DelRegion);
    list.AddTail(At(20, 4, 0x998), DelRegion);
    list.AddTail(At(22, 4, 0x997), DelRegion);
    ProjectErrors errors;
    Controller::RepairListRequest request;
    request.fix = false;
    request.errors = &errors;
    request.track = 2;
    // Without the files the regions are file errors; the check keeps them.
    EXPECT_EQ(controller.RepairRegionList(request, &list), err::NoError);
    const int overlaps = errors.XfadeErrors(3);
    EXPECT_GT(overlaps, 0);
    ProjectErrors fixing;
    request.errors = &fixing;
    request.fix = true;
    RegionList overlapping(10);
    FileID a, b;
    names.push_back(MakeFile(4, &a));
    names.push_back(MakeFile(4, &b));
    overlapping.AddTail(
        new Region(SampleNumber::ZeroBias() + SampleNumber(20 * spc), a, SampleNumber(0), SampleNumber(4 * spc)),
        DelRegion);
    overlapping.AddTail(
        new Region(SampleNumber::ZeroBias() + SampleNumber(22 * spc), b, SampleNumber(0), SampleNumber(4 * spc)),
        DelRegion);
    overlapping.AddTail(At(40, 0, 0x999), DelRegion);
    EXPECT_EQ(controller.RepairRegionList(request, &overlapping), err::DiskFull);
    EXPECT_EQ(fixing.LengthErrors(3), 1);
    EXPECT_EQ(fixing.XfadeErrors(3), 0);
    EXPECT_EQ(overlapping.GetCount(), 2);
    overlapping.DestroyAll();
    list.DestroyAll();
    ASSERT_EQ(vol->RemoveFile("\\FILLER.BIN"), 0);
}

// A crossfade that cannot get its file half-way through a rebuild: the
// list is exactly as before.
TEST_F(ProjectRepairCaseTest, AFailedRebuildPutsTheListBack)
{
    enginetest::SettingsAudio card;
    card.grid = 16;
    theAudio = &card;
    std::vector<FileID> ids(3);
    for (FileID &id : ids)
        names.push_back(MakeFile(6, &id));
    RegionList list(10);
    list.AddTail(
        new Region(SampleNumber::ZeroBias() + SampleNumber(10 * spc), ids[0], SampleNumber(0), SampleNumber(3 * spc)),
        DelRegion);
    list.AddTail(
        new Region(SampleNumber::ZeroBias() + SampleNumber(20 * spc), ids[1], SampleNumber(0), SampleNumber(4 * spc)),
        DelRegion);
    list.AddTail(
        new Region(SampleNumber::ZeroBias() + SampleNumber(22 * spc), ids[2], SampleNumber(0), SampleNumber(4 * spc)),
        DelRegion);
    const std::string before = Describe(&list);
    engine->newFileBudget = 0;
    Fade::InitMunge();
    ProjectErrors errors;
    Controller::RepairListRequest request;
    request.fix = true;
    request.errors = &errors;
    request.track = 1;
    EXPECT_NE(controller.RepairRegionList(request, &list), err::NoError);
    EXPECT_EQ(Describe(&list), before);
    EXPECT_GT(errors.XfadeErrors(2), 0);
    engine->newFileBudget = -1;
    list.DestroyAll();
    theAudio = nullptr;
    ExpectClean();
}

// The system clipboard: skipped when its audio format is not the
// engine's; its errors reported after a project that is fine.
TEST_F(ProjectRepairCaseTest, TheSystemClipboardIsCheckedInTheEnginesFormat)
{
    ASSERT_NO_FATAL_FAILURE(Saved({}));
    Clipboard *clip = system.Clip();
    // A zero-length region: a length error, and the list's integrity
    // check counts it once more.
    auto *clipList = new RegionList(10);
    clipList->AddTail(At(10, 0, 0x999), DelRegion);
    clip->List(3, clipList);
    clip->Length(SampleNumber(10 * spc));
    struct Case {
        bool sameFormat;
        int clipErrors;
        const char *line;
    };
    for (const Case &c : {Case{false, 0, nullptr}, Case{true, 2, "System clipboard has 0002H errors"}}) {
        clip->SourceAudioFormat(c.sameFormat ? engine->AudioFormat() : engine->AudioFormat() ^ 2);
        ProjectErrors errors;
        morva::test::LogCapture log;
        ASSERT_EQ(controller.DoRepairProject(0, kProject, &errors, nullptr), err::NoError);
        EXPECT_EQ(errors.TotalSysClipErrors(), c.clipErrors);
        EXPECT_EQ(errors.TotalProjectErrors(), 0);
        const std::string text = log.Text();
        const size_t fine = text.find("Project 007 is fine.");
        ASSERT_NE(fine, std::string::npos) << text;
        if (c.line) {
            EXPECT_GT(text.find(c.line), fine) << text;
        } else {
            EXPECT_EQ(text.find("clipboard"), std::string::npos) << text;
        }
    }
}

// A project that does not load keeps its stored last audio track, and the
// system is not marked.
TEST_F(ProjectRepairCaseTest, AProjectThatDoesNotLoadKeepsItsLastTrack)
{
    Project *entry = system.Projects()->GetProject(9);
    entry->Timestamp();
    entry->LastAudioTrack(30);
    controller.MarkDirty(0);
    ASSERT_EQ(controller.DirtyMask() & Controller::kDirtySystem, 0);
    ProjectErrors errors;
    morva::test::LogCapture log;
    EXPECT_NE(controller.DoRepairProject(0, 9, &errors, nullptr), err::NoError);
    EXPECT_TRUE(log.Count("Repair Project: 009 error ")) << log.Text();
    EXPECT_EQ(entry->LastAudioTrack(), 30);
    EXPECT_EQ(controller.DirtyMask() & Controller::kDirtySystem, 0);
}

}  // namespace
}  // namespace statefilestest
