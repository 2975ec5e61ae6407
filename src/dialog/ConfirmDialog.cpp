/*
 * Turns a question and two choices into a selection template and holds the asker until one is
 * picked. The Confirm and ConfirmCC overloads all go through Ask, which pushes a page pointing at
 * Ask's own `answer` and then runs the manager's loop. Accept and Cancel write through that
 * pointer, and Ask returns what they left there. The page keeps the texts as bare pointers, so
 * they must outlive it.
 */
#include "dialog/ConfirmDialog.h"

#include <cstdio>
#include <cstring>

#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "rtx/RTXDebug.h"

using namespace panelkey;

namespace {

constexpr int kLine1Room = 16;

const char *OrEmpty(const char *text) { return text ? text : ""; }

}  // namespace

ConfirmDialog::ConfirmDialog(const char *line0, const char *line1, int *answer, const char *choice0,
                             const char *choice1, int cancelAllowed, int level)
    : ConfirmDialog(nullptr, line0, line1, answer, choice0, choice1, cancelAllowed, level)
{}

ConfirmDialog::ConfirmDialog(Dialog *parent, const char *line0, const char *line1, int *answer, const char *choice0,
                             const char *choice1, int cancelAllowed, int level)
    : SelectionDialog(level, 0, 0), parent(parent), line0(line0), line1(line1), answer(answer), choice0(choice0),
      choice1(choice1), cancelAllowed(cancelAllowed)
{}

const char *ConfirmDialog::FormatString()
{
    const char *question = OrEmpty(line0);
    const char *first = OrEmpty(choice0);
    const char *second = OrEmpty(choice1);
    if (!line1 && std::strcmp(first, "NO") == 0 && std::strcmp(second, "YES") == 0) {
        std::snprintf(formatted, sizeof formatted, "%s\n    &NO    &YES", question);
        return formatted;
    }
    char text[kLine1Room + 1];
    std::snprintf(text, sizeof text, "%s", OrEmpty(line1));
    // The 1 is the blank between the choices; the & marks of the template are not counted as
    // columns.
    const int choices = int(std::strlen(first) + std::strlen(second) + 1);
    int space = kLine1Room - choices;
    if (space < 0) {
        // Choices wider than the line: shown alone, left-aligned.
        RTXDebug::Printf("ASSERT: ConfirmDialog choices \"%s\"/\"%s\" do not fit on the LCD line\n", first, second);
        space = 0;
    }
    const int n = int(std::strlen(text)) < space ? int(std::strlen(text)) : space;
    text[n] = 0;
    // For "PROCEED?" with NO and YES: choices 2 + 3 + 1 = 6, space 10, n 8, pad (10 - 8 + 1) / 2 =
    // 1. The + 1 puts an odd blank on the left.
    const int pad = (space - n + 1) / 2;
    std::snprintf(formatted, sizeof formatted, "%s\n%s%*.*s&%s &%s", question, text, pad, pad, "", first, second);
    return formatted;
}

// The default handed to Confirm doubles as the starting choice: 0 with "NO", "YES" starts on NO.
int ConfirmDialog::InitialValue() { return answer ? *answer : 0; }

int ConfirmDialog::ButtonPress(unsigned key)
{
    if (key == kMenuPrev)
        return 0;
    return SelectionDialog::ButtonPress(key);
}

int ConfirmDialog::Accept()
{
    if (answer)
        *answer = Choice() == 1 ? 1 : 0;
    return SelectionDialog::Accept();
}

int ConfirmDialog::Cancel()
{
    // Returning 0 closes nothing, so the question stays up and *answer is untouched.
    if (!cancelAllowed)
        return 0;
    if (answer)
        *answer = -1;
    return Complete();
}

int ConfirmDialog::Tick()
{
    // The parent's result is dropped, so its tick cannot close the question.
    if (parent)
        (void)parent->Tick();
    return 0;
}

// ---- the questions as members of every dialog ----

namespace {

// `answer` is a by-value copy whose address goes into the page; it stays valid because this call
// does not return before ProcessDialog does. Without a manager the default comes back unasked.
int Ask(Dialog *parent, const char *line0, const char *line1, int answer, const char *choice0, const char *choice1,
        int cancelAllowed)
{
    DialogManager *manager = theDialogManager;
    if (!manager)
        return answer;
    manager->PushDialog(new ConfirmDialog(parent, line0, line1, &answer, choice0, choice1, cancelAllowed, 0));
    manager->ProcessDialog();
    return answer;
}

}  // namespace

int Dialog::Confirm(const char *line0, const char *line1, int answer, const char *choice0, const char *choice1) const
{
    return Ask(nullptr, line0, line1, answer, choice0, choice1, 0);
}

int Dialog::Confirm(Dialog *parent, const char *line0, const char *line1, int answer, const char *choice0,
                    const char *choice1) const
{
    return Ask(parent, line0, line1, answer, choice0, choice1, 0);
}

int Dialog::Confirm(const char *line0, int answer, const char *choice0, const char *choice1) const
{
    return Ask(nullptr, line0, nullptr, answer, choice0, choice1, 0);
}

int Dialog::ConfirmCC(const char *line0, const char *line1, int answer, const char *choice0, const char *choice1) const
{
    return Ask(nullptr, line0, line1, answer, choice0, choice1, 1);
}

int Dialog::ConfirmCC(Dialog *parent, const char *line0, const char *line1, int answer, const char *choice0,
                      const char *choice1) const
{
    return Ask(parent, line0, line1, answer, choice0, choice1, 1);
}

int Dialog::ConfirmCC(const char *line0, int answer, const char *choice0, const char *choice1) const
{
    return Ask(nullptr, line0, nullptr, answer, choice0, choice1, 1);
}
