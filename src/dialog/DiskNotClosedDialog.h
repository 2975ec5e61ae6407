// The question a mount asks when the save volume was left open by a
// recording that record recovery may rebuild, and its follow-on.
//
// DiskNotClosedDialog: "UNSAVED DATA:" / "&RECOVER &IGNORE", RECOVER first;
// the cancel keys are ignored, the user must choose.
// - RECOVER: the disks are let go at once (the save volume's recovery files
//   deleted, the quick unmount without a save). A disk recorded on another
//   unit sends the user back to it (" RETURN DISK TO  " / its identity);
//   otherwise the recovery files are offered for saving
//   (SaveCFTRecoveryFilesDialog one level up).
// - IGNORE: ConfirmDiskNotClosedDialog one level up.
//
// ConfirmDiskNotClosedDialog: "MOUNT DISK LOSE" / "AUDIO? &NO &YES", NO
// first, the cancel keys ignored. NO lets the disks go as RECOVER does and
// closes the chain; YES asks "ARE YOU SURE?" and YES there goes on with the
// mount report for a mounted disk without record-recovery handling: the
// disk is used as it is and the unsaved audio is lost.
#pragma once

#include "dialog/SelectionDialog.h"

class DiskNotClosedDialog : public SelectionDialog {
public:
    explicit DiskNotClosedDialog(int level);
    const char *FormatString() override;
    int InitialValue() override { return 0; }
    int ButtonPress(unsigned key) override;
    int Accept() override;
};

class ConfirmDiskNotClosedDialog : public SelectionDialog {
public:
    explicit ConfirmDiskNotClosedDialog(int level);
    const char *FormatString() override;
    int InitialValue() override { return 0; }
    int ButtonPress(unsigned key) override;
    int Accept() override;
};

// The save volume's recovery files deleted and the disks let go without a
// save, when they are mounted; the unmount's result (0 when nothing was
// mounted).
int LetGoOfUnclosedDisks(Dialog &asker);
