// The bars of on-screen keys that stand in for the front panel: the
// transport bar along the bottom of the page, the column of edit keys and
// the three columns of track-selection keys the tracks area shows while
// editing. Each key posts its code to the main window; the bars only hold
// which keys show and which are lit, following what the page pushes.
//
// The transport bar has seven modes, each with its set of visible keys and
// one of three column layouts, and a right-hand area showing the expand
// pair, the nudge pair, the transport and display-preference pair, the
// edit-menu arrows, or nothing (while the background-task view takes it):
//   0 normal, 1 control (the same keys; which of them the show/hide
//   controls key turns into), 2 transport (rewind, fast forward, play,
//   stop, record), 3 jog, 4 shuttle, 5 recall locate, 6 vertical zoom.
// `transportOn` (set by the TRANSPORT key) makes mode 2 the place the
// other modes go back to.
//
// Invariant: every hide and show of a key goes through HideButton and
// ShowButton, so no key is ever hidden twice (the kit nests hides).
//
// Threads: only under the main window's lock (the window's own handling,
// the page's pushes, the animator's tick); the bars take no lock.
#pragma once

#include <array>

#include "model/ChannelMask.h"
#include "views/BitmapView.h"
#include "views/MORVAButton.h"

namespace views {

// The key tables.
constexpr int kTransportButtons = 39;
constexpr int kEditKeyButtons = 8;
constexpr int kTrackSelectButtons = 48;
constexpr int kTrackSelectKeys = 24;
extern const MORVAButtonType transport_buttons[kTransportButtons];
extern const MORVAButtonType edit_key_buttons[kEditKeyButtons];
extern const MORVAButtonType track_select_buttons[kTrackSelectButtons];

class CommonButtonsView : public BitmapView {
public:
    CommonButtonsView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    void SetFrame(Rect frame) override;
    // One animation tick for every key: flashing lights and the end of the
    // pressed look.
    virtual void Animate(int phase);

    int ButtonCount() const { return buttonCount; }
    MORVAPictureButton *Button(int index) const;
    int HStep() const { return hStep; }
    int VStep() const { return vStep; }
    int HMargin() const { return hMargin; }
    int VMargin() const { return vMargin; }

protected:
    // The grid from the current button size.
    void GridMetrics();

    int32_t buttonCount = 0;
    int32_t buttonWidth = 0;
    int32_t buttonHeight = 0;
    Rect buttonRect{};
    int32_t hStep = 0;
    int32_t vStep = 0;
    int32_t hMargin = 0;
    int32_t vMargin = 0;
    MORVAPictureButton **buttons = nullptr;  // the subclass's array; keys owned by the view tree
};

class TransportView : public CommonButtonsView {
public:
    // Key indexes (rows of transport_buttons) the page and tests name.
    enum Key : int {
        kShowControls = 0,
        kHideControls = 1,
        kJog = 2,
        kMarkLocate = 3,
        kRecallLocate = 4,
        kZoomIn = 5,
        kZoomOut = 6,
        kVertZoom = 7,
        kCycle = 8,
        kAutoPunch = 9,
        kExpandLeft = 10,
        kExpandRight = 11,
        kContractLeft = 12,
        kContractRight = 13,
        kRewind = 14,
        kFastForward = 15,
        kPlay = 16,
        kStop = 17,
        kRecord = 18,
        kTransport = 19,
        kViewPrefs = 20,
        kShuttle = 21,
        kMarkIn = 22,
        kMarkOut = 23,
        kEdit = 33,
        kNudgeLeft = 34,
        kNudgeRight = 35,
        kCurLeft = 36,
        kCurRight = 37,
        kEditEnter = 38,
    };
    enum Mode : int {
        kNormalMode = 0,
        kControlMode = 1,
        kTransportMode = 2,
        kJogMode = 3,
        kShuttleMode = 4,
        kRecallLocateMode = 5,
        kVertZoomMode = 6,
    };

    TransportView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    void SetFrame(Rect frame) override;
    int Mode(int newMode);
    void ChangeTransportViewMode(int keyCode);
    void ChangeState(int state);
    void ShowShowControls(int show);
    void ChangeTrackSizeButton(int keyCode);
    void SetBackgroundTaskVisible(bool visible);
    void ShowEditMenusLeftRight(bool on);
    void EditMode(bool on);
    bool EditMode() const { return editMode; }
    void UpdateTransport(int rewind, int fastForward, int play, int stop, int record);
    void TransportButtonSelected(int keyCode);
    void PressButton(int keyCode, bool on);
    void PressButton(int keyCode);
    void HideButton(int index);
    void ShowButton(int index);
    int ExpandButtonsWidth() const;
    bool IsTransportViewShuttle() const { return mode == kShuttleMode; }
    int GetTransportViewMode() const { return mode; }

    void SetNormalFrames();
    void SetTransportFrames();
    void SetJogShuttleFrames();
    void SetTransportExpandFrames(bool on);

    // ---- read by the page and tests ----
    bool LeftExpanded() const { return leftExpanded; }
    bool RightExpanded() const { return rightExpanded; }
    bool ShowControlsButton() const { return showControlsButton; }
    bool TransportOn() const { return transportOn; }
    bool BackgroundTaskVisible() const { return backgroundTaskVisible; }
    Point RowOrigin() const { return rowOrigin; }
    Point WindOrigin() const { return windOrigin; }
    Point RecordOrigin() const { return recordOrigin; }
    Point ExpandOrigin() const { return expandOrigin; }

private:
    // "Back": transport mode while transportOn, else normal or control by
    // the controls key.
    void Back();
    void SetLight(int index, int state);
    // Gives buttonRect to `keys` in turn, one column each, from `origin`.
    void Columns(Point origin, std::initializer_list<int> keys);
    void Column(std::initializer_list<int> keys);

    std::array<MORVAPictureButton *, kTransportButtons> transportButtons{};
    int32_t mode = 0;
    bool leftExpanded = false;
    bool rightExpanded = false;
    bool showControlsButton = true;
    bool transportOn = false;
    bool backgroundTaskVisible = false;
    bool editMode = false;
    Point controlsOrigin{}, rowOrigin{}, windOrigin{}, recordOrigin{}, expandOrigin{};
};

class EditKeysView : public CommonButtonsView {
public:
    enum Key : int { kCutCopy = 0, kListenPaste = 1, kShift = 7 };
    EditKeysView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    static int ViewWidth();
    void SetFrame(Rect frame) override;
    void PressButton(int keyCode);
    void UpdateShiftStatus(int state);
    void ListenButtonLight(bool on);

private:
    std::array<MORVAPictureButton *, kEditKeyButtons> editKeys{};
};

class TrackSelectionKeysView : public CommonButtonsView {
public:
    TrackSelectionKeysView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    static int ViewWidth();
    void SetFrame(Rect frame) override;
    void PressButton(int keyCode);
    // Lights the controller's edit mask (2) among tracks 1 to 24; the
    // arguments are not read.
    void UpdateTrackStatus(LogicalChannelMask, LogicalChannelMask, int, int);

private:
    std::array<MORVAPictureButton *, kTrackSelectKeys> trackKeys{};
};

}  // namespace views
