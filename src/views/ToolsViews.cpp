/*
 * Builds two pages of on-screen keys, a control page and a keyboard page, from constant tables
 * that give each key its image, texts and command code. The constructors create the keys in one
 * common rectangle, and SetFrame then lays them out, so a page needs a SetFrame call before its
 * keys are in place. Both pages take their key size, steps and margins from CommonToolsView, whose
 * SetFrame has to run first. After that, the update methods pass light states to the keys,
 * PressButton flashes the keys that carry a code, and Animate hands on the blink phases. Keys are
 * addressed by table index, so the order of the rows is part of the layout.
 */
#include "views/ToolsViews.h"

#include "control/Controller.h"
#include "views/NamedColors.h"

namespace views {

namespace {
// Short names that keep a table row on one line: the colours fill the image column, kPlain and
// kTwoState the buttonClass column.
constexpr int32_t kGreen = kGreenKey, kRed = kRedKey, kYellow = kYellowKey;
constexpr int32_t kPlain = kPlainButton, kTwoState = kTwoStateButton;
constexpr const char *kFamily = "Swis721 BT";

// Track arm keys and macro keys: one row by rule each.
template <int N>
constexpr std::array<MORVAButtonType, N> NumberedRows(const char *prefix, const char *text, int firstCommand,
                                                      int32_t image, int32_t style, int32_t fontSize)
{
    // The rows start zeroed, which terminates the strings copied in below and leaves the font
    // field at 0. As the results are constexpr, a text too long for its array stops the build
    // instead of overwriting memory.
    std::array<MORVAButtonType, N> rows{};
    for (int n = 1; n <= N; ++n) {
        MORVAButtonType &row = rows[size_t(n - 1)];
        // Room for two digits and a terminator, so N must stay below 100.
        char digits[3] = {};
        int count = 0;
        if (n >= 10)
            digits[count++] = char('0' + n / 10);
        digits[count++] = char('0' + n % 10);
        int i = 0;
        for (; prefix[i]; ++i)
            row.name[i] = prefix[i];
        for (int k = 0; k < count; ++k)
            row.name[i + k] = digits[k];
        // With no text the number is the key's first line, as on the track keys; otherwise it
        // moves to the second line, as in "Macro" over "3".
        char *number = row.text;
        if (text[0]) {
            for (int k = 0; text[k]; ++k)
                row.text[k] = text[k];
            number = row.text2;
        }
        for (int k = 0; k < count; ++k)
            number[k] = digits[k];
        row.image = image;
        row.style = style;
        // Commands run on from the first one: track key 12 posts 1 + 12 - 1 = 12, macro key 3
        // posts 395 + 3 - 1 = 397.
        row.command = uint32_t(firstCommand + n - 1);
        row.fontSize = fontSize;
        row.buttonClass = kTwoState;
    }
    return rows;
}
constexpr auto kTrackRows = NumberedRows<kTrackArmKeys>("TRACK_ARM_", "", 1, kRed, 1, 28);
constexpr auto kMacroRows = NumberedRows<kMacroKeys>("MACRO", "Macro", 395, kGreen, 2, 15);

Rect KeyRect(Point corner, int w, int h) { return {corner.x, corner.y, corner.x + float(w), corner.y + float(h)}; }

// The first key of `keys` posting `code` gets the pressed flash.
template <size_t N>
void FlashFirst(const std::array<MORVAPictureButton *, N> &keys, int code)
{
    // Null entries are skipped. Where two rows of a group share a code, the earlier one gets the
    // flash, even if it is the hidden one.
    for (MORVAPictureButton *key : keys)
        if (key && int(key->Command()) == code) {
            key->Select(true);
            return;
        }
}

// A key's own hidden state (the page itself may be hidden).
bool KeyHidden(const MORVAPictureButton *key) { return key->HideCount() > 0; }

// Hide and Show calls are counted, so they are made only when the state has to change. That keeps
// a key's count at 0 or 1, and one Show is enough to bring it back.
void ShowKey(MORVAPictureButton *key, bool shown)
{
    if (shown && KeyHidden(key))
        key->Show();
    else if (!shown && !KeyHidden(key))
        key->Hide();
}
}  // namespace

// clang-format off
// image, style, text, text2, command, name, font, fontSize, buttonClass
const MORVAButtonType track_buttons[kTrackArmKeys] = {
#define ROW(n) kTrackRows[n]
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),  ROW(10), ROW(11),
    ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19), ROW(20), ROW(21), ROW(22), ROW(23),
    ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29), ROW(30), ROW(31), ROW(32), ROW(33), ROW(34), ROW(35),
    ROW(36), ROW(37), ROW(38), ROW(39), ROW(40), ROW(41), ROW(42), ROW(43), ROW(44), ROW(45), ROW(46), ROW(47),
#undef ROW
};

// The named control indices and the column list in ControlsView::SetFrame depend on this order.
// Code 578 occurs twice, for "25-48" and " 1-24": the two keys share one place and take turns
// being visible.
const MORVAButtonType control_buttons[kControlKeys] = {
    {kRed, 2, "Arm", "All", 170, "ARM_ALL", 0, 15, kPlain},
    {kGreen, 2, "Tk Arm", "25-48", 578, "ARM_25-48", 0, 15, kPlain},
    {kGreen, 12, "Clear", "Safe", 82, "CLEAR_SAFE", 0, 15, kTwoState},
    {kGreen, 2, "Auto", "Input", 65, "AUTO_INPUT", 0, 15, kTwoState},
    {kRed, 2, "Auto", "Punch", 69, "AUTO_PUNCH", 0, 15, kTwoState},
    {kGreen, 2, "Pre", "Roll", 85, "PRE_ROLL", 0, 15, kTwoState},
    {kGreen, 2, "Auto", "Play", 72, "AUTO_PLAY", 0, 15, kTwoState},
    {kGreen, 12, "Offset", "Sync", 98, "SYNC", 0, 14, kTwoState},
    {kGreen, 12, "TC Pref", "Chase", 94, "CHASE", 0, 14, kTwoState},
    {kGreen, 12, "MchCtl", "MV-Link", 432, "ROVAZURIZ", 0, 14, kTwoState},
    {kGreen, 2, "MV-Link", "Solo", 433, "MVLINK_SOLO", 0, 15, kTwoState},
    {kRed, 2, "Vari-", "Speed", 68, "VARISPEED", 0, 15, kTwoState},
    {kGreen, 2, "Track", "Solo", 84, "TRACK_SOLO", 0, 15, kTwoState},
    {kGreen, 2, "Zoom", "Solo", 427, "ZOOM_SOLO", 0, 15, kTwoState},
    {kGreen, 1, "Unused", "", 492, "UNUSED1", 0, 15, kTwoState},
    {kGreen, 2, "Tk Arm", " 1-24", 578, "ARM_25-48", 0, 15, kPlain},
};

// Four keys to a row, top row first; SetFrame derives the position from the index alone.
const MORVAButtonType locate_buttons[kLocateKeys] = {
    {kYellow, 1, "7", "", 116, "BUT_7", 0, 28, kPlain},
    {kYellow, 1, "8", "", 117, "BUT_8", 0, 28, kPlain},
    {kYellow, 1, "9", "", 118, "BUT_9", 0, 28, kPlain},
    {kYellow, 1, "-", "", 147, "MINUS", 0, 28, kPlain},
    {kYellow, 1, "4", "", 113, "BUT_4", 0, 28, kPlain},
    {kYellow, 1, "5", "", 114, "BUT_5", 0, 28, kPlain},
    {kYellow, 1, "6", "", 115, "BUT_6", 0, 28, kPlain},
    {kYellow, 1, "+", "", 148, "PLUS", 0, 28, kPlain},
    {kYellow, 1, "1", "", 110, "BUT_1", 0, 28, kPlain},
    {kYellow, 1, "2", "", 111, "BUT_2", 0, 28, kPlain},
    {kYellow, 1, "3", "", 112, "BUT_3", 0, 28, kPlain},
    {kYellow, 2, "Enter", "Time", 90, "ENTER_TIME", 0, 15, kPlain},
    {kYellow, 1, "0", "", 109, "BUT_0", 0, 28, kPlain},
    {kYellow, 2, "GoTo", "Project", 91, "GOTO_PROJECT", 0, 14, kPlain},
    {kYellow, 2, "Edit", "Locate", 71, "EDIT_LOC", 0, 15, kPlain},
    {kYellow, 1, "Enter", "", 99, "ENTER", 0, 15, kPlain},
};

// Placed one by one in SetFrame, so the order here is not the order on screen. Index 3 has to
// remain the Shift key, because ControlsView::UpdateShiftStatus lights it by number. Codes 102 and
// 97 are the two that CancelButton reacts to.
const MORVAButtonType menu_buttons[kMenuKeys] = {
    {kYellow, 1, "Cancel", "", 102, "CANCEL", 0, 14, kPlain},
    {kYellow, 12, "Redo", "Undo", 73, "UNDO", 0, 15, kPlain},
    {kYellow, 2, "Menu", "Prev", 97, "MENU_PREV", 0, 15, kPlain},
    {kGreen, 11, "Shift", "", 103, "SHIFT", 0, 15, kTwoState},
    {kYellow, 1, "5", "", 62, "CUR_UP", 1, 30, kPlain},
    {kYellow, 1, "6", "", 63, "CUR_DOWN", 1, 30, kPlain},
    {kYellow, 1, "3", "", 100, "CUR_LEFT", 1, 30, kPlain},
    {kYellow, 1, "4", "", 101, "CUR_RIGHT", 1, 30, kPlain},
};

// Six keys to a row, four rows. These are the only keys whose lights the page also records for
// itself, in shortcutLights.
const MORVAButtonType shortcut_buttons[kShortcutKeys] = {
    {kYellow, 2, "New", "Project", 413, "NEW_PROJECT", 0, 14, kPlain},
    {kYellow, 2, "Copy", "Project", 414, "COPY_PROJECT", 0, 14, kPlain},
    {kYellow, 2, "Delete", "Project", 415, "DELETE_PROJECT", 0, 14, kPlain},
    {kYellow, 2, "Name", "Project", 417, "NAME_PROJECT", 0, 14, kPlain},
    {kYellow, 2, "Name", "Track", 416, "NAME_TRACK", 0, 14, kPlain},
    {kYellow, 2, "Project", "Notes", 418, "PROJ_NOTES", 0, 14, kPlain},
    {kYellow, 2, "Start", "Time", 524, "START_TIME", 0, 14, kPlain},
    {kYellow, 2, "Sample", "Rate", 525, "SAMPLE_RATE", 0, 14, kPlain},
    {kYellow, 2, "Bit", "Res", 526, "BIT_RES", 0, 14, kPlain},
    {kYellow, 2, "Display", "Mode", 527, "DISPLAY_MODE", 0, 14, kPlain},
    {kYellow, 2, "Sync", "Out", 528, "SYNC_OUT", 0, 14, kPlain},
    {kYellow, 12, "Route", "Digital", 92, "DIGITAL_IO", 0, 14, kPlain},
    {kYellow, 2, "Edit", "Xfade", 529, "EDIT_XFADE", 0, 14, kPlain},
    {kYellow, 2, "Xfade", "Type", 530, "XFADE_TYPE", 0, 14, kPlain},
    {kYellow, 2, "Record", "Xfade", 531, "REC_XFADE", 0, 14, kPlain},
    {kYellow, 2, "Browse", "Disk", 532, "BROWSE_DISK", 0, 14, kPlain},
    {kYellow, 2, "Eject", "CD/DVD", 386, "EJECT", 0, 14, kPlain},
    {kYellow, 2, "Init", "Disk", 533, "INIT_DISK", 0, 14, kPlain},
    {kYellow, 1, "Backup", "", 93, "BACKUP", 0, 14, kPlain},
    {kYellow, 1, "Restore", "", 411, "RESTORE", 0, 14, kPlain},
    {kYellow, 1, "Import", "", 490, "IMPORT", 0, 14, kPlain},
    {kYellow, 1, "Export", "", 488, "EXPORT", 0, 14, kPlain},
    {kYellow, 12, "Unmnt", "Mount", 394, "MOUNT", 0, 14, kPlain},
    {kYellow, 1, "w", "", 534, "SHUTDOWN", 1, 30, kPlain},
};

// The last two keys start out hidden, and SetFrame gives them the same place.
const MORVAButtonType macro_buttons[kMacroKeys] = {
    kMacroRows[0], kMacroRows[1], kMacroRows[2], kMacroRows[3],
    kMacroRows[4], kMacroRows[5], kMacroRows[6], kMacroRows[7],
};

const MORVAButtonType config_buttons[kConfigKeys] = {
    {kYellow, 2, "System", "Config", 561, "SYSTEM_CONFIG", 0, 14, kPlain},
    {kYellow, 1, "Diag", "", 565, "DIAGNOSTICS", 0, 15, kPlain},
};

// Three rows of 13, 12 and 13 keys; KeyboardView::SetFrame has these counts built in, so adding or
// removing a key means changing its loops too. The Shift key may move within the table, since the
// constructor looks it up by its code.
const MORVAButtonType letter_buttons[kLetterKeys] = {
    {kYellow, 1, "Q", "", 135, "Q", 0, 18, kPlain},
    {kYellow, 1, "W", "", 141, "W", 0, 18, kPlain},
    {kYellow, 1, "E", "", 123, "E", 0, 18, kPlain},
    {kYellow, 1, "R", "", 136, "R", 0, 18, kPlain},
    {kYellow, 1, "T", "", 138, "T", 0, 18, kPlain},
    {kYellow, 1, "Y", "", 143, "Y", 0, 18, kPlain},
    {kYellow, 1, "U", "", 139, "U", 0, 18, kPlain},
    {kYellow, 1, "I", "", 127, "I", 0, 18, kPlain},
    {kYellow, 1, "O", "", 133, "O", 0, 18, kPlain},
    {kYellow, 1, "P", "", 134, "P", 0, 18, kPlain},
    {kYellow, 12, "{", "[", 543, "[", 0, 16, kPlain},
    {kYellow, 12, "}", "]", 544, "]", 0, 16, kPlain},
    {kYellow, 2, "Back", "Space", 107, "BackSpace", 0, 15, kPlain},
    {kYellow, 1, "A", "", 119, "A", 0, 18, kPlain},
    {kYellow, 1, "S", "", 137, "S", 0, 18, kPlain},
    {kYellow, 1, "D", "", 122, "D", 0, 18, kPlain},
    {kYellow, 1, "F", "", 124, "F", 0, 18, kPlain},
    {kYellow, 1, "G", "", 125, "G", 0, 18, kPlain},
    {kYellow, 1, "H", "", 126, "H", 0, 18, kPlain},
    {kYellow, 1, "J", "", 128, "J", 0, 18, kPlain},
    {kYellow, 1, "K", "", 129, "K", 0, 18, kPlain},
    {kYellow, 1, "L", "", 130, "L", 0, 18, kPlain},
    {kYellow, 12, ":", ";", 460, ";", 0, 16, kPlain},
    {kYellow, 12, "\"", "'", 462, "'", 0, 16, kPlain},
    {kYellow, 1, "Enter", "", 99, "Enter", 0, 15, kPlain},
    {kGreen, 11, "Shift", "", 103, "Shift", 0, 15, kTwoState},
    {kYellow, 1, "Z", "", 144, "Z", 0, 18, kPlain},
    {kYellow, 1, "X", "", 142, "X", 0, 18, kPlain},
    {kYellow, 1, "C", "", 121, "C", 0, 18, kPlain},
    {kYellow, 1, "V", "", 140, "V", 0, 18, kPlain},
    {kYellow, 1, "B", "", 120, "B", 0, 18, kPlain},
    {kYellow, 1, "N", "", 132, "N", 0, 18, kPlain},
    {kYellow, 1, "M", "", 131, "M", 0, 18, kPlain},
    {kYellow, 12, "<", ",", 457, ",", 0, 16, kPlain},
    {kYellow, 12, ">", ".", 456, ".'", 0, 16, kPlain},
    {kYellow, 12, "?", "/", 535, "/", 0, 16, kPlain},
    {kYellow, 12, "|", "\\", 536, "\\", 0, 16, kPlain},
    {kYellow, 1, "Space", "", 108, "Space", 0, 15, kPlain},
};

// Same grid as locate_buttons, and the digits, minus, plus and Enter post the same codes. The
// three function keys are replaced by "=", a blank key with code 601 and "_".
const MORVAButtonType keypad_buttons[kLocateKeys] = {
    {kYellow, 12, "&", "7", 116, "BUT_7", 0, 16, kPlain},
    {kYellow, 12, "*", "8", 117, "BUT_8", 0, 16, kPlain},
    {kYellow, 12, "(", "9", 118, "BUT_9", 0, 16, kPlain},
    {kYellow, 1, "-", "", 147, "MINUS", 0, 18, kPlain},
    {kYellow, 12, "$", "4", 113, "BUT_4", 0, 16, kPlain},
    {kYellow, 12, "%", "5", 114, "BUT_5", 0, 16, kPlain},
    {kYellow, 12, "^", "6", 115, "BUT_6", 0, 16, kPlain},
    {kYellow, 1, "+", "", 148, "PLUS", 0, 18, kPlain},
    {kYellow, 12, "!", "1", 110, "BUT_1", 0, 16, kPlain},
    {kYellow, 12, "@", "2", 111, "BUT_2", 0, 16, kPlain},
    {kYellow, 12, "#", "3", 112, "BUT_3", 0, 16, kPlain},
    {kYellow, 1, "=", "", 542, "ENTER_TIME", 0, 18, kPlain},
    {kYellow, 12, ")", "0", 109, "BUT_0", 0, 16, kPlain},
    {kYellow, 1, "", "", 601, "NOTHING", 0, 15, kPlain},
    {kYellow, 1, "_", "", 541, "UNDERSCORE", 0, 18, kPlain},
    {kYellow, 1, "Enter", "", 99, "ENTER", 0, 15, kPlain},
};

// Matches menu_buttons row for row, except that a blank key with code 601 takes the place of Undo.
const MORVAButtonType keyboard_menu_buttons[kMenuKeys] = {
    {kYellow, 1, "Cancel", "", 102, "CANCEL", 0, 14, kPlain},
    {kYellow, 1, "", "", 601, "NOTHING", 0, 15, kPlain},
    {kYellow, 2, "Menu", "Prev", 97, "MENU_PREV", 0, 15, kPlain},
    {kGreen, 11, "Shift", "", 103, "SHIFT", 0, 15, kTwoState},
    {kYellow, 1, "5", "", 62, "CUR_UP", 1, 30, kPlain},
    {kYellow, 1, "6", "", 63, "CUR_DOWN", 1, 30, kPlain},
    {kYellow, 1, "3", "", 100, "CUR_LEFT", 1, 30, kPlain},
    {kYellow, 1, "4", "", 101, "CUR_RIGHT", 1, 30, kPlain},
};

const MORVAButtonType return_buttons[1] = {
    {kYellow, 1, "Main", "", 557, "SHOW_CONTROLS", 0, 15, kPlain},
};
// clang-format on

// ---- CommonToolsView ----

CommonToolsView::CommonToolsView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonButtonsView(bitmap, frame, name), pageTitleFont(kFamily, "Roman", 32), pageHeadingFont(kFamily, "Bold", 24),
      pageTextFont(kFamily, "Roman", 16), pageBoldFont(kFamily, "Bold", 16)
{
    // Provisional geometry that holds until the first SetFrame computes the real one.
    const Rect b = Bounds();
    contentRect = {b.left, b.top, b.right - float(hStep), b.bottom};
    cornerPoint = {0, 0};
    SetFont(pageTextFont);
}

void CommonToolsView::SetFrame(Rect frame)
{
    // The base call comes first because the button sizes and steps read below are taken as already
    // fitted to the new frame.
    CommonButtonsView::SetFrame(frame);
    // Margins are fractions of a key, cut to whole pixels: a key 100 wide and 100 high gives 24
    // and 17.
    hMargin = int32_t(float(buttonWidth) * 0.244f);
    vMargin = int32_t(float(buttonHeight) * 0.175f);
    // The vertical gap between keys is used horizontally as well. With keys of 90 by 60 and a
    // vStep of 70 the gap is 10: the corner key starts 100 from the right edge and 70 from the
    // bottom, and the content ends 110 from the right edge, one gap short of the key column.
    const int gap = vStep - buttonHeight;
    const Rect b = Bounds();
    contentRect = {b.left, b.top, b.right - float(2 * gap + buttonWidth), b.bottom};
    cornerPoint = {b.right - float(buttonWidth + gap), b.bottom - float(buttonHeight + gap)};
    // The text size follows the frame height and is capped at 20. A height of 432 gives 16, with
    // line height 20, title 32 and heading 22; a height of 400 gives 14, with 17, 28 and 19, and
    // falls below the anti-aliasing limit of 16.
    int t = int(float(frame.bottom - frame.top) / 27.f);
    if (t > 19)
        t = 20;
    lineHeight = int32_t(float(t) * 1.25f);
    pageTitleFont.SetSize(float(2 * t));
    pageHeadingFont.SetSize(float(int(float(t) * 1.4f)));
    pageTextFont.SetSize(float(t));
    pageBoldFont.SetSize(float(t));
    // Small text reads better without anti-aliasing.
    const uint32_t flags = t < 16 ? platform::view::kDisableAntialiasing : 0u;
    pageTextFont.SetFlags(flags);
    pageBoldFont.SetFlags(flags);
    SetFont(pageTextFont);
}

void CommonToolsView::Draw(Rect update) { BitmapView::Draw(update); }

void CommonToolsView::Animate(int phase) { CommonButtonsView::Animate(phase); }

// ---- ControlsView ----

ControlsView::ControlsView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonToolsView(bitmap, frame, name)
{
    SetViewColor(platform::view::kTransparentColor);
    SetLowColor(platform::view::kTransparentColor);
    // Creates a key, adds it to the page and returns it for the index arrays. A negative alt
    // leaves the key's alternate colour untouched.
    auto make = [this](const MORVAButtonType &row, int alt) {
        MORVAPictureButton *key = MORVAPictureButton::CreateButton(buttonRect, row);
        if (alt >= 0)
            key->AltColor(alt);
        AddChild(key);
        return key;
    };
    for (int i = 0; i < kTrackArmKeys; ++i) {
        trackArmKeys[size_t(i)] = make(track_buttons[i], -1);
        // The second 24 track keys lie on top of the first 24, so one set has to be hidden at any
        // time; lowerTracksShown below records that the first set is the visible one.
        if (i >= 24)
            trackArmKeys[size_t(i)]->Hide();
    }
    for (int i = 0; i < kControlKeys; ++i)
        controlKeys[size_t(i)] = make(control_buttons[i], -1);
    for (int i = 0; i < kLocateKeys; ++i)
        locateKeys[size_t(i)] = make(locate_buttons[i], -1);
    for (int i = 0; i < kMenuKeys; ++i)
        menuKeys[size_t(i)] = make(menu_buttons[i], -1);
    for (int i = 0; i < kShortcutKeys; ++i)
        shortcutKeys[size_t(i)] = make(shortcut_buttons[i], -1);
    // A flashing macro light flashes in red.
    for (int i = 0; i < kMacroKeys; ++i)
        macroKeys[size_t(i)] = make(macro_buttons[i], 2);
    for (int i = 0; i < kConfigKeys; ++i)
        configKeys[size_t(i)] = make(config_buttons[i], -1);
    // SetFrame puts macro key 7 on key 6, the unused key on Varispeed and the " 1-24" key on the
    // "25-48" key. Keeping one of each pair hidden stops them from covering each other.
    macroKeys[6]->Hide();
    macroKeys[7]->Hide();
    controlKeys[kUnused]->Hide();
    controlKeys[kArmLower]->Hide();
    configKeys[1]->Hide();
    const Rect b = Bounds();
    locateLabelOrigin = shortcutsLabelOrigin = {b.left, b.top};
    lowerTracksShown = true;
    SetLowColor(MedGrey);
    SetHighColor(NBlack);
}

// Looks up a key by group and position; an index outside the group or an unknown group gives null,
// so callers have to check the result.
MORVAPictureButton *ControlsView::Key(Group group, int index) const
{
    auto at = [index](const auto &keys) -> MORVAPictureButton * {
        return index >= 0 && size_t(index) < keys.size() ? keys[size_t(index)] : nullptr;
    };
    switch (group) {
    case kTrackGroup: return at(trackArmKeys);
    case kControlGroup: return at(controlKeys);
    case kLocateGroup: return at(locateKeys);
    case kMenuGroup: return at(menuKeys);
    case kShortcutGroup: return at(shortcutKeys);
    case kMacroGroup: return at(macroKeys);
    case kConfigGroup: return at(configKeys);
    }
    return nullptr;
}

void ControlsView::SetFrame(Rect frame)
{
    CommonToolsView::SetFrame(frame);
    const int w = buttonWidth, h = buttonHeight;
    // Anchors of the layout in key steps: y0 is the first track row, yC the control row below the
    // two track rows, and yB lies three steps above the corner key, so the fourth row of the lower
    // blocks lines up with it. From the left come four locate columns, three menu columns from xM
    // and the shortcuts from xS; with steps of 100 and a margin of 24, xM is 448 and xS is 772. xR
    // is the column after the twelve track keys.
    const float hs = float(hStep), vs = float(vStep), hm = float(hMargin), vm = float(vMargin);
    const float y0 = 1.5f * vm, yC = 2 * vs + 3 * vm, yB = cornerPoint.y - 3 * vs;
    const float xR = 12 * hs + 3 * hm, xM = 4 * hs + 2 * hm, xS = 7 * hs + 3 * hm;
    auto put = [w, h](MORVAPictureButton *key, float x, float y) { key->SetFrame(KeyRect({x, y}, w, h)); };

    for (int i = 0; i < kTrackArmKeys; ++i) {
        // Keys 24 apart get the same place, so switching sets is purely a matter of visibility.
        // Index 30 becomes 6, column 6 of the first row; index 36 becomes 12, column 0 of the
        // second.
        const int k = i % 24;
        put(trackArmKeys[size_t(i)], hm + float(k % 12) * hs, y0 + float(k / 12) * vs);
    }
    // Columns in key steps; the jumps from 2 to 3.5 and from 6.5 to 8 leave half a key of space
    // between groups of three, four and four. The loop reads one entry per key before kVariSpeed,
    // so a key added there needs a column here.
    const float controlColumn[] = {0, 1, 2, 3.5f, 4.5f, 5.5f, 6.5f, 8, 9, 10, 11};
    for (int i = 0; i <= kVariSpeed - 1; ++i)
        put(controlKeys[size_t(i)], hm + controlColumn[i] * hs, yC);
    put(controlKeys[kArmLower], hm + hs, yC);
    put(controlKeys[kVariSpeed], xR, yC);
    put(controlKeys[kUnused], xR, yC);
    put(controlKeys[kTrackSolo], xR, y0);
    put(controlKeys[kZoomSolo], xR, y0 + vs);
    for (int i = 0; i < kLocateKeys; ++i)
        put(locateKeys[size_t(i)], hm + float(i % 4) * hs, yB + float(i / 4) * vs);
    // The four cursor keys form a cross: up and down are stacked in the middle column, left and
    // right sit beside them at 1.5 steps, halfway between the two. The remaining four keys take
    // the corners.
    put(menuKeys[0], xM, yB);
    put(menuKeys[1], xM + 2 * hs, yB);
    put(menuKeys[4], xM + hs, yB + vs);
    put(menuKeys[5], xM + hs, yB + 2 * vs);
    put(menuKeys[6], xM, yB + 1.5f * vs);
    put(menuKeys[7], xM + 2 * hs, yB + 1.5f * vs);
    put(menuKeys[2], xM, yB + 3 * vs);
    put(menuKeys[3], xM + 2 * hs, yB + 3 * vs);
    for (int i = 0; i < kShortcutKeys; ++i)
        put(shortcutKeys[size_t(i)], xS + float(i % 6) * hs, yB + float(i / 6) * vs);
    for (int i = 0; i < 7; ++i)
        put(macroKeys[size_t(i)], cornerPoint.x, y0 + float(i) * vs);
    // On top of key 6; see the constructor, which hides both.
    put(macroKeys[7], cornerPoint.x, y0 + 6 * vs);
    put(configKeys[0], cornerPoint.x, cornerPoint.y);
    // One vertical pitch to the left of the corner.
    put(configKeys[1], cornerPoint.x - vs, cornerPoint.y);
    // The captions stand half a text size above and to the right of the first key of their block.
    const int half = int(pageTextFont.Size() / 2);
    locateLabelOrigin = {hm + float(half), yB - float(half)};
    shortcutsLabelOrigin = {xS + float(half), yB - float(half)};
}

void ControlsView::Draw(Rect update)
{
    // The background has to be painted first, or it would cover the captions.
    CommonToolsView::Draw(update);
    SetFont(pageBoldFont);
    DrawString("Locate", locateLabelOrigin);
    DrawString("Shortcuts", shortcutsLabelOrigin);
}

void ControlsView::UpdateTrackStatus(const LogicalChannelMask &first, const LogicalChannelMask &second, int overlay,
                                     int safe, int zoomSolo)
{
    for (int i = 0; i < kTrackArmKeys; ++i) {
        // The second mask wins: a track in both masks flashes, one only in the first is lit
        // steadily, and one in neither is dark. A mask that is not valid counts as empty.
        const int state = second.IsValid() && second.Track(i) ? kLightFlash
                          : first.IsValid() && first.Track(i) ? kLightOn
                                                              : kLightOff;
        trackArmKeys[size_t(i)]->SetLightState(state);
    }
    controlKeys[kClearSafe]->SetLightState(safe);
    // One overlay light serves two keys. It goes to Zoom Solo or Track Solo depending on zoomSolo,
    // and the other key is switched off so that no old light remains when the mode changes.
    controlKeys[zoomSolo ? kZoomSolo : kTrackSolo]->SetLightState(overlay);
    controlKeys[zoomSolo ? kTrackSolo : kZoomSolo]->SetLightState(kLightOff);
}

void ControlsView::UpdateSyncStatus(int syncLight, int chaseLight)
{
    controlKeys[kSync]->SetLightState(syncLight);
    controlKeys[kChase]->SetLightState(chaseLight);
}

void ControlsView::UpdateLinkStatus(int linkLight, int soloLight)
{
    controlKeys[kLink]->SetLightState(linkLight);
    controlKeys[kLinkSolo]->SetLightState(soloLight);
}

void ControlsView::UpdateTransportStatus(int autoInput, int autoPlay, int autoPunch, int preRoll, int variSpeed)
{
    controlKeys[kAutoInput]->SetLightState(autoInput);
    controlKeys[kAutoPunch]->SetLightState(autoPunch);
    controlKeys[kPreRoll]->SetLightState(preRoll);
    controlKeys[kAutoPlay]->SetLightState(autoPlay);
    controlKeys[kVariSpeed]->SetLightState(variSpeed);
}

void ControlsView::UpdateMacroStatus(int index, int light)
{
    // An index without a key is ignored rather than reported.
    if (index >= 0 && index < kMacroKeys)
        macroKeys[size_t(index)]->SetLightState(light);
}

void ControlsView::UpdateShiftStatus(int light) { menuKeys[3]->SetLightState(light); }

// Sets the key's light and the page's own record together. PressButton and
// IsShortcutButtonSelected decide by the record, so shortcut lights should change only through
// here. The index is not checked; the callers in this class pass loop indices.
void ControlsView::SetShortcutLight(int index, int light)
{
    shortcutLights[size_t(index)] = light;
    shortcutKeys[size_t(index)]->SetLightState(light);
}

// Flashes the first key with this code in each group. The shortcuts are handled separately because
// a press also changes their light.
void ControlsView::PressButton(int code)
{
    FlashFirst(trackArmKeys, code);
    FlashFirst(controlKeys, code);
    FlashFirst(locateKeys, code);
    FlashFirst(menuKeys, code);
    for (int i = 0; i < kShortcutKeys; ++i) {
        // A code that belongs to no shortcut runs through the whole loop and turns all shortcut
        // lights off; pressing digit 7, code 116, does that.
        if (int(shortcutKeys[size_t(i)]->Command()) != code) {
            SetShortcutLight(i, kLightOff);
            continue;
        }
        // A second press of the same shortcut turns its light off again.
        SetShortcutLight(i, shortcutLights[size_t(i)] == kLightOff ? kLightOn : kLightOff);
        shortcutKeys[size_t(i)]->Select(true);
        break;
    }
    FlashFirst(macroKeys, code);
    FlashFirst(configKeys, code);
}

void ControlsView::CancelButton(int code)
{
    // The codes of Cancel and Menu Prev in menu_buttons; other codes leave the shortcut lights
    // alone.
    if (code != 102 && code != 97)
        return;
    for (int i = 0; i < kShortcutKeys; ++i)
        SetShortcutLight(i, kLightOff);
}

bool ControlsView::IsShortcutButtonSelected(int code) const
{
    // Goes by the recorded light, not by the short pressed flash.
    for (int i = 0; i < kShortcutKeys; ++i)
        if (int(shortcutKeys[size_t(i)]->Command()) == code && shortcutLights[size_t(i)] != kLightOff)
            return true;
    return false;
}

void ControlsView::ShortcutButtonSelected(int code, bool on)
{
    // Rewrites all the lights, so at most the shortcut with this code remains lit. With on false,
    // or a code no shortcut has, all of them go dark.
    for (int i = 0; i < kShortcutKeys; ++i)
        SetShortcutLight(i, on && int(shortcutKeys[size_t(i)]->Command()) == code ? kLightOn : kLightOff);
}

// Swaps the visible set of 24 track keys and, with it, the key that offers the other set. Each
// call toggles, starting from lowerTracksShown.
void ControlsView::TrackArm_25_48_Selected()
{
    MORVAPictureButton *lower = controlKeys[kArmLower], *upper = controlKeys[kArmUpper];
    if (lowerTracksShown) {
        for (int i = 0; i < kTrackArmKeys; ++i)
            ShowKey(trackArmKeys[size_t(i)], i >= 24);
        // The key being brought in is selected here directly, because FlashFirst stops at the
        // first of the two rows with code 578 and cannot tell which is visible. A key that is
        // already visible gets no new flash.
        if (KeyHidden(lower)) {
            lower->Show();
            lower->Select(true);
        }
        ShowKey(upper, false);
        lowerTracksShown = false;
    } else {
        for (int i = 0; i < kTrackArmKeys; ++i)
            ShowKey(trackArmKeys[size_t(i)], i < 24);
        ShowKey(lower, false);
        if (KeyHidden(upper)) {
            upper->Show();
            upper->Select(true);
        }
        lowerTracksShown = true;
    }
}

void ControlsView::Animate(int slowPhase, int fastPhase, int keysPhase)
{
    Controller *controller = theController;
    // The track keys blink at the fast phase while the controller's edit flag is set, and at the
    // keys phase otherwise or without a controller.
    const int armPhase = controller && controller->EditFlag() ? fastPhase : keysPhase;
    for (MORVAPictureButton *key : trackArmKeys)
        key->Animate(armPhase);
    // Track Solo blinks in step with the track keys' normal phase; the other control keys use the
    // slow one.
    for (int i = 0; i < kControlKeys; ++i)
        controlKeys[size_t(i)]->Animate(i == kTrackSolo ? keysPhase : slowPhase);
    for (MORVAPictureButton *key : locateKeys)
        key->Animate(slowPhase);
    for (MORVAPictureButton *key : menuKeys)
        key->Animate(slowPhase);
    for (MORVAPictureButton *key : shortcutKeys)
        key->Animate(slowPhase);
    for (MORVAPictureButton *key : configKeys)
        key->Animate(slowPhase);
    for (MORVAPictureButton *key : macroKeys)
        key->Animate(fastPhase);
}

// ---- KeyboardView ----

KeyboardView::KeyboardView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonToolsView(bitmap, frame, name)
{
    SetViewColor(platform::view::kTransparentColor);
    SetLowColor(platform::view::kTransparentColor);
    // As on the control page, keys are created in a shared rectangle and wait for SetFrame to
    // place them.
    auto make = [this](const MORVAButtonType &row) {
        MORVAPictureButton *key = MORVAPictureButton::CreateButton(buttonRect, row);
        AddChild(key);
        return key;
    };
    for (int i = 0; i < kLetterKeys; ++i) {
        letterKeys[size_t(i)] = make(letter_buttons[i]);
        // Remember where the Shift key is, so UpdateShiftStatus does not depend on the order of
        // the table; the menu group below does the same.
        if (letter_buttons[i].command == 103)
            letterShiftIndex = i;
    }
    for (int i = 0; i < kLocateKeys; ++i)
        keypadKeys[size_t(i)] = make(keypad_buttons[i]);
    for (int i = 0; i < kMenuKeys; ++i) {
        keyboardMenuKeys[size_t(i)] = make(keyboard_menu_buttons[i]);
        if (keyboard_menu_buttons[i].command == 103)
            menuShiftIndex = i;
    }
    returnKey = make(return_buttons[0]);
    SetLowColor(MedGrey);
    SetHighColor(NBlack);
}

// Same contract as ControlsView::Key: null for an index or group that does not exist. The return
// group has a single key, at index 0.
MORVAPictureButton *KeyboardView::Key(Group group, int index) const
{
    auto at = [index](const auto &keys) -> MORVAPictureButton * {
        return index >= 0 && size_t(index) < keys.size() ? keys[size_t(index)] : nullptr;
    };
    switch (group) {
    case kLetterGroup: return at(letterKeys);
    case kKeypadGroup: return at(keypadKeys);
    case kMenuGroup: return at(keyboardMenuKeys);
    case kReturnGroup: return index == 0 ? returnKey : nullptr;
    }
    return nullptr;
}

void KeyboardView::SetFrame(Rect frame)
{
    CommonToolsView::SetFrame(frame);
    const int w = buttonWidth, h = buttonHeight;
    const float hs = float(hStep), vs = float(vStep), hm = float(hMargin), vm = float(vMargin);
    // Horizontal start of the top letter row and its height on the page; the other two rows are
    // shifted against x0 as on a typewriter. With a step of 100, the rows start 60, 93 and 26
    // pixels right of the margin.
    const float x0 = hm + 0.6f * hs, yK = 1.5f * vm + 0.2f * vs;
    // These anchors and the placements below use the same formulas as ControlsView::SetFrame, so
    // the number block and the cursor cross stay put when the pages are swapped.
    const float yB = cornerPoint.y - 3 * vs, xM = 4 * hs + 2 * hm;
    auto put = [w, h](MORVAPictureButton *key, float x, float y) { key->SetFrame(KeyRect({x, y}, w, h)); };
    for (int i = 0; i <= 12; ++i)
        put(letterKeys[size_t(i)], x0 + float(i) * hs, yK);
    // Index 13 is the A key and 24 Enter; the next loop runs from Shift at 25 to Space at 37.
    for (int i = 13; i <= 24; ++i)
        put(letterKeys[size_t(i)], x0 + 0.33f * hs + float(i - 13) * hs, yK + vs);
    for (int i = 25; i <= 37; ++i)
        put(letterKeys[size_t(i)], x0 - 0.34f * hs + float(i - 25) * hs, yK + 2 * vs);
    for (int i = 0; i < kLocateKeys; ++i)
        put(keypadKeys[size_t(i)], hm + float(i % 4) * hs, yB + float(i / 4) * vs);
    put(keyboardMenuKeys[0], xM, yB);
    put(keyboardMenuKeys[1], xM + 2 * hs, yB);
    put(keyboardMenuKeys[4], xM + hs, yB + vs);
    put(keyboardMenuKeys[5], xM + hs, yB + 2 * vs);
    put(keyboardMenuKeys[6], xM, yB + 1.5f * vs);
    put(keyboardMenuKeys[7], xM + 2 * hs, yB + 1.5f * vs);
    put(keyboardMenuKeys[2], xM, yB + 3 * vs);
    put(keyboardMenuKeys[3], xM + 2 * hs, yB + 3 * vs);
    // Takes the corner that the System Config key has on the control page.
    put(returnKey, cornerPoint.x, cornerPoint.y);
}

void KeyboardView::Draw(Rect update) { CommonToolsView::Draw(update); }

void KeyboardView::Animate(int phase)
{
    // All the keys of this page share one phase, unlike the control page with its three.
    for (MORVAPictureButton *key : letterKeys)
        key->Animate(phase);
    for (MORVAPictureButton *key : keypadKeys)
        key->Animate(phase);
    for (MORVAPictureButton *key : keyboardMenuKeys)
        key->Animate(phase);
    returnKey->Animate(phase);
}

void KeyboardView::UpdateShiftStatus(int light)
{
    // The page has two Shift keys, one among the letters and one in the menu block, and both have
    // to show the same state.
    letterKeys[size_t(letterShiftIndex)]->SetLightState(light);
    keyboardMenuKeys[size_t(menuShiftIndex)]->SetLightState(light);
}

void KeyboardView::PressButton(int code)
{
    // Each group is searched on its own, so a code found in two groups flashes twice: Enter, code
    // 99, on the letters and the number block, and Shift, code 103, on the letters and the menu
    // block.
    FlashFirst(letterKeys, code);
    FlashFirst(keypadKeys, code);
    FlashFirst(keyboardMenuKeys, code);
    if (int(returnKey->Command()) == code)
        returnKey->Select(true);
}

}  // namespace views
