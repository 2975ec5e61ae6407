// The folder choosers of the archive functions (ArchiveExplorers.h).
#include "dialog/ArchiveExplorers.h"

#include <mutex>

#include "control/Controller.h"
#include "dialog/BackupDialogs.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/ExportDialogs.h"
#include "dialog/ImportDialogs.h"
#include "dialog/RestoreDialogs.h"
#include "dialog/SalvageDialogs.h"
#include "engine/RI8.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "rtx/RTXDebug.h"

namespace {

void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

// "<page>::Accept()  Selected:<name>   CurrentRelativeDir:<path>".
void LogAccept(const char *page, MorvaDirExplorer *explorer)
{
    char *name = nullptr;
    char *relative = nullptr;
    if (explorer) {
        (void)explorer->GetConvertedName(name);               // shown as far as it converts
        (void)explorer->GetCurrentRelativeDirPath(relative);  // the whole path when it is not below the top
    }
    RTXDebug::Printf("%s::Accept()  Selected:%s   CurrentRelativeDir:%s\n", page, name ? name : "",
                     relative ? relative : "");
}

}  // namespace

// ---- backup and export: never into a backup ----------------------------------------

namespace {

// The common ENTER of the backup and export choosers; `refused` the first
// line of the refusal. False when the folder was refused.
bool TakeWritableFolder(ExploreDirDialog *page, MorvaDirExplorer *explorer, const char *refused, bool backedOut)
{
    (void)explorer->InitSave();  // the place is remembered for the next visit only
    if (backedOut) {
        // The folder holding the backup is shown under the one-second
        // message.
        page->UpdateSelectionName(-1);
        Push(new MessageTimeoutDialog(refused, "WITHIN A BACKUP ", 0, 20));
        return false;
    }
    return page->ExploreDirDialog::Accept() >= 0;
}

}  // namespace

BackupExploreDirDialog::BackupExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, true, true)
{}

int BackupExploreDirDialog::Accept()
{
    if (!explorer)
        return Cancel();
    LogAccept(ClassName(), explorer);
    const bool backedOut = BackOutOfBackups(1);
    if (TakeWritableFolder(this, explorer, "  CAN'T BACKUP  ", backedOut))
        Push(new BackupChoiceDialog(Level() + 1));
    return Continue();
}

ExportExploreDirDialog::ExportExploreDirDialog(MorvaDirExplorer *explorer, int level, bool allowNewFolder,
                                               bool allowRoot)
    : ExploreDirDialog(explorer, level, allowNewFolder, allowRoot)
{}

int ExportExploreDirDialog::Accept()
{
    if (!explorer)
        return Cancel();
    LogAccept(ClassName(), explorer);
    const bool backedOut = BackOutOfBackups(1);
    if (TakeWritableFolder(this, explorer, "  CAN'T EXPORT  ", backedOut))
        Push(new ExportChoiceDialog(Level() + 1));
    return Continue();
}

// ---- restore, discard and salvage: the folder holding the sets --------------------------

namespace {

template <typename Next>
int TakeSetsFolder(ExploreDirDialog *page, MorvaDirExplorer *explorer, bool logTwice)
{
    if (!explorer)
        return page->Cancel();
    LogAccept(page->ClassName(), explorer);
    (void)page->BackOutOfBackups(1);  // a set chosen: its folder is taken
    (void)explorer->InitSave();       // the place is remembered for the next visit only
    if (page->ExploreDirDialog::Accept() < 0)
        return page->Continue();
    if (logTwice)
        LogAccept(page->ClassName(), explorer);
    Push(new Next(page->Level() + 1));
    return page->Continue();
}

}  // namespace

RestoreExploreDirDialog::RestoreExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, false, true)
{}

int RestoreExploreDirDialog::Accept() { return TakeSetsFolder<RestoreChoiceDialog>(this, explorer, false); }

DiscardFileExploreDirDialog::DiscardFileExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, false, true)
{}

int DiscardFileExploreDirDialog::Accept() { return TakeSetsFolder<DiscardDataSetsDialog>(this, explorer, false); }

SalvageFileExploreDirDialog::SalvageFileExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, false, true)
{}

int SalvageFileExploreDirDialog::Accept() { return TakeSetsFolder<SalvageDataSetsDialog>(this, explorer, true); }

// ---- import: a folder with files ---------------------------------------------------------

ImportExploreDirDialog::ImportExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, false, true)
{}

int ImportExploreDirDialog::Accept()
{
    if (!explorer)
        return Cancel();
    if (ExploreDirDialog::Accept() < 0)
        return Continue();
    LogAccept(ClassName(), explorer);
    if ((kind == kFolder || kind == kRootDirectory) && !ChosenFolderHasFiles())
        return Continue();
    const ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
    if (prefs && prefs->ImportDestination() == 2)
        Push(new ImportToDialog(Level() + 1));
    else
        Push(new ImportChoiceDialog(Level() + 1));
    return Continue();
}

// ---- the debug logs ---------------------------------------------------------------------

SaveDebugExploreDirDialog::SaveDebugExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, true, true)
{}

int SaveDebugExploreDirDialog::Accept()
{
    if (!explorer)
        return Cancel();
    if (ExploreDirDialog::Accept() < 0)
        return Continue();
    LogAccept(ClassName(), explorer);
    if (theRI8 && theRI8->IsMountedAudioVolume(explorer->VolumeID())) {
        Push(new MessageDialog(" CAN'T WRITE TO ", " A MOUNTED DISK ", 0));
        return Continue();
    }
    Push(new SaveDebugDescDialog(explorer, kind, Level() + 1, 0));
    return Continue();
}
