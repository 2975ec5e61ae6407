// The time field's editing engine on SMPTE tables (25 frames): calculator
// entry across the sub-fields, steps and wheel moves with carries, the
// refusal at the top and the zero crossing of signed offsets. The property
// tests judge random single-unit moves against plain arithmetic in
// subframes: signed with refusal at the top for offsets, modulo one day for
// full positions.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "dialog/SubFieldEntry.h"

namespace {

constexpr int kFps = 25;
enum { kSubs = 0, kFrames = 1, kSecs = 2, kMins = 3, kHours = 4 };

// The SMPTE counter's layout: five two-digit sub-fields, or four without
// hours for the offset format, three columns further left.
subfield::Table SmpteTable(bool offset)
{
    subfield::Table t;
    t.count = offset ? 4 : 5;
    const int columns[5] = {13, 10, 7, 4, 1};
    const int maxima[5] = {99, kFps - 1, 59, 59, 23};
    for (int i = 0; i < t.count; ++i) {
        t.digits[i] = 2;
        t.columns[i] = columns[i] - (offset ? 3 : 0);
        t.minima[i] = 0;
        t.maxima[i] = maxima[i];
    }
    return t;
}

subfield::Entry Smpte(bool offset, int h, int m, int s, int f, int sub, int selected)
{
    subfield::Entry e;
    e.Layout(SmpteTable(offset));
    e.SignedOffset(offset);
    const int v[5] = {sub, f, s, m, h};
    for (int i = 0; i < e.Count(); ++i)
        e.Value(i, v[i]);
    e.Select(selected);
    return e;
}

std::string Text(const subfield::Entry &e)
{
    char buf[32];
    if (e.Count() == 5)
        snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d.%02d", e.Value(4), e.Value(3), e.Value(2), e.Value(1),
                 e.Value(0));
    else
        snprintf(buf, sizeof buf, "%s%02d:%02d:%02d.%02d", e.Negative() ? "-" : "", e.Value(3), e.Value(2), e.Value(1),
                 e.Value(0));
    return buf;
}

// Subframes of a value, signed.
long long Subframes(const subfield::Entry &e)
{
    const long long unit[5] = {1, 100, 100LL * kFps, 6000LL * kFps, 360000LL * kFps};
    long long n = 0;
    for (int i = 0; i < e.Count(); ++i)
        n += e.Value(i) * unit[i];
    return e.Negative() ? -n : n;
}

TEST(SubFieldEntry, StepsCarryAndWrapAsTheFieldEdgeCasesSay)
{
    struct Case {
        const char *name;
        subfield::Entry entry;
        int step;
        bool accepted;
        const char *expected;
    } cases[] = {
        {"seconds up carries into the minutes", Smpte(false, 0, 0, 59, 0, 0, kSecs), 1, true, "00:01:00:00.00"},
        {"the full format wraps at one day", Smpte(false, 23, 59, 59, 0, 0, kSecs), 1, true, "00:00:00:00.00"},
        {"down from zero wraps to the day's end", Smpte(false, 0, 0, 0, 0, 0, kFrames), -1, true, "23:59:59:24.00"},
        {"a fast step over the top carries one", Smpte(false, 0, 0, 0, 20, 0, kFrames), 10, true, "00:00:01:00.00"},
        {"a negative offset crosses zero upward", Smpte(true, 0, 0, 0, 0, 30, kFrames), 0, true, "00:00:00.70"},
        {"the largest minutes refuse a step up", Smpte(true, 0, 59, 0, 0, 0, kMins), 1, false, "59:00:00.00"},
        {"a positive offset crosses zero downward", Smpte(true, 0, 0, 0, 0, 30, kFrames), -1, true, "-00:00:00.70"},
    };
    // The negative case starts negative.
    cases[4].entry.Negative(true);
    cases[4].step = 1;
    for (auto &c : cases) {
        EXPECT_EQ(c.entry.Step(c.step), c.accepted) << c.name;
        EXPECT_EQ(Text(c.entry), c.expected) << c.name;
    }
}

TEST(SubFieldEntry, DigitsFillUpwardThenDownwardLikeACalculator)
{
    subfield::Entry e = Smpte(false, 9, 9, 9, 9, 9, kFrames);
    const char *shown[] = {
        "09:09:09:01.09", "09:09:09:12.09", "09:09:01:23.09", "09:09:12:34.09", "09:01:23:45.09",
        "09:12:34:56.09", "01:23:45:67.09", "12:34:56:78.09", "12:34:56:78.09", "12:34:56:78.90",
    };
    const int digits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(e.Digit(digits[i])) << i;
        // The ninth digit clears the subframes and enters 9 at their right.
        EXPECT_EQ(Text(e), shown[i]) << i;
        EXPECT_EQ(e.Selected(), i < 8 ? kFrames : kSubs) << i;
    }
    // An eleventh digit changes nothing until the entry ends.
    EXPECT_FALSE(e.Digit(5));
    EXPECT_EQ(Text(e), "12:34:56:78.90");
    e.EndEntry();
    EXPECT_TRUE(e.Digit(5));
    EXPECT_EQ(Text(e), "12:34:56:78.05");
}

TEST(SubFieldEntry, TypedValuesAreNotRangeCheckedUntilAsked)
{
    subfield::Entry e = Smpte(false, 0, 0, 0, 0, 0, kSecs);
    EXPECT_EQ(e.FirstOutOfRange(), -1);
    e.Digit(7);
    e.Digit(5);
    EXPECT_EQ(e.Value(kSecs), 75);
    EXPECT_EQ(e.FirstOutOfRange(), kSecs);
}

TEST(SubFieldEntry, WheelRollsOverLikeAnOdometer)
{
    subfield::Entry e = Smpte(false, 0, 0, 0, kFps - 1, 0, kFrames);
    // The wheel counter stops one beyond the end: its target is 25.
    EXPECT_TRUE(e.WheelTo(kFps));
    EXPECT_EQ(Text(e), "00:00:01:00.00");
    EXPECT_TRUE(e.WheelTo(-1));
    EXPECT_EQ(Text(e), "00:00:00:24.00");
    // The wheel ends a typed entry without reselecting.
    e.Select(kSecs);
    e.Digit(3);
    EXPECT_TRUE(e.WheelTo(4));
    EXPECT_EQ(e.Selected(), kSecs);
    EXPECT_EQ(e.Typed(), 0);
    EXPECT_EQ(Text(e), "00:00:04:24.00");
}

// Random single-unit moves on every sub-field against signed subframes.
TEST(SubFieldEntry, OffsetMovesAreSignedArithmeticRefusedAtTheTop)
{
    const long long unit[4] = {1, 100, 100LL * kFps, 6000LL * kFps};
    const long long top = 59 * unit[3] + 59 * unit[2] + (kFps - 1) * unit[1] + 99;
    std::mt19937 rng(1234);
    for (int run = 0; run < 200; ++run) {
        subfield::Entry e = Smpte(true, 0, int(rng() % 60), int(rng() % 60), int(rng() % kFps), int(rng() % 100), 0);
        e.Negative(rng() % 2);
        if (run % 3 == 0) {
            // Near the ends, where the refusal and the crossing happen.
            for (int i = 0; i < 4; ++i)
                e.Value(i, run % 2 ? 0 : SmpteTable(true).maxima[i]);
        }
        for (int move = 0; move < 50; ++move) {
            const int k = int(rng() % 4);
            const int dir = rng() % 2 ? 1 : -1;
            e.Select(k);
            const long long before = Subframes(e);
            const long long expected = before + dir * unit[k];
            bool accepted = rng() % 2 ? e.Step(dir) : e.WheelTo(e.Value(k) + (e.Negative() ? -dir : dir));
            if (expected > top || expected < -top) {
                EXPECT_FALSE(accepted);
                EXPECT_EQ(Subframes(e), before);
            } else {
                EXPECT_TRUE(accepted);
                EXPECT_EQ(Subframes(e), expected) << Text(e) << " move " << dir << " on " << k;
            }
            ASSERT_EQ(e.FirstOutOfRange(), -1) << Text(e);
        }
    }
}

TEST(SubFieldEntry, PositionMovesWrapModuloOneDay)
{
    const long long unit[5] = {1, 100, 100LL * kFps, 6000LL * kFps, 360000LL * kFps};
    const long long day = 24 * unit[4];
    std::mt19937 rng(99);
    subfield::Entry e = Smpte(false, 23, 59, 59, kFps - 1, 99, 0);
    for (int move = 0; move < 5000; ++move) {
        const int k = int(rng() % 5);
        const int dir = rng() % 2 ? 1 : -1;
        e.Select(k);
        const long long expected = ((Subframes(e) + dir * unit[k]) % day + day) % day;
        if (rng() % 2)
            EXPECT_TRUE(e.Step(dir));
        else
            EXPECT_TRUE(e.WheelTo(e.Value(k) + dir));
        ASSERT_EQ(Subframes(e), expected) << Text(e);
    }
}

}  // namespace
