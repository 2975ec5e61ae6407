// The resolution table, its look-ups and the size start-up opens at for
// each monitor answer.
#include <gtest/gtest.h>

#include "grafix/GrafixResolution.h"
#include "support/LogCapture.h"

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
         0x8000415F | kInternalMonitorBit | kExternalMonitorBit,
         MonitorConfig::Dual,
         {1440, 900},
         {1440, 900}},
        {"external keeps the configured size",
         kExternalMonitorBit,
         MonitorConfig::External,
         {1680, 1050},
         {1680, 1050}},
        {"internal panel only forces 1024 x 600",
         0x8000415F | kInternalMonitorBit,
         MonitorConfig::Internal,
         {1920, 1200},
         {1024, 600}},
        {"internal panel only, size not in the table",
         kInternalMonitorBit,
         MonitorConfig::Internal,
         {1280, 1024},
         {1024, 600}},
        {"no monitor bit counts as internal, keeps the size", 0, MonitorConfig::Internal, {1600, 900}, {1600, 900}},
        {"1280 x 1024 starts at 1920 x 1200", kExternalMonitorBit, MonitorConfig::External, {1280, 1024}, {1920, 1200}},
        {"0 x 0 starts at 1920 x 1200", kExternalMonitorBit, MonitorConfig::External, {0, 0}, {1920, 1200}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MonitorConfigOf(c.flags), c.config) << c.what;
        Resolution start = StartResolution(c.configured, c.flags);
        EXPECT_EQ(start.width, c.start.width) << c.what;
        EXPECT_EQ(start.height, c.start.height) << c.what;
    }
}

// The monitor question goes to the screen as a proposal of the monitor test
// mode (1440 x 900); the answer and its log line follow the screen's bits,
// which unit.conf's screen_monitor picks for the headless screen.
TEST(GrafixResolution, MonitorConfigFromTheHeadlessScreen)
{
    struct Case {
        const char *setting;
        MonitorConfig config;
        const char *line;
    } cases[] = {
        {"dual", MonitorConfig::Dual, "####Found dual monitors 8003415fH"},
        {"external", MonitorConfig::External, "####Found external monitor 8002415fH"},
        {"internal", MonitorConfig::Internal, "####Found internal monitor 8001415fH"},
    };
    for (const Case &c : cases) {
        uint32_t bits = 0;
        ASSERT_TRUE(platform::ParseScreenMonitor(c.setting, &bits)) << c.setting;
        platform::HeadlessScreen screen(bits);
        morva::test::LogCapture log;
        EXPECT_EQ(GetMonitorConfig(&screen), c.config) << c.setting;
        EXPECT_EQ(int(GetMonitorConfig(&screen)), int(c.config)) << c.setting;
        EXPECT_EQ(log.Count("Dual: 30000H Ext: 20000H Int: 10000H"), 2) << c.setting;
        EXPECT_EQ(log.Count(c.line), 2) << c.setting << "\n" << log.Text();
        ASSERT_EQ(screen.Log().size(), 2u);
        EXPECT_EQ(screen.Log()[0], "propose 1440x900");
    }
    uint32_t bits = 7;
    EXPECT_FALSE(platform::ParseScreenMonitor("External", &bits));
    EXPECT_FALSE(platform::ParseScreenMonitor("", &bits));
    EXPECT_EQ(bits, 7u);
}

// A refused proposal leaves the record as it was; the next one gets the
// screen's bits; a mode set becomes the screen's frame. The mode records.
TEST(GrafixResolution, RefusedProposalAndModeRecords)
{
    platform::HeadlessScreen screen(kExternalMonitorBit | kInternalMonitorBit);
    screen.RefuseProposals(1, B_ERROR);
    platform::DisplayMode mode = DisplayModeOf(5);
    EXPECT_EQ(screen.ProposeMode(&mode), B_ERROR);
    EXPECT_EQ(mode.flags, 0x8000415Fu);
    EXPECT_EQ(screen.ProposeMode(&mode), B_OK);
    EXPECT_EQ(mode.flags, 0x8003415Fu);
    EXPECT_EQ(screen.SetModeAsDefault(mode), B_OK);
    EXPECT_EQ(screen.Frame().width, 1024);
    EXPECT_EQ(screen.Frame().height, 600);
    const std::vector<std::string> expected = {"propose 1024x600", "propose 1024x600", "set 1024x600"};
    EXPECT_EQ(screen.Log(), expected);

    // Row 0 keeps its virtual height of 1080 beside 1200 shown.
    platform::DisplayMode row0 = DisplayModeOf(0);
    EXPECT_EQ(row0.timing.pixelClock, 160000u);
    EXPECT_EQ(row0.timing.vTotal, 1235);
    EXPECT_EQ(row0.virtualHeight, 1080);
    EXPECT_EQ(row0.timing.flags, 0x60000000u);
    for (int i = 0; i < kResolutionCount; ++i) {
        platform::DisplayMode m = DisplayModeOf(i);
        EXPECT_EQ(m.timing.hDisplay, validGrafixResolutions[i].width) << i;
        EXPECT_EQ(m.timing.vDisplay, validGrafixResolutions[i].height) << i;
    }
}
