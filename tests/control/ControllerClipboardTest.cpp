// Copy, cut, paste and move through the controller's queue against the
// timeline model: random edits of every kind interleaved with undo and redo
// (every track and every clipboard list equal the model after each
// command), then the cases worth a closer look one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "EditFixture.h"
#include "model/Clipboard.h"
#include "model/Prefs.h"

using namespace controltest;

namespace {

// The order and any duplicates in the list are lost in the mask. An empty list leaves the mask as
// constructed, which the case without destinations at the end relies on.
PhysicalChannelMask MaskOf(const std::vector<int> &tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

// Tests built on this fixture work in two halves: SetRange() and SetTarget() write the pending
// edit into the controller's record, then the test issues the command and makes the same change in
// its Timeline model. The record outlives a command, so a field that a test does not set keeps its
// earlier value.
class ClipboardTest : public EditTest {
protected:
    static constexpr long long kSpan = 3000;

    void SetUp() override
    {
        // The base fixture goes first, because the handle below is worked out from the
        // controller's sample rate.
        EditTest::SetUp();
        Playable(kSpan);
        // The handle: the longest crossfade (9999 ms), twice its truncated
        // half, at the controller's rate (no card grid here).
        handle = 2 * (9999LL * (long long)controller->SampleRate() / 2000);
    }

    // The pending range of a copy, cut or move.
    void SetRange(const std::vector<int> &tracks, long long from, long long to, long long ref = -1)
    {
        // The record is read back before it is changed, so the fields not named here, such as a
        // destination already set, survive the write.
        NPEData record;
        controller->NPEGetData(&record);
        record.FromTracks(MaskOf(tracks));
        record.FromStart(SampleNumber(from));
        record.FromEnd(SampleNumber(to));
        // A negative ref means no reference point. The record then gets an invalid sample number,
        // while the tests give the model a reference delta of 0 for the same case.
        record.FromRef(ref < 0 ? SampleNumber::Invalid() : SampleNumber(ref));
        // The crossfade length goes back to zero on each call, so a test that wants a crossfade
        // has to set it after calling SetRange().
        record.EditXfadeCount(0);
        controller->NPESetData(&record);
    }
    // The pending paste or move destination.
    void SetTarget(const std::vector<int> &tracks, const std::vector<long long> &points,
                   const std::vector<Landing> &landings, bool insert)
    {
        // Reading the record first keeps the range from SetRange(), which a move needs together
        // with the destination.
        NPEData record;
        controller->NPEGetData(&record);
        record.ToTracks(MaskOf(tracks));
        // In the record, mode 0 inserts and mode 1 overwrites.
        record.EditMode(insert ? 0 : 1);
        record.PointCount(int(points.size()));
        for (size_t j = 0; j < points.size(); ++j) {
            // Points and landings run in parallel, so landings needs at least as many entries as
            // points. Slots beyond PointCount are not cleared and may still hold points from an
            // earlier call.
            record.PastePoint(int(j), SampleNumber(points[j]));
            record.PasteType(int(j), int(landings[j]));
        }
        record.ToStart(SampleNumber(points.empty() ? 0 : points[0]));
        controller->NPESetData(&record);
    }

    // Regions of the live clipboard and of every level's clipboard copy.
    long long ClipboardRegions()
    {
        // The null test sits in the loop condition, so a missing clipboard counts as zero regions.
        // Besides its plain list, a track can have a group list in each of two sets, and their
        // regions have to be counted too or the global balance would not come out.
        auto count = [](Clipboard *clip) {
            long long n = 0;
            for (int t = 0; clip && t < 48; ++t) {
                if (clip->List(t))
                    n += clip->List(t)->GetCount();
                for (int set = 0; set < 2; ++set)
                    if (clip->GroupList(set, t))
                        n += clip->GroupList(set, t)->GetCount();
            }
            return n;
        };
        long long n = count(system->Clip());
        // A level whose operation is 0 holds no edit, so its clipboard copy is left out of the
        // count.
        for (int level = 0; level < Song::kUndoLevels; ++level)
            if (song->UndoOperation(level) != 0)
                n += count(song->UndoClip(level));
        return n;
    }

    // Filled in by SetUp() and passed to the model's Copy() and Cut(). The halving truncates
    // before the doubling: at 44100 Hz the half is 220477, so the handle is 440954 and not 440955.
    long long handle = 0;
};

}  // namespace

TEST_F(ClipboardTest, RandomCopiesCutsPastesAndMovesWithUndoMatchTheModel)
{
    // The song and the model need the same number of undo levels, or their undo depths would part
    // once the ring is full.
    song->UndoDimension(7);
    Timeline model(kZero, kSpan, kTracks);
    model.Dimension(7);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    // Regions that belong neither to the song nor to a clipboard at this point. Taken after the
    // tracks are filled, it stays constant, so each later step can check the global count for
    // leaked or doubly freed regions.
    const long long baseline = Region::GlobalCount() - SongRegionCount(*song) - ClipboardRegions();
    const long long last = kZero + kSpan - 1;
    // The fixed seed lets a failing step be repeated. Another standard library may shuffle and
    // distribute differently and so produce another sequence.
    std::mt19937 rng(87);
    auto pick = [&](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    // Gives between one and most different tracks. They are sorted because the controller receives
    // a mask, which has no order, while the model receives this list.
    auto someTracks = [&](int most) {
        std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
        std::shuffle(all.begin(), all.end(), rng);
        all.resize(size_t(pick(1, most)));
        std::sort(all.begin(), all.end());
        return all;
    };
    // Where each point's material lands, or false when some would leave
    // the window.
    auto fits = [&](const std::vector<long long> &at, const std::vector<Landing> &landings, long long length,
                    long long refDelta) {
        for (size_t j = 0; j < at.size(); ++j) {
            // With a length of 200 and a reference delta of 50, a point at 1400 covers 1400 to
            // 1600 for In, 1350 to 1550 for Sync and 1200 to 1400 for Out, the end being
            // exclusive.
            long long start =
                at[j] - (landings[j] == Landing::Sync ? refDelta : 0) - (landings[j] == Landing::Out ? length : 0);
            if (start < kZero || start + length > kZero + kSpan)
                return false;
        }
        return true;
    };

    int copies = 0, cuts = 0, pastes = 0, moves = 0, undos = 0, redos = 0;
    for (int step = 0; step < 400; ++step) {
        const std::string where = "step " + std::to_string(step);
        // Of the twelve values, 0 is a copy, 1 a cut, 2 to 5 a paste, 6 and 7 a move, 8 to 10 an
        // undo and 11 a redo. Steps that cannot run are skipped with continue, so fewer than 400
        // commands are carried out.
        const int op = int(pick(0, 11));
        // The state has to be taken before the command changes the model, since Edited() receives
        // it afterwards as the state to undo to.
        const TimelineState before = model.State();
        // Copies, cuts and moves below have a crossfade length of zero, so the crossfade position
        // must not shift their ranges, and the model is given no offset for it.
        system->NPE()->XfadeType(int(pick(0, 2)));
        if (op <= 1) {
            std::vector<int> tracks = someTracks(4);
            // The end may lie up to 399 samples beyond the filled window, so ranges running past
            // the material are covered as well.
            long long from = kZero + pick(0, kSpan - 1), to = from + pick(1, 400);
            // Half of the ranges have no reference point; the others have one from the first to
            // the last sample of the range.
            long long ref = pick(0, 1) ? from + pick(0, to - from - 1) : -1;
            SetRange(tracks, from, to, ref);
            const bool cut = op == 1;
            ASSERT_EQ(cut ? controller->NPECut(nullptr) : controller->NPECopy(nullptr), 0) << where;
            if (cut)
                model.Cut(tracks, from, to, ref < 0 ? 0 : ref - from, handle);
            else
                model.Copy(tracks, from, to, ref < 0 ? 0 : ref - from, handle);
            // A copy counts as an edit here just as a cut does: it takes an undo level, because
            // undoing it brings back the previous clipboard.
            model.Edited(before);
            ++(cut ? cuts : copies);
        } else if (op <= 5) {
            // A paste from an empty clipboard is refused, which a test of its own covers further
            // down.
            if (system->Clip()->TrackMask().IsZero())
                continue;
            std::vector<int> destinations = someTracks(8);
            const long long length = model.State().clipLength, refDelta = model.State().clipRefDelta;
            const bool insert = pick(0, 1) == 0;
            std::vector<long long> points;
            std::vector<Landing> landings;
            // One to five points in no particular order, and the same point may occur twice.
            for (int j = int(pick(1, 5)); j > 0; --j) {
                points.push_back(kZero + pick(0, kSpan));
                landings.push_back(Landing(pick(0, 2)));
            }
            // Skew() gives the places the points have after the earlier inserts have moved them,
            // and those places must fit the window. The controller and the model are both handed
            // the points as drawn and have to do the shifting themselves.
            if (!fits(Timeline::Skew(points, landings, length, insert), landings, length, refDelta))
                continue;
            SetTarget(destinations, points, landings, insert);
            ASSERT_EQ(controller->NPEPaste(nullptr), err::NoError) << where;
            model.Paste(destinations, points, landings, insert, last);
            model.Edited(before);
            ++pastes;
        } else if (op <= 7) {
            std::vector<int> sources = someTracks(4);
            // The same track, or up to eight others.
            std::vector<int> destinations = pick(0, 2) == 0 ? sources : someTracks(8);
            // The length is drawn first so that the source range stays inside the window, unlike
            // the range of a copy or cut above.
            long long length = pick(1, 400);
            long long from = kZero + pick(0, kSpan - length), to = from + length;
            long long refDelta = pick(0, length - 1);
            std::vector<Landing> landing{Landing(pick(0, 2))};
            std::vector<long long> point{kZero + pick(0, kSpan)};
            const bool insert = pick(0, 1) == 0;
            // A move has a single point, so no earlier insert can shift it and it is checked as it
            // stands.
            if (!fits(point, landing, length, refDelta))
                continue;
            SetRange(sources, from, to, from + refDelta);
            SetTarget(destinations, point, landing, insert);
            ASSERT_EQ(controller->NPEMove(nullptr), err::NoError) << where;
            model.Move(sources, destinations, from, to, point[0], landing[0], insert, refDelta, last);
            model.Edited(before);
            ++moves;
        } else if (op <= 10) {
            if (!model.CanUndo())
                continue;
            ASSERT_EQ(controller->UndoEdit(), err::NoError) << where;
            model.Undo();
            ++undos;
        } else {
            if (!model.CanRedo())
                continue;
            ASSERT_EQ(controller->RedoEdit(), err::NoError) << where;
            model.Redo();
            ++redos;
        }
        ExpectSongMatches(model, where);
        ExpectClipboardMatches(model, where);
        ASSERT_EQ(LevelsInEffect(), model.UndoDepth()) << where;
        ASSERT_EQ(LevelsUndone(), model.RedoDepth()) << where;
        // A finished command must not leave any track marked as changed.
        ASSERT_TRUE(controller->ChangedTracks().IsZero()) << where;
        // Every region lives in the song, a level, the clipboard or a
        // level's clipboard copy, and nowhere twice.
        ASSERT_EQ(Region::GlobalCount(), baseline + SongRegionCount(*song) + ClipboardRegions()) << where;
    }
    // Every kind of command ran often enough to meet the others.
    EXPECT_GT(copies, 20);
    EXPECT_GT(cuts, 20);
    EXPECT_GT(pastes, 20);
    EXPECT_GT(moves, 20);
    EXPECT_GT(undos, 20);
    // Redo has the lower bar because it is drawn least often among the undo commands and needs an
    // undone level, which the next edit drops.
    EXPECT_GT(redos, 5);
}

TEST_F(ClipboardTest, CopyHoldsExactlyTheCopiedTracksWithAHandleOnEachSide)
{
    // Tracks 0 and 2 play one long region; the copy's range lies more than
    // a handle inside it on both sides.
    for (int t : {0, 1, 2}) {
        // Track 1 gets the same kind of region as its neighbours, so a copy that took the whole
        // span of tracks instead of the mask would show.
        song->RegionList(t)->DestroyAll();
        song->RegionList(t)->AddTail(
            new Region(SampleNumber(kZero), FileID(10ul + unsigned(t)), SampleNumber(0), SampleNumber(3 * handle)),
            DelRegion);
    }
    // The copied stretch with its handles starts 100 samples into the region and ends at 2 *
    // handle + 1100, still inside the 3 * handle it is long. Neither handle is cut short, and the
    // expected file offset is 100.
    const long long from = kZero + handle + 100, to = from + 1000;
    SetRange({0, 2}, from, to, from + 300);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    Clipboard *clip = system->Clip();
    EXPECT_EQ(clip->TrackMask(), MaskOf({0, 2}));
    for (int t : {0, 2}) {
        const RegionList *list = clip->List(t);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), 1);
        const Region *r = list->GetHead();
        // FromStart - H at time zero; H of handle before and after.
        EXPECT_EQ((long long)r->StartSample(), kZero) << t;
        EXPECT_EQ((long long)r->Length(), 2 * handle + 1000) << t;
        EXPECT_EQ((long long)r->FileOffset(), from - handle - kZero) << t;
        EXPECT_EQ(r->File().ID(), 10ul + unsigned(t));
    }
    // The clipboard's length is that of the range without the handles, although the region in its
    // list is longer by both of them. The reference delta is likewise counted from the start of
    // the range.
    EXPECT_EQ((long long)clip->Length(), 1000);
    EXPECT_EQ((long long)clip->RefDelta(), 300);
    EXPECT_EQ(clip->HasExtraXfadeData(), 1);
    EXPECT_EQ(clip->SourceProjNum(), controller->Prefs()->CurProject());
    EXPECT_EQ(clip->SourceSampleRate(), int(song->SampleRate()));
    // The song is as it was: the level holds no track, only the clipboard.
    EXPECT_TRUE(song->UndoMask(song->UndoLevel()).IsZero());
    // The copy has a named level even though no track was saved in it.
    EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "COPY");
    EXPECT_EQ(song->RegionList(0)->GetCount(), 1);
}

TEST_F(ClipboardTest, CutClosesTheGapAndUndoBringsBackTheClipboard)
{
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    const Samples old = model.Track(1);
    // This first copy gives the clipboard a content that differs from the cut's in both track and
    // length, so that the undo at the end has something recognisable to restore.
    SetRange({4}, kZero + 10, kZero + 30);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    SetRange({1}, kZero + 500, kZero + 900);
    ASSERT_EQ(controller->NPECut(nullptr), err::NoError);
    // Lists are compared sample by sample after expansion, so it does not matter how the material
    // is divided into regions.
    const Samples cut = model.Expand(song->RegionList(1));
    for (long long t = 0; t < 500; ++t)
        ASSERT_EQ(cut[size_t(t)], old[size_t(t)]) << t;
    // What was at FromEnd + t is at FromStart + t.
    for (long long t = 0; 900 + t < kSpan; ++t)
        ASSERT_EQ(cut[size_t(500 + t)], old[size_t(900 + t)]) << t;
    EXPECT_EQ(system->Clip()->TrackMask(), MaskOf({1}));
    EXPECT_EQ((long long)system->Clip()->Length(), 400);
    EXPECT_EQ(song->RegionList(1)->ContainsEdits(), 1);
    // A single undo takes back the cut alone. Track 1 returns together with the clipboard of the
    // copy before it, 20 samples from track 4.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    EXPECT_EQ(model.Expand(song->RegionList(1)), old);
    EXPECT_EQ(system->Clip()->TrackMask(), MaskOf({4}));
    EXPECT_EQ((long long)system->Clip()->Length(), 20);
}

TEST_F(ClipboardTest, PasteCasesLandWhereTheModelSays)
{
    // Each landing belongs to the point at the same index. All cases paste the same clip, 200
    // samples long with its reference 50 samples in.
    struct Case {
        const char *name;
        std::vector<int> copied, destinations;
        std::vector<long long> points;  // after time zero
        std::vector<Landing> landings;
        bool insert;
    } cases[] = {
        // One clipboard track lands on all four destinations.
        {"one on four", {3}, {0, 4, 5, 7}, {1000}, {Landing::In}, false},
        // Two clipboard tracks used in turn over three destinations.
        {"two over three", {1, 2}, {0, 5, 6}, {1200}, {Landing::In}, false},
        // Each insert moves the later points by the clip; overwrite uses
        // them as they are.
        {"three inserts", {0}, {1}, {500, 1000, 1500}, {Landing::In, Landing::In, Landing::In}, true},
        {"three overwrites", {0}, {1}, {500, 1000, 1500}, {Landing::In, Landing::In, Landing::In}, false},
        {"out, insert", {2}, {3}, {1400}, {Landing::Out}, true},
        {"sync, overwrite", {2}, {3}, {1400, 200}, {Landing::Sync, Landing::Out}, false},
        {"sync then in, insert", {2}, {3, 6}, {1400, 1400}, {Landing::Sync, Landing::In}, true},
    };
    const long long last = kZero + kSpan - 1;
    // The tracks are filled afresh for each case, so no case depends on what an earlier one
    // pasted.
    for (const Case &c : cases) {
        Timeline model(kZero, kSpan, kTracks);
        unsigned long nextFile = 1;
        FillTracks(model, kTracks, kSpan, nextFile);
        const long long from = kZero + 100, to = kZero + 300, ref = kZero + 150;
        SetRange(c.copied, from, to, ref);
        ASSERT_EQ(controller->NPECopy(nullptr), err::NoError) << c.name;
        model.Copy(c.copied, from, to, ref - from, handle);
        std::vector<long long> points;
        for (long long p : c.points)
            points.push_back(kZero + p);
        SetTarget(c.destinations, points, c.landings, c.insert);
        // The record's range, before the paste.
        system->NPE()->FromStart(SampleNumber(kZero + 7));
        // These values differ from the copied range of 100 to 300 with its reference at 150, so a
        // paste that left its own range in the record would be noticed.
        system->NPE()->FromEnd(SampleNumber(kZero + 70));
        system->NPE()->FromRef(SampleNumber(kZero + 9));
        ASSERT_EQ(controller->NPEPaste(nullptr), err::NoError) << c.name;
        model.Paste(c.destinations, points, c.landings, c.insert, last);
        ExpectSongMatches(model, c.name);
        // The range is put back and ToStart names the first point.
        EXPECT_EQ((long long)system->NPE()->FromStart(), kZero + 7) << c.name;
        EXPECT_EQ((long long)system->NPE()->FromEnd(), kZero + 70) << c.name;
        EXPECT_EQ((long long)system->NPE()->FromRef(), kZero + 9) << c.name;
        EXPECT_EQ((long long)system->NPE()->ToStart(), points[0]) << c.name;
        EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "PASTE");
        // Dropping the undo levels keeps this case's edits out of the next one.
        EXPECT_EQ(controller->ResetUndo(0), err::NoError);
    }
}

// The samples are compared directly with the source here, without going through the model's
// Paste(), so an error common to the model and the controller would still show.
TEST_F(ClipboardTest, ThreeInsertPointsEachMoveTheLaterOnesByTheClip)
{
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    SetRange({0}, kZero + 100, kZero + 300);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    // Track 0 is a valid reference for both passes, since the copy does not alter it and the
    // pastes go to track 1.
    const Samples source = model.Track(0);
    for (bool insert : {true, false}) {
        SetTarget({1}, {kZero + 500, kZero + 1000, kZero + 1500}, {Landing::In, Landing::In, Landing::In}, insert);
        ASSERT_EQ(controller->NPEPaste(nullptr), err::NoError);
        const Samples got = model.Expand(song->RegionList(1));
        // Inserting: the second paste lands 200 later, the third 400.
        for (long long at : insert ? std::vector<long long>{500, 1200, 1900} : std::vector<long long>{500, 1000, 1500})
            for (long long i = 0; i < 200; ++i)
                ASSERT_EQ(got[size_t(at + i)], source[size_t(100 + i)]) << (insert ? "insert " : "overwrite ") << at;
        // Track 1 has to be back in its first state before the overwriting pass, which uses the
        // same clipboard.
        ASSERT_EQ(controller->UndoEdit(), err::NoError);
    }
}

TEST_F(ClipboardTest, MoveCasesFollowTheCrossfadePositionAndTheLanding)
{
    constexpr long long kX = 40;
    struct Case {
        const char *name;
        std::vector<int> sources, destinations;
        int xfadeType;
        long long offset;  // the crossfade offset the position gives
        Landing landing;
        bool insert;
    } cases[] = {
        {"same track, overwrite, MID", {2}, {2}, 0, 0, Landing::In, false},
        {"other track, insert, MID", {2}, {5}, 0, 0, Landing::In, true},
        // PRE widens both ranges by X/2 at each end, POST narrows them.
        {"PRE", {1, 2}, {4, 6}, 1, -kX / 2, Landing::In, false},
        {"POST", {1, 2}, {4, 6}, 2, kX / 2, Landing::In, true},
        {"reference", {3}, {0}, 0, 0, Landing::Sync, false},
        // A backward insert pushes the earlier material earlier.
        {"backward insert", {3}, {0}, 0, 0, Landing::Out, true},
        {"backward overwrite", {3}, {3}, 0, 0, Landing::Out, false},
        // More sources than destinations: the extras are cut, not placed.
        {"extra sources", {0, 1, 2}, {5}, 0, 0, Landing::In, false},
    };
    const long long last = kZero + kSpan - 1;
    for (const Case &c : cases) {
        Timeline model(kZero, kSpan, kTracks);
        unsigned long nextFile = 1;
        FillTracks(model, kTracks, kSpan, nextFile);
        // With PRE the offset is -20, so the range 600 to 1000 becomes 580 to 1020 and lands from
        // 1680. With POST it is 20, giving 620 to 980 landing from 1720.
        const long long from = kZero + 600, to = kZero + 1000, toStart = kZero + 1700, ref = from + 100;
        SetRange(c.sources, from, to, ref);
        SetTarget(c.destinations, {toStart}, {c.landing}, c.insert);
        // This has to follow SetRange(), which sets the crossfade length to zero.
        system->NPE()->EditXfadeCount(int(kX));
        system->NPE()->XfadeType(c.xfadeType);
        ASSERT_EQ(controller->NPEMove(nullptr), err::NoError) << c.name;
        model.Move(c.sources, c.destinations, from + c.offset, to - c.offset, toStart + c.offset, c.landing, c.insert,
                   ref - from, last);
        ExpectSongMatches(model, c.name);
        if (c.landing == Landing::In) {
            // FromStart lands on ToStart (with POST the first sample moved
            // is X/2 later, and lands X/2 later).
            const long long first = std::max(c.offset, 0LL);
            // The source may already be cut or overwritten in the song, so its samples are taken
            // from the list saved in the undo level. With POST, the sample at 620 must turn up at
            // 1720; with PRE or MID, the one at 600 turns up at 1700.
            const Samples before = model.Expand(song->UndoList(song->UndoLevel(), c.sources[0]));
            EXPECT_EQ(model.Expand(song->RegionList(c.destinations[0]))[size_t(toStart + first - kZero)],
                      before[size_t(from + first - kZero)])
                << c.name;
        }
        EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "MOVE");
        ASSERT_EQ(controller->UndoEdit(), err::NoError);
        EXPECT_EQ(controller->ResetUndo(0), err::NoError);
    }
}

TEST_F(ClipboardTest, PasteOfAnEmptyClipboardReturnsOneAndChangesNothing)
{
    RovazUriz link;
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    system->Clip()->Reset(SampleNumber(0));
    // Noted after the clipboard is emptied and before the paste, to show that a refused paste
    // takes no undo level.
    const int level = song->UndoLevel(), inEffect = LevelsInEffect();
    SetTarget({1, 2}, {kZero + 100}, {Landing::In}, true);
    EXPECT_EQ(controller->NPEPaste(nullptr), err::CommandRefused);
    ExpectSongMatches(model, "empty clipboard");
    EXPECT_EQ(song->UndoLevel(), level);
    EXPECT_EQ(LevelsInEffect(), inEffect);
    auto messages = LinkMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "EditFailed 1");
    // Without destinations the paste runs and changes nothing.
    SetTarget({}, {kZero + 100}, {Landing::In}, true);
    // The clipboard is still empty, yet this call succeeds: with no destination track there is
    // nothing to refuse.
    EXPECT_EQ(controller->NPEPaste(nullptr), err::NoError);
    ExpectSongMatches(model, "no destination");
}
