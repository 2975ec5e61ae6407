// The copy, cut, erase and insert chains on the real controller and the
// real root page and menus: keys in, LCD lines out, and the song's region
// lists and clipboard judged against the timeline model. Beside them the
// pages the chains are made of: the range check and destination points,
// the track pages, the crossfade pages and the modify path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EditChainFixture.h"
#include "audio/Audio.h"
#include "control/EditFixture.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/EditChainDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "menu/MainDialog.h"
#include "menu/MenuDialog.h"
#include "menu/MenuItem.h"
#include "menu/MenuList.h"
#include "menu/MenuTree.h"
#include "model/Clipboard.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

using namespace controltest;
using namespace editchaintest;
using namespace panelkey;

namespace {

// A card that interleaves at 192 kHz by `factor`.
class InterleavingAudio : public Audio {
public:
    explicit InterleavingAudio(unsigned long factor) : factor(factor) {}
    unsigned long InterleaveFactor(unsigned long rate) const override { return rate >= 192000 ? factor : 1; }
    unsigned long factor;
};

// A destination page with a fixed source length and reference distance.
class TestToStartDialog : public ToStartDialog {
public:
    TestToStartDialog(long long length, long long refDelta)
        : ToStartDialog("TEST:        DEST", "TST", 0, 0), length(length), refDelta(refDelta)
    {}
    SampleNumber RefDelta() const override { return SampleNumber(refDelta); }
    SampleNumber MarkLength() const override { return SampleNumber(length); }

private:
    long long length;
    long long refDelta;
};

// A track page limited to this unit's tracks, track 1 its first choice.
class LocalTracksPage : public TrackSelectDialog {
public:
    LocalTracksPage() : TrackSelectDialog(1, LogicalChannelMask(0x01, 0), 1, 0, 0, 0) {}
    const char *FormatString() override { return "LOCAL:    TRACKS\n&ONE    &TRACK ARM"; }
};

// A destination page whose first choice is tracks 1 and 2.
class DestTracksPage : public DestTracksDialog {
public:
    DestTracksPage() : DestTracksDialog(1, LogicalChannelMask(0x03, 0), 0, 0, 0) {}
    const char *FormatString() override { return "TO:       TRACKS\n&SAME   &TRACK ARM"; }
};

// ---- the four chains from the root keys and the edit menu --------------------------

TEST_F(EditChains, EachChainFromTheRootKeyAndTheMenuEditsTheChosenTracks)
{
    enum class Kind { Copy, Cut, Erase, Insert };
    const struct {
        Kind kind;
        unsigned key;
        const char *label;
        const char *prompt;
    } chains[] = {
        {Kind::Copy, kCopy, "COPY", "COPY:     TRACKS"},
        {Kind::Cut, kCut, "CUT", "CUT:      TRACKS"},
        {Kind::Erase, kErase, "ERASE", "ERASE:    TRACKS"},
        {Kind::Insert, kInsertSpace, "INSERT SILENCE", "INSERT:   TRACKS"},
    };
    for (const auto &chain : chains) {
        for (bool fromMenu : {false, true}) {
            const std::string where = std::string(chain.label) + (fromMenu ? " from the menu" : " from the root");
            Marks(kIn, kOut);
            if (fromMenu)
                ChooseFromEditMenu(chain.label);
            else
                Tap(chain.key);
            ASSERT_EQ(Line(0), chain.prompt) << where;
            EXPECT_EQ(Line(1), "ALL    TRACK ARM") << where;
            EXPECT_EQ(manager->CurDialog()->Level(), fromMenu ? 2 : 0) << where;
            // Tracks 1 and 3 picked (from ALL, as the page may come back
            // on the last chain's tracks): the page moves to TRACK ARM.
            Tap(kLeft);
            Tap(1);
            Tap(3);
            EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x05, 0)) << where;
            Tap(kEnter);
            if (chain.kind == Kind::Insert) {
                // The length page offers the marks' length.
                ASSERT_EQ(Line(0), "INSERT SILENCE:") << where;
                Tap(kEnter);
            }
            ASSERT_EQ(TopMessage(), "") << where;
            EXPECT_EQ(manager->CurDialog(), root) << where;
            EXPECT_EQ(StackDepth(), 1) << where;
            switch (chain.kind) {
            case Kind::Copy: model.Copy({0, 2}, kIn, kOut, 0, handle); break;
            case Kind::Cut: model.Cut({0, 2}, kIn, kOut, 0, handle); break;
            case Kind::Erase:
                model.Erase(0, kIn, kOut);
                model.Erase(2, kIn, kOut);
                break;
            case Kind::Insert:
                model.Insert(0, kIn, kOut - kIn, kZero + kSpan - 1);
                model.Insert(2, kIn, kOut - kIn, kZero + kSpan - 1);
                break;
            }
            ExpectSongMatches(model, where);
            ExpectClipboardMatches(model, where);
            EXPECT_EQ(Standing().FromTracksLogical(), LogicalChannelMask(0x05, 0)) << where;
        }
    }
}

TEST_F(EditChains, RefusalsShowTheirLinesAndCloseTheChain)
{
    const Timeline before = model;
    const struct {
        const char *name;
        unsigned key;
        long long in, out;
        int xfadeType;        // the standing type
        long long freeBytes;  // 0: the machine's
        const char *shown;
    } cases[] = {
        {"COPY without IN", kCopy, -1, kOut, 0, 0, "IN NOT DEFINED/PRESS ANY BUTTON"},
        {"COPY shorter than its fade", kCopy, kZero + 2000, kZero + 2050, 0, 0, "EDIT LENGTH MUST/BE >= FADE TIME"},
        {"ERASE, POST, shorter than two fades", kErase, kZero + 2000, kZero + 2150, 2, 0,
         "EDIT LENGTH MUST/BE >= 2X FADE"},
        {"CUT without OUT", kCut, kIn, -1, 0, 0, "OUT NOT DEFINED/PRESS ANY BUTTON"},
        {"INSERT without IN", kInsertSpace, -1, -1, 0, 0, "IN NOT DEFINED/PRESS ANY BUTTON"},
        {"ERASE low on memory", kErase, kIn, kOut, 0, 1024, "OUT OF MEMORY/CAN'T DO ERASE"},
        {"INSERT low on memory", kInsertSpace, kIn, -1, 0, 1024, "OUT OF MEMORY/CAN'T DO INSERT"},
    };
    for (const auto &c : cases) {
        // A crossfade of 100 samples for the length rules.
        NPEData *npe = system->NPE();
        npe->EditXfadeCount(100);
        npe->XfadeType(c.xfadeType);
        MORVA_lowMemLimit = c.freeBytes ? 64 : 0;
        RTXMemory::AvailableMemory(uint64_t(c.freeBytes));
        controller->MarkIn(c.in < 0 ? SampleNumber::Invalid() : SampleNumber(c.in));
        controller->MarkOut(c.out < 0 ? SampleNumber::Invalid() : SampleNumber(c.out));
        Tap(c.key);
        EXPECT_EQ(TopMessage(), c.shown) << c.name;
        Tap(kEnter);  // dismissed: the chain closes with it
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
        ExpectSongMatches(before, c.name);
    }
    // ERASE with the crossfade type PRE on the too-short marks opens.
    system->NPE()->XfadeType(1);
    MORVA_lowMemLimit = 0;
    RTXMemory::AvailableMemory(0);
    Marks(kZero + 2000, kZero + 2050);
    Tap(kErase);
    EXPECT_EQ(Line(0), "ERASE:    TRACKS");
    EXPECT_EQ(TopMessage(), "");
    // Nothing picked: ENTER does nothing; ERASE again closes the chain.
    Tap(1);
    Tap(1);
    EXPECT_TRUE(controller->EditMask().IsZero());
    Tap(kEnter);
    EXPECT_EQ(Line(0), "ERASE:    TRACKS");
    Tap(kErase);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectSongMatches(before, "nothing picked");

    // COPY again on its track page closes the chain and copies nothing.
    system->NPE()->EditXfadeCount(0);
    Marks(kIn, kOut);
    const long long clipLength = (long long)system->Clip()->Length();
    Tap(kCopy);
    ASSERT_EQ(Line(0), "COPY:     TRACKS");
    Tap(kCopy);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ((long long)system->Clip()->Length(), clipLength);
    EXPECT_TRUE(system->Clip()->TrackMask().IsZero());
}

TEST_F(EditChains, AnEditTheEngineRefusesShowsNoDiskSpaceAndChangesNothing)
{
    const Timeline before = model;
    Marks(kIn, kOut);
    Tap(kCut);
    Tap(1);
    Tap(2);
    engine->Group(0, PhysicalChannelMask(0xFF, 0), 0);  // the group full meanwhile
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "NO DISK SPACE/CAN'T CUT");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectSongMatches(before, "refused cut");
    EXPECT_EQ(LevelsInEffect(), 0);
}

// ---- range check and destination points ----------------------------------------------

TEST_F(EditChains, RangeCheckAndDestinationPoints)
{
    // IN at 1000, a fade of 100 samples.
    const struct {
        long long out;
        int type;
        const char *shown;  // empty: passes
        const char *logged;
    } ranges[] = {
        {1100, 0, "", "MID"},
        {1099, 0, "EDIT LENGTH MUST/BE >= FADE TIME", "MID"},
        {1199, 2, "EDIT LENGTH MUST/BE >= 2X FADE", "POST"},
        {1200, 2, "", "POST"},
        {1001, 1, "", "PRE"},
        {1000, 1, "OUT POINT MUST/FOLLOW IN POINT", "PRE"},
    };
    for (const auto &r : ranges) {
        const std::string where = std::to_string(r.out) + " " + r.logged;
        const int before = log.Count(std::string("fadeType=") + r.logged);
        EXPECT_EQ(SMPTETransportDialog::IsValidEdit(kZero + 1000, kZero + r.out, 100, r.type, 0), r.shown[0] ? 0 : 1)
            << where;
        EXPECT_EQ(TopMessage(), r.shown) << where;
        if (r.shown[0])
            Tap(kEnter);
        EXPECT_EQ(log.Count(std::string("fadeType=") + r.logged), before + 1) << where;
    }
    EXPECT_EQ(manager->CurDialog(), root);

    // A source of 500 samples: MARK OUT one sample short of it is refused,
    // at it the point is added; MARK SYNC without a reference distance
    // adds a point of kind 0; ENTER with a point there adds none.
    const struct {
        const char *name;
        long long at;  // unbiased
        long long refDelta;
        unsigned key;
        int points;
        int kind;
        const char *shown;
    } points[] = {
        {"OUT short of the source", 499, 0, kMarkOut, 0, 0, "BAD RANGE/PRESS ANY BUTTON"},
        {"OUT at the source length", 500, 0, kMarkOut, 1, 1, ""},
        {"IN anywhere", 0, 0, kMarkIn, 1, 0, ""},
        {"SYNC with no reference distance", 10, 0, kMarkSync, 1, 0, ""},
        {"SYNC before the reference distance", 99, 100, kMarkSync, 0, 0, "BAD RANGE/PRESS ANY BUTTON"},
        {"SYNC at the reference distance", 100, 100, kMarkSync, 1, 2, ""},
    };
    for (const auto &p : points) {
        Edit_Edit->PointCount(0);
        auto *page = new TestToStartDialog(500, p.refDelta);
        manager->PushDialog(page);
        page->SetSMPTE(SampleNumber(p.at).Bias());
        Tap(p.key);
        EXPECT_EQ(TopMessage(), p.shown) << p.name;
        EXPECT_EQ(Edit_Edit->PointCount(), p.points) << p.name;
        if (p.points) {
            EXPECT_EQ(Edit_Edit->PasteType(0), p.kind) << p.name;
        }
        manager->PopDialogs(p.shown[0] ? 2 : 1);
    }
    Edit_Edit->PointCount(1);
    auto *page = new TestToStartDialog(500, 0);
    manager->PushDialog(page);
    page->SetSMPTE(SampleNumber(kZero + 700));
    Tap(kEnter);
    EXPECT_EQ(Edit_Edit->PointCount(), 1);
    EXPECT_EQ((long long)Edit_Edit->ToStart(), kZero + 700);
    manager->PopDialogs(1);
}

// ---- the track pages --------------------------------------------------------------------

// The first source page of a session has no last tracks to bring back: it
// opens on ALL with every valid track, whichever chain it belongs to.
TEST_F(EditChains, FirstSourcePageOfASessionOpensOnAll)
{
    constexpr unsigned kMove = 81;
    ASSERT_TRUE(system->NPE()->FromTracks().IsZero());
    for (unsigned key : {kCopy, kCut, kErase, kInsertSpace, kMove}) {
        Marks(kIn, kOut);
        Tap(key);
        auto *page = dynamic_cast<SourceTracksDialog *>(manager->CurDialog());
        ASSERT_NE(page, nullptr) << key;
        EXPECT_EQ(page->Choice(), 0) << key;
        EXPECT_EQ(controller->EditMask(), controller->ValidTracks()) << key;
        Tap(kCancel);
        ASSERT_EQ(manager->CurDialog(), root) << key;
    }
}

TEST_F(EditChains, TrackPagesRememberPickAndEncodeTheTracks)
{
    // After a chain on tracks 1 and 3 the page opens on TRACK ARM with
    // them; after one on every valid track, on ALL.
    Marks(kIn, kOut);
    Tap(kCopy);
    Tap(1);
    Tap(3);
    Tap(kEnter);
    ASSERT_EQ(manager->CurDialog(), root);
    Tap(kCopy);
    auto *page = dynamic_cast<CopyFromTracksDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Choice(), 1);
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x05, 0));
    // ALL again: every valid track.
    Tap(kLeft);
    EXPECT_EQ(controller->EditMask(), controller->ValidTracks());
    Tap(kEnter);
    Tap(kCopy);
    page = dynamic_cast<CopyFromTracksDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Choice(), 0);
    // Track key 5 on ALL: TRACK ARM with track 5 alone.
    Tap(5);
    EXPECT_EQ(page->Choice(), 1);
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x10, 0));
    // The macro text of tracks 1 and 7.
    Tap(5);
    Tap(1);
    Tap(7);
    EXPECT_EQ(std::string(page->Selection()), std::string("TrackMask:") + "\x41\x41\x40\x40\x40\x40\x40\x40");
    // The upper bank: track key 1 stands for index 48.
    controller->Tracks49_96Light(1);
    controller->TraceFlag(1);
    Tap(1);
    controller->TraceFlag(0);
    controller->Tracks49_96Light(0);
    EXPECT_GE(log.Count("SetTrackEdit: 00000030"), 1);
    Tap(kCopy);
    EXPECT_EQ(manager->CurDialog(), root);

    // A local-tracks page ignores a key beyond this unit's tracks.
    engine->Tracks(8);
    const int own = controller->NumLogicalTracks(0);
    ASSERT_LT(own, 48);
    auto *local = new LocalTracksPage;
    manager->PushDialog(local);
    Tap(unsigned(own + 1));
    EXPECT_EQ(local->Choice(), 0);
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x01, 0));
    manager->PopDialogs(1);
}

// The destination-track page comes back on the last destination tracks
// unless they are its first choice; the edit-mode page on the record's
// mode, storing the choice.
TEST_F(EditChains, DestinationTracksAndEditModePages)
{
    const struct {
        LogicalChannelMask last;
        int opens;
        LogicalChannelMask mask;
    } dests[] = {
        {LogicalChannelMask(0x0A, 0), 1, LogicalChannelMask(0x0A, 0)},
        {LogicalChannelMask(0x03, 0), 0, LogicalChannelMask(0x03, 0)},
        {LogicalChannelMask(), 0, LogicalChannelMask(0x03, 0)},
    };
    for (const auto &d : dests) {
        NPEData record = Standing();
        record.ToTracksLogical(d.last);
        controller->NPESetData(&record);
        auto *page = new DestTracksPage;
        manager->PushDialog(page);
        EXPECT_EQ(page->Choice(), d.opens) << d.last.Mask(0);
        EXPECT_EQ(controller->EditMask(), d.mask) << d.last.Mask(0);
        manager->PopDialogs(1);
    }
    for (int mode : {0, 1, 7}) {
        Edit_Edit->EditMode(mode);
        auto *page = new EditModeDialog("MOVE:       MODE", 0, 0);
        manager->PushDialog(page);
        EXPECT_EQ(Line(0), "MOVE:       MODE");
        EXPECT_EQ(Line(1), "INSERT OVERWRITE");
        EXPECT_EQ(page->Choice(), mode == 1 ? 1 : 0) << mode;
        Tap(mode == 1 ? kLeft : kRight);
        Tap(kEnter);
        EXPECT_EQ(Edit_Edit->EditMode(), mode == 1 ? 0 : 1) << mode;
        manager->PopDialogs(1);
    }
}

// ---- crossfade pages -----------------------------------------------------------------------

TEST_F(EditChains, CrossfadeSettingPages)
{
    // The record crossfade: one time on a card that does not interleave at
    // 192 kHz, in and out on one that does; times below 2 stored as 2.
    const struct {
        unsigned long factor;
        const char *line0;
        std::vector<int> digits;
        int in, out;
    } punch[] = {
        {1, "SET REC XFADE:", {0, 0, 0, 0}, 2, 2},
        {2, "REC XFADE (mSec)", {0, 0, 1, 0, 0, 0, 4, 0}, 10, 40},
        {2, "REC XFADE (mSec)", {0, 0, 0, 1, 0, 0, 0, 0}, 2, 2},
    };
    for (const auto &p : punch) {
        InterleavingAudio audio(p.factor);
        system->NPE()->PlayXfadeTime(9);
        manager->PushDialog(new PunchXfadeSystemSettingDialog(0));
        EXPECT_EQ(Line(0), p.line0);
        for (int d : p.digits)
            Tap(kDigit0 + unsigned(d));
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << p.line0;
        EXPECT_EQ(Standing().PunchXfadeTime(), p.in) << p.line0;
        EXPECT_EQ(Standing().DonePunchXfadeTime(), p.out) << p.line0;
        EXPECT_EQ(Standing().PlayXfadeTime(), 5) << p.line0;
    }

    // The standing edit crossfade.
    system->NPE()->PlayXfadeTime(9);
    manager->PushDialog(new EditXfadeSystemSettingDialog(0));
    EXPECT_EQ(Line(0), "SET EDIT XFADE:");
    EXPECT_EQ(Line(1), "   0000 mSec");
    for (int d : {0, 0, 2, 5})
        Tap(kDigit0 + unsigned(d));
    Tap(kEnter);
    EXPECT_EQ(Standing().EditXfadeTime(), 25);
    EXPECT_GT(Standing().EditXfadeCount(), 0);
    EXPECT_EQ(Standing().PlayXfadeTime(), 5);

    // The type page: opens on MID for 0, POST for 2, PRE otherwise; the
    // choice stored back.
    const struct {
        int stored;
        int opens;
        unsigned key;
        int after;
    } types[] = {{0, 1, kLeft, 1}, {2, 2, kEnter, 2}, {1, 0, kRight, 0}, {7, 0, kEnter, 1}};
    for (const auto &t : types) {
        system->NPE()->XfadeType(t.stored);
        auto *page = new XfadeTypeDialog(0);
        manager->PushDialog(page);
        EXPECT_EQ(Line(0), "CROSSFADE TYPE:");
        EXPECT_EQ(page->Choice(), t.opens) << t.stored;
        if (t.key != kEnter)
            Tap(t.key);
        Tap(kEnter);
        EXPECT_EQ(Standing().XfadeType(), t.after) << t.stored;
    }
    EXPECT_EQ(manager->CurDialog(), root);
}

// ---- the modify path -------------------------------------------------------------------------

class ModifyChain : public EditChains {
protected:
    // A cut of tracks 1 and 2 from IN to OUT with a 10 ms crossfade, made
    // through the panel, and the modify begun as the modify page will.
    void CutThenBeginModify()
    {
        (void)controller->XfadeTime(10, 5, 5, 5);
        original = model;
        Marks(kIn, kOut);
        Tap(kCut);
        Tap(1);
        Tap(2);
        Tap(kEnter);
        ASSERT_EQ(manager->CurDialog(), root);
        ASSERT_EQ(LevelsInEffect(), 1);
        cutLevel = song->UndoLevel();
        ASSERT_EQ(song->UndoNPE(cutLevel)->EditXfadeTime(), 10);
        // A standing setting changed since the cut: the modify's exchange
        // of the parameters shows.
        system->NPE()->PunchXfadeTime(30);
        beforeModify = Standing();
        for (int t = 0; t < kTracks; ++t)
            afterCut.push_back(model.Expand(song->RegionList(t)));
        ASSERT_EQ(controller->UndoNPE(), err::NoError);
        manager->PushDialog(new CutXfadeDialog(0));
        ASSERT_EQ(Line(0), "CUT:       XFADE");
        ASSERT_EQ(Edit_ModifyFlag, 1);
    }
    void Type(int value)
    {
        const std::string digits = std::to_string(10000 + value).substr(1);
        for (char d : digits)
            Tap(kDigit0 + unsigned(d - '0'));
    }
    void TypeTime(long long position)
    {
        auto *page = dynamic_cast<SMPTEDialog *>(manager->CurDialog());
        ASSERT_NE(page, nullptr);
        page->SetSMPTE(SampleNumber(position));
    }

    // The earlier cut still in effect, alone, every track as it left it.
    void ExpectEarlierCut()
    {
        EXPECT_EQ(LevelsInEffect(), 1);
        EXPECT_EQ(LevelsUndone(), 0);
        for (int t = 0; t < kTracks; ++t)
            EXPECT_EQ(model.Expand(song->RegionList(t)), afterCut[size_t(t)]) << "track " << t;
    }
    // The controller's edit parameters as they were before the modify.
    void ExpectParametersBeforeModify()
    {
        unsigned char now[NPEData::kImageSize], before[NPEData::kImageSize];
        Standing().ToImage(now);
        beforeModify.ToImage(before);
        EXPECT_EQ(std::vector<unsigned char>(now, now + sizeof now),
                  std::vector<unsigned char>(before, before + sizeof before));
    }

    Timeline original{kZero, kSpan, kTracks};
    std::vector<Samples> afterCut;
    NPEData beforeModify;
    int cutLevel = 0;
};

TEST_F(ModifyChain, ANewRangeAndCrossfadeReplaceTheEarlierCut)
{
    CutThenBeginModify();
    Type(50);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "CUT:          IN");
    TypeTime(kZero + 300);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "CUT:         OUT");
    TypeTime(kZero + 2800);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "CUT:      TRACKS");
    Tap(kEnter);  // the tracks of the earlier cut, on TRACK ARM
    EXPECT_EQ(TopMessage(), "");
    EXPECT_EQ(manager->CurDialog(), root);
    // One cut in effect: the new one, with 50 ms, in place of the earlier.
    EXPECT_EQ(LevelsInEffect(), 1);
    const NPEData *used = song->UndoNPE(song->UndoLevel());
    EXPECT_EQ((long long)used->FromStart(), kZero + 300);
    EXPECT_EQ((long long)used->FromEnd(), kZero + 2800);
    EXPECT_EQ(used->EditXfadeTime(), 50);
    EXPECT_EQ(used->FromTracksLogical(), LogicalChannelMask(0x03, 0));
    EXPECT_EQ((long long)controller->MarkIn(), kZero + 300);
    // The standing crossfade is 10 ms again.
    EXPECT_EQ(Standing().EditXfadeTime(), 10);
    // Undoing it gives the song from before both cuts.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(original, "the modified cut undone");
}

TEST_F(ModifyChain, MenuPrevOnTheThirdPageAbandonsTheModify)
{
    CutThenBeginModify();
    Type(50);
    Tap(kEnter);
    Tap(kEnter);  // IN kept
    ASSERT_EQ(Line(0), "CUT:         OUT");
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Edit_ModifyFlag, 1);
    ExpectParametersBeforeModify();
    ExpectEarlierCut();
}

// A refusal that closes the chain leaves the earlier cut and puts the edit
// parameters back as they were before the modify.
TEST_F(ModifyChain, ARefusedRangeClosesTheModifyAndPutsTheParametersBack)
{
    CutThenBeginModify();
    Tap(kEnter);  // crossfade kept
    Tap(kEnter);  // IN kept
    ASSERT_EQ(Line(0), "CUT:         OUT");
    TypeTime(kIn);
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "OUT POINT MUST/FOLLOW IN POINT");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectParametersBeforeModify();
    ExpectEarlierCut();
    // The level keeps the cut's own parameters: a second modify starts
    // from them.
    EXPECT_EQ((long long)song->UndoNPE(cutLevel)->FromStart(), kIn);
    EXPECT_EQ((long long)song->UndoNPE(cutLevel)->FromEnd(), kOut);
}

TEST_F(ModifyChain, AModifyWhoseNewCutFailsLeavesTheEarlierCut)
{
    CutThenBeginModify();
    Tap(kEnter);  // crossfade kept
    Tap(kEnter);  // IN kept
    Tap(kEnter);  // OUT kept
    ASSERT_EQ(Line(0), "CUT:      TRACKS");
    engine->Group(0, PhysicalChannelMask(0xFF, 0), 0);  // no room left
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "NO DISK SPACE/CAN'T CUT");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectEarlierCut();
    // And it undoes as the earlier cut did.
    engine->Group(0, PhysicalChannelMask(0xFF, 0), 1L << 30);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(original, "the earlier cut undone");
}

}  // namespace
