// The project side of archiving on a native volume: preparing projects for
// a backup (the backup copy, its count in the data set, the marks and the
// offset map), counting flattened exports, merging restored projects into
// the directory, and the waveform rebuild's refusal without a cache. mdir
// and mattrib read the volume, fsck.fat -n checks it, and projects are read
// back through the controller's own load.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "ArchiveFixture.h"
#include "control/ProjectFiles.h"
#include "grafix/WaveFormCache.h"
#include "model/DataSet.h"
#include "model/FileMap.h"
#include "model/LocatePoint.h"
#include "model/OffsetMap.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "volume/DirMatch.h"

namespace statefilestest {
namespace {

constexpr int kCut = 2;
constexpr long long kRegionStart = 4800, kRegionLength = 9600;
// Two 64 KiB clusters of 16-bit samples.
constexpr long long kSoundLength = 65536;

class ArchiveSetsTest : public ArchiveTest {
protected:
    // The audio folder's entries that carry the archive mark.
    int MarkedFiles()
    {
        int marked = 0;
        DirMatch match(audio, "*.*", 0, true);
        for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0))
            marked += e->IsArchive() ? 1 : 0;
        return marked;
    }
    // "A" when mattrib shows the file's archive attribute.
    bool ArchiveAttribute(const std::string &path)
    {
        Flush();
        int status = 0;
        const std::string said = nativetest::Mtools("mattrib", image, "::/" + path, &status);
        EXPECT_EQ(status, 0) << said;
        return said.find('A') < said.find(':');
    }
    // The file's size as mdir lists it.
    long FileSize(const std::string &folder, const std::string &name)
    {
        Flush();
        int status = 0;
        const std::string said = nativetest::Mtools("mdir", image, "::/" + folder + "/" + name, &status);
        EXPECT_EQ(status, 0) << said;
        std::istringstream lines(said);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string base, ext;
            long size = -1;
            if (words >> base >> ext >> size && base + "." + ext == name)
                return size;
        }
        ADD_FAILURE() << said;
        return -1;
    }
    // Project 3: two files on tracks 0 and 1, a track name, a locate point,
    // 44.1 kHz and a saved cut whose level names a third file.
    void ProjectWithHistory(FileID *a, FileID *b, FileID *level)
    {
        *a = NewSeconds(1);
        *b = NewSeconds(1);
        *level = NewSeconds(1);
        const FileID levelFile = *level;
        ASSERT_NO_FATAL_FAILURE(Define(3, {*a, *b}, [&](::Song &song) {
            song.SampleRate(44100);
            song.TrackName(0, "KICK");
            (void)song.AddPoint(new LocatePoint(SampleNumber(48000).Bias(), 5, "VERSE", 0));
            song.UndoOperation(0, kCut);
            song.UndoLevel(0);
            auto *list = new RegionList(10);
            list->AddTail(At(0, levelFile), DelRegion);
            song.UndoList(0, 4, list);
        }));
        ASSERT_NO_FATAL_FAILURE(DefineName(3, "MYSONG"));
    }
    void DefineName(int n, const char *name)
    {
        ASSERT_EQ(controller.DoNameProject(n, name, "REEL1", "V2"), err::NoError);
    }
};

// Time range 0: the backup copy keeps the settings and names, but no
// track holds audio and no undo level is left; nothing is marked. The
// set's entry is the system's, with the project's number as its old index.
TEST_F(ArchiveSetsTest, WithoutAudioTheBackupCopyHoldsOnlySettingsAndNames)
{
    FileID a, b, level;
    ASSERT_NO_FATAL_FAILURE(ProjectWithHistory(&a, &b, &level));
    ASSERT_GT(Read(3).RegionList(0)->GetCount(), 0);
    ASSERT_EQ(Read(3).UndoOperation(0), kCut);
    archiver->TimeRange(0);
    archiver->IncludeUndoLevels(99);
    DataSet set;
    ASSERT_EQ(controller.DoMarkProject(3, &set), err::NoError);

    ::Song copy(SampleNumber(0), 0, "");
    ASSERT_EQ(M_LoadSong(&copy, vol, "\\BACKUP\\PROJ03.TXT", 48, 0), err::NoError);
    EXPECT_EQ(copy.SampleRate(), 44100);
    EXPECT_STREQ(copy.TrackName(0), "KICK");
    ASSERT_NE(copy.Point(5, 0), nullptr);
    EXPECT_STREQ(copy.Point(5, 0)->Name(), "VERSE");
    for (int t = 0; t < 48; ++t)
        EXPECT_TRUE(!copy.RegionList(t) || copy.RegionList(t)->IsEmpty()) << "track " << t;
    for (int n = 0; n < copy.UndoDimension(); ++n)
        EXPECT_EQ(copy.UndoOperation(n), 0) << "level " << n;
    EXPECT_EQ(MarkedFiles(), 0);
    EXPECT_EQ(archiver->BackupMap()->Count(), 0);
    const Project *entry = set.Projects()->GetProject(3);
    EXPECT_STREQ(entry->Name(), system.Projects()->GetProject(3)->Name());
    EXPECT_STREQ(entry->Reel(), "REEL1");
    EXPECT_EQ(entry->OldIndex(), 3);
    EXPECT_TRUE(Listing("BACKUP").count("PROJ03.TXT"));
    ExpectClean();
}

// With audio the project's files are marked (the undo level's too) and
// the backup map takes the song's audio: from the zero position when there
// is no mark-in, up to the mark-out with time range 1.
TEST_F(ArchiveSetsTest, WithAudioTheFilesAreMarkedAndMappedFromTheZeroPosition)
{
    FileID a, b, level;
    ASSERT_NO_FATAL_FAILURE(ProjectWithHistory(&a, &b, &level));
    struct Row {
        int timeRange;
        long long markOut;  // 0: none
        long long mappedSamples;
    } rows[] = {
        {1, kRegionStart + 4000, 4000},  // from the zero position to the mark-out
        {1, 0, kRegionLength},           // no marks: the whole song
        {3, kRegionStart + 4000, kRegionLength},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.timeRange);
        ASSERT_EQ(controller.LoadProject(3, 1, nullptr, 1, 0), err::NoError);
        controller.Song()->RemovePoint(-2, 0);
        if (row.markOut) {
            ASSERT_GE(controller.Song()->AddPoint(new LocatePoint(SampleNumber(row.markOut).Bias(), -2, "", 0)), 0);
        }
        ASSERT_EQ(controller.SaveProject(3, 1, 0), err::NoError);
        archiver->BackupMap()->Reset();
        ASSERT_EQ(engine->ClearMarks(), err::NoError);
        archiver->TimeRange(row.timeRange);
        archiver->IncludeUndoLevels(1);
        DataSet set;
        ASSERT_EQ(controller.DoMarkProject(3, &set), err::NoError);
        EXPECT_EQ(MarkedFiles(), 3) << "both tracks and the undo level";
        long long offset = -1, length = -1;
        ASSERT_TRUE(archiver->BackupMap()->Lookup(a.ID(), &offset, &length));
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(length, (long long)FileSystem::Samples2Bytes(SampleNumber(row.mappedSamples)));
        ::Song copy(SampleNumber(0), 0, "");
        ASSERT_EQ(M_LoadSong(&copy, vol, "\\BACKUP\\PROJ03.TXT", 48, 0), err::NoError);
        ASSERT_NE(copy.RegionList(0), nullptr);
        EXPECT_EQ(copy.RegionList(0)->GetCount(), 1);
        EXPECT_EQ(copy.UndoOperation(0), kCut);
    }
    ASSERT_EQ(engine->ClearMarks(), err::NoError);
    ExpectClean();
}

// Only the archive formats 3 to 6 carry the backup copy: its sectors and
// one more count into group 0 and it gets the archive attribute.
TEST_F(ArchiveSetsTest, ArchiveFormatsThreeToSixCountTheBackupCopy)
{
    FileID a, b, level;
    ASSERT_NO_FATAL_FAILURE(ProjectWithHistory(&a, &b, &level));
    archiver->TimeRange(0);
    for (int format : {0, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(format);
        controller.ArchiveFormat(format);
        if (vol->IsFile("\\BACKUP\\PROJ03.TXT", 0)) {
            ASSERT_EQ(vol->RemoveFile("\\BACKUP\\PROJ03.TXT"), 0);
        }
        DataSet set;
        ASSERT_EQ(controller.DoMarkProject(3, &set), err::NoError);
        const bool counted = format >= 3 && format <= 6;
        const long size = FileSize("BACKUP", "PROJ03.TXT");
        ASSERT_GT(size, 0);
        EXPECT_EQ(set.GroupCount(0), counted ? (unsigned long)((size + 511) / 512 + 1) : 0ul);
        EXPECT_EQ(set.BlockCount(), set.GroupCount(0));
        EXPECT_EQ(ArchiveAttribute("BACKUP/PROJ03.TXT"), counted);
    }
    ExpectClean();
}

// The flattened export of a real project: mark-in to mark-out filled on
// every track with audio (mode 1), 16-bit samples, into group 0.
TEST_F(ArchiveSetsTest, FlatFilesCountTheProjectsExportIntoTheSet)
{
    const FileID a = NewSeconds(1), b = NewSeconds(1);
    ASSERT_NO_FATAL_FAILURE(Define(4, {a}, [&](::Song &song) {
        song.RegionList(1)->AddTail(At(20000, b, 4800), DelRegion);
        (void)song.AddPoint(new LocatePoint(SampleNumber(1000).Bias(), -1, "", 0));
        (void)song.AddPoint(new LocatePoint(SampleNumber(30000).Bias(), -2, "", 0));
    }));
    archiver->LinearMode(1);
    struct Row {
        int timeRange;
        int mode;
        long long samples;
    } rows[] = {
        {1, 1, 2 * (30000 - 1000)},
        {1, 0, kRegionLength + 4800},
        {3, 0, kRegionLength + 4800},
        {3, 1, 2 * (24800 - kRegionStart)},
    };
    for (const Row &row : rows) {
        archiver->TimeRange(row.timeRange);
        archiver->LinearMode(row.mode);
        DataSet set;
        EXPECT_EQ(controller.DoAddFlatFiles(4, &set, false), err::NoError);
        EXPECT_EQ(set.GroupCount(0), (unsigned long)((row.samples * 2 + 511) / 512))
            << row.timeRange << " " << row.mode;
    }
}

// With waveform display on, the backup's waveform map file is written
// and it and the raw waveform file count into group 0 (sectors + 1 each);
// with it off nothing is counted.
TEST_F(ArchiveSetsTest, WaveformFilesCountIntoGroupZero)
{
    struct Flag {
        int saved = MORVA_grafixWaveFlag;
        ~Flag() { MORVA_grafixWaveFlag = saved; }
    } flag;
    MORVA_grafixWaveFlag = 0;
    DataSet off;
    ASSERT_EQ(controller.DoAddWaveforms(&off), err::NoError);
    EXPECT_EQ(off.BlockCount(), 0ul);
    EXPECT_FALSE(Listing("BACKUP").count("PWAVE00.BIN"));

    MORVA_grafixWaveFlag = 1;
    DataSet set;
    ASSERT_EQ(controller.DoAddWaveforms(&set), err::NoError);
    unsigned long expected = 0;
    ASSERT_TRUE(Listing("BACKUP").count("PWAVE00.BIN"));
    expected += (unsigned long)((FileSize("BACKUP", "PWAVE00.BIN") + 511) / 512 + 1);
    if (vol->IsFile("\\WAVEFORM\\WAVE00.RAW", 0))
        expected += (unsigned long)((FileSize("WAVEFORM", "WAVE00.RAW") + 511) / 512 + 1);
    EXPECT_EQ(set.GroupCount(0), expected);
    ExpectClean();
}

TEST_F(ArchiveSetsTest, RebuildWithoutTheCacheRefusesAndChangesNothing)
{
    ASSERT_TRUE(!waveFormCache || !waveFormCache->Active());
    const int dirty = controller.DirtyMask();
    controller.ClearCalls();
    EXPECT_EQ(int(controller.DoRebuildWaves(nullptr)), 77);
    const auto calls = controller.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "RebuildWaves");
    EXPECT_EQ(controller.DirtyMask(), dirty);
}

// ---- merging restored projects --------------------------------------------------

class MergeTest : public ArchiveSetsTest {
protected:
    void SetUp() override
    {
        ArchiveSetsTest::SetUp();
        if (HasFatalFailure())
            return;
        // A current project of the directory, so that the merge keeps it.
        current = NewSeconds(1.5);
        ASSERT_NO_FATAL_FAILURE(Define(1, {current}));
        ASSERT_NO_FATAL_FAILURE(DefineName(1, "MYSONG          "));
        controller.Prefs()->CurProject(1);
        ASSERT_EQ(controller.LoadProject(1, 1, nullptr, 1, 0), err::NoError);
    }
    // A restored copy "\RESTORE\<file>" of a song with one region per
    // file on tracks 0, 1, ... and `trackName` on track 0; set entry j
    // named, defined and selected.
    void Restored(const char *file, const std::vector<FileID> &files, const char *trackName)
    {
        ::Song song(SampleNumber(0), 0, "");
        song.SampleRate(48000);
        song.TrackName(0, trackName);
        int track = 0;
        // Regions of two whole clusters: a list the project check finds
        // sound, so the merge's repair leaves it alone.
        for (const FileID &fid : files)
            song.RegionList(track++)->AddTail(At(48000, fid, kSoundLength), DelRegion);
        SongSaveOptions options;
        options.trackCount = engine->NumTracks() > 24 ? 48 : 24;
        char path[64];
        std::snprintf(path, sizeof path, "\\RESTORE\\%s", file);
        ASSERT_EQ(M_SaveSong(&song, vol, path, options), err::NoError) << path;
    }
    void Entry(int j, const char *name, int version = 1)
    {
        Project *entry = set.Projects()->GetProject(j);
        entry->Name(name, "REEL9", "A");
        if (version > 1)
            entry->Version(version);
        entry->Timestamp();
        entry->SelectedFlag(1);
    }
    std::vector<int> Defined()
    {
        std::vector<int> numbers;
        for (int n = 1; n <= 999; ++n)
            if (system.Projects()->GetProject(n)->IsDefined())
                numbers.push_back(n);
        return numbers;
    }
    const RegionList *Track(int project, int track)
    {
        const RegionList *list = Read(project).RegionList(track);
        EXPECT_TRUE(list && list->GetCount() == 1) << "PROJ" << project << " track " << track;
        return list;
    }
    FileID FileOn(int project, int track)
    {
        const RegionList *list = Track(project, track);
        void *pos = list ? list->GetHeadPosition() : nullptr;
        return pos ? list->GetNext(pos)->File() : FileID();
    }

    FileID current;
    DataSet set;
};

// A set project whose name the directory has takes the next version; its
// restored copy is renamed to its new number in place, and its reel comes
// along.
TEST_F(MergeTest, ANameClashTakesTheNextVersion)
{
    const FileID f = NewSeconds(1.5);
    ASSERT_NO_FATAL_FAILURE(Restored("PROJ01.TMP", {f}, "RESTORED"));
    Entry(1, "MYSONG          ");
    ASSERT_EQ(controller.DoMergeProjects(&set, nullptr), err::NoError);
    ASSERT_EQ(Defined(), (std::vector<int>{1, 2}));
    const Project *merged = system.Projects()->GetProject(2);
    EXPECT_EQ(merged->Version(), 2);
    EXPECT_STREQ(merged->Reel(), "REEL9");
    char base[Project::kBaseLength + 1];
    merged->GetBaseName(base);
    EXPECT_TRUE(system.Projects()->GetProject(1)->IsBaseName(base));
    EXPECT_EQ(FileOn(2, 0).FileNum(), f.FileNum());
    EXPECT_STREQ(Read(2).TrackName(0), "RESTORED");
    const std::set<std::string> restore = Listing("RESTORE");
    EXPECT_TRUE(restore.count("PROJ02.TXT"));
    EXPECT_FALSE(restore.count("PROJ01.TMP"));
    EXPECT_EQ(controller.Prefs()->CurProject(), 1);
    ExpectClean();
}

// Two restored projects that use one file leave it shared: the library
// bit in both projects' references, the files only one uses local.
TEST_F(MergeTest, TwoRestoredProjectsUsingOneFileShareIt)
{
    const FileID shared = NewSeconds(1.5), own1 = NewSeconds(1.5), own2 = NewSeconds(1.5);
    ASSERT_NO_FATAL_FAILURE(Restored("PROJ01.TMP", {shared, own1}, "ONE"));
    ASSERT_NO_FATAL_FAILURE(Restored("PROJ02.TMP", {own2, shared}, "TWO"));
    Entry(1, "FIRST");
    Entry(2, "SECOND");
    ASSERT_EQ(controller.DoMergeProjects(&set, nullptr), err::NoError);
    ASSERT_EQ(Defined(), (std::vector<int>{1, 2, 3}));
    EXPECT_STREQ(Read(2).TrackName(0), "ONE");
    EXPECT_STREQ(Read(3).TrackName(0), "TWO");
    const FileID inTwo = FileOn(2, 0), inThree = FileOn(3, 1);
    EXPECT_TRUE(inTwo.IsLib());
    EXPECT_TRUE(inThree.IsLib());
    EXPECT_EQ(inTwo.ID(), inThree.ID());
    EXPECT_FALSE(FileOn(2, 1).IsLib());
    EXPECT_FALSE(FileOn(3, 0).IsLib());
    ExpectClean();
}

// The restored copy is found by its exact name: with PROJ10.TMP and
// PROJ01.TMP there, set project 1 merges PROJ01 and leaves PROJ10.
TEST_F(MergeTest, TheRestoredCopyIsFoundByItsExactNumber)
{
    const FileID one = NewSeconds(1.5), ten = NewSeconds(1.5);
    ASSERT_NO_FATAL_FAILURE(Restored("PROJ10.TMP", {ten}, "TEN"));
    ASSERT_NO_FATAL_FAILURE(Restored("PROJ01.TMP", {one}, "ONE"));
    Entry(1, "PICKED");
    ASSERT_EQ(controller.DoMergeProjects(&set, nullptr), err::NoError);
    ASSERT_EQ(Defined(), (std::vector<int>{1, 2}));
    EXPECT_STREQ(Read(2).TrackName(0), "ONE");
    EXPECT_EQ(FileOn(2, 0).FileNum(), one.FileNum());
    EXPECT_TRUE(Listing("RESTORE").count("PROJ10.TMP"));
}

// Nothing to merge, or no free number for it: 7, and the directory keeps
// what it had; without a free number the log says so.
TEST_F(MergeTest, NothingMergedGivesSeven)
{
    Entry(5, "MISSING");  // selected, but no restored copy
    EXPECT_EQ(int(controller.DoMergeProjects(&set, nullptr)), 7);
    EXPECT_EQ(Defined(), (std::vector<int>{1}));

    const FileID f = NewSeconds(1.5);
    ASSERT_NO_FATAL_FAILURE(Restored("PROJ05.TMP", {f}, "FULL"));
    for (int n = 2; n <= 999; ++n)
        system.Projects()->GetProject(n)->Timestamp();
    morva::test::LogCapture log;
    EXPECT_EQ(int(controller.DoMergeProjects(&set, nullptr)), 7);
    EXPECT_EQ(log.Count("NO MORE PROJECTS"), 1);
    EXPECT_TRUE(Listing("RESTORE").count("PROJ05.TMP"));
}

}  // namespace
}  // namespace statefilestest
