// The overview level scale: the stored rows against the 60/255 dB rule, the
// magnitude table built from them, and the noise-floor settings.
#include <gtest/gtest.h>

#include <cmath>

#include "grafix/WaveFormCache.h"
#include "util/WaveLevels.h"

namespace {

// True for a row whose high equals the next row's low, so that one magnitude lies in both: row 59
// is 159 to 162 and row 60 starts at 162.
bool SharesBoundary(int row)
{
    static const int shared[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 16, 17, 19, 21, 25, 59};
    for (int s : shared)
        if (s == row)
            return true;
    return false;
}

// Each row below 256 lies another 60/255 dB under 32768, rounded up: row 254 is two steps down,
// about 0.47 dB, which gives 31041.
long long RuleLow(int row) { return (long long)std::ceil(32768.0 * std::pow(10.0, -(256 - row) * 60.0 / 255 / 20)); }

}  // namespace

TEST(WaveLevels, TellingRowsAreExact)
{
    struct Row {
        int level, low, high;
    } rows[] = {
        {0, 0, 3},           {1, 4, 32},          {2, 33, 34},         {7, 38, 40},         {36, 85, 87},
        {59, 159, 162},      {60, 162, 166},      {64, 182, 186},      {96, 431, 441},      {128, 1023, 1050},
        {160, 2433, 2499},   {192, 5789, 5947},   {224, 13772, 14150}, {240, 21244, 21826}, {250, 27853, 28617},
        {253, 30211, 31040}, {254, 31041, 32767}, {255, 32768, 32768},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(M_MorvaWaveLoHi[r.level].low, r.low) << r.level;
        EXPECT_EQ(M_MorvaWaveLoHi[r.level].high, r.high) << r.level;
    }
}

TEST(WaveLevels, RowsFollowTheRuleAndShareOnlyTheListedBoundaries)
{
    // Rows 0, 1 and 255 stay out because their lows don't follow the rule: it puts row 1 at 33 and
    // row 255 near 31893, but they are stored as 4 and 32768.
    for (int i = 2; i < 255; ++i) {
        const MinMaxWave row = M_MorvaWaveLoHi[i];
        // The stored low may be one off the rounded rule: row 2 works out at 33.67, so 34, but is
        // stored as 33.
        EXPECT_LE(std::llabs(row.low - RuleLow(i)), 1) << i;
        EXPECT_GE(row.Count(), 1) << i;
        // Rows meet without a gap: row 253 ends at 31040 and row 254 starts at 31041.
        EXPECT_EQ(row.high, M_MorvaWaveLoHi[i + 1].low - (SharesBoundary(i) ? 0 : 1)) << i;
        EXPECT_LT(row.low, M_MorvaWaveLoHi[i + 1].low) << i;
    }
}

TEST(WaveLevels, TableTakesTheLaterRowAndKeepsFullScaleAudible)
{
    WaveFormCache cache(1);
    const unsigned char *table = cache.M_TruePower();
    for (int m = 1; m <= 32768; ++m)
        ASSERT_GE(table[m], table[m - 1]) << m;
    // A shared boundary reads as the higher level.
    EXPECT_EQ(table[34], 3);
    EXPECT_EQ(table[162], 60);
    EXPECT_EQ(table[3], 0);
    EXPECT_EQ(table[4], 1);
    // 32767 ends row 254, while row 255 holds 32768 alone, so the next check is where the table
    // departs from the rows.
    EXPECT_EQ(table[32767], 254);
    EXPECT_EQ(table[32768], 254);  // never the empty marker
    for (int m = 0; m <= 32768; ++m)
        ASSERT_EQ(table[m], wavelevel::DefaultTable()[m]) << m;
}

TEST(WaveLevels, NoiseFloorSettingsMoveOnlyLevelZero)
{
    struct Case {
        // Settings past either end act like the nearest one: 9 gives the threshold of 6, and -1
        // that of 0.
        int setting, threshold, silentUpTo;
    } cases[] = {{0, 1, 1}, {2, 3, 3}, {6, 31, 31}, {9, 31, 31}, {-1, 1, 1}};
    for (const Case &c : cases) {
        WaveFormCache cache(1);
        cache.NoiseFloorThreshold(c.setting);
        EXPECT_EQ(cache.NoiseFloorThreshold(), c.threshold) << c.setting;
        EXPECT_EQ(cache.LevelOf(c.silentUpTo), 0) << c.setting;
        EXPECT_EQ(cache.LevelOf(c.silentUpTo + 1), 1) << c.setting;
        // Even the highest threshold here, 31, leaves magnitude 32 to level 1, so level 2 still
        // starts at 33.
        EXPECT_EQ(cache.LevelOf(33), 2) << c.setting;
        EXPECT_EQ(cache.LevelRow(0).high, c.threshold) << c.setting;
        EXPECT_EQ(cache.LevelRow(1).low, c.threshold + 1) << c.setting;
    }
    WaveFormCache cache(1);
    cache.NoiseFloorThreshold(0);
    EXPECT_EQ(cache.LevelOf(1), 0);
    EXPECT_EQ(cache.LevelOf(2), 1);
    // Out-of-range magnitudes are clamped, never read past the table.
    EXPECT_EQ(cache.LevelOf(-5), 0);
    EXPECT_EQ(cache.LevelOf(1 << 20), 254);
}
