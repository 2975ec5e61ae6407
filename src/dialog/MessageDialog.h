// The message pages: two lines of text on the LCD over whatever dialog is
// open. The dialog manager makes one for every message another task posts.
//
// | page                  | a key press          | a tick                                  |
// |-----------------------|----------------------|-----------------------------------------|
// | MessageDialog         | closes it            | closes it when the manager's cancel-    |
// |                       |                      | message flag is set (the flag cleared)  |
// | MessageTimeoutDialog  | closes it            | closes it on the (ticks+1)-th tick      |
// | LoopForeverDialog     | nothing              | nothing: the final page stays for good  |
//
// Each page keeps its own copies of the lines (at most 16 characters show)
// and keeps the controller off the two LCD lines while it is on top.
#pragma once

#include "dialog/Dialog.h"

class TwoLineDialog : public Dialog {
public:
    TwoLineDialog(const char *line0, const char *line1, int level);
    void Initialize() override;
    // Clears the LCD, the cursor off, and writes both lines.
    void Refresh() override;
    int Tick() override { return 0; }
    const char *Line(int n) const { return n == 0 ? text0 : text1; }

private:
    char text0[20] = {};
    char text1[20] = {};
};

class MessageDialog : public TwoLineDialog {
public:
    MessageDialog(const char *line0, const char *line1, int level);
    ~MessageDialog() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
};

class MessageTimeoutDialog : public TwoLineDialog {
public:
    MessageTimeoutDialog(const char *line0, const char *line1, int level, int ticks);
    int ButtonPress(unsigned key) override;
    int Tick() override;

private:
    int ticks;
};

class LoopForeverDialog : public TwoLineDialog {
public:
    LoopForeverDialog(const char *line0, const char *line1, int level);
    int ButtonPress(unsigned key) override;
};

// The start-up system check and the shutdown page, as shells until their
// pages are built: each shows its name on the LCD, ignores every key but
// "ENTER" and closes on it. Accepting the system check lowers the dialog
// task's priority (DialogManager::ResetPriority).
class SystemCheckDialog : public TwoLineDialog {
public:
    explicit SystemCheckDialog(int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
};

class ShutdownDialog : public TwoLineDialog {
public:
    explicit ShutdownDialog(int level);
    int ButtonPress(unsigned key) override;
};
