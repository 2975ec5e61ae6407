// The undo and redo pages, the redo of a recording on chosen tracks, and the
// reverse and listen pages, on the real controller, its undo ring and the
// real root page: keys in, LCD lines out, and the song's region lists and
// the clipboard judged against the timeline model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EditChainFixture.h"
#include "control/EditPrimitives.h"
#include "dialog/ClipboardDialogs.h"
#include "dialog/EditRecord.h"
#include "dialog/UndoDialogs.h"
#include "engine/RI8.h"
#include "model/Clipboard.h"
#include "model/Prefs.h"
#include "model/Region.h"

using namespace controltest;
using namespace editchaintest;
using namespace panelkey;

namespace {

// Drives the undo, redo, reverse and listen pages with key taps and ticks, and checks the LCD
// text, the cues, the marks, the undo levels and the song's contents. A test makes its edits
// straight through the controller, repeats on the timeline model those it will compare, and then
// taps the key that opens a page. An undo is followed in the model by putting back a snapshot
// taken before the edit. Elsewhere() has to run before a page opens where its cue and marks must
// be told from those of earlier steps.
constexpr unsigned kUndo = 73;
constexpr unsigned kRedo = 428;
constexpr unsigned kPaste = 80;
constexpr unsigned kListen = 95;
constexpr unsigned kReverse = 445;
constexpr unsigned kStop = 52;

// Track numbers count from 0 here, while the track keys and the names on the pages count from 1:
// Tracks({0, 2}) is what a user calls tracks 1 and 3.
PhysicalChannelMask Tracks(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

// (start unbiased, length, file) of every region of a list, in order.
struct Piece {
    long long start, length;
    unsigned long file;
};
// A null list gives an empty vector, so a track without a list compares like one without regions.
// The sort by start lets callers pair pieces by index.
std::vector<Piece> Pieces(const RegionList *list)
{
    std::vector<Piece> out;
    // GetNext moves pos on to the next region itself, which is why the loop has no step of its
    // own.
    for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
        const Region *r = list->GetNext(pos);
        out.push_back({(long long)r->StartSample().Unbias(), (long long)r->Length(), r->File().ID()});
    }
    std::sort(out.begin(), out.end(), [](const Piece &a, const Piece &b) { return a.start < b.start; });
    return out;
}

// The helpers work on the one controller, engine and model of the fixture. An edit made on the
// controller alone leaves the model behind, so it must be repeated there, or a snapshot put back,
// before the two are compared.
class UndoPages : public EditChains {
protected:
    // The pending edit with its reference point.
    void Range(PhysicalChannelMask tracks, long long from, long long to, long long ref)
    {
        SetEdit(tracks, from, to);
        system->NPE()->FromRef(SampleNumber(ref));
    }
    // Makes the same cut in the song and in the model. The tracks are given twice because the
    // controller takes a mask and the model a list; both must name the same ones. The reference
    // point lies 50 samples into the range, which the model takes as an offset and the controller
    // as a position.
    void Cut(PhysicalChannelMask tracks, std::initializer_list<int> modelTracks, long long from, long long to)
    {
        Range(tracks, from, to, from + 50);
        // A failed ASSERT returns from this helper only: the model is then left uncut and the
        // calling test goes on.
        ASSERT_EQ(controller->NPECut(nullptr), err::NoError);
        model.Cut(modelTracks, from, to, 50, handle);
    }
    // Where the transport was last cued to (biased), or -1.
    long long LastCue() const
    {
        // The log is read from its end, so the latest cue wins. A cue is logged as hexadecimal
        // digits after "Cue ", counted without the bias; adding kZero makes it comparable with the
        // positions the tests use.
        const auto ops = engine->Ops();
        for (auto op = ops.rbegin(); op != ops.rend(); ++op)
            if (op->rfind("Cue ", 0) == 0)
                return std::stoll(op->substr(4), nullptr, 16) + kZero;
        return -1;
    }
    // The marks as the controller holds them: IN, OUT, SYNC, REC IN, REC OUT.
    std::vector<long long> MarksNow() const
    {
        // A mark that is not set comes out as -1, as the record marks do after a cut.
        return {(long long)controller->MarkIn(), (long long)controller->MarkOut(), (long long)controller->MarkRef(),
                (long long)controller->MarkRecIn(), (long long)controller->MarkRecOut()};
    }
    // Moves the marks and the position to places no page under test would choose, so a value found
    // there later was put there by the page.
    void Elsewhere()
    {
        Marks(kZero + 10, kZero + 20);
        controller->MarkRef(SampleNumber(kZero + 15));
        controller->CurSample(SampleNumber(kZero + 5));
        // Cleared last, so that LastCue() reports only a cue made after this call and gives -1 if
        // there was none.
        engine->ClearOps();
    }
    void Tick(int n = 1)
    {
        // The tick goes in as an event through the manager, so the page's answer to it is acted
        // on, unlike with a direct call of the page's Tick().
        for (int i = 0; i < n; ++i)
            manager->HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0));
    }
    // Gives -1 when the open dialog offers no selection, which cannot be mistaken for the first
    // choice, 0.
    int Choice() const
    {
        auto *page = dynamic_cast<SelectionDialog *>(manager->CurDialog());
        return page ? page->Choice() : -1;
    }
    // A take on `tracks` from r0, as the record streams deliver it, made
    // one RECORD level by the controller.
    void Record(std::initializer_list<int> tracks, long long r0, long long length)
    {
        constexpr unsigned kSeamless = 3;  // first and last punch, no crossfades
        // The region holds more audio than was punched. For a length of 600 it starts 40 samples
        // before r0 and is 40 + 600 + 30 = 670 long.
        constexpr long long kLead = 40, kTail = 30;
        unsigned long file = 700;
        for (int t : tracks) {
            Region r(SampleNumber(r0 - kLead), FileID(file), SampleNumber(0), SampleNumber(kLead + length + kTail));
            r.PunchStart(SampleNumber(r0));
            // The punch end is the last sample inside the take, hence the - 1. The REC OUT mark
            // the pages set is one past it, at r0 + length.
            r.PunchEnd(SampleNumber(r0 + length - 1));
            engine->AddNewRegion(&r, t, kSeamless);
            // Kept with lead and tail, as that is how the whole region lies on the track when a
            // test lays it into the model.
            takes.push_back({t, r0 - kLead, kLead + length + kTail, file});
            // Each track gets a file number of its own, so a take that comes back on the wrong
            // track shows up in the comparison.
            ++file;
        }
        // Called once, after the regions of all tracks are in, so that a single undo takes the
        // whole recording back.
        controller->AsyncNewRegions();
    }
    struct Laid {
        int track;
        long long start, length;
        unsigned long file;
    };
    std::vector<Laid> takes;
};

// ---- undo and redo ----------------------------------------------------------------------

TEST_F(UndoPages, UndoNamesTheLevelWithTheCountAndNoLeavesAllButTheLocateAndMarks)
{
    // Room for far more levels than the three edits made here, so none of them is pushed out of
    // the ring.
    song->UndoDimension(99);
    Range(Tracks({1}), kZero + 200, kZero + 400, kZero + 250);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    model.Erase(1, kZero + 200, kZero + 400);
    Range(Tracks({3}), kZero + 500, kZero + 700, kZero + 550);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    const TimelineState beforeCut = model.State();
    Cut(Tracks({0, 2}), {0, 2}, kIn, kOut);
    const TimelineState cut = model.State();
    ASSERT_EQ(LevelsInEffect(), 3);

    // The edits before this left marks and a position of their own on the cut. Without the move
    // the checks below would pass even if the page set nothing.
    Elsewhere();
    Tap(kUndo);
    ASSERT_EQ(TopMessage(), "");
    // CUT? left in eight columns, L3 right in the last three.
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "UNDO CUT?     L3");
    EXPECT_EQ(Line(1), "    NO    YES");
    EXPECT_EQ(Choice(), 1) << "opens on YES";
    EXPECT_EQ(LastCue(), kIn) << "located to the cut's start";
    EXPECT_EQ(MarksNow(), (std::vector<long long>{kIn, kOut, kIn + 50, -1, -1})) << "IN, OUT and SYNC on its range";

    Tap(kLeft);
    Tap(kEnter);
    // A depth of 1 means that only the root page is left.
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_EQ(LevelsInEffect(), 3) << "NO undoes nothing";
    ExpectSongMatches(model, "after NO");
    EXPECT_EQ(MarksNow(), (std::vector<long long>{kIn, kOut, kIn + 50, -1, -1})) << "the marks stay set";

    // YES undoes the cut; the redo page then names it with the count the
    // undo page showed.
    Tap(kUndo);
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_EQ(LevelsInEffect(), 2);
    // The model has no undo; the snapshot from before the cut stands for the expected result.
    model.State() = beforeCut;
    ExpectSongMatches(model, "cut undone");
    // The undo page cued and marked the same range, so this has to be wiped out again before the
    // redo page is judged.
    Elsewhere();
    Tap(kRedo);
    ASSERT_EQ(TopMessage(), "");
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "REDO CUT?     L3");
    EXPECT_EQ(Line(1), "    NO    YES");
    EXPECT_EQ(LastCue(), kIn);
    EXPECT_EQ(MarksNow(), (std::vector<long long>{kIn, kOut, kIn + 50, -1, -1}));
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_EQ(LevelsInEffect(), 3);
    model.State() = cut;
    ExpectSongMatches(model, "cut redone");

    // The same from the edit menu, at chain level 2: NO closes the menus too.
    ChooseFromEditMenu("UNDO EDIT");
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "UNDO CUT?     L3");
    EXPECT_EQ(manager->CurDialog()->Level(), 2);
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_EQ(LevelsInEffect(), 3);
}

TEST_F(UndoPages, ASingleLevelLeavesTheCountOut)
{
    song->UndoDimension(1);
    Cut(Tracks({0}), {0}, kIn, kOut);
    Tap(kUndo);
    ASSERT_EQ(TopMessage(), "");
    // Compared with its trailing blanks: the line is 16 columns wide, and the columns of the count
    // must be blank.
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "UNDO CUT?       ");
    Tap(kEnter);
    Tap(kRedo);
    ASSERT_EQ(TopMessage(), "");
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "REDO CUT?       ");
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
}

TEST_F(UndoPages, RefusalsOnARingUndoneToItsEndAndWithUndoOff)
{
    const struct {
        const char *name;
        int dimension;
        int edits;
        const char *undo;  // what UNDO answers once every edit was undone
    } cases[] = {
        {"a ring with room left", 99, 3, "NOTHING TO UNDO/PRESS ANY BUTTON"},
        {"a full ring", 3, 3, " MAXIMUM LEVEL/NOTHING TO UNDO"},
        {"undo switched off", 0, 1, "  CANNOT UNDO/0 LEVEL SELECTED"},
    };
    for (const auto &c : cases) {
        // A fresh ring of the case's size.
        ASSERT_EQ(controller->ResetUndo(0), err::NoError);
        song->UndoDimension(c.dimension);
        song->UndoLevel(0);
        for (int i = 0; i < c.edits; ++i) {
            Range(Tracks({i}), kZero + 100, kZero + 300, kZero + 150);
            ASSERT_EQ(controller->NPEErase(nullptr), err::NoError) << c.name;
        }
        // With a dimension of 0 no level was kept that could be undone, so the loop is skipped and
        // the edit stays in place.
        for (int i = 0; c.dimension > 0 && i < c.edits; ++i)
            ASSERT_EQ(controller->UndoEdit(), err::NoError) << c.name;
        // The edits have logged operations of their own; only growth from here on would show that
        // the refused page moved the transport.
        const long long ops = (long long)engine->Ops().size();
        Tap(kUndo);
        EXPECT_EQ(TopMessage(), c.undo) << c.name;
        EXPECT_EQ((long long)engine->Ops().size(), ops) << c.name << ": no locate";
        Tap(kEnter);
        EXPECT_EQ(StackDepth(), 1) << c.name;
        // Redo is tried only here, since the other two cases have just undone levels and would
        // have something to redo.
        if (c.dimension == 0) {
            Tap(kRedo);
            EXPECT_EQ(TopMessage(), "NOTHING TO REDO/ZERO UNDO LEVELS") << c.name;
            Tap(kEnter);
            EXPECT_EQ(StackDepth(), 1) << c.name;
        }
    }
}

TEST_F(UndoPages, UndoOfAPasteLocatesToItsDestinationAndKeepsTheMarks)
{
    Range(Tracks({0}), kIn, kOut, kIn);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    model.Copy({0}, kIn, kOut, 0, handle);
    const TimelineState copied = model.State();
    const long long at = kZero + 2000;
    NPEData record;
    // The record is read, changed and written back, so the source range and tracks of the copy
    // above stay in it.
    controller->NPEGetData(&record);
    record.ToTracks(Tracks({1}));
    record.EditMode(1);
    // A single destination, with the IN point of the clip landing on it, so the paste starts
    // exactly at kZero + 2000. That is the position the undo page has to locate to.
    record.PointCount(1);
    record.PastePoint(0, SampleNumber(at));
    record.PasteType(0, int(Landing::In));
    record.ToStart(SampleNumber(at));
    controller->NPESetData(&record);
    ASSERT_EQ(controller->NPEPaste(nullptr), err::NoError);

    Elsewhere();
    const std::vector<long long> marks = MarksNow();
    Tap(kUndo);
    ASSERT_EQ(TopMessage(), "");
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "UNDO PASTE?   L2");
    EXPECT_EQ(LastCue(), at);
    EXPECT_EQ(MarksNow(), marks) << "IN, OUT and SYNC as they were";
    Tap(kEnter);
    // The paste itself is not repeated in the model. Undoing it must lead back to the state right
    // after the copy, which is the snapshot.
    model.State() = copied;
    ExpectSongMatches(model, "paste undone");
}

TEST_F(UndoPages, RedoOfARecordingOnOneOfItsThreeTracks)
{
    const TimelineState before = model.State();
    const long long r0 = kZero + 1000, length = 600;
    Record({0, 1, 2}, r0, length);
    for (const Laid &t : takes)
        model.Lay(t.track, t.start, t.length, t.file, 0);
    ExpectSongMatches(model, "recorded");

    // The undo page of a recording: at its punch-in, the record marks on
    // its punch points, IN and OUT kept (auto mark off).
    controller->Prefs()->AutoMarkInOutFlag(0);
    Elsewhere();
    Tap(kUndo);
    ASSERT_EQ(TopMessage(), "");
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "UNDO RECORD?  L1");
    EXPECT_EQ(LastCue(), r0);
    // REC OUT is one past the last punched sample: the punch ends at r0 + 599 and the mark stands
    // at r0 + 600. IN, OUT and SYNC are the values Elsewhere() set.
    EXPECT_EQ(MarksNow(), (std::vector<long long>{kZero + 10, kZero + 20, kZero + 15, r0, r0 + length}));
    Tap(kEnter);
    model.State() = before;
    ExpectSongMatches(model, "recording undone");
    EXPECT_EQ(controller->MarkRecIn(), SampleNumber::Invalid()) << "YES clears the record marks";
    EXPECT_EQ(controller->MarkRecOut(), SampleNumber::Invalid());

    // Below the memory limit the tracks page refuses.
    RTXMemory::AvailableMemory(100 * 1024);
    MORVA_lowMemLimit = 1000;
    Tap(kRedo);
    EXPECT_EQ(TopMessage(), "OUT OF MEMORY/CAN'T DO EDIT");
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
    // Both values go back before the next tap, or the tracks page would be refused again.
    RTXMemory::AvailableMemory(0);
    MORVA_lowMemLimit = 0;

    controller->Prefs()->AutoMarkInOutFlag(1);
    Elsewhere();
    Tap(kRedo);
    ASSERT_EQ(TopMessage(), "");
    EXPECT_EQ(Line(0), "REDO RECORD TRKS");
    EXPECT_EQ(Line(1), "SAME   TRACK ARM");
    EXPECT_EQ(LastCue(), r0);
    EXPECT_EQ(MarksNow(), (std::vector<long long>{r0, r0 + length, kZero + 15, r0, r0 + length}))
        << "with auto mark, IN and OUT on the recording too";
    // Bit 0 is track 1, so 0x07 stands for tracks 1 to 3.
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x07, 0)) << "SAME: the recorded tracks";
    Tap(6);  // track 6 was not recorded
    EXPECT_EQ(Choice(), 0);
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x07, 0));
    Tap(2);  // a recorded track on SAME: TRACK ARM with the other two
    EXPECT_EQ(Choice(), 1);
    // Taking track 2, bit 1, out of 0x07 leaves 0x05. The next key takes out track 1, bit 0, and
    // leaves 0x04, which is track 3 alone.
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x05, 0));
    Tap(1);
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x04, 0));
    // ENTER on the tracks page redoes nothing yet. It hands the chosen tracks over as the
    // destination and opens the YES/NO page, where the second ENTER confirms.
    Tap(kEnter);
    ASSERT_EQ(TopMessage(), "");
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "REDO RECORD?  L1");
    EXPECT_EQ(Edit_Edit->ToTracksLogical(), LogicalChannelMask(0x04, 0));
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
    // Track 3 has its take again; tracks 1 and 2 stay as after the undo.
    model.Lay(takes[2].track, takes[2].start, takes[2].length, takes[2].file, 0);
    ExpectSongMatches(model, "redone on track 3 only");
}

TEST_F(UndoPages, TheRedoTracksPageClosesWithoutTouchingTheEditParameters)
{
    Record({0, 1, 2}, kZero + 1000, 600);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    for (unsigned key : {unsigned(kCancel), unsigned(kMenuPrev), 74u /* MODIFY EDIT */}) {
        // Taken anew for each key and before the page opens, so any change the page makes to the
        // edit parameters would show against it.
        const NPEData standing = Standing();
        Tap(kRedo);
        ASSERT_EQ(Line(0), "REDO RECORD TRKS") << key;
        // Going to TRACK ARM with the arrow starts with no track chosen, unlike pressing a
        // recorded track's key on SAME, which starts with the others.
        Tap(kRight);
        Tap(kEnter);  // TRACK ARM with no track: nothing happens
        EXPECT_EQ(Line(0), "REDO RECORD TRKS") << key;
        Tap(key);
        EXPECT_EQ(StackDepth(), 1) << key;
        // The recording is still undone, so the next key in the loop finds the same page to open.
        EXPECT_EQ(LevelsUndone(), 1) << key;
        const NPEData now = Standing();
        EXPECT_EQ(now.FromTracks(), standing.FromTracks()) << key;
        EXPECT_EQ((long long)now.FromStart(), (long long)standing.FromStart()) << key;
    }
}

// ---- reverse ------------------------------------------------------------------------------

TEST_F(UndoPages, ReverseRefusesAnEmptyClipboardAndLowMemory)
{
    system->Clip()->Reset(SampleNumber(0));
    Tap(kReverse);
    EXPECT_EQ(TopMessage(), "NOTHING TO RVRS/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(StackDepth(), 1);

    Range(Tracks({0}), kIn, kOut, kIn);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    RTXMemory::AvailableMemory(100 * 1024);
    MORVA_lowMemLimit = 1000;
    // Read after the copy, which takes a level itself; a reverse would move the number on from
    // here.
    const int level = song->UndoLevel();
    Tap(kReverse);
    EXPECT_EQ(TopMessage(), "OUT OF MEMORY/CAN'T DO REVERSE");
    // The reverse runs on a tick, so ticks are sent while the message is up to show that none is
    // waiting behind it.
    Tick(2);
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_EQ(song->UndoLevel(), level) << "nothing reversed";
}

TEST_F(UndoPages, ReverseRunsOnceOnItsFirstTickAndMirrorsTheClipboard)
{
    Range(Tracks({0, 2}), kZero + 700, kZero + 1500, kZero + 700);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    Clipboard *clip = system->Clip();
    const long long clipHandle = (long long)M_XfadeTime2Count(9999, int(controller->SampleRate()));
    // Must be set before the reverse runs; the expected starts below are worked out from the same
    // number.
    engine->mirrorSpan = (long long)clip->Length();
    const std::vector<Piece> first = Pieces(clip->List(0));
    // With several pieces the turned order can be seen; a single one would not show it.
    ASSERT_GT(first.size(), 2u);

    // From the root key: nothing before the tick, the reverse on it.
    Tap(kReverse);
    EXPECT_NE(dynamic_cast<ReverseClipboardDialog *>(manager->CurDialog()), nullptr);
    // The newest level is still the copy: opening the page alone must not reverse anything.
    EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "COPY");
    Tick();
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "REVERSE");
    const std::vector<Piece> reversed = Pieces(clip->List(0));
    ASSERT_EQ(reversed.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // The last piece becomes the first, so the old list is read from its end while the new one
        // is read from its start.
        const Piece &was = first[first.size() - 1 - i], &now = reversed[i];
        // The clip's audio begins one handle into its lists. With a span of 800 and a handle H, a
        // piece at H of length 300 goes to 800 + 2H - H - 300 = H + 500 and ends at H + 800, the
        // clip's end.
        EXPECT_EQ(now.start, engine->mirrorSpan + 2 * clipHandle - was.start - was.length) << i;
        EXPECT_EQ(now.length, was.length) << i;
    }

    // A page whose first tick ran does nothing on the next.
    auto *page = new ReverseClipboardDialog(0);
    manager->PushDialog(page);
    const int level = song->UndoLevel();
    // Called directly, so the manager does not see the 1 and leaves the page open. That makes the
    // second call possible, and it is why the page has to be popped by hand below.
    EXPECT_EQ(page->Tick(), 1) << "the reverse ran and the page closes";
    // The level number wraps at the ring's size: in a ring of 3, level 2 is followed by level 0.
    EXPECT_EQ(song->UndoLevel(), (level + 1) % song->UndoDimension());
    EXPECT_EQ(page->Tick(), 0);
    EXPECT_EQ(song->UndoLevel(), (level + 1) % song->UndoDimension()) << "not a second time";
    manager->PopDialogs(1);
    EXPECT_EQ(StackDepth(), 1);
}

// ---- listen --------------------------------------------------------------------------------

TEST_F(UndoPages, ListenRefusesAnEmptyClipboardAndAnotherBitResolution)
{
    system->Clip()->Reset(SampleNumber(0));
    Tap(kListen);
    EXPECT_EQ(TopMessage(), "NOTHING IN CLIP/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_FALSE(controller->Listening());

    Range(Tracks({0}), kIn, kOut, kIn);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    // Only the clipboard's format is changed, to one that differs from the song's; the clip still
    // has contents, so the refusal comes from the format alone.
    system->Clip()->SourceAudioFormat(song->AudioFormat() + 1);
    Tap(kListen);
    EXPECT_EQ(TopMessage(), "WRONG BIT RES/LISTEN CANCELLED");
    EXPECT_FALSE(controller->Listening());
    Tap(kEnter);
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_FALSE(controller->Listening());
}

TEST_F(UndoPages, ListenNamesTheClipsEndsAndClosesAfterAStopPastItsEnd)
{
    Range(Tracks({0}), kIn, kOut, kIn);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    // Listening lays the clip at the song's start time, not at the place it was copied from, so
    // its ends are counted from there.
    const long long start = (long long)song->StartTime(), end = start + (long long)system->Clip()->Length();
    Tap(kListen);
    ASSERT_EQ(TopMessage(), "");
    auto *page = dynamic_cast<ListenDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(controller->Listening());
    EXPECT_EQ(page->Listening(), 1);

    const struct {
        long long at;
        const char *line1;
    } steps[] = {{start, "CLP:IN"}, {start + 1, "CLP:"}, {end - 1, "CLP:"}, {end, "CLP:OUT"}, {end + 100, "CLP:OUT"}};
    for (const auto &s : steps) {
        controller->CurSample(SampleNumber(s.at));
        Tick();
        ASSERT_EQ(manager->CurDialog(), page) << "still rolling at " << s.at - start;
        EXPECT_EQ(Line(1), s.line1) << s.at - start;
    }
    // Stopped before the end the page stays; stopped past it the page closes.
    (void)controller->Stop(0);
    controller->CurSample(SampleNumber(end - 10));
    Tick();
    EXPECT_EQ(manager->CurDialog(), page);
    controller->CurSample(SampleNumber(end + 10));
    Tick();
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_FALSE(controller->Listening());
}

TEST_F(UndoPages, EveryWayOutOfListenLeavesItOff)
{
    Range(Tracks({0}), kIn, kOut, kIn);
    ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
    const struct {
        const char *name;
        unsigned key;
        bool fromMenu;
    } ways[] = {
        {"STOP", kStop, false},
        {"STOP (FP)", kStopFP, false},
        {"PASTE", kPaste, false},
        {"LISTEN", kListen, false},
        {"MENU/PREV", kMenuPrev, false},
        {"STOP from the menu", kStop, true},
        {"MENU/PREV from the menu", kMenuPrev, true},
    };
    for (const auto &w : ways) {
        // From the menu the page opens above other dialogs, so its way out is tried with more than
        // the root below it.
        if (w.fromMenu)
            ChooseFromEditMenu("LISTEN");
        else
            Tap(kListen);
        ASSERT_NE(dynamic_cast<ListenDialog *>(manager->CurDialog()), nullptr) << w.name;
        ASSERT_TRUE(controller->Listening()) << w.name;
        Tap(w.key);
        EXPECT_EQ(dynamic_cast<ListenDialog *>(manager->CurDialog()), nullptr) << w.name;
        EXPECT_FALSE(controller->Listening()) << w.name;
        // Whatever a key leaves open above the root, such as a menu, is popped so that the next
        // way starts from the root page.
        while (manager->CurDialog() != root)
            manager->PopDialogs(1);
    }
    // A page closed by a dialog under it.
    Tap(kListen);
    ASSERT_TRUE(controller->Listening());
    // No key reaches the page here, so listening can only end through the page's own closing.
    manager->PopDialogs(1);
    EXPECT_FALSE(controller->Listening());
}

}  // namespace
