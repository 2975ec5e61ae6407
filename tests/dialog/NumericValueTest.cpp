// The numeric field's text and arithmetic on their own: the text of every
// format against the printf forms (the expected column was written by
// python's % operator, which follows C's printf, with the same format
// strings), and the 64-bit range checks of steps and typed digits.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "dialog/NumericValue.h"
#include "support/LogCapture.h"

namespace {

struct TextCase {
    int format;
    int decimals;
    long value;
    int width;
    const char *expected;
};

// python3: '%-*.*f' % (w, d, v / 10**d), '%*.*f', '%0*.*f', '-%0*.*f' /
// '+%0*.*f' % (w - 1, d, abs(v) / 10**d), '%*.*lx' % (w, w, v & 0xffffffff).
const TextCase kTexts[] = {
    {0, 0, -5, 9, "-5       "},
    {0, 0, 0, 9, "0        "},
    {0, 0, 12345, 9, "12345    "},
    {0, 2, -5, 9, "-0.05    "},
    {0, 2, 0, 9, "0.00     "},
    {0, 2, 12345, 9, "123.45   "},
    {1, 0, -5, 9, "       -5"},
    {1, 0, 0, 9, "        0"},
    {1, 0, 12345, 9, "    12345"},
    {1, 2, -5, 9, "    -0.05"},
    {1, 2, 0, 9, "     0.00"},
    {1, 2, 12345, 9, "   123.45"},
    {2, 0, -5, 9, "-00000005"},
    {2, 0, 0, 9, "000000000"},
    {2, 0, 12345, 9, "000012345"},
    {2, 2, -5, 9, "-00000.05"},
    {2, 2, 0, 9, "000000.00"},
    {2, 2, 12345, 9, "000123.45"},
    {3, 0, -5, 9, "-00000005"},
    {3, 0, 0, 9, "+00000000"},
    {3, 0, 12345, 9, "+00012345"},
    {3, 2, -5, 9, "-00000.05"},
    {3, 2, 0, 9, "+00000.00"},
    {3, 2, 12345, 9, "+00123.45"},
    {16, 0, -5, 8, "fffffffb"},
    {16, 0, 0, 8, "00000000"},
    {16, 0, 12345, 8, "00003039"},
    // Widths that just fit.
    {2, 0, 12345, 5, "12345"},
    {3, 0, -5, 3, "-05"},
    {1, 2, -5, 5, "-0.05"},
    {16, 0, 4095, 3, "fff"},
    {0, 0, 7, 1, "7"},
    {2, 2, 12345, 6, "123.45"},
    // A format beyond the four shows as left-aligned.
    {7, 0, 42, 4, "42  "},
};

TEST(NumericValue, TextOfEveryFormatMatchesPrintf)
{
    morva::test::LogCapture log;
    for (const auto &c : kTexts) {
        const numeric::Layout layout{c.width, c.format == 16 ? 0 : c.format, c.decimals, c.format == 16 ? 16 : 10};
        char buf[40];
        EXPECT_TRUE(numeric::NumericText(buf, sizeof buf, c.value, false, layout))
            << c.format << "/" << c.decimals << "/" << c.value;
        EXPECT_EQ(std::string(buf), c.expected) << c.format << "/" << c.decimals << "/" << c.value;
    }
    EXPECT_EQ(log.Text().find("ASSERT"), std::string::npos) << log.Text();
}

TEST(NumericValue, SignFlagShowsMinusZeroAndOverflowIsReported)
{
    morva::test::LogCapture log;
    char buf[40];
    // "-" typed on a signed field at 0: the sign is set, the value 0.
    ASSERT_TRUE(numeric::NumericText(buf, sizeof buf, 0, true, {5, numeric::kSigned, 0, 10}));
    EXPECT_STREQ(buf, "-0000");
    ASSERT_TRUE(numeric::NumericText(buf, sizeof buf, -2, true, {5, numeric::kSigned, 0, 10}));
    EXPECT_STREQ(buf, "-0002");
    // A value wider than the field is a fault of the range: reported, cut.
    EXPECT_FALSE(numeric::NumericText(buf, sizeof buf, 12345, false, {3, numeric::kZeroPadded, 0, 10}));
    EXPECT_STREQ(buf, "123");
    EXPECT_NE(log.Text().find("ASSERT"), std::string::npos);
}

TEST(NumericValue, StepsStopAtTheBoundsWithoutWrapping)
{
    struct Case {
        long value, step, minimum, maximum, expected;
        const char *name;
    } cases[] = {
        {5, 1, 0, 999, 6, "plain up"},
        {999, 1, 0, 999, 999, "up at the maximum stays"},
        {995, 10, 0, 999, 999, "a fast step past the top gives the top"},
        {0, -1, 0, 999, 0, "down at the minimum stays"},
        {5, -100, -999, 999, -95, "down across zero"},
        // 32-bit sums would wrap negative here and clamp to the minimum.
        {0x7FFFFFF0, 100, 0, 0x7FFFFFFE, 0x7FFFFFFE, "hexadecimal top, step 100"},
        {0x7FFFFFF0, 1000000000, 0, 0x7FFFFFFE, 0x7FFFFFFE, "hexadecimal top, step 10^9"},
        {INT_MIN + 5, -1000, INT_MIN, 0, INT_MIN, "32-bit bottom"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(numeric::Step(c.value, c.step, c.minimum, c.maximum), c.expected) << c.name;
}

TEST(NumericValue, TypedDigitsOutsideTheRangeAreIgnored)
{
    struct Case {
        long start;
        int digit, base;
        bool negative;
        long minimum, maximum;
        bool taken;
        long expected;
        const char *name;
    } cases[] = {
        {12, 3, 10, false, 0, 999, true, 123, "calculator entry"},
        {123, 4, 10, false, 0, 999, false, 0, "a fourth digit leaves the range"},
        {0, 5, 10, false, 10, 99, false, 0, "a single digit below a minimum of 10"},
        {0, 2, 10, true, -9999, 9999, true, -2, "the sign set enters negatives"},
        {0xfff, 15, 16, false, 0, 0xfff, false, 0, "hexadecimal beyond fff"},
        {0xff, 15, 16, false, 0, 0xfff, true, 0xfff, "hexadecimal f"},
        // A ninth hexadecimal digit into a full field: in 32 bits
        // 0x7FFFFFFE * 16 + 1 wraps to 0xFFFFFFE1, negative; 0x1000000F * 16
        // + 1 wraps to 0xF1, inside the range. Both must be ignored.
        {0x7FFFFFFE, 1, 16, false, 0, 0x7FFFFFFE, false, 0, "ninth digit of a full field"},
        {0x1000000F, 1, 16, false, 0, 0x7FFFFFFE, false, 0, "ninth digit that would wrap into range"},
    };
    for (const auto &c : cases) {
        long got = -1;
        EXPECT_EQ(numeric::TypeDigit(c.start, c.digit, c.base, c.negative, c.minimum, c.maximum, &got), c.taken)
            << c.name;
        if (c.taken) {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

}  // namespace
