/*
 * Provides the message pages that fill the two lines of the LCD. Most copy their texts when
 * constructed and draw them in Refresh, which Initialize also calls so that they appear on
 * opening. They differ mainly in how they end: progress pages ignore keys, MessageDialog closes on
 * a key or on the manager's cancel flag, timeout pages count ticks, and WarningDialog reports the
 * answer through a pointer. TextDialog instead scrolls over a list that stays with the caller.
 */
#include "dialog/MessageDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"

using namespace panelkey;

namespace {

// Taking the array by reference keeps sizeof the size of the line instead of a pointer's. Longer
// texts are cut and null becomes an empty line.
void CopyLine(char (&to)[TwoLineText::kLineSize], const char *from)
{
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// Null without a display; the drawing code then skips its work.
LCD *TheLcd() { return theDisplay ? theDisplay->Lcd() : nullptr; }

}  // namespace

TwoLineDialog::TwoLineDialog(int level, unsigned cancelKey, unsigned cancelKey2) : Dialog(level, cancelKey, cancelKey2)
{}

void TwoLineDialog::Initialize()
{
    Dialog::Initialize();
    UpdateMask(Controller::kUpdateLine1 | Controller::kUpdateLine2, 0);
}

CursorDialog::CursorDialog(int level, unsigned cancelKey, unsigned cancelKey2)
    : TwoLineDialog(level, cancelKey, cancelKey2)
{}

void CursorDialog::Initialize()
{
    TwoLineDialog::Initialize();
    CursorOff();
}

void CursorDialog::Finish()
{
    CursorOff();
    TwoLineDialog::Finish();
}

// The texts are copied, so the caller's strings need not outlive the constructor.
TwoLineText::TwoLineText(const char *line0, const char *line1)
{
    CopyLine(text0, line0);
    CopyLine(text1, line1);
}

// Changes the stored text only; the screen follows at the next ShowLines.
void TwoLineText::Line0(const char *text) { CopyLine(text0, text); }
void TwoLineText::Line1(const char *text) { CopyLine(text1, text); }

void TwoLineText::ShowLines() const
{
    LCD *lcd = TheLcd();
    if (!lcd)
        return;
    lcd->CursorFlag(0, 0);
    // Clearing wipes both rows, so both are written again even if one text changed.
    lcd->Clear();
    lcd->WriteString(0, 0, text0, 1);
    lcd->WriteString(0, 1, text1, 1);
}

MessageProgressDialog::MessageProgressDialog(const char *line0, const char *line1, int level)
    : TwoLineDialog(level, 0, 0), TwoLineText(line0, line1)
{}

void MessageProgressDialog::Initialize()
{
    TwoLineDialog::Initialize();
    Refresh();
}

void MessageProgressDialog::Refresh()
{
    // The base refreshes first so that the message is drawn last.
    TwoLineDialog::Refresh();
    ShowLines();
}

// Swallows every key, CANCEL included, so the user cannot close a progress page from the panel.
int MessageProgressDialog::ButtonPress(unsigned) { return Continue(); }

MessageDialog::MessageDialog(const char *line0, const char *line1, int level)
    : MessageProgressDialog(line0, line1, level)
{
    // Set on construction and cleared in the destructor, so the manager's flag is up even before
    // the page is initialized.
    if (DialogManager *manager = theDialogManager)
        manager->IsMessageDialog(1);
}

MessageDialog::~MessageDialog()
{
    if (DialogManager *manager = theDialogManager)
        manager->IsMessageDialog(0);
}

int MessageDialog::ButtonPress(unsigned) { return Complete(); }

int MessageDialog::Tick()
{
    DialogManager *manager = theDialogManager;
    if (manager && manager->CancelMessageDialogFlag()) {
        // The flag is reset before closing; left set, it would also close the next message at its
        // first tick.
        manager->CancelMessageDialogFlag(0);
        return Complete();
    }
    return Continue();
}

LoopForeverDialog::LoopForeverDialog(const char *line0, const char *line1, int level)
    : MessageProgressDialog(line0, line1, level)
{}

TimeoutDialog::TimeoutDialog(int level, int ticks) : TwoLineDialog(level, 0, 0), ticks(ticks) {}

void TimeoutDialog::Initialize()
{
    TwoLineDialog::Initialize();
    CursorOff();
}

// With ticks at 2, two calls count down to 0 and the third closes the page. A start of 0 or less
// closes it on the first tick.
int TimeoutDialog::Tick()
{
    if (ticks <= 0)
        return Complete();
    --ticks;
    return Continue();
}

MessageTimeoutDialog::MessageTimeoutDialog(const char *line0, const char *line1, int level, int ticks)
    : TimeoutDialog(level, ticks), TwoLineText(line0, line1)
{}

void MessageTimeoutDialog::Initialize()
{
    TimeoutDialog::Initialize();
    Refresh();
}

void MessageTimeoutDialog::Refresh()
{
    TimeoutDialog::Refresh();
    ShowLines();
}

// Any key ends the wait early.
int MessageTimeoutDialog::ButtonPress(unsigned) { return Complete(); }

WarningDialog::WarningDialog(const char *line0, const char *line1, int *result, int level)
    : TwoLineDialog(level, 0, 0), TwoLineText(line0, line1), result(result)
{}

void WarningDialog::Initialize()
{
    TwoLineDialog::Initialize();
    // The answer is preset to 1, so ENTER has nothing to write and only CANCEL changes it, to -1.
    // The pointer may be null; otherwise its int must outlive the page.
    if (result)
        *result = 1;
    Refresh();
}

void WarningDialog::Refresh()
{
    TwoLineDialog::Refresh();
    ShowLines();
}

int WarningDialog::ButtonPress(unsigned key)
{
    switch (key) {
    // Ignored, so that this key cannot leave the question unanswered.
    case kMenuPrev: return Continue();
    case kEnter: return Accept();
    case kCancel:
        if (result)
            *result = -1;
        return Complete();
    default: return TwoLineDialog::ButtonPress(key);
    }
}

TextDialog::TextDialog(const char **lines, int) : TwoLineDialog(0, 0, 0), lines(lines)
{
    // The list ends at its first null pointer, and a null list counts as empty. Only the pointer
    // is kept, so the array and its texts must outlive the page.
    while (lines && lines[lineCount])
        ++lineCount;
}

void TextDialog::Initialize()
{
    TwoLineDialog::Initialize();
    Refresh();
}

// An empty list shows an empty page: neither line is read.
void TextDialog::Refresh()
{
    TwoLineDialog::Refresh();
    CursorOff();
    LCD *lcd = TheLcd();
    if (!lcd)
        return;
    lcd->Clear();
    if (top < lineCount)
        lcd->WriteString(0, 0, lines[top], 1);
    // A list of one line leaves the second row blank.
    if (top + 1 < lineCount)
        lcd->WriteString(0, 1, lines[top + 1], 1);
}

int TextDialog::ButtonPress(unsigned key)
{
    switch (key) {
    case kRewindFP:
    case kUp:
    case kLeft:
        if (top > 0) {
            --top;
            Refresh();
        }
        return Continue();
    case kFastFwdFP:
    case kDown:
    case kRight:
        if (top < lineCount - 2) {
            ++top;
            Refresh();
        }
        return Continue();
    case kMenuEscFP:
    case kCancel: return Cancel();
    default: return TwoLineDialog::ButtonPress(key);
    }
}
