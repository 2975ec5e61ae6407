/*
 * Runs the LCD pages on which one of several options is picked: a two-line page, a longer page
 * that scrolls under its title, and a two-line page whose options stand for track masks.
 * Initialize parses the page's format string into a layout in which the options are numbered
 * through from 0, and has to run before any input is handled. Keys, wheel and strip each work out
 * a target option and pass it to Choose, which stores it through SetValue and then moves the
 * cursor. SetValue also writes the wheel's counter, so the wheel carries on from wherever a key or
 * the strip left the choice.
 */
#include "dialog/SelectionDialog.h"

#include <cstring>

#include "control/Controller.h"
#include "dialog/PanelKey.h"
#include "panel/Buttons.h"
#include "remote/Display.h"

using namespace panelkey;

namespace {

constexpr unsigned kTrackSolo = 84;
constexpr unsigned kZoomSolo = 427;
constexpr unsigned kEditKeyOffset = 331;  // "EDIT n" is n + 331
constexpr int kTracks = 48;
// The multi-line page's scroll marks on the title line.
constexpr int kUpMarkColumn = 14;
constexpr int kDownMarkColumn = 15;

// Null without a display. The callers test for it, so a page keeps its choice and mask even when
// nothing can be drawn.
LCD *TheLcd() { return theDisplay ? theDisplay->Lcd() : nullptr; }
LED *TheLed() { return theDisplay ? theDisplay->Led() : nullptr; }

// On the two-line page DOWN steps back and UP steps forward. MultiSelectionDialog handles these
// two keys itself, because there they change the line.
bool IsPrevious(unsigned key) { return key == kRewindFP || key == kDown || key == kLeft; }
bool IsNext(unsigned key) { return key == kFastFwdFP || key == kUp || key == kRight; }

// A line padded to the LCD's width, so it covers what was there.
void WriteLine(int line, const char *text)
{
    LCD *lcd = TheLcd();
    if (!lcd)
        return;
    char padded[selection::kLineWidth + 1];
    std::memset(padded, ' ', selection::kLineWidth);
    padded[selection::kLineWidth] = 0;
    const size_t n = std::strlen(text);
    // Longer text is cut at the display's width, and the terminator set above stays in place.
    std::memcpy(padded, text, n < size_t(selection::kLineWidth) ? n : size_t(selection::kLineWidth));
    lcd->WriteString(0, line, padded, 1);
}

void ClearLcd()
{
    if (LCD *lcd = TheLcd())
        lcd->Clear();
}

int ClampChoice(int i, int count)
{
    // The upper bound is applied first so that an empty layout ends at 0: with count 0, any i from
    // 0 up becomes -1 and then 0. Choice 0 thus does not prove that an option exists, and OptionAt
    // is called only after a test of OptionCount.
    if (i > count - 1)
        i = count - 1;
    return i < 0 ? 0 : i;
}

// "ENTER" and "STOP (FP)" accept, "CANCEL" and "MENU/ESC (FP)" cancel; -1
// for every other key.
int AcceptOrCancel(Dialog &page, unsigned key)
{
    if (key == kMenuEscFP || key == kCancel)
        return page.Cancel();
    if (key == kStopFP || key == kEnter)
        return page.Accept();
    // Callers take a negative result as "not one of these keys" and go on testing, so a page's
    // Accept and Cancel have to return 0 or more for the press to end with them.
    return -1;
}

// The option the letter search reaches from `choice`, or -1.
int LetterTarget(const selection::Template &layout, int choice, unsigned key)
{
    return layout.NextWithLetter(choice, Buttons::ToAscii(key));
}

// The option the strip's position stands for, or -1 without options.
int StripTarget(const selection::Template &layout, unsigned position)
{
    // Without options the strip would be mapped onto the range 0 to -1.
    if (layout.OptionCount() == 0)
        return -1;
    return Map::Strip(int(position), 0, layout.OptionCount() - 1);
}

int OptionColumn(const selection::Option &o)
{
    return o.column < selection::kLineWidth ? o.column : selection::kLineWidth - 1;
}

}  // namespace

// ---- SelectionDialog ------------------------------------------------------

SelectionDialog::SelectionDialog(int level, unsigned cancelKey, unsigned cancelKey2)
    : CursorDialog(level, cancelKey, cancelKey2)
{}

void SelectionDialog::Initialize()
{
    CursorDialog::Initialize();
    ClearLcd();
    // The layout has to be in place before SetValue, which clamps the initial value to its option
    // count.
    layout = selection::Template(FormatString(), 2);
    WriteLines();
    SetValue(InitialValue());
    ShowCursor();
    counter.MinMax(0, layout.OptionCount() - 1);
}

void SelectionDialog::WriteLines() const
{
    for (int line = 0; line < layout.LineCount() && line < 2; ++line)
        WriteLine(line, layout.Line(line));
}

void SelectionDialog::SetValue(int i)
{
    choice = ClampChoice(i, layout.OptionCount());
    counter.Value(choice);
}

int SelectionDialog::Wheel(int movement, unsigned)
{
    if (layout.OptionCount() == 0)
        return 0;
    counter.Add(movement);
    // The counter is limited to the option range, so turning on at either end leaves it equal to
    // the choice and nothing is redrawn.
    if (counter.Value() != choice)
        Choose(counter.Value());
    return 0;
}

int SelectionDialog::Strip(unsigned, unsigned position)
{
    const int i = StripTarget(layout, position);
    // A finger resting within one option's stretch of the strip causes no redraw.
    if (i >= 0 && i != choice)
        Choose(i);
    return 0;
}

void SelectionDialog::Choose(int i)
{
    SetValue(i);
    ShowCursor();
}

void SelectionDialog::ShowCursor()
{
    if (layout.OptionCount() == 0)
        return;
    const selection::Option &o = layout.OptionAt(choice);
    CursorOn();
    SetCursor(OptionColumn(o), o.row);
}

void SelectionDialog::Refresh()
{
    CursorDialog::Refresh();
    ClearLcd();
    WriteLines();
    ShowCursor();
}

int SelectionDialog::ButtonPress(unsigned key)
{
    // Character keys end here even when no option matches, so they never reach the accept, cancel
    // or cursor tests below.
    if (Buttons::IsAscii(key)) {
        const int next = LetterTarget(layout, choice, key);
        if (next >= 0)
            Choose(next);
        return 0;
    }
    const int common = AcceptOrCancel(*this, key);
    if (common >= 0)
        return common;
    if (IsPrevious(key)) {
        if (choice > 0)
            Choose(choice - 1);
        return 0;
    }
    if (IsNext(key)) {
        if (choice < layout.OptionCount() - 1)
            Choose(choice + 1);
        return 0;
    }
    return CursorDialog::ButtonPress(key);
}

// The text lives in a member buffer that the next call writes again. Null means that the choice
// has no option text.
const char *SelectionDialog::Selection() { return layout.OptionText(choice, selectionText) ? selectionText : nullptr; }

// ---- MultiSelectionDialog ---------------------------------------------------

MultiSelectionDialog::MultiSelectionDialog(int level, unsigned cancelKey, unsigned cancelKey2)
    : CursorDialog(level, cancelKey, cancelKey2)
{}

void MultiSelectionDialog::Initialize()
{
    CursorDialog::Initialize();
    ClearLcd();
    layout = selection::Template(FormatString(), selection::kMaxLines);
    lastLine = layout.LineCount() - 1;
    WriteLine(0, layout.Line(0));
    SetValue(InitialValue());
    ShowCursor();
    counter.MinMax(1, lastLine);
}

void MultiSelectionDialog::SetValue(int i)
{
    choice = ClampChoice(i, layout.OptionCount());
    int total = 0;
    currentLine = 0;
    for (int line = 0; line <= lastLine; ++line) {
        currentLine = line;
        total += layout.LineOptions(line);
        if (total > choice)
            break;
    }
    counter.Value(currentLine);
}

int MultiSelectionDialog::Wheel(int movement, unsigned)
{
    if (layout.OptionCount() == 0)
        return 0;
    counter.Add(movement);
    const int t = counter.Value();
    if (t != currentLine && t >= 0 && t <= lastLine) {
        const int e = t > currentLine ? 1 : -1;
        Choose(choice + e * layout.LineOptions(t));
    }
    return 0;
}

int MultiSelectionDialog::Strip(unsigned, unsigned position)
{
    const int i = StripTarget(layout, position);
    if (i >= 0 && i != choice)
        Choose(i);
    return 0;
}

void MultiSelectionDialog::Choose(int i)
{
    SetValue(i);
    ShowCursor();
}

void MultiSelectionDialog::ShowCursor()
{
    if (LCD *lcd = TheLcd()) {
        lcd->WriteChar(kUpMarkColumn, 0, currentLine > 1 ? '^' : ' ', 1);
        lcd->WriteChar(kDownMarkColumn, 0, currentLine < lastLine ? 'v' : ' ', 1);
    }
    if (currentLine >= 0 && currentLine < layout.LineCount())
        WriteLine(1, layout.Line(currentLine));
    if (layout.OptionCount() == 0)
        return;
    const selection::Option &o = layout.OptionAt(choice);
    CursorOn();
    SetCursor(OptionColumn(o), o.row == 0 ? 0 : 1);
}

void MultiSelectionDialog::Refresh()
{
    CursorDialog::Refresh();
    ClearLcd();
    WriteLine(0, layout.Line(0));
    // Has to follow the title, whose padding overwrites the scroll marks. ShowCursor puts them
    // back and writes the current line.
    ShowCursor();
}

int MultiSelectionDialog::ButtonPress(unsigned key)
{
    if (Buttons::IsAscii(key)) {
        const int next = LetterTarget(layout, choice, key);
        if (next >= 0)
            Choose(next);
        return 0;
    }
    const int common = AcceptOrCancel(*this, key);
    if (common >= 0)
        return common;
    // LEFT and RIGHT step through the running option numbers, so they cross from the end of one
    // line to the start of the next.
    if (key == kRewindFP || key == kLeft) {
        if (choice > 0)
            Choose(choice - 1);
        return 0;
    }
    if (key == kFastFwdFP || key == kRight) {
        if (choice < layout.OptionCount() - 1)
            Choose(choice + 1);
        return 0;
    }
    if (key == kDown) {
        // Adding the current line's option count keeps the place within the line: from choice 1 on
        // a three-option line to 4, the second option of the next.
        if (currentLine < lastLine)
            Choose(choice + layout.LineOptions(currentLine));
        return 0;
    }
    if (key == kUp) {
        if (currentLine > 1)
            Choose(choice - layout.LineOptions(currentLine));
        return 0;
    }
    return CursorDialog::ButtonPress(key);
}

const char *MultiSelectionDialog::Selection()
{
    return layout.OptionText(choice, selectionText) ? selectionText : nullptr;
}

// ---- MultiTrackSelectDialog -------------------------------------------------

MultiTrackSelectDialog::MultiTrackSelectDialog(LogicalChannelMask mask0, LogicalChannelMask mask1,
                                               LogicalChannelMask custom, int maskOption1, int initial, int minTracks,
                                               int maxTracks, int level, unsigned cancelKey, unsigned cancelKey2)
    : SelectionDialog(level, cancelKey, cancelKey2), mask0(mask0), mask1(mask1), custom(custom),
      maskOption1(maskOption1), initial(initial), minTracks(minTracks), maxTracks(maxTracks)
{}

void MultiTrackSelectDialog::TrackLights(int track, int on)
{
    if (LED *led = TheLed()) {
        // Tracks count from 0 and buttons from 1: track 0 lights button 1 and its EDIT button 332.
        led->ButtonLight(unsigned(track + 1), on);
        led->ButtonLight(unsigned(track + 1) + kEditKeyOffset, on);
    }
}

void MultiTrackSelectDialog::AllTrackLightsOff()
{
    for (int t = 0; t < kTracks; ++t)
        TrackLights(t, 0);
}

void MultiTrackSelectDialog::CurrentLights(int on) const
{
    for (int t = 0; t < kTracks; ++t)
        if (current.Track(t))
            TrackLights(t, on);
}

int MultiTrackSelectDialog::CountTracks(LogicalChannelMask mask)
{
    int n = 0;
    for (int t = 0; t < kTracks; ++t)
        n += mask.Track(t);
    return n;
}

void MultiTrackSelectDialog::Initialize()
{
    SelectionDialog::Initialize();
    if (theController)
        theController->TrackSelectMask(current);
    UpdateMask(Controller::kUpdateTrackLights, 0);
    // The selected tracks stay dark from here until Tick next switches them on.
    AllTrackLightsOff();
    if (LED *led = TheLed()) {
        led->ButtonLight(kTrackSolo, 0);
        led->ButtonLight(kZoomSolo, 0);
    }
}

void MultiTrackSelectDialog::SetValue(int i)
{
    SelectionDialog::SetValue(i);
    // Every light goes out before the mask changes, otherwise tracks only in the old mask would
    // stay lit.
    AllTrackLightsOff();
    // The custom mask is the option after the fixed ones: option 2 when maskOption1 is set, option
    // 1 when it is not.
    current = choice == 0 ? mask0 : (choice == 1 && maskOption1) ? mask1 : custom;
    if (theController)
        theController->TrackSelectMask(current);
    CurrentLights(1);
}

int MultiTrackSelectDialog::TrackKey(int t)
{
    if (!theController || !theController->ValidAudioTracks().Track(t))
        return 0;
    if (choice == 0 || (choice == 1 && maskOption1)) {
        // A track key on a fixed mask starts a new custom selection. The custom mask has to be
        // emptied before SetValue, which copies it into the current one, so the pressed track
        // becomes the only one selected.
        custom.ClearAllTracks();
        SetValue(maskOption1 ? 2 : 1);
        ShowCursor();
    }
    const int count = CountTracks(current);
    if (current.Track(t)) {
        // A limit of 0 means no limit. With minTracks 1 and one track selected, count - 1 is 0 and
        // the key leaves that track on.
        if (minTracks == 0 || count - 1 >= minTracks) {
            current.ClearTrack(t);
            theController->TrackSelectMask(current);
            TrackLights(t, 0);
        }
    } else if (maxTracks == 0 || count + 1 <= maxTracks) {
        current.SetTrack(t);
        theController->TrackSelectMask(current);
        TrackLights(t, 1);
    }
    // Keeps the selection, so that moving the cursor to a fixed mask and back brings it up again.
    custom = current;
    return 0;
}

int MultiTrackSelectDialog::ButtonPress(unsigned key)
{
    if (Buttons::IsTrack(key))
        return TrackKey(int(key) - 1);
    return SelectionDialog::ButtonPress(key);
}

int MultiTrackSelectDialog::Tick()
{
    if (blinkCountdown != 0) {
        --blinkCountdown;
        return 0;
    }
    // The next call only counts this down, so the lights change on every second tick and a full on
    // and off takes four.
    blinkCountdown = 1;
    blinkPhase = !blinkPhase;
    CurrentLights(blinkPhase);
    return 0;
}

int MultiTrackSelectDialog::Accept()
{
    // Blinking may have left the lights on. The mask handed to the controller is left as it is.
    AllTrackLightsOff();
    return SelectionDialog::Accept();
}

const char *MultiTrackSelectDialog::Selection()
{
    const char *text = SelectionDialog::Selection();
    // Only an option containing "TRACK ARM" is answered with text built from the current mask. The
    // null test has to come first, since strstr may not be given null.
    if (!text || !std::strstr(text, "TRACK ARM"))
        return text;
    selection::TrackMaskText(current.Mask(0), current.Mask(1), trackText);
    return trackText;
}
