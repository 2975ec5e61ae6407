/*
 * Recovers or deletes backups: one pair of pages chooses the device to read from, another runs the
 * job. A chooser first sets the archive format, then on ENTER opens a log-in page or a volume
 * explorer at the next level, through the shared AcceptChooser. A job page resets the archiver,
 * stops for the job, disables the MIDI and Sony remote control, and only then sends its request.
 * The recover and delete kinds differ in their texts, the pages they open and the archiver call.
 */
#include "dialog/SalvageDialogs.h"

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/NetworkLoginDialogs.h"
#include "engine/RI8.h"
#include "panel/BlinkOpBlock.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kLegacyFormat = 3;
constexpr int kNativeFormat = 4;

void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

// The archive format the save volume calls for.
void ArchiveFormatBySaveVolume()
{
    // A missing save volume counts as not native and gives the legacy format; without a controller
    // nothing is set.
    if (Controller *c = theController) {
        const FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
        c->ArchiveFormat(save && save->IsNativeBWAV() ? kNativeFormat : kLegacyFormat);
    }
}

// The chooser's ENTER, with the chain's log-in and explorer pages.
template <class Login, class Explorer>
int AcceptChooser(StorageDeviceDialog *chooser, int accepted)
{
    // A negative result from the base class's ENTER opens no further page.
    if (accepted < 0)
        return chooser->Continue();
    if (chooser->RequiresNetworkLogin()) {
        Push(new Login(0, chooser->Level() + 1));
        return chooser->Continue();
    }
    // The block lasts until the function returns, so it is in effect while the explorer is built
    // and pushed.
    BlinkOpBlock blink(chooser, "    READING     ");
    Push(new Explorer(chooser->SelectedVolumeExplorer(), chooser->Level() + 1));
    return chooser->Continue();
}

}  // namespace

// ---- the choosers --------------------------------------------------------------

SalvageBackupDialog::SalvageBackupDialog(int level) : ArchiveStorageDeviceDialog("RECOVER FROM:", 1, 0, 0, level) {}

void SalvageBackupDialog::Initialize()
{
    // Must come before the base class's start, so the controller already holds the new format when
    // that runs.
    ArchiveFormatBySaveVolume();
    ArchiveStorageDeviceDialog::Initialize();
}

int SalvageBackupDialog::Accept()
{
    return AcceptChooser<ServerSalvageFileUserNameDialog, SalvageFileExploreDirDialog>(
        this, ArchiveStorageDeviceDialog::Accept());
}

DiscardBackupDialog::DiscardBackupDialog(int level) : ArchiveStorageDeviceDialog("DELETE FROM:", 1, 0, 0, level) {}

void DiscardBackupDialog::Initialize()
{
    ArchiveFormatBySaveVolume();
    ArchiveStorageDeviceDialog::Initialize();
}

int DiscardBackupDialog::Accept()
{
    return AcceptChooser<ServerDiscardFileUserNameDialog, DiscardFileExploreDirDialog>(
        this, ArchiveStorageDeviceDialog::Accept());
}

// ---- the progress pages -----------------------------------------------------------

BackupSetsJobDialog::BackupSetsJobDialog(const char *title, const char *step, int level)
    : TapeDialog(title, level), step(step)
{}

void BackupSetsJobDialog::Initialize()
{
    TapeDialog::Initialize();
    Archiver *archiver = theArchiver;
    if (archiver) {
        // Returning here sends no request and leaves MIDI and Sony control as they were.
        if (archiver->NoDevice()) {
            (void)Message(" ARCHIVE DEVICE", "   NOT FOUND", 1);
            return;
        }
        (void)archiver->Reset();
        Step("Reset");
    }
    StopForJob();
    if (!archiver)
        return;
    if (MIDIReceiver *midi = theMIDIReceiver)
        midi->EnableMMC(0);
    if (SonyTransceiver *sony = theSonyTransceiver)
        sony->Enable(0);
    Step("MachineControlOff");
    Under(nullptr, [&] {
        // A nonzero answer means the request was refused; this is logged, and Step is still
        // called.
        if (Request(archiver) != 0)
            RTXDebug::Printf("%s: the archiver refused the request\n", ClassName());
        Step(step);
    });
}

SalvageDataSetsDialog::SalvageDataSetsDialog(int level) : BackupSetsJobDialog("RECOVER BACKUPS:", "Salvage", level) {}

int SalvageDataSetsDialog::Request(Archiver *archiver) { return archiver->Salvage(); }

DiscardDataSetsDialog::DiscardDataSetsDialog(int level) : BackupSetsJobDialog("DELETE BACKUPS:", "Discard", level) {}

int DiscardDataSetsDialog::Request(Archiver *archiver) { return archiver->Discard(); }
