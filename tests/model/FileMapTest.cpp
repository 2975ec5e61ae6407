// The file map: entry order over blocks, partial records, mapping a
// region by its track's group (plain and tolerant kinds, the error log),
// and splitting a region over the runs of a split file.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/TrackMap.h"
#include "support/LogCapture.h"

namespace {

// Installs itself as the global engine for the length of a test and clears the pointer at the end.
// With 24 tracks per disk, tracks 0 to 23 belong to group 0 and track 30 to group 1 (30 / 24 = 1).
class TwoGroupEngine : public RI8 {
public:
    TwoGroupEngine() { theRI8 = this; }
    ~TwoGroupEngine() override { theRI8 = nullptr; }
    int TracksPerDisk() const override { return 24; }
};

struct Span {
    long long start;
    unsigned long file;
    long long offset;
    long long length;
    // Lets whole vectors of spans be compared in one expectation.
    bool operator==(const Span &) const = default;
};

std::vector<Span> Spans(const RegionList &list)
{
    std::vector<Span> out;
    // GetNext moves the position on before it returns the region, so the loop ends when the
    // position becomes null after the tail.
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        out.push_back(
            {(long long)r->StartSample(), r->File().ID(), (long long)r->FileOffset(), (long long)r->Length()});
    }
    return out;
}

// Stands in the namespace of Span so that the test framework finds it when it prints a mismatch.
// The stream is set back to decimal after the file, otherwise the offset and length would come out
// in hexadecimal.
std::ostream &operator<<(std::ostream &os, const Span &s)
{
    return os << "{S" << s.start << " F" << std::hex << s.file << std::dec << " O" << s.offset << " L" << s.length
              << "}";
}

// A list holding one region; the map works on its head.
struct OneRegion {
    // The region is allocated here and belongs to the list.
    OneRegion(long long start, unsigned long file, long long offset, long long length) : list(10)
    {
        list.AddTail(new Region(SampleNumber(start), FileID(file), SampleNumber(offset), SampleNumber(length)),
                     DelRegion);
    }
    // Empties the list whatever the map made of it: the same region, several new ones or none.
    ~OneRegion() { list.DestroyAll(); }
    // Uses the head as it is at the time of the call, so it needs a list that still holds its
    // region.
    void Map(FileMap &map) { map.Map(&list, list.GetHeadPosition(), list.GetHead()); }
    RegionList list;
};

}  // namespace

TEST(FileMapTest, EntryOrderIsNewestBlockFirst)
{
    FileMap map;
    // Fills one block and puts 476 pairs into the second.
    const int n = FileMap::kBlockRecords + 476;
    for (int i = 0; i < n; ++i)
        map.Add(unsigned(i), unsigned(i) + 0x1000);
    ASSERT_EQ(map.Count(), n);
    // Entry 0 is the first pair of the newer block. Within a block the pairs keep the order in
    // which they were added, so 475 is the last pair of all, 476 goes back to the very first, and
    // the oldest block's last pair closes the walk.
    EXPECT_EQ(map.Entry(0)->oldID.ID(), unsigned(FileMap::kBlockRecords));
    EXPECT_EQ(map.Entry(475)->oldID.ID(), unsigned(n - 1));
    EXPECT_EQ(map.Entry(476)->oldID.ID(), 0u);
    EXPECT_EQ(map.Entry(n - 1)->oldID.ID(), unsigned(FileMap::kBlockRecords - 1));
    EXPECT_EQ(map.Entry(n), nullptr);
    EXPECT_EQ(map.Entry(-1), nullptr);

    // A second pair for an old file in the newer block is the first match.
    map.Add(5, 0x77);
    unsigned long found = 0;
    EXPECT_EQ(map.Lookup(5, &found), 1);
    EXPECT_EQ(found, 0x77u);
    EXPECT_EQ(map.Lookup(0x999999, &found), 0);
    EXPECT_EQ(map.OldFileID(0x1003), 3u);
    // This is the highest new identifier in the map, so none follows and the answer is 0.
    EXPECT_EQ(map.NextFileID(0x1000 + n - 1), 0u);
    // A pair that exists has the value merged into its new identifier: 0x77 becomes 0x800077. For
    // a file without a pair, Merge adds one, hence n + 2 below: n pairs, the second pair for file
    // 5 and this one.
    map.Merge(5, 0x800000);
    map.Lookup(5, &found);
    EXPECT_EQ(found, 0x800077u);
    map.Merge(0x5555, 0x800000);
    EXPECT_EQ(map.Count(), n + 2);
    map.Reset();
    EXPECT_EQ(map.Count(), 0);
}

// Dropping the pairs added last (also across a block boundary) leaves the
// map answering as if they had never been added.
TEST(FileMapTest, TruncateDropsTheNewestPairs)
{
    FileMap map;
    // Two free places remain in the first block, so the pairs for old files 0 and 1 go there and
    // those from 2 on start the second block.
    const int kept = FileMap::kBlockRecords - 2;
    for (int i = 0; i < kept; ++i)
        map.Add(unsigned(i % 100), unsigned(i) + 0x1000);
    for (int i = 0; i < 10; ++i)
        map.Add(unsigned(i), 0x9000 + unsigned(i));  // newer pairs for old files 0..9, two blocks
    map.Add(0x4444, 0x4444);
    ASSERT_EQ(map.Count(), kept + 11);
    unsigned long found = 0;
    // The new pair for file 3 is in the newer block and so comes before the older ones. In the
    // same block it would come after them.
    ASSERT_EQ(map.Lookup(3, &found), 1);
    EXPECT_EQ(found, 0x9003u);

    map.Truncate(kept);
    EXPECT_EQ(map.Count(), kept);
    // With the second block gone, the earliest pair for file 3 answers again. The pairs for 3
    // repeat every 100 entries, and the first of them is 0x1003.
    EXPECT_EQ(map.Lookup(3, &found), 1);
    EXPECT_EQ(found, 0x1003u);
    EXPECT_EQ(map.Lookup(0x4444, &found), 0);
    EXPECT_EQ(map.Entry(kept), nullptr);
    // More than the map holds, or a negative count, changes nothing.
    map.Truncate(kept + 5);
    map.Truncate(-1);
    EXPECT_EQ(map.Count(), kept);
    // The map takes new pairs as before (in the same block: after the
    // older pair for the same file).
    map.Add(3, 0x5003);
    ASSERT_EQ(map.Lookup(3, &found), 1);
    EXPECT_EQ(found, 0x1003u);
    ASSERT_NE(map.Entry(kept), nullptr);
    EXPECT_EQ(map.Entry(kept)->newID.ID(), 0x5003u);
    map.Merge(0x4444, 0x10);
    ASSERT_EQ(map.Lookup(0x4444, &found), 1);
    EXPECT_EQ(found, 0x10u);
}

TEST(FileMapTest, PartialRecordsRefuseAFileMappedWhole)
{
    FileMap map;
    map.AddPartial(0x20, 0x41, 0, 2);
    map.AddPartial(0x20, 0x42, 2, 2);
    // Two runs of one file share a single pair. Its new identifier is 0, as there is no one file
    // to name, and the runs are counted separately.
    ASSERT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Entry(0)->newID.ID(), 0u);
    EXPECT_EQ(map.PartialCount(), 2);
    map.Add(0x21, 0x50);
    morva::test::LogCapture log;
    // File 0x21 already has a full mapping, so the run is refused and logged and the number of
    // runs stays at 2.
    map.AddPartial(0x21, 0x51, 0, 1);
    EXPECT_EQ(log.Count("FileMap::Add(): OLD ID=00000021H ALREADY MAPPED TO ID=00000050H!"), 1);
    EXPECT_EQ(map.PartialCount(), 2);
}

TEST(FileMapTest, MapTakesTheTracksGroupAndLogsWhatItCannotMap)
{
    TwoGroupEngine engine;
    // The group is the identifier's top byte: 0x01000020 is in group 1, 0x30 in group 0. A pair in
    // the track's group wins wherever it stands; of two in that group the later one wins and an
    // error is logged. Kind 1 also tries the identifier with bit 0x800000 flipped, and removes the
    // region if that fails too.
    struct Row {
        const char *what;
        int kind;
        int track;
        std::vector<std::pair<unsigned long, unsigned long>> pairs;
        unsigned long file;
        bool kept;
        unsigned long expect;
        const char *log;
    } rows[] = {
        {"two groups: the track's wins",
         0,
         0,
         {{0x10, 0x01000020}, {0x10, 0x30}},
         0x10,
         true,
         0x30,
         "FileMap 00000010 also maps to group 1"},
        {"group B track",
         0,
         30,
         {{0x10, 0x01000020}, {0x10, 0x30}},
         0x10,
         true,
         0x01000020,
         "FileMap 00000010 also maps to group 0"},
        {"two in its own group",
         0,
         0,
         {{0x11, 0x31}, {0x11, 0x32}},
         0x11,
         true,
         0x32,
         "Error: multiple mappings found for 00000011.SND"},
        {"kind 0 leaves an unknown file", 0, 0, {{0x99, 0x39}}, 0x12, true, 0x12, nullptr},
        {"kind 1 finds the library twin",
         1,
         0,
         {{0x800013, 0x33}},
         0x13,
         true,
         0x33,
         "FileMap contains 00800013 but playlist says 00000013"},
        {"kind 1 finds the local twin",
         1,
         0,
         {{0x14, 0x34}},
         0x800014,
         true,
         0x34,
         "FileMap contains 00000014 but playlist says 00800014"},
        {"kind 1 removes an unknown file", 1, 0, {{0x99, 0x39}}, 0x15, false, 0, "No full FileMap match for region"},
    };
    for (const Row &r : rows) {
        FileMap map(r.kind);
        map.LocalTrack(r.track);
        for (auto [from, to] : r.pairs)
            map.Add(from, to);
        OneRegion one(1000, r.file, 0, 500);
        morva::test::LogCapture log;
        one.Map(map);
        if (r.log) {
            EXPECT_EQ(log.Count(r.log), 1) << r.what << "\n" << log.Text();
        }
        // Matches the first row only. A second pair in another group is worth a note in the log,
        // but it is not a multiple mapping.
        if (std::string(r.what).rfind("two groups", 0) == 0) {
            EXPECT_EQ(log.Count("Error: multiple"), 0) << r.what;
        }
        ASSERT_EQ(one.list.GetCount(), r.kept ? 1 : 0) << r.what;
        if (r.kept) {
            EXPECT_EQ(one.list.GetHead()->File().ID(), r.expect) << r.what;
        }
        // Only a removed region counts as an error. The ambiguous mapping and the unknown file
        // that kind 0 leaves alone do not.
        EXPECT_EQ(map.ErrorCount(), r.kept ? 0 : 1) << r.what;
    }
}

TEST(FileMapTest, TheFirstNineUnmappedRegionsAreKept)
{
    TwoGroupEngine engine;
    // A tolerant map without any pairs, so each region is unknown and gets removed.
    FileMap map(1);
    map.LocalTrack(3);
    RegionList list(10);
    for (int i = 0; i < 12; ++i)
        list.AddTail(
            new Region(SampleNumber(1000 * (i + 1)), FileID(0x100ul + unsigned(i)), SampleNumber(0), SampleNumber(500)),
            DelRegion);
    for (void *pos = list.GetHeadPosition(); pos;) {
        // The position is kept and the walk moved on before the call, because Map removes the
        // region at that position and a walk standing on it could not continue.
        void *at = pos;
        Region *r = list.GetNext(pos);
        map.Map(&list, at, r);
    }
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(map.ErrorCount(), 12);
    ASSERT_EQ(map.LoggedErrorCount(), 9);
    int track = -1;
    SampleNumber start;
    // Index 8 is the ninth and last region kept, which started at 9 * 1000. The three after it
    // only raise the count.
    map.GetLoggedError(8, &track, &start);
    EXPECT_EQ(track, 3);
    EXPECT_EQ((long long)start, 9000);
    map.ResetErrorCounts();
    EXPECT_EQ(map.ErrorCount(), 0);
    EXPECT_EQ(map.LoggedErrorCount(), 0);
}

TEST(FileMapTest, SplitRegionCases)
{
    FileMap map;
    map.AddPartial(0x20, 0x40, 2, 3);  // clusters 2 to 4 of file 0x20 now in 0x40
    // Serves only to ask for the samples per cluster, which the positions below are built from.
    Region probe(SampleNumber(0), FileID(0x20ul), SampleNumber(0), SampleNumber(1));
    const long long spc = (long long)probe.SamplesPerCluster();
    ASSERT_GT(spc, 0);
    // The run covers the file's samples from fo up to fo + fs, clusters 2, 3 and 4. S is where the
    // region to be split starts on the timeline.
    const long long fo = 2 * spc, fs = 3 * spc, S = 100000;
    // Only the part inside the run comes out, moved by what was cut off in front. In "before, ends
    // after" the region covers file clusters 1 to 5 and the run 2 to 4: one cluster is lost in
    // front, so the new region starts at S + spc, at offset 0 of the new file, and is three
    // clusters long.
    struct Row {
        const char *what;
        long long offset, length;
        std::vector<Span> parts;
    } rows[] = {
        {"completely after", fo + fs, 100, {}},
        {"at/after, ends inside", fo + 10, 100, {{S, 0x40, 10, 100}}},
        {"at/after, ends after", fo + 2 * spc, 2 * spc, {{S, 0x40, 2 * spc, spc}}},
        {"completely before", 0, fo, {}},
        {"before, ends after", spc, 5 * spc, {{S + spc, 0x40, 0, fs}}},
        {"before, ends midway", spc, 2 * spc, {{S + spc, 0x40, 0, spc}}},
    };
    for (const Row &r : rows) {
        Region region(SampleNumber(S), FileID(0x20ul), SampleNumber(r.offset), SampleNumber(r.length));
        RegionList parts(10);
        map.SplitRegion(&parts, &region);
        EXPECT_EQ(Spans(parts), r.parts) << r.what;
        parts.DestroyAll();
    }

    // Each new region is logged in brackets under the debug flag.
    Region region(SampleNumber(S), FileID(0x20ul), SampleNumber(fo + 10), SampleNumber(100));
    RegionList parts(10);
    morva::test::LogCapture log;
    // The flag is global, so it is set back right after the call to keep the extra lines out of
    // other tests.
    FILESYS_DebugFlag = 1;
    map.SplitRegion(&parts, &region);
    FILESYS_DebugFlag = 0;
    char line[80];
    // The numbers are logged in hexadecimal: start 100000 appears as 0000186a0 and length 100 as
    // 000000064.
    std::snprintf(line, sizeof line, "SplitRegion: NewRegion[S%09llx,F%08x,O%09llx,L%09llx]", (unsigned long long)S,
                  0x40u, 10ull, 100ull);
    EXPECT_EQ(log.Count(line), 1);
    parts.DestroyAll();
}

TEST(FileMapTest, ARegionAcrossASplitBoundaryBecomesOneRegionPerRun)
{
    FileMap map;
    map.AddPartial(0x20, 0x41, 0, 2);
    map.AddPartial(0x20, 0x42, 2, 2);
    // Length 1 is enough to ask the region for its cluster size; the real offset and length follow
    // from that.
    OneRegion one(50000, 0x20, 0, 1);
    const long long spc = (long long)one.list.GetHead()->SamplesPerCluster();
    one.list.GetHead()->FileOffset(SampleNumber(spc));
    one.list.GetHead()->Length(SampleNumber(2 * spc));
    one.Map(map);
    // The region covers file clusters 1 and 2. Cluster 1 is the second one of 0x41, hence offset
    // spc. Cluster 2 is the first one of 0x42, hence offset 0, and that region starts one cluster
    // later on the timeline.
    EXPECT_EQ(Spans(one.list), (std::vector<Span>{{50000, 0x41, spc, spc}, {50000 + spc, 0x42, 0, spc}}));

    // No run holds the region: it stays.
    OneRegion outside(0, 0x20, 10 * spc, 100);
    morva::test::LogCapture log;
    outside.Map(map);
    EXPECT_EQ(log.Count("FileMap::SplitRegion( 00000020H ): No split found!"), 1);
    EXPECT_EQ(Spans(outside.list), (std::vector<Span>{{0, 0x20, 10 * spc, 100}}));
}

TEST(FileMapTest, RegionListWalksMapListAndMark)
{
    TwoGroupEngine engine;
    RegionList list(10);
    list.AddTail(new Region(SampleNumber(100), FileID(0x30ul), SampleNumber(0), SampleNumber(50)), DelRegion);
    list.AddTail(new Region(SampleNumber(300), FileID(0x31ul), SampleNumber(0), SampleNumber(50)), DelRegion);
    list.AddTail(new Region(SampleNumber(500), FileID(0x30ul), SampleNumber(0), SampleNumber(50)), DelRegion);

    TrackMap tracks;
    list.ListFiles(&tracks, 5);
    list.ListFiles(&tracks, 30);
    // File 0x30 is used by two regions and listed for two tracks, yet it has one entry whose mask
    // collects both tracks.
    ASSERT_EQ(tracks.Count(), 2);
    PhysicalChannelMask used;
    ASSERT_EQ(tracks.Lookup(0x30, &used), 1);
    PhysicalChannelMask expect;
    expect.SetTrack(5);
    expect.SetTrack(30);
    EXPECT_EQ(used, expect);

    // A tolerant map: 0x30 moves, 0x31 is unknown and goes.
    FileMap map(1);
    map.Add(0x30, 0x40);
    list.Map(&map);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{100, 0x40, 0, 50}, {500, 0x40, 0, 50}}));
    // One region had an unknown file. The two that moved are not errors.
    EXPECT_EQ(map.ErrorCount(), 1);
    list.DestroyAll();
}

// Map looks a file's pairs up through an index; what it finds must be what
// a walk over every pair in entry order finds, across block boundaries
// too: the track's group wins, a second match in the group is an error,
// and once a pair matched the walk ends at the first pair of another file.
TEST(FileMapTest, MapAgreesWithAWalkOverEveryPairInEntryOrder)
{
    TwoGroupEngine engine;
    // The fixed seed makes the generator repeat its numbers from run to run, so a failing round
    // can be found again by its number.
    std::mt19937 rng(11);
    auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        FileMap map;
        // Between one pair and three full blocks.
        const int count = int(pick(1, 3 * FileMap::kBlockRecords));
        for (int i = 0; i < count; ++i) {
            // Few old files, so that their pairs fall close together and
            // on both sides of block boundaries; new files in either group.
            unsigned long old = pick(0, 3) == 0 ? 0x100 + pick(0, 3) : 0x1000 + unsigned(i);
            // The new identifier contains the pair's index, so a result tells which pair was
            // chosen.
            map.Add(old, (pick(0, 1) ? 0x01000000ul : 0ul) | (0x2000 + unsigned(i)));
        }
        for (int track : {0, 30}) {
            map.LocalTrack(track);
            // Must match the engine's 24 tracks per disk.
            const unsigned long group = track / 24;
            for (unsigned long old = 0x100; old < 0x104; ++old) {
                unsigned long expect = old;
                // The walk's memory: a pair in the track's group was found, a second pair of this
                // file was met, a pair in another group was met.
                bool matched = false, multiple = false, other = false;
                unsigned long firstNew = 0;
                for (int e = 0; e < map.Count(); ++e) {
                    const FileMap::Pair *p = map.Entry(e);
                    // 0 can stand for "none yet" because the new identifiers here start at 0x2000.
                    if (p->oldID.ID() == old && firstNew == 0)
                        firstNew = p->newID.ID();
                    // Before a match, pairs of other files are passed over; after one, the first
                    // of them ends the walk. A further pair for the same file behind it is
                    // therefore neither chosen nor reported.
                    if (p->oldID.ID() != old) {
                        if (matched)
                            break;
                        continue;
                    }
                    if (matched || other)
                        multiple = true;
                    if (p->newID.GroupID() == group) {
                        expect = p->newID.ID();
                        matched = true;
                    } else {
                        other = true;
                    }
                }
                OneRegion one(1000, old, 0, 500);
                morva::test::LogCapture log;
                one.Map(map);
                ASSERT_EQ(one.list.GetCount(), 1);
                EXPECT_EQ(one.list.GetHead()->File().ID(), expect) << round << " " << std::hex << old;
                // Expected only when no pair of another group was met on the walk; otherwise
                // several pairs are not an error.
                EXPECT_EQ(log.Count("Error: multiple mappings found"), multiple && !other ? 1 : 0)
                    << round << " " << std::hex << old;
                unsigned long first = 0;
                // Lookup does not look at groups: it gives the first pair in entry order, even
                // when the region was mapped to another.
                EXPECT_EQ(map.Lookup(old, &first), firstNew ? 1 : 0);
                if (firstNew) {
                    EXPECT_EQ(first, firstNew);
                }
            }
        }
    }
}

TEST(FileMapTest, PairsOnBothSidesOfABlockBoundary)
{
    TwoGroupEngine engine;
    // The newest block is walked first. Second row: 0x42 is alone in the newer block and the older
    // one begins with a filler, so the walk ends before it reaches 0x41. Third row: 0x42 is alone
    // in the third block and 0x41 begins the second, which makes them neighbours although a block
    // of fillers was added between them; the later in the walk, 0x41, wins.
    struct Row {
        const char *what;
        int before, between;  // filler pairs before the first and between the two
        unsigned long expect;
        bool multiple;
    } rows[] = {
        {"neighbours in one block", FileMap::kBlockRecords - 2, 0, 0x42, true},
        {"last of one block, first of the next", FileMap::kBlockRecords - 1, 0, 0x42, false},
        {"newest block's only pair, then the older block's first", FileMap::kBlockRecords, FileMap::kBlockRecords - 1,
         0x41, true},
    };
    for (const Row &r : rows) {
        FileMap map;
        int filler = 0x1000;
        for (int i = 0; i < r.before; ++i)
            map.Add(unsigned(filler++), 0x9000);
        map.Add(0x20, 0x41);
        for (int i = 0; i < r.between; ++i)
            map.Add(unsigned(filler++), 0x9000);
        map.Add(0x20, 0x42);
        OneRegion one(1000, 0x20, 0, 500);
        morva::test::LogCapture log;
        one.Map(map);
        EXPECT_EQ(one.list.GetHead()->File().ID(), r.expect) << r.what;
        EXPECT_EQ(log.Count("Error: multiple mappings found for 00000020.SND"), r.multiple ? 1 : 0) << r.what;
        unsigned long first = 0;
        map.Lookup(0x20, &first);
        // Once the pairs exceed one block, 0x42 is in the newer block and comes first. In the
        // first row they fill exactly one block and 0x41 comes first.
        EXPECT_EQ(first, r.before + r.between + 2 > FileMap::kBlockRecords ? 0x42u : 0x41u) << r.what;
    }
}

// A tolerant map finds a split file under the other form of its identifier
// (the library bit flipped) and splits the region over that form's runs.
TEST(FileMapTest, ATolerantMapSplitsOverTheRunsOfTheOtherForm)
{
    TwoGroupEngine engine;
    FileMap map(1);
    // Cluster 0 stays in the file itself and clusters 3 and 4 go to a new one. The region asks for
    // file 0x20, which has no pair of its own.
    map.AddPartial(0x800020, 0x800020, 0, 1);
    map.AddPartial(0x800020, 0x800041, 3, 2);
    OneRegion one(50000, 0x20, 0, 1);
    const long long spc = (long long)one.list.GetHead()->SamplesPerCluster();
    one.list.GetHead()->FileOffset(SampleNumber(3 * spc + 10));
    one.list.GetHead()->Length(SampleNumber(100));
    morva::test::LogCapture log;
    one.Map(map);
    EXPECT_EQ(log.Count("No split found"), 0) << log.Text();
    // The region lies 10 samples into cluster 3, the first cluster of the second run, so it starts
    // at offset 10 of 0x800041.
    EXPECT_EQ(Spans(one.list), (std::vector<Span>{{50000, 0x800041, 10, 100}}));
    EXPECT_EQ(map.ErrorCount(), 0);
}
