/*
 * Checks a time-of-day sample counter: how it turns sample positions into hours, minutes, seconds,
 * frames and subframes and back, prints and labels those fields, snaps to frame edges and packs or
 * adds field values. The fixture gives the counter a context and then a 48000 rate, and the tests
 * steer it afterwards by writing to that context. Field arrays run from the smallest unit up, so
 * index 0 is subframes and index 4 is hours, the reverse of the printed order. Most expected
 * numbers rest on 30 frames a second: 1600 samples a frame and 16 samples a subframe.
 */
#include "model/SMPTECounter.h"

#include "CounterTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SMPTECounterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        counter.Context(&ctx);
        counter.SampleRate(48000);
    }
    // Declared before the counter, which is given its address, so it is destroyed after the
    // counter.
    TestContext ctx;
    SMPTECounter counter;
};

TEST_F(SMPTECounterTest, RecalcDerivesSpanAndUnit)
{
    // With no context and no rate set, the counter already has a rate and a frame size, but its
    // span is still zero.
    SMPTECounter fresh;
    EXPECT_EQ(fresh.SampleRate(), 48000);
    EXPECT_EQ(fresh.Span(), 0);
    EXPECT_EQ(fresh.UnitSamples(), 1600);

    EXPECT_EQ(counter.Span(), 48000LL * 86400);
    EXPECT_EQ(counter.UnitSamples(), 1600);
    EXPECT_EQ(counter.TopUnits(), 24);
    EXPECT_EQ(counter.UnitsPerSpan(), 30 * 86400);
    EXPECT_EQ(counter.Field0Minimum(), 0);

    ctx.rate = 1;
    // Setting the rate recomputes the derived sizes from the context's current frame rate: 44100 /
    // 25 gives 1764 samples a frame.
    counter.SampleRate(44100);
    EXPECT_EQ(counter.UnitSamples(), 1764);
    EXPECT_EQ(counter.UnitsPerSpan(), 25 * 86400);
    // A rate of zero is refused rather than dividing by it later.
    counter.SampleRate(0);
    EXPECT_EQ(counter.SampleRate(), 44100);
}

TEST_F(SMPTECounterTest, ConvertsFromSampleZero)
{
    int v[5];
    counter.SetSample(48000, v, 0);
    EXPECT_EQ((std::vector<int>{v, v + 5}), (std::vector<int>{0, 0, 1, 0, 0}));
    // Positions and lengths convert alike, from sample 0.
    ctx.startTime = 96000;
    // One second, one frame and one subframe. The start time of 96000 set above must not shift the
    // result.
    counter.SetSample(48000 + 1600 + 16, v, 1);
    EXPECT_EQ((std::vector<int>{v, v + 5}), (std::vector<int>{1, 1, 1, 0, 0}));
    // Before sample 0 the clock wraps to the end of the day.
    counter.SetSample(-1600, v, 0);
    EXPECT_EQ((std::vector<int>{v, v + 5}), (std::vector<int>{0, 29, 59, 59, 23}));

    int t[5] = {5, 4, 3, 2, 1};
    long long s = counter.GetSample(t, 0);
    // 01:02:03 is 3723 seconds, then 4 frames and 5 subframes of 16 samples, which make the 80.
    EXPECT_EQ(s, (3723LL * 30 + 4) * 1600 + 80);
    counter.SetSample(s, v, 0);
    EXPECT_EQ((std::vector<int>{v, v + 5}), (std::vector<int>{5, 4, 3, 2, 1}));

    // A length argument above 31999 is the rate to convert at.
    int second[5] = {0, 0, 1, 0, 0};
    EXPECT_EQ(counter.GetSample(second, 44100), 44100);
    // 31999 is the largest argument still not taken as a rate, so one second stays at the
    // counter's own 48000.
    EXPECT_EQ(counter.GetSample(second, 31999), 48000);
    // Fields out of range are clamped as bytes, not trusted.
    int wild[5] = {250, 99, 99, 99, 99};
    // The fields clamp to 23:59:59:29 and subframe 99; 86399 is the last second of the day.
    EXPECT_EQ(counter.GetSample(wild, 0), (86399LL * 30 + 29) * 1600 + 99 * 16);
}

TEST_F(SMPTECounterTest, TextInEveryMode)
{
    int v[5] = {5, 4, 3, 2, 1};
    // In mode 0, hidden subframes leave three spaces so the text keeps its 14 columns, while modes
    // 1 and 7 drop them outright. Jogging shows them again, and mode 8 shows them whatever the
    // settings.
    struct Row {
        int rate, show, jog, mode;
        const char *text;
    } rows[] = {
        {5, 1, 0, 8, "01:02:03:04.05"}, {5, 1, 0, 2, "01:02:03:04"},     {5, 1, 0, 6, "02:03:04.05"},
        {5, 1, 0, 3, "03:04"},          {5, 1, 0, 4, "02:03"},           {5, 1, 0, 5, "01:02"},
        {5, 1, 0, 0, "01:02:03:04.05"}, {5, 0, 0, 0, "01:02:03:04   "},  {5, 0, 1, 0, "01:02:03:04.05"},
        {5, 0, 0, 9, "01:02:03:04   "}, {5, 0, 0, -1, "01:02:03:04   "}, {5, 1, 0, 1, "01:02:03:04.05"},
        {5, 0, 0, 1, "01:02:03:04"},    {5, 0, 0, 7, "01:02:03:04"},     {5, 0, 1, 7, "01:02:03:04.05"},
        {5, 0, 0, 8, "01:02:03:04.05"}, {3, 1, 0, 2, "01;02;03;04"},     {3, 1, 0, 6, "02;03;04.05"},
        {3, 1, 0, 8, "01;02;03;04.05"}, {3, 1, 0, 3, "03:04"},           {4, 1, 0, 8, "01;02;03;04.05"},
        {7, 0, 0, 0, "01;02;03;04   "}, {2, 1, 0, 8, "01:02:03:04.05"},  {6, 1, 0, 2, "01:02:03:04"},
    };
    for (const Row &r : rows) {
        ctx.rate = r.rate;
        ctx.showSubframes = r.show;
        ctx.jog = r.jog;
        EXPECT_EQ(TextOf(counter, v, r.mode), r.text)
            << "rate " << r.rate << " show " << r.show << " jog " << r.jog << " mode " << r.mode;
    }
    ctx.rate = 5;
    ctx.showSubframes = 1;
    EXPECT_EQ(Formatted(counter, (3723LL * 30 + 4) * 1600 + 80, 8), "01:02:03:04.05");
    EXPECT_EQ(counter.TextWidth(0), 14);
    EXPECT_EQ(counter.TextWidth(6), 11);
    EXPECT_EQ(counter.FieldCount(0), 5);
    EXPECT_EQ(counter.FieldCount(6), 4);
}

TEST_F(SMPTECounterTest, FieldLayout)
{
    // The column is that of the field's last digit, counted from zero: in "01:02:03:04.05" the
    // hours end at 1 and the subframes at 13. Fields outside the layout give zeros and an empty
    // label.
    struct Row {
        int field, mode, column, width, min, max;
        const char *label;
    } rows[] = {
        {0, 0, 13, 2, 0, 99, "Subs"}, {1, 0, 10, 2, 0, 29, "Frms"}, {2, 0, 7, 2, 0, 59, "Secs"},
        {3, 0, 4, 2, 0, 59, "Mins"},  {4, 0, 1, 2, 0, 23, "Hrs"},   {0, 6, 10, 2, 0, 99, "Subs"},
        {3, 6, 1, 2, 0, 59, "Mins"},  {5, 0, 0, 0, 0, 0, ""},       {-1, 0, 0, 0, 0, 0, ""},
    };
    for (const Row &r : rows) {
        FieldLayout f = Field(counter, r.field, r.mode);
        EXPECT_EQ(f.column, r.column) << r.field << '/' << r.mode;
        EXPECT_EQ(f.width, r.width) << r.field << '/' << r.mode;
        EXPECT_EQ(f.min, r.min) << r.field << '/' << r.mode;
        EXPECT_EQ(f.max, r.max) << r.field << '/' << r.mode;
        EXPECT_EQ(f.label, r.label) << r.field << '/' << r.mode;
    }
    ctx.rate = 1;
    // The frame limit follows the context's rate at once, with no new call to set the sample rate.
    EXPECT_EQ(Field(counter, 1, 0).max, 24);
    ctx.rate = 6;
    EXPECT_EQ(Field(counter, 1, 0).max, 23);
    // Without a label pointer the other outputs are still written.
    int column = -1;
    counter.SetField(2, &column, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(column, 7);
}

TEST_F(SMPTECounterTest, FormatWidthNamesTheLargestUnit)
{
    // Hours, minutes and seconds round to nearest with halves going up, so 90 seconds is 2 minutes
    // and 89 is 1. Frames are cut instead: 7 and a half reads as 7. Zero and whole multiples of a
    // day read as 24 hours.
    struct Row {
        long long width;
        const char *text;
    } rows[] = {
        {90LL * 48000, "2 Mins"},
        {1600, "1 Frm"},
        {0, "24 Hrs"},
        {48000LL * 86400, "24 Hrs"},
        {48000LL * 86400 * 3, "24 Hrs"},
        {89LL * 48000, "1 Min"},
        {30LL * 48000, "30 Secs"},
        {48000 + 15 * 1600, "2 Secs"},
        {48000 + 14 * 1600, "1 Sec"},
        {7 * 1600 + 800, "7 Frms"},
        {(2 * 3600 + 40 * 60) * 48000LL, "3 Hrs"},
        {(23 * 3600 + 59 * 60) * 48000LL, "24 Hrs"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Width(counter, r.width), r.text) << r.width;
}

TEST_F(SMPTECounterTest, SnapsToFrames)
{
    morva::test::LogCapture log;
    EXPECT_EQ(counter.SnapBackward(48000 + 800), 48000);
    // The log prints the sample in hex and the fields from hours down: 48800 is bea0, and the 800
    // samples past the second are 50 subframes.
    EXPECT_EQ(log.Count("SnapBack: +++ 00000bea0 [00 00 01 00 50]"), 1) << log.Text();
    EXPECT_EQ(log.Count("SnapBack: --- 00000bb80 [00 00 01 00 00]"), 1) << log.Text();
    EXPECT_EQ(counter.SnapBackward(48000), 48000);
    EXPECT_EQ(counter.SnapForward(48000), 48000);
    EXPECT_EQ(counter.SnapForward(48000 + 16), 48000 + 1600);
    EXPECT_EQ(counter.SnapNearest(48000 + 700), 48000);
    EXPECT_EQ(counter.SnapNearest(48000 + 900), 48000 + 1600);
    // From a reference: up to whole frames after it.
    EXPECT_EQ(counter.SnapFrom(1000 + 3 * 1600 + 16, 1000), 1000 + 4 * 1600);
    EXPECT_EQ(counter.SnapFrom(1000 + 3 * 1600, 1000), 1000 + 3 * 1600);
    // A card that moves cue boundaries moves the forward snap with them.
    ctx.cueOffset = 16;
    // 48000 is a frame edge and stayed put above; with the offset it goes on to the next frame.
    EXPECT_EQ(counter.SnapForward(48000), 48000 + 1600);
}

TEST_F(SMPTECounterTest, RemainingTimeBeyondADay)
{
    char buf[SampleCounter::kTextSize];
    // Lengths here are in units of 1024 samples, and an hour is exactly 168750 of them. The call
    // returns whole minutes, and its hours run past 24 instead of wrapping.
    unsigned long hour = 48000UL * 3600 / 1024;
    EXPECT_EQ(counter.Samples2Units(25 * hour, buf), 1500);
    EXPECT_STREQ(buf, "25:00:00");
    EXPECT_EQ(counter.Samples2Units(24 * hour, buf), 1440);
    EXPECT_STREQ(buf, "24:00:00");
    EXPECT_EQ(counter.Samples2Units(hour * 3 / 2, buf), 90);
    EXPECT_STREQ(buf, "01:30:00");
    EXPECT_EQ(counter.Samples2Units(0, buf), 0);
    EXPECT_STREQ(buf, "00:00:00");
    ctx.rate = 4;
    counter.Samples2Units(375, buf);  // 375 units of 1024 samples: 8 seconds
    EXPECT_STREQ(buf, "00;00;08");
}

TEST_F(SMPTECounterTest, PackingAndArithmetic)
{
    int v[5] = {5, 4, 3, 2, 1};
    // One byte a field, hours in the top byte and frames in the lowest; subframes are left out.
    EXPECT_EQ(counter.ValueToInt(v), 0x01020304);
    int u[5] = {9, 9, 9, 9, 9};
    // The bytes 17, 20, 3B and 1D are 23, 32, 59 and 29. The nines show that every field is
    // written, subframes being set to zero.
    counter.IntToValue(0x17203B1D, u);
    EXPECT_EQ((std::vector<int>{u, u + 5}), (std::vector<int>{0, 29, 59, 32, 23}));

    EXPECT_EQ(counter.GetTotalCount(v, 0), 3723 * 30 + 4);
    int w[5];
    // A count of -1 wraps to the last frame of the day.
    EXPECT_EQ(counter.SetTotalCount(-1, w, 0), 23);
    EXPECT_EQ((std::vector<int>{w, w + 5}), (std::vector<int>{0, 29, 59, 59, 23}));

    int a[5] = {0, 20, 59, 0, 0};
    int b[5] = {0, 15, 0, 0, 0};
    // The sum replaces the first operand: 20 + 15 frames is 35, leaving 5 and carrying a second,
    // which takes 59 to 0 and carries a minute.
    counter.Add(a, b, 1, 1);
    EXPECT_EQ((std::vector<int>{a, a + 5}), (std::vector<int>{0, 5, 0, 1, 0}));
}

}  // namespace
