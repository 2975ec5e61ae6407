// The time position field and the time-entry page on the controller's own
// counters: the calculator sequence, steps with carries, the sub-field
// keys, the seconds preference, the range check, the bars-and-beats zero
// and negative footage; the page's preset kept exact until touched, its
// "INVALID TIME" refusal and its offset zero; and the locate point field's
// mark keys.
#include <gtest/gtest.h>

#include <string>

#include "dialog/DialogKeysFixture.h"
#include "dialog/FieldDialogBuilder.h"
#include "dialog/LocateIDField.h"
#include "dialog/SMPTEDialog.h"
#include "dialog/SampleField.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/SampleCounter.h"
#include "model/Song.h"

namespace {

using namespace panelkey;

using dialogtest::Digit;

class TimeFieldTest : public dialogtest::FieldDialogTest {
protected:
    // The time's digits without separators (the separator follows the
    // time code rate).
    static std::string Digits(const std::string &text)
    {
        std::string out;
        for (char c : text)
            if (c >= '0' && c <= '9')
                out += c;
        return out;
    }
    std::string Time(const SampleField *f) const { return Digits(Lcd(f->Y()).substr(size_t(f->X()), size_t(f->W()))); }
    // The sample of a time in the SMPTE counter (unbiased).
    long long At(int h, int m, int s, int f) const
    {
        int v[5] = {0, f, s, m, h};
        return theController->Counter(0)->GetSample(v, 0);
    }
};

TEST_F(TimeFieldTest, TypedDigitsFillFromTheFramesLikeACalculator)
{
    auto *f = new SampleField(1, 0, 0, 0, SampleField::kSmpte, 8);
    OpenFields({f});
    EXPECT_EQ(f->Selected(), 1);
    const char *shown[] = {"00000001"
                           "00",
                           "00000012"
                           "00",
                           "00000123"
                           "00",
                           "00001234"
                           "00",
                           "00012345"
                           "00",
                           "00123456"
                           "00",
                           "01234567"
                           "00",
                           "12345678"
                           "00",
                           "12345678"
                           "09",
                           "12345678"
                           "90"};
    for (int i = 0; i < 10; ++i) {
        Tap(Digit((i + 1) % 10 == 0 ? 0 : (i + 1) % 10 == 9 ? 9 : (i + 1) % 10));
        EXPECT_EQ(Time(f), shown[i]) << i;
    }
    Tap(Digit(5));
    EXPECT_EQ(Time(f), "1234567890");
    // The cursor went down with the selection, onto the subframes.
    EXPECT_EQ(f->Selected(), 0);
    EXPECT_EQ(theDisplay->Lcd()->CursorX(), 13);
}

TEST_F(TimeFieldTest, StepsSubFieldKeysAndTheRangeCheck)
{
    auto *before = new SampleField(0, 0, 1, 0, SampleField::kSmpte, 8);
    auto *f = new SampleField(1, 0, 0, 0, SampleField::kSmpte, 8);
    auto *page = OpenFields({before, f});
    page->SetField(1);
    f->SetSample(SampleNumber(At(0, 0, 59, 0)));
    Tap(kLeft);
    EXPECT_EQ(f->Selected(), 2);
    Tap(kUp);
    EXPECT_EQ(Time(f), "0001000000");
    f->SetSample(SampleNumber(At(23, 59, 59, 0)));
    Tap(kUp);
    EXPECT_EQ(Time(f), "0000000000");
    // "LEFT" up to the hours, then out of the field to the previous one.
    Tap(kLeft);
    Tap(kLeft);
    EXPECT_EQ(f->Selected(), 4);
    Tap(kLeft);
    EXPECT_EQ(page->CurField(), before);
    page->SetField(1);
    // A typed 75 in the seconds stays until the range check selects it.
    f->SelectField(2);
    Tap(Digit(7));
    Tap(Digit(5));
    f->SelectField(0);
    EXPECT_EQ(f->IsValidSample(), 0);
    EXPECT_EQ(f->Selected(), 2);
}

TEST_F(TimeFieldTest, SecondsPreferenceBarsZeroAndNegativeFeet)
{
    theController->Prefs()->DefaultField(1);
    auto *seconds = new SampleField(1, 0, 0, 0, SampleField::kSmpte, 8);
    OpenFields({seconds});
    EXPECT_EQ(seconds->Selected(), 2);
    Tap(kCancel);
    theController->Prefs()->DefaultField(0);

    // Both step keys on the bars-and-beats counter: the song's start.
    S()->StartTime(SampleNumber(SampleNumber::ZeroBias() + 48000));
    auto *bars = new SampleField(1, 0, 0, 0, SampleField::kBarsBeats, 8);
    OpenFields({bars});
    bars->SetSample(SampleNumber(480000));
    Press(kDown);
    Tap(kUp);
    Release(kDown);
    EXPECT_EQ((long long)bars->GetSample(), 48000);
    Tap(kCancel);

    // Feet of 9900 and more read as a position before the project's zero
    // footage: 9999 feet is one foot before it.
    auto *feet = new SampleField(1, 0, 0, 0, SampleField::kFeetFrames, 8);
    OpenFields({feet});
    feet->SetField(2, 0);
    const long long zero = feet->GetSample();
    feet->SetField(2, 1);
    const long long foot = feet->GetSample() - zero;
    ASSERT_GT(foot, 0);
    feet->SetField(2, 9999);
    EXPECT_EQ((long long)feet->GetSample(), zero - foot);
    feet->SetField(2, 9899);
    EXPECT_EQ((long long)feet->GetSample(), zero + 9899 * foot);
}

// A page that counts its accepts in the caller's counter (the page is
// gone once it accepted).
class TimePage : public SMPTEDialog {
public:
    explicit TimePage(int *accepted) : SMPTEDialog("TIME:", 0, 0, 0, 1), accepted(accepted) {}
    int Accept() override
    {
        ++*accepted;
        return SMPTEDialog::Accept();
    }

private:
    int *accepted;
};

TEST_F(TimeFieldTest, TimePagePresetInvalidTimeAndOffset)
{
    int accepted = 0;
    auto *page = new TimePage(&accepted);
    Open(page);
    EXPECT_EQ(Lcd(0), "TIME:           ");
    // A preset between frames comes back exactly until the entry is touched.
    const SampleNumber preset(SampleNumber::ZeroBias() + At(0, 1, 2, 3) + 7);
    page->SetSMPTE(preset);
    Tap(kLeft);
    Tap(kRight);
    EXPECT_EQ((long long)page->GetSample(), (long long)preset);
    Tap(kUp);
    EXPECT_EQ((long long)page->GetSample(), SampleNumber::ZeroBias() + At(0, 1, 2, 4));
    // "REWIND (FP)" and "FASTFWD (FP)" move between the sub-fields.
    Tap(kRewindFP);
    EXPECT_EQ(page->TimeField()->Selected(), 2);
    Tap(kFastFwdFP);
    EXPECT_EQ(page->TimeField()->Selected(), 1);
    // A bad time: "INVALID TIME", the page stays, the cursor on it.
    Tap(kRewindFP);
    Tap(Digit(7));
    Tap(Digit(5));
    Tap(kFastFwdFP);
    Tap(kEnter);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(ShownMessage(), "INVALID TIME/PRESS ANY BUTTON");
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_EQ(page->TimeField()->Selected(), 2);
    Tap(Digit(3));
    Tap(Digit(0));
    Tap(kEnter);
    EXPECT_EQ(accepted, 1);

    auto *offset = new TimePage(&accepted);
    offset->OffsetFlag(1);
    Open(offset);
    EXPECT_EQ((long long)offset->GetSample(), SampleNumber::ZeroBias());
    EXPECT_EQ(Digits(Lcd(1)), "0000000000");
}

class LocatePage : public dialogtest::BuiltFieldDialog {
public:
    explicit LocatePage(LocateIDField *f) : BuiltFieldDialog({f}) {}
    void Chosen(int id, int type) { chosen.push_back(std::to_string(id) + "/" + std::to_string(type)); }
    std::vector<std::string> chosen;
};

TEST_F(TimeFieldTest, LocateFieldMarkKeysChooseSync)
{
    S()->AddPoint(new LocatePoint(SampleNumber(SampleNumber::ZeroBias() + 100), -1, "", 0));
    S()->AddPoint(new LocatePoint(SampleNumber(SampleNumber::ZeroBias() + 200), -3, "", 0));
    S()->AddPoint(new LocatePoint(SampleNumber(SampleNumber::ZeroBias() + 300), -2, "", 0));
    S()->SortPoints();
    theController->LastLocateID(-1);
    theController->LastLocateType(0);
    auto *f = new LocateIDField(1, 0, 0, 4, 1);
    f->FuncPtr(&LocatePage::Chosen);
    auto *page = new LocatePage(f);
    Open(page);
    EXPECT_EQ(Lcd(0).substr(0, 3), "IN ");
    Press(86);
    Tap(87);
    Release(86);
    EXPECT_EQ(f->PointID(), -3);
    EXPECT_EQ(Lcd(0).substr(0, 5), "SYNC ");
    Press(87);
    Tap(86);
    Release(87);
    EXPECT_EQ(f->PointID(), -3);
    Tap(87);
    EXPECT_EQ(Lcd(0).substr(0, 4), "OUT ");
    // Each mark key chooses on its press: IN, then SYNC with IN held; OUT,
    // then SYNC with OUT held; OUT.
    EXPECT_EQ(page->chosen, (std::vector<std::string>{"-1/0", "-1/0", "-3/0", "-2/0", "-3/0", "-2/0"}));
}

}  // namespace
