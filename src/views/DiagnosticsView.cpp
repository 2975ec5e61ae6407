/*
 * Lays out a page of keys, a two-row read-out and two crosshair targets, passes setup requests on
 * as coded messages to a driver thread, and fits raw touch readings to screen positions. SetFrame
 * works out the target points that Draw paints and Calibrate later converts to screen coordinates,
 * so it has to run before either. A calibration starts by clearing two done flags; Calibrate then
 * takes a reading for each target, in either order, and prints edge values once both flags are
 * set.
 */
#include "views/DiagnosticsView.h"

#include <cmath>
#include <cstdio>

#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "views/NamedColors.h"

namespace views {

std::atomic<DiagnosticsView *> gDiagnosticsView{nullptr};

namespace {
constexpr int32_t kYellow = kYellowKey, kPlain = kPlainButton;
// The screen the edges are worked out for, whatever the resolution.
constexpr double kEdgeWidth = 1440, kEdgeHeight = 900;
constexpr float kTargetRadius = 10, kTargetInset = 15;

Rect KeyAt(float x, float y, int w, int h) { return {x, y, x + float(w), y + float(h)}; }

// clang-format off
const ControlType cursorControls[2] = {
    {1, "Cursor", nullptr, 1.0, 0.3, 0.95, 1},
    {1, "Touch", nullptr, 1.0, 0.3, 0.95, 1},
};
// clang-format on

// The raw readings at the two targets, kept for the program's life.
Point rawLLpt{0, 0};
// These outlive a page but the done flags do not, so a new page needs both readings again before
// it uses either.
Point rawURpt{0, 0};
}  // namespace

// clang-format off
const MORVAButtonType calib_buttons[kCalibKeys] = {
    {kYellow, 2, "Show", "Cursor", 1001, "CURSOR", 0, 14, kPlain},
    {kYellow, 2, "Flip", "HiLo", 1002, "FLIPHILO", 0, 14, kPlain},
    {kYellow, 2, "Swap", "XY", 1003, "SWAPXY", 0, 14, kPlain},
    {kYellow, 2, "Start", "Calib", 1004, "CALIBRATE", 0, 14, kPlain},
    {kYellow, 2, "Save", "Calib", 1005, "SAVE", 0, 14, kPlain},
};
// clang-format on

// ---- CursorView ----

CursorView::CursorView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : LabelStatusControlsView(bitmap, frame, name, 2, cursorControls, false, false)
{}

void CursorView::UpdateCursor(Point pointer, Point raw)
{
    // `!(x >= 0)` also counts NaN as negative.
    if (pointer.x >= 0) {
        // snprintf cuts the text to the 32-byte buffer, so a huge coordinate is shortened, not
        // written past the end.
        snprintf(mousePtText, sizeof mousePtText, "%.1f , %.1f", double(pointer.x), double(pointer.y));
        Row(0)->Text(mousePtText);
    }
    if (raw.x >= 0) {
        snprintf(touchPtText, sizeof touchPtText, "%.1f , %.1f", double(raw.x), double(raw.y));
        Row(1)->Text(touchPtText);
    }
}

// ---- DiagnosticsView ----

DiagnosticsView::DiagnosticsView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonToolsView(bitmap, frame, name)
{
    SetViewColor(platform::view::kTransparentColor);
    SetLowColor(platform::view::kTransparentColor);
    for (int i = 0; i < kCalibKeys; ++i) {
        // Every key is made with the same rectangle; SetFrame gives each its real place.
        calibKeys[size_t(i)] = MORVAPictureButton::CreateButton(buttonRect, calib_buttons[i]);
        AddChild(calibKeys[size_t(i)]);
    }
    returnKey = MORVAPictureButton::CreateButton(buttonRect, return_buttons[0]);
    AddChild(returnKey);
    cursorView = new CursorView(nullptr, Rect{0, 0, 99, 99}, "CursorView");
    AddChild(cursorView);
    SetLowColor(MedGrey);
    SetHighColor(NBlack);
    gDiagnosticsView = this;
}

DiagnosticsView::~DiagnosticsView()
{
    DiagnosticsView *self = this;
    // The global is cleared only if it still points at this page, so a page that has since
    // replaced it stays registered. The exchange writes the current value into `self` on failure,
    // hence the local copy.
    gDiagnosticsView.compare_exchange_strong(self, nullptr);
}

void DiagnosticsView::SetFrame(Rect frame)
{
    CommonToolsView::SetFrame(frame);
    // Set after the base call so that these margins are the ones used below. A frame 900 high
    // gives 22 (22.5 cut), which puts the key row at y = 77.
    hMargin = vMargin = int32_t(0.025f * (frame.bottom - frame.top));
    const float y = 3.5f * float(vMargin);
    const float half = float(int(pageTextFont.Size() / 2));
    calibLabelOrigin = {float(hMargin) + half, y - half};
    for (int i = 0; i < kCalibKeys; ++i)
        calibKeys[size_t(i)]->SetFrame(KeyAt(float(hMargin + i * hStep), y, buttonWidth, buttonHeight));
    returnKey->SetFrame(KeyAt(cornerPoint.x, cornerPoint.y, buttonWidth, buttonHeight));
    cursorView->SetFrame({cornerPoint.x - 200, y, cornerPoint.x - 1, y + 49});
    const Rect b = Bounds();
    // The inset of 15 less the radius of 10 leaves 5 units between each disc and the view's edges.
    // Both points are in view coordinates.
    lowerLeftTarget = {b.left + kTargetInset, b.bottom - kTargetInset};
    upperRightTarget = {b.right - kTargetInset, b.top + kTargetInset};
}

void DiagnosticsView::Draw(Rect update)
{
    CommonToolsView::Draw(update);
    SetFont(pageBoldFont);
    SetHighColor(NBlack);
    DrawString("Calibration", calibLabelOrigin);
    for (Point t : {lowerLeftTarget, upperRightTarget})
        FillEllipse({t.x - kTargetRadius, t.y - kTargetRadius, t.x + kTargetRadius, t.y + kTargetRadius});
    SetHighColor(NYellow);
    for (Point t : {lowerLeftTarget, upperRightTarget}) {
        StrokeLine({t.x, t.y - kTargetRadius}, {t.x, t.y + kTargetRadius});
        StrokeLine({t.x - kTargetRadius, t.y}, {t.x + kTargetRadius, t.y});
    }
    // Every redraw starts from the same colours.
    SetHighColor(NBlack);
    SetFont(pageTextFont);
}

void DiagnosticsView::Animate(int phase)
{
    for (MORVAPictureButton *key : calibKeys)
        key->Animate(phase);
    returnKey->Animate(phase);
}

status_t DiagnosticsView::SendCommand(uint32_t code)
{
    // No thread id is kept, so a driver restarted under the same name is found on the next
    // command.
    const platform::thread_id driver = platform::FindThread(kDriverThread);
    if (driver == B_NAME_NOT_FOUND)
        return B_NAME_NOT_FOUND;
    return platform::SendData(driver, int32_t(code), nullptr, 0);
}

status_t DiagnosticsView::FlipHiLoCoordinates() { return SendCommand(kFlipCode); }

status_t DiagnosticsView::SwapXYCoordinates() { return SendCommand(kSwapCode); }

status_t DiagnosticsView::StartCalibrate()
{
    // The flags are cleared even when the send then fails. The old raw points stay but go unused
    // until both are read again.
    upperRightDone = lowerLeftDone = false;
    return SendCommand(kCalibrateInCode);
}

status_t DiagnosticsView::EndCalibrate() { return SendCommand(kCalibrateOutCode); }

void DiagnosticsView::Calibrate(bool lowerLeft, Point raw)
{
    Printf(lowerLeft ? "***Calibrate LL = %f,%f\n" : "***Calibrate UR = %f,%f\n", double(raw.x), double(raw.y));
    if (lowerLeft) {
        rawLLpt = raw;
        lowerLeftDone = true;
    } else {
        rawURpt = raw;
        upperRightDone = true;
    }
    // Once both flags are set, each further reading works the edges out again, pairing it with the
    // last one from the other target.
    if (!lowerLeftDone || !upperRightDone)
        return;
    // Screen coordinates are needed because the edges are those of the screen, not of this view.
    const Point LL = ConvertToScreen(lowerLeftTarget), UR = ConvertToScreen(upperRightTarget);
    Printf("***Ref: LL = %f,%f  UR = %f,%f\n", double(LL.x), double(LL.y), double(UR.x), double(UR.y));
    // The raw reading as a straight line of the screen position on each
    // axis through the two target readings, extrapolated to the edges. A
    // zero divisor gives a non-finite edge, seen only in the output.
    const double llx = rawLLpt.x, lly = rawLLpt.y, urx = rawURpt.x, ury = rawURpt.y;
    // x0 is the raw value at screen x = 0. With targets at x = 15 and 1425 reading 130 and 2950,
    // it is (1425 * 130 - 15 * 2950) / 1410 = 100; x1 is then 30 * 1440 / 15 + 100 = 2980.
    const auto x0 = float((double(UR.x) * llx - double(LL.x) * urx) / (double(UR.x) - double(LL.x)));
    const auto x1 = float((llx - double(x0)) * kEdgeWidth / double(LL.x) + double(x0));
    // The lower-left target has the larger y, so numerator and divisor can both be negative and
    // the signs cancel: y = 885 reading 1820 and y = 15 reading 80 give -43500 / -870 = 50, then
    // y1 = 1850.
    const auto y0 = float((double(UR.y) * lly - double(LL.y) * ury) / (double(UR.y) - double(LL.y)));
    const auto y1 = float((lly - double(y0)) * kEdgeHeight / double(LL.y) + double(y0));
    Printf("***X Edges: %f - %f\n", double(x0), double(x1));
    Printf("***Y Edges: %f - %f\n", double(y0), double(y1));
}

}  // namespace views
