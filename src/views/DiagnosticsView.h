// The diagnostics page: the tool page for setting up the touchscreen. Its
// keys tell the touchscreen's input driver (the thread "Kq USB
// TouchScreen") to flip its high and low coordinates or swap its axes, a
// read-out panel shows the latest pointer position ("Cursor") and raw
// touch reading ("Touch"), and two calibration targets near opposite
// corners give the driver's raw readings there, from which Calibrate works
// out which raw values the screen's edges correspond to (written to the
// debug output only).
//
// The driver is found by name and sent four-character commands as thread
// mail with no data; without it a command answers the name-not-found
// status and sends nothing. The keys "Start" / "Calib" and "Save" / "Calib"
// post codes the window does not act on, so nothing sends 'cali' or 'calo'.
//
// Threads: everything on the main window's thread or under its lock.
// gDiagnosticsView is set when the page is made and cleared when it goes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/Status.h"
#include "views/StatusControls.h"
#include "views/ToolsViews.h"

namespace views {

// The read-out panel: rows "Cursor" (the pointer) and "Touch" (the raw
// reading), each "%.1f , %.1f".
class CursorView : public LabelStatusControlsView {
public:
    CursorView(platform::Bitmap *bitmap, Rect frame, const char *name);
    ~CursorView() override = default;
    // A point whose x is negative (or NaN) leaves its row as it is.
    void UpdateCursor(Point pointer, Point raw);

private:
    char mousePtText[32] = {};
    char touchPtText[32] = {};
};

constexpr int kCalibKeys = 5;
extern const MORVAButtonType calib_buttons[kCalibKeys];

class DiagnosticsView : public CommonToolsView {
public:
    static constexpr const char *kDriverThread = "Kq USB TouchScreen";
    static constexpr uint32_t kFlipCode = platform::FourCC("caFL");
    static constexpr uint32_t kSwapCode = platform::FourCC("caXY");
    static constexpr uint32_t kCalibrateInCode = platform::FourCC("cali");
    static constexpr uint32_t kCalibrateOutCode = platform::FourCC("calo");

    DiagnosticsView(platform::Bitmap *bitmap, Rect frame, const std::string &name);
    ~DiagnosticsView() override;

    void SetFrame(Rect frame) override;
    void Draw(Rect update) override;
    void Animate(int phase) override;

    void UpdateCursor(Point pointer, Point raw) { cursorView->UpdateCursor(pointer, raw); }
    // The status of the lookup (name not found) or of the send.
    status_t FlipHiLoCoordinates();
    status_t SwapXYCoordinates();
    status_t StartCalibrate();
    status_t EndCalibrate();
    // One raw reading at the lower-left (true) or upper-right target.
    void Calibrate(bool lowerLeft, Point raw);

    // ---- read back ----
    CursorView *Cursor() const { return cursorView; }
    Point LowerLeftTarget() const { return lowerLeftTarget; }
    Point UpperRightTarget() const { return upperRightTarget; }
    Point CalibLabelOrigin() const { return calibLabelOrigin; }
    MORVAPictureButton *Key(int index) const
    {
        return index >= 0 && index < kCalibKeys ? calibKeys[size_t(index)] : index == kCalibKeys ? returnKey : nullptr;
    }

private:
    status_t SendCommand(uint32_t code);

    std::array<MORVAPictureButton *, kCalibKeys> calibKeys{};
    MORVAPictureButton *returnKey = nullptr;
    CursorView *cursorView = nullptr;
    Point calibLabelOrigin{};
    Point upperRightTarget{};
    Point lowerLeftTarget{};
    bool upperRightDone = false;
    bool lowerLeftDone = false;
};

// The page while it exists.
extern std::atomic<DiagnosticsView *> gDiagnosticsView;

}  // namespace views
