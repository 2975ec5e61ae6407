/*
 * Turns a resolution index into a full display mode, and a size or a set of monitor flags back
 * into a choice. Two tables share the index: one has the sizes that are searched, the other the
 * timings that DisplayModeOf copies out. GetMonitorConfig proposes such a mode and reads the
 * monitors from the flags it comes back with, while StartResolution applies flags its caller
 * already has.
 */
#include "grafix/GrafixResolution.h"

#include "rtx/RTXDebug.h"

namespace grafix {

// Rows must stay in step with kModeRows, and kPanelRow and kMonitorTestRow point into them. Row 0
// is also the fallback size. The slots without an initializer are (0, 0), which ends the search.
const Resolution validGrafixResolutions[kResolutionSlots] = {
    {1920, 1200}, {1920, 1080}, {1680, 1050}, {1600, 900}, {1440, 900}, {1024, 600},
};

namespace {
constexpr int kPanelRow = 5;        // the internal panel's own size
constexpr int kMonitorTestRow = 4;  // the mode proposed to learn the monitors

constexpr uint32_t kRGB32 = 0x0008;
constexpr uint32_t kPositiveSyncs = 0x60000000;
constexpr uint32_t kModeFlags = 0x8000415F;

// One row per resolution, same index: pixel clock (kHz), horizontal and
// vertical display, sync start, sync end and total, virtual size.
struct ModeRow {
    // Pixel clock over the two totals gives the refresh rate: 138857 kHz / (2104 x 1110) is about
    // 59.5 Hz for 1920 x 1080.
    uint32_t pixelClock;
    uint16_t h[4], v[4];
    uint16_t virtualWidth, virtualHeight;
};
constexpr ModeRow kModeRows[kResolutionCount] = {
    {160000, {1920, 2010, 2060, 2110}, {1200, 1202, 1208, 1235}, 1920, 1080},
    {138857, {1920, 2008, 2056, 2104}, {1080, 1081, 1084, 1110}, 1920, 1080},
    {147535, {1680, 1784, 1968, 2256}, {1050, 1051, 1054, 1087}, 1680, 1050},
    {119000, {1600, 1696, 1864, 2128}, {900, 901, 904, 932}, 1600, 900},
    {106071, {1440, 1520, 1672, 1904}, {900, 901, 904, 932}, 1440, 900},
    {43250, {1024, 1048, 1080, 1184}, {600, 603, 608, 618}, 1024, 600},
};
}  // namespace

platform::DisplayMode DisplayModeOf(int index)
{
    // The index is used unchecked, so callers must keep it within 0 to 5.
    const ModeRow &r = kModeRows[index];
    platform::DisplayMode mode{};
    mode.timing = {r.pixelClock, r.h[0], r.h[1], r.h[2], r.h[3], r.v[0], r.v[1], r.v[2], r.v[3], kPositiveSyncs};
    mode.space = kRGB32;
    mode.virtualWidth = r.virtualWidth;
    mode.virtualHeight = r.virtualHeight;
    mode.flags = kModeFlags;
    return mode;
}

MonitorConfig GetMonitorConfig(platform::Screen *screen)
{
    platform::DisplayMode test = DisplayModeOf(kMonitorTestRow);
    // The proposal works on a local copy because the screen writes its answer into the flags; the
    // table stays as it is.
    screen->ProposeMode(&test);
    RTXDebug::Printf("Dual: %xH Ext: %xH Int: %xH\n", kInternalMonitorBit | kExternalMonitorBit, kExternalMonitorBit,
                     kInternalMonitorBit);
    MonitorConfig config = MonitorConfigOf(test.flags);
    switch (config) {
    case MonitorConfig::Dual: RTXDebug::Printf("####Found dual monitors %xH\n", test.flags); break;
    case MonitorConfig::External: RTXDebug::Printf("####Found external monitor %xH\n", test.flags); break;
    case MonitorConfig::Internal: RTXDebug::Printf("####Found internal monitor %xH\n", test.flags); break;
    }
    return config;
}

bool IsValidResolution(int width, int height, int *index)
{
    // Stops at the first zero width, so asking for (0, 0) answers false instead of matching an
    // unused slot.
    for (int i = 0; i < kResolutionSlots && validGrafixResolutions[i].width != 0; ++i) {
        if (validGrafixResolutions[i].width == width && validGrafixResolutions[i].height == height) {
            if (index != nullptr)
                *index = i;
            return true;
        }
    }
    return false;
}

int ResolutionIndex(int width, int height)
{
    int index = 0;
    return IsValidResolution(width, height, &index) ? index : 0;
}

MonitorConfig MonitorConfigOf(uint32_t modeFlags)
{
    // Both bits must be tested first, or the external test below would claim the dual case.
    if ((modeFlags & kInternalMonitorBit) && (modeFlags & kExternalMonitorBit))
        return MonitorConfig::Dual;
    if (modeFlags & kExternalMonitorBit)
        return MonitorConfig::External;
    return MonitorConfig::Internal;
}

Resolution StartResolution(Resolution configured, uint32_t proposalFlags)
{
    // With neither bit set the configured size stands, although MonitorConfigOf calls that case
    // Internal.
    if ((proposalFlags & kInternalMonitorBit) && !(proposalFlags & kExternalMonitorBit))
        configured = validGrafixResolutions[kPanelRow];
    // For example, 800 x 600 is in no row and becomes 1920 x 1200.
    if (!IsValidResolution(configured.width, configured.height, nullptr))
        configured = validGrafixResolutions[0];
    return configured;
}

}  // namespace grafix
