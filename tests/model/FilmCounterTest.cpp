/*
 * Tests a counter that turns samples into feet, frames and quarter frames of film, 16 frames to a
 * foot. The fixture ties the counter to a shared TestContext, and the tests steer it by changing
 * that context. A changed frame rate or calculation mode is followed by Recalc, while the start
 * time, start count and display flags act on the next call without it. Values travel as five ints:
 * quarters, frames, feet, a field that is 0 throughout, and the span number.
 */
#include "model/FilmCounter.h"

#include "CounterTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the five ints into a vector, because comparing the arrays themselves would compare
// addresses. The pointer must lead to at least five ints.
std::vector<int> V(const int *v) { return {v, v + 5}; }

constexpr long long kFoot = 32000;  // 16 frames at 24 fps, 48000 Hz

int Packed(int feet, int frames, int quarters) { return feet << 16 | frames << 8 | quarters; }

class FilmCounterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        counter.Context(&ctx);
        counter.SampleRate(48000);
    }
    TestContext ctx;
    FilmCounter counter;
};

TEST_F(FilmCounterTest, DefaultsAndFilmRate)
{
    FilmCounter fresh;
    EXPECT_EQ(fresh.Span(), 320000000);
    EXPECT_EQ(fresh.TopUnits(), 10000);
    EXPECT_EQ(fresh.UnitsPerSpan(), 160000);
    EXPECT_EQ(fresh.FilmRate(), 0);

    EXPECT_EQ(counter.Span(), 320000000);
    EXPECT_EQ(counter.UnitSamples(), 2000);
    EXPECT_EQ(counter.Field0Minimum(), 0);
    EXPECT_EQ(counter.TextWidth(0), 13);
    EXPECT_EQ(counter.FieldCount(0), 3);

    struct Row {
        int calcMode, rate, filmRate;
        long long span;
    } rows[] = {
        {0, 5, 0, 320000000}, {0, 1, 0, 320000000}, {0, 2, 6, 320320000},  // 29.97 video: film runs at 23.976
        {0, 6, 6, 320320000}, {0, 3, 0, 320000000}, {1, 1, 1, 307200000},  // counting at the timecode rate, 25 fps
        {1, 3, 3, 255999744},                                              // drop-frame labels: 159840 real frames
    };
    // The span is 10000 feet, or 160000 frames, times the samples per frame: 160000 * 2002 =
    // 320320000 at 23.976 and 160000 * 1920 = 307200000 at 25 fps. The drop-frame row has 159840 *
    // 1601.6 = 255999744.
    for (const Row &r : rows) {
        ctx.frameCalcMode = r.calcMode;
        ctx.rate = r.rate;
        counter.Recalc();
        EXPECT_EQ(counter.FilmRate(), r.filmRate) << r.calcMode << '/' << r.rate;
        EXPECT_EQ(counter.Span(), r.span) << r.calcMode << '/' << r.rate;
    }
}

TEST_F(FilmCounterTest, FeetFramesAndQuarters)
{
    int v[5];
    counter.SetSample(2000, v, 1);
    EXPECT_EQ(V(v), (std::vector<int>{0, 1, 0, 0, 0}));
    counter.SetSample(32000, v, 1);
    EXPECT_EQ(V(v), (std::vector<int>{0, 0, 1, 0, 0}));
    // The last argument 1 asks for a length. The 1000 samples left over are half a 2000-sample
    // frame, hence 2 quarters.
    counter.SetSample(96 * kFoot + 5 * 2000 + 1000, v, 1);
    EXPECT_EQ(V(v), (std::vector<int>{2, 5, 96, 0, 0}));
    EXPECT_EQ(counter.GetSample(v, 1), 96 * kFoot + 5 * 2000 + 1000);

    // Positions count from the project start, spans either side of it.
    ctx.startTime = 48000;
    counter.SetSample(48000 + kFoot, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{0, 0, 1, 0, 0}));
    // One frame before the start wraps to the last frame of the span, 9999 feet 15 frames, and the
    // span number -1 lets GetSample find the way back.
    counter.SetSample(48000 - 2000, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{0, 15, 9999, 0, -1}));
    EXPECT_EQ(counter.GetSample(v, 0), 48000 - 2000);

    // At 23.976 a frame takes 2002 samples.
    ctx.rate = 2;
    counter.Recalc();
    EXPECT_EQ(counter.UnitSamples(), 2002);
    counter.SetSample(2002 * 17, v, 1);
    EXPECT_EQ(V(v), (std::vector<int>{0, 1, 1, 0, 0}));
}

TEST_F(FilmCounterTest, StartCountFootage)
{
    int v[5];
    counter.IntToValue(Packed(9990, 0, 0), v);
    EXPECT_EQ(V(v), (std::vector<int>{0, 0, 9990, 0, -1}));
    // Packed footage from 9900 feet up reads as negative: 9899:15.3 stays in span 0, while 9900:00
    // lands in span -1, so 9990 means -10 feet.
    counter.IntToValue(Packed(9899, 15, 3), v);
    EXPECT_EQ(V(v), (std::vector<int>{3, 15, 9899, 0, 0}));
    counter.IntToValue(Packed(9900, 0, 0), v);
    EXPECT_EQ(v[4], -1);
    EXPECT_EQ(counter.ValueToInt(v), Packed(9900, 0, 0));

    // A start count of -10 feet: footage 0 lies 10 feet after the start.
    ctx.startTime = 48000;
    ctx.startCount = Packed(9990, 0, 0);
    counter.SetSample(48000 + 10 * kFoot, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{0, 0, 0, 0, 0}));
    counter.SetSample(48000, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{0, 0, 9990, 0, -1}));
    EXPECT_EQ(counter.GetSample(v, 0), 48000);
    int zero[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(counter.GetSample(zero, 0), 48000 + 10 * kFoot);

    // A positive start count: the start shows 100 feet 4 frames.
    ctx.startCount = Packed(100, 4, 0);
    counter.SetSample(48000, v, 0);
    EXPECT_EQ(V(v), (std::vector<int>{0, 4, 100, 0, 0}));
    EXPECT_EQ(counter.GetSample(v, 0), 48000);
    // Lengths ignore the start and the start count.
    counter.SetSample(kFoot, v, 1);
    EXPECT_EQ(V(v), (std::vector<int>{0, 0, 1, 0, 0}));
}

TEST_F(FilmCounterTest, TextInEveryMode)
{
    int v[5] = {2, 5, 96, 0, 0};
    struct Row {
        int show, mode;
        const char *text;
    } rows[] = {
        {1, 0, "Feet  96:05.2"}, {0, 0, "Feet  96:05  "}, {0, 9, "Feet  96:05  "}, {1, 1, "  96:05.2"},
        {0, 1, "  96:05"},       {1, 6, "  96:05.2"},     {0, 7, "  96:05"},       {1, 2, "  96:05"},
        {1, 3, "  96"},          {1, 4, "  96"},          {1, 5, "  96"},          {0, 8, "Feet  96:05.2"},
    };
    // With quarters hidden, modes 0 and 9 fill their place with blanks, while modes 1 and 7 end
    // the text early. Mode 8 prints them regardless of the flag.
    for (const Row &r : rows) {
        ctx.showSubframes = r.show;
        EXPECT_EQ(TextOf(counter, v, r.mode), r.text) << "show " << r.show << " mode " << r.mode;
    }
    ctx.jog = 1;
    ctx.showSubframes = 0;
    EXPECT_EQ(TextOf(counter, v, 1), "  96:05.2");
    // Counting at a drop-frame timecode rate separates with ';', except in
    // mode 2.
    ctx.frameCalcMode = 1;
    ctx.rate = 3;
    counter.Recalc();
    EXPECT_EQ(TextOf(counter, v, 8), "Feet  96;05.2");
    EXPECT_EQ(TextOf(counter, v, 2), "  96:05");
}

TEST_F(FilmCounterTest, FieldsWidthsAndRemainingTime)
{
    struct Row {
        int field, column, width, max;
        const char *label;
    } rows[] = {
        {0, 12, 1, 3, "Subs"},
        {1, 10, 2, 15, "Frms"},
        {2, 7, 4, 9999, "Ft"},
        {3, 0, 0, 0, ""},
    };
    // Columns name the last character of a field, counted from 0: in "Feet  96:05.2" the feet end
    // at 7, the frames at 10 and the quarter at 12.
    for (const Row &r : rows) {
        for (int mode : {0, 1, 6}) {
            FieldLayout f = Field(counter, r.field, mode);
            EXPECT_EQ(f.column, r.column) << r.field;
            EXPECT_EQ(f.width, r.width) << r.field;
            EXPECT_EQ(f.min, 0) << r.field;
            EXPECT_EQ(f.max, r.max) << r.field;
            EXPECT_EQ(f.label, r.label) << r.field;
        }
    }

    // A width of zero reads as the whole span. Otherwise whole feet are used from one foot up,
    // with one and a half rounding to 2, and frames below that.
    EXPECT_EQ(Width(counter, 0), "10000 Ft");
    EXPECT_EQ(Width(counter, kFoot), "1 Ft");
    EXPECT_EQ(Width(counter, kFoot * 3 / 2), "2 Ft");
    EXPECT_EQ(Width(counter, 2000), "1 Frm");
    EXPECT_EQ(Width(counter, 7 * 2000 + 500), "7 Frms");

    char buf[SampleCounter::kTextSize];
    // Remaining time arrives in blocks of 1024 samples: 3000 * 1024 / 48000 = 64 seconds, which is
    // 1536 frames or 96 feet.
    EXPECT_EQ(counter.Samples2Units(3000, buf), 96);  // 64 seconds
    EXPECT_STREQ(buf, "  96:00 ");
    // 25 hours: the hours beyond a day are added as frames.
    unsigned long hour = 48000UL * 3600 / 1024;
    EXPECT_EQ(counter.Samples2Units(25 * hour, buf), 25 * 3600 * 24 / 16);
    EXPECT_STREQ(buf, "135000:00 ");
}

}  // namespace
