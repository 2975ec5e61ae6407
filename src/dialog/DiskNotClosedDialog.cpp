/*
 * Carries out the user's answer about a disk that a recording left open. RECOVER unmounts and
 * leads to saving the recovery files, while IGNORE pushes a second question that either goes on
 * with the mount report or unmounts as well. Both dialogs unmount through LetGoOfUnclosedDisks and
 * pass a nonzero result to CommonAfterUnmount.
 */
#include "dialog/DiskNotClosedDialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/PanelKey.h"
#include "dialog/SaveCFTDialogs.h"
#include "engine/RI8.h"
#include "filelib/Fat32Volume.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kQuickUnmount = 4;
// What the identity reads when no save volume tells another.
constexpr const char *kUnknownRecorder = "RECORDING MORVA";

// The keys that would leave the question without a choice.
bool IsLeaveKey(unsigned key)
{
    return key == panelkey::kMenuPrev || key == panelkey::kMenuEscFP || key == panelkey::kCancel;
}

// The mark this unit writes into the boot area of a disk it records on.
std::string OwnIdentity()
{
    std::string own = Fat32Volume::UnitIdentifier();
    return own.empty() ? Fat32Volume::kDefaultOpenMark : own;
}

}  // namespace

int LetGoOfUnclosedDisks(Dialog &asker)
{
    if (!theRI8 || !theRI8->MountedFlag())
        return 0;
    // The save volume can still be reached at this point, so its recovery file is deleted ahead of
    // the unmount.
    if (FileVolume *save = theRI8->SaveVolume())
        save->DeleteRecoveryDirFile();
    return asker.CommonUnmount(0, 0, kQuickUnmount);
}

DiskNotClosedDialog::DiskNotClosedDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *DiskNotClosedDialog::FormatString() { return "UNSAVED DATA:\n&RECOVER &IGNORE"; }

int DiskNotClosedDialog::ButtonPress(unsigned key)
{
    // Continue swallows the key here, before the base class can treat it as leaving the page.
    if (IsLeaveKey(key))
        return Continue();
    return SelectionDialog::ButtonPress(key);
}

int DiskNotClosedDialog::Accept()
{
    DialogManager *manager = theDialogManager;
    // Choice 0 is RECOVER, so any other value takes the IGNORE path and leaves the disks mounted.
    if (Choice() != 0) {
        if (manager)
            manager->PushDialog(new ConfirmDiskNotClosedDialog(Level() + 1));
        return Continue();
    }
    // The identity of the unit that left the disk open, read before the
    // disks are let go.
    char identity[40];
    std::snprintf(identity, sizeof identity, "%s", kUnknownRecorder);
    if (theRI8)
        if (FileVolume *save = theRI8->SaveVolume()) {
            // ClosedForCFT is called for the mark it writes, not for its answer; when mark stays
            // empty, identity keeps the fallback text.
            char mark[40] = {};
            (void)save->ClosedForCFT(mark);
            if (mark[0])
                std::snprintf(identity, sizeof identity, "%s", mark);
        }
    const int result = LetGoOfUnclosedDisks(*this);
    if (OwnIdentity() != identity)
        return Message(" RETURN DISK TO  ", identity, 1);
    if (result != 0)
        return CommonAfterUnmount(result, 0, 0);
    if (manager)
        manager->PushDialog(new SaveCFTRecoveryFilesDialog(Level() + 1));
    return Continue();
}

ConfirmDiskNotClosedDialog::ConfirmDiskNotClosedDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *ConfirmDiskNotClosedDialog::FormatString() { return "MOUNT DISK LOSE\nAUDIO? &NO &YES"; }

int ConfirmDiskNotClosedDialog::ButtonPress(unsigned key)
{
    if (IsLeaveKey(key))
        return Continue();
    return SelectionDialog::ButtonPress(key);
}

int ConfirmDiskNotClosedDialog::Accept()
{
    // Both questions need a YES to reach the mount report. NO to either one falls through to
    // letting the disks go.
    if (Choice() == 1 && Confirm("ARE YOU SURE?", 0, "NO", "YES") == 1)
        return CommonAfterMount(0, 0, 0, 0);
    if (const int result = LetGoOfUnclosedDisks(*this))
        return CommonAfterUnmount(result, 0, 0);
    return Complete();
}
