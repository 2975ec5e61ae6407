// The first steps of the export chain: the type, the file format, the
// destination device (the folder page is in ArchiveExplorers.h).
#include <cstdio>
#include <cstring>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/ExportDialogs.h"
#include "dialog/Field.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetServer.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

::Prefs *P() { return theController ? theController->Prefs() : nullptr; }

// Takes over the page: it goes to the dialog manager, or is deleted at once when there is none, so
// a caller must not touch the pointer after the call.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

void PrefsChanged() { prefpage::MarkDirty(Controller::kDirtyPrefs); }

// The folder page on a volume's explorer: audio folders are barred on an
// audio volume outside expert mode.
Dialog *FolderPage(Dialog *from, MorvaDirExplorer *explorer, int volumeID)
{
    FileSystem *fs = theFileSystem;
    FileVolume *volume = fs ? fs->Volume(volumeID) : nullptr;
    // False just for an audio volume outside expert mode. A volume that cannot be looked up counts
    // as unrestricted, so a null pointer gives true.
    const bool anyFolder = !(volume && volume->IsAudioVolume() && !MORVA_expertFlag);
    // The notice lives until the function returns, so it covers the construction of the page in
    // the return expression.
    BlinkOpBlock blink(from, "    READING     ");
    return new ExportExploreDirDialog(explorer, from->Level() + 1, true, anyFolder);
}

// The explorer's saved place on the volume: true when it is a folder that is
// no backup's data set, so the export goes into it.
bool KeptFolder(MorvaDirExplorer *explorer, int device)
{
    FileSystem *fs = theFileSystem;
    // InitRestore has to succeed before the selection is asked for below; on an error there is no
    // kept place and the caller goes on to the folder page.
    if (!fs || explorer->InitRestore(fs->Volume(device)) != err::NoError)
        return false;
    char *name = nullptr;
    const bool named = explorer->GetSelectionName(name) == err::NoError && name;
    // The match is on a substring, so a folder named "DSET01" is turned down. A folder whose name
    // cannot be read still counts as kept, because the name test needs a name to reject it.
    return explorer->IsDirectory() && !(named && std::strstr(name, "DSET"));
}

}  // namespace

// ---- the destination step ---------------------------------------------------

int exportchain::Destination(Dialog *from)
{
    Controller *c = theController;
    ::Prefs *p = P();
    FileSystem *fs = theFileSystem;
    const int level = from->Level() + 1;
    // Without these objects the remembered device cannot be judged, so the user is asked. Most
    // later failures in this function take the same way out: push the chooser and keep the calling
    // page beneath it.
    if (!c || !p || !fs) {
        Push(new ExportToDialog(level));
        return from->Continue();
    }
    const int device = p->ArchiveDevice();
    if (c->DriveSelectMode() == 0 || device == -1) {
        Push(new ExportToDialog(level));
        return from->Continue();
    }
    if (FileSystem::IsHostConnectedDVD(device)) {
        // The running-task test comes before the disk is examined, so a busy drive gives the
        // refusal and not the device chooser.
        if (DVD_status > 0) {
            Dialog::ShowDVDStatus();
            return from->Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
        }
        if (!fs->IsWriteableDisk(device)) {
            Push(new ExportToDialog(level));
            return from->Continue();
        }
        // Mode 0 sends the export straight to the volume, replacing a staging mode left by an
        // earlier choice.
        c->ArchiveWriteMode(0);
    }
    // The archiver is reset before it gets the device, and this happens before the floppy, network
    // and folder branches, so each of them continues with the device already set.
    if (Archiver *archiver = theArchiver) {
        archiver->ResetDevice();
        archiver->Device(device);
    }
    if (FileSystem::IsFloppy(device)) {
        MorvaDirExplorer *explorer = fs->DirExplorer(device);
        if (!explorer) {
            Push(new ExportToDialog(level));
            return from->Continue();
        }
        // A floppy skips the kept-folder test: its explorer is cleared and the folder page opens
        // with every folder allowed.
        explorer->InitClear();
        Push(new ExportExploreDirDialog(explorer, level, true, true));
        return from->Continue();
    }
    if (FileSystem::IsNetworkDrive(device)) {
        int answer = NetServer::kServerOK;
        err::Code rc;
        {
            BlinkOpBlock blink(from, "    MOUNTING    ");
            rc = fs->MountNetVolume(0, &answer);
        }
        // Tested ahead of the return code, since a bad address is not something the login page can
        // cure; other mount errors lead to that page.
        if (answer == NetServer::kBadServer)
            return from->Message(" SERVER IP ADDR", "   IS INVALID", 1);
        if (rc != err::NoError) {
            Push(new ServerExportUserNameDialog(0, level));
            return from->Continue();
        }
    }
    MorvaDirExplorer *explorer = fs->DirExplorer(device);
    if (!explorer) {
        Push(new ExportToDialog(level));
        return from->Continue();
    }
    // A usable kept folder settles the destination, so the folder page is skipped and the project
    // choice comes next.
    if (KeptFolder(explorer, device)) {
        Push(new ExportChoiceDialog(level));
        return from->Continue();
    }
    if (explorer->InitCheck(0) != err::NoError) {
        Push(new ExportToDialog(level));
        return from->Continue();
    }
    Push(FolderPage(from, explorer, device));
    return from->Continue();
}

// ---- ExportMenuDialog -------------------------------------------------------

ExportMenuDialog::ExportMenuDialog(int level) : SelectionDialog(level, 0, 0) {}

void ExportMenuDialog::Initialize()
{
    // Clears the format, write mode, folder and file name left by an earlier export, so that later
    // steps start from known values.
    if (Controller *c = theController) {
        c->ArchiveFormat(0);
        c->ArchiveWriteMode(0);
        c->ArchiveDirName("");
        c->ArchiveFileName("");
    }
    SelectionDialog::Initialize();
    if (!theRI8 || !theRI8->MountedFlag())
        (void)Message("NO DISKS MOUNTED", nullptr, 1);
}

// The option order matters: Accept stores the choice number as the export type, MONO being 0 and
// STEREO 1.
const char *ExportMenuDialog::FormatString() { return "EXPORT:\n  &MONO  &STEREO"; }

int ExportMenuDialog::InitialValue()
{
    ::Prefs *p = P();
    return p ? p->ExportType() : 0;
}

int ExportMenuDialog::Accept()
{
    ::Prefs *p = P();
    if (!p)
        return Continue();
    p->ExportType(Choice());
    PrefsChanged();
    // Mono and stereo have separate format preferences. A value of 2 asks on the format page, 3
    // means CD audio, and others go to the archiver as the wave format.
    const int format = Choice() == 1 ? p->ExportStereoFileFormat() : p->ExportFileFormat();
    if (format == 2) {
        Push(new ExportFormatDialog(Level() + 1));
        return Continue();
    }
    Archiver *archiver = theArchiver;
    // CD audio is held as wave format 0 plus export type 2. With STEREO chosen and a preference of
    // 3, the type is written as 1 above and becomes 2 here, before the destination step reads on.
    if (format == 3) {
        if (archiver)
            archiver->WaveFormat(0);
        p->ExportType(2);
    } else if (archiver) {
        archiver->WaveFormat(format);
    }
    return exportchain::Destination(this);
}

// ---- ExportFormatDialog -----------------------------------------------------

ExportFormatDialog::ExportFormatDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *ExportFormatDialog::FormatString()
{
    ::Prefs *p = P();
    const int type = p ? p->ExportType() : 0;
    // CDAudio is offered for types 1 and 2, so a mono export cannot reach choice 2 in Accept. Type
    // 2 is included because the user may return here after picking CDAudio.
    return type == 1 || type == 2 ? "FILE FORMAT:\n&WAV &BWAV &CDAudio" : "FILE FORMAT:\n   &WAV   &BWAV";
}

// Starts on the last option: 1 (BWAV) for mono, 2 (CDAudio) otherwise.
int ExportFormatDialog::InitialValue() { return OptionCount() - 1; }

int ExportFormatDialog::Accept()
{
    ::Prefs *p = P();
    Archiver *archiver = theArchiver;
    if (Choice() == 2) {
        if (archiver)
            archiver->WaveFormat(0);
        if (p)
            p->ExportType(2);
    } else {
        if (archiver)
            archiver->WaveFormat(Choice());
        // Going back from CDAudio to WAV or BWAV turns type 2 into stereo again; a mono type 0
        // stays as it is.
        if (p && p->ExportType() == 2)
            p->ExportType(1);
    }
    PrefsChanged();
    return exportchain::Destination(this);
}

// ---- ExportToDialog ---------------------------------------------------------

ExportToDialog::ExportToDialog(int level) : StagingDeviceDialog("ExportToDialog", "EXPORT TO:", 1, 0, 1, level) {}

int ExportToDialog::Accept()
{
    // A negative result from the base step means the device was not accepted, so nothing below
    // runs and the page stays.
    if (ArchiveStorageDeviceDialog::Accept() < 0)
        return Continue();
    FileSystem *fs = theFileSystem;
    Controller *c = theController;
    ::Prefs *p = P();
    if (!fs || !c || !p)
        return Continue();
    const int id = SelectedVolumeID();
    if (FileSystem::IsNetworkDrive(id)) {
        ::Song *song = c->Song();
        // CD audio to a network drive is refused when the song would need converting, for example
        // at 48000 Hz; the message names the system volume to export to first.
        if (p->ExportType() == 2 && song && (song->AudioFormat() != 0 || song->SampleRate() != 44100)) {
            char line[24];
            std::snprintf(line, sizeof line, "  EXPORT TO %c:  ", FileSystem::VolumeToLetter(fs->GetSystemVolumeID()));
            return Message(line, "THEN COPY FILES", 0);
        }
        if (RequiresNetworkLogin()) {
            Push(new ServerExportUserNameDialog(0, Level() + 1));
            return Continue();
        }
    } else if (!fs->ValidExportMedia(id)) {
        return Message("CAN'T EXPORT TO", "THIS DISK FORMAT", 1);
    }
    // Mode 0 writes straight to the chosen volume and so needs a folder there. Other modes build
    // the files in the image folder first, through StagingOn.
    if (c->ArchiveWriteMode() == 0) {
        MorvaDirExplorer *explorer = SelectedVolumeExplorer();
        if (!explorer)
            explorer = fs->DirExplorer(id);
        Push(FolderPage(this, explorer, id));
        return Continue();
    }
    return StageAfterRunningJob();
}

int ExportToDialog::StagingOn()
{
    // Reached through StageAfterRunningJob, because a job still running could be using the folder
    // being emptied. The result is dropped, so the project page opens even if the reset fails.
    if (FileSystem *fs = theFileSystem)
        (void)fs->ResetSystemTempPath("Disk Images", "MORVA Files");
    Push(new ExportChoiceDialog(Level() + 1));
    return Continue();
}
