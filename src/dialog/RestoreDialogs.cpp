/*
 * Leads from the choice of an archive device to one restore request. The chooser sets the archive
 * format and read mode on the controller, then ENTER pushes a login, a tape choice page or the
 * directory explorer. The tape choice pushes a progress page whose class fixes the selection code
 * and, for an LBA restore, the start block. That page does its work in Initialize: checks,
 * archiver reset, transport stop, and last the lock and the request, which depend on the steps
 * before them.
 */
#include "dialog/RestoreDialogs.h"

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/NumericField.h"
#include "dialog/NumericValue.h"
#include "dialog/TextField.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "panel/BlinkOpBlock.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kLegacyFormat = 3;
constexpr int kNativeFormat = 4;
constexpr int kHexadecimal = 16;

// Takes over the page: with no manager to hand it to, it is deleted here, so callers can pass a
// new page and forget it.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

}  // namespace

// ---- the chooser ------------------------------------------------------------------

RestoreFromDialog::RestoreFromDialog(int level) : ArchiveStorageDeviceDialog("RESTORE FROM:", 1, 1, 0, level) {}

void RestoreFromDialog::Initialize()
{
    if (Controller *c = theController) {
        const FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
        // Without an engine or a save volume the format falls back to 3.
        c->ArchiveFormat(save && save->IsNativeBWAV() ? kNativeFormat : kLegacyFormat);
        c->ArchiveReadMode(0);
    }
    ArchiveStorageDeviceDialog::Initialize();
}

int RestoreFromDialog::Accept()
{
    if (FileSystem::MirrorActive())
        return Message(" CAN'T RESTORE  ", " IN DISK MIRROR ", 1);
    // A negative answer means the base chooser refused the choice, so this page stays open and
    // nothing is pushed.
    if (ArchiveStorageDeviceDialog::Accept() < 0)
        return Continue();
    FileSystem *fs = theFileSystem;
    const int id = SelectedVolumeID();
    // The login is tested before the kind of volume, so a volume that needs one never reaches the
    // tape or media checks.
    if (RequiresNetworkLogin()) {
        Push(new ServerRestoreUserNameDialog(0, Level() + 1));
        return Continue();
    }
    // Network drives skip both the tape test and the media test and go straight to the explorer.
    if (fs && !FileSystem::IsNetworkDrive(id)) {
        if (fs->IsTape(id)) {
            Push(new RestoreChoiceDialog(Level() + 1));
            return Continue();
        }
        if (!fs->ValidBackRestMedia(id))
            return Message(" CAN'T RESTORE ", "FROM THIS FORMAT", 0);
    }
    {
        // The block's scope keeps the message up while the explorer is built and pushed.
        BlinkOpBlock blink(this, "    READING     ");
        Push(new RestoreExploreDirDialog(fs ? fs->DirExplorer(id) : nullptr, Level() + 1));
    }
    return Continue();
}

SpecialRestoreFromDialog::SpecialRestoreFromDialog(int level) : RestoreFromDialog(level) {}

void SpecialRestoreFromDialog::Initialize()
{
    // The base sets read mode 0, so mode 1 has to be set after it; the other order would lose it.
    RestoreFromDialog::Initialize();
    if (Controller *c = theController)
        c->ArchiveReadMode(1);
}

// ---- what to restore ---------------------------------------------------------------

RestoreChoiceDialog::RestoreChoiceDialog(int level) : FieldDialog(level, 0, 0) {}

void RestoreChoiceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "RESTORE PROJ:"));
    const bool expert = MORVA_expertFlag != 0;
    // The I/O debug flag alone adds nothing; SUBSET needs the expert flag as well.
    const bool subset = expert && MORVA_ioDebugFlag != 0;
    // Each optional row stands ahead of SELECTED and moves it down by one. The start index is 0
    // with neither row, 1 with the LBA row and 2 with both, so the page opens on SELECTED in each
    // case.
    const int selected = (expert ? 1 : 0) + (subset ? 1 : 0);
    choice = new ValueField(1, 0, 1, 16, nullptr, selected, 1);
    if (expert)
        choice->AddValue("FROM TAPE LBA#");
    if (subset)
        choice->AddValue("SUBSET");
    choice->AddValue("SELECTED");
    choice->AddValue("ALL PROJECTS");
    AddField(choice);
}

int RestoreChoiceDialog::Accept()
{
    // The choice is matched by its text because row numbers shift with the optional rows. A label
    // changed in AddFields must be changed here too, or ENTER opens nothing.
    const std::string label = choice ? choice->Name() : "";
    const int next = Level() + 1;
    if (label == "FROM TAPE LBA#")
        Push(new RestoreLBADialog(next));
    else if (label == "SUBSET")
        Push(new RestoreProjectsDialog(next));
    else if (label == "SELECTED")
        Push(new RestoreDataSetsDialog(next));
    else if (label == "ALL PROJECTS")
        Push(new RestoreAllDialog(next));
    return Continue();
}

RestoreLBADialog::RestoreLBADialog(int level) : FieldDialog(level, 0, 0) {}

void RestoreLBADialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "RESTORE FROM"));
    AddField(new StaticField(0, 0, 1, "LBA#: xxxxxxxx"));
    // Digits are read in base 16, so 000001F4 means block 500. The upper limit 7FFFFFFE also keeps
    // an entry from equalling kNoStartBlock, which stands for no start block.
    block = new NumericField(1, 6, 1, 8, 0, 0, kLastBlock, numeric::kZeroPadded | kHexadecimal);
    AddField(block);
}

int RestoreLBADialog::Accept()
{
    const unsigned long start = block ? (unsigned long)block->Value() : 0;
    RTXDebug::Printf("Restore from LBA# %08lxH\n", start);
    // This kind is a restore of all projects whose constructor sets the start block, so the value
    // is in place before Initialize sends it.
    Push(new RestoreLBATapeDialog(start, Level() + 1));
    return Continue();
}

// ---- the progress page ---------------------------------------------------------------

RestoreDialog::RestoreDialog(const char *title, int selection, int level)
    : TapeDialog(title, level), selection(selection)
{}

void RestoreDialog::Initialize()
{
    TapeDialog::Initialize();
    if (!theRI8 || !theRI8->MountedFlag()) {
        (void)Message("NO DISKS MOUNTED", nullptr, 1);
        // Returns before the transport is stopped or anything is locked, so a refused restore
        // leaves the unit as it was.
        return;
    }
    Archiver *archiver = theArchiver;
    if (archiver) {
        if (archiver->NoDevice()) {
            (void)Message(" ARCHIVE DEVICE", "   NOT FOUND", 1);
            return;
        }
        BlinkOpBlock blink(this, "    LOADING     ");
        // A drive that stays busy (a door left open) is not waited for
        // beyond its own limit for becoming ready: the restore goes out and
        // the archiver reports the drive.
        const long long start = RTXSystem::Time();
        // A negative status counts as busy. The sleep between polls gives other tasks time to run,
        // and the limit of 30,000,000 microseconds is 30 seconds.
        while (DVD_status < 0 && RTXSystem::Time() - start < kDriveWaitMicros) {
            ShowDVDStatus();
            (void)RTXTask::Sleep(291);
        }
        (void)archiver->Reset();
        Step("Reset");
    }
    StopForJob();
    // The device is tested again because the reset and the stop have run since the first test.
    if (!archiver || archiver->NoDevice())
        return;
    // The medium is locked and both remote control inputs are switched off before the request goes
    // out, so neither can disturb the restore as it starts.
    Under(nullptr, [&] {
        if (FileSystem *fs = theFileSystem)
            (void)fs->Lock(archiver->Device(), nullptr);
        Step("Lock");
        if (MIDIReceiver *midi = theMIDIReceiver)
            midi->EnableMMC(0);
        if (SonyTransceiver *sony = theSonyTransceiver)
            sony->Enable(0);
        Step("MachineControlOff");
        // The start block stays kNoStartBlock unless the LBA page set one. A refusal is only
        // logged here.
        if (archiver->Restore(selection, startBlock) != 0)
            RTXDebug::Printf("RestoreDialog: the archiver refused the restore\n");
        Step("Restore");
    });
}
