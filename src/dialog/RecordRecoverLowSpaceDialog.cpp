/*
 * Chains a nested message page, the release of the disks and the closing of the notice onto any
 * key.
 */
#include "dialog/RecordRecoverLowSpaceDialog.h"

#include "dialog/DialogManager.h"
#include "dialog/DiskNotClosedDialog.h"

RecordRecoverLowSpaceDialog::RecordRecoverLowSpaceDialog(const char *line0, const char *line1, int level)
    : MessageProgressDialog(line0, line1, level)
{}

RecordRecoverLowSpaceDialog::~RecordRecoverLowSpaceDialog() = default;

int RecordRecoverLowSpaceDialog::ButtonPress(unsigned)
{
    if (DialogManager *manager = theDialogManager) {
        manager->PushDialog(new MessageDialog("DELETE FILES IN", "D:Archive", 0));
        // Runs the pushed message from within this key press, before the disks are let go.
        manager->ProcessDialog();
    }
    // A nonzero result goes to the unmount report; zero closes the notice.
    if (const int result = LetGoOfUnclosedDisks(*this))
        return CommonAfterUnmount(result, 0, 0);
    return Complete();
}
