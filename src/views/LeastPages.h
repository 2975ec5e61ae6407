// Least forms of the two tool pages the main window talks to before their
// own pages are built: the on-screen debug list (its scroll operations) and
// the diagnostics page (the touchscreen's cursor echo, calibration points
// and axis settings). Each records its calls, in the page-wide log too, so
// tests judge what reached them; nothing is drawn or sent yet. Made and
// deleted with the main page, which sets and clears the two globals.
#pragma once

#include <atomic>

#include "platform/view/ViewTypes.h"
#include "views/LeastPanels.h"

namespace views {

class DebugListView {
public:
    void ScrollTo(float x, float y) { log.Note("ScrollTo", x, y); }
    void ScrollUp(bool page) { log.Note("ScrollUp", page); }
    void ScrollDown(bool page) { log.Note("ScrollDown", page); }
    void ScrollToEnd() { log.Note("ScrollToEnd"); }
    PanelLog log;
};

class DiagnosticsView {
public:
    // The pointer at `where` on the screen, `raw` as the touchscreen read
    // it ((-1, -1) for either when unknown).
    void UpdateCursor(platform::Point where, platform::Point raw)
    {
        log.Note("UpdateCursor", where.x, where.y, raw.x, raw.y);
    }
    void Calibrate(bool lowerLeft, platform::Point raw) { log.Note("Calibrate", lowerLeft, raw.x, raw.y); }
    void FlipHiLoCoordinates() { log.Note("FlipHiLoCoordinates"); }
    void SwapXYCoordinates() { log.Note("SwapXYCoordinates"); }
    PanelLog log;
};

extern std::atomic<DebugListView *> g_DebugView;
extern std::atomic<DiagnosticsView *> gDiagnosticsView;

}  // namespace views
