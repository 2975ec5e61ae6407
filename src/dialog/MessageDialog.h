// The standard two-line kinds: pages that own both LCD lines, the message
// pages over whatever dialog is open and the paged text viewer. The dialog
// manager makes a message page for every message another task posts, and
// Dialog::Message pushes one for a dialog.
//
// | kind                  | keys                                | tick                                  |
// |-----------------------|-------------------------------------|---------------------------------------|
// | TwoLineDialog         | the base's                          | the base's                            |
// | CursorDialog          | the base's; cursor off on open/close| the base's                            |
// | MessageProgressDialog | none: every key gives 0             | the base's (nothing pending)          |
// | MessageDialog         | any key closes it                   | closes it when the manager's cancel-  |
// |                       |                                     | message flag is set (flag cleared)    |
// | LoopForeverDialog     | none: the final page stays for good | the base's                            |
// | TimeoutDialog         | the base's                          | closes it on the (ticks+1)-th tick    |
// | MessageTimeoutDialog  | any key closes it                   | TimeoutDialog's                       |
// | WarningDialog         | "ENTER" accepts (*result 1),        | the base's                            |
// |                       | "CANCEL" refuses (*result -1),      |                                       |
// |                       | "MENU/PREV" ignored, others: base   |                                       |
// | TextDialog            | up/left keys page up, down/right    | the base's                            |
// |                       | page down, "MENU/ESC (FP)" and      |                                       |
// |                       | "CANCEL" cancel, others: base       |                                       |
//
// A two-line page keeps the controller off both LCD lines while it is on
// top (update bits 1 and 2 cleared; the dialog's saved context gives them
// back when it closes). The message kinds keep their own copies of the
// lines (TwoLineText); the LCD shows the first 16 characters of each.
#pragma once

#include "dialog/Dialog.h"

class TwoLineDialog : public Dialog {
public:
    TwoLineDialog(int level, unsigned cancelKey, unsigned cancelKey2);
    // The base's, then the controller's line updates off.
    void Initialize() override;
};

// A page that places the LCD cursor itself: the cursor is off when it
// opens and when it closes itself.
class CursorDialog : public TwoLineDialog {
public:
    CursorDialog(int level, unsigned cancelKey, unsigned cancelKey2);
    void Initialize() override;
    void Finish() override;
};

// The own copies of a message page's two lines. A null line reads as an
// empty one; a line keeps at most kLineSize - 1 characters.
class TwoLineText {
public:
    static constexpr int kLineSize = 40;
    TwoLineText(const char *line0, const char *line1);
    const char *Line(int n) const { return n == 0 ? text0 : text1; }
    void Line0(const char *text);
    void Line1(const char *text);

protected:
    // Cursor off, the LCD cleared and both lines written from column 0.
    void ShowLines() const;

private:
    char text0[kLineSize] = {};
    char text1[kLineSize] = {};
};

// A page that shows two lines while a long operation runs: no key closes
// it and the transport keys do not work; whoever opened it closes it, or
// changes its lines (Line0, Line1, then Refresh).
class MessageProgressDialog : public TwoLineDialog, public TwoLineText {
public:
    MessageProgressDialog(const char *line0, const char *line1, int level);
    void Initialize() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;
};

class MessageDialog : public MessageProgressDialog {
public:
    MessageDialog(const char *line0, const char *line1, int level);
    ~MessageDialog() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
};

class LoopForeverDialog : public MessageProgressDialog {
public:
    LoopForeverDialog(const char *line0, const char *line1, int level);
};

// A page that closes itself: with n ticks on the (n+1)-th tick after it
// opened.
class TimeoutDialog : public TwoLineDialog {
public:
    TimeoutDialog(int level, int ticks);
    void Initialize() override;
    int Tick() override;

private:
    int ticks;
};

class MessageTimeoutDialog : public TimeoutDialog, public TwoLineText {
public:
    MessageTimeoutDialog(const char *line0, const char *line1, int level, int ticks);
    void Initialize() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;
};

// A question confirmed with "ENTER" and refused with "CANCEL": `*result`
// is 1 from the opening on and -1 after "CANCEL". The caller's result must
// outlive the page.
class WarningDialog : public TwoLineDialog, public TwoLineText {
public:
    WarningDialog(const char *line0, const char *line1, int *result, int level);
    void Initialize() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;

private:
    int *result;
};

// A paged viewer over the caller's null-terminated list of lines (kept,
// not copied: the list must outlive the page). Two lines show at a time,
// from `top`; an empty list shows an empty page.
class TextDialog : public TwoLineDialog {
public:
    // `n` has no effect: the list's null entry ends it.
    TextDialog(const char **lines, int n);
    void Initialize() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;
    int Top() const { return top; }
    int LineCount() const { return lineCount; }

private:
    const char **lines;
    int lineCount = 0;
    int top = 0;
};
