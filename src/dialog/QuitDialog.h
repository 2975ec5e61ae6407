// The power-off question and its shut-down: "SYSTEM SHUTDOWN" / "PROCEED?"
// with NO and YES, NO first. YES asks the unmount questions (the portable
// question may set the quit flags' bit 0), saves the state and unmounts
// under "  SAVING STATE  ", and leaves the final page on the LCD for good;
// NO, or a cancel in the unmount questions, closes the chain and shuts
// nothing down.
//
// ShutdownDialog is opened by the root menu's "SHUTDOWN MORVA" and by the
// dialog manager when TRACK 1, TRACK 2, REWIND and FASTFWD are held.
#pragma once

#include "dialog/SelectionDialog.h"

class QuitDialog : public SelectionDialog {
public:
    // Texts are kept, not copied: they must outlive the page. Bit 0 of
    // `quitFlags` makes the disks portable at the shut-down.
    QuitDialog(int quitFlags, const char *title, const char *prompt, const char *final0, const char *final1, int level);

    const char *FormatString() override;
    int InitialValue() override { return 0; }
    int Accept() override;
    int QuitFlags() const { return quitFlags; }

protected:
    // A kind that learns only when it opens whether the shut-down makes the
    // disks portable sets the flags then.
    void QuitFlags(int flags) { quitFlags = flags; }

private:
    int quitFlags;
    const char *title;
    const char *prompt;
    const char *final0;
    const char *final1;
    char formatted[48] = {};
};

class ShutdownDialog : public QuitDialog {
public:
    explicit ShutdownDialog(int level);
};
