// The two-choice question of the front panel: line 0 holds the question,
// line 1 an optional text and the two choices. Dialog::Confirm and
// Dialog::ConfirmCC push it and wait for the answer in a nested run of the
// dialog manager's loop, so the asking handler gets the answer back and goes
// on where it stopped.
//
// | key                         | what it does                                   |
// |-----------------------------|------------------------------------------------|
// | letters, arrows, wheel      | move the choice (as on any selection page)     |
// | "ENTER", "STOP (FP)"        | answer: 1 for the second choice, 0 the first  |
// | "CANCEL", "MENU/ESC (FP)"   | answer -1 when cancelling is allowed, else     |
// |                             | nothing                                        |
// | "MENU/PREV"                 | nothing                                        |
//
// Line 1 for "NO"/"YES" without a text reads "    NO    YES"; otherwise the
// text, then the two choices one blank apart, centred in what is left. A
// text that leaves the choices no room is cut so they fit; choices that do
// not fit on the line at all are reported in the log and shown without the
// text (the template never grows past its 40 characters).
//
// The asking dialog (`parent`) keeps its tick while the question shows.
#pragma once

#include "dialog/SelectionDialog.h"

class ConfirmDialog : public SelectionDialog {
public:
    static constexpr int kTemplateSize = 40;

    ConfirmDialog(const char *line0, const char *line1, int *answer, const char *choice0, const char *choice1,
                  int cancelAllowed, int level);
    ConfirmDialog(Dialog *parent, const char *line0, const char *line1, int *answer, const char *choice0,
                  const char *choice1, int cancelAllowed, int level);

    int ButtonPress(unsigned key) override;
    int Tick() override;
    int Accept() override;
    int Cancel() override;
    const char *FormatString() override;
    int InitialValue() override;

private:
    Dialog *parent;
    const char *line0;
    const char *line1;
    int *answer;
    const char *choice0;
    const char *choice1;
    int cancelAllowed;
    char formatted[kTemplateSize + 1] = {};
};
