// The archiver's list records and lists: defaults, what the setters touch,
// who frees the names and buffers, and the archiver's own lists and owned
// objects at its end (the sanitizer judges leaks and double frees).
#include <gtest/gtest.h>

#include <cstring>

#include "archiver/Archiver.h"
#include "archiver/CProjectData.h"
#include "file/CImportFileData.h"
#include "file/CWaveClusterData.h"
#include "model/SampleNumber.h"

namespace {

TEST(ArchiverRecords, ADefaultImportRecordReadsZeroAndValidPositions)
{
    CImportFileData d;
    EXPECT_EQ(d.FileName(), nullptr);
    EXPECT_EQ(d.StartTrack(), 0);
    EXPECT_EQ(d.EndTrack(), 0);
    EXPECT_EQ((long long)d.StartSample(), 0);
    EXPECT_EQ((long long)d.EndSample(), 0);
    EXPECT_FALSE(d.StartSample().IsInvalid());
    EXPECT_FALSE(d.EndSample().IsInvalid());
    EXPECT_EQ(d.SampleRate(), 0);
    EXPECT_EQ(d.BitsPerSample(), 0);
    EXPECT_EQ(d.TargetSampleRate(), 0);
    EXPECT_EQ(d.TargetBitsPerSample(), 0);
    EXPECT_EQ(d.DataLength(), 0u);
    EXPECT_EQ(d.TimeReference(), 0u);
}

TEST(ArchiverRecords, ImportRecordSettersEachWriteTheirOwnField)
{
    char name[] = "A:\\AUDIO\\KICK.WAV";
    CImportFileData d(name, 3, 4, SampleNumber(1000), SampleNumber(2000), 44100, 16, 48000, 24, 123456);
    d.StartSample(SampleNumber(1500));
    d.TargetSampleRate(96000);
    d.DataLength(777);
    EXPECT_EQ(d.FileName(), name);
    EXPECT_EQ(d.StartTrack(), 3);
    EXPECT_EQ(d.EndTrack(), 4);
    EXPECT_EQ((long long)d.StartSample(), 1500);
    EXPECT_EQ((long long)d.EndSample(), 2000);
    EXPECT_EQ(d.SampleRate(), 44100);
    EXPECT_EQ(d.BitsPerSample(), 16);
    EXPECT_EQ(d.TargetSampleRate(), 96000);
    EXPECT_EQ(d.TargetBitsPerSample(), 24);
    EXPECT_EQ(d.DataLength(), 777u);
}

TEST(ArchiverRecords, SelectAndUnselectChangeOnlyTheSelection)
{
    char name[] = "SONG";
    CProjectData p(name, 7, 23, false);
    p.Select();
    EXPECT_TRUE(p.Selected());
    p.Unselect();
    EXPECT_FALSE(p.Selected());
    EXPECT_EQ(p.ProjectName(), name);
    EXPECT_EQ(p.ProjectNum(), 7);
    EXPECT_EQ(p.LastAudioTrack(), 23);
}

// The records free nothing: a record on the stack goes without touching
// the name it points at (a stack array here, which a free would trip on).
TEST(ArchiverRecords, RecordsNeverFreeWhatTheyPointAt)
{
    char name[] = "STACK NAME";
    unsigned char levels[128] = {1, 2, 3};
    {
        CProjectData p(name, 1, 0, true);
        CImportFileData d(name, 0, 0, SampleNumber(0), SampleNumber(0), 0, 0, 0, 0, 0);
        CWaveClusterData w(0, 0, 1, 0, 2, 0, 0, levels);
    }
    EXPECT_STREQ(name, "STACK NAME");
    EXPECT_EQ(levels[2], 3);
}

TEST(ArchiverRecords, TheProjectListOwnsItsNameCopies)
{
    Archiver a;
    char name[] = "FIRST";
    a.AddProjectEntry(name, 1, 10, true);
    a.AddProjectEntry("SECOND", 2, 20, false);
    a.AddProjectEntry(nullptr, 3, 0, false);
    name[0] = 'X';
    CDList<CProjectData> *list = a.ProjectList();
    ASSERT_EQ(list->numberOfItems(), 3);
    CProjectData *first = list->peekHead();
    EXPECT_STREQ(first->ProjectName(), "FIRST") << "a copy, not the caller's array";
    EXPECT_TRUE(first->Selected());
    EXPECT_STREQ(list->next(first)->ProjectName(), "SECOND");
    EXPECT_STREQ(list->peekTail()->ProjectName(), "");
    a.ClearProjectEntries();
    EXPECT_EQ(list->numberOfItems(), 0);
    a.ClearProjectEntries();
    a.AddProjectEntry("AGAIN", 4, 0, false);  // left for the archiver's end
}

// Everything the archiver holds at its end goes with it: project entries,
// queued import files with their name copies, cluster records with their
// level buffers, catalog sets.
TEST(ArchiverRecords, AnArchiverHoldingEveryListGoesWithoutALeak)
{
    auto a = std::make_unique<Archiver>();
    a->AddProjectEntry("P", 1, 0, true);
    for (int track : {0, 23, 47}) {
        char *copy = new char[16];
        std::strcpy(copy, "FILE.WAV");
        a->ImportFileList(track)->addToTail(
            new CImportFileData(copy, track, track, SampleNumber(0), SampleNumber(10), 48000, 24, 48000, 24, 60));
    }
    EXPECT_EQ(a->ImportFileList(48), nullptr);
    EXPECT_EQ(a->ImportFileList(-1), nullptr);
    a->WaveClusterList()->addToTail(new CWaveClusterData(1, 0, 2, 0, 3, 0, 0, new unsigned char[128]));
    a->WaveClusterList()->addToTail(new CWaveClusterData(1, 0, 2, 0, 0, 0, 1, nullptr));
    EXPECT_EQ(a->Catalog()->AddSet(std::make_unique<DataSet>(), 1, "SET1"), err::NoError);
    a.reset();
}

}  // namespace
