// Marking the audio in use and the disk-wide operations resting on it,
// driven through the controller on a native volume mounted through the
// hardware engine: reclaiming space, recovering unused and orphaned audio,
// making a disk portable, remapping and converting. mdir lists what each
// operation leaves in \AUDIO, mcopy brings recovered files out, fsck.fat -n
// checks the volume, and the projects are read back through the
// controller's own load.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "SignalAudioFixture.h"
#include "control/Controller.h"
#include "control/ProjectFiles.h"
#include "file/COrphanFileData.h"
#include "filelib/AudioFile.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/FileMap.h"
#include "model/LocatePoint.h"
#include "model/OffsetMap.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"
#include "support/LogCapture.h"
#include "volume/DirMatch.h"

namespace statefilestest {
namespace {

using Names = std::set<std::string>;
constexpr int kCut = 2, kErase = 6;

class MarkAudioTest : public SignalAudioTest {
protected:
    void SetUp() override
    {
        SignalAudioTest::SetUp();
        if (HasFatalFailure())
            return;
        // Reclaim deletes whole files here; trimming is the reclaim tests'.
        controller.Prefs()->SuperReclaimFlag(0);
        controller.LocalGroupSystem(0, &local);
        alsoDefinedIn = &local;
    }
    void TearDown() override
    {
        {
            RTXSemaphoreBlock lock(FileSystem::SyncSem());
            fs->ClearOrphanFileEntries();
        }
        controller.LocalGroupSystem(0, nullptr);
        SignalAudioTest::TearDown();
    }

    static RegionList *ListOf(const FileID &fid)
    {
        auto *list = new RegionList(10);
        list->AddTail(At(4800, fid), DelRegion);
        return list;
    }

    void Current(int n)
    {
        controller.Prefs()->CurProject(n);
        ASSERT_EQ(controller.LoadProject(n, 1, nullptr, 1, 0), err::NoError);
    }
    static std::string Audio(const FileID &fid, const char *ext = "SND")
    {
        char name[16];
        std::snprintf(name, sizeof name, "%08lX.%s", fid.ID(), ext);
        return name;
    }
    static Names AudioNames(const std::vector<FileID> &files)
    {
        Names names;
        for (const FileID &f : files)
            names.insert(Audio(f));
        return names;
    }
    DirEntry *EntryOf(const FileID &fid)
    {
        DirMatch match(audio, Audio(fid).c_str(), 0, true);
        return match.FindFirst(0);
    }
    void AddOrphan(int project, int track, long long sample, const FileID &fid)
    {
        DirEntry *e = EntryOf(fid);
        ASSERT_NE(e, nullptr);
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        ASSERT_EQ(fs->AddOrphanFileEntry(project, track, "2026-12-14", "17:00:00", SampleNumber(sample), e), 0);
    }
    // No entry of the audio folder keeps a mark.
    void ExpectNoMarks()
    {
        DirMatch match(audio, "*.*", 0, true);
        for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
            e->MakeFilename(name);
            EXPECT_FALSE(e->IsArchive()) << name;
        }
    }
    // fsck.fat -n clean, once the engine's recording reserve (clusters
    // it holds marked for recording, as a reclaim asks for) is given back.
    void ExpectClean()
    {
        ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);
        StateFilesTest::ExpectClean();
    }
    // The bytes of a file of the volume, by mcopy.
    std::string Contents(const std::string &path)
    {
        Flush();
        const std::string out = platform::FolderPath(platform::Folder::Devices) + "/out.bin";
        int status = 0;
        std::string said = nativetest::Mtools("mcopy -o -n", image, "::/" + path + " " + out, &status);
        EXPECT_EQ(status, 0) << said;
        std::ifstream in(out, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The file cut to its first half, in both project folders.
    void CutShort(const char *file)
    {
        for (const char *folder : {"PROJECTS", "RECOVERY"}) {
            const std::string path = std::string(folder) + "/" + file;
            const std::string whole = Contents(path);
            ASSERT_GT(whole.size(), 16u) << path;
            Plant(("\\" + std::string(folder) + "\\" + file).c_str(), whole.substr(0, whole.size() / 2));
        }
    }
    static std::string Trim(const char *name)
    {
        std::string s(name);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    char name[16] = {};
    System local;
};

// Three projects share files; undo levels, the clipboard copy of a cut, an
// undone level of the live song and an interrupted recording all hold
// audio nothing else names. Only the two files nothing names go.
TEST_F(MarkAudioTest, ReclaimDeletesExactlyTheFilesNothingCanStillNeed)
{
    const FileID shared = NewSeconds(1), own1 = NewSeconds(1), own2 = NewSeconds(1), own3 = NewSeconds(1);
    const FileID levelOnly = NewSeconds(1), cutClip = NewSeconds(1), undone = NewSeconds(1), orphan = NewSeconds(1);
    const FileID unused1 = NewSeconds(1), unused2 = NewSeconds(2);
    ASSERT_NO_FATAL_FAILURE(Define(1, {shared, own1}, [&](::Song &song) {
        // A saved cut: what it replaced and the clipboard it made.
        song.UndoOperation(0, kCut);
        song.UndoLevel(0);
        song.UndoList(0, 4, ListOf(levelOnly));
        song.UndoClip(0)->List(2, ListOf(cutClip));
        song.UndoClip(0)->Length(SampleNumber(9600));
    }));
    ASSERT_NO_FATAL_FAILURE(Define(2, {own2, shared}));
    ASSERT_NO_FATAL_FAILURE(Define(3, {own3}));
    // The level and its clipboard copy came back from the file.
    {
        ::Song &one = const_cast<::Song &>(Read(1));
        ASSERT_EQ(one.UndoOperation(0), kCut);
        ASSERT_NE(one.UndoList(0, 4), nullptr);
        ASSERT_NE(one.UndoClip(0)->List(2), nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(Current(3));
    // An erase the user undid: a redo plays its list again.
    controller.Song()->UndoOperation(1, kErase);
    controller.Song()->UndoFlag(1, 1);
    controller.Song()->UndoList(1, 6, ListOf(undone));
    ASSERT_NO_FATAL_FAILURE(AddOrphan(3, 5, 48000, orphan));
    const std::vector<FileID> kept = {shared, own1, own2, own3, levelOnly, cutClip, undone, orphan};
    std::vector<FileID> all = kept;
    all.push_back(unused1);
    all.push_back(unused2);
    ASSERT_EQ(Listing("AUDIO"), AudioNames(all));

    int value = 0;
    ASSERT_EQ(controller.DoReclaimSpace(0, &value, nullptr, 0), err::NoError);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Listing("AUDIO"), AudioNames(kept));
    ExpectNoMarks();
    EXPECT_EQ(controller.Song()->UndoFlag(1), 1) << "the redo is still there";
    ExpectClean();
}

// Super reclaim trims the files projects use only in part: the clusters
// no region plays go back to the disk, a later run of used clusters moves
// into a file of its own, and every region, of the saved project and of
// the live song, still plays the bytes it played before.
TEST_F(MarkAudioTest, SuperReclaimTrimsPartlyUsedFilesAndEveryRegionKeepsItsAudio)
{
    const FileID whole = NewSeconds(1), partly = NewAudio(Bytes(10), true);
    (void)NewSeconds(1);  // a file nothing uses
    // Two stretches of the long file: 2 s to 3 s, and 7 s to 7.5 s.
    ASSERT_NO_FATAL_FAILURE(Define(1, {whole}, [&](::Song &song) {
        song.RegionList(5)->AddTail(
            new Region(SampleNumber(4800).Bias(), partly, SampleNumber(2 * kRate), SampleNumber(kRate)), DelRegion);
        song.RegionList(5)->AddTail(
            new Region(SampleNumber(4800 + 2 * kRate).Bias(), partly, SampleNumber(7 * kRate), SampleNumber(kRate / 2)),
            DelRegion);
    }));
    ASSERT_NO_FATAL_FAILURE(Current(1));
    // The bytes each region of track 6 plays, read from the image by mcopy.
    auto played = [&](const ::Song &song) {
        std::vector<std::string> bytes;
        const RegionList *list = song.RegionList(5);
        for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
            const Region *r = list->GetNext(pos);
            const std::string file = Contents("AUDIO/" + Audio(r->File()));
            const unsigned long from = FileSystem::Samples2Bytes(r->FileOffset());
            const unsigned long n = FileSystem::Samples2Bytes(r->Length());
            bytes.push_back(file.size() >= from + n ? file.substr(from, n) : "past the end of " + Audio(r->File()));
        }
        return bytes;
    };
    const std::vector<std::string> before = played(Read(1));
    ASSERT_EQ(before.size(), 2u);
    const size_t oldSize = Contents("AUDIO/" + Audio(partly)).size();

    controller.Prefs()->SuperReclaimFlag(1);
    int value = 0;
    ASSERT_EQ(controller.DoReclaimSpace(0, &value, nullptr, 0), err::NoError);
    EXPECT_EQ(value, 0);

    const ::Song &saved = Read(1);
    ASSERT_EQ(saved.RegionList(5)->GetCount(), 2);
    const FileID first = saved.RegionList(5)->GetHead()->File(), second = saved.RegionList(5)->GetTail()->File();
    EXPECT_EQ(first.ID(), partly.ID()) << "the first used run stays in its file";
    EXPECT_NE(second.ID(), partly.ID()) << "the later run moved into a file of its own";
    const std::vector<std::string> after = played(saved);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(after[i] == before[i]) << "region " << i << " plays other bytes";
    const std::vector<std::string> live = played(*controller.Song());
    ASSERT_EQ(live.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(live[i] == before[i]) << "the live song's region " << i << " plays other bytes";
    // What is left of the long file: its first used run, whole clusters.
    const size_t perCluster = vol->BytesPerCluster();
    const size_t trimmed = Contents("AUDIO/" + Audio(partly)).size();
    EXPECT_LT(trimmed, oldSize);
    EXPECT_LE(trimmed, Bytes(1) + 2 * perCluster);
    EXPECT_LE(Contents("AUDIO/" + Audio(second)).size(), Bytes(0.5) + 2 * perCluster);
    // The unused file went first; the moved run may take its free number.
    EXPECT_EQ(Listing("AUDIO"), (Names{Audio(whole), Audio(partly), Audio(second)}));
    ExpectNoMarks();
    ExpectClean();
}

TEST_F(MarkAudioTest, AnUnreadableProjectStopsTheReclaimAndNothingIsDeleted)
{
    const FileID a = NewSeconds(1), b = NewSeconds(1), c = NewSeconds(1), unused = NewSeconds(1);
    ASSERT_NO_FATAL_FAILURE(Define(1, {a}));
    ASSERT_NO_FATAL_FAILURE(Define(2, {b}));
    ASSERT_EQ(controller.SaveProject(2, 1, 1), err::NoError);  // the text form as well
    ASSERT_NO_FATAL_FAILURE(Define(3, {c}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    for (const char *folder : {"\\PROJECTS\\PROJ02.BIN", "\\RECOVERY\\PROJ02.BIN"})
        if (vol->IsFile(folder, 0)) {
            ASSERT_EQ(vol->RemoveFile(folder), 0);
        }
    ASSERT_NO_FATAL_FAILURE(CutShort("PROJ02.TXT"));
    const Names before = Listing("AUDIO");
    ASSERT_EQ(before, AudioNames({a, b, c, unused}));

    int value = 0;
    EXPECT_NE(controller.DoReclaimSpace(0, &value, nullptr, 0), err::NoError);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(Listing("AUDIO"), before);
    ExpectNoMarks();
    ExpectClean();
}

// Unused files become takes of a new project: the largest first, files of
// one size side by side, each take on a whole second two seconds after the
// last; files under the minimum stay where they are, unused.
TEST_F(MarkAudioTest, RecoveryLaysUnusedFilesOutAsTakes)
{
    // 24-bit audio: the new project's format, and the files' samples.
    const int savedFormat = Song::defAudioFormat;
    Song::DefaultAudioFormat(2);
    ASSERT_EQ(engine->SetAudioFormat(2), err::NoError);
    struct Restore {
        int format;
        ~Restore() { Song::DefaultAudioFormat(format); }
    } restore{savedFormat};
    const FileID used = NewSeconds(3);
    ASSERT_NO_FATAL_FAILURE(Define(1, {used}));
    ASSERT_NO_FATAL_FAILURE(Current(1));
    const FileID shortFile = NewSeconds(5);
    const FileID same1 = NewSeconds(12), same2 = NewSeconds(12), same3 = NewSeconds(12);
    const FileID medium = NewSeconds(30), longest = NewSeconds(61.5);
    const unsigned long oldBytes = Bytes(61.5);

    int value = 10;
    ASSERT_EQ(controller.DoReclaimSpace(1, &value, nullptr, 0), err::NoError);
    EXPECT_EQ(value, 0);
    const int project = controller.Prefs()->CurProject();
    ASSERT_NE(project, 1);
    EXPECT_STREQ(system.Projects()->GetProject(project)->Name(), "RECOVERED       ");
    const ::Song &song = Read(project);
    EXPECT_STREQ(song.Name(), "RECOVERED       ");
    struct Take {
        int track;
        FileID file;
        long long second;
    };
    const Take takes[] = {{0, longest, 0}, {0, medium, 63}, {0, same1, 95}, {1, same2, 95}, {2, same3, 95}};
    int perTrack[48] = {};
    for (const Take &t : takes) {
        SCOPED_TRACE(Audio(t.file));
        const RegionList *list = song.RegionList(t.track);
        ASSERT_NE(list, nullptr);
        void *pos = list->GetHeadPosition();
        const Region *r = nullptr;
        for (int i = 0; i <= perTrack[t.track] && pos; ++i)
            r = list->GetNext(pos);
        ++perTrack[t.track];
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->File().ID(), t.file.ID());
        EXPECT_EQ((long long)r->StartSample().Unbias(), t.second * kRate);
        EXPECT_EQ((long long)r->FileOffset(), 0);
        const LocatePoint *point = song.NearestPoint(r->StartSample());
        ASSERT_NE(point, nullptr);
        EXPECT_EQ((long long)point->SongOffset(), (long long)r->StartSample()) << "a point at the take";
    }
    for (int track = 0; track < 48; ++track)
        EXPECT_EQ(song.RegionList(track) ? song.RegionList(track)->GetCount() : 0, perTrack[track]) << track;
    // Nothing was deleted.
    EXPECT_EQ(Listing("AUDIO"), AudioNames({used, shortFile, same1, same2, same3, medium, longest}));
    // The longest file's last cluster held too few samples: it grew, and
    // what it gained reads 0 while its own audio is kept.
    const long long length = (long long)song.RegionList(0)->GetHead()->Length();
    const unsigned long newBytes = FileSystem::Samples2Bytes(SampleNumber(length));
    ASSERT_GT(newBytes, oldBytes);
    const std::string bytes = Contents("AUDIO/" + Audio(longest));
    ASSERT_EQ(bytes.size(), newBytes);
    const unsigned long perCluster = vol->BytesPerCluster();
    EXPECT_EQ((unsigned char)bytes[oldBytes - 1], Signal(longest.ID(), (oldBytes - 1) % perCluster));
    EXPECT_EQ(bytes.find_first_not_of('\0', oldBytes), std::string::npos) << "stale bytes after the old end";
    ExpectNoMarks();
    ExpectClean();
}

TEST_F(MarkAudioTest, PortableHidesOnlyTheFilesOfProjectsAboveNinetyNine)
{
    const FileID low = NewSeconds(1), high = NewSeconds(1), both = NewSeconds(1);
    ASSERT_NO_FATAL_FAILURE(Define(5, {low, both}));
    ASSERT_NO_FATAL_FAILURE(Current(5));
    // Projects up to 99 only: nothing changes.
    const Names before = Listing("AUDIO");
    ASSERT_EQ(controller.DoMakePortable(nullptr), err::NoError);
    EXPECT_EQ(Listing("AUDIO"), before);

    ASSERT_NO_FATAL_FAILURE(Define(120, {high, both}));
    ASSERT_NO_FATAL_FAILURE(Current(5));
    ASSERT_EQ(controller.DoMakePortable(nullptr), err::NoError);
    EXPECT_EQ(Listing("AUDIO"), (Names{Audio(low), Audio(both), Audio(high, "~ND")}));
    ExpectNoMarks();
    ExpectClean();
}

TEST_F(MarkAudioTest, OrphansGoToANewProjectNamedAfterTheirSource)
{
    const FileID a = NewSeconds(1), first = NewSeconds(2), second = NewSeconds(3);
    ASSERT_NO_FATAL_FAILURE(Define(5, {a}));
    ASSERT_NO_FATAL_FAILURE(Current(5));
    ASSERT_NO_FATAL_FAILURE(AddOrphan(5, 0, 48000, first));
    ASSERT_NO_FATAL_FAILURE(AddOrphan(5, 3, 96000, second));

    ASSERT_EQ(controller.DoRecoverProject(5, nullptr, 0), err::NoError);
    const int project = controller.Prefs()->CurProject();
    ASSERT_NE(project, 5);
    EXPECT_STREQ(system.Projects()->GetProject(project)->Name(), "PROJ005RECOVERED");
    const ::Song &song = Read(project);
    // Each file placed whole on its track where it was recorded (the
    // import's crossfades may add regions of their own at its edges).
    struct Placed {
        int track;
        FileID file;
        long long start;
    };
    for (const Placed &p : {Placed{0, first, 48000}, Placed{3, second, 96000}}) {
        SCOPED_TRACE(p.track);
        const RegionList *list = song.RegionList(p.track);
        ASSERT_NE(list, nullptr);
        ASSERT_FALSE(list->IsEmpty());
        EXPECT_EQ((long long)list->StartSample().Unbias(), p.start);
        bool found = false;
        for (void *pos = list->GetHeadPosition(); pos;)
            if (list->GetNext(pos)->File().ID() == p.file.ID())
                found = true;
        EXPECT_TRUE(found);
    }
    for (int track : {1, 2, 4})
        EXPECT_TRUE(!song.RegionList(track) || song.RegionList(track)->IsEmpty()) << track;
    {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        EXPECT_TRUE(fs->OrphanFileList().isEmpty());
    }
    EXPECT_EQ(Read(5).RegionList(0)->GetCount(), 1) << "the source keeps its own song";
    ExpectClean();
}

TEST_F(MarkAudioTest, OrphanRecoveryRefusals)
{
    const FileID a = NewSeconds(1), orphan = NewSeconds(1);
    ASSERT_NO_FATAL_FAILURE(Define(5, {a}));
    ASSERT_NO_FATAL_FAILURE(Current(5));
    struct Case {
        const char *what;
        int source;
        int merge;
        bool full;
        err::Code status;
    };
    const Case cases[] = {
        {"a merge with a source that cannot be copied", 0, 1, false, err::ProjectLoadError},
        {"no free project number", 5, 0, true, err::DiskFull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(AddOrphan(5, 0, 48000, orphan));
        if (c.full)
            for (int n = 1; n <= 999; ++n)
                system.Projects()->GetProject(n)->Timestamp();
        EXPECT_EQ(controller.DoRecoverProject(c.source, nullptr, c.merge), c.status);
        EXPECT_EQ(controller.Prefs()->CurProject(), 5);
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        fs->ClearOrphanFileEntries();
    }
    EXPECT_EQ(Listing("AUDIO"), AudioNames({a, orphan}));
}

TEST_F(MarkAudioTest, RemapGoesOnAfterAFailureAndAnswersIt)
{
    const FileID a = NewSeconds(1), b = NewSeconds(1);
    ASSERT_NO_FATAL_FAILURE(Define(1, {a}));
    ASSERT_NO_FATAL_FAILURE(Define(2, {b}));
    ASSERT_EQ(controller.SaveProject(2, 1, 1), err::NoError);
    ASSERT_NO_FATAL_FAILURE(Define(3, {a}));
    ASSERT_NO_FATAL_FAILURE(Current(3));
    for (const char *path : {"\\PROJECTS\\PROJ02.BIN", "\\RECOVERY\\PROJ02.BIN"})
        if (vol->IsFile(path, 0)) {
            ASSERT_EQ(vol->RemoveFile(path), 0);
        }
    ASSERT_NO_FATAL_FAILURE(CutShort("PROJ02.TXT"));
    FileMap map;
    const unsigned long renamed = a.ID() + 0x100;
    map.Add(a.ID(), renamed);
    morva::test::LogCapture log;
    EXPECT_NE(controller.ReMap(nullptr, &map), err::NoError);
    EXPECT_GE(log.Count("ReMap all projects"), 1);
    for (int n : {1, 3})
        EXPECT_EQ(Read(n).RegionList(0)->GetHead()->File().ID(), renamed) << n;
}

OffsetMap *backupMap = nullptr;
int backupRange = 0;
Controller::BackupMapView TheBackup() { return {backupMap, backupRange}; }

// Adjusting a backed-up project: every region on a file the backup kept
// a part of is made relative to that part (and, for a backup of mark-in to
// mark-out, cut to that range; a region outside it goes), on the tracks
// and the undo levels alike; a region on a file the backup did not map is
// left as it is. The project file is rewritten where it lies.
TEST_F(MarkAudioTest, AdjustProjectMakesABackedUpProjectRelativeToTheKeptAudio)
{
    const FileID kept = NewSeconds(4), other = NewSeconds(1);
    const char *path = "\\BACKUP\\PROJ05.TXT";
    OffsetMap map;
    // The backup kept 2 s of the file from 1 s on.
    map.Add(kept.ID(), SampleNumber(kRate), (long long)Bytes(1), (long long)Bytes(2));
    backupMap = &map;
    Controller::BackupMapSource(TheBackup);
    struct Restore {
        ~Restore() { Controller::BackupMapSource(nullptr); }
    } restore;
    struct Expect {
        long long start, length, offset;  // -1: the region is gone
    };
    const struct Case {
        const char *what;
        int range;
        Expect cut, later;
    } cases[] = {
        {"the whole song", 0, {48000, 9600, 60000 - kRate}, {96000, 4800, 70000 - kRate}},
        {"mark-in to mark-out", 1, {52800, 2400, 60000 + 4800 - kRate}, {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::Song song(SampleNumber(0), 0, "");
        song.SampleRate(kRate);
        song.RegionList(0)->AddTail(At(48000, kept, 9600), DelRegion);
        song.RegionList(0)->GetTail()->FileOffset(SampleNumber(60000));
        song.RegionList(1)->AddTail(At(4800, other), DelRegion);
        song.RegionList(2)->AddTail(At(96000, kept, 4800), DelRegion);
        song.RegionList(2)->GetTail()->FileOffset(SampleNumber(70000));
        song.UndoOperation(0, kErase);
        song.UndoLevel(0);
        RegionList *undone = ListOf(kept);
        undone->GetHead()->StartSample(SampleNumber(48000).Bias());
        undone->GetHead()->FileOffset(SampleNumber(60000));
        song.UndoList(0, 3, undone);
        (void)song.AddPoint(new LocatePoint(SampleNumber(52800).Bias(), -1, "", 0));
        (void)song.AddPoint(new LocatePoint(SampleNumber(55200).Bias(), -2, "", 0));
        ASSERT_EQ(M_SaveSong(&song, vol, path, SongSaveOptions{}), err::NoError);
        backupRange = c.range;

        ASSERT_EQ(controller.AdjustProject(5), err::NoError);
        ::Song back(SampleNumber(0), 0, "");
        ASSERT_EQ(M_LoadSong(&back, vol, path, 48, 0), err::NoError);
        auto expect = [&](const RegionList *list, const Expect &e, const char *where) {
            SCOPED_TRACE(where);
            ASSERT_NE(list, nullptr);
            if (e.start < 0) {
                EXPECT_EQ(list->GetCount(), 0);
                return;
            }
            ASSERT_EQ(list->GetCount(), 1);
            const Region *r = list->GetHead();
            EXPECT_EQ(r->File().ID(), kept.ID());
            EXPECT_EQ((long long)r->StartSample().Unbias(), e.start);
            EXPECT_EQ((long long)r->Length(), e.length);
            EXPECT_EQ((long long)r->FileOffset(), e.offset);
        };
        expect(back.RegionList(0), c.cut, "track 1");
        expect(back.RegionList(2), c.later, "track 3");
        expect(back.UndoList(0, 3), c.cut, "the undo level");
        ASSERT_EQ(back.RegionList(1)->GetCount(), 1);
        const Region *untouched = back.RegionList(1)->GetHead();
        EXPECT_EQ(untouched->File().ID(), other.ID());
        EXPECT_EQ((long long)untouched->StartSample().Unbias(), 4800);
        EXPECT_EQ((long long)untouched->FileOffset(), 0);
        EXPECT_EQ((long long)untouched->Length(), 9600);
    }
    // Refusals: a project number out of range, a project without a backup
    // file, no backup map; none writes anything.
    const Names projects = Listing("BACKUP");
    EXPECT_EQ(controller.AdjustProject(0), err::ProjectLoadError);
    EXPECT_EQ(controller.AdjustProject(1000), err::ProjectLoadError);
    EXPECT_NE(controller.AdjustProject(6), err::NoError);
    backupMap = nullptr;
    EXPECT_EQ(controller.AdjustProject(5), err::Failed);
    EXPECT_EQ(Listing("BACKUP"), projects);
    ExpectClean();
}

TEST_F(MarkAudioTest, ConvertWithoutTheConvertBitDoesNothing)
{
    const FileID a = NewSeconds(1);
    ASSERT_NO_FATAL_FAILURE(Define(1, {a}));
    controller.ConvertMask(0x4);
    morva::test::LogCapture log;
    EXPECT_EQ(controller.DoConvertAll(nullptr), err::NoError);
    EXPECT_EQ(log.Count("No system conversion required."), 1);
    EXPECT_EQ(controller.ConvertMask(), 0);
    EXPECT_EQ(Listing("AUDIO"), AudioNames({a}));
}

}  // namespace
}  // namespace statefilestest
