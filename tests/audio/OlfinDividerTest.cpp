// The PLL divider: the fixed rows, calculation, the varispeed tables' edges,
// and a check of every generated row by the generator itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/OlfinDivider.h"
#include "audio/OlfinDividerTables.h"

namespace {

struct Fields {
    int n, ign1, plus, m, ign2, d, div16;
};

Fields Of(const OlfinDivider &d) { return {d.n, d.ignorance1, d.stage1Plus, d.m, d.ignorance2, d.divider, d.div16}; }

bool operator==(const Fields &a, const Fields &b)
{
    return a.n == b.n && a.ign1 == b.ign1 && a.plus == b.plus && a.m == b.m && a.ign2 == b.ign2 && a.d == b.d &&
           a.div16 == b.div16;
}

std::ostream &operator<<(std::ostream &os, const Fields &f)
{
    return os << f.n << "," << f.ign1 << "," << f.plus << "," << f.m << "," << f.ign2 << "," << f.d << "," << f.div16;
}

double Reached(const OlfinDivider &d, double reference) { return double(reference * d.CalculateRatio() / 256.0L); }

}  // namespace

TEST(OlfinDivider, GivenRowsComeOutExactly)
{
    struct Row {
        double reference;
        double rate;
        Fields fields;
    } rows[] = {
        {1918.08, 32000, {1001, 1, 0, 4, 1, 200, 0}}, {1920, 48000, {500, 0, 0, 0, 0, 400, 0}},
        {2400, 44100, {304, 0, 0, 0, 0, 294, 0}},     {1748.25, 48000, {1001, 1, 0, 8, 1, 384, 0}},
        {120, 48000, {8, 0, 0, 0, 0, 800, 1}},        {48000, 48000, {8, 0, 0, 2, 0, 16, 0}},
        {96000, 48000, {8, 0, 0, 2, 0, 8, 0}},
    };
    for (const Row &r : rows) {
        OlfinDivider d;
        ASSERT_EQ(d.CreateSettings(r.reference, 256 * r.rate, 1), 1) << r.reference;
        EXPECT_EQ(Of(d), r.fields) << r.reference << " -> " << r.rate;
        EXPECT_TRUE(d.IsValid());
        EXPECT_NEAR(Reached(d, r.reference), r.rate, r.rate * 1e-5) << r.reference;
    }
    // 1920 to 48000 is exact.
    OlfinDivider d;
    d.CreateSettings(1920, 256 * 48000.0, 1);
    EXPECT_EQ(Reached(d, 1920), 48000.0);
    EXPECT_EQ(d.DividerValue(), 399);
    EXPECT_EQ(d.Stage1Enable(), 0);
    // The divide-by-16 row is not taken when it is not allowed.
    OlfinDivider noDiv16;
    noDiv16.LookUpSettings(120, 256 * 48000.0, 0);
    EXPECT_EQ(noDiv16.Div16Enable(), 0);
}

TEST(OlfinDivider, CalculationOutsideTheTables)
{
    OlfinDivider d;
    ASSERT_EQ(d.CreateSettings(20000, 256 * 48000.0, 1), 1);
    EXPECT_EQ(d.divider, 38);
    EXPECT_EQ(d.CalculateRatio(), 608.0L);
    EXPECT_EQ(Reached(d, 20000), 47500.0);
    EXPECT_NEAR(d.CalculatePercentError(20000, 256 * 48000.0), 1.0416, 0.001);
    // A reference of 0 or below has no ratio: the calculation fails instead
    // of dividing by zero.
    for (double bad : {0.0, -5.0, std::nan("")})
        EXPECT_EQ(d.CreateSettings(bad, 256 * 48000.0, 1), 0) << bad;
    // A ratio the main divider cannot reach alone takes stage 2.
    ASSERT_EQ(d.CalculateSettings(1e6, 256 * 48000.0, 1), 0);  // ratio 12.3: nothing reaches it
    ASSERT_EQ(d.CalculateSettings(50, 256 * 48000.0, 1), 1);   // ratio 245760: divide-by-16
    EXPECT_EQ(d.div16, 1);
}

TEST(OlfinDivider, VarispeedEdges)
{
    struct Case {
        double rate;
        int ok;
        int entry;
    } cases[] = {
        {24000 - 2.6, 1, 0},    {24000 - 10, 0, -1}, {24000, 1, 0}, {24002.4, 1, 0}, {24002.6, 1, 1},
        {51000 + 2.4, 1, 5400}, {51000 + 3, 0, -1},  {-1e9, 0, -1}, {1e12, 0, -1},
    };
    for (const Case &c : cases) {
        OlfinDivider d;
        EXPECT_EQ(d.LookUpVarispeed(c.rate), c.ok) << c.rate;
        if (c.ok) {
            OlfinDivider want;
            want.Clear();
            const OlfinVarispeedEntry &e = olfin_varispeed_table[c.entry];
            EXPECT_EQ(d.divider, e.divider) << c.rate;
            EXPECT_NEAR(Reached(d, 3255.2), 24000 + 5.0 * c.entry, 30) << c.rate;
        }
    }
    // The internal reference goes to the varispeed table for every rate.
    OlfinDivider d;
    ASSERT_EQ(d.CreateSettings(3255.2, 256 * 44100.0, 1), 1);
    EXPECT_NEAR(Reached(d, 3255.2), 44100, 44100 * 1e-4);
}

TEST(OlfinDivider, WordClockAndVideoTablesTakeTheNearestRate)
{
    // 44055.9 and 47952 lie in the word clock rate list; halfway between two
    // listed rates takes the higher.
    OlfinDivider low, high, half;
    ASSERT_EQ(low.LookUpWdclkVarispeed(48000, 30000), 1);
    ASSERT_EQ(high.LookUpWdclkVarispeed(48000, 30100), 1);
    ASSERT_EQ(half.LookUpWdclkVarispeed(48000, 30050), 1);
    EXPECT_EQ(Of(half), Of(high));
    EXPECT_NEAR(Reached(half, 48000), 30100, 30100 * 5e-4);
    OlfinDivider below;
    ASSERT_EQ(below.LookUpWdclkVarispeed(48000, 30049), 1);
    EXPECT_EQ(Of(below), Of(low));
    // Past either end: the end entries.
    OlfinDivider first, last;
    EXPECT_EQ(first.LookUpWdclkVarispeed(44056, 1000), 1);
    EXPECT_NEAR(Reached(first, 44056), 25000, 25000 * 5e-4);
    EXPECT_EQ(last.LookUpWdclkVarispeed(44100, 1e6), 1);
    EXPECT_NEAR(Reached(last, 44100), 60000, 60000 * 5e-4);
    // References without a table.
    OlfinDivider bad;
    EXPECT_EQ(bad.LookUpWdclkVarispeed(12345, 48000), 0);
    EXPECT_EQ(bad.LookUpVideoVarispeed(1700, 48000), 0);
    OlfinDivider video;
    ASSERT_EQ(video.CreateSettings(5000.0 / 3.0, 256 * 47952.0, 1), 1);
    EXPECT_NEAR(Reached(video, 5000.0 / 3.0), 47952, 47952 * 5e-4);
}

TEST(OlfinDivider, EveryGeneratedRowChecksOut)
{
    std::string command = std::string("/usr/bin/python3 ") + MORVA_SOURCE_DIR +
                          "/scripts/gen_olfin_divider_tables.py --check " + MORVA_SOURCE_DIR +
                          "/src/audio/OlfinDividerTables.cpp > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
