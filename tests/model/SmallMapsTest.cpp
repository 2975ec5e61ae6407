// The offset, track and flattened-file maps: byte-range union and archive
// sizing, track masks per file, and the flattened-file list with its
// "FileList"/"FileMap" records read back.
#include <gtest/gtest.h>

#include <string>

#include "RecordTestSupport.h"
#include "model/FlatMap.h"
#include "model/OffsetMap.h"
#include "model/TrackMap.h"
#include "rtx/ErrorCodes.h"

TEST(OffsetMapTest, MergeKeepsTheUnionAndTheLowerSampleOffset)
{
    OffsetMap map;
    map.Merge(0x10, SampleNumber(500), 4000, 1000);  // 4000..5000
    map.Merge(0x10, SampleNumber(100), 3000, 1500);  // 3000..4500: extends down
    map.Merge(0x10, SampleNumber(900), 4800, 700);   // ..5500: extends up
    ASSERT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Entry(0)->offset, 3000);
    EXPECT_EQ(map.Entry(0)->length, 2500);
    EXPECT_EQ((long long)map.Entry(0)->sampleOffset, 100);
    // Looked up by file number whatever the disk, group and library bits.
    long long offset = 0, length = 0;
    EXPECT_EQ(map.Lookup(0x31800010, &offset, &length), 1);
    EXPECT_EQ(offset, 3000);
    EXPECT_EQ(length, 2500);
    EXPECT_EQ(map.Lookup(0x11, nullptr, nullptr), 0);
}

TEST(OffsetMapTest, GroupAndClusterCounts)
{
    OffsetMap map;
    map.Add(0x00000001, SampleNumber(0), 0, 1024);    // group 0: 2 blocks + 1
    map.Add(0x00000002, SampleNumber(0), 0, 513);     // group 0: 2 blocks + 1
    map.Add(0x01000003, SampleNumber(0), 0, 100000);  // group 1: 196 blocks + 1
    map.Add(0x00000004, SampleNumber(0), 0, 0);       // group 0: 0 blocks + 1
    EXPECT_EQ(map.GroupCount(0), 7u);
    EXPECT_EQ(map.GroupCount(1), 197u);
    EXPECT_EQ(map.GroupCount(2), 0u);
    EXPECT_EQ(map.ClusterCount(1024), 1u + 1u + 98u);
    EXPECT_EQ(map.ClusterCount(0), 0u);
}

// Past 1,024 records the newest block comes first: Entry follows that order
// and so does every first match, also for a file number two disk groups
// share (one record in each block).
TEST(OffsetMapTest, EntryOrderAndFirstMatchesAcrossABlockBoundary)
{
    OffsetMap map;
    const int n = OffsetMap::kBlockRecords + 10;
    for (int i = 0; i < n; ++i)
        map.Add(unsigned(i + 1), SampleNumber(i), 100LL * i, 10);
    ASSERT_EQ(map.Count(), n);
    EXPECT_EQ(map.Entry(0)->file.ID(), unsigned(OffsetMap::kBlockRecords + 1));
    EXPECT_EQ(map.Entry(9)->file.ID(), unsigned(n));
    EXPECT_EQ(map.Entry(10)->file.ID(), 1u);
    EXPECT_EQ(map.Entry(n - 1)->file.ID(), unsigned(OffsetMap::kBlockRecords));
    EXPECT_EQ(map.Entry(n), nullptr);

    // File number 5 of group 1 lands in the newer block: a lookup by number
    // finds it before group 0's file 5.
    map.Add(0x01000005, SampleNumber(0), 777, 1);
    long long offset = 0, length = 0;
    EXPECT_EQ(map.Lookup(5, &offset, &length), 1);
    EXPECT_EQ(offset, 777);
    // By identifier each keeps its own record.
    map.Merge(5, SampleNumber(0), 400, 50);
    const int fifth = n + 1 - OffsetMap::kBlockRecords + 4;  // after the newer block's 11
    ASSERT_EQ(map.Entry(fifth)->file.ID(), 5u);
    EXPECT_EQ(map.Entry(fifth)->length, 50);
    EXPECT_EQ(map.Entry(10)->file.ID(), 0x01000005u);
    EXPECT_EQ(map.Entry(10)->length, 1);
    map.Reset();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Lookup(5, nullptr, nullptr), 0);
}

TEST(TrackMapTest, EntryOrderAndFirstMatchesAcrossABlockBoundary)
{
    TrackMap map;
    const int n = TrackMap::kBlockRecords + 3;
    for (int i = 0; i < n; ++i)
        map.Add(unsigned(i + 1), PhysicalChannelMask(1u << (i % 24), 0));
    EXPECT_EQ(map.Entry(0)->file.ID(), unsigned(TrackMap::kBlockRecords + 1));
    EXPECT_EQ(map.Entry(3)->file.ID(), 1u);
    // A second record for file 2 in the newer block is the first match, and
    // Merge ORs into it.
    map.Add(2, PhysicalChannelMask(0, 0x10));
    map.Merge(2, PhysicalChannelMask(0, 0x20));
    PhysicalChannelMask tracks;
    ASSERT_EQ(map.Lookup(2, &tracks), 1);
    EXPECT_EQ(tracks, PhysicalChannelMask(0, 0x30));
    EXPECT_EQ(map.Entry(4)->file.ID(), 1u);
    EXPECT_EQ(map.Entry(5)->tracks, PhysicalChannelMask(0x2, 0)) << "the older record is left alone";
}

TEST(TrackMapTest, MergeOrsTracksPerFile)
{
    TrackMap map;
    map.Merge(0x21, PhysicalChannelMask(0x1, 0));
    map.Merge(0x22, PhysicalChannelMask(0x4, 0));
    map.Merge(0x21, PhysicalChannelMask(0, 0x800000));
    ASSERT_EQ(map.Count(), 2);
    PhysicalChannelMask tracks;
    EXPECT_EQ(map.Lookup(0x21, &tracks), 1);
    EXPECT_EQ(tracks, PhysicalChannelMask(0x1, 0x800000));
    EXPECT_EQ(map.Lookup(0x23, &tracks), 0);
    map.Add(0x21, PhysicalChannelMask(0x2, 0));
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Entry(2)->tracks, PhysicalChannelMask(0x2, 0));
    EXPECT_EQ(map.Entry(3), nullptr);
    map.Reset();
    EXPECT_EQ(map.Count(), 0);
}

TEST(FlatMapTest, IdsCountFromTwoAndNamesLookUp)
{
    FlatMap map;
    EXPECT_EQ(map.GetLastFileID(), 1);
    EXPECT_EQ(map.AddFile("Take One", 0), 0);
    EXPECT_EQ(map.AddFile("Take Two", 0), 0);
    EXPECT_EQ(map.AddFile("Imported", 40), 0);
    EXPECT_EQ(map.AddFile("After", 0), 0);
    EXPECT_EQ(map.GetEntryCount(), 4);
    EXPECT_EQ(map.LookupFileID("Take One"), 2);
    EXPECT_EQ(map.LookupFileID("Take Two"), 3);
    EXPECT_EQ(map.LookupFileID("take two"), 0);  // byte for byte
    EXPECT_EQ(map.LookupFileID("After"), 41);
    EXPECT_STREQ(map.LookupFileName(40), "Imported");
    EXPECT_EQ(map.LookupFileName(5), nullptr);
    map.Reset();
    EXPECT_EQ(map.GetEntryCount(), 0);
}

class FlatMapRecords : public recordtest::RecordFiles {};

TEST_F(FlatMapRecords, RecordsRoundTripAndLongNamesAreCut)
{
    const std::string longName(40, 'N');
    FlatMap out;
    ASSERT_EQ(out.AddFile("Verse", 0), err::NoError);
    ASSERT_EQ(out.AddFile("Chorus take", 7), err::NoError);
    ASSERT_EQ(out.AddFile(longName.c_str(), 0), err::NoError);
    {
        auto s = Open("flat.txt", false, FileStream::kWrite, 296);
        ASSERT_EQ(out.Export(s.get()), 0);
        ASSERT_EQ(s->Close(), 0);
    }
    std::string text = Bytes("flat.txt");
    EXPECT_NE(text.find("FileList"), std::string::npos) << text;
    EXPECT_NE(text.find("FileCount"), std::string::npos) << text;

    FlatMap in;
    auto s = Open("flat.txt", false, FileStream::kRead, 296);
    ASSERT_EQ(in.Import(s.get()), 0);
    ASSERT_EQ(in.GetEntryCount(), 3);
    EXPECT_STREQ(in.LookupFileName(2), "Verse");
    EXPECT_STREQ(in.LookupFileName(7), "Chorus take");
    EXPECT_EQ(std::string(in.LookupFileName(8)), longName.substr(0, 31));
}

// A count far beyond the records, then a record of another name: each
// missing "FileMap" record would read as an empty entry, two thousand
// million of them. The list ends at the first missing one, as corrupt.
TEST_F(FlatMapRecords, ACountBeyondTheRecordsEndsAtTheFirstMissingOne)
{
    const std::string input = morva::test::ReadFile(MORVA_SOURCE_DIR "/fuzz/seeds/flatmap/count-beyond-its-records");
    ASSERT_FALSE(input.empty());
    ASSERT_EQ(input[0], '\0');  // the fuzz harness's form byte: text
    PutBytes("count.txt", input.substr(1));
    FlatMap in;
    auto s = Open("count.txt", false, FileStream::kRead, 0x128);
    EXPECT_EQ(in.Import(s.get()), err::DataCorrupted);
    EXPECT_EQ(in.GetEntryCount(), 1);
    EXPECT_STREQ(in.LookupFileName(2), "Verse");
}

TEST_F(FlatMapRecords, ATruncatedListStopsAtTheMissingRecord)
{
    FlatMap out;
    ASSERT_EQ(out.AddFile("A", 0), err::NoError);
    ASSERT_EQ(out.AddFile("B", 0), err::NoError);
    ASSERT_EQ(out.AddFile("C", 0), err::NoError);
    {
        auto s = Open("short.txt", false, FileStream::kWrite, 296);
        ASSERT_EQ(out.Export(s.get()), 0);
        ASSERT_EQ(s->Close(), 0);
    }
    // Cut the file after its first "FileMap" record: the count says three.
    std::string text = Bytes("short.txt");
    size_t second = text.find("BEGIN=FileMap", text.find("BEGIN=FileMap") + 1);
    ASSERT_NE(second, std::string::npos) << text;
    PutBytes("short.txt", text.substr(0, text.rfind('\n', second) + 1));
    FlatMap in;
    auto s = Open("short.txt", false, FileStream::kRead, 296);
    EXPECT_NE(in.Import(s.get()), 0);
    EXPECT_EQ(in.GetEntryCount(), 1);
}
