// What the display facade (grafix/Grafix.h) drives of the main screen: the
// main page view, the main window and the splash and screen-saver window.
// These are interfaces only; the screen's own views implement them. Nothing
// here draws.
//
// Contracts:
// - gMainPageView is null until a page view is installed (the main window
//   builds its page, or a test installs a recording one) and null again
//   once it is gone. The facade reads it before every forward and never
//   owns it.
// - Every setter of a page view locks what it redraws itself; the facade
//   calls it from any thread without a lock of its own.
// - The main window and the splash window are the facade's (Grafix::Init
//   makes them, Grafix::InstallWindows replaces them); the facade never
//   deletes a window it did not make.
#pragma once

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"

namespace platform {
class Message;
}

namespace grafix {

// A rectangle of the screen in pixels, both corners inside. The default
// one is invalid (right < left): where a rectangle is optional it means
// "keep the current one".
struct PageRect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool IsValid() const { return right >= left && bottom >= top; }
};

}  // namespace grafix

class MainPageView {
public:
    virtual ~MainPageView() = default;

    // ---- animation, resolution and skin ----
    // One animation tick of the page; `position` is scratch for the views.
    virtual void Animate(int *position) = 0;
    virtual void ResolutionChanging() = 0;
    // Loads skin `skin`; an invalid rectangle keeps the current frame.
    virtual void SetSkin(int skin, grafix::PageRect frame) = 0;
    virtual void LabelColour(int colour) = 0;
    virtual void WaveFormColour(int colour) = 0;
    virtual void NumMeters(int count) = 0;
    virtual void CursorPosition(int position) = 0;
    virtual bool ExpandedLeftView() = 0;
    virtual bool ExpandedRightView() = 0;
    virtual void SetTracksViewWidth(bool expandLeft, bool expandRight, bool moveCursor) = 0;

    // ---- tracks: zoom, scroll, what is shown ----
    virtual int HorzZoom() = 0;
    // Sets the horizontal zoom and answers the zoom now set.
    virtual int HorzZoom(int zoom) = 0;
    virtual int VertZoom() = 0;
    virtual int VertZoom(int zoom, int redraw) = 0;
    virtual void VertZoomSolo(int zoom) = 0;
    virtual void VertScrollTracksView(int top) = 0;
    virtual int CurTopTrack() const = 0;
    virtual void CurTopTrack(int track) = 0;
    virtual void SetFirstTrack(int first, int count) = 0;
    virtual int NumViewableTracks() const = 0;
    // Sets how many tracks fit; the top track goes back to 0.
    virtual void NumViewableTracks(int count) = 0;
    virtual int NumVisibleTracks() const = 0;
    virtual bool IsTrackOnScreen(int track) = 0;
    virtual void ChangeTracks(LogicalChannelMask tracks) = 0;
    virtual void ChangePoints() = 0;
    virtual void ChangeNames() = 0;
    virtual void ChangeScale() = 0;
    virtual void ChangeStatus() = 0;

    // ---- solo zoom ----
    virtual int ZoomSolo() = 0;
    virtual void ZoomSolo(int on) = 0;
    virtual bool IsTrackZoomSolo(int track) = 0;
    virtual int NumSoloTracks() = 0;
    virtual void AddSoloTrack(int track) = 0;
    virtual void DeleteSoloTrack(int track) = 0;
    virtual void InsertSoloTrack(int track) = 0;
    virtual void RemoveSoloTrack(int track) = 0;
    virtual void ResetSoloTrackOrder() = 0;

    // ---- debug view ----
    virtual int DebugFlag() const = 0;
    virtual void DebugFlag(int on) = 0;
    virtual void ScrollBack(int steps) = 0;
    virtual void ScrollAcross(int steps) = 0;

    // ---- what the controller, the LCD and the keys push ----
    virtual void FlashFlag(int slow, int fast, int pulse) = 0;
    virtual void HandleMouseMovedMessage(platform::Message *message) = 0;
    virtual void ShowSystemDialog(bool on) = 0;
    virtual void ShowKeyboardView(int on) = 0;
    virtual bool BackgroundTaskLCDOnFlag() = 0;
    virtual void BackgroundTaskLCDOnFlag(bool on) = 0;
    virtual void BackgroundTaskMsg(int line, const char *text) = 0;
    virtual int BackgroundTaskPercent() = 0;
    virtual void BackgroundTaskPercent(int percent) = 0;
    virtual void ResetPeaks(int track) = 0;
    virtual void PeakHoldTime(int time) = 0;
    virtual void ClipHoldTime(int time) = 0;
    virtual void SetClockMode(int mode) = 0;
    virtual void UpdateTransport(int rewind, int fastForward, int play, int stop, int record) = 0;
    virtual void UpdateTrackStatus(LogicalChannelMask recording, LogicalChannelMask armed, LogicalChannelMask solo,
                                   LogicalChannelMask offline, LogicalChannelMask clips, LogicalChannelMask edit,
                                   LogicalChannelMask select, int zoomSolo) = 0;
    virtual void UpdateIOStatus(int format, int wireFactor) = 0;
    virtual void UpdateMarkStatus(SampleNumber in, SampleNumber out, SampleNumber ref, SampleNumber recIn,
                                  SampleNumber recOut, bool redrawScale) = 0;
    virtual void UpdateLinkStatus(int linkOn, int linkID, int soloed, int soloID) = 0;
    virtual void UpdateProjectInfo(int project, const char *name) = 0;
    virtual void UpdateMacroStatus(int macro, int playing, int recording) = 0;
    virtual void UpdateMenuStatus(int entry) = 0;
    virtual void UpdatePeakLevel(int track, long level) = 0;
    virtual void UpdateText(const char *line1, const char *line2) = 0;
    virtual void UpdateCursor(int column, int row, bool visible) = 0;
    virtual void PressButton(int key) = 0;
    virtual void PressButton(int key, bool latched) = 0;
    virtual void OutToMainDialog() = 0;
    virtual void ChangeTransportViewState(int state) = 0;
    virtual void NoiseFloorThreshold(int level) = 0;
};

// The installed main page view; null without one.
extern MainPageView *gMainPageView;

// The single full-screen main window.
class MORVAMainWindow {
public:
    virtual ~MORVAMainWindow() = default;
    // Marks the window initialised and activates it.
    virtual void Initialize() = 0;
    // Saves a picture of the screen.
    virtual void SaveScreen() = 0;
    virtual int TouchscreenLock() const = 0;
    virtual void TouchscreenLock(int on) = 0;
    // Placement, done under the window's lock by the caller of Lock/Unlock.
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void SetSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight) = 0;
    virtual void ResizeTo(int width, int height) = 0;
    virtual void Show() = 0;
};

// The splash window over the main window, which also shows the screen
// saver.
class SplashWindow {
public:
    virtual ~SplashWindow() = default;
    // One saver tick: counts the delay down, starts or animates the saver.
    virtual void Animate() = 0;
    virtual bool IsSaver() const = 0;
    // Starts the saver at the next tick.
    virtual void SetSaver() = 0;
    // Restarts the saver's delay.
    virtual void ResetSaver() = 0;
    // Stops the saver (unless the controller locks it on).
    virtual void DisableSaver() = 0;
    virtual void ResizeTo(int width, int height) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};
