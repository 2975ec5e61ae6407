// The waveform overviews through an edit and its undo: with the waveform
// switch on, the undo clears and reloads the overview of exactly the tracks
// it exchanges (their regions' levels come from the volumes' waveform files,
// which hold none for these regions here); with the switch off, or the
// cache inactive, no overview byte changes.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "EditFixture.h"
#include "control/EditPrimitives.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"

using namespace controltest;

namespace {

constexpr int kLevels = 400;

unsigned char Pattern(int track, int index) { return (unsigned char)(1 + (index * 37 + track * 11) % 250); }

class ControllerWaves : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        savedFlag = MORVA_grafixWaveFlag;
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
        ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
        waveFormCache = &cache;
    }
    void TearDown() override
    {
        EditTest::TearDown();
        waveFormCache = nullptr;
        MORVA_grafixWaveFlag = savedFlag;
        RTXMemory::InstalledMemory(0);
    }
    void FillLevels()
    {
        for (int t = 0; t < kTracks; ++t)
            for (int i = 0; i < kLevels; ++i)
                cache.TrackWaveData(t, i)[0] = Pattern(t, i);
    }
    // Tracks whose levels are all still the pattern, as a mask.
    PhysicalChannelMask Untouched()
    {
        PhysicalChannelMask kept;
        for (int t = 0; t < kTracks; ++t) {
            bool same = true;
            for (int i = 0; i < kLevels && same; ++i)
                same = cache.TrackWaveData(t, i)[0] == Pattern(t, i);
            if (same)
                kept.SetTrack(t);
        }
        return kept;
    }
    bool Cleared(int track)
    {
        for (int i = 0; i < kLevels; ++i)
            if (cache.TrackWaveData(track, i)[0] != WaveFormCache::kEmpty)
                return false;
        return true;
    }

    WaveFormCache cache{48};
    int savedFlag = 0;
};

}  // namespace

TEST_F(ControllerWaves, UndoReloadsTheExchangedTracksOnlyWithTheSwitchOn)
{
    struct Row {
        const char *name;
        int flag;
        bool active;
        bool reloads;
    } rows[] = {
        {"switch on", 1, true, true},
        {"switch off", 0, true, false},
        {"cache inactive", 1, false, false},
    };
    Playable(3000);
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.active)
            cache.MakeInactive();
        MORVA_grafixWaveFlag = row.flag;
        FillLevels();
        SetEdit(PhysicalChannelMask(0x0C, 0), kZero + 100, kZero + 700);
        ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
        // The erase empties the range's overview on its tracks.
        EXPECT_EQ(Untouched(), row.reloads ? PhysicalChannelMask(0xF3, 0) : PhysicalChannelMask(0xFF, 0));
        ASSERT_EQ(controller->UndoEdit(), err::NoError);
        if (row.reloads) {
            EXPECT_EQ(Untouched(), PhysicalChannelMask(0xF3, 0));
            EXPECT_TRUE(Cleared(2));
            EXPECT_TRUE(Cleared(3));
        } else {
            EXPECT_EQ(Untouched(), PhysicalChannelMask(0xFF, 0));
        }
    }
}

// ---- the range edits keep the overview where the audio is ------------------

namespace {

constexpr int kBlock = 512;
constexpr int kBlocks = 200;  // the timeline the regions lie on
constexpr int kCompared = 260;

unsigned char FileLevel(unsigned long file) { return (unsigned char)(20 + file * 7 % 200); }

// The level of what plays at a sample of a list: its file's level, 255 for
// silence, -1 for a file the test did not lay (a rendered crossfade).
int LevelAt(const RegionList *list, long long sample, unsigned long lastFile)
{
    if (!list)
        return WaveFormCache::kEmpty;
    void *pos = list->GetHeadPosition();
    while (pos) {
        const Region *r = list->GetNext(pos);
        if (r->ContainsSample(SampleNumber(sample))) {
            const unsigned long file = r->File();
            return file >= 1 && file <= lastFile ? FileLevel(file) : -1;
        }
    }
    return WaveFormCache::kEmpty;
}

class ControllerWaveEdits : public ControllerWaves {
protected:
    void SetUp() override
    {
        ControllerWaves::SetUp();
        MORVA_grafixWaveFlag = 1;
        Playable(kBlocks * kBlock);
        LayOut();
    }

    void LayOut()
    {
        // Seven blocks of audio, three of silence, over and over; every
        // region its own file and so its own level.
        for (int t = 0; t < 3; ++t) {
            RegionList *list = song->RegionList(t);
            if (!list) {
                list = new RegionList(10);
                song->RegionList(t, list);
            }
            list->DestroyAll();
            cache.Reset(t);
            for (int b = 2; b + 7 <= kBlocks; b += 10)
                list->AddTail(new Region(SampleNumber(kZero + b * kBlock), FileID(++lastFile), SampleNumber(0),
                                         SampleNumber(7 * kBlock)),
                              DelRegion);
            unsigned char *d = cache.TrackWaveData(t);
            for (int i = 0; i < kBlocks; ++i)
                d[i] = (unsigned char)LevelAt(list, kZero + i * kBlock, lastFile);
            cache.ResetLastAudibleIndex(t, SampleNumber(kBlocks * kBlock));
        }
    }

    // Every overview byte of the track against the level of what its list
    // plays at the block, except within `window` blocks of an edge.
    void ExpectOverviewFollowsList(int track, const std::vector<int> &edges, int window, int compared = kCompared)
    {
        const unsigned char *d = cache.TrackWaveData(track);
        for (int i = 0; i < compared; ++i) {
            bool near = false;
            for (int e : edges)
                near = near || (i >= e - window && i <= e + window);
            if (near)
                continue;
            const int level = LevelAt(song->RegionList(track), kZero + i * kBlock, lastFile);
            ASSERT_NE(level, -1) << "a rendered crossfade outside the windows, track " << track << " block " << i;
            ASSERT_EQ(int(d[i]), level) << "track " << track << " block " << i;
        }
    }

    // The move's or paste's destination: tracks, points, landings, mode.
    void SetTarget(PhysicalChannelMask tracks, const std::vector<int> &points, int landing, bool insert)
    {
        NPEData record;
        controller->NPEGetData(&record);
        record.ToTracks(tracks);
        record.EditMode(insert ? 0 : 1);
        record.PointCount(int(points.size()));
        for (size_t j = 0; j < points.size(); ++j) {
            record.PastePoint(int(j), SampleNumber(kZero + points[j] * kBlock));
            record.PasteType(int(j), landing);
        }
        record.ToStart(SampleNumber(kZero + points[0] * kBlock));
        controller->NPESetData(&record);
    }

    void SetLoop(int count, bool insert)
    {
        NPEData record;
        controller->NPEGetData(&record);
        record.LoopCount(count);
        record.EditMode(insert ? 0 : 1);
        controller->NPESetData(&record);
    }

    unsigned long lastFile = 0;
};

}  // namespace

TEST_F(ControllerWaveEdits, CutEraseAndInsertMoveTheOverviewWithTheAudio)
{
    enum Op { kCut, kErase, kInsert };
    struct Row {
        const char *name;
        Op op;
        int xfadeType, xfadeBlocks, from, to;
    } rows[] = {
        {"cut", kCut, 0, 0, 30, 45},
        {"cut crossfaded", kCut, 0, 8, 33, 61},
        {"cut from time zero", kCut, 0, 0, 0, 25},
        {"erase", kErase, 0, 0, 30, 45},
        {"erase crossfaded mid", kErase, 0, 8, 30, 70},
        {"erase crossfaded pre", kErase, 1, 8, 30, 70},
        {"erase crossfaded post", kErase, 2, 8, 30, 70},
        {"erase shorter than its fades", kErase, 0, 8, 40, 44},
        {"insert", kInsert, 0, 0, 30, 45},
        {"insert crossfaded", kInsert, 0, 8, 33, 60},
        {"insert shorter than its fades", kInsert, 0, 8, 50, 54},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LayOut();
        SetEdit(PhysicalChannelMask(0x03, 0), kZero + row.from * kBlock, kZero + row.to * kBlock,
                row.xfadeBlocks * kBlock);
        NPEData record;
        controller->NPEGetData(&record);
        record.XfadeType(row.xfadeType);
        controller->NPESetData(&record);
        std::vector<unsigned char> untouched(cache.TrackWaveData(2), cache.TrackWaveData(2) + kCompared);
        switch (row.op) {
        case kCut: ASSERT_EQ(controller->NPECut(nullptr), err::NoError); break;
        case kErase: ASSERT_EQ(controller->NPEErase(nullptr), err::NoError); break;
        case kInsert: ASSERT_EQ(controller->NPEInsert(nullptr), err::NoError); break;
        }
        std::vector<int> edges{row.from};
        if (row.op != kCut)
            edges.push_back(row.to);
        // A crossfade of x blocks reaches x blocks either side of its edge
        // in the overview; one more for the rounding of the edges.
        const int window = row.xfadeBlocks == 0 ? -1 : row.xfadeBlocks + 1;
        // What an insert pushes past the timeline's end leaves the list and
        // stays in the overview's spare bytes: the timeline is compared.
        for (int t = 0; t < 2; ++t)
            ExpectOverviewFollowsList(t, edges, window, row.op == kInsert ? kBlocks : kCompared);
        EXPECT_EQ(std::vector<unsigned char>(cache.TrackWaveData(2), cache.TrackWaveData(2) + kCompared), untouched)
            << "a track outside the edit";
    }
}

TEST_F(ControllerWaveEdits, CopyPutsTheRangesOverviewOnTheClipboard)
{
    struct Row {
        const char *name;
        int from, to;
    } rows[] = {{"inside the timeline", 30, 70}, {"from time zero", 0, 12}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        cache.WaveClipboard(0).assign(5, 77);
        SetEdit(PhysicalChannelMask(0x01, 0), kZero + row.from * kBlock, kZero + row.to * kBlock);
        ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
        const long long handle = (long long)M_XfadeTime2Count(9999, int(controller->SampleRate()));
        const RegionList *clipList = system->Clip()->List(0);
        ASSERT_NE(clipList, nullptr);
        const WaveFormCache::Clipboard &clip = cache.WaveClipboard(0);
        const long long clipOrigin = kZero + row.from * kBlock - handle;  // timeline sample at clipboard zero
        const long long clipSpan = (row.to - row.from) * kBlock + 2 * handle;
        ASSERT_GE((long long)clip.size(), clipSpan / kBlock);
        // The byte of timeline index 0 in the clipboard overview: the
        // handle before time zero has none and stays empty.
        const int first = clipOrigin < kZero ? WaveFormCache::SampleToIndex(SampleNumber(kZero - clipOrigin), 0) : 0;
        const int firstIndex =
            clipOrigin < kZero ? 0 : WaveFormCache::SampleToIndex(SampleNumber(clipOrigin - kZero), 1);
        for (int j = 0; j < first; ++j)
            ASSERT_EQ(clip[size_t(j)], WaveFormCache::kEmpty) << j;
        int audible = 0;
        for (size_t j = size_t(first); j < clip.size(); ++j) {
            const long long timeline = kZero + (firstIndex + (long long)j - first) * kBlock;
            const long long clipTime = timeline - clipOrigin + kZero;
            if (clipTime < kZero || clipTime >= kZero + clipSpan)
                continue;
            const int level = LevelAt(clipList, clipTime, lastFile);
            ASSERT_EQ(int(clip[j]), level) << "clipboard byte " << j;
            audible += level != WaveFormCache::kEmpty;
        }
        EXPECT_GT(audible, 10) << "the clip should hold audio";
    }
}

TEST_F(ControllerWaveEdits, EditsWithTheSwitchOffLeaveTheOverview)
{
    MORVA_grafixWaveFlag = 0;
    std::vector<unsigned char> before(cache.TrackWaveData(0), cache.TrackWaveData(0) + kCompared);
    SetEdit(PhysicalChannelMask(0x01, 0), kZero + 30 * kBlock, kZero + 45 * kBlock, 8 * kBlock);
    ASSERT_EQ(controller->NPECut(nullptr), err::NoError);
    ASSERT_EQ(controller->NPEInsert(nullptr), err::NoError);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    cache.WaveClipboard(0).assign(3, 77);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    SetLoop(2, true);
    ASSERT_EQ(controller->NPELoop(nullptr), err::NoError);
    ASSERT_EQ(controller->NPESlideStart(nullptr), err::NoError);
    SetSlideTime(20 * kBlock);
    ASSERT_EQ(controller->NPESlide(nullptr), err::NoError);
    EXPECT_EQ(std::vector<unsigned char>(cache.TrackWaveData(0), cache.TrackWaveData(0) + kCompared), before);
    EXPECT_EQ(cache.WaveClipboard(0), WaveFormCache::Clipboard(3, 77));
}

TEST_F(ControllerWaveEdits, MovesAndPastesPlaceTheOverviewWhereTheAudioLands)
{
    enum Op { kMove, kPaste };
    struct Row {
        const char *name;
        Op op;
        int source, destination;
        int from, to;  // the range (for a paste, the copied range)
        std::vector<int> points;
        int landing;  // 0 in, 1 out
        bool insert;
        int xfadeBlocks;
        std::vector<int> edges;  // of the result, where crossfades lie
    } rows[] = {
        {"move within a track, later by less than its length", kMove, 0, 0, 30, 60, {45}, 0, false, 0, {}},
        {"move to another track, inserted", kMove, 0, 1, 30, 60, {100}, 0, true, 0, {}},
        {"move ending at the point, inserted", kMove, 0, 1, 30, 60, {120}, 1, true, 0, {}},
        {"move crossfaded", kMove, 0, 1, 30, 60, {100}, 0, false, 8, {30, 60, 100, 130}},
        {"paste at three points, overwriting", kPaste, 0, 1, 30, 45, {60, 100, 140}, 0, false, 0, {}},
        {"paste at three points, inserting", kPaste, 0, 1, 30, 45, {60, 100, 140}, 0, true, 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LayOut();
        const PhysicalChannelMask source(1u << row.source, 0), destination(1u << row.destination, 0);
        if (row.op == kPaste) {
            SetEdit(source, kZero + row.from * kBlock, kZero + row.to * kBlock);
            ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
        }
        SetEdit(source, kZero + row.from * kBlock, kZero + row.to * kBlock, row.xfadeBlocks * kBlock);
        SetTarget(destination, row.points, row.landing, row.insert);
        ASSERT_EQ(row.op == kMove ? controller->NPEMove(nullptr) : controller->NPEPaste(nullptr), err::NoError);
        const int window = row.xfadeBlocks == 0 ? -1 : row.xfadeBlocks + 1;
        // What an insert pushes past the timeline's end leaves the list and
        // stays in the overview's spare bytes: the timeline is compared.
        if (row.op == kMove) {
            ExpectOverviewFollowsList(row.source, row.edges, window, kBlocks);
            ExpectOverviewFollowsList(row.destination, row.edges, window, kBlocks);
        } else {
            // The first pasting has the engine build the clipboard's overview
            // from the volumes' waveform files (which hold none here): each
            // pasted range shows those bytes, the rest follows the list.
            const int length = row.to - row.from;
            const int lead = WaveFormCache::SampleToIndex(
                SampleNumber((long long)M_XfadeTime2Count(9999, int(controller->SampleRate()))), 0);
            std::vector<int> edges;
            for (size_t j = 0; j < row.points.size(); ++j) {
                const int at = row.points[j] + (row.insert ? int(j) * length : 0);
                for (int k = 0; k < length; ++k)
                    ASSERT_EQ(cache.TrackWaveData(row.destination)[at + k], cache.WaveData(0, lead + k, 1))
                        << "pasted byte " << at + k;
                for (int k = 0; k < length; ++k)
                    edges.push_back(at + k);
            }
            ExpectOverviewFollowsList(row.destination, edges, 0, kBlocks);
            ExpectOverviewFollowsList(row.source, {}, -1);
        }
        EXPECT_TRUE(cache.WaveMoveClipboard(row.source).empty()) << "the move clipboard is freed";
    }
}

TEST_F(ControllerWaveEdits, GainChangeScalesTheRangeByItsDecibels)
{
    struct Row {
        const char *name;
        int gainHundredths, xfadeBlocks;
    } rows[] = {{"-12 dB", -1200, 0}, {"-40 dB", -4000, 0}, {"-12 dB crossfaded", -1200, 8}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LayOut();
        const std::vector<unsigned char> before(cache.TrackWaveData(0), cache.TrackWaveData(0) + kCompared);
        SetEdit(PhysicalChannelMask(0x01, 0), kZero + 40 * kBlock, kZero + 80 * kBlock, row.xfadeBlocks * kBlock);
        NPEData record;
        controller->NPEGetData(&record);
        record.GainStart(row.gainHundredths);
        record.GainEnd(row.gainHundredths);
        controller->NPESetData(&record);
        ASSERT_EQ(controller->NPEGainChange(nullptr), err::NoError);
        // One level is 60/255 dB: the range drops by the gain over that
        // step, within one level; silence stays silence.
        const double drop = -row.gainHundredths / 100.0 / (60.0 / 255.0);
        const int x = row.xfadeBlocks, h = x / 2;
        const unsigned char *d = cache.TrackWaveData(0);
        int scaled = 0;
        for (int i = 0; i < kCompared; ++i) {
            const bool inside = i >= 40 + h && i < 80 - h;
            const bool window = x != 0 && ((i >= 40 - h - 1 && i < 40 + h) || (i >= 80 - h - 1 && i <= 80 + h));
            if (window)
                continue;
            if (!inside || before[size_t(i)] == WaveFormCache::kEmpty) {
                ASSERT_EQ(d[i], before[size_t(i)]) << "block " << i;
                continue;
            }
            const double want = std::max(0.0, before[size_t(i)] - drop);
            // Near the bottom of the scale a level is a magnitude or two
            // wide and whole magnitudes are stored: a wider margin there.
            const double margin = want >= 40 ? 1.0 : 3.0;
            ASSERT_NEAR(double(d[i]), want, margin) << "block " << i << " from level " << int(before[size_t(i)]);
            ++scaled;
        }
        EXPECT_GT(scaled, 20);
    }
}

TEST_F(ControllerWaveEdits, ReverseTurnsTheClipboardOverviewAround)
{
    SetEdit(PhysicalChannelMask(0x01, 0), kZero + 30 * kBlock, kZero + 52 * kBlock);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    const WaveFormCache::Clipboard before = cache.WaveClipboard(0);
    ASSERT_FALSE(before.empty());
    const long long handle = (long long)M_XfadeTime2Count(9999, int(controller->SampleRate()));
    // The clip's whole levels turn around. Clipboard byte j holds the
    // clip's samples from c(j) = j * kBlock + e on (e: where the track's
    // level grid falls in the clip, the handle not being on it), so the
    // reversed audio of byte j is that of byte span - 1 - j only when
    // c(j) + c(span - 1 - j) + kBlock is the clip's length: a byte fewer or
    // more puts every reversed level one off.
    const long long clipLength = 22 * kBlock + 2 * handle;
    const size_t span = size_t(WaveFormCache::SampleToIndex(SampleNumber(clipLength), 0));
    ASSERT_LT(span, before.size());
    const long long clipOrigin = 30 * kBlock - handle;  // unbiased timeline sample at clipboard zero
    const long long e =
        -((clipOrigin < 0 ? WaveFormCache::SampleToIndex(SampleNumber(-clipOrigin), 0) : 0) * kBlock + clipOrigin);
    ASSERT_EQ(2 * e + (long long)span * kBlock, clipLength) << "the reversal's mirror";
    ASSERT_EQ(controller->NPEReverse(nullptr), err::NoError);
    const WaveFormCache::Clipboard &after = cache.WaveClipboard(0);
    ASSERT_EQ(after.size(), before.size());
    for (size_t j = 0; j < span; ++j)
        ASSERT_EQ(after[j], before[span - 1 - j]) << j;
    for (size_t j = span; j < after.size(); ++j)
        ASSERT_EQ(after[j], before[j]) << j;
    int audible = 0;
    for (size_t j = 0; j < span; ++j)
        audible += after[j] != WaveFormCache::kEmpty;
    EXPECT_GT(audible, 10);
}

TEST_F(ControllerWaveEdits, LoopsRepeatTheRangesOverview)
{
    struct Row {
        const char *name;
        int from, to, count;
        bool insert;
        int xfadeBlocks;
        std::vector<int> edges;  // of the result: every join
    } rows[] = {
        {"+2 overwriting", 30, 45, 2, false, 0, {30, 45, 60, 75}},
        {"+2 inserting", 30, 45, 2, true, 0, {30, 45, 60, 75}},
        {"-2 overwriting", 60, 75, -2, false, 0, {30, 45, 60, 75}},
        {"-2 inserting", 60, 75, -2, true, 0, {30, 45, 60, 75}},
        {"+3 overwriting, copies longer than the gaps", 34, 41, 3, false, 0, {34, 41, 48, 55, 62}},
        {"+2 overwriting crossfaded", 30, 50, 2, false, 8, {30, 50, 70, 90}},
        {"+2 inserting crossfaded", 30, 50, 2, true, 8, {30, 50, 70, 90}},
        {"-2 overwriting crossfaded", 60, 80, -2, false, 8, {20, 40, 60, 80}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LayOut();
        const std::vector<unsigned char> other(cache.TrackWaveData(1), cache.TrackWaveData(1) + kCompared);
        SetEdit(PhysicalChannelMask(0x01, 0), kZero + row.from * kBlock, kZero + row.to * kBlock,
                row.xfadeBlocks * kBlock);
        SetLoop(row.count, row.insert);
        ASSERT_EQ(controller->NPELoop(nullptr), err::NoError);
        // Each join is a crossfade of at least two bytes in the overview;
        // with a crossfade it reaches its width either side, and one more
        // for the rounding of the edges.
        const int window = row.xfadeBlocks == 0 ? 1 : row.xfadeBlocks + 1;
        ExpectOverviewFollowsList(0, row.edges, window, kBlocks);
        EXPECT_EQ(std::vector<unsigned char>(cache.TrackWaveData(1), cache.TrackWaveData(1) + kCompared), other)
            << "a track outside the loop";
        EXPECT_TRUE(cache.WaveMoveClipboard(0).empty()) << "the loop's buffer is freed";
    }
}

TEST_F(ControllerWaveEdits, LoopWithoutMemoryLeavesTheCopiesSpanAsItWas)
{
    SetEdit(PhysicalChannelMask(0x01, 0), kZero + 30 * kBlock, kZero + 45 * kBlock);
    SetLoop(2, false);
    const std::vector<unsigned char> before(cache.TrackWaveData(0), cache.TrackWaveData(0) + kCompared);
    // Too little memory for the loop's buffer: the copies' span is not
    // filled from a buffer that does not exist.
    RTXMemory::AvailableMemory(16);
    ASSERT_EQ(controller->NPELoop(nullptr), err::NoError);
    RTXMemory::AvailableMemory(0);
    const std::vector<unsigned char> after(cache.TrackWaveData(0), cache.TrackWaveData(0) + kCompared);
    // Only the far join's two bytes are written back, faded in from the
    // range's end; everything before them is as it was.
    for (int i = 0; i < 74; ++i)
        ASSERT_EQ(after[size_t(i)], before[size_t(i)]) << "block " << i;
    for (int i = 77; i < kCompared; ++i)
        ASSERT_EQ(after[size_t(i)], before[size_t(i)]) << "block " << i;
}

TEST_F(ControllerWaveEdits, SlidesMoveTheRangesOverviewFromWhereItWasAtTheStart)
{
    struct Row {
        const char *name;
        int from, to;
        std::vector<int> slides;  // in blocks, one slide each after one slide start
        int xfadeBlocks;
        int xfadeType;
    } rows[] = {
        {"by less than its length", 30, 45, {6}, 0, 0},
        {"before the timeline start", 30, 45, {-40}, 0, 0},
        {"+10 then +20 lands 20 later", 30, 45, {10, 20}, 0, 0},
        {"+20, then back to 0", 30, 45, {20, 0}, 0, 0},
        {"+20 crossfaded mid", 30, 50, {20}, 8, 0},
        {"-20 crossfaded pre", 40, 60, {-20}, 8, 1},
        {"+30 crossfaded post", 30, 50, {30}, 8, 2},
        {"-10 then -36 crossfaded, clipped at the start", 30, 50, {-10, -36}, 8, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LayOut();
        SetEdit(PhysicalChannelMask(0x01, 0), kZero + row.from * kBlock, kZero + row.to * kBlock,
                row.xfadeBlocks * kBlock);
        NPEData record;
        controller->NPEGetData(&record);
        record.XfadeType(row.xfadeType);
        controller->NPESetData(&record);
        ASSERT_EQ(controller->NPESlideStart(nullptr), err::NoError);
        for (int slide : row.slides) {
            SetSlideTime(slide * kBlock);
            ASSERT_EQ(controller->NPESlide(nullptr), err::NoError);
        }
        const int at = row.from + row.slides.back();
        const int window = row.xfadeBlocks == 0 ? -1 : row.xfadeBlocks + 1;
        ExpectOverviewFollowsList(0, {row.from, row.to, at, at + row.to - row.from}, window);
        EXPECT_TRUE(cache.WaveMoveClipboard(0).empty()) << "the slide's buffer is freed";
    }
}

// An aborted recording drops the engine's queued overview entries and
// reloads every track's overview from the volumes' waveform files (which
// hold none here, so every track reads empty); with the switch off no
// overview byte changes.
TEST_F(ControllerWaves, AnAbortedRecordingReloadsEveryOverviewOnlyWithTheSwitchOn)
{
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        MORVA_grafixWaveFlag = flag;
        FillLevels();
        // A take the engine handed over, then given up.
        Region take(SampleNumber(kZero + 100), FileID(600), SampleNumber(0), SampleNumber(500));
        take.PunchStart(SampleNumber(kZero + 100));
        take.PunchEnd(SampleNumber(kZero + 599));
        engine->AddNewRegion(&take, 0, 3);
        controller->AbortRecordFlag(1);
        controller->AsyncNewRegions();
        EXPECT_EQ(controller->AbortRecordFlag(), 0);
        EXPECT_EQ(Untouched(), flag ? PhysicalChannelMask() : PhysicalChannelMask(0xFF, 0));
        for (int t = 0; t < kTracks && flag; ++t)
            EXPECT_TRUE(Cleared(t)) << t;
    }
}
