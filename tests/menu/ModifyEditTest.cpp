// MODIFY EDIT on the real controller, root page and undo ring: what the
// dispatcher offers for each kind of last edit (or why nothing), where it
// locates, a modified copy judged against the timeline model, and the
// re-punch of a recording made by the punch-in path, its points kept
// inside the recorded range.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EditChainFixture.h"
#include "audio/Audio.h"
#include "dialog/DialogManager.h"
#include "dialog/EditRecord.h"
#include "dialog/MessageDialog.h"
#include "dialog/ModifyEditDialogs.h"
#include "dialog/SMPTEDialog.h"
#include "model/Clipboard.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "support/WaitUntil.h"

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

class ModifyEdit : public EditChains {
protected:
    void SetUp() override
    {
        EditChains::SetUp();
        // A locate parks the transport on its sample, as on the cards.
        engine->cardsDelayTheGo = true;
    }
    // The page on top is a time entry: its time set as typed.
    void TypeTime(long long position)
    {
        auto *page = dynamic_cast<SMPTEDialog *>(manager->CurDialog());
        ASSERT_NE(page, nullptr);
        page->SetSMPTE(SampleNumber(position));
    }
    long long PageTime() const
    {
        auto *page = dynamic_cast<SMPTEDialog *>(manager->CurDialog());
        return page ? (long long)page->GetSample() : -1;
    }
    void Type(int value)
    {
        const std::string digits = std::to_string(10000 + value).substr(1);
        for (char d : digits)
            Tap(kDigit0 + unsigned(d - '0'));
    }
    // The controller's edit parameters as an image, for comparisons.
    std::vector<unsigned char> Image(const NPEData &npe) const
    {
        unsigned char bytes[NPEData::kImageSize];
        npe.ToImage(bytes);
        return std::vector<unsigned char>(bytes, bytes + sizeof bytes);
    }
    void Cut(long long in, long long out)
    {
        SetEdit(PhysicalChannelMask(0x03, 0), in, out);
        ASSERT_EQ(controller->NPECut(nullptr), err::NoError);
        model.Cut({0, 1}, in, out, 0, handle);
        // As a chain's pages leave the shared record after their edit.
        Edit_GetData(0);
    }
};

// ---- the dispatcher ---------------------------------------------------------------------

TEST_F(ModifyEdit, NothingToModifyAnswersWithTheMessageOfWhy)
{
    // A fresh song: the current level holds no edit.
    Tap(kModifyEdit);
    EXPECT_EQ(TopMessage(), "NO ACTIVE EDIT/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);

    Cut(kIn, kOut);
    const int level = song->UndoLevel();
    const struct {
        const char *name;
        int operation, undone;
        const char *shown;
    } cases[] = {
        {"an undone cut", 2, 1, "NO ACTIVE EDIT/PRESS ANY BUTTON"},
        {"a reverse", 9, 0, "NO ACTIVE EDIT/PRESS ANY BUTTON"},
        {"an import", 10, 0, "NO ACTIVE EDIT/PRESS ANY BUTTON"},
    };
    for (const auto &c : cases) {
        song->UndoOperation(level, c.operation);
        song->UndoFlag(level, c.undone);
        const std::vector<unsigned char> before = Image(Standing());
        Tap(kModifyEdit);
        EXPECT_EQ(TopMessage(), c.shown) << c.name;
        EXPECT_EQ(Image(Standing()), before) << c.name << ": the parameters not exchanged";
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
    }
    song->UndoOperation(level, 2);
    song->UndoFlag(level, 0);

    // Low memory, from the menu: the message is made at the menu's level
    // and closes the menu with it.
    MORVA_lowMemLimit = 64;
    RTXMemory::AvailableMemory(1024);
    ChooseFromEditMenu("MODIFY EDIT");
    EXPECT_EQ(TopMessage(), "OUT OF MEMORY/CAN'T DO MODIFY");
    EXPECT_EQ(manager->CurDialog()->Level(), 2);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    MORVA_lowMemLimit = 0;
    RTXMemory::AvailableMemory(0);

    // Undo switched off.
    const int dimension = song->UndoDimension();
    song->UndoDimension(0);
    Tap(kModifyEdit);
    EXPECT_EQ(TopMessage(), "  CAN'T MODIFY  /ZERO UNDO LEVELS");
    Tap(kEnter);
    song->UndoDimension(dimension);
    EXPECT_EQ(manager->CurDialog(), root);
}

// Each modifiable operation opens its chain's crossfade page with the
// transport at the edit; CANCEL gives the parameters back.
TEST_F(ModifyEdit, EachEditOpensItsCrossfadePageAtTheEdit)
{
    Cut(kIn, kOut);
    const int level = song->UndoLevel();
    NPEData *saved = song->UndoNPE(level);
    ASSERT_NE(saved, nullptr);
    saved->ToStart(SampleNumber(kZero + 2200));
    const long long from = kZero + 700, to = kZero + 2200;
    saved->FromStart(SampleNumber(from));
    const struct {
        int operation;
        const char *page;
        long long at;
    } cases[] = {
        {2, "CUT:       XFADE", from},  {3, "COPY:      XFADE", from},  {4, "PASTE:     XFADE", to},
        {5, "MOVE:      XFADE", from},  {6, "ERASE:     XFADE", from},  {7, "LOOP:      XFADE", from},
        {8, "SLIDE:     XFADE", from},  {11, "INSERT:    XFADE", from}, {12, "GAIN:      XFADE", from},
        {13, "PITCH:     XFADE", from},
    };
    for (const auto &c : cases) {
        song->UndoOperation(level, c.operation);
        SampleNumber start(kZero);
        ASSERT_EQ(controller->GotoSample(&start, 0), err::NoError);
        const std::vector<unsigned char> before = Image(Standing());
        Tap(kModifyEdit);
        EXPECT_EQ(Line(0), c.page) << c.operation;
        EXPECT_EQ(Line(1), "   0000 mSec") << c.operation;
        EXPECT_EQ(Edit_ModifyFlag, 1) << c.operation;
        EXPECT_EQ((long long)controller->CurSample(), c.at) << c.page;
        EXPECT_EQ((long long)Standing().FromStart(), from) << c.page << ": the level's parameters";
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), root) << c.page;
        EXPECT_EQ(Image(Standing()), before) << c.page;
    }
}

// Right after an undo the current level is the edit before the undone one.
TEST_F(ModifyEdit, AfterAnUndoTheEarlierEditIsOffered)
{
    Cut(kIn, kOut);
    SetEdit(PhysicalChannelMask(0x03, 0), kZero + 100, kZero + 400);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    Tap(kModifyEdit);
    EXPECT_EQ(Line(0), "CUT:       XFADE");
    EXPECT_EQ((long long)controller->CurSample(), kIn);
    Tap(kModifyEdit);  // the key again abandons it
    EXPECT_EQ(manager->CurDialog(), root);
}

// A copy modified: the earlier copy undone, the new range on the clipboard.
TEST_F(ModifyEdit, AModifiedCopyCopiesTheNewRangeInstead)
{
    Marks(kIn, kOut);
    Tap(kCopy);
    Tap(kLeft);
    Tap(1);
    Tap(3);
    Tap(kEnter);
    ASSERT_EQ(manager->CurDialog(), root);
    const Timeline before = model;
    model.Copy({0, 2}, kIn, kOut, 0, handle);
    ExpectClipboardMatches(model, "the first copy");

    const long long in = kZero + 400, out = kZero + 2500;
    Tap(kModifyEdit);
    ASSERT_EQ(Line(0), "COPY:      XFADE");
    Tap(kEnter);
    ASSERT_EQ(Line(0), "COPY:         IN");
    TypeTime(in);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "COPY:        OUT");
    TypeTime(out);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "COPY:     TRACKS");
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "");
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(LevelsInEffect(), 1);
    model = before;
    model.Copy({0, 2}, in, out, 0, handle);
    ExpectSongMatches(model, "the modified copy");
    ExpectClipboardMatches(model, "the modified copy");
}

// ---- the re-punch ---------------------------------------------------------------------

class RePunch : public ModifyEdit {
protected:
    static constexpr long long kLong = 200000;
    static constexpr long long kR0 = kZero + 60000, kLength = 100000;
    static constexpr long long kLead = 100;

    void SetUp() override
    {
        ModifyEdit::SetUp();
        Playable(kLong);
        FillTracks(longModel, kTracks, kLong, nextFile);
        second = (long long)controller->SampleRate();
        // What the standing punch crossfades are before the recording.
        system->NPE()->PunchXfadeTime(7);
        system->NPE()->DonePunchXfadeTime(9);
        for (int track : {0, 1}) {
            Region r(SampleNumber(kR0 - kLead), FileID(700ul + unsigned(track)), SampleNumber(0),
                     SampleNumber(kLength + 2 * kLead));
            r.PunchStart(SampleNumber(kR0));
            r.PunchEnd(SampleNumber(kR0 + kLength - 1));
            engine->AddNewRegion(&r, track, 3);  // first and last: seamless
        }
        controller->AsyncNewRegions();
        untouched = longModel;
        for (int track : {0, 1})
            longModel.Lay(track, kR0 - kLead, kLength + 2 * kLead, 700ul + unsigned(track), 0);
        recorded = longModel;
        ASSERT_EQ(song->UndoOperation(song->UndoLevel()), 1);
        ASSERT_NE((long long)system->Clip()->Length(), 0);
        standingBefore = Image(Standing());
    }

    // MODIFY EDIT up to the IN page, the crossfade typed.
    void OpenInPage(int xfade)
    {
        Tap(kModifyEdit);
        ASSERT_EQ(Line(0), "RECORD:    XFADE");
        EXPECT_EQ((long long)controller->CurSample(), kR0);
        EXPECT_EQ((long long)controller->MarkRecIn(), kR0);
        EXPECT_EQ((long long)controller->MarkRecOut(), kR0 + kLength);
        Type(xfade);
        Tap(kEnter);
        ASSERT_EQ(Line(0), "RECORD:       IN");
        EXPECT_EQ(PageTime(), kR0);
    }

    // `act` on a thread of its own, as the manager's task runs a page that
    // answers with a timed message: the message stays through `ticks` of
    // the 20 Hz tick and closes on the next.
    void TimedMessage(const std::function<void()> &act, const std::string &shown, int ticks)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            act();
            done = true;
        });
        EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load() || TopTimed() == shown; })) << shown;
        EXPECT_FALSE(done.load()) << shown;
        for (int i = 0; i < ticks; ++i)
            manager->QueueEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0), 0);
        EXPECT_TRUE(morva::test::WaitUntil([&] { return !manager->KeysQueued(); }));
        EXPECT_FALSE(done.load()) << shown << " closed before its time";
        manager->QueueEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0), 0);
        if (!morva::test::WaitUntil([&] { return done.load(); }))
            while (!done.load()) {
                manager->QueueEvent(MorvaEvent(DialogManager::kPress, kCancel, 0, 0), 0);
                (void)morva::test::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(200));
            }
        t.join();
    }
    std::string TopTimed() const
    {
        auto *page = dynamic_cast<MessageTimeoutDialog *>(manager->CurDialog());
        return page ? std::string(page->Line(0)) + "/" + page->Line(1) : std::string();
    }

    Timeline longModel{kZero, kLong, kTracks};
    Timeline untouched{kZero, kLong, kTracks};
    Timeline recorded{kZero, kLong, kTracks};
    std::vector<unsigned char> standingBefore;
    long long second = 48000;
};

TEST_F(RePunch, NewPointsInsideTheRangeLayTheTakeBetweenThem)
{
    OpenInPage(0);
    const long long in = kR0 + second / 2, out = kR0 + kLength - 1000;
    TypeTime(in);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "RECORD:      OUT");
    EXPECT_EQ(PageTime(), kR0 + kLength);
    TypeTime(out);
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "");
    EXPECT_EQ(manager->CurDialog(), root);
    longModel = untouched;
    for (int track : {0, 1})
        longModel.Lay(track, in, out - in, 700ul + unsigned(track), kLead + (in - kR0));
    ExpectSongMatches(longModel, "re-punched");
    EXPECT_EQ(LevelsInEffect(), 1);
    EXPECT_EQ((long long)controller->MarkRecIn(), in);
    EXPECT_EQ((long long)controller->MarkRecOut(), out);
    EXPECT_EQ(Image(Standing()).size(), standingBefore.size());
    EXPECT_EQ(Standing().PunchXfadeTime(), 7);
    EXPECT_EQ(Standing().DonePunchXfadeTime(), 9);
    // Undone, the tracks are as before the recording.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(untouched, "the re-punch undone");
}

TEST_F(RePunch, PointsOutsideTheRecordedRangeAreBroughtToItsLimits)
{
    OpenInPage(0);
    // One second early: two seconds of message, then the range's start.
    TypeTime(kR0 - second);
    TimedMessage([&] { Tap(kEnter); }, "IN POINT BEFORE/ ORIGINAL PUNCH", 40);
    EXPECT_EQ(Line(0), "RECORD:       IN");
    EXPECT_EQ(PageTime(), kR0);
    EXPECT_EQ((long long)controller->CurSample(), kR0);
    // Past the range's end: its end.
    TypeTime(kR0 + kLength + second);
    TimedMessage([&] { Tap(kEnter); }, "IN POINT BEYOND/ ORIGINAL PUNCH", 40);
    EXPECT_EQ(PageTime(), kR0 + kLength);
    // Exactly at the start is accepted.
    TypeTime(kR0);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "RECORD:      OUT");
    // An OUT equal to IN: the range check's message, the page stays.
    TypeTime(kR0);
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "OUT POINT MUST/FOLLOW IN POINT");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "RECORD:      OUT");
    TypeTime(kR0 + kLength + second);
    TimedMessage([&] { Tap(kEnter); }, "OUT POINT BEYOND/ ORIGINAL PUNCH", 40);
    EXPECT_EQ(Line(0), "RECORD:      OUT");
    EXPECT_EQ(PageTime(), kR0 + kLength);
    ExpectSongMatches(recorded, "nothing re-punched yet");
    // CANCEL: the parameters as before the modify, the recording as made.
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Image(Standing()), standingBefore);
    ExpectSongMatches(recorded, "cancelled");
    EXPECT_EQ(LevelsInEffect(), 1);
}

TEST_F(RePunch, TheCrossfadeOfTheFirstPageIsTheRePunchsOnly)
{
    OpenInPage(20);
    Tap(kEnter);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    const NPEData *used = song->UndoNPE(song->UndoLevel());
    EXPECT_EQ(used->PunchXfadeTime(), 20);
    EXPECT_EQ(used->DonePunchXfadeTime(), 20);
    EXPECT_EQ(used->EditXfadeTime(), 20);
    EXPECT_GE(log.Count("Xfade 14\n"), 1) << log.Text();
    EXPECT_EQ(Standing().PunchXfadeTime(), 7);
    EXPECT_EQ(Standing().DonePunchXfadeTime(), 9);
    EXPECT_EQ(Standing().EditXfadeTime(), 0);
}

// Mended: a re-punch the engine refuses leaves the recording, not a hole.
TEST_F(RePunch, ARefusedRePunchLeavesTheRecording)
{
    OpenInPage(20);
    Tap(kEnter);
    ASSERT_EQ(Line(0), "RECORD:      OUT");
    // The take gone from the clipboard: the controller refuses the
    // re-punch after the recording was undone for it.
    system->Clip()->Reset(SampleNumber(0));
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "MODIFY FAILED/PRESS ANY BUTTON");
    EXPECT_EQ(log.Count("NPERePunch rc "), 1) << log.Text();
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectSongMatches(recorded, "after the refusal");
    EXPECT_EQ(LevelsInEffect(), 1);
    EXPECT_EQ(Image(Standing()), standingBefore);
    // The recording undoes as it did.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ExpectSongMatches(untouched, "the recording undone");
}

TEST_F(RePunch, ARecordThatCannotBeLaidAgainIsNotOffered)
{
    const int level = song->UndoLevel();
    {
        InterleavingAudio card(2);
        Tap(kModifyEdit);
        EXPECT_EQ(TopMessage(), "NO ACTIVE EDIT/PRESS ANY BUTTON");
        EXPECT_EQ(log.Count("Can't modify record on non-PellucorPlus\n"), 1);
        Tap(kEnter);
    }
    const SampleNumber toEnd = song->UndoNPE(level)->ToEnd();
    song->UndoNPE(level)->ToEnd(SampleNumber(0));
    Tap(kModifyEdit);
    EXPECT_EQ(TopMessage(), "NO ACTIVE EDIT/PRESS ANY BUTTON");
    EXPECT_EQ(log.Count("Can't modify record done on pre-4.00 software\n"), 1);
    Tap(kEnter);
    song->UndoNPE(level)->ToEnd(toEnd);
    system->Clip()->Reset(SampleNumber(0));
    Tap(kModifyEdit);
    EXPECT_EQ(TopMessage(), "  CAN'T MODIFY  / MULTIPLE PUNCH ");
    EXPECT_EQ(log.Count("Can't modify a non-linear record\n"), 1);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Image(Standing()), standingBefore);
}

// The re-punch's track page, which no chain opens: SAME is the recorded
// tracks; a recorded track's key moves to TRACK ARM with them.
TEST_F(RePunch, TheTrackPageOffersTheRecordedTracks)
{
    ASSERT_EQ(controller->UndoNPE(), err::NoError);
    manager->PushDialog(new RePunchToTracksDialog(0));
    EXPECT_EQ(Line(0), "RECORD:   TRACKS");
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x03, 0));
    Tap(2);
    EXPECT_EQ(controller->EditMask(), LogicalChannelMask(0x01, 0));
    Tap(kEnter);
    EXPECT_EQ(Line(0), "RECORD:       IN");
    EXPECT_EQ(Edit_Edit->ToTracksLogical(), LogicalChannelMask(0x01, 0));
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Image(Standing()), standingBefore);
}

}  // namespace
