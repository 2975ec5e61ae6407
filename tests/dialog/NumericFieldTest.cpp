// The numeric fields on a field dialog with the front-panel display: the
// calculator entry and the focus moves, the sign keys, steps at the
// bounds and with both step keys held, hexadecimal tops, and the kinds'
// track keys, lights, defined projects and paste points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/DialogKeysFixture.h"
#include "dialog/FieldDialogBuilder.h"
#include "dialog/NumericField.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"

namespace {

using namespace panelkey;

using dialogtest::Digit;

class NumericFieldTest : public dialogtest::FieldDialogTest {
protected:
    std::string Shown(const ::Field *f) const { return Lcd(f->Y()).substr(size_t(f->X()), size_t(f->W())); }
    int Light(unsigned code) const { return theDisplay->Led()->ButtonLight(code); }
};

TEST_F(NumericFieldTest, CalculatorEntryMovesTheFocusAndStartsAnew)
{
    auto *a = new NumericField(1, 0, 0, 3, 0, 0, 999, 2);
    auto *b = new NumericField(2, 8, 0, 3, 0, 0, 999, 2);
    auto *page = OpenFields({a, b});
    const char *shown[] = {"001", "012", "123"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(page->CurField(), a);
        Tap(Digit(i + 1));
        EXPECT_EQ(Shown(a), shown[i]);
    }
    EXPECT_EQ(page->CurField(), b);
    Tap(kRewindFP);
    EXPECT_EQ(page->CurField(), a);
    Tap(Digit(4));
    EXPECT_EQ(Shown(a), "004");
}

TEST_F(NumericFieldTest, AloneTheFieldKeepsTheFocusAndIgnoresDigitsOutOfRange)
{
    auto *a = new NumericField(1, 0, 0, 3, 0, 0, 999, 2);
    OpenFields({a});
    Tap(Digit(1));
    Tap(Digit(2));
    Tap(Digit(3));
    Tap(Digit(4));
    EXPECT_EQ(Shown(a), "123");
    Tap(kUp);
    EXPECT_EQ(Shown(a), "124");
    Tap(Digit(5));
    EXPECT_EQ(Shown(a), "005");

    auto *b = new NumericField(1, 0, 0, 3, 50, 10, 99, 2);
    OpenFields({b});
    Tap(Digit(5));
    EXPECT_EQ(b->Value(), 50);
}

TEST_F(NumericFieldTest, SignKeysAndBothStepKeys)
{
    struct Case {
        long value, minimum, maximum;
        int flags, width;
        std::vector<unsigned> keys;
        const char *shown;
        const char *name;
    } cases[] = {
        {0, -9999, 9999, 3, 5, {kMinus}, "-0000", "minus at zero"},
        {0, -9999, 9999, 3, 5, {kMinus, Digit(2)}, "-0002", "minus then 2"},
        {-7, -9999, 9999, 3, 5, {kPlus, Digit(2)}, "+0002", "plus then 2"},
        {999, 0, 999, 2, 3, {kUp}, "999", "up at the maximum"},
        {0, 0, 999, 2, 3, {kDown}, "000", "down at the minimum"},
        {4095, 0, 4095, 16, 3, {}, "fff", "hexadecimal fff"},
    };
    for (const auto &c : cases) {
        auto *f = new NumericField(1, 0, 0, c.width, c.value, c.minimum, c.maximum, c.flags);
        OpenFields({f});
        for (unsigned k : c.keys)
            Tap(k);
        EXPECT_EQ(Shown(f), c.shown) << c.name;
        Tap(kCancel);
    }
    // "UP" held and "DOWN" pressed: 0, or the bound nearest to it.
    struct Both {
        long value, minimum, maximum, expected;
        unsigned held, pressed;
    } both[] = {
        {55, 0, 999, 0, kUp, kDown},
        {55, 0, 999, 0, kDown, kUp},
        {55, 5, 999, 5, kUp, kDown},
        {-55, -99, -5, -5, kDown, kUp},
    };
    for (const auto &b : both) {
        auto *f = new NumericField(1, 0, 0, 4, b.value, b.minimum, b.maximum, 3);
        OpenFields({f});
        Press(b.held);
        Tap(b.pressed);
        Release(b.held);
        EXPECT_EQ(f->Value(), b.expected);
        Tap(kCancel);
    }
}

TEST_F(NumericFieldTest, RepeatingUpStepsFasterButNeverAboveTheWidth)
{
    auto *f = new NumericField(1, 0, 0, 3, 0, 0, 999999, 2);
    OpenFields({f});
    Press(kUp);
    std::vector<long> steps;
    long last = f->Value();
    for (int i = 0; i < 400 && f->Value() < 999999; ++i) {
        Tick();
        if (f->Value() != last)
            steps.push_back(f->Value() - last);
        last = f->Value();
    }
    Release(kUp);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 1);
    bool saw10 = false, saw100 = false;
    for (long s : steps) {
        EXPECT_LE(s, 100);
        saw10 |= s == 10;
        saw100 |= s == 100;
    }
    EXPECT_TRUE(saw10);
    EXPECT_TRUE(saw100);
}

TEST_F(NumericFieldTest, HexadecimalTopNeitherWrapsNorTakesANinthDigit)
{
    auto *f = new NumericField(1, 0, 0, 8, 0x7FFFFFF0, 0, 0x7FFFFFFE, 16);
    OpenFields({f});
    EXPECT_EQ(Shown(f), "7ffffff0");
    Press(kUp);
    for (int i = 0; i < 1500; ++i)
        Tick();
    Release(kUp);
    EXPECT_EQ(f->Value(), 0x7FFFFFFE);
    // The wheel near the top never lands below where it was.
    for (int turn : {1, 5, 40, -1}) {
        const long before = f->Value();
        f->Wheel(turn);
        if (turn > 0)
            EXPECT_GE(f->Value(), before) << turn;
        else
            EXPECT_LE(f->Value(), before) << turn;
        EXPECT_GE(f->Value(), 0x7FFFFF00) << turn;
    }
    // Eight digits fill the field; a ninth would leave the range (or, in
    // 32 bits, wrap back into it) and is ignored.
    const unsigned digits[] = {Digit(1), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), kLetterA + 5};
    for (unsigned d : digits)
        Tap(d);
    EXPECT_EQ(f->Value(), 0x1000000F);
    Tap(Digit(1));
    EXPECT_EQ(f->Value(), 0x1000000F);
    EXPECT_EQ(Shown(f), "1000000f");
}

TEST_F(NumericFieldTest, TrackSelectFieldAnswersValidTrackKeysAndLightsThem)
{
    // Alone, the field keeps the focus and its track's two keys stay lit.
    auto *alone = new TrackSelectField(1, 0, 0, 2, 48, 1, 0, 0);
    OpenFields({alone});
    EXPECT_EQ(Light(1), 1);
    Tap(5);
    EXPECT_EQ(alone->Value(), 5);
    EXPECT_EQ(Shown(alone), "05");
    EXPECT_EQ(Light(5), 1);
    EXPECT_EQ(Light(5 + 331), 1);
    EXPECT_EQ(Light(1), 0);
    Tap(kCancel);

    // A track key moves the focus on and sets the matched partner.
    auto *a = new TrackSelectField(1, 0, 0, 2, 48, 1, 0, 0);
    auto *b = new TrackSelectField(2, 4, 0, 2, 48, 1, 0, 1);
    auto *other = new TrackSelectField(3, 8, 0, 2, 48, 1, 0, 0);
    a->MatchField(other);
    auto *page = OpenFields({a, b, other});
    Tap(7);
    EXPECT_EQ(a->Value(), 7);
    EXPECT_EQ(other->Value(), 7);
    EXPECT_EQ(Shown(other), "07");
    EXPECT_EQ(page->CurField(), b);
    // A track the unit does not have: nothing.
    PhysicalChannelMask fewer;
    for (int t = 0; t < 24; ++t)
        fewer.SetTrack(t);
    engine->InstalledAudio(fewer);
    Tap(30);
    EXPECT_EQ(b->Value(), 1);
    EXPECT_EQ(page->CurField(), b);
    // With logicalOnly, a track above the unit's logical tracks: nothing.
    const int logical = theController->NumLogicalTracks(0);
    if (logical < 24) {
        Tap(unsigned(logical + 1));
        EXPECT_EQ(b->Value(), 1);
    }
    Tap(unsigned(logical < 24 ? logical : 24));
    EXPECT_EQ(b->Value(), logical < 24 ? logical : 24);
}

TEST_F(NumericFieldTest, TrackPairSelectFieldShowsAndLightsThePair)
{
    auto *f = new TrackPairSelectField(1, 0, 0, 5, 24, 2);
    OpenFields({f});
    EXPECT_EQ(Shown(f), " 5/ 6");
    std::vector<unsigned> lit;
    for (unsigned code = 1; code <= 48 + 331; ++code)
        if (Light(code) && (code <= 48 || code > 331))
            lit.push_back(code);
    EXPECT_EQ(lit, (std::vector<unsigned>{5, 6, 336, 337}));
    Tap(Digit(1));
    Tap(25);
    EXPECT_EQ(f->Value(), 2);
    Tap(24);
    EXPECT_EQ(f->Value(), 11);
    EXPECT_EQ(Shown(f), "23/24");
}

TEST_F(NumericFieldTest, PastePointFieldCountsToDone)
{
    auto *f = new PastePointField(1, 0, 0, 4);
    OpenFields({f});
    const char *shown[] = {"01/03", "02/03", "03/03", "DONE?"};
    for (const char *s : shown) {
        EXPECT_EQ(Lcd(0).substr(0, 5), s);
        Tap(kUp);
    }
    EXPECT_EQ(Lcd(0).substr(0, 5), "DONE?");
}

TEST_F(NumericFieldTest, DefinedProjectIDFieldStepsOnlyToDefinedProjects)
{
    ::System *system = theController->System();
    ASSERT_NE(system, nullptr);
    for (int n = 1; n < 1000; ++n)
        system->Projects()->GetProject(n)->Time(0);
    for (int n : {3, 40, 41, 90})
        system->Projects()->GetProject(n)->Time(1000 + unsigned(n));
    theController->Prefs()->CurProject(40);
    auto *f = new DefinedProjectIDField(1, 0, 0, 3);
    OpenFields({f});
    EXPECT_EQ(Shown(f), "040");
    Tap(kUp);
    EXPECT_EQ(f->Value(), 41);
    Tap(kUp);
    EXPECT_EQ(f->Value(), 90);
    // The highest defined project stays on "UP".
    Tap(kUp);
    EXPECT_EQ(f->Value(), 90);
    // A wheel turn of 20 moves only to the next defined project.
    f->Wheel(-20);
    EXPECT_EQ(f->Value(), 41);
    f->Wheel(-20);
    EXPECT_EQ(f->Value(), 40);
    f->Wheel(-20);
    EXPECT_EQ(f->Value(), 3);
    Tap(kDown);
    EXPECT_EQ(f->Value(), 3);
    // Digits may enter a project that is not defined.
    Tap(Digit(5));
    EXPECT_EQ(f->Value(), 5);
}

// The vari-speed page's side of the factor field, as a double that writes
// down what it was asked.
class FactorPage : public VariSpeedFactor {
public:
    long LimitFactor(long factor) override
    {
        calls += "limit " + std::to_string(factor) + ";";
        return factor > 5000 ? 5000 : factor;
    }
    void SetFactor(long factor, int flags) override
    {
        calls += "set " + std::to_string(factor) + " " + std::to_string(flags) + ";";
    }
    std::string calls;
};

TEST_F(NumericFieldTest, VariSpeedFactorFieldLimitsThenSetsTheFactor)
{
    FactorPage page;
    VariSpeedFactorField::Listener(&page);
    auto *f = new VariSpeedFactorField(1, 0, 0, 7, 0, -99999, 99999, 3);
    f->DecimalPoint(2);
    OpenFields({f});
    EXPECT_EQ(Shown(f), "+000.00");
    f->SetValue(7000);
    EXPECT_EQ(page.calls, "limit 7000;set 5000 0;");
    EXPECT_EQ(Shown(f), "+050.00");
    VariSpeedFactorField::Listener(nullptr);
    f->SetValue(7000);
    EXPECT_EQ(f->Value(), 7000);
}

}  // namespace
