// The engine's waveform entry queues over waveform files held in memory:
// what a slot receives (the cluster's levels, then unknown to the slot's
// end), the sort by cluster, and the failure rules (a write failure ends
// only its volume's pass and empties its queue; a missing or short file
// leaves the levels unknown while the other volumes load). And the slots
// a flatten completes: unknown levels made silent, a filled front's first
// levels kept unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "StubEngineContext.h"
#include "engine/FlattenCluster.h"
#include "engine/WaveRecords.h"
#include "filelib/HostVolume.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/RegionList.h"
#include "model/System.h"
#include "rtx/RTXDriver.h"
#include "support/LogCapture.h"
#include "volume/FileBuffer.h"

namespace {

// A waveform file in memory; writes fail when asked.
class MemoryFile : public FileBuffer {
public:
    MemoryFile(std::vector<unsigned char> *bytes, bool failWrites)
        : FileBuffer(kReadWrite), bytes(bytes), failWrites(failWrites)
    {}
    err::Code Open(bool) override { return err::NoError; }
    err::Code Close() override { return err::NoError; }
    err::Code Seek(unsigned long p) override
    {
        pos = p;
        return err::NoError;
    }
    err::Code SeekToBeginning() override { return Seek(0); }
    err::Code SeekToEnd() override { return Seek(bytes->size()); }
    err::Code Read(void *buffer, int length, int *done) override
    {
        size_t n = pos >= bytes->size() ? 0 : std::min(size_t(length), bytes->size() - pos);
        std::memcpy(buffer, bytes->data() + pos, n);
        pos += n;
        *done = int(n);
        return err::NoError;
    }
    err::Code Write(const void *buffer, int length, int *done) override
    {
        *done = 0;
        if (failWrites)
            return err::FileWriteError;
        if (pos + size_t(length) > bytes->size())
            bytes->resize(pos + size_t(length), 0);
        std::memcpy(bytes->data() + pos, buffer, size_t(length));
        pos += size_t(length);
        *done = length;
        return err::NoError;
    }
    err::Code Truncate() override { return err::NoError; }
    void TruncateFlag(int) override {}
    long CurPos() const override { return long(pos); }
    err::Code WriteLine(const void *) const override { return err::NoError; }
    err::Code Read16(void *b, int l, int *d) override { return Read(b, l, d); }
    err::Code Read32(void *b, int l, int *d) override { return Read(b, l, d); }
    err::Code Write16(const void *b, int l, int *d) override { return Write(b, l, d); }
    err::Code Write32(const void *b, int l, int *d) override { return Write(b, l, d); }
    long long FileSize() override { return (long long)bytes->size(); }
    void FileSize(long long) override {}

private:
    std::vector<unsigned char> *bytes;
    bool failWrites;
    size_t pos = 0;
};

// The engine with each volume's waveform file in memory: a volume id
// without a file cannot be opened.
class MemoryEngine : public enginetest::OpenEngine {
public:
    FileBuffer *OpenWaveFile(FileVolume *volume, int) override
    {
        auto it = files.find(volume->VolumeID());
        if (it == files.end())
            return nullptr;
        return new MemoryFile(&it->second, failing.count(volume->VolumeID()) != 0);
    }
    void Queue(FileVolume *volume, const WaveEntry::Span &span, int samples, bool save)
    {
        QueueWaveEntry(volume, new WaveEntry(span, samples, save, WaveEntry::Source::Track));
    }
    std::map<int, std::vector<unsigned char>> files;
    std::map<int, bool> failing;
};

class Volume : public HostVolume {
public:
    explicit Volume(int id) : HostVolume(id, 1) {}
};

class WaveEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
        ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
        ASSERT_EQ(cache.WaveBytesPerCluster(), kSlot);
        waveFormCache = &cache;
    }
    void TearDown() override
    {
        waveFormCache = nullptr;
        RTXMemory::InstalledMemory(0);
    }
    // A level pattern with signal in it: never silent, never unknown.
    static unsigned char Pattern(int track, int index) { return (unsigned char)(1 + (index * 37 + track * 11) % 250); }
    void Fill(int track, int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            cache.TrackWaveData(track, i)[0] = Pattern(track, i);
    }

    static constexpr int kSlot = 32;
    WaveFormCache cache{48};
    enginetest::RateController controller;
    MemoryEngine engine;
};

TEST_F(WaveEntries, SlotsTakeTheLevelsThenUnknownToTheirEnd)
{
    Volume v(4);
    engine.files[4].assign(100 * kSlot, 0x11);
    Fill(5, 0, 4000);
    // 24-bit samples of a 32 KiB cluster: 10922 samples, 22 levels; the
    // slot's last 10 bytes carry no level. Queued out of order.
    const int samples = 32768 / 3;
    const int levels = WaveFormCache::WaveSamplesPerCluster(samples);
    ASSERT_EQ(levels, 22);
    engine.Queue(&v, {.id = 40, .track = 5, .index = 300, .offset = 0, .count = levels}, samples, true);
    engine.Queue(&v, {.id = 7, .track = 5, .index = 1000, .offset = 6, .count = levels - 6}, samples, true);
    EXPECT_EQ(engine.WaveEntryCount(4), 2);
    {
        morva::test::LogCapture log;
        engine.PrintWaveEntries();
        EXPECT_EQ(log.Count("ID 40 Off 0 Ind 300 Cnt 22 Buf 22"), 1) << log.Text();
        EXPECT_EQ(log.Count("Total entries 2 for volume 4"), 1);
    }
    engine.SaveWaveEntries(0);
    EXPECT_EQ(engine.WaveEntryCount(4), 0);
    const std::vector<unsigned char> &f = engine.files[4];
    for (int i = 0; i < kSlot; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f[size_t(40 * kSlot + i)], i < levels ? Pattern(5, 300 + i) : 0xFF);
        // The region's first level sits at the offset; unknown before it.
        EXPECT_EQ(f[size_t(7 * kSlot + i)], i < 6 ? 0xFF : i < levels ? Pattern(5, 1000 + i - 6) : 0xFF);
    }
    // Slots of other clusters are untouched.
    EXPECT_EQ(f[size_t(8 * kSlot)], 0x11);
    EXPECT_EQ(f[size_t(39 * kSlot + kSlot - 1)], 0x11);
}

// A read entry whose overview index lies just below the largest int (a
// region far out on the timeline; fuzz_wavecache's input
// fuzz/seeds/wavecache/overview-index-near-the-int-limit): beyond every
// track, so it is left alone without the index and count overflowing; the
// entry beside it loads.
TEST_F(WaveEntries, AnIndexNearTheIntLimitIsLeftAlone)
{
    Volume v(4);
    engine.files[4].assign(8 * kSlot, 0x33);
    const int samples = 32768 / 3;
    engine.Queue(&v, {.id = 3, .track = 2, .index = 0x7FFFFFFB, .offset = 0, .count = 22}, samples, false);
    engine.Queue(&v, {.id = 2, .track = 2, .index = 100, .offset = 0, .count = 22}, samples, false);
    engine.ReadWaveEntries();
    EXPECT_EQ(engine.WaveEntryCount(4), 0);
    EXPECT_EQ(cache.TrackWaveData(2, 100)[0], 0x33);
    EXPECT_EQ(cache.TrackWaveData(2, 121)[0], 0x33);
}

TEST_F(WaveEntries, AWriteFailureEndsOnlyItsVolume)
{
    Volume bad(2), good(9);
    engine.files[2].assign(64 * kSlot, 0x22);
    engine.files[9].assign(64 * kSlot, 0x22);
    engine.failing[2] = true;
    Fill(1, 0, 2000);
    for (int id : {3, 4})
        engine.Queue(&bad, {.id = id, .track = 1, .index = 100 * id, .offset = 0, .count = 33}, 16384, true);
    engine.Queue(&good, {.id = 5, .track = 1, .index = 500, .offset = 0, .count = 33}, 16384, true);
    morva::test::LogCapture log;
    engine.SaveWaveEntries(0);
    EXPECT_EQ(log.Count("SaveWaveEntries write failed"), 1) << log.Text();
    EXPECT_EQ(engine.WaveEntryCount(2), 0);
    EXPECT_EQ(engine.WaveEntryCount(9), 0);
    // 16-bit clusters carry 33 levels; the slot holds the first 32.
    for (int i = 0; i < kSlot; ++i)
        EXPECT_EQ(engine.files[9][size_t(5 * kSlot + i)], Pattern(1, 500 + i)) << i;
    EXPECT_EQ(engine.files[2][size_t(3 * kSlot)], 0x22);
}

TEST_F(WaveEntries, UnreadableFilesLeaveLevelsUnknownAndOthersLoad)
{
    Volume missing(1), shortFile(2), good(3);
    engine.files[2].assign(10 * kSlot + 5, 0x40);  // slot 10 is cut short
    engine.files[3].assign(64 * kSlot, 0);
    for (int i = 0; i < 64 * kSlot; ++i)
        engine.files[3][size_t(i)] = Pattern(7, i);
    engine.Queue(&missing, {.id = 2, .track = 7, .index = 100, .offset = 0, .count = 20}, 16384, false);
    engine.Queue(&shortFile, {.id = 10, .track = 7, .index = 200, .offset = 0, .count = 20}, 16384, false);
    engine.Queue(&shortFile, {.id = 3, .track = 7, .index = 250, .offset = 0, .count = 20}, 16384, false);
    engine.Queue(&good, {.id = 6, .track = 7, .index = 300, .offset = 4, .count = 20}, 16384, false);
    // An entry that does not fit the cache is skipped.
    engine.Queue(&good, {.id = 7, .track = 7, .index = cache.TrackSize(7) - 5, .offset = 0, .count = 20}, 16384, false);
    engine.ReadWaveEntries();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cache.TrackWaveData(7, 100 + i)[0], 0xFF);
        EXPECT_EQ(cache.TrackWaveData(7, 200 + i)[0], 0xFF);
        EXPECT_EQ(cache.TrackWaveData(7, 250 + i)[0], 0x40);
        EXPECT_EQ(cache.TrackWaveData(7, 300 + i)[0], Pattern(7, 6 * kSlot + 4 + i));
    }
    EXPECT_EQ(cache.TrackWaveData(7, 320)[0], 0xFF);
    EXPECT_EQ(cache.TrackWaveData(7, cache.TrackSize(7) - 5)[0], 0xFF);
    for (int id : {1, 2, 3})
        EXPECT_EQ(engine.WaveEntryCount(id), 0);
}

TEST_F(WaveEntries, ResetEmptiesEveryQueue)
{
    Volume v(6);
    engine.Queue(&v, {.id = 1, .track = 0, .index = 0, .offset = 0, .count = 8}, 16384, false);
    engine.AddNewWaveCluster(77);
    morva::test::LogCapture log;
    engine.ResetWaveClusterLists();
    EXPECT_EQ(engine.WaveEntryCount(6), 0);
    EXPECT_EQ(engine.NewWaveClusterCount(), 0);
    EXPECT_EQ(log.Count("Resetting clusters list 1"), 1);
    EXPECT_EQ(log.Count("Resetting clusters list 0"), 35);
}

TEST_F(WaveEntries, RegionsAreQueuedOnlyWhileTheCacheIsActive)
{
    Region r(SampleNumber(0).Bias(), FileID(0ul), SampleNumber(0), SampleNumber(1000));
    cache.MakeInactive();
    engine.AddNewWaveRegion(&r, 3, 1);
    EXPECT_EQ(engine.NewWaveRegionCount(), 0);
    ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
    engine.AddNewWaveRegion(&r, 3, 1);
    EXPECT_EQ(engine.NewWaveRegionCount(), 1);
    // A region without a file says so and queues nothing.
    morva::test::LogCapture log;
    engine.GenerateWaveEntries();
    EXPECT_EQ(engine.NewWaveRegionCount(), 0);
    EXPECT_EQ(log.Count("AddSaveWaveEntry: No AudioFile - Project has errors??"), 1);
}

TEST_F(WaveEntries, AClipboardLongerThanAnHourKeepsItsLevels)
{
    ::System system;
    enginetest::StubEngineContext view;
    view.system = &system;
    RegionList list(10);
    list.AddTail(new Region(SampleNumber(0).Bias(), FileID(0ul), SampleNumber(0), SampleNumber(1000)), DelRegion);
    system.Clip()->List(6, &list);
    std::vector<unsigned char> &levels = cache.WaveClipboard(6);
    levels.assign(4000, 0);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = Pattern(6, int(i));
    const std::vector<unsigned char> before = levels;

    system.Clip()->Length(SampleNumber(3600LL * 48000 + 1));
    {
        morva::test::LogCapture log;
        engine.GetClipBoardWaveData();
        EXPECT_EQ(log.Count("***Don't GetClipBoardWaveData--longer than 3600 seconds"), 1) << log.Text();
    }
    EXPECT_EQ(cache.WaveClipboard(6), before);

    // At an hour the buffer is made again: unknown, sized for the list's
    // clusters and twenty seconds more.
    system.Clip()->Length(SampleNumber(3600LL * 48000));
    engine.GetClipBoardWaveData();
    const std::vector<unsigned char> &again = cache.WaveClipboard(6);
    EXPECT_EQ(again.size(), size_t(WaveFormCache::SampleToIndex(SampleNumber(20 * 48000), 0) + kSlot));
    EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](unsigned char c) { return c == 0xFF; }));
    system.Clip()->List(6, nullptr);
}

TEST_F(WaveEntries, FlattenedSlotsTurnUnknownIntoSilenceExceptTheFrontFill)
{
    Volume v(5);
    constexpr int kFill = 7;
    constexpr unsigned long kAudio = 0x21;
    std::vector<unsigned char> &f = engine.files[5];
    // Each slot: levels with signal, unknown at every fifth and in its
    // first six bytes.
    f.assign(64 * kSlot, 0);
    for (int i = 0; i < 64 * kSlot; ++i)
        f[size_t(i)] = i % kSlot < 6 || i % 5 == 0 ? 0xFF : Pattern(0, i);
    const std::vector<unsigned char> before = f;
    // What becomes of each level of a slot, by the cluster's row.
    enum Rule { Untouched, Silent, SilentAfterFill, UnknownToSilent, UnknownToSilentAfterFill };
    struct Row {
        const char *name;
        unsigned long file, cluster;
        int kind;
        Rule rule;
    } rows[] = {
        {"interior audio", kAudio, 3, FlattenCluster::Interior, Untouched},
        {"region edge", kAudio, 5, FlattenCluster::Fix, UnknownToSilent},
        {"silence", 0, 8, FlattenCluster::Fix, Silent},
        {"silent filled front", 0, 10, FlattenCluster::FilledFront, SilentAfterFill},
        {"audio filled front", kAudio, 12, FlattenCluster::FilledFront, UnknownToSilentAfterFill},
        {"last", kAudio, 14, FlattenCluster::Last, UnknownToSilent},
        {"unfilled front", kAudio, 16, FlattenCluster::Front, UnknownToSilent},
        {"slot past the file's end", kAudio, 70, FlattenCluster::Fix, Silent},
    };
    CDList<FlattenCluster> list;
    for (const Row &r : rows)
        list.addToTail(new FlattenCluster(r.file, r.cluster, r.cluster + 1, r.kind));
    {
        morva::test::LogCapture log;
        EXPECT_EQ(engine.SaveFlattenedWaveEntries(list, &v, kFill), err::NoError);
        EXPECT_EQ(log.Count("Processing silent front cluster for offset 7  fileID 0"), 1) << log.Text();
        EXPECT_EQ(log.Count("Processing  front cluster for offset 7 fileID 33"), 1) << log.Text();
    }
    ASSERT_GE(f.size(), size_t(71 * kSlot));
    for (const Row &r : rows)
        for (int i = 0; i < kSlot; ++i) {
            SCOPED_TRACE(std::string(r.name) + " level " + std::to_string(i));
            const size_t at = r.cluster * kSlot + size_t(i);
            const unsigned char old = at < before.size() ? before[at] : 0xFF;
            int expected = old;
            switch (r.rule) {
            case Untouched: break;
            case Silent: expected = 0; break;
            case SilentAfterFill: expected = i < kFill ? 0xFF : 0; break;
            case UnknownToSilent: expected = old == 0xFF ? 0 : old; break;
            case UnknownToSilentAfterFill: expected = i >= kFill && old == 0xFF ? 0 : old; break;
            }
            EXPECT_EQ(f[at], expected);
        }
    // Slots of clusters not listed are untouched.
    EXPECT_EQ(f[size_t(4 * kSlot)], before[size_t(4 * kSlot)]);

    // Without the cache nothing is written; a failed write says so and
    // ends the list.
    const std::vector<unsigned char> done = f;
    cache.MakeInactive();
    EXPECT_EQ(engine.SaveFlattenedWaveEntries(list, &v, kFill), err::NoError);
    EXPECT_EQ(f, done);
    ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
    engine.failing[5] = true;
    morva::test::LogCapture log;
    EXPECT_EQ(engine.SaveFlattenedWaveEntries(list, &v, kFill), err::FileWriteError);
    EXPECT_EQ(log.Count("SaveWaveEntries write failed"), 1) << log.Text();
    list.empty();
}

TEST(FlattenClusterOrder, SortsByClusterNumber)
{
    CDList<FlattenCluster> list;
    for (unsigned long c : {90ul, 4ul, 17ul})
        list.addToTail(new FlattenCluster(0, c, 0, FlattenCluster::Fix));
    list.sort(flattenClusterCmp);
    std::vector<unsigned long> order;
    for (FlattenCluster *fc = list.peekHead(); fc; fc = list.next(fc))
        order.push_back(fc->Cluster());
    EXPECT_EQ(order, (std::vector<unsigned long>{4, 17, 90}));
    list.empty();
}

}  // namespace
