#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SongTestSupport.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/OffsetMap.h"
#include "model/Region.h"
#include "model/RegionList.h"

using namespace songtest;
using modeltest::DebugCapture;

namespace {

class UndoFixture : public ::testing::Test {
protected:
    void SetUp() override { regions = Region::GlobalCount(); }
    void TearDown() override
    {
        song.Reset(0);
        EXPECT_EQ(Region::GlobalCount(), regions);
    }

    std::vector<int> WriteOrder(int largest) const
    {
        int order[Song::kUndoLevels];
        int n = song.UndoWriteOrder(largest, order);
        return std::vector<int>(order, order + n);
    }

    SavedSongDefaults saved;
    Song song{0, 0, "UNDO"};
    int regions = 0;
};

// Reads levels from a script of operation codes, one per call, giving each
// kept level a list on track 0 with a region of that many samples.
struct Script {
    explicit Script(std::vector<int> o, int fail = -1) : ops(std::move(o)), failAt(fail) {}
    std::vector<int> ops;
    size_t next = 0;
    int failAt;  // call index that fails with status 3
    std::vector<int> levels;

    static err::Code Read(Song *song, int level, void *context)
    {
        auto *s = static_cast<Script *>(context);
        size_t call = s->next++;
        s->levels.push_back(level);
        if (int(call) == s->failAt)
            return err::NoMemory;
        int op = s->ops[call];
        song->UndoOperation(level, op);
        RegionList *list = new RegionList(10);
        list->AddTail(modeltest::MakeRegion(Biased(0), op * 10), DelRegion);
        song->UndoList(level, 0, list);
        song->UndoNPE(level);
        return err::NoError;
    }
};

}  // namespace

TEST(UndoNames, OperationCodes)
{
    struct {
        int code, unknown;
        const char *want;
    } cases[] = {
        {1, 0, "RECORD"},     {2, 0, "CUT"},   {3, 0, "COPY"},   {4, 0, "PASTE"},      {5, 0, "MOVE"},
        {6, 0, "ERASE"},      {7, 0, "LOOP"},  {8, 0, "SLIDE"},  {9, 0, "REVERSE"},    {10, 0, "IMPORT"},
        {11, 0, "INSERT"},    {12, 0, "GAIN"}, {13, 0, "PITCH"}, {14, 1, "?UNKNOWN?"}, {0, 1, "?UNKNOWN?"},
        {-1, 1, "?UNKNOWN?"}, {0, 0, nullptr}, {14, 0, nullptr},
    };
    for (const auto &c : cases) {
        const char *name = Song::GetUndoName(c.code, c.unknown);
        if (c.want)
            EXPECT_STREQ(name, c.want) << c.code;
        else
            EXPECT_EQ(name, nullptr) << c.code;
    }
}

TEST_F(UndoFixture, DimensionIsKeptWithinTheRing)
{
    // A song's ring may be 0 (undo off); the default keeps at least one.
    struct {
        int set, want, wantDefault;
    } cases[] = {{0, 0, 1}, {-5, 0, 1}, {1, 1, 1}, {50, 50, 50}, {99, 99, 99}, {100, 99, 99}, {1 << 30, 99, 99}};
    for (const auto &c : cases) {
        song.UndoDimension(c.set);
        EXPECT_EQ(song.UndoDimension(), c.want) << c.set;
        Song::DefaultUndoDimension(c.set);
        EXPECT_EQ(Song::defUndoDimension, c.wantDefault) << c.set;
    }
    // Out-of-range levels read as empty and store nothing.
    song.UndoOperation(99, 3);
    song.UndoOperation(-1, 3);
    EXPECT_EQ(song.UndoOperation(99), 0);
    EXPECT_EQ(song.UndoList(99, 0), nullptr);
    EXPECT_EQ(song.UndoList(0, 48), nullptr);
    EXPECT_EQ(song.UndoClip(99), nullptr);
    EXPECT_EQ(song.UndoName(-1, 1), std::string("?UNKNOWN?"));
}

TEST_F(UndoFixture, WriteOrderRunsFromOldestToNewest)
{
    song.UndoDimension(10);
    for (int level = 0; level < 10; ++level)
        song.UndoOperation(level, 1 + level % 13);
    song.UndoLevel(3);
    EXPECT_EQ(WriteOrder(99), (std::vector<int>{4, 5, 6, 7, 8, 9, 0, 1, 2, 3}));
    EXPECT_EQ(WriteOrder(-1), (std::vector<int>{4, 5, 6, 7, 8, 9, 0, 1, 2, 3}));
    // Only the newest fit: the oldest surplus is skipped.
    EXPECT_EQ(WriteOrder(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(WriteOrder(0), (std::vector<int>{}));

    // Undone levels and empty levels are neither counted nor written.
    song.UndoFlag(6, 1);
    song.UndoOperation(8, 0);
    EXPECT_EQ(WriteOrder(99), (std::vector<int>{4, 5, 7, 9, 0, 1, 2, 3}));
}

TEST_F(UndoFixture, WriteOrderKeepsTheTwoNewestOfFive)
{
    song.UndoDimension(10);
    for (int level : {7, 8, 9, 0, 1})
        song.UndoOperation(level, 2);
    song.UndoLevel(1);
    EXPECT_EQ(WriteOrder(2), (std::vector<int>{0, 1}));
    EXPECT_EQ(WriteOrder(10), (std::vector<int>{7, 8, 9, 0, 1}));
}

TEST_F(UndoFixture, ReaderKeepsTheNewestLevelsFromZero)
{
    song.UndoDimension(10);
    Script script({1, 2, 3, 4, 5});
    EXPECT_EQ(song.ReadUndoLevels(5, 2, &Script::Read, &script), 0);
    // The first three were reset as they were read, all into level 0.
    EXPECT_EQ(script.levels, (std::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_EQ(song.UndoLevel(), 1);
    EXPECT_EQ(song.UndoDimension(), 2);
    EXPECT_EQ(song.UndoOperation(0), 4);
    EXPECT_EQ(song.UndoOperation(1), 5);
    EXPECT_EQ(song.UndoOperation(2), 0);
    EXPECT_EQ((long long)song.UndoList(1, 0)->Length(), 50);
    EXPECT_TRUE(song.UndoMask(1).Track(0));
    EXPECT_FALSE(song.UndoMask(1).Track(1));
    EXPECT_TRUE(song.UndoMask(2).IsZero());

    // The written order of what was read is the file's order again.
    EXPECT_EQ(WriteOrder(99), (std::vector<int>{0, 1}));
}

TEST_F(UndoFixture, ReaderBoundsCountsAndStopsAtAnError)
{
    // A file claiming more levels than its ring holds reads only the ring.
    song.UndoDimension(3);
    Script many({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(song.ReadUndoLevels(200, 99, &Script::Read, &many), 0);
    EXPECT_EQ(many.levels, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(song.UndoLevel(), 2);
    EXPECT_EQ(song.UndoDimension(), 3);

    song.Reset(0);
    song.UndoDimension(10);
    DebugCapture log;
    Script failing({1, 2, 3, 4}, 2);
    EXPECT_EQ(song.ReadUndoLevels(4, 10, &Script::Read, &failing), err::NoMemory);
    EXPECT_TRUE(log.Contains("Error 3 reading 4 undo levels"));
    // The levels read so far stay.
    EXPECT_EQ(song.UndoOperation(0), 1);
    EXPECT_EQ(song.UndoOperation(1), 2);
}

TEST_F(UndoFixture, ResetFreesEverythingOfALevel)
{
    song.UndoOperation(5, 4);
    song.UndoFlag(5, 1);
    song.UndoCurSample(5, SampleNumber(Biased(77)));
    RegionList *list = new RegionList(10);
    list->AddTail(modeltest::MakeRegion(Biased(0), 10), DelRegion);
    song.UndoList(5, 30, list);
    Clipboard *clip = song.UndoClip(5);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(song.UndoClip(5), clip);  // made once
    RegionList *clipList = new RegionList(10);
    clipList->AddTail(modeltest::MakeRegion(Biased(0), 10, 9), DelRegion);
    clip->List(2, clipList);
    ASSERT_NE(song.UndoNPE(5), nullptr);
    EXPECT_EQ(song.UndoMask(5).Track(30), 1);
    EXPECT_EQ(song.UndoName(5, 0), std::string("PASTE"));
    song.UndoFlag(5, 0);
    EXPECT_EQ(song.IsFileUsed(FileID(9), -1), 1);  // through the level's clipboard

    song.UndoReset(5);
    EXPECT_EQ(song.UndoOperation(5), 0);
    EXPECT_EQ(song.UndoFlag(5), 0);
    EXPECT_EQ((long long)song.UndoCurSample(5), SampleNumber::ZeroBias());
    EXPECT_EQ(song.UndoList(5, 30), nullptr);
    EXPECT_TRUE(song.UndoMask(5).IsZero());
    EXPECT_EQ(song.IsFileUsed(FileID(9), -1), 0);
}

namespace {
// Puts a list with one region of `file` on track 2 of the level's clipboard.
void ClipRegion(Song &song, int level, long long start, long long length, unsigned long file, long long offset)
{
    auto *list = new RegionList(10);
    list->AddTail(modeltest::MakeRegion(start, length, file, offset), DelRegion);
    song.UndoClip(level)->List(2, list);
}
}  // namespace

TEST_F(UndoFixture, FileBookkeepingReachesTheUndoLevelsClipboards)
{
    struct SharingEngine : modeltest::TestEngine {
        SharingEngine() : TestEngine(1024) {}
        void ShareRegion(Region *r, FileMap *) override { shared.push_back(r->File().ID()); }
        std::vector<unsigned long> shared;
    } engine;
    // Level 2 is in use; level 4 is not. Files 0x77 and 0x88 are used only
    // by those levels' clipboards.
    song.UndoOperation(2, 3);
    ClipRegion(song, 2, 1000, 3000, 0x77, 5000);
    ClipRegion(song, 4, 1000, 3000, 0x88, 5000);

    OffsetMap merged;
    song.MapMerge(&merged, SampleNumber(2000), SampleNumber(2500));
    ASSERT_EQ(merged.Count(), 1);
    EXPECT_EQ(merged.Entry(0)->file.ID(), 0x77ul);
    EXPECT_EQ((long long)merged.Entry(0)->sampleOffset, 5120);

    song.ShareAllFiles(nullptr);
    EXPECT_EQ(engine.shared, std::vector<unsigned long>{0x77});

    // Every level's clipboard is rebased, in use or not.
    OffsetMap map;
    map.Add(0x77, SampleNumber(5120), 0, 0);
    map.Add(0x88, SampleNumber(5120), 0, 0);
    song.AdjustFileOffset(&map, SampleNumber(2000), SampleNumber(2500));
    for (int level : {2, 4})
        EXPECT_EQ(modeltest::Spans(*song.UndoClip(level)->List(2)),
                  (std::vector<modeltest::Span>{{2000, 2499, level == 2 ? 0x77ul : 0x88ul, 880}}))
            << level;
}
