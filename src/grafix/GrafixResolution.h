// The screen sizes the recorder runs at and how start-up picks one.
//
// The resolution index is the row of Grafix::validGrafixResolutions; the
// settings dialog offers rows by it. Monitor bits (platform/Screen.h) are what the display
// driver sets in the flags of a proposed mode: kInternalMonitor for the
// built-in panel, kExternalMonitor for a monitor on the output; both
// together mean two monitors.
#pragma once

#include <cstdint>

#include "platform/Screen.h"

namespace grafix {

struct Resolution {
    int32_t width;
    int32_t height;
};

constexpr int kResolutionSlots = 16;  // room in the table; used rows end at (0, 0)
constexpr int kResolutionCount = 6;
// The table, widest first; rows past kResolutionCount are (0, 0).
extern const Resolution validGrafixResolutions[kResolutionSlots];

using platform::kExternalMonitorBit;
using platform::kInternalMonitorBit;

// What GetMonitorConfig answers.
enum class MonitorConfig : int {
    Dual = 1,
    External = 2,
    Internal = 3,
};

// True when (width, height) is a row of the table; then *index (if not
// null) is that row. On false *index is left as it was.
bool IsValidResolution(int width, int height, int *index);

// The row of (width, height), 0 when the pair is not in the table.
int ResolutionIndex(int width, int height);

// The monitors a proposal's mode flags name: dual when both bits are set,
// external when the external bit is, internal otherwise.
MonitorConfig MonitorConfigOf(uint32_t modeFlags);

// The display mode record of table row `index` (0 to kResolutionCount - 1):
// 32-bit RGB, positive syncs, the row's own timing.
platform::DisplayMode DisplayModeOf(int index);

// Asks `screen` which monitors are attached by proposing the monitor test
// mode (a copy of row 4) and logs the answer.
MonitorConfig GetMonitorConfig(platform::Screen *screen);

// The size start-up opens the main window at, from the configured size and
// the flags the screen answered a proposal of row 4 with: an internal panel
// without an external monitor always gets 1024 x 600; a size not in the
// table becomes row 0 (1920 x 1200).
Resolution StartResolution(Resolution configured, uint32_t proposalFlags);

}  // namespace grafix
