// The move and paste chains on the real controller and root page: keys in,
// LCD lines out, the song's region lists judged against the timeline
// model; beside them the pre-roll page and the clip trigger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditChainFixture.h"
#include "dialog/EditRecord.h"
#include "dialog/MoveChainDialogs.h"
#include "dialog/PasteChainDialogs.h"
#include "dialog/QuestionPages.h"
#include "dialog/RollAndClipDialogs.h"
#include "model/Clipboard.h"
#include "model/LocatePoint.h"

using namespace controltest;
using namespace editchaintest;
using namespace panelkey;

namespace {

constexpr unsigned kPaste = 80;
constexpr unsigned kMove = 81;
constexpr unsigned kPreroll = 85;
constexpr unsigned kCycle = 70;
constexpr unsigned kT = 138;
constexpr unsigned kFastFwdFP = 60;

LogicalChannelMask Tracks(const std::vector<int> &tracks)
{
    LogicalChannelMask mask;
    for (int t : tracks)
        mask.SetTrack(t);
    return mask;
}

class MovePaste : public EditChains {
protected:
    static constexpr long long kLast = kZero + kSpan - 1;

    void TypeTime(long long position)
    {
        auto *page = dynamic_cast<SMPTEDialog *>(manager->CurDialog());
        ASSERT_NE(page, nullptr);
        page->SetSMPTE(SampleNumber(position));
    }
    // On a track page: the given tracks picked on TRACK ARM (OTHER).
    void Pick(const std::vector<int> &tracks)
    {
        Tap(kLeft);
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (i == 0) {
                // The first track key moves to the second choice, emptied.
                Tap(unsigned(tracks[0] + 1));
                continue;
            }
            Tap(unsigned(tracks[i] + 1));
        }
        ASSERT_EQ(controller->EditMask(), Tracks(tracks));
    }
    // The clipboard made by a copy of `tracks` from `from` to `to` with the
    // reference point `ref` (-1: none), in the model too.
    void Clip(const std::vector<int> &tracks, long long from, long long to, long long ref = -1)
    {
        NPEData record;
        controller->NPEGetData(&record);
        record.FromTracksLogical(Tracks(tracks));
        record.FromStart(SampleNumber(from));
        record.FromEnd(SampleNumber(to));
        record.FromRef(ref < 0 ? SampleNumber::Invalid() : SampleNumber(ref));
        record.EditXfadeCount(0);
        controller->NPESetData(&record);
        ASSERT_EQ(controller->NPECopy(nullptr), err::NoError);
        model.Copy(tracks, from, to, ref < 0 ? 0 : ref - from, handle);
        ExpectClipboardMatches(model, "the copy");
    }
    // A modal question's loop ends on the press of its answer and leaves
    // the release queued: the release given here, so the key is up again.
    void AnsweredWith(unsigned key) { manager->HandleEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0)); }
    // Track 1's range from IN to OUT moved onto track 2 at 2000,
    // overwriting, through the panel; in the model too.
    void MoveTrack1OntoTrack2()
    {
        Marks(kIn, kOut);
        Tap(kMove);
        Pick({0});
        Tap(kEnter);
        Pick({1});
        Tap(kEnter);
        Tap(kRight);
        Tap(kEnter);
        TypeTime(kZero + 2000);
        Tap(kMarkIn);
        ASSERT_EQ(manager->CurDialog(), root);
        model.Move({0}, {1}, kIn, kOut, kZero + 2000, Landing::In, false, 0, kLast);
        ExpectSongMatches(model, "the move");
    }
    // The modify of the last move begun: through its crossfade and IN
    // pages, kept, to the OUT page.
    void BeginMoveModify()
    {
        ASSERT_EQ(controller->UndoNPE(), err::NoError);
        manager->PushDialog(new MoveXfadeDialog(0));
        ASSERT_EQ(Line(0), "MOVE:      XFADE");
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:         IN");
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:        OUT");
    }
    bool OrigTimeShown() const { return song->Point(-4, 0) != nullptr; }
    // The count label, its leading blanks cut.
    std::string CountLabel() const
    {
        const std::string label = Line(0).size() > 7 ? Line(0).substr(7) : std::string();
        const size_t first = label.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : label.substr(first);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            manager->HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0));
    }
};

// ---- move ---------------------------------------------------------------------------------

TEST_F(MovePaste, MoveFromThePanelPlacesTheRangeByItsMarks)
{
    const struct {
        const char *name;
        std::vector<int> sources, destinations;
        bool insert;
        unsigned key;
        long long ref;  // the reference mark, -1: none
        Landing landing;
        long long to;
    } cases[] = {
        {"one track onto another by its IN, overwriting", {0}, {1}, false, kMarkIn, -1, Landing::In, kZero + 2000},
        {"two tracks on themselves by their OUT, inserting",
         {2, 3},
         {2, 3},
         true,
         kMarkOut,
         -1,
         Landing::Out,
         kZero + 2200},
        // Without a reference mark MARK SYNC places the IN.
        {"MARK SYNC without a reference mark", {4}, {5}, false, kMarkSync, -1, Landing::In, kZero + 200},
        {"MARK SYNC on the reference mark", {6}, {7}, false, kMarkSync, kIn + 100, Landing::Sync, kZero + 2300},
    };
    for (const auto &c : cases) {
        Marks(kIn, kOut);
        controller->MarkRef(c.ref < 0 ? SampleNumber::Invalid() : SampleNumber(c.ref));
        Tap(kMove);
        ASSERT_EQ(Line(0), "MOVE:FROM TRACKS") << c.name;
        EXPECT_EQ(Line(1), "ALL    TRACK ARM") << c.name;
        Pick(c.sources);
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:  TO TRACKS") << c.name;
        EXPECT_EQ(Line(1), "SAME       OTHER") << c.name;
        if (c.sources == c.destinations)
            Tap(kLeft);  // SAME
        else
            Pick(c.destinations);
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:       MODE") << c.name;
        Tap(c.insert ? kLeft : kRight);
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:         TO") << c.name;
        TypeTime(c.to);
        Tap(c.key);
        ASSERT_EQ(TopMessage(), "") << c.name;
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
        model.Move(c.sources, c.destinations, kIn, kOut, c.to, c.landing, c.insert, c.ref < 0 ? 0 : c.ref - kIn, kLast);
        ExpectSongMatches(model, c.name);
    }
}

TEST_F(MovePaste, MoveDestinationTracksMustMatchTheSource)
{
    const struct {
        const char *name;
        std::vector<int> sources, destinations;
        bool linked;
        const char *shown;  // empty: the mode page opens
    } cases[] = {
        {"one source, two destinations", {0}, {1, 2}, false, "1 TRACK REQUIRED/PRESS ANY BUTTON"},
        {"two sources, one destination", {0, 1}, {2}, false, "02 TRAX REQUIRED/PRESS ANY BUTTON"},
        {"linked, track 3 to track 27", {2}, {26}, true, "CAN'T MOVE AUDIO/BETWEEN MACHINES"},
        {"linked, track 3 to track 5", {2}, {4}, true, ""},
    };
    for (const auto &c : cases) {
        Marks(kIn, kOut);
        controller->RovazUrizFlag(c.linked ? 1 : 0);
        Tap(kMove);
        Pick(c.sources);
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:  TO TRACKS") << c.name;
        LogicalChannelMask destination = Tracks(c.destinations);
        ASSERT_EQ(controller->SetEditMask(&destination, 0), err::NoError);
        Tap(kEnter);
        EXPECT_EQ(TopMessage(), c.shown) << c.name;
        if (*c.shown) {
            Tap(kEnter);  // the message alone closes
            EXPECT_EQ(Line(0), "MOVE:  TO TRACKS") << c.name;
        } else {
            EXPECT_EQ(Line(0), "MOVE:       MODE") << c.name;
            EXPECT_EQ(Edit_Edit->ToTracksLogical(), destination) << c.name;
        }
        Tap(kMove);
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
    }
    controller->RovazUrizFlag(0);
    ExpectSongMatches(model, "nothing moved");
}

TEST_F(MovePaste, MoveSourcePageWithoutTracksAndPointsDroppedOnTheWayBack)
{
    Marks(kIn, kOut);
    Tap(kMove);
    Tap(kLeft);
    Tap(1);
    Tap(1);  // picked and dropped again
    ASSERT_TRUE(controller->EditMask().IsZero());
    Tap(kEnter);
    EXPECT_EQ(Line(0), "MOVE:FROM TRACKS");
    EXPECT_EQ(StackDepth(), 2);

    // Points standing in the record are dropped by the destination page.
    Tap(1);
    Tap(kEnter);
    Edit_Edit->AddPoint(SampleNumber(kZero + 100), 0);
    Edit_Edit->AddPoint(SampleNumber(kZero + 900), 1);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "MOVE:       MODE");
    EXPECT_EQ(Edit_Edit->PointCount(), 0);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "MOVE:         TO");
    // Back to the destination page: accepting it again drops them again.
    Edit_Edit->AddPoint(SampleNumber(kZero + 100), 0);
    Tap(kMenuPrev);
    Tap(kMenuPrev);
    ASSERT_EQ(Line(0), "MOVE:  TO TRACKS");
    Tap(kEnter);
    EXPECT_EQ(Edit_Edit->PointCount(), 0);
    Tap(kMove);
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(MovePaste, MoveBlinksCopyingAudioWhenATrackLandsInAnotherDiskGroup)
{
    // Four tracks to a disk group: tracks 1 to 4 and 5 to 8.
    const int perDisk = engine->TracksPerDisk();
    engine->TracksPerDisk(4);
    const struct {
        std::vector<int> from, to;
        const char *text;
    } cases[] = {
        {{0}, {1}, nullptr},       {{0, 1}, {2, 3}, nullptr},           {{0}, {4}, " COPYING AUDIO "},
        {{0, 5}, {1, 6}, nullptr}, {{0, 5}, {1, 2}, " COPYING AUDIO "},
    };
    for (const auto &c : cases) {
        Edit_Edit->FromTracksLogical(Tracks(c.from));
        Edit_Edit->ToTracksLogical(Tracks(c.to));
        const char *text = MoveToStartDialog::BlinkText();
        EXPECT_EQ(std::string(text ? text : "null"), std::string(c.text ? c.text : "null"));
    }
    engine->TracksPerDisk(perDisk);
}

TEST_F(MovePaste, MoveModifyRefusesAnOutBeforeTheInAndClosesTheChain)
{
    MoveTrack1OntoTrack2();
    const Timeline afterMove = model;

    BeginMoveModify();
    TypeTime(kIn - 10);
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "OUT POINT MUST/FOLLOW IN POINT");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectSongMatches(afterMove, "the move stays");
}

TEST_F(MovePaste, ModifiedMoveReplacesTheEarlierOrKeepsItWhenItFails)
{
    for (const bool diskFull : {false, true}) {
        SCOPED_TRACE(diskFull ? "the new move fails" : "the new move runs");
        const Timeline beforeMove = model;
        MoveTrack1OntoTrack2();
        const Timeline afterMove = model;
        const int levels = LevelsInEffect();

        // The modify: crossfade, IN, OUT, tracks and mode kept; the range
        // now lands at 2300.
        BeginMoveModify();
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:FROM TRACKS");
        EXPECT_EQ(controller->EditMask(), Tracks({0}));
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:  TO TRACKS");
        EXPECT_EQ(controller->EditMask(), Tracks({1}));
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:       MODE");
        Tap(kEnter);
        ASSERT_EQ(Line(0), "MOVE:         TO");
        TypeTime(kZero + 2300);
        if (diskFull)
            engine->Group(0, PhysicalChannelMask(0xFF, 0), 0);
        Tap(kMarkIn);
        if (diskFull) {
            EXPECT_EQ(TopMessage(), "NO DISK SPACE/CAN'T MOVE");
            Tap(kEnter);
            engine->Group(0, PhysicalChannelMask(0xFF, 0), 1L << 30);
        }
        ASSERT_EQ(TopMessage(), "");
        EXPECT_EQ(manager->CurDialog(), root);

        // One move in effect: the new one, or the earlier one when the new
        // one failed; and it undoes to the project before it.
        Timeline modified = beforeMove;
        modified.Move({0}, {1}, kIn, kOut, kZero + 2300, Landing::In, false, 0, kLast);
        ExpectSongMatches(diskFull ? afterMove : modified, "after the modify");
        EXPECT_EQ(LevelsInEffect(), levels);
        ASSERT_EQ(controller->UndoEdit(), err::NoError);
        ExpectSongMatches(beforeMove, "the move undone");
        model = beforeMove;
    }
}

// ---- paste --------------------------------------------------------------------------------

TEST_F(MovePaste, PasteRefusesBadClipboardsInOrder)
{
    const struct {
        const char *name;
        bool copy;            // a clipboard of tracks 1 and 2
        bool noTracks;        // its lists dropped
        int formatDelta;      // added to its bit resolution
        long long freeBytes;  // 0: the machine's
        const char *shown;
    } cases[] = {
        {"an empty clipboard", false, false, 0, 0, "NOTHING TO PASTE/PRESS ANY BUTTON"},
        {"a clipboard without tracks", true, true, 0, 0, "NO TRAX TO PASTE/PRESS ANY BUTTON"},
        {"low memory", true, false, 0, 1024, "OUT OF MEMORY/CAN'T DO PASTE"},
        {"another bit resolution", true, false, 1, 0, "WRONG BIT RES/PASTE CANCELLED"},
    };
    for (const auto &c : cases) {
        system->Clip()->Reset(SampleNumber(0));
        if (c.copy)
            Clip({0, 1}, kIn, kOut);
        if (c.noTracks)
            system->Clip()->Reset(SampleNumber(kOut - kIn));
        system->Clip()->SourceAudioFormat(song->AudioFormat() + c.formatDelta);
        MORVA_lowMemLimit = c.freeBytes ? 64 : 0;
        RTXMemory::AvailableMemory(uint64_t(c.freeBytes));
        Tap(kPaste);
        EXPECT_EQ(TopMessage(), c.shown) << c.name;
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
    }
    MORVA_lowMemLimit = 0;
    RTXMemory::AvailableMemory(0);

    // Another sample rate asks; NO cancels, YES goes on.
    Clip({0, 1}, kIn, kOut);
    system->Clip()->SourceSampleRate(int(song->SampleRate()) / 2);
    using morva::test::Step;
    morva::test::AnswerPages(*manager, [&] { return Tap(kPaste), 0; },
                             {{"PASTE@DIFFERENT", "SAMP.RATE?NO YES", {kLeft, kEnter}}});
    AnsweredWith(kEnter);
    EXPECT_EQ(TopMessage(), "PASTE CANCELLED/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    morva::test::AnswerPages(*manager, [&] { return Tap(kPaste), 0; },
                             {{"PASTE@DIFFERENT", "SAMP.RATE?NO YES", {kEnter}}});
    AnsweredWith(kEnter);
    EXPECT_EQ(Line(0), "PASTE: TO TRACKS");
    Tap(kPaste);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectSongMatches(model, "nothing pasted");
}

TEST_F(MovePaste, PasteDestinationIsAWholeMultipleOfTheClipboard)
{
    Clip({0, 1}, kIn, kOut);
    const struct {
        const char *name;
        std::vector<int> destinations;
        bool linked;
        const char *shown;  // empty: the mode page opens
    } cases[] = {
        {"two tracks onto four", {0, 1, 2, 3}, false, ""},
        {"two tracks onto three", {0, 1, 2}, false, "02 TRAX REQUIRED/PRESS ANY BUTTON"},
        {"linked, onto both units", {0, 1, 24, 25}, true, "CAN'T MOVE AUDIO/BETWEEN MACHINES"},
        {"linked, onto tracks 5 to 8", {4, 5, 6, 7}, true, ""},
    };
    for (const auto &c : cases) {
        controller->RovazUrizFlag(c.linked ? 1 : 0);
        Tap(kPaste);
        ASSERT_EQ(Line(0), "PASTE: TO TRACKS") << c.name;
        EXPECT_EQ(Line(1), "SAME       OTHER") << c.name;
        LogicalChannelMask destination = Tracks(c.destinations);
        ASSERT_EQ(controller->SetEditMask(&destination, 0), err::NoError);
        Tap(kEnter);
        EXPECT_EQ(TopMessage(), c.shown) << c.name;
        if (*c.shown)
            Tap(kEnter);
        else
            EXPECT_EQ(Line(0), "PASTE:      MODE") << c.name;
        Tap(kPaste);
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
    }
    controller->RovazUrizFlag(0);
}

TEST_F(MovePaste, PasteMarksPointsAgainstTheTransportAndPastes)
{
    for (bool withRef : {false, true}) {
        const std::string where = withRef ? "with a reference point" : "without one";
        model = Timeline(kZero, kSpan, kTracks);
        FillTracks(model, kTracks, kSpan, nextFile);
        Clip({0, 1}, kIn, kOut, withRef ? kIn + 100 : -1);
        Tap(kPaste);
        Tap(kEnter);  // SAME
        ASSERT_EQ(Line(0), "PASTE:      MODE") << where;
        Tap(kRight);  // OVERWRITE
        Tap(kEnter);
        ASSERT_EQ(Line(0), "PASTE:        TO") << where;
        EXPECT_TRUE(OrigTimeShown()) << where;
        // MARK IN, then MARK OUT a tick later: one point, held three ticks.
        TypeTime(kZero + 2000);
        Tap(kMarkIn);
        Ticks(1);
        Tap(kMarkOut);
        Ticks(2);
        EXPECT_EQ(Edit_Edit->PointCount(), 0) << where;
        Ticks(1);
        ASSERT_EQ(Edit_Edit->PointCount(), 1) << where;
        EXPECT_EQ(Edit_Edit->PasteType(0), withRef ? 2 : 0) << where;
        EXPECT_EQ(CountLabel(), "01 POINT") << where;
        // MARK OUT alone: an OUT point.
        TypeTime(kZero + 1200);
        Tap(kMarkOut);
        Ticks(3);
        ASSERT_EQ(Edit_Edit->PointCount(), 2) << where;
        EXPECT_EQ(Edit_Edit->PasteType(1), 1) << where;
        EXPECT_EQ(CountLabel(), "02 POINTS") << where;
        Tap(kEnter);
        ASSERT_EQ(TopMessage(), "") << where;
        EXPECT_EQ(manager->CurDialog(), root) << where;
        EXPECT_FALSE(OrigTimeShown()) << where;
        model.Paste({0, 1}, {kZero + 2000, kZero + 1200}, {withRef ? Landing::Sync : Landing::In, Landing::Out}, false,
                    kLast);
        ExpectSongMatches(model, where);
    }
}

TEST_F(MovePaste, PastePointRefusalsAndTheLastSlot)
{
    Clip({0}, kIn, kOut);  // 600 samples long
    Tap(kPaste);
    Tap(kEnter);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "PASTE:        TO");
    // ENTER without a usable point: "BAD RANGE" for one second.
    TypeTime(kZero + 100);
    Edit_Edit->PointCount(0);
    auto *page = dynamic_cast<PasteToStartDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    page->AddPoint(SampleNumber(kZero + 100), ToStartDialog::kOutPoint);
    EXPECT_EQ(CountLabel(), "BAD RANGE");
    Ticks(PasteToStartDialog::kStatusTicks);
    EXPECT_EQ(CountLabel(), "TO");
    // MARK IN twice on one time: "DUPLICATE" the second time.
    Tap(kMarkIn);
    Ticks(3);
    Tap(kMarkIn);
    Ticks(3);
    EXPECT_EQ(Edit_Edit->PointCount(), 1);
    EXPECT_EQ(CountLabel(), "DUPLICATE");
    // MARK OUT less than the clipboard's length from the start.
    TypeTime(kZero + 599);
    Tap(kMarkOut);
    Ticks(3);
    EXPECT_EQ(CountLabel(), "BAD RANGE");
    EXPECT_EQ(Edit_Edit->PointCount(), 1);
    // Up to 99 points; the hundredth is dropped without a word.
    for (int i = 1; i < 120; ++i) {
        TypeTime(kZero + 200 + i);
        Tap(kMarkSync);  // no reference point: an IN point at once
    }
    Ticks(PasteToStartDialog::kStatusTicks);
    EXPECT_EQ(Edit_Edit->PointCount(), NPEData::kMaxPoints);
    EXPECT_EQ(CountLabel(), "99 POINTS");
    EXPECT_EQ(log.Count("AddPoint 63: point="), 1);
    EXPECT_EQ(log.Count("AddPoint 64"), 0);
    Tap(kPaste);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectSongMatches(model, "nothing pasted");
}

class PastePoints : public MovePaste {
protected:
    // A paste of tracks 1 and 2 at three points made through the panel,
    // then the modify begun: the points page open.
    void PasteThenModify()
    {
        Clip({0, 1}, kIn, kOut);
        Tap(kPaste);
        Tap(kEnter);
        Tap(kRight);
        Tap(kEnter);
        for (long long at : {kZero + 100, kZero + 1500, kZero + 2200}) {
            TypeTime(at);
            Tap(kMarkSync);
        }
        Tap(kEnter);
        ASSERT_EQ(manager->CurDialog(), root);
        original = model;
        model.Paste({0, 1}, {kZero + 100, kZero + 1500, kZero + 2200}, {Landing::In, Landing::In, Landing::In}, false,
                    kLast);
        ExpectSongMatches(model, "the paste");
        ASSERT_EQ(controller->UndoNPE(), err::NoError);
        manager->PushDialog(new PasteXfadeDialog(0));
        ASSERT_EQ(Line(0), "PASTE:     XFADE");
        Tap(kEnter);
        ASSERT_EQ(Line(0), "PASTE: TO TRACKS");
        Tap(kEnter);
        ASSERT_EQ(Line(0), "PASTE:      MODE");
        Tap(kEnter);
        points = dynamic_cast<PastePointsDialog *>(manager->CurDialog());
        ASSERT_NE(points, nullptr);
    }
    std::string PointText() const { return Line(0).size() > 11 ? Line(0).substr(11) : std::string(); }

    Timeline original{kZero, kSpan, kTracks};
    PastePointsDialog *points = nullptr;
};

TEST_F(PastePoints, StepsThroughThePointsAndPastesOnDone)
{
    PasteThenModify();
    EXPECT_TRUE(OrigTimeShown());
    EXPECT_EQ(PointText(), "01/03");
    EXPECT_EQ(points->Status(), std::string(" IN  "));
    Tap(kEnter);
    EXPECT_EQ(PointText(), "02/03");
    Tap(kEnter);
    EXPECT_EQ(PointText(), "03/03");
    Tap(kEnter);
    EXPECT_EQ(PointText(), "DONE?");
    // ENTER on the time field at "DONE?" stores nothing.
    Tap(kRight);  // to the time field
    Tap(kEnter);
    EXPECT_EQ(Edit_Edit->PointCount(), 3);
    EXPECT_EQ(manager->CurDialog(), points);
    // Point 2 retimed to 1800 by MARK OUT: the clipboard now ends there.
    EXPECT_EQ(PointText(), "DONE?");  // the focus back on the point field
    Tap(kDigit0 + 2);
    ASSERT_EQ(PointText(), "02/03");
    Tap(kRight);
    TypeTime(kZero + 1800);
    Tap(kMarkOut);
    EXPECT_EQ((long long)Edit_Edit->PastePoint(1), kZero + 1800);
    EXPECT_EQ(Edit_Edit->PasteType(1), 1);
    // MARK OUT stored the point and showed it again.
    EXPECT_EQ(PointText(), "02/03");
    Tap(kDigit0 + 4);
    ASSERT_EQ(PointText(), "DONE?");
    Tap(kEnter);
    ASSERT_EQ(TopMessage(), "");
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_FALSE(OrigTimeShown());
    // One paste in effect, at the changed points.
    original.Paste({0, 1}, {kZero + 100, kZero + 1800, kZero + 2200}, {Landing::In, Landing::Out, Landing::In}, false,
                   kLast);
    ExpectSongMatches(original, "the modified paste");
    EXPECT_EQ(LevelsInEffect(), 2);  // the copy's and the paste's
}

TEST_F(PastePoints, DeletingPointsMovesTheSelection)
{
    PasteThenModify();
    const struct {
        int select;
        int count;          // points left
        const char *shown;  // the point field after
    } steps[] = {{3, 2, "02/02"}, {1, 1, "01/01"}, {1, 0, "DONE?"}};
    for (const auto &s : steps) {
        Tap(kDigit0 + unsigned(s.select));
        ASSERT_EQ(PointText().substr(0, 2), "0" + std::to_string(s.select));
        char question[32];
        std::snprintf(question, sizeof question, "DELETE PASTE %02d?", s.select);
        morva::test::AnswerPages(*manager, [&] { return Tap(kErase), 0; }, {{question, "    NO    YES", {kEnter}}});
        AnsweredWith(kEnter);
        EXPECT_EQ(Edit_Edit->PointCount(), s.count) << s.select;
        EXPECT_EQ(PointText(), s.shown) << s.select;
    }
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectSongMatches(model, "the modify abandoned");
}

TEST_F(PastePoints, AModifiedPasteThatFailsLeavesTheEarlierPaste)
{
    PasteThenModify();
    const Timeline pasted = model;
    Tap(kDigit0 + 4);
    ASSERT_EQ(PointText(), "DONE?");
    engine->Group(0, PhysicalChannelMask(0xFF, 0), 0);  // no room left
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "NO DISK SPACE/CAN'T PASTE");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    engine->Group(0, PhysicalChannelMask(0xFF, 0), 1L << 30);
    ExpectSongMatches(pasted, "the earlier paste kept");
    EXPECT_EQ(LevelsInEffect(), 2);  // the copy's and the paste's
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(original, "the earlier paste undone");
}

TEST_F(PastePoints, StatusOfASyncPointAndTheCycle)
{
    // A clipboard 500 long with its reference 200 in; a SYNC point at 1000.
    Clip({0}, kZero + 300, kZero + 800, kZero + 500);
    Edit_GetData(1);
    Edit_Edit->PointCount(0);
    Edit_Edit->AddPoint(SampleNumber(kZero + 1000), ToStartDialog::kRefPoint);
    auto *page = new PastePointsDialog(0);
    manager->PushDialog(page);
    EXPECT_EQ((long long)page->In(), kZero + 800);
    EXPECT_EQ((long long)page->Out(), kZero + 1300);
    const struct {
        long long at;
        const char *status;
    } cases[] = {{700, "<IN  "}, {800, " IN  "}, {900, " IN> "}, {1000, " SYNC"}, {1300, " OUT "}, {1400, " OUT>"}};
    for (const auto &c : cases) {
        page->ShowStatus(SampleNumber(kZero + c.at));
        EXPECT_EQ(std::string(page->Status()), c.status) << c.at;
    }
    EXPECT_EQ(std::string(page->Status()).size(), 5u);
    // CYCLE plays the point's range and follows the transport.
    Tap(kCycle);
    EXPECT_EQ(controller->CycleFlag(), 1);
    EXPECT_EQ((long long)controller->CycleIn(), kZero + 800);
    EXPECT_EQ((long long)controller->CycleOut(), kZero + 1300);
    EXPECT_EQ(page->Following(), 1);
    Tap(kCycle);
    EXPECT_EQ(page->Following(), 0);
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_FALSE(OrigTimeShown());
}

// A page that had no source start to show leaves a point -4 the song
// holds already where it is.
TEST_F(PastePoints, APointPageRemovesOnlyThePointItAdded)
{
    auto *kept = new LocatePoint(SampleNumber(kZero + 50), -4, "", 0);
    ASSERT_TRUE(song->AddPoint(kept));
    system->NPE()->FromStart(SampleNumber::Invalid());
    Edit_GetData(0);
    manager->PushDialog(new PastePointsDialog(0));
    Tap(kCancel);
    ASSERT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(song->Point(-4, 0), kept);
}

// ---- pre-roll and the clip trigger -------------------------------------------------------------

TEST_F(MovePaste, PreRollPage)
{
    song->PreRoll(3);
    song->PostRoll(4);
    song->PreRollFlag(0);
    // PREROLL twice: pre-roll toggled, no time stored.
    for (int expected : {1, 0}) {
        Tap(kPreroll);
        ASSERT_EQ(Line(0), "PRE ROLL: 03 sec");
        EXPECT_EQ(Line(1), "POST ROLL:04 sec");
        Tap(kPreroll);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(song->PreRollFlag(), expected);
    }
    const struct {
        std::vector<unsigned> keys;
        int pre, post;
    } cases[] = {
        {{kDigit0 + 9, kDigit0 + 9, kFastFwdFP, kDigit0, kDigit0, kPreroll}, 99, 0},
        {{kDigit0 + 1, kDigit0 + 2, kEnter}, 12, 0},
        // A value typed back to the song's own: the toggle still gives way.
        {{kDigit0 + 1, kDigit0 + 2, kPreroll}, 12, 0},
    };
    for (const auto &c : cases) {
        song->PreRollFlag(0);
        Tap(kPreroll);
        for (unsigned key : c.keys)
            Tap(key);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(song->PreRoll(), c.pre);
        EXPECT_EQ(song->PostRoll(), c.post);
        EXPECT_EQ(song->PreRollFlag(), 1);
    }
}

TEST_F(MovePaste, ClipTriggerStartsAndStopsClips)
{
    song->AsynchronousPlayback(1);
    engine->InstalledAudio(PhysicalChannelMask(0xFF, 0));
    const struct {
        const char *name;
        std::vector<unsigned> keys;
        const char *logged;
    } cases[] = {
        {"clip 12 on track 5", {5, kFastFwdFP, kDigit0 + 1, kDigit0 + 2}, "AsyncPlayback: Start Track 5 Clip 12"},
        {"clip 0 on track 5", {5, kFastFwdFP, kDigit0, kDigit0}, "AsyncPlayback: No clip playing on track 5!"},
    };
    for (const auto &c : cases) {
        Tap(kT);
        ASSERT_EQ(Line(1), "TRACK:01 CLIP:01") << c.name;
        for (unsigned key : c.keys)
            Tap(key);
        const int before = log.Count(c.logged);
        Tap(kEnter);
        EXPECT_EQ(log.Count(c.logged), before + 1) << c.name;
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
    }
    // With the keep-open flag the page stays for the next trigger.
    manager->PushDialog(new AsyncTriggerDialog(1, 0));
    Tap(kEnter);
    EXPECT_NE(dynamic_cast<AsyncTriggerDialog *>(manager->CurDialog()), nullptr);
    Tap(kT);
    EXPECT_EQ(manager->CurDialog(), root);
}

}  // namespace
