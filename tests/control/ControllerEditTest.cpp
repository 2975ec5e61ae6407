// Edits through the controller's queue against the timeline model: random
// erases and inserts interleaved with undo, redo and resets of the ring;
// the ring's rules; a group short of space; erase with its crossfade
// positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "EditFixture.h"
#include "filelib/HostVolume.h"
#include "model/Clipboard.h"
#include "model/Fade.h"

using namespace controltest;

namespace {

PhysicalChannelMask Only(int track)
{
    PhysicalChannelMask m;
    m.SetTrack(track);
    return m;
}

}  // namespace

TEST_F(EditTest, RandomErasesAndInsertsWithUndoMatchTheModel)
{
    constexpr long long kSpan = 3000;
    RovazUriz link;
    Playable(kSpan);
    song->UndoDimension(7);
    const int baseline = Region::GlobalCount();
    Timeline model(kZero, kSpan, kTracks);
    model.Dimension(7);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    std::mt19937 rng(20261213);
    auto pick = [&](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };

    int erases = 0, inserts = 0, undos = 0, redos = 0, resets = 0;
    for (int step = 0; step < 2000; ++step) {
        const std::string where = "step " + std::to_string(step);
        int op = int(pick(0, 9));
        if (op <= 5) {
            PhysicalChannelMask tracks(unsigned(pick(0, 0xFF)), 0);
            long long from = kZero + pick(0, kSpan - 1), to = from + pick(1, 400);
            system->NPE()->XfadeType(int(pick(0, 2)));
            SetEdit(tracks, from, to);
            const TimelineState before = model.State();
            bool erase = op <= 2;
            ASSERT_EQ(erase ? controller->NPEErase(nullptr) : controller->NPEInsert(nullptr), 0) << where;
            // The record as the edit used it (put on the card's grid).
            NPEData used;
            controller->NPEGetData(&used);
            for (int t = 0; t < kTracks; ++t) {
                if (!tracks.Track(t))
                    continue;
                if (erase)
                    model.Erase(t, (long long)used.FromStart(), (long long)used.FromEnd());
                else
                    model.Insert(t, (long long)used.FromStart(),
                                 (long long)used.FromEnd() - (long long)used.FromStart(), kZero + kSpan - 1);
            }
            model.Edited(before);
            ++(erase ? erases : inserts);
            // An edit drops every undone level: nothing is left to redo.
            ASSERT_EQ(LevelsUndone(), 0) << where;
        } else if (op <= 7) {
            if (!model.CanUndo())
                continue;
            ASSERT_EQ(controller->UndoEdit(), err::NoError) << where;
            model.Undo();
            ++undos;
        } else if (op == 8) {
            if (!model.CanRedo())
                continue;
            ASSERT_EQ(controller->RedoEdit(), err::NoError) << where;
            model.Redo();
            ++redos;
        } else {
            if (pick(0, 3) != 0)
                continue;
            int keep = int(pick(0, 7));
            ASSERT_EQ(controller->ResetUndo(keep), err::NoError) << where;
            model.ResetUndo(keep);
            ++resets;
        }
        ExpectSongMatches(model, where);
        ASSERT_EQ(LevelsInEffect(), model.UndoDepth()) << where;
        ASSERT_EQ(LevelsUndone(), model.RedoDepth()) << where;
        // Every region is in the song or in a level, and nowhere twice.
        ASSERT_EQ(Region::GlobalCount(), baseline + SongRegionCount(*song)) << where;
        ASSERT_TRUE(controller->ChangedTracks().IsZero()) << where;
    }
    EXPECT_GT(erases, 300);
    EXPECT_GT(inserts, 300);
    EXPECT_GT(undos, 200);
    EXPECT_GT(redos, 30);
    EXPECT_GT(resets, 5);
    // The link heard of the edits, the undos and the redos.
    auto messages = LinkMessages();
    EXPECT_NE(
        std::find_if(messages.begin(), messages.end(), [](const std::string &m) { return m.rfind("Undo ", 0) == 0; }),
        messages.end());
}

TEST_F(EditTest, UndoRestoresListsAndRecordAndRedoTheEdit)
{
    Playable(3000);
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    const TimelineState original = model.State();
    SetEdit(PhysicalChannelMask(0x0C, 0), kZero + 100, kZero + 700);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    model.Erase(2, kZero + 100, kZero + 700);
    model.Erase(3, kZero + 100, kZero + 700);
    const TimelineState erased = model.State();
    EXPECT_EQ(song->UndoMask(song->UndoLevel()), PhysicalChannelMask(0x0C, 0));
    EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "ERASE");

    // The next edit's parameters are pending when the user undoes.
    SetEdit(PhysicalChannelMask(0x01, 0), kZero + 5, kZero + 9);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    model.State() = original;
    ExpectSongMatches(model, "undo");
    // The record of the undone edit is back, the pending one kept at the level.
    EXPECT_EQ((long long)system->NPE()->FromStart(), kZero + 100);
    EXPECT_EQ(system->NPE()->FromTracks(), PhysicalChannelMask(0x0C, 0));
    ASSERT_EQ(controller->RedoEdit(), err::NoError);
    model.State() = erased;
    ExpectSongMatches(model, "redo");
    EXPECT_EQ((long long)system->NPE()->FromStart(), kZero + 5);
    // The redone level names the tracks it changed again.
    EXPECT_EQ(song->UndoNPE(song->UndoLevel())->FromTracks(), PhysicalChannelMask(0x0C, 0));
}

TEST_F(EditTest, RingOfTenKeepsTheTenLatestEdits)
{
    Playable(3000);
    song->UndoDimension(10);
    Timeline model(kZero, 3000, kTracks);
    model.Dimension(10);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    for (int i = 0; i < 12; ++i) {
        const TimelineState before = model.State();
        SetEdit(Only(0), kZero + 200 * i, kZero + 200 * i + 50);
        ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
        model.Erase(0, kZero + 200 * i, kZero + 200 * i + 50);
        model.Edited(before);
    }
    EXPECT_EQ(LevelsInEffect(), 10);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(controller->UndoEdit(), err::NoError);
        model.Undo();
        ExpectSongMatches(model, "undo " + std::to_string(i));
    }
    // The two oldest edits are gone: an eleventh undo finds no operation,
    // says so and changes nothing.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(model, "undo past the ring");
    EXPECT_EQ(LevelsUndone(), 10);
    // Two undone, then a new edit: no redo remains.
    ASSERT_EQ(controller->RedoEdit(), err::NoError);
    ASSERT_EQ(controller->RedoEdit(), err::NoError);
    SetEdit(Only(1), kZero + 10, kZero + 20);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    EXPECT_EQ(LevelsUndone(), 0);
    EXPECT_EQ(LevelsInEffect(), 3);
}

TEST_F(EditTest, UndoOffLeavesNoLevel)
{
    Playable(3000);
    song->UndoDimension(0);
    EXPECT_EQ(song->UndoDimension(), 0);
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    const int baseline = Region::GlobalCount() - int(SongRegionCount(*song));
    SetEdit(PhysicalChannelMask(0xFF, 0), kZero + 100, kZero + 900);
    ASSERT_EQ(controller->NPEInsert(nullptr), err::NoError);
    for (int t = 0; t < kTracks; ++t)
        model.Insert(t, kZero + 100, 800, kZero + 2999);
    ExpectSongMatches(model, "insert");
    EXPECT_EQ(LevelsInEffect() + LevelsUndone(), 0);
    EXPECT_TRUE(song->UndoMask(0).IsZero());
    EXPECT_EQ(Region::GlobalCount(), baseline + SongRegionCount(*song));
    // The level the edit used was handed to the audio bookkeeping.
    auto names = CallNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "SmartUndo"), names.end());
    // Undo without levels is refused at once.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(model, "undo with undo off");
}

TEST_F(EditTest, TrackChangedTwiceKeepsTheListFromBeforeTheFirstChange)
{
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    const Samples original = model.Track(3);
    // An edit of this subsystem's own kind, run step by step on the test's
    // thread while the controller is idle.
    controller->InitUndo(6);
    RegionList *saved = controller->SaveUndo(3);
    ASSERT_NE(saved, nullptr);
    song->RegionList(3)->RemoveRegions(SampleNumber(kZero), SampleNumber(kZero + 99));
    EXPECT_EQ(controller->SaveUndo(3), saved);
    song->RegionList(3)->RemoveRegions(SampleNumber(kZero + 300), SampleNumber(kZero + 399));
    EXPECT_EQ(model.Expand(song->UndoList(song->UndoLevel(), 3)), original);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    EXPECT_EQ(model.Expand(song->RegionList(3)), original);
}

TEST_F(EditTest, RedoOfRecordingLeavesTracksOutsideTheEditMaskAlone)
{
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    const Samples before2 = model.Track(2), before5 = model.Track(5);
    controller->InitUndo(1);
    controller->SaveUndo(2);
    controller->SaveUndo(5);
    song->RegionList(2)->AddRawRegion(new Region(SampleNumber(kZero), FileID(900), SampleNumber(0), SampleNumber(80)),
                                      nullptr, DelRegion);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    EXPECT_EQ(model.Expand(song->RegionList(2)), before2);
    // Track 5 is recorded on again meanwhile; the edit mask is empty.
    song->RegionList(5)->AddRawRegion(new Region(SampleNumber(kZero), FileID(901), SampleNumber(0), SampleNumber(40)),
                                      nullptr, DelRegion);
    const Samples now5 = model.Expand(song->RegionList(5));
    ASSERT_TRUE(controller->PhysEditMask().IsZero());
    const int level = (song->UndoLevel() + 1) % song->UndoDimension();
    ASSERT_EQ(controller->RedoEdit(), err::NoError);
    EXPECT_EQ(model.Expand(song->RegionList(2)), before2);
    EXPECT_EQ(model.Expand(song->RegionList(5)), now5);
    EXPECT_TRUE(song->UndoMask(level).IsZero());
    EXPECT_NE(now5, before5);
}

TEST_F(EditTest, GroupShortOfSpaceRefusesAndChangesNothing)
{
    RovazUriz link;
    Playable(3000);
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    // Group 1 carries tracks 4 to 7 and has room for the fades of one
    // track's insert, not of two.
    engine->TracksPerDisk(4);
    HostVolume volume(14, 5);
    engine->volumes[0] = &volume;
    const long perTrack = Fade::MungeSpaceRequired(NPEData::MungeCount(11), &volume, SampleNumber(0));
    ASSERT_GT(perTrack, 0);
    engine->Group(0, PhysicalChannelMask(0x0F, 0), 1L << 30);
    engine->Group(1, PhysicalChannelMask(0xF0, 0), 2 * perTrack);
    system->Clip()->Reset(SampleNumber(77));
    const int levelBefore = song->UndoLevel();
    const int inEffect = LevelsInEffect();
    SetEdit(PhysicalChannelMask(0x30, 0), kZero + 100, kZero + 200);
    // -1, of which the sender passes the low 15 bits.
    EXPECT_EQ(controller->NPEInsert(nullptr), 0x7FFF);
    ExpectSongMatches(model, "refused");
    EXPECT_EQ(song->UndoLevel(), levelBefore);
    EXPECT_EQ(LevelsInEffect(), inEffect);
    EXPECT_EQ((long long)system->Clip()->Length(), 77);
    auto messages = LinkMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.back(), "EditFailed 1");
    // One track fits.
    SetEdit(PhysicalChannelMask(0x10, 0), kZero + 100, kZero + 200);
    EXPECT_EQ(controller->NPEInsert(nullptr), err::NoError);
    engine->volumes[0] = nullptr;
}
