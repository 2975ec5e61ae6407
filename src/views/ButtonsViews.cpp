/*
 * Builds, places and lights the keys of three bars: the transport bar, the edit keys and the track
 * selection keys. Constant tables describe the keys; a bar's constructor makes one picture button
 * per row it uses and adds it as a child, and a key's index in the bar is its row number. SetFrame
 * measures the button art and then walks buttonRect across the bar like a pen, giving keys their
 * places. The transport bar stacks several keys on one place and lets Mode decide which of them
 * show, so its layout and its visible set have to change together. Key codes and transport states
 * arrive through separate methods that change modes and lights.
 */
#include "views/ButtonsViews.h"

#include <cstdio>

#include "control/Controller.h"
#include "model/Prefs.h"

namespace views {

namespace {
// Short names that keep the table columns below narrow.
constexpr int32_t kGreen = kGreenKey, kRed = kRedKey, kYellow = kYellowKey;
constexpr int32_t kPlain = kPlainButton, kTwoState = kTwoStateButton;
}  // namespace

// clang-format off
// image, style, text, text2, command, name, font, fontSize, buttonClass
const MORVAButtonType transport_buttons[kTransportButtons] = {
    {kYellow, 1, "u", "", 557, "SHOW_CONTROLS", 1, 30, kPlain},
    {kYellow, 1, "v", "", 558, "HIDE_CONTROLS", 1, 30, kPlain},
    {kGreen, 1, "Jog", "", 568, "JOG", 0, 15, kTwoState},
    {kYellow, 2, "Mark", "Locate", 64, "MARK LOCATE", 0, 15, kPlain},
    {kGreen, 2, "Recall", "Locate", 570, "RECALL LOCATE", 0, 15, kTwoState},
    {kYellow, 1, "p", "", 420, "ZOOM_IN", 1, 30, kPlain},
    {kYellow, 1, "q", "", 421, "ZOOM_OUT", 1, 30, kPlain},
    {kGreen, 2, "Vert", "Zoom", 571, "VERT_ZOOM", 0, 15, kTwoState},
    {kGreen, 1, "t", "", 70, "CYCLE", 1, 30, kTwoState},
    {kRed, 2, "Auto", "Punch", 69, "AUTO PUNCH", 0, 15, kTwoState},
    {kGreen, 1, "l", "", 552, "EXPAND LEFT", 1, 30, kPlain},
    {kGreen, 1, "i", "", 549, "EXPAND RIGHT", 1, 30, kPlain},
    {kGreen, 1, "k", "", 553, "CONTRACT LEFT", 1, 30, kPlain},
    {kGreen, 1, "j", "", 550, "CONTRACT RIGHT", 1, 30, kPlain},
    {kYellow, 1, "7", "", 53, "REWIND", 1, 30, kTwoState},
    {kYellow, 1, "8", "", 54, "FAST_FORWARD", 1, 30, kTwoState},
    {kGreen, 1, "4", "", 49, "PLAY", 1, 30, kTwoState},
    {kYellow, 1, "<", "", 52, "STOP", 1, 30, kTwoState},
    {kRed, 1, "REC", "", 51, "RECORD", 0, 18, kTwoState},
    {kGreen, 2, "Trans-", "port", 567, "TRANSPORT", 0, 14, kTwoState},
    {kGreen, 2, "Display", "Prefs", 576, "VIEW PREFS", 0, 14, kPlain},
    {kGreen, 1, "Shuttle", "", 569, "SHUTTLE", 0, 15, kTwoState},
    {kYellow, 2, "Mark", "In", 86, "MARK IN", 0, 15, kPlain},
    {kYellow, 2, "Mark", "Out", 87, "MARK OUT", 0, 15, kPlain},
    {kGreen, 1, "C", "", 573, "CUR_UP", 1, 30, kPlain},
    {kGreen, 1, "D", "", 572, "CUR_DOWN", 1, 30, kPlain},
    {kGreen, 1, "[", "", 575, "CUR_UP", 1, 30, kPlain},
    {kGreen, 1, "\\", "", 574, "CUR_DOWN", 1, 30, kPlain},
    {kGreen, 1, "Enter", "", 577, "ENTER", 0, 15, kPlain},
    {kYellow, 1, "p", "", 422, "ZOOM_IN_VERT", 1, 30, kPlain},
    {kYellow, 1, "q", "", 423, "ZOOM_OUT_VERT", 1, 30, kPlain},
    {kYellow, 2, "Scroll", "Up", 424, "SCROLL_UP_VERT", 0, 15, kPlain},
    {kYellow, 2, "Scroll", "Down", 425, "SCROLL_DOWN_VERT", 0, 15, kPlain},
    {kYellow, 1, "Edit", "", 579, "EDIT", 0, 15, kTwoState},
    {kGreen, 2, "Nudge", "Left", 100, "NUDGE_LEFT", 0, 15, kPlain},
    {kGreen, 2, "Nudge", "Right", 101, "NUDGE_RIGHT", 0, 15, kPlain},
    {kYellow, 1, "3", "", 100, "CUR_LEFT", 1, 30, kPlain},
    {kYellow, 1, "4", "", 101, "CUR_RIGHT", 1, 30, kPlain},
    {kGreen, 1, "Enter", "", 588, "EDIT_ENTER", 0, 15, kPlain},
};

// A row's position is the key's index in editKeys. PressButton, UpdateShiftStatus and
// ListenButtonLight pick keys by that index, so moving a row means changing the index constants as
// well.
const MORVAButtonType edit_key_buttons[kEditKeyButtons] = {
    {kGreen, 12, "Cut", "Copy", 580, "CUT_COPY", 0, 15, kTwoState},
    {kGreen, 12, "Listen", "Paste", 581, "LISTEN_PASTE", 0, 15, kTwoState},
    {kGreen, 12, "Silence", "Erase", 582, "SILENCE_ERASE", 0, 14, kTwoState},
    {kGreen, 12, "Slide", "Move", 583, "SLIDE_MOVE", 0, 15, kTwoState},
    {kGreen, 12, "Reverse", "Loop", 584, "REVERSE_LOOP", 0, 14, kTwoState},
    {kGreen, 2, "Gain /", "Fade", 585, "GAIN_FADE", 0, 15, kTwoState},
    {kGreen, 2, "Modify", "Edit", 586, "MOD_EDIT", 0, 15, kTwoState},
    {kGreen, 11, "Shift", "", 103, "SHIFT", 0, 15, kTwoState},
};
// clang-format on

namespace {
// Fills the rows for tracks 1 to kTrackSelectButtons at compile time. The value-initialised array
// supplies the terminating zeros of the texts and the empty second line.
constexpr std::array<MORVAButtonType, kTrackSelectButtons> MakeTrackSelectButtons()
{
    std::array<MORVAButtonType, kTrackSelectButtons> rows{};
    for (int n = 1; n <= kTrackSelectButtons; ++n) {
        MORVAButtonType &row = rows[size_t(n - 1)];
        row.image = kRed;
        row.style = 1;
        int at = 0;
        // Track 37 writes '3' and then '7', while track 7 writes the units digit alone. `at` ends
        // as the index of the last digit, which the name loop below relies on. Two digits are the
        // limit of this scheme.
        if (n >= 10)
            row.text[at++] = char('0' + n / 10);
        row.text[at] = char('0' + n % 10);
        // The command is the 1-based track number, whereas the row index is 0-based.
        row.command = uint32_t(n);
        const char prefix[] = "TRACK_ARM_";
        int i = 0;
        for (; prefix[i]; ++i)
            row.name[i] = prefix[i];
        // Appends the same digits to the prefix, so track 37 is named TRACK_ARM_37.
        for (int k = 0; k <= at; ++k)
            row.name[i + k] = row.text[k];
        row.font = 0;
        row.fontSize = 28;
        row.buttonClass = kTwoState;
    }
    return rows;
}
// Kept apart from the public table because a std::array cannot initialise a plain array as a
// whole; the rows are copied over one by one below.
constexpr std::array<MORVAButtonType, kTrackSelectButtons> kTrackRows = MakeTrackSelectButtons();
}  // namespace

// The list names rows 0 to 47. If kTrackSelectButtons grows, it must grow too, since rows without
// an initialiser would be left empty.
const MORVAButtonType track_select_buttons[kTrackSelectButtons] = {
#define ROW(n) kTrackRows[n]
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),  ROW(10), ROW(11),
    ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19), ROW(20), ROW(21), ROW(22), ROW(23),
    ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29), ROW(30), ROW(31), ROW(32), ROW(33), ROW(34), ROW(35),
    ROW(36), ROW(37), ROW(38), ROW(39), ROW(40), ROW(41), ROW(42), ROW(43), ROW(44), ROW(45), ROW(46), ROW(47),
#undef ROW
};

namespace {

// The visible-key sets of the transport bar's modes (a set may name a key
// twice).
const std::initializer_list<int> normal_button_defs = {0, 1, 22, 23, 8, 3, 4, 5, 6, 7, 33, 2};
// Holds the same keys as the normal set. The two modes differ in which controls key goes with
// them: ShowShowControls swaps one mode for the other.
const std::initializer_list<int> control_button_defs = {0, 1, 22, 23, 8, 3, 4, 5, 6, 7, 33, 2};
// Rows 14 to 18 are rewind, fast forward, play, stop and record. The sets name both controls keys,
// 0 and 1, and Mode hides one of them at its end.
const std::initializer_list<int> transport_button_defs = {0, 1, 22, 23, 5, 6, 14, 15, 16, 17, 18};
// The normal set with Shuttle (21) in place of Edit (33).
const std::initializer_list<int> jogmark_button_defs = {0, 1, 22, 23, 8, 3, 4, 5, 6, 7, 21, 2};
// Rows 2 and 21 appear twice, which has no effect because ShowButton and HideButton test the key's
// present state first.
const std::initializer_list<int> shuttle_button_defs = {0, 1, 22, 23, 8, 3, 2, 21, 4, 5, 6, 7, 21, 2};
// Row 4 stays in the set so that the key that entered the mode can also leave it. Row 7 does the
// same in the next set.
const std::initializer_list<int> recalllocate_button_defs = {0, 1, 22, 23, 8, 3, 4, 24, 25, 26, 27, 28};
const std::initializer_list<int> vertzoom_button_defs = {0, 1, 22, 23, 8, 3, 4, 29, 30, 7, 31, 32};
// Not a mode's set: these are the keys that share the two columns at the bar's right end. Mode and
// SetBackgroundTaskVisible choose among them.
const std::initializer_list<int> expand_button_defs = {10, 11, 12, 13, 19, 20, 34, 35, 36, 37};

// Key codes the bar reacts to.
enum : int {
    kRewindCode = 53,
    kFastFwdCode = 54,
    // No row of the tables has this command, so PressButton selects no key for it and just
    // switches the mode. The same holds for 97, 99 and 102.
    kRecallLocCode = 66,
    kAutoPunchCode = 69,
    kCycleCode = 70,
    kMenuPrevCode = 97,
    kEnterCode = 99,
    kCancelCode = 102,
    kShiftCode = 103,
    kExpandRightCode = 549,
    kContractRightCode = 550,
    kExpandLeftCode = 552,
    kContractLeftCode = 553,
    kTransportCode = 567,
    kJogCode = 568,
    kShuttleCode = 569,
    kRecallLocateCode = 570,
    kVertZoomCode = 571,
    kEnterKeyCode = 577,
};

// Controller transport states the bar follows.
enum : int { kStateStopped = 0, kStateWind = 3, kStateShuttle = 4, kStateJog = 5 };

// Mode numbers outside 1 to 6 get the normal set. The lists live as long as the program, so
// returning a reference is sound.
const std::initializer_list<int> &ModeSet(int mode)
{
    switch (mode) {
    case 1: return control_button_defs;
    case 2: return transport_button_defs;
    case 3: return jogmark_button_defs;
    case 4: return shuttle_button_defs;
    case 5: return recalllocate_button_defs;
    case 6: return vertzoom_button_defs;
    default: return normal_button_defs;
    }
}

// Keeps the size: {0, 0, 40, 30} moved to (100, 5) becomes {100, 5, 140, 35}.
Rect MovedTo(Rect r, Point origin)
{
    return {origin.x, origin.y, origin.x + (r.right - r.left), origin.y + (r.bottom - r.top)};
}
Rect MovedBy(Rect r, float dx, float dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

// ---- CommonButtonsView ----

CommonButtonsView::CommonButtonsView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : BitmapView(bitmap, frame, name, platform::view::ResizingMode::FollowLeftTop,
                 platform::view::kFullUpdateOnResize | platform::view::kWillDraw | platform::view::kFrameEvents)
{
    SetViewColor(platform::view::kTransparentColor);
    SetLowColor(platform::view::kTransparentColor);
    // Needed before the subclass constructors run, as they create their buttons from buttonRect
    // and take origins from hStep.
    GridMetrics();
}

// Derives the grid from the size of the button art, truncating to whole pixels, and puts
// buttonRect back at the origin. Art of 60 by 50 gives steps of 73 and 63 and margins of 8 and 8.
// A step runs from one key's edge to the same edge of the next, gap included.
void CommonButtonsView::GridMetrics()
{
    buttonWidth = MORVAPictureButton::Width();
    buttonHeight = MORVAPictureButton::Height();
    buttonRect = {0, 0, float(buttonWidth), float(buttonHeight)};
    hStep = int32_t(float(buttonWidth) * 1.23f);
    vStep = int32_t(float(buttonHeight) * 1.275f);
    hMargin = int32_t(float(buttonWidth) * 0.14f);
    vMargin = int32_t(float(buttonHeight) * 0.175f);
}

void CommonButtonsView::SetFrame(Rect frame)
{
    // The base cuts the new background first, so that it is ready when the subclass places its
    // keys. Subclasses replace some steps with their own after this method, which is why they call
    // it before anything else.
    BitmapView::SetFrame(frame);
    GridMetrics();
}

void CommonButtonsView::Animate(int phase)
{
    // `buttons` is set at the end of a subclass constructor, so the array may still be missing
    // here.
    if (!buttons)
        return;
    for (int i = 0; i < buttonCount; ++i)
        if (buttons[i])
            buttons[i]->Animate(phase);
}

// Null for an index out of range as well as for a bar without keys.
MORVAPictureButton *CommonButtonsView::Button(int index) const
{
    return buttons && index >= 0 && index < buttonCount ? buttons[index] : nullptr;
}

// ---- TransportView ----

TransportView::TransportView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonButtonsView(bitmap, frame, name)
{
    // First values for the origins; SetFrame works them out again with the bar's own step.
    controlsOrigin = {0, 0};
    rowOrigin = {float(hStep), 0};
    windOrigin = {float(4 * hStep) + rowOrigin.x, 0};
    recordOrigin = {float(9 * hStep) + rowOrigin.x, 0};
    expandOrigin = {(frame.right - frame.left) - float(hStep + buttonWidth), 0};
    for (int i = 0; i < kTransportButtons; ++i) {
        transportButtons[size_t(i)] = MORVAPictureButton::CreateButton(buttonRect, transport_buttons[i]);
        AddChild(transportButtons[size_t(i)]);
    }
    // Lets the base class reach the keys in Animate and Button. The array is a member of this
    // view.
    buttons = transportButtons.data();
    buttonCount = kTransportButtons;
}

void TransportView::SetFrame(Rect frame)
{
    CommonButtonsView::SetFrame(frame);
    // The transport bar packs its keys closer than the other bars.
    hStep = int32_t(float(buttonWidth) * 1.151f) + 1;
    const int lead = int(float(buttonWidth) * 1.5f);
    controlsOrigin = {0, 0};
    rowOrigin = {float(lead), 0};
    // With a step of 70 and a lead of 90, the row starts at 90, the wind keys at 420 and record at
    // 720. That last value is the tenth column of the normal layout, 90 + 9 * 70.
    windOrigin = {float(6 * hStep) + rowOrigin.x - float(lead), 0};
    recordOrigin = {float(9 * hStep) + rowOrigin.x, 0};
    // Leaves room for two columns at the right end. In a bar 1000 wide they start at 870 and 940,
    // and the second ends at 1000.
    expandOrigin = {(frame.right - frame.left) - float(hStep + buttonWidth), 0};
    // Gives the stacked keys their places, then hides all keys, because Mode touches just the sets
    // it deals with and a key outside them would stay visible. Mode with the current mode then
    // shows the right ones and redoes a layout that differs from the normal one.
    SetNormalFrames();
    for (int i = 0; i < kTransportButtons; ++i)
        HideButton(i);
    Mode(mode);
}

// Puts the given keys on top of one another at buttonRect and leaves the pen where it is. The
// caller has to make sure that not more than one of them shows.
void TransportView::Column(std::initializer_list<int> keys)
{
    for (int key : keys)
        transportButtons[size_t(key)]->SetFrame(buttonRect);
}

// Places the keys side by side from `origin`, one step apart, and leaves the pen one step past the
// last.
void TransportView::Columns(Point origin, std::initializer_list<int> keys)
{
    buttonRect = MovedTo(buttonRect, origin);
    for (int key : keys) {
        Column({key});
        buttonRect = MovedBy(buttonRect, float(hStep), 0);
    }
}

// The layout of the normal, control, recall and vertical zoom modes. They can share it because
// keys stacked in one column belong to different modes.
void TransportView::SetNormalFrames()
{
    buttonRect = MovedTo(buttonRect, controlsOrigin);
    Column({kShowControls, kHideControls});
    buttonRect = MovedTo(buttonRect, rowOrigin);
    // Table rows, column by column. The sixth, for example, holds zoom in (5), cursor up (24) and
    // vertical zoom in (29), which appear in different modes.
    const std::initializer_list<int> columns[] = {
        {22}, {23}, {8}, {3, 21}, {4}, {5, 24, 29}, {6, 25, 30}, {7, 26}, {33, 27, 31}, {2, 38, 28, 32},
    };
    for (const auto &column : columns) {
        Column(column);
        buttonRect = MovedBy(buttonRect, float(hStep), 0);
    }
}

void TransportView::SetJogShuttleFrames()
{
    buttonRect = MovedTo(buttonRect, controlsOrigin);
    Column({kShowControls, kHideControls});
    // The same ten columns as the normal layout, but Shuttle (21) moves from the fourth column to
    // the ninth, where Edit (33) normally sits. SetNormalFrames moves it back.
    Columns(rowOrigin, {22, 23, 8, 3, 4, 5, 6, 7, 21, 2});
}

void TransportView::SetTransportFrames()
{
    buttonRect = MovedTo(buttonRect, controlsOrigin);
    Column({kShowControls, kHideControls});
    // The zoom keys 5 and 6 move left to the third and fourth columns, so leaving this mode
    // requires SetNormalFrames.
    Columns(rowOrigin, {22, 23, 5, 6});
    Columns(windOrigin, {14, 15, 16, 17});
    buttonRect = MovedTo(buttonRect, recordOrigin);
    Column({kRecord});
}

// Places the right-hand keys or takes them away. Turning it on gives them places but shows none of
// them; the caller decides that.
void TransportView::SetTransportExpandFrames(bool on)
{
    if (on) {
        buttonRect = MovedTo(buttonRect, expandOrigin);
        Column({10, 12, 19, 34, 36});
        buttonRect = MovedBy(buttonRect, float(hStep), 0);
        Column({11, 13, 20, 35, 37});
    } else {
        // Hidden and parked at the controls key's place.
        buttonRect = MovedTo(buttonRect, controlsOrigin);
        for (int key : expand_button_defs) {
            HideButton(key);
            transportButtons[size_t(key)]->SetFrame(buttonRect);
        }
    }
}

void TransportView::HideButton(int index)
{
    if (index < 0 || index >= kTransportButtons)
        return;
    MORVAPictureButton *key = transportButtons[size_t(index)];
    // Hides are counted by the view, so hiding twice would need two shows. Testing the count first
    // keeps it at 0 or 1, and one ShowButton is then enough.
    if (key->HideCount() == 0)
        key->Hide();
}

void TransportView::ShowButton(int index)
{
    if (index < 0 || index >= kTransportButtons)
        return;
    MORVAPictureButton *key = transportButtons[size_t(index)];
    if (key->HideCount() > 0)
        key->Show();
}

// Switches the visible keys and the layout to `newMode` and returns it. Also run with the current
// mode to rebuild the bar after a change of frame or of the controls key. The old keys go first,
// then the layout changes, then the new keys appear, so that no visible key is moved between
// modes.
int TransportView::Mode(int newMode)
{
    SetTransportExpandFrames(!backgroundTaskVisible);
    // The keys of the current mode go; leaving transport, jog and shuttle
    // restores the normal layout.
    for (int key : ModeSet(mode))
        HideButton(key);
    // Only these three modes move keys away from the normal layout. The others skip the work.
    if (mode == kTransportMode || mode == kJogMode || mode == kShuttleMode)
        SetNormalFrames();
    // The layout of the new mode, then its keys.
    if (newMode == kTransportMode)
        SetTransportFrames();
    else if (newMode == kJogMode || newMode == kShuttleMode)
        SetJogShuttleFrames();
    for (int key : ModeSet(newMode))
        ShowButton(key);
    // The right-hand area and the controls key.
    if (showControlsButton) {
        // While a background task is visible, the right-hand columns stay empty whatever the mode.
        if (backgroundTaskVisible) {
            for (int key : expand_button_defs)
                HideButton(key);
        } else {
            HideButton(kTransport);
            HideButton(kViewPrefs);
            // In jog and shuttle modes the nudge keys stand where the expand and contract keys are
            // otherwise, so those have to be hidden.
            if (newMode == kJogMode || newMode == kShuttleMode) {
                for (int key : {kExpandLeft, kContractLeft, kExpandRight, kContractRight})
                    HideButton(key);
                ShowButton(kNudgeLeft);
                ShowButton(kNudgeRight);
            } else {
                // One key of each pair shows: contract when that side is expanded, expand when it
                // is not. ChangeTrackSizeButton keeps the two flags.
                ShowButton(leftExpanded ? kContractLeft : kExpandLeft);
                HideButton(leftExpanded ? kExpandLeft : kContractLeft);
                ShowButton(rightExpanded ? kContractRight : kExpandRight);
                HideButton(rightExpanded ? kExpandRight : kContractRight);
            }
        }
        // The mode's set has just shown both controls keys, which share one place, so this must
        // come after the set.
        HideButton(kHideControls);
        ShowButton(kShowControls);
    } else {
        if (backgroundTaskVisible) {
            for (int key : expand_button_defs)
                HideButton(key);
        } else {
            ShowButton(kTransport);
            ShowButton(kViewPrefs);
            for (int key : {kContractLeft, kExpandLeft, kContractRight, kExpandRight, kNudgeLeft, kNudgeRight})
                HideButton(key);
        }
        HideButton(kShowControls);
        ShowButton(kHideControls);
    }
    // Stored last, because the steps above still need the old mode to know what to hide and which
    // layout to undo.
    mode = newMode;
    return mode;
}

// The index is not checked, unlike in HideButton; callers pass valid table rows.
void TransportView::SetLight(int index, int state) { transportButtons[size_t(index)]->SetLightState(state); }

// Leaves a temporary mode. transportOn remembers whether the bar was in transport mode before;
// without it the controls key decides between normal and control mode.
void TransportView::Back()
{
    if (transportOn)
        Mode(kTransportMode);
    else
        Mode(showControlsButton ? kNormalMode : kControlMode);
}

// Treats mode keys as toggles: a key pressed in its own mode leaves it, otherwise it enters it.
// Lights are set along with the mode, since Mode itself touches none.
void TransportView::ChangeTransportViewMode(int keyCode)
{
    Controller *controller = theController;
    switch (keyCode) {
    case kTransportCode: {
        const bool leaving = mode == kTransportMode;
        SetLight(kTransport, leaving ? kLightOff : kLightOn);
        // Remembered beyond this mode, so that Back can return here from jog, recall or vertical
        // zoom.
        transportOn = !leaving;
        // The bar's mode is a preference: written, and the preferences
        // marked for the next save (the mark is what the controller's dirty
        // command sets; set here directly, the window's thread never waits
        // on the controller).
        if (controller) {
            if (::Prefs *prefs = controller->Prefs())
                prefs->TransportViewMode(leaving ? 0 : kTransportCode);
            controller->MarkDirty(Controller::kDirtyPrefs);
        }
        // Mode shows the transport key only together with the hide-controls key, and control mode
        // is the one that goes with that key.
        Mode(leaving ? kControlMode : kTransportMode);
        return;
    }
    case kJogCode:
        if (mode == kJogMode) {
            SetLight(kJog, kLightOff);
            Back();
        } else {
            // Jog and shuttle exclude each other, so entering one puts out the other's light.
            SetLight(kShuttle, kLightOff);
            SetLight(kJog, kLightOn);
            Mode(kJogMode);
        }
        return;
    case kShuttleCode:
        if (mode == kShuttleMode) {
            SetLight(kShuttle, kLightOff);
            // Without transport mode to return to, shuttle falls back to jog. The mode is still
            // shuttle at the nested call, so that call enters jog mode and lights its key.
            if (transportOn)
                Mode(kTransportMode);
            else
                ChangeTransportViewMode(kJogCode);
        } else {
            SetLight(kJog, kLightOff);
            SetLight(kShuttle, kLightFlash);
            Mode(kShuttleMode);
        }
        return;
    case kRecallLocateCode:
        if (mode == kRecallLocateMode) {
            SetLight(kRecallLocate, kLightOff);
            Back();
        } else {
            SetLight(kRecallLocate, kLightOn);
            Mode(kRecallLocateMode);
        }
        return;
    case kVertZoomCode:
        if (mode == kVertZoomMode) {
            SetLight(kVertZoom, kLightOff);
            Back();
        } else {
            SetLight(kVertZoom, kLightOn);
            Mode(kVertZoomMode);
        }
        return;
    // Enter closes recall mode and has no effect in the others.
    case kEnterKeyCode:
        if (mode == kRecallLocateMode) {
            SetLight(kRecallLocate, kLightOff);
            Back();
        }
        return;
    default: return;
    }
}

void TransportView::ChangeState(int state)
{
    // States 0 to 3 end jog and shuttle. A bar in another mode keeps it.
    if (state >= kStateStopped && state <= kStateWind) {
        if (mode == kJogMode)
            ChangeTransportViewMode(kJogCode);
        if (mode == kShuttleMode) {
            // SHUTTLE leaves shuttle mode for transport mode (transportOn)
            // or for jog mode, which JOG then leaves too; a bar back in
            // transport mode stays there.
            ChangeTransportViewMode(kShuttleCode);
            if (mode == kJogMode)
                ChangeTransportViewMode(kJogCode);
        }
        // Mode's show-controls branch brings back the expand or contract keys but leaves the nudge
        // keys as they are, and they share the same places.
        HideButton(kNudgeLeft);
        HideButton(kNudgeRight);
    } else if (state == kStateShuttle) {
        ChangeTransportViewMode(kShuttleCode);
    } else if (state == kStateJog) {
        ChangeTransportViewMode(kJogCode);
    }
}

void TransportView::ShowShowControls(int show)
{
    if (show) {
        showControlsButton = true;
        // Normal and control mode are exchanged to match the controls key. In other modes Mode
        // runs again with the same mode, to renew the right-hand area and the controls key.
        Mode(mode == kControlMode ? kNormalMode : mode);
    } else {
        showControlsButton = false;
        Mode(mode == kNormalMode ? kControlMode : mode);
    }
}

void TransportView::ChangeTrackSizeButton(int keyCode)
{
    // The expand and contract keys show only along with the show-controls key. Without it the call
    // is dropped and the flags keep their values.
    if (!showControlsButton)
        return;
    switch (keyCode) {
    case kExpandLeftCode:
        HideButton(kExpandLeft);
        ShowButton(kContractLeft);
        // Kept so that Mode and SetBackgroundTaskVisible can show the right key of the pair again
        // later.
        leftExpanded = true;
        return;
    case kContractLeftCode:
        HideButton(kContractLeft);
        ShowButton(kExpandLeft);
        leftExpanded = false;
        return;
    case kExpandRightCode:
        HideButton(kExpandRight);
        ShowButton(kContractRight);
        rightExpanded = true;
        return;
    case kContractRightCode:
        HideButton(kContractRight);
        ShowButton(kExpandRight);
        rightExpanded = false;
        return;
    default: return;
    }
}

// Clears or refills the right-hand columns without running Mode. The refill makes the same choice
// as Mode does, so a change to one has to be made in both.
void TransportView::SetBackgroundTaskVisible(bool visible)
{
    if (visible) {
        SetTransportExpandFrames(false);
    } else {
        // The keys were parked at the controls key's place, so they need their columns back before
        // any is shown.
        SetTransportExpandFrames(true);
        if (showControlsButton) {
            if (mode == kJogMode || mode == kShuttleMode) {
                for (int key : {kExpandLeft, kContractLeft, kExpandRight, kContractRight})
                    HideButton(key);
                ShowButton(kNudgeLeft);
                ShowButton(kNudgeRight);
            } else {
                ShowButton(leftExpanded ? kContractLeft : kExpandLeft);
                HideButton(leftExpanded ? kExpandLeft : kContractLeft);
                ShowButton(rightExpanded ? kContractRight : kExpandRight);
                HideButton(rightExpanded ? kExpandRight : kContractRight);
            }
        } else {
            ShowButton(kTransport);
            ShowButton(kViewPrefs);
            for (int key : {kContractLeft, kExpandLeft, kContractRight, kExpandRight, kNudgeLeft, kNudgeRight})
                HideButton(key);
        }
    }
    // Mode reads this at its next run and keeps the columns empty while it is set.
    backgroundTaskVisible = visible;
}

void TransportView::ShowEditMenusLeftRight(bool on)
{
    if (on) {
        // The cursor keys take over the right-hand columns. Jog goes as well, because the edit
        // Enter key sits in its column.
        for (int key : {kExpandLeft, kContractLeft, kExpandRight, kContractRight, kNudgeLeft, kNudgeRight, kJog})
            HideButton(key);
        for (int key : {kEditEnter, kCurLeft, kCurRight})
            ShowButton(key);
    } else {
        for (int key : {kEditEnter, kCurLeft, kCurRight})
            HideButton(key);
        ShowButton(kJog);
        // Brings back the right-hand keys that suit the present mode, and clears
        // backgroundTaskVisible along the way.
        SetBackgroundTaskVisible(false);
    }
}

void TransportView::EditMode(bool on)
{
    SetLight(kEdit, on ? kLightOn : kLightOff);
    editMode = on;
}

void TransportView::UpdateTransport(int rewind, int fastForward, int play, int stop, int record)
{
    // These five keys belong to the transport set alone, so in other modes their lights are left
    // as they were.
    if (mode != kTransportMode)
        return;
    SetLight(kRewind, rewind);
    SetLight(kFastForward, fastForward);
    SetLight(kPlay, play);
    SetLight(kStop, stop);
    SetLight(kRecord, record);
}

// Toggles the light of the auto punch or cycle key. Other codes give index -1 and are ignored.
void TransportView::TransportButtonSelected(int keyCode)
{
    const int index = keyCode == kAutoPunchCode ? kAutoPunch : keyCode == kCycleCode ? kCycle : -1;
    // Any nonzero light state counts as lit, so a flashing key goes out too.
    if (index >= 0)
        SetLight(index, transportButtons[size_t(index)]->GetLightState() ? kLightOff : kLightOn);
}

// Sets the light to a given state, where TransportButtonSelected flips it.
void TransportView::PressButton(int keyCode, bool on)
{
    if (keyCode == kAutoPunchCode)
        SetLight(kAutoPunch, on ? kLightOn : kLightOff);
    else if (keyCode == kCycleCode)
        SetLight(kCycle, on ? kLightOn : kLightOff);
}

void TransportView::PressButton(int keyCode)
{
    // The first match wins. Commands 100 and 101 each stand in two rows, so the nudge keys (34,
    // 35) are selected rather than the cursor keys (36, 37).
    for (MORVAPictureButton *key : transportButtons)
        if (int(key->Command()) == keyCode) {
            key->Select(true);
            break;
        }
    if (keyCode == kRecallLocCode) {
        // Enters recall mode from normal mode only. From any other mode the code leads back to
        // normal mode with the light off.
        if (mode == kNormalMode) {
            SetLight(kRecallLocate, kLightOn);
            Mode(kRecallLocateMode);
        } else {
            SetLight(kRecallLocate, kLightOff);
            Mode(kNormalMode);
        }
    }
    // These codes end recall mode. In other modes they do no more than select their key, if the
    // table has one.
    const bool leavesRecall = keyCode == kRewindCode || keyCode == kFastFwdCode || keyCode == kMenuPrevCode ||
                              keyCode == kEnterCode || keyCode == kCancelCode;
    if (leavesRecall && mode == kRecallLocateMode) {
        SetLight(kRecallLocate, kLightOff);
        Mode(kNormalMode);
    }
}

// The room to the right of the tenth column. A bar 1000 wide with a step of 70 and record at 720
// has 1000 - 790 = 210 left.
int TransportView::ExpandButtonsWidth() const
{
    const Rect frame = Frame();
    return int((frame.right - frame.left) - (float(hStep) + recordOrigin.x));
}

// ---- EditKeysView ----

EditKeysView::EditKeysView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonButtonsView(bitmap, frame, name)
{
    for (int i = 0; i < kEditKeyButtons; ++i) {
        editKeys[size_t(i)] = MORVAPictureButton::CreateButton(buttonRect, edit_key_buttons[i]);
        AddChild(editKeys[size_t(i)]);
    }
    buttons = editKeys.data();
    buttonCount = kEditKeyButtons;
}

// One button plus a margin of 0.14 on each side. It is static, so the width can be asked before a
// view exists. Art 60 wide gives 76.
int EditKeysView::ViewWidth() { return int(float(MORVAPictureButton::Width()) * 1.28f); }

void EditKeysView::SetFrame(Rect frame)
{
    CommonButtonsView::SetFrame(frame);
    vStep = int32_t(float(buttonHeight) * 1.195f);
    // Centres the column of eight keys, which is seven steps and one button high. Art 50 high
    // gives a step of 59 and a column of 463, so a bar 500 high gets a margin of 18. In a lower
    // bar the margin turns negative and the column sticks out at both ends.
    vMargin = int32_t(((frame.bottom - frame.top) - float(7 * vStep + buttonHeight)) / 2);
    buttonRect = MovedTo(buttonRect, {float(hMargin), float(vMargin)});
    for (MORVAPictureButton *key : editKeys) {
        key->SetFrame(buttonRect);
        buttonRect = MovedBy(buttonRect, 0, float(vStep));
    }
}

// Works like a row of radio buttons: the matching key is lit and the others go dark. A code that
// matches none turns them all off.
void EditKeysView::PressButton(int keyCode)
{
    // Stops before the shift key, whose light is set through UpdateShiftStatus and must survive
    // other presses.
    for (int i = 0; i < kShift; ++i) {
        MORVAPictureButton *key = editKeys[size_t(i)];
        if (int(key->Command()) == keyCode) {
            key->Select(true);
            key->SetLightState(kLightOn);
        } else {
            key->SetLightState(kLightOff);
        }
    }
}

void EditKeysView::UpdateShiftStatus(int state) { editKeys[kShift]->SetLightState(state); }

void EditKeysView::ListenButtonLight(bool on) { editKeys[kListenPaste]->SetLightState(on ? kLightOn : kLightOff); }

// ---- TrackSelectionKeysView ----

TrackSelectionKeysView::TrackSelectionKeysView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonButtonsView(bitmap, frame, name)
{
    for (int i = 0; i < kTrackSelectKeys; ++i) {
        trackKeys[size_t(i)] = MORVAPictureButton::CreateButton(buttonRect, track_select_buttons[i]);
        AddChild(trackKeys[size_t(i)]);
    }
    buttons = trackKeys.data();
    buttonCount = kTrackSelectKeys;
}

// Three columns: two steps of 1.23, one button and two margins of 0.14 make 3.74 button widths.
int TrackSelectionKeysView::ViewWidth() { return int(float(MORVAPictureButton::Width()) * 3.74f); }

void TrackSelectionKeysView::SetFrame(Rect frame)
{
    CommonButtonsView::SetFrame(frame);
    vStep = int32_t(float(buttonHeight) * 1.195f);
    vMargin = int32_t(((frame.bottom - frame.top) - float(7 * vStep + buttonHeight)) / 2);
    buttonRect = MovedTo(buttonRect, {float(hMargin), float(vMargin)});
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 8; ++row) {
            // Keys run down the columns, so index 10, which is track 11, lands in the second
            // column, third row.
            trackKeys[size_t(column * 8 + row)]->SetFrame(buttonRect);
            buttonRect = MovedBy(buttonRect, 0, float(vStep));
        }
        // The inner loop has moved the pen down eight steps; this takes it back to the top and one
        // column to the right.
        buttonRect = MovedBy(buttonRect, float(hStep), -float(8 * vStep));
    }
}

// Selects the key but sets no light. The lights follow the controller's edit mask in
// UpdateTrackStatus.
void TrackSelectionKeysView::PressButton(int keyCode)
{
    for (MORVAPictureButton *key : trackKeys)
        if (int(key->Command()) == keyCode) {
            key->Select(true);
            return;
        }
}

// The arguments are not used; the edit mask is read from the controller.
void TrackSelectionKeysView::UpdateTrackStatus(LogicalChannelMask, LogicalChannelMask, int, int)
{
    Controller *controller = theController;
    // Without a controller the mask is a default one and the validity test below decides. An
    // invalid mask turns all the lights off.
    const LogicalChannelMask edit = controller ? controller->EditMask() : LogicalChannelMask();
    // Mask tracks count from 0 and n from 1. Tracks in the mask flash and the others go dark.
    for (int n = 1; n <= kTrackSelectKeys; ++n)
        trackKeys[size_t(n - 1)]->SetLightState(edit.IsValid() && edit.Track(n - 1) ? kLightFlash : kLightOff);
}

}  // namespace views
