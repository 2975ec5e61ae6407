// The bevelled tracks area in the middle of the main page. It shows one of
// seven views, by code: 0 the tracks (TracksView with its vertical scroll
// bar, flanked by the edit keys on the left and the track-selection keys on
// the right while their flags are set), 1 the debug list, 2 the controls
// page, 3 the on-screen keyboard, 4 the configuration page, 5 the about
// page, 6 the diagnostics page. Codes 2 to 6 need the whole width
// (WideScreenRequired); the page widens the area for them.
//
// Inside the bevel's inset bounds r, the tracks take r less a 14-pixel
// strip on the right, and the scroll bar that strip. The area passes the
// display tick to the view shown and key presses to the controls or
// keyboard page while one shows.
//
// The page's log of what it hands the area stays (`log`, a least panel's).
//
// Threads: everything under the main window's lock.
#pragma once

#include "model/SampleNumber.h"
#include "views/AboutViews.h"
#include "views/ButtonsViews.h"
#include "views/DebugView.h"
#include "views/DiagnosticsView.h"
#include "views/LeastPanels.h"
#include "views/ToolsViews.h"
#include "views/TracksView.h"

namespace views {

class TracksBevelView : public LeastBevelPanel {
public:
    static constexpr int kScrollBarWidth = 14;
    enum ViewCode : int {
        kTracksCode = 0,
        kDebugCode = 1,
        kControlsCode = 2,
        kKeyboardCode = 3,
        kConfigCode = 4,
        kAboutCode = 5,
        kDiagnosticsCode = 6,
    };

    TracksBevelView(const std::string &name, int bevel);

    // Lays out the bevel, every tool page and the tracks.
    void SetFrame(Rect frame) override;
    // A new width of the area: the bevel, the debug list and the tracks.
    void SetExpandableFrame(Rect frame);
    // The room for the track-selection keys: the bevel and the tracks.
    void SetEditFrame(Rect frame, bool show);
    void ShowEditKeys(bool show);
    void ShowTrackSelectionKeys(bool show);
    void ShowView(int code);
    void Animate(SampleNumber position, int slowPhase, int fastPhase, int keysPhase);

    int View() const { return currentView; }
    int PreviousView() const { return previousView; }
    bool WideScreenRequired() const { return wideScreen; }
    bool TrackSelKeysVisible() const { return trackSelKeysShown; }
    bool EditKeysVisible() const { return editKeysShown; }

    void PressButton(int code);
    void EditKeyPressed(int code) { editKeysView->PressButton(code); }
    void ListenButtonLight(bool on) { editKeysView->ListenButtonLight(on); }
    void UpdateShiftStatus(int light) { editKeysView->UpdateShiftStatus(light); }
    void UpdateTrackStatus(const LogicalChannelMask &a, const LogicalChannelMask &b, int overlay, int safe)
    {
        trackSelKeysView->UpdateTrackStatus(a, b, overlay, safe);
    }
    void AdjustCursorExpandedLeft(int adjust) { tracksView->AdjustCursorExpandedLeft(adjust); }
    // The debug list's scrolling, passed to the debug page.
    void ScrollAcross(int direction) { debugView->ScrollAcross(direction); }
    void ScrollBack(int amount) { debugView->ScrollBack(amount); }
    DebugView *Debug() const { return debugView; }
    ConfigView *Config() const { return configView; }
    AboutView *About() const { return aboutView; }
    DiagnosticsView *Diagnostics() const { return diagnosticsView; }

    TracksView *Tracks() const { return tracksView; }
    TracksVertScrollBar *ScrollBar() const { return scrollBar; }
    ControlsView *Controls() const { return controlsView; }
    KeyboardView *Keyboard() const { return keyboardView; }
    EditKeysView *EditKeys() const { return editKeysView; }
    TrackSelectionKeysView *TrackSelKeys() const { return trackSelKeysView; }
    // The view of a code (null for the tracks and unknown codes).
    CommonButtonsView *Page(int code) const;

private:
    Rect InsetBounds() const;
    Rect TracksRect() const;

    TracksView *tracksView;  // children, owned by the tree
    TracksVertScrollBar *scrollBar;
    DebugView *debugView;
    ControlsView *controlsView;
    KeyboardView *keyboardView;
    ConfigView *configView;
    AboutView *aboutView;
    DiagnosticsView *diagnosticsView;
    EditKeysView *editKeysView;
    TrackSelectionKeysView *trackSelKeysView;
    int32_t currentView = 0;
    int32_t previousView = 0;
    bool wideScreen = false;
    bool trackSelKeysShown = false;
    bool editKeysShown = false;
};

}  // namespace views
