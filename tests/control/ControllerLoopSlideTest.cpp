// Loop, slide, reverse and gain change through the controller's queue:
// loop and slide against the timeline model with undo and redo; reverse and
// gain change through the engine double's renders (a copy of each region
// on a new file, mirrored for a reverse as the engine mirrors it); what the
// link hears; a disk group short of space; a render that comes back short;
// and which files the audio bookkeeping deletes with super reclaim on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EditFixture.h"
#include "audio/Audio.h"
#include "control/EditPrimitives.h"
#include "filelib/HostVolume.h"
#include "model/Clipboard.h"
#include "model/Fade.h"
#include "model/FileMap.h"
#include "model/Prefs.h"

using namespace controltest;

namespace {

// Drives edits through the controller and checks what they leave in the song, the clipboard, the
// undo levels, the link messages and the engine double's log. Most tests lay the same regions in
// the song and in a sample-by-sample Timeline, put a range and its values into the pending edit
// record, call the edit, then apply the same edit to the model and compare the two. Undo and redo
// are checked against saved copies of the model's state. The engine double's settings, such as the
// mirror span or a short render, are read while an edit runs, so a test sets them before the call.
// A reverse needs a copy first, and a slide needs a slide start.
constexpr long long kSpan = 3000;

// A card whose edit grid is 16 samples (mode 0 down, 1 up).
class GridCard : public Audio {
public:
    SampleNumber EditBoundary(SampleNumber p, int mode) const override
    {
        // Clearing the low four bits rounds down to a multiple of 16. Mode 1 adds 16 only when
        // that changed the position, so 1000 gives 992 down and 1008 up, while 1008 stays put in
        // both modes.
        long long down = p.Sample() & ~15LL;
        return SampleNumber(mode == 1 && down != p.Sample() ? down + 16 : down);
    }
};

// (start unbiased, length, file) of every region of a list, in order.
struct Piece {
    long long start, length;
    unsigned long file;
    // The file takes part in the comparison, so a rendered copy at the same place and length is
    // still a different piece. The offset into the file is not held here and has to be checked
    // elsewhere.
    bool operator==(const Piece &o) const { return start == o.start && length == o.length && file == o.file; }
};
std::vector<Piece> Pieces(const RegionList *list)
{
    std::vector<Piece> out;
    // A null list gives an empty result. The loop has no step of its own because GetNext moves pos
    // on to the next region and leaves it null after the last one.
    for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
        const Region *r = list->GetNext(pos);
        out.push_back({(long long)r->StartSample().Unbias(), (long long)r->Length(), r->File().ID()});
    }
    // Sorting by start lets two lists be compared by position in time, whatever order the regions
    // were added in.
    std::sort(out.begin(), out.end(), [](const Piece &a, const Piece &b) { return a.start < b.start; });
    return out;
}

class LoopSlideTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        Playable(kSpan);
        // The loop test leaves one level in effect for each of its five cases and expects the
        // count to rise every time, so fewer than five levels would make it fail.
        song->UndoDimension(5);
    }
    void SetLoop(PhysicalChannelMask tracks, long long from, long long to, int count, bool insert)
    {
        // The range goes in first and the record is then read back, changed and written whole, so
        // the range and the other fields survive. A positive count puts the copies after the
        // range, a negative one before it. Edit mode 0 inserts and 1 overwrites.
        SetEdit(tracks, from, to);
        NPEData record;
        controller->NPEGetData(&record);
        record.LoopCount(count);
        record.EditMode(insert ? 0 : 1);
        controller->NPESetData(&record);
    }
    void SetGain(PhysicalChannelMask tracks, long long from, long long to, int start, int end)
    {
        SetEdit(tracks, from, to);
        NPEData record;
        controller->NPEGetData(&record);
        // Gains are in hundredths: -4000 appears in the engine's log as -40.00. Start and end may
        // differ, which makes a ramp over the range.
        record.GainStart(start);
        record.GainEnd(end);
        controller->NPESetData(&record);
    }
    int Level() const { return song->UndoLevel(); }
    std::string LastLink() const
    {
        auto m = LinkMessages();
        // An empty string stands for no message at all, so a comparison fails cleanly where back()
        // on an empty vector would be undefined.
        return m.empty() ? std::string() : m.back();
    }
    int Renders() const
    {
        int n = 0;
        // rfind with position 0 can match only at the front, so this is a prefix test. Its true or
        // false result adds 1 or 0 to the count.
        for (const auto &op : engine->Ops())
            n += op.rfind("Reverse ", 0) == 0 || op.rfind("Gain ", 0) == 0;
        return n;
    }
    RovazUriz link;
};

}  // namespace

// All cases run on one song. FillTracks lays the tracks again from file 1 for each case, but the
// undo levels pile up, so the level count is compared with its value just before the loop and not
// with a fixed number.
TEST_F(LoopSlideTest, LoopCasesMatchTheModelAndUndoRedoThem)
{
    struct Case {
        const char *name;
        int count;
        bool insert;
    };
    const Case cases[] = {
        {"three copies after, insert", 3, true}, {"two copies before, overwrite", -2, false},
        {"one copy after, overwrite", 1, false}, {"two copies before, insert", -2, true},
        {"no copy opens a level only", 0, true},
    };
    const long long from = kZero + 1000, to = kZero + 1200, len = to - from;
    for (const Case &c : cases) {
        Timeline model(kZero, kSpan, kTracks);
        unsigned long nextFile = 1;
        FillTracks(model, kTracks, kSpan, nextFile);
        const TimelineState original = model.State();
        const int inEffect = LevelsInEffect();
        // Mask 0x0D has bits 0, 2 and 3 set, the same tracks the model loops below. Track 1 and
        // the others must come out unchanged.
        SetLoop(PhysicalChannelMask(0x0D, 0), from, to, c.count, c.insert);
        ASSERT_EQ(controller->NPELoop(nullptr), err::NoError) << c.name;
        for (int t : {0, 2, 3})
            model.Loop(t, from, to, c.count, c.insert, kZero + kSpan - 1);
        ExpectSongMatches(model, c.name);
        EXPECT_EQ(LastLink(), "Edit 7") << c.name;
        EXPECT_EQ(LevelsInEffect(), inEffect + 1) << c.name;
        EXPECT_STREQ(song->UndoName(Level(), 1), "LOOP") << c.name;
        // The song has already been compared with the model, so these checks test the model itself
        // against the plain meaning of a loop. With a length of 200, what stood at 1200 must now
        // stand at 1800.
        if (c.count == 3) {
            // The material after the range starts 3·len later; the range
            // plays four times in a row.
            EXPECT_EQ(model.Track(0)[size_t(to + 3 * len - kZero)], original.tracks[0][size_t(to - kZero)]);
            // k = 0 is the range itself and 1 to 3 are its copies. Steps of 37 samples probe six
            // places in each, enough to catch a copy that is shifted or missing.
            for (long long k = 0; k <= 3; ++k)
                for (long long i = 0; i < len; i += 37)
                    EXPECT_EQ(model.Track(0)[size_t(from + k * len + i - kZero)],
                              original.tracks[0][size_t(from + i - kZero)]);
        }
        // Copies before the range that overwrite may not move anything behind it, so every sample
        // from 1200 to the end has to be the one that was there.
        if (c.count == -2 && !c.insert) {
            for (long long t = to; t < kZero + kSpan; ++t)
                ASSERT_EQ(model.Track(2)[size_t(t - kZero)], original.tracks[2][size_t(t - kZero)]) << t;
        }
        // Taken before the undo, because the model's state is then overwritten with the original
        // and has to be put back for the redo check.
        const TimelineState looped = model.State();
        ASSERT_EQ(controller->UndoEdit(), err::NoError);
        model.State() = original;
        ExpectSongMatches(model, std::string(c.name) + " undone");
        ASSERT_EQ(controller->RedoEdit(), err::NoError);
        model.State() = looped;
        ExpectSongMatches(model, std::string(c.name) + " redone");
    }
}

TEST_F(LoopSlideTest, EachSlideStartsFromTheTracksAsTheSlideStartSavedThem)
{
    GridCard card;
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    const long long from = kZero + 1024, to = kZero + 1424;
    SetEdit(PhysicalChannelMask(0x06, 0), from, to);
    // Without a slide start there are no copies to slide from: the copies
    // of the level in effect are another edit's, and nothing slides.
    SetEdit(PhysicalChannelMask(0x06, 0), kZero + 96, kZero + 288);
    // This erase opens a level with saved copies of the same two tracks. A slide that took
    // whatever copies the current level holds would pick these up and bring the erased material
    // back.
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    for (int t : {1, 2})
        model.Erase(t, kZero + 96, kZero + 288);
    SetEdit(PhysicalChannelMask(0x06, 0), from, to);
    SetSlideTime(100);
    EXPECT_EQ(controller->NPESlide(nullptr), err::NoError);
    ExpectSongMatches(model, "no slide start");
    // Baseline for the rest of the test: the model makes each slide from these tracks, never from
    // the result of the slide before, and the undo must return to exactly this state with the
    // erase still in effect.
    const TimelineState erased = model.State();
    const int inEffect = LevelsInEffect();
    ASSERT_EQ(controller->NPESlideStart(nullptr), err::NoError);
    EXPECT_EQ(LastLink(), "Edit 136");
    EXPECT_EQ(LevelsInEffect(), inEffect + 1);
    EXPECT_STREQ(song->UndoName(Level(), 1), "SLIDE");
    ExpectSongMatches(model, "slide start");
    EXPECT_EQ(song->UndoMask(Level()), PhysicalChannelMask(0x06, 0));

    struct Step {
        const char *name;
        int slide;
        long long landsAt;  // on the card's edit grid
    };
    // The range starts at 1024, so +100 asks for 1124 and lands on 1120, which is +96. +200 asks
    // for 1224 and lands on 1216, or +192; counted from the first landing place it would have
    // reached 1312. -300 asks for 724 and lands on 720, or -304.
    const Step steps[] = {
        {"+100 lands on the grid at +96", 100, from + 96},
        {"+200 counts from the start, not from +96", 200, from + 192},
        {"0 cuts and merges back in place", 0, from},
        {"-300 slides earlier", -300, from - 304},
    };
    // A start of 7 is off the grid and no step lands on it, so a slide that left its own
    // destination in the record would show.
    const SampleNumber toStart(kZero + 7);
    system->NPE()->ToStart(toStart);
    for (const Step &s : steps) {
        SetSlideTime(s.slide);
        ASSERT_EQ(controller->NPESlide(nullptr), err::NoError) << s.name;
        EXPECT_EQ(LastLink(), "Edit 8") << s.name;
        for (int t : {1, 2})
            model.Slide(t, erased.tracks[size_t(t)], from, to, s.landsAt);
        ExpectSongMatches(model, s.name);
        // No level of its own; the pending destination is as it was.
        EXPECT_EQ(LevelsInEffect(), inEffect + 1) << s.name;
        EXPECT_EQ(system->NPE()->ToStart(), toStart) << s.name;
    }
    const TimelineState slid = model.State();
    // One undo takes back all four slides, since they share the level that the slide start opened.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    model.State() = erased;
    ExpectSongMatches(model, "undone");
    ASSERT_EQ(controller->RedoEdit(), err::NoError);
    model.State() = slid;
    ExpectSongMatches(model, "redone");
}

TEST_F(LoopSlideTest, ReverseTwiceGivesTheFirstOrderOnNewFiles)
{
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    SetEdit(PhysicalChannelMask(0x05, 0), kZero + 700, kZero + 1500);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    Clipboard *clip = system->Clip();
    const long long handle = (long long)M_XfadeTime2Count(9999, int(controller->SampleRate()));
    // The engine double mirrors about this span, so it must be set after the copy, when the clip's
    // length is known, and before the first reverse.
    engine->mirrorSpan = (long long)clip->Length();
    const std::vector<Piece> first0 = Pieces(clip->List(0)), first2 = Pieces(clip->List(2));
    // With more than two pieces, a reverse that mirrors positions but gets the order wrong cannot
    // pass unnoticed.
    ASSERT_GT(first0.size(), 2u);

    ASSERT_EQ(controller->NPEReverse(nullptr), err::NoError);
    EXPECT_EQ(LastLink(), "Edit 9");
    EXPECT_STREQ(song->UndoName(Level(), 1), "REVERSE");
    EXPECT_EQ(clip->SourceProjNum(), -1);
    EXPECT_EQ(clip->TrackMask(), PhysicalChannelMask(0x05, 0));
    // Each piece mirrored about the clip and its two handles.
    const std::vector<Piece> reversed = Pieces(clip->List(0));
    ASSERT_EQ(reversed.size(), first0.size());
    for (size_t i = 0; i < first0.size(); ++i) {
        // The last piece becomes the first, so the old list is read from its end. For a span of
        // 800 and a handle h, a piece of 50 at h + 100 moves to h + 650: it began 100 after the
        // front handle and now ends 100 before the back one.
        const Piece &was = first0[first0.size() - 1 - i], &now = reversed[i];
        EXPECT_EQ(now.start, engine->mirrorSpan + 2 * handle - was.start - was.length) << i;
        EXPECT_EQ(now.length, was.length) << i;
        EXPECT_GE(now.file, 0x9000ul) << i;
    }

    ASSERT_EQ(controller->NPEReverse(nullptr), err::NoError);
    // Start and length must be back to the first values, but the file must differ because the
    // second reverse renders again. That is why the fields are compared one by one and not with
    // Piece's equality.
    for (auto [track, first] : {std::pair{0, first0}, std::pair{2, first2}}) {
        std::vector<Piece> again = Pieces(clip->List(track));
        ASSERT_EQ(again.size(), first.size()) << track;
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(again[i].start, first[i].start) << track << " " << i;
            EXPECT_EQ(again[i].length, first[i].length) << track << " " << i;
            EXPECT_NE(again[i].file, first[i].file) << track << " " << i;
        }
    }
    // Two undos bring back the clipboard the copy made.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    // Here the files must match too: undo brings back the copied regions themselves, not a render
    // that sounds the same.
    EXPECT_EQ(Pieces(clip->List(0)), first0);
    EXPECT_EQ(Pieces(clip->List(2)), first2);
}

TEST_F(LoopSlideTest, EditsThatHaveNothingToDoOpenALevelAndChangeNothing)
{
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    system->Clip()->Reset(SampleNumber(0));
    ASSERT_TRUE(system->Clip()->TrackMask().IsZero());
    ASSERT_EQ(controller->NPEReverse(nullptr), err::NoError);
    EXPECT_STREQ(song->UndoName(Level(), 1), "REVERSE");
    EXPECT_TRUE(system->Clip()->TrackMask().IsZero());
    // Equal gains of zero change nothing, so although all eight tracks are chosen, the level's
    // track mask stays empty and no render is asked for.
    SetGain(PhysicalChannelMask(0xFF, 0), kZero + 100, kZero + 900, 0, 0);
    ASSERT_EQ(controller->NPEGainChange(nullptr), err::NoError);
    EXPECT_STREQ(song->UndoName(Level(), 1), "GAIN");
    EXPECT_TRUE(song->UndoMask(Level()).IsZero());
    EXPECT_EQ(Renders(), 0);
    ExpectSongMatches(model, "nothing to do");
    EXPECT_EQ(LevelsInEffect(), 2);
}

TEST_F(LoopSlideTest, GainChangeRendersTheRangeOfEachTrackAndMergesIt)
{
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    const TimelineState original = model.State();
    const long long from = kZero + 650, to = kZero + 1450;
    SetGain(PhysicalChannelMask(0x0A, 0), from, to, 0, -4000);
    ASSERT_EQ(controller->NPEGainChange(nullptr), err::NoError);
    EXPECT_EQ(LastLink(), "Edit 12");
    auto ops = engine->Ops();
    std::vector<std::string> gains;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(gains),
                 [](const std::string &op) { return op.rfind("Gain ", 0) == 0; });
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_EQ(gains[0].substr(0, 7), "Gain 1 ");
    EXPECT_NE(gains[0].find("0.00 -40.00"), std::string::npos) << gains[0];
    EXPECT_EQ(gains[1].substr(0, 7), "Gain 3 ");
    for (int t = 0; t < kTracks; ++t) {
        const Samples now = model.Expand(song->RegionList(t));
        const bool changed = t == 1 || t == 3;
        for (long long s = kZero; s < kZero + kSpan; ++s) {
            const Cell was = original.tracks[size_t(t)][size_t(s - kZero)], is = now[size_t(s - kZero)];
            // The range is half open: the sample at from is rendered and the one at to is not.
            // File 0 marks a gap, which has no material to compare.
            if (!changed || s < from || s >= to) {
                ASSERT_EQ(is, was) << t << " " << s - kZero;
            } else if (was.file != 0) {
                // The same material, on a rendered file.
                ASSERT_GE(is.file, 0x9000ul) << t << " " << s - kZero;
                ASSERT_EQ(is.offset, was.offset) << t << " " << s - kZero;
            }
        }
    }
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(model, "undone");
}

TEST_F(LoopSlideTest, GroupShortOfSpaceRefusesEveryEditAndChangesNothing)
{
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    SetEdit(PhysicalChannelMask(0x01, 0), kZero + 700, kZero + 1500);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    SetEdit(PhysicalChannelMask(0xFF, 0), kZero + 100, kZero + 300);
    // Without a slide start the slide case below would have no copies to work from and would
    // return without an error, so the lack of space would never be met.
    ASSERT_EQ(controller->NPESlideStart(nullptr), err::NoError);
    HostVolume volume(14, 5);
    engine->volumes[0] = &volume;
    // Room for one loop of one copy on one track, and no more.
    const long oneLoop = Fade::MungeSpaceRequired(NPEData::MungeCount(7) + 2, &volume, SampleNumber(0));
    ASSERT_GT(oneLoop, 0);
    // A reverse needs the room of the material it reverses.
    const long clipKb = long(system->Clip()->List(0)->DiskSpace());
    struct Case {
        const char *name;
        int count;
        long freeKb;
        err::Code (Controller::*edit)(LongOpBlock *);
    };
    const Case cases[] = {
        {"a loop of three copies", 3, oneLoop + 1, &Controller::NPELoop},
        {"a slide of every track", 1, oneLoop + 1, &Controller::NPESlide},
        {"a gain change of every track", 1, oneLoop + 1, &Controller::NPEGainChange},
        {"a reverse with no more room than its material", 1, clipKb, &Controller::NPEReverse},
    };
    for (const Case &c : cases) {
        engine->Group(0, PhysicalChannelMask(0xFF, 0), c.freeKb);
        // Every case gets the same range and a gain that does change something, so the gain change
        // cannot pass as an edit with nothing to do.
        SetGain(PhysicalChannelMask(0xFF, 0), kZero + 100, kZero + 300, 0, -600);
        NPEData record;
        controller->NPEGetData(&record);
        record.LoopCount(c.count);
        controller->NPESetData(&record);
        const int level = Level(), inEffect = LevelsInEffect();
        const std::vector<Piece> clip = Pieces(system->Clip()->List(0));
        // -1, of which the sender passes the low 15 bits.
        EXPECT_EQ((controller.get()->*c.edit)(nullptr), 0x7FFF) << c.name;
        EXPECT_EQ(LastLink(), "EditFailed 1") << c.name;
        ExpectSongMatches(model, c.name);
        EXPECT_EQ(Level(), level) << c.name;
        EXPECT_EQ(LevelsInEffect(), inEffect) << c.name;
        EXPECT_EQ(Pieces(system->Clip()->List(0)), clip) << c.name;
    }
    // The space is checked before any rendering, so a refused gain change or reverse has not even
    // begun a new file.
    EXPECT_EQ(Renders(), 0);
    // One copy on one track fits.
    engine->Group(0, PhysicalChannelMask(0xFF, 0), oneLoop + 1);
    // Free space is the same as in the refused loop; only the tracks and the count are smaller.
    // This shows that the refusals came from the size of the edit and not from the disk group's
    // setup.
    SetLoop(PhysicalChannelMask(0x01, 0), kZero + 100, kZero + 300, 1, true);
    EXPECT_EQ(controller->NPELoop(nullptr), err::NoError);
    // The engine double outlives this test body while volume is a local, so the pointer must not
    // be left behind.
    engine->volumes[0] = nullptr;
}

TEST_F(LoopSlideTest, RenderThatComesBackShortKeepsTheTrackAndFailsTheEdit)
{
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, kSpan, nextFile);
    const TimelineState original = model.State();
    const long long from = kZero + 100, to = kZero + 1300;
    // Track 1's render brings back two of its four regions: track 0 keeps
    // its new material, track 1 and the tracks after it are as they were.
    engine->renderKeep = 2;
    engine->shortTrack = 1;
    SetGain(PhysicalChannelMask(0x07, 0), from, to, -600, -600);
    EXPECT_EQ(controller->NPEGainChange(nullptr), 0x7FFF);
    EXPECT_EQ(LastLink(), "EditFailed 1");
    // Tracks 0 and 1 were rendered. The edit stops at the short one, so track 2 is never sent to
    // the engine although the mask 0x07 includes it.
    EXPECT_EQ(Renders(), 2);
    EXPECT_NE(model.Expand(song->RegionList(0)), original.tracks[0]);
    for (int t = 1; t < kTracks; ++t)
        EXPECT_EQ(model.Expand(song->RegionList(t)), original.tracks[size_t(t)]) << t;
    // The two new files of the short render are deleted, nothing else.
    const auto deleted = engine->DeletedFiles();
    ASSERT_EQ(deleted.size(), 2u);
    for (unsigned long id : deleted)
        EXPECT_EQ(song->IsFileUsed(FileID(id), -1), 0) << id;
    // The level stays: one undo brings track 0 back.
    EXPECT_STREQ(song->UndoName(Level(), 1), "GAIN");
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(model, "undone");

    // A reverse whose render comes back short keeps the clipboard track.
    engine->shortTrack = -1;
    SetEdit(PhysicalChannelMask(0x01, 0), from, to);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    const std::vector<Piece> clip = Pieces(system->Clip()->List(0));
    // The render will keep one region, which counts as short only if the clip holds more than one.
    ASSERT_GT(clip.size(), 1u);
    engine->renderKeep = 1;
    EXPECT_EQ(controller->NPEReverse(nullptr), 0x7FFF);
    EXPECT_EQ(LastLink(), "EditFailed 1");
    EXPECT_EQ(Pieces(system->Clip()->List(0)), clip);
}

TEST_F(LoopSlideTest, DroppedLevelsDeleteOnlyTheFilesNothingElseNames)
{
    // Track 0: file A twice, B, a library file, C; track 1: B again, for
    // the clipboard to name.
    const unsigned long A = 0x101, B = 0x102, C = 0x103;
    FileID lib(0x104ul);
    lib.LibBit(1);
    auto lay = [&](int track, long long at, unsigned long file, long long offset) {
        // Each region is 200 samples long. The list is handed DelRegion along with the region, so
        // a test never deletes what it lays.
        song->RegionList(track)->AddTail(
            new Region(SampleNumber(kZero + at), FileID(file), SampleNumber(offset), SampleNumber(200)), DelRegion);
    };
    auto fill = [&] {
        for (int t : {0, 1}) {
            if (!song->RegionList(t))
                song->RegionList(t, new RegionList(10));
            song->RegionList(t)->DestroyAll();
        }
        lay(0, 0, A, 0);
        lay(0, 300, A, 5000);
        lay(0, 600, B, 0);
        lay(0, 900, lib.ID(), 0);
        lay(0, 1200, C, 0);
        lay(1, 600, B, 0);
    };
    struct Case {
        const char *name;
        int reclaim;
        std::vector<unsigned long> deleted;
    };
    const Case cases[] = {
        {"super reclaim off: nothing", 0, {}},
        {"super reclaim on: A alone, once", 1, {A}},
    };
    for (const Case &c : cases) {
        controller->Prefs()->SuperReclaimFlag(c.reclaim);
        // All levels go before the tracks are laid again, so nothing left from the previous case
        // can still name A, B or C and keep them.
        ASSERT_EQ(controller->ResetUndo(0), err::NoError);
        fill();
        SetEdit(PhysicalChannelMask(0x02, 0), kZero + 600, kZero + 800);
        ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
        // Erasing up to 1100 takes both regions of A, then B and the library file, and stops short
        // of C at 1200. C goes in an erase of its own, so that the level which is kept names it.
        SetEdit(PhysicalChannelMask(0x01, 0), kZero, kZero + 1100);
        ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
        SetEdit(PhysicalChannelMask(0x01, 0), kZero + 1200, kZero + 1400);
        ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
        const size_t before = engine->DeletedFiles().size();
        // The newest level stays: the older ones go. Only the first erase's
        // names A; the clipboard names B; the newest level names C too.
        ASSERT_EQ(controller->ResetUndo(1), err::NoError);
        auto all = engine->DeletedFiles();
        // The engine's list of deleted files only grows over the cases, so just the part added
        // since the count was taken is compared. A is named by two regions and must still appear
        // once.
        EXPECT_EQ(std::vector<unsigned long>(all.begin() + long(before), all.end()), c.deleted) << c.name;
        // The set of an edit's new crossfade files is empty after it.
        EXPECT_EQ(Fade::NewFilesMap() ? Fade::NewFilesMap()->Count() : 0, 0) << c.name;
    }

    // A file the dropped level names and the level of the edit that drops
    // it names too stays: that edit's undo plays it.
    const unsigned long D = 0x105;
    // With a single level, the second erase below has to drop the first one's. Super reclaim is
    // still on from the last case in the table, without which no file would be deleted and the
    // check would prove nothing.
    song->UndoDimension(1);
    ASSERT_EQ(controller->ResetUndo(0), err::NoError);
    if (!song->RegionList(2))
        song->RegionList(2, new RegionList(10));
    song->RegionList(2)->DestroyAll();
    lay(2, 0, D, 0);
    SetEdit(PhysicalChannelMask(0x04, 0), kZero, kZero + 100);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    const size_t before = engine->DeletedFiles().size();
    // After the first erase the track keeps D from 100 to 200, and this one removes that rest.
    // From then on only the new level names D, so its copies must be counted before the old
    // level's files are deleted.
    SetEdit(PhysicalChannelMask(0x04, 0), kZero + 100, kZero + 200);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    EXPECT_EQ(engine->DeletedFiles().size(), before);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    const std::vector<Piece> back = Pieces(song->RegionList(2));
    ASSERT_EQ(back.size(), 1u);
    // The undo restores the track as the first erase left it: 100 samples at 100, still on D. The
    // first 100 samples went with the dropped level.
    EXPECT_EQ(back[0], (Piece{100, 100, D}));
}
