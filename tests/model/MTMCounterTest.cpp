/*
 * Tests a counter that splits samples into bars, beats and clocks. With the default meter a bar
 * has 4 beats, and a beat has 96 clocks and lasts 24000 samples at 48000 Hz. Values are five ints:
 * clock, beat, bar, a field that is 0 throughout, and the number of the 999-bar span. Positions
 * start at bar 1, beat 1, clock 1 and are measured from the context's start time, while lengths
 * start at 0 and ignore it. Meter changes are followed by Recalc before results are read.
 */
#include "model/MTMCounter.h"

#include "CounterTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> V(const int *v) { return {v, v + 5}; }

class MTMCounterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        counter.Context(&ctx);
        counter.SampleRate(48000);
    }
    TestContext ctx;
    MTMCounter counter;
};

TEST_F(MTMCounterTest, DefaultsAndMeter)
{
    MTMCounter fresh;
    EXPECT_EQ(fresh.Span(), 95904000);
    EXPECT_EQ(fresh.Field0Minimum(), 1);
    EXPECT_EQ(fresh.TopUnits(), 999);
    EXPECT_EQ(fresh.UnitsPerSpan(), 999 * 4);

    EXPECT_EQ(counter.Span(), 95904000);
    EXPECT_EQ(counter.UnitSamples(), 24000);
    EXPECT_EQ(counter.Field0Minimum(), 1);
    EXPECT_EQ(counter.TextWidth(0), 8);
    EXPECT_EQ(counter.FieldCount(0), 3);

    counter.BeatsPerBar(12);
    counter.Recalc();
    EXPECT_EQ(counter.BeatDigits(), 2);
    EXPECT_EQ(counter.UnitsPerSpan(), 999 * 12);
    EXPECT_EQ(counter.TextWidth(0), 9);

    counter.BeatsPerWholeNote(3);
    counter.Recalc();
    // A whole note holds 4 * 96 = 384 clocks, so a third of it has 128, which also widens the
    // clock field to three digits.
    EXPECT_EQ(counter.ClocksPerBeat(), 128);
    EXPECT_EQ(counter.ClockDigits(), 3);
    EXPECT_EQ(counter.ClocksPerBar(), 128 * 12);
    // A dotted beat at 120 a minute is still half a second.
    EXPECT_EQ(counter.UnitSamples(), 24000);

    // Nonsense tempo and meter from a damaged song stay usable.
    counter.BeatsPerBar(0);
    counter.BeatsPerWholeNote(0);
    counter.BeatsPerTenMinutes(-5);
    counter.Recalc();
    int v[5];
    // The exact fallback is left open here; what counts is a positive span and a bar number of at
    // least 1.
    counter.SetSample(123456789, v, 0);
    EXPECT_GT(counter.Span(), 0);
    EXPECT_GE(v[2], 1);
}

TEST_F(MTMCounterTest, PositionsCountFromTheProjectStart)
{
    int v[5];
    counter.SetSample(0, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_EQ(Formatted(counter, 0, 8), "  1:1.01");

    ctx.startTime = 48000;
    counter.SetSample(48000 + 24000 + 250, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{2, 2, 1, 0, 0}));
    EXPECT_EQ(counter.GetSample(v, 0), 48000 + 24000 + 250);

    // One sample before the start: the last clock of bar 999, a span back.
    counter.SetSample(48000 - 1, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{96, 4, 999, 0, -1}));
    // The value holds whole clocks only, so the way back gives the beginning of that clock, 250
    // samples before the start rather than 1.
    EXPECT_EQ(counter.GetSample(v, 0), 48000 - 250);

    // Lengths count from 0 and ignore the start.
    counter.SetSample(24000, v, 1);
    EXPECT_EQ(V(v), (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_EQ(counter.GetSample(v, 1), 24000);

    // Far from the start (beyond 2^31 samples) whole spans are counted.
    long long far = 48000 + 3 * 95904000LL + 2 * 96000 + 24000;
    counter.SetSample(far, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{1, 2, 3, 0, 3}));
    EXPECT_EQ(counter.GetSample(v, 0), far);
    // The product is 2877120000, more than a 32-bit signed int can hold, so it is computed as long
    // long.
    far = 48000 + 30 * 95904000LL;
    counter.SetSample(far, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{1, 1, 1, 0, 30}));
}

TEST_F(MTMCounterTest, TotalCounts)
{
    int v[5];
    // The total counts beats from 0: 5 = 1 * 4 + 1, shown as bar 2, beat 2 for a position and as 1
    // bar, 1 beat for a length.
    EXPECT_EQ(counter.SetTotalCount(5, v, 0), 2);
    EXPECT_EQ(V(v), (std::vector<int>{1, 2, 2, 0, 0}));
    EXPECT_EQ(counter.GetTotalCount(v, 0), 5);
    counter.SetTotalCount(5, v, 1);
    EXPECT_EQ(V(v), (std::vector<int>{0, 1, 1, 0, 0}));
    counter.SetTotalCount(-1, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{1, 4, 999, 0, -1}));
    EXPECT_EQ(counter.GetTotalCount(v, 0), -1);

    int a[5] = {1, 4, 1, 0, 0};  // bar 1 beat 4
    int b[5] = {0, 1, 0, 0, 0};  // one beat
    // Adds the length b to the position a and leaves the sum in a; the fifth beat carries into bar
    // 2.
    counter.Add(a, b, 0, 1);
    EXPECT_EQ(V(a), (std::vector<int>{1, 1, 2, 0, 0}));
}

TEST_F(MTMCounterTest, TextInEveryMode)
{
    int v[5] = {45, 3, 12, 0, 0};
    struct Row {
        int show, mode;
        const char *text;
    } rows[] = {
        {1, 0, " 12:3.45"}, {0, 0, " 12:3   "},    {0, 9, " 12:3   "}, {1, 6, " 12:3.45"}, {0, 6, " 12:3   "},
        {1, 1, " 12:3.45"}, {0, 1, " 12:3"},       {1, 2, " 12:3"},    {1, 3, " 12"},      {1, 4, " 12"},
        {1, 5, " 12"},      {1, 7, "    12:3.45"}, {0, 7, "    12:3"}, {0, 8, " 12:3.45"},
    };
    // Mode 7 widens the bar to six places, and mode 8 shows the clocks whatever showSubframes
    // says. Modes 0, 6 and 9 put blanks where hidden clocks would stand; modes 1 and 7 leave them
    // off.
    for (const Row &r : rows) {
        ctx.showSubframes = r.show;
        EXPECT_EQ(TextOf(counter, v, r.mode), r.text) << "show " << r.show << " mode " << r.mode;
    }
    ctx.showSubframes = 1;
    int one[5] = {1, 1, 1, 0, 0};
    EXPECT_EQ(TextOf(counter, one, 7), "     1:1.01");
    int big[5] = {1, 1, 345, 0, 0};
    EXPECT_EQ(TextOf(counter, big, 7), "   345:1.01");

    // Wider fields with 12 beats a bar and 128 clocks a beat.
    counter.BeatsPerBar(12);
    counter.BeatsPerWholeNote(3);
    counter.Recalc();
    int w[5] = {7, 11, 2, 0, 0};
    EXPECT_EQ(TextOf(counter, w, 8), "  2:11.007");
    ctx.showSubframes = 0;
    EXPECT_EQ(TextOf(counter, w, 0), "  2:11    ");
}

TEST_F(MTMCounterTest, FieldLayout)
{
    struct Row {
        int field, mode, column, width, min, max;
        const char *label;
    } rows[] = {
        {0, 0, 7, 2, 1, 96, "Clks"}, {1, 0, 4, 1, 1, 4, "Beats"}, {2, 0, 2, 3, 1, 999, "Bars"},
        {0, 1, 7, 2, 0, 95, "Clks"}, {1, 1, 4, 1, 0, 3, "Beats"}, {2, 1, 2, 3, 0, 998, "Bars"},
        {3, 0, 0, 0, 0, 0, ""},
    };
    // Mode 0 gives position ranges counted from 1 and mode 1 length ranges from 0, so the top
    // clock is 96 or 95.
    for (const Row &r : rows) {
        FieldLayout f = Field(counter, r.field, r.mode);
        EXPECT_EQ(f.column, r.column) << r.field << '/' << r.mode;
        EXPECT_EQ(f.width, r.width) << r.field << '/' << r.mode;
        EXPECT_EQ(f.min, r.min) << r.field << '/' << r.mode;
        EXPECT_EQ(f.max, r.max) << r.field << '/' << r.mode;
        EXPECT_EQ(f.label, r.label) << r.field << '/' << r.mode;
    }
}

TEST_F(MTMCounterTest, FormatWidthAndSnapping)
{
    EXPECT_EQ(Width(counter, 0), "999 Bars");
    EXPECT_EQ(Width(counter, 14 * 24000), "4 Bars");  // three and a half bars
    EXPECT_EQ(Width(counter, 13 * 24000), "3 Bars");  // three and a quarter
    EXPECT_EQ(Width(counter, 24000), "1 Beat");
    EXPECT_EQ(Width(counter, 3 * 24000), "3 Beats");
    // 95880000 samples are 998.75 bars, which rounds to 999, and the double span stays at 999 too.
    EXPECT_EQ(Width(counter, 95904000 - 24000), "999 Bars");  // rounds up to the span
    EXPECT_EQ(Width(counter, 95904000LL * 2), "999 Bars");

    ctx.startTime = 1000;
    EXPECT_EQ(counter.SnapBackward(1000 + 24000 + 5000), 1000 + 24000);
    EXPECT_EQ(counter.SnapNearest(1000 + 24000 + 13000), 1000 + 48000);
    EXPECT_EQ(counter.SnapForward(1000 + 24000), 1000 + 24000);
    EXPECT_EQ(counter.SnapForward(1000 + 24016), 1000 + 48000);
    // SnapFrom measures the beat grid from its second argument, 500, instead of the context's
    // start time.
    EXPECT_EQ(counter.SnapFrom(500 + 2 * 24000 + 16, 500), 500 + 3 * 24000);
}

TEST_F(MTMCounterTest, RemainingTimeAndPacking)
{
    char buf[SampleCounter::kTextSize];
    unsigned long hour = 48000UL * 3600 / 1024;
    EXPECT_EQ(counter.Samples2Units(25 * hour, buf), 1500);
    EXPECT_STREQ(buf, "25:00:00");
    ctx.rate = 3;
    EXPECT_EQ(counter.Samples2Units(0, buf), 0);
    EXPECT_STREQ(buf, "00;00;00");

    // This counter does no packing: the result is 0 and unpacking leaves the array alone, so it is
    // filled beforehand with values that would show a change.
    int v[5] = {3, 2, 1, 0, 0};
    EXPECT_EQ(counter.ValueToInt(v), 0);
    counter.IntToValue(0x12345678, v);
    EXPECT_EQ(V(v), (std::vector<int>{3, 2, 1, 0, 0}));
}

}  // namespace
