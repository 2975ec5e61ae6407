// The least form of the diagnostics page the main window talks to before
// the page is built: the touchscreen's cursor echo, calibration points and
// axis settings. It records its calls, in the page-wide log too, so tests
// judge what reached it; nothing is drawn or sent yet. Made and deleted
// with the main page, which sets and clears the global.
#pragma once

#include <atomic>

#include "platform/view/ViewTypes.h"
#include "views/LeastPanels.h"

namespace views {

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

extern std::atomic<DiagnosticsView *> gDiagnosticsView;

}  // namespace views
