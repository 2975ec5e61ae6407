// The start-time and film-mark pages on the real controller with the engine
// double: the new start, whether audio moves with it and the questions when
// audio would fall off the timeline, the FFOA offset kept relative to the
// start or to the FFOA, and the LFOA's bound. Judged by the song's regions
// and start, the engine's cue and the linked unit's record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "DialogKeysFixture.h"
#include "QuestionPages.h"
#include "dialog/StartTimeDialogs.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/SampleCounter.h"
#include "model/Song.h"

using namespace panelkey;
using controltest::At;
using controltest::Hex;
using controltest::kRate;
using controltest::kZero;

namespace dialogtest {
namespace {

// A region as the tests compare them: track, start (unbiased), length.
using RegionRow = std::tuple<int, long long, long long>;

class StartTimePages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        root = new Dialog(0, 0, 0);
        Open(root);
    }
    int Run(const std::function<int()> &sequence, const std::vector<morva::test::Step> &steps)
    {
        const int result = morva::test::AnswerPages(*manager, sequence, steps);
        RunQueued();  // the answers' last releases, so no key reads as held
        return result;
    }
    void Take(int track, long long at, long long length)
    {
        S()->RegionList(track)->AddTail(
            new Region(At(at), FileID(0x100ul + unsigned(track)), SampleNumber(0), SampleNumber(length)), DelRegion);
    }
    std::vector<RegionRow> Regions() const
    {
        std::vector<RegionRow> rows;
        for (int t = 0; t < 48; ++t) {
            const ::RegionList *list = controller->Song()->RegionList(t);
            for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
                const Region *r = list->GetNext(pos);
                rows.emplace_back(t, (long long)r->StartSample() - kZero, (long long)r->Length());
            }
        }
        return rows;
    }
    static std::vector<RegionRow> Moved(std::vector<RegionRow> rows, long long delta)
    {
        for (auto &r : rows)
            std::get<1>(r) += delta;
        return rows;
    }
    bool Cued(long long at) const
    {
        for (const auto &op : engine->Ops())
            if (op == "Cue " + Hex(at))
                return true;
        return false;
    }
    // The start-time page with `start` entered and accepted; with audio
    // "MOVE AUDIO?" answered NO (0) or YES (1) on the sequence's thread
    // (STOP accepts as ENTER does and leaves ENTER free for the answers),
    // `steps` answering the questions after it.
    void EnterStart(long long start, int moveAudio, const std::vector<morva::test::Step> &steps = {})
    {
        auto *page = new ProjectStartTimeDialog(0);
        Open(page);
        page->SetSMPTE(At(start));
        Tap(kStopFP);
        if (moveAudio < 0)
            return;
        auto *assign = dynamic_cast<AssignStartDialog *>(manager->CurDialog());
        ASSERT_NE(assign, nullptr) << DescribeDialog(manager->CurDialog());
        EXPECT_EQ(assign->Level(), 1);
        EXPECT_EQ(Lcd(0).rfind("MOVE AUDIO?", 0), 0u) << Lcd(0);
        EXPECT_EQ(assign->Choice(), 0) << "NO first";
        if (moveAudio)
            Tap(kRight);
        Run([&] { return Tap(kStopFP), 0; }, steps);
    }
    // A packed film length in samples, by the controller's film counter.
    long long FilmSamples(int packed) const
    {
        SampleCounter *film = controller->Counter(2);
        int fields[5] = {};
        film->IntToValue(packed, fields);
        return film->GetSample(fields, 1);
    }
    // The FFOA page with reference `reference`, then the offset page with
    // `choice`, ENTER on the sequence's thread.
    void ChooseOffset(int reference, int choice, const std::vector<morva::test::Step> &steps)
    {
        auto *ffoa = new FFOAMarkerDialog(0);
        Open(ffoa);
        EXPECT_EQ(Lcd(0), "SET FFOA OFFSET:");
        ffoa->SetValue(reference);
        Tap(kEnter);
        auto *offset = dynamic_cast<AssignOffsetDialog *>(manager->CurDialog());
        ASSERT_NE(offset, nullptr) << DescribeDialog(manager->CurDialog());
        EXPECT_EQ(offset->Level(), 1);
        offset->SetValue(choice);
        Run([&] { return Tap(kStopFP), 0; }, steps);
    }
    bool SentStart(long long start) const
    {
        for (const auto &p : link->Parameters())
            if (p.number == 21 && p.value == At(start).Sample())
                return true;
        return false;
    }

    Dialog *root = nullptr;  // the page under the pages, as the root page is
};

constexpr long long kSecond = kRate;

// An empty project's start changes without a question, the start shown in
// time code whatever the display mode, and the transport goes to it.
TEST_F(StartTimePages, AnEmptyProjectsStartChangesAndTheTransportGoesThere)
{
    S()->DisplayMode(2);
    S()->StartTime(At(0));
    link->ClearParameters();
    auto *page = new ProjectStartTimeDialog(0);
    Open(page);
    EXPECT_EQ(Lcd(0).rfind("SET START TIME:", 0), 0u) << Lcd(0);
    EXPECT_EQ(Lcd(1).substr(0, 11), "00:00:00:00") << Lcd(1);
    page->SetSMPTE(At(3600 * kSecond));
    Tap(kEnter);
    EXPECT_EQ(S()->StartTime(), At(3600 * kSecond));
    EXPECT_TRUE(Cued(3600 * kSecond));
    EXPECT_TRUE(SentStart(3600 * kSecond)) << "through the controller's start-time command";
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
}

// With audio: YES moves every region with the start, NO leaves them on the
// timeline; a move that would push audio off the early end asks "LOSE
// EARLY" and CNCL there changes neither start nor audio.
TEST_F(StartTimePages, AStartMoveOverAudioMovesItOnlyWhenAsked)
{
    S()->StartTime(At(60 * kSecond));
    Take(0, 61 * kSecond, kSecond);
    Take(5, 70 * kSecond, 2 * kSecond);
    const std::vector<RegionRow> before = Regions();

    // NO: the start moves, the audio stays.
    EnterStart(70 * kSecond, 0);
    EXPECT_EQ(S()->StartTime(), At(70 * kSecond));
    EXPECT_EQ(Regions(), before);
    EXPECT_EQ(manager->CurDialog(), root) << "the question's accept closes both pages";

    // YES: 10 s later, every region 10 s later.
    EnterStart(80 * kSecond, 1);
    EXPECT_EQ(S()->StartTime(), At(80 * kSecond));
    EXPECT_EQ(Regions(), Moved(before, 10 * kSecond));
    EXPECT_TRUE(Cued(80 * kSecond));

    // Back to 1 s: the first take would fall before the origin.
    EnterStart(kSecond, 1, {{"LOSE EARLY", "AUDIO? CNCL YES", {kEnter}}});
    EXPECT_EQ(S()->StartTime(), At(80 * kSecond)) << "CNCL changes neither start nor audio";
    EXPECT_EQ(Regions(), Moved(before, 10 * kSecond));
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());

    // The same start entered again changes nothing and asks nothing.
    EnterStart(80 * kSecond, -1);
    EXPECT_EQ(Regions(), Moved(before, 10 * kSecond));
}

// 12 to 15 feet kept relative to the FFOA: the start moves 3 feet earlier
// (by the film counter), through the controller's start-time command so
// the linked units hear of it; at the origin the move is refused. An offset
// other than the machine's default is applied, then warned of; the offset
// already set closes the page at once.
TEST_F(StartTimePages, TheFFOAOffsetMovesTheStartOrTheMark)
{
    P()->DefaultFFOAOffset(AssignOffsetDialog::kOffset12Feet);
    S()->StartMarkOffset(AssignOffsetDialog::kOffset12Feet);
    S()->StartTime(At(600 * kSecond));
    link->ClearParameters();
    const long long threeFeet =
        FilmSamples(AssignOffsetDialog::kOffset15Feet) - FilmSamples(AssignOffsetDialog::kOffset12Feet);
    ASSERT_GT(threeFeet, 0);
    ChooseOffset(1, 1, {});
    EXPECT_EQ(ShownMessage(), "WARNING: MACHINE/ FFOA DIFFERENT");
    EXPECT_EQ(S()->StartMarkOffset(), AssignOffsetDialog::kOffset15Feet);
    EXPECT_EQ(S()->StartTime(), At(600 * kSecond - threeFeet));
    EXPECT_TRUE(SentStart(600 * kSecond - threeFeet)) << "the linked units hear of the new start";
    EXPECT_TRUE(Cued(600 * kSecond - threeFeet));
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());

    // Back to 12 feet (the default): the start moves 3 feet later, no warning.
    ChooseOffset(1, 0, {});
    EXPECT_EQ(S()->StartTime(), At(600 * kSecond));
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());

    // The offset already set: closes at once, nothing changes.
    controller->ClearCalls();
    ChooseOffset(1, 0, {});
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
    for (const std::string &call : CallNames())
        EXPECT_TRUE(call != "StartTime" && call != "MoveAudio" && call != "DirtyState" && call != "GotoSample") << call;

    // At the origin the start cannot move earlier.
    S()->StartTime(At(0));
    ChooseOffset(1, 1, {});
    EXPECT_EQ(ShownMessage(), " CAN'T MOVE SM/PRESS ANY BUTTON");
    EXPECT_EQ(S()->StartTime(), At(0));
    EXPECT_EQ(S()->StartMarkOffset(), AssignOffsetDialog::kOffset12Feet);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
}

// Kept relative to the start with audio: the FFOA moves, and the audio
// with it on YES; CNCL to "MOVE AUDIO?" changes nothing.
TEST_F(StartTimePages, AnOffsetRelativeToTheStartMovesAudioWhenAsked)
{
    P()->DefaultFFOAOffset(AssignOffsetDialog::kOffset15Feet);
    S()->StartMarkOffset(AssignOffsetDialog::kOffset12Feet);
    S()->StartTime(At(60 * kSecond));
    Take(2, 70 * kSecond, kSecond);
    const std::vector<RegionRow> before = Regions();
    const long long threeFeet =
        FilmSamples(AssignOffsetDialog::kOffset15Feet) - FilmSamples(AssignOffsetDialog::kOffset12Feet);

    ChooseOffset(0, 1, {{"MOVE AUDIO?", "    CNCL YES", {kEnter}}});
    EXPECT_EQ(S()->StartMarkOffset(), AssignOffsetDialog::kOffset12Feet);
    EXPECT_EQ(Regions(), before);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());

    ChooseOffset(0, 1, {{"MOVE AUDIO?", "    CNCL YES", {kRight, kEnter}}});
    EXPECT_EQ(S()->StartMarkOffset(), AssignOffsetDialog::kOffset15Feet);
    EXPECT_EQ(S()->StartTime(), At(60 * kSecond)) << "the start stays";
    const std::vector<RegionRow> moved = Regions();
    ASSERT_EQ(moved.size(), before.size());
    // The move goes by whole edit units of the card: within one of three feet.
    EXPECT_NEAR(double(std::get<1>(moved[0]) - std::get<1>(before[0])), double(threeFeet), 16.0);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
}

// The LFOA in feet and frames whatever the display mode; 9900 feet and
// more is refused; a valid count is stored as the song's end count.
TEST_F(StartTimePages, TheLFOAIsBoundedBy9900Feet)
{
    S()->DisplayMode(0);
    S()->EndCount(100 << 16);
    auto *page = new LFOAMarkerDialog(0);
    Open(page);
    EXPECT_EQ(Lcd(0).rfind("SET LFOA:", 0), 0u) << Lcd(0);
    EXPECT_NE(Lcd(1).find("100"), std::string::npos) << Lcd(1);
    page->IntToValue(9900 << 16);
    Tap(kEnter);
    EXPECT_EQ(ShownMessage(), "CANT EXCEED 9900/PRESS ANY BUTTON");
    EXPECT_EQ(S()->EndCount(), 100 << 16);
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());

    page = new LFOAMarkerDialog(0);
    Open(page);
    page->IntToValue((9899 << 16) | (15 << 8));
    Tap(kEnter);
    EXPECT_EQ(S()->EndCount(), (9899 << 16) | (15 << 8));
    EXPECT_EQ(manager->CurDialog(), root) << DescribeDialog(manager->CurDialog());
}

}  // namespace
}  // namespace dialogtest
