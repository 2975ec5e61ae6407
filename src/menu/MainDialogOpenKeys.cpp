// The root page's keys that open a dialog: one table row per key (its
// condition, the page it opens with its arguments, and whether the edit
// check bars it while a disk mirror runs), and the three keys whose page
// is found by a small procedure ("REDO", "NEW PROJ" and "CLIP EXPORT").
// Every chain starts at level 0 over the root page; the follow-on pages of
// a clip export open at level 1.
#include <cstring>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/BrowserDialog.h"
#include "dialog/ClipboardDialogs.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/DigitalIODialogs.h"
#include "dialog/EjectOpticalDiskDialog.h"
#include "dialog/FormatDeviceDialog.h"
#include "dialog/InitDiskDialog.h"
#include "dialog/MachineControlDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/ModifyEditDialogs.h"
#include "dialog/PanelKey.h"
#include "dialog/ProjectCounterDialogs.h"
#include "dialog/RestoreDialogs.h"
#include "dialog/SyncDialogs.h"
#include "dialog/TimecodeDialogs.h"
#include "dialog/UndoDialogs.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetServer.h"
#include "menu/MainDialog.h"
#include "menu/MenuDialog.h"
#include "menu/MenuLeafSteps.h"
#include "menu/NoHelpDialog.h"
#include "menu/OptionDialog.h"
#include "menu/RootKeyShells.h"
#include "menu/RootKeys.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/ShellHooks.h"
#include "rtx/RTXDebug.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

using namespace rootkey;

namespace {

// A missing manager or controller counts as "no" in all three tests, so without a controller the
// NotChasing rows still act.
bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }
bool Shifted() { return theDialogManager && theDialogManager->IsShifted(); }
bool Chasing() { return theController && theController->SlaveChaseFlag(); }

// When a row's key acts.
enum class When { Always, NotChasing, ShiftHeld };

// OpenKey() uses the fields in this order: key picks the row, when may swallow the key, editCheck
// may put a message in the page's place, and only then does make run.
struct OpenKeyRow {
    unsigned key;
    When when;
    bool editCheck;  // barred while a disk mirror runs
    // Answers the page to push, or null to open nothing. The table's lambdas become this plain
    // pointer, so they can't capture, and one whose new gives a derived class must spell out the
    // Dialog pointer as its return type, since the types have to match exactly.
    Dialog *(*make)(MainDialog &root);
};

// The root page goes unused; the parameter is there to fit OpenKeyRow::make.
template <class D>
Dialog *Level0(MainDialog &)
{
    return new D(0);
}

// The leading 1 is the page's own mode and the 0 its level. Swapping them would still compile, as
// both are plain integers.
template <class D>
Dialog *Mode1(MainDialog &)
{
    return new D(1, 0);
}

void MarkPrefsChanged()
{
    if (Controller *c = theController)
        (void)c->DirtyState(Controller::kDirtyPrefs);
}

// The destination, 0 for kFileImport and 1 for kClipImport, is stored in the prefs before the page
// is made; the page itself is passed only its level.
Dialog *Import(int destination)
{
    if (Controller *c = theController; c && c->Prefs())
        c->Prefs()->ImportDestination(destination);
    MarkPrefsChanged();
    return new ImportFromDialog(0);
}

Dialog *Help(int find)
{
    // The find argument is 1 for kFind and 0 for kH and kHelp. With no help installed the key
    // still opens a page.
    if (shellhook::HelpInstalled())
        return new HelpDialog(find, 0);
    RTXDebug::Printf("No Help!! - Check install\n");
    return new NoHelpDialog(0);
}

// Declared ahead because its row in kOpenKeys needs the name, while the body follows the table.
Dialog *ClipExport(MainDialog &root);

// The sync source page; a lost-sync warning is taken as seen.
Dialog *SyncSource(MainDialog &)
{
    // The page is constructed before the flag is cleared, so its constructor still runs with the
    // flag as it was.
    Dialog *page = new SyncSourceDialog(0, 0);
    if (Controller *c = theController)
        c->LostSyncFlag(0);
    return page;
}

// Keys may share a page, as kL and kMvLink do, but a second row for the same key would never be
// reached. kSlide has no row, because OpenKey() takes it out before the search.
const OpenKeyRow kOpenKeys[] = {
    // Menus and option entry.
    {panelkey::kMenuPrev, When::Always, false,
     [](MainDialog &root) -> Dialog * { return root.MainMenu() ? new MenuDialog(root.MainMenu(), 1, 0, 0) : nullptr; }},
    {kRoute, When::Always, false,
     [](MainDialog &) -> Dialog * { return ioMenu ? new MenuDialog(ioMenu, 0, 0, 0) : nullptr; }},
    {kHash, When::ShiftHeld, false, Level0<OptionDialog>},
    // Edit keys.
    {kCut, When::Always, true, Mode1<CutFromTracksDialog>},
    {kCopy, When::Always, true, Mode1<CopyFromTracksDialog>},
    {kPaste, When::Always, true, Mode1<PasteToTracksDialog>},
    {kMove, When::Always, true, Mode1<MoveFromTracksDialog>},
    {kErase, When::Always, true, Mode1<EraseFromTracksDialog>},
    {kLoop, When::Always, true, Mode1<LoopFromTracksDialog>},
    {kInsertSpace, When::Always, true, Mode1<InsertFromTracksDialog>},
    {kGainFade, When::Always, true, Mode1<GainFromTracksDialog>},
    {kPitch, When::Always, true, Mode1<GainFromTracksDialog>},
    {kReverse, When::Always, true, Level0<ReverseClipboardDialog>},
    {kModifyEdit, When::Always, false, [](MainDialog &) { return ModifyEditDialog::NewDialog(0); }},
    {kUndo, When::Always, false, Level0<UndoDialog>},
    {kRedo, When::Always, false, [](MainDialog &) { return leafstep::Redo(0); }},
    {kSlip, When::Always, false, Level0<SlipDialog>},
    // Transport, locate and time keys.
    {kRecallLoc, When::NotChasing, false, [](MainDialog &) -> Dialog * { return new RecallLocDialog(1, nullptr, 0); }},
    {kMarkLoc, When::Always, false, [](MainDialog &) -> Dialog * { return new MarkLocDialog(kMarkLoc, 0, 0); }},
    {kEditLoc, When::Always, false, Level0<ChangeLocDialog>},
    {kPreroll, When::Always, false, Level0<PrePostDialog>},
    {kEnterTime, When::NotChasing, false, Mode1<EnterTimeDialog>},
    {kCalc, When::Always, false, Level0<TimeCalcDialog>},
    {kVarispeed, When::Always, false,
     [](MainDialog &) -> Dialog * {
         if (MORVA_soundMasterFlag)
             return new SoundMasterVariSpeedDialog(0);
         return new VariSpeedDialog(0);
     }},
    {kListen, When::Always, false, Level0<ListenDialog>},
    {kM, When::Always, false, Level0<MuteTracksDialog>},
    // Project keys.
    {kGotoProj, When::Always, false, Mode1<GotoProjectDialog>},
    {kNewProj, When::Always, false, [](MainDialog &) { return leafstep::CreateProject(0); }},
    {kCopyProj, When::Always, false, Level0<CopyLocalProjectDialog>},
    {kDelProj, When::Always, false, Level0<DeleteProjectDialog>},
    {kNameProj, When::Always, false, Level0<NameProjectDialog>},
    {kNameTrack, When::Always, false, Level0<TrackNameDialog>},
    {kN, When::Always, false, Level0<TrackNameDialog>},
    {kProjNotes, When::Always, false,
     [](MainDialog &) -> Dialog * {
         // Unshifted, the key opens the project notes without a disk check; shifted, it opens the
         // disk notes, and only while theRI8 reports a mounted state.
         if (!Shifted())
             return new ProjNotesMenuDialog(0);
         if (!theRI8 || !theRI8->MountedFlag())
             return new MessageDialog("NO DISKS MOUNTED", "PRESS ANY BUTTON", 0);
         return new DiskNotesMenuDialog(0);
     }},
    {kDisplay, When::Always, false, Level0<DisplayModeDialog>},
    // Media and disk keys.
    {kBackup, When::Always, false, Level0<BackupToDialog>},
    {kRestore, When::Always, false, Level0<RestoreFromDialog>},
    {kFileExport, When::Always, false,
     [](MainDialog &) -> Dialog * {
         // The drive select mode is reset even when there are no prefs; only the range setting
         // depends on them.
         if (Controller *c = theController) {
             if (c->Prefs())
                 c->Prefs()->ExportRange(4);
             c->DriveSelectMode(0);
         }
         MarkPrefsChanged();
         return new ExportMenuDialog(0);
     }},
    {kClipExport, When::Always, false, ClipExport},
    {kFileImport, When::Always, false, [](MainDialog &) { return Import(0); }},
    {kClipImport, When::Always, false, [](MainDialog &) { return Import(1); }},
    {kMount, When::Always, false, Level0<MountDiskDialog>},
    {kUnmount, When::Always, false, Level0<UnmountDiskDialog>},
    {kEject, When::Always, false, Level0<EjectOpticalDiskDialog>},
    {kB, When::Always, false, [](MainDialog &) -> Dialog * { return Shifted() ? new BrowserDialog(0) : nullptr; }},
    // Sync, input and machine-control keys.
    {kSync, When::Always, false, SyncSource},
    {kExtSyncFP, When::Always, false, SyncSource},
    {kOffset, When::Always, false, Level0<SyncOffsetDialog>},
    {kTcPref, When::Always, false, Level0<TimecodeFormatDialog>},
    {kDigIn, When::Always, false, Level0<DigitalInputDialog>},
    {kMchCtl, When::Always, false, Level0<MachineControlDialog>},
    // Multi-unit link keys.
    {kLinkCancel, When::Always, false, Level0<RovazUrizCancelDialog>},
    {kL, When::Always, false, Level0<RovazUrizMasterDialog>},
    {kMvLink, When::Always, false, Level0<RovazUrizMasterDialog>},
    {kMvLinkSolo, When::Always, false, Level0<RovazUrizSoloDialog>},
    // Help.
    {kH, When::Always, false, [](MainDialog &) { return Help(0); }},
    {kHelp, When::Always, false, [](MainDialog &) { return Help(0); }},
    {kFind, When::Always, false, [](MainDialog &) { return Help(1); }},
};

// "SLIDE": the slide-mode page when slips are on (no edit check), else the
// slide edit under the edit check.
Dialog *Slide(MainDialog &)
{
    if (MORVA_slipFlag)
        return new SlideDialog(1, 0);
    // The table's editCheck can't serve here, since it would bar the slide-mode page too, so the
    // same message is made by hand.
    if (!MORVA_allowEditsFlag.load())
        return new MessageDialog("   CAN'T EDIT   ", " IN DISK MIRROR ", 0);
    return new SlideFromTracksDialog(1, 0);
}

// ---- "CLIP EXPORT": the range between the marks ----------------------------

// The explorer's saved place on the device: 0 when it is a folder that is
// no data set.
int RestoreDestination(MorvaDirExplorer *explorer, int device)
{
    // Needs a file system: ClipExport() has already returned when there is none. A nonzero result
    // is passed on before the selection is looked at.
    int result = explorer->InitRestore(theFileSystem->Volume(device));
    if (result != 0)
        return result;
    char *name = nullptr;
    // A name that can't be had doesn't fail the test; IsDirectory() alone then decides. DSET may
    // stand anywhere in the name, so a folder "DSET01" gives 1 and a folder "MUSIC" gives 0.
    const bool named = explorer->GetSelectionName(name) == err::NoError && name;
    if (!explorer->IsDirectory() || (named && std::strstr(name, "DSET")))
        return 1;
    return 0;
}

// Settles the export settings in order and returns the first page that still has something to ask;
// with all of them settled it ends at a tracks page. Null opens nothing, either for lack of prefs
// or because root has already shown a message.
Dialog *ClipExport(MainDialog &root)
{
    Controller *c = theController;
    ::Prefs *p = c ? c->Prefs() : nullptr;
    FileSystem *fs = theFileSystem;
    // Covers a missing controller as well, since p is then null; below this point c is used
    // without a test.
    if (!p)
        return nullptr;
    // Both marks are tested before anything is written, so a cancelled export leaves the range,
    // format and write mode as they were.
    if (c->MarkIn().IsInvalid())
        return new MessageDialog("IN NOT DEFINED", "EXPORT CANCELLED", 0);
    if (c->MarkOut().IsInvalid())
        return new MessageDialog("OUT NOT DEFINED", "EXPORT CANCELLED", 0);
    Archiver *archiver = theArchiver;
    // Having no archiver doesn't stop the chain: each call on it is guarded and simply skipped.
    if (archiver)
        archiver->TimeRange(Archiver::kMarkInOut);
    p->ExportRange(1);
    c->ArchiveFormat(0);
    c->ArchiveWriteMode(0);
    MarkPrefsChanged();

    const int device = p->ArchiveDevice();
    // -1 means no stored device. Mode 0 then leads to the return at the DriveSelectMode() test
    // below, before device is used to look up a volume or explorer.
    if (device == -1) {
        c->DriveSelectMode(0);
    } else {
        c->DriveSelectMode(1);
        if (archiver) {
            archiver->ResetDevice();
            archiver->Device(device);
        }
    }

    const int mono = p->ExportFileFormat();
    // The stereo setting counts for type 1, or when the first setting is 2. With type 0 and mono 1
    // the format is 1; with type 0 and mono 2 it is whatever the stereo setting holds.
    const int format = (p->ExportType() == 1 || mono == 2) ? p->ExportStereoFileFormat() : mono;
    if (format == 2)
        return new ExportFormatDialog(1);
    // Format 3 becomes type 2 with wave format 0. Any other format goes to the archiver unchanged,
    // and a type 2 left from an earlier export drops back to 1.
    if (format == 3) {
        if (archiver)
            archiver->WaveFormat(0);
        p->ExportType(2);
    } else {
        if (archiver)
            archiver->WaveFormat(format);
        if (p->ExportType() == 2)
            p->ExportType(1);
    }
    if (c->DriveSelectMode() == 0)
        return new ExportToDialog(1);

    if (FileSystem::IsHostConnectedDVD(device)) {
        if (DVD_status > 0) {
            // A running DVD task ends the chain with a message; the null return keeps OpenKey()
            // from pushing a page after it.
            Dialog::ShowDVDStatus();
            (void)root.Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
            return nullptr;
        }
        if (!fs || !fs->IsWriteableDisk(device))
            return new ExportToDialog(1);
        c->ArchiveWriteMode(0);
    }
    if (!fs)
        return new ExportToDialog(1);
    if (FileSystem::IsNetworkDrive(device)) {
        int answer = NetServer::kServerOK;
        err::Code rc = err::NoError;
        {
            // The inner braces end the blink as soon as the mount returns, before any message or
            // page below.
            BlinkOpBlock blink(&root, "    MOUNTING    ");
            rc = fs->MountNetVolume(0, &answer);
        }
        // Tested ahead of rc, so a bad server address gets its own message even if the mount also
        // reports an error, which would otherwise open the user name page.
        if (answer == NetServer::kBadServer) {
            (void)root.Message(" SERVER IP ADDR", "   IS INVALID", 1);
            return nullptr;
        }
        if (rc != err::NoError)
            return new ServerExportUserNameDialog(0, 1);
    }

    MorvaDirExplorer *explorer = fs->DirExplorer(device);
    if (!explorer)
        return new ExportToDialog(1);
    if (RestoreDestination(explorer, device) != 0) {
        if (explorer->InitCheck(0) != 0)
            return new ExportToDialog(1);
        FileVolume *volume = fs->Volume(device);
        // False only for an audio volume with the expert flag off; a missing volume counts as
        // true.
        const bool anyFolder = !(volume && volume->IsAudioVolume() && !MORVA_expertFlag);
        return new ExportExploreDirDialog(explorer, 1, true, anyFolder);
    }

    // Read again because the format step may have changed it: type 0 with format 3 is type 2 by
    // now.
    const int type = p->ExportType();
    if (type == 1 || type == 2) {
        if (archiver)
            archiver->LinearMode(1);
    } else {
        // A setting of 2 means the question is put to the user; any other value is itself the
        // linear mode.
        const int fill = p->ExportFillSilenceFormat();
        if (fill == 2)
            return new ExportLinearDialog(1);
        if (archiver)
            archiver->LinearMode(fill);
    }
    if (type == 0)
        return new ExportTracksDialog(1, 1, 0, 0);
    return new ExportStereoTracksDialog(1);
}

}  // namespace

// True means the key was taken, even if it opened nothing; false means that no row knows it.
bool MainDialog::OpenKey(unsigned key)
{
    if (key == kSlide) {
        Push(Slide(*this));
        return true;
    }
    for (const OpenKeyRow &row : kOpenKeys) {
        if (row.key != key)
            continue;
        // The key is swallowed rather than refused, so the caller doesn't see it as unknown.
        if (row.when == When::NotChasing && Chasing())
            return true;
        if (row.when == When::ShiftHeld && !Held(panelkey::kShift))
            return true;
        if (row.editCheck && !MORVA_allowEditsFlag.load()) {
            Push(new MessageDialog("   CAN'T EDIT   ", " IN DISK MIRROR ", 0));
            return true;
        }
        // A maker may answer null, for example kB without shift; the key still counts as taken.
        if (Dialog *page = row.make(*this))
            Push(page);
        return true;
    }
    return false;
}
