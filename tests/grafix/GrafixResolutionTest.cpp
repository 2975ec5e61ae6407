// The resolution table, its look-ups and the size start-up opens at for
// each monitor answer.
#include <gtest/gtest.h>

#include "grafix/GrafixResolution.h"

using namespace grafix;

TEST(GrafixResolution, TableAndLookUps)
{
    const Resolution rows[] = {{1920, 1200}, {1920, 1080}, {1680, 1050}, {1600, 900}, {1440, 900}, {1024, 600}};
    for (int i = 0; i < kResolutionCount; ++i) {
        int index = -1;
        ASSERT_TRUE(IsValidResolution(rows[i].width, rows[i].height, &index)) << i;
        EXPECT_EQ(index, i);
        EXPECT_EQ(ResolutionIndex(rows[i].width, rows[i].height), i);
        EXPECT_TRUE(IsValidResolution(rows[i].width, rows[i].height, nullptr)) << i;
    }
    EXPECT_EQ(validGrafixResolutions[kResolutionCount].width, 0);
    EXPECT_EQ(validGrafixResolutions[kResolutionCount].height, 0);

    // Pairs not in the table, including the end marker and crossed rows:
    // false, the index left as it was, and row 0 for the look-up.
    const Resolution others[] = {{800, 600}, {0, 0}, {1920, 900}, {1440, 1200}, {-1, -1}, {1280, 1024}};
    for (const Resolution &r : others) {
        int index = 77;
        EXPECT_FALSE(IsValidResolution(r.width, r.height, &index)) << r.width << "x" << r.height;
        EXPECT_EQ(index, 77);
        EXPECT_EQ(ResolutionIndex(r.width, r.height), 0);
    }
}

TEST(GrafixResolution, MonitorsAndStartSize)
{
    struct Case {
        const char *what;
        uint32_t flags;
        MonitorConfig config;
        Resolution configured, start;
    } cases[] = {
        {"dual keeps the configured size",
         0x8000415F | kInternalMonitor | kExternalMonitor,
         MonitorConfig::Dual,
         {1440, 900},
         {1440, 900}},
        {"external keeps the configured size", kExternalMonitor, MonitorConfig::External, {1680, 1050}, {1680, 1050}},
        {"internal panel only forces 1024 x 600",
         0x8000415F | kInternalMonitor,
         MonitorConfig::Internal,
         {1920, 1200},
         {1024, 600}},
        {"internal panel only, size not in the table",
         kInternalMonitor,
         MonitorConfig::Internal,
         {1280, 1024},
         {1024, 600}},
        {"no monitor bit counts as internal, keeps the size", 0, MonitorConfig::Internal, {1600, 900}, {1600, 900}},
        {"1280 x 1024 starts at 1920 x 1200", kExternalMonitor, MonitorConfig::External, {1280, 1024}, {1920, 1200}},
        {"0 x 0 starts at 1920 x 1200", kExternalMonitor, MonitorConfig::External, {0, 0}, {1920, 1200}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MonitorConfigOf(c.flags), c.config) << c.what;
        Resolution start = StartResolution(c.configured, c.flags);
        EXPECT_EQ(start.width, c.start.width) << c.what;
        EXPECT_EQ(start.height, c.start.height) << c.what;
    }
}
