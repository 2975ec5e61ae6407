// The time entry pages on the real controller: ENTER TIME with its last
// time, the offset pages from the root page and from ENTER TIME, and the
// time calculator. The locates are caught at the controller (GotoSample
// answered by the test with its target and locate flag kept), the sync
// offset read from the song.
#include <gtest/gtest.h>

#include <string>

#include "DialogKeysFixture.h"
#include "control/ContCommand.h"
#include "dialog/DialogShells.h"
#include "dialog/TimeEntryDialogs.h"
#include "model/Song.h"

namespace {

using controltest::At;
using controltest::kRate;
using controltest::kZero;
using namespace panelkey;

constexpr unsigned kEnterTime = 90;

class TimeEntryPages : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        root = new Dialog(0, 0, 0);
        Open(root);
        EnterTimeDialog::ResetLastTime();
        S()->DisplayMode(0);
        controller->StubAction("GotoSample", [this](const ContCommand &command) {
            ++locates;
            target = *reinterpret_cast<SampleNumber *>(command.Arg(0));
            locateFlag = int(command.Arg(1));
            return err::NoError;
        });
    }
    void TearDown() override
    {
        controller->ClearStubs();
        EnterTimeDialog::ResetLastTime();
        DialogKeysTest::TearDown();
    }
    bool Closed() const { return manager->CurDialog() == root; }
    void Type(const std::string &digits)
    {
        for (char d : digits)
            Tap(kDigit0 + unsigned(d - '0'));
    }
    // ENTER TIME as the root page opens it, `digits` typed, ENTER; the
    // target located to.
    SampleNumber EnterTime(const std::string &digits)
    {
        Open(new EnterTimeDialog(1, 0));
        Type(digits);
        Tap(kEnter);
        EXPECT_TRUE(Closed());
        return target;
    }

    Dialog *root = nullptr;
    int locates = 0;
    int locateFlag = -1;
    SampleNumber target = SampleNumber::Invalid();
};

TEST_F(TimeEntryPages, EnterTimeStartsFromTheLastTimeEnteredAndTheFirstFromTheProjectStart)
{
    S()->StartTime(At(3 * kRate));
    EXPECT_EQ(EnterTime(""), At(3 * kRate)) << "the first time: the project start";
    EXPECT_EQ(locateFlag, 1);
    EXPECT_EQ(EnterTime("500"), At(5 * kRate)) << "digits start from zero in timecode";
    EXPECT_EQ(EnterTimeDialog::LastTime(), At(5 * kRate));
    EXPECT_EQ(EnterTime(""), At(5 * kRate)) << "then the last time entered";
    EXPECT_EQ(locates, 3);

    // 1, 0, 0, 0, 0, 0, 0, 0 from a preset of 5 seconds: ten hours.
    EXPECT_EQ(EnterTime("10000000"), At(10LL * 3600 * kRate));
    // Three digits over a preset of 01:02:03:04 keep nothing of it.
    EnterTime("1020304");
    EXPECT_EQ(EnterTime("200"), At(2 * kRate));

    // Cancelled: no locate, the last time kept.
    Open(new EnterTimeDialog(1, 0));
    Type("700");
    Tap(kEnterTime);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(locates, 6);
    EXPECT_EQ(EnterTimeDialog::LastTime(), At(2 * kRate));
}

TEST_F(TimeEntryPages, InBarsAndBeatsTheFirstDigitResetsTheEntryToTheProjectStart)
{
    S()->StartTime(At(2 * kRate));
    S()->DisplayMode(1);
    // From the project start (the first time) and from another last time,
    // the same digit reaches the same time.
    const SampleNumber fromStart = EnterTime("3");
    EnterTime("");  // now the last time is that one
    Open(new EnterTimeDialog(1, 0));
    Tap(kUp);  // a last time away from it
    Tap(kUp);
    Tap(kEnter);
    ASSERT_NE(EnterTimeDialog::LastTime(), fromStart);
    EXPECT_EQ(EnterTime("3"), fromStart);
    EXPECT_NE(fromStart, At(2 * kRate)) << "the digit was taken after the reset";
}

TEST_F(TimeEntryPages, OffsetPagesLocateToTheBasePlusOrMinusTheOffset)
{
    EnterTime("1000");  // ten seconds
    locates = 0;

    // "+" with the entry untouched: the offset goes on the preset; both
    // pages close and the last time stays.
    auto *enter = new EnterTimeDialog(1, 0);
    Open(enter);
    Tap(kPlus);
    auto *add = dynamic_cast<AddTimeDialog *>(manager->CurDialog());
    ASSERT_NE(add, nullptr) << DescribeDialog(manager->CurDialog());
    EXPECT_EQ(DescribeDialog(add), "AddTimeDialog(" + std::to_string(kZero + 10 * kRate) + ", 1, 1)");
    EXPECT_EQ(Lcd(0).substr(0, add->BaseText().size()), add->BaseText());
    EXPECT_NE(add->BaseText().find("00:10"), std::string::npos) << add->BaseText();
    Tick();
    EXPECT_EQ(Lcd(0)[15], '+') << "the sign blinks at the right";
    Tick(5);
    EXPECT_EQ(Lcd(0)[15], ' ');
    Type("500");
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(target, At(15 * kRate));
    EXPECT_EQ(locateFlag, 1);
    EXPECT_EQ(EnterTimeDialog::LastTime(), At(10 * kRate));

    // "-" on digits typed so far.
    Open(new EnterTimeDialog(1, 0));
    Type("2000");
    Tap(kMinus);
    ASSERT_NE(dynamic_cast<SubtractTimeDialog *>(manager->CurDialog()), nullptr);
    Type("300");
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(target, At(17 * kRate));
    EXPECT_EQ(EnterTimeDialog::LastTime(), At(10 * kRate));

    // From the root page: on the position, the page alone.
    Open(new SubtractTimeDialog(At(4 * kRate), 1, 0));
    Type("100");
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(target, At(3 * kRate));
    // The sign key again cancels.
    Open(new AddTimeDialog(At(4 * kRate), 0, 0));
    Type("100");
    Tap(kPlus);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(locates, 3);
}

TEST_F(TimeEntryPages, TheCalculatorStoresTheDifferenceWithItsSign)
{
    struct Row {
        const char *name;
        long long position;  // unbiased
        std::string typed;   // into the external field, after FASTFWD (FP)
        long long offset;
        int sign;
    } rows[] = {
        {"equal times", 0, "", 0, 0},
        {"internal after external", 3 * kRate, "", 3 * kRate, 0},
        {"internal before external", 1 * kRate, "400", 3 * kRate, 1},
        {"corrected to equal", 2 * kRate, "200", 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        S()->SyncOffset(SampleNumber(12345));
        S()->SyncSignFlag(1);
        controller->CurSample(At(r.position));
        Open(new TimeCalcDialog(0));
        EXPECT_EQ(Lcd(1).substr(14), "EX");
        if (!r.typed.empty()) {
            Tap(kFastFwdFP);
            Type(r.typed);
        }
        Tap(kEnter);
        EXPECT_TRUE(Closed());
        EXPECT_EQ(S()->SyncOffset().Sample(), r.offset);
        EXPECT_EQ(S()->SyncSignFlag(), r.sign);
    }
    // CALC again cancels; the offset stays.
    Open(new TimeCalcDialog(0));
    Tap(430);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->SyncOffset().Sample(), 0);
}

}  // namespace
