/*
 * Builds the page for menu leaves that have to check or prepare something first. Every exported
 * function takes the chain level and returns a new dialog, which is either the leaf's own page or
 * a short message telling why it cannot open. The steps read their state through global objects,
 * and a missing controller, engine or task manager is handled as an ordinary case. Leaves that
 * work on a folder get a browser positioned on it before they build their dialog, and pass the
 * browser on together with the system volume's list.
 */
#include "menu/MenuLeafSteps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/EditRecord.h"
#include "dialog/ExportDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/ModifyEditDialogs.h"
#include "dialog/UndoDialogs.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace leafstep {
namespace {

constexpr const char *kTemplatesFolder = projecttemplate::kFolder;
constexpr const char *kImagesFolder = "Disk Images";
constexpr int kFoldersOnly = MorvaDirExplorer::kFoldersOnly;

Dialog *PressAnyButton(const char *line0, int level) { return new MessageDialog(line0, "PRESS ANY BUTTON", level); }

// A message the user dismisses before the leaf goes on: pushed at level 0
// and run in a nested loop of the dialog manager until it closes.
void ShowModal(const char *line0)
{
    DialogManager *manager = theDialogManager;
    RTXDebug::Printf("Create project: %s\n", line0);
    // Without a dialog manager the message is only logged, and the caller continues as if the user
    // had dismissed it.
    if (!manager)
        return;
    manager->PushDialog(new MessageDialog(line0, "PRESS ANY BUTTON", 0));
    manager->ProcessDialog();
}

// The system volume's file-management list; null without a system volume.
CFileManagementList *SystemList()
{
    FileSystem *fs = theFileSystem;
    // Volume ID 0 is accepted; only a negative ID means there is no system volume.
    return fs && fs->GetSystemVolumeID() >= 0 ? fs->FileList(fs->GetSystemVolumeID()) : nullptr;
}

// The browser's volume list rebuilt from the folder's own entries
// (sorted, no sub-folders); whether the browser has a volume.
bool RebuildList(MorvaDirExplorer *explorer, const char *folder)
{
    FileVolume *volume = explorer->Volume();
    if (!volume)
        return false;
    // The order matters: old entries go before the folder is read, and the iterator is set last so
    // that it starts on the new entries.
    volume->ClearFileListEntries();
    volume->LoadFileListEntries(folder, 0, 0);
    volume->SetFileListIter();
    return true;
}

// The browser on the named system folder (its path into `folder`), with
// its volume's list rebuilt and the browser set to walk that list; null
// without a system volume.
MorvaDirExplorer *OpenFolderList(const char *name, char (&folder)[1024])
{
    // Callers pass an uninitialised buffer, so it is made an empty string before the lookup that
    // may be skipped.
    folder[0] = '\0';
    FileSystem *fs = theFileSystem;
    MorvaDirExplorer *explorer = fs ? fs->SystemDirExplorer(name, folder) : nullptr;
    if (!explorer)
        return nullptr;
    RebuildList(explorer, folder);
    explorer->TraverseList(true);
    return explorer;
}

bool BackgroundJobRunning()
{
    BackgroundTaskManager *manager = theBackgroundTaskManager;
    // No task manager counts as no job running, so the leaves stay usable without one.
    return manager && manager->IsTaskRunning();
}

Dialog *TaskRunning() { return new MessageDialog(" TASK RUNNING!  ", "   TRY LATER    ", 1); }

// The stored template checked on the system volume: false (after its
// modal message) when it is missing or the controller refuses it.
bool StoredTemplateUsable(Controller *c, MorvaDirExplorer *explorer, const char *name)
{
    char *dir = nullptr;
    // Success alone is not enough: the directory is used only if the pointer was also filled in.
    // For letter C, directory X and name Rock the path is "C:X/Rock"; with no directory it becomes
    // "C:/Rock". The file system pointer needs no test here because the caller obtained the
    // explorer through it.
    const bool known = explorer->GetCurrentDirPath(dir) == err::NoError && dir;
    char full[1024];
    std::snprintf(full, sizeof full, "%c:%s/%s", FileSystem::VolumeToLetter(theFileSystem->GetSystemVolumeID()),
                  known ? dir : "", name);
    // Existence is tested before validity, so the controller is never asked about a missing
    // template and the user sees which check failed.
    if (!theFileSystem->IsFile(full, 0)) {
        RTXDebug::Printf("Error: project template %s is missing\n", full);
        ShowModal("MISSING TEMPLATE");
        return false;
    }
    if (!c->IsValidProjectTemplate(full)) {
        ShowModal("INVALID TEMPLATE");
        return false;
    }
    return true;
}

// The chooser over the stored templates and the reserved entries.
Dialog *TemplateChooser(Controller *c, MorvaDirExplorer *explorer, const char *folder, int level)
{
    // The fill result is ignored, so the chooser opens even if filling the list reports a problem.
    CFileManagementList *list = SystemList();
    (void)projecttemplate::FillChooserList(c, explorer, folder);
    return new SelectProjectTemplateDialog(list, explorer, level);
}

}  // namespace

Dialog *Redo(int level)
{
    Controller *c = theController;
    const Song *song = c ? c->Song() : nullptr;
    const int dimension = song ? song->UndoDimension() : 0;
    // A missing controller or song also ends here with dimension 0, which must be turned away
    // before the modulo below divides by it.
    if (dimension == 0)
        return new MessageDialog("NOTHING TO REDO", "ZERO UNDO LEVELS", level);
    // The undo levels form a ring, so the level after the last is the first: with dimension 8 and
    // level 7, (7 + 1) % 8 gives 0.
    const int next = (song->UndoLevel() + 1) % dimension;
    const int op = song->UndoOperation(next);
    if (op == 0 || song->UndoFlag(next) == 0)
        return PressAnyButton("NOTHING TO REDO", level);
    if (op == 1) {  // a recording: the tracks step works on the loaded record
        Edit_GetData(1);
        return new RedoTracksDialog(level);
    }
    return new RedoDialog(level);
}

Dialog *ModifyEdit(int level) { return ModifyEditDialog::NewDialog(level); }

Dialog *CreateProject(int level)
{
    Controller *c = theController;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    const char *name = prefs ? prefs->NewProjectTemplate() : projecttemplate::kDefaultSettings;
    const int ask = prefs ? prefs->SettingsAsk() : 0;
    // With asking switched off, a reserved name goes straight to the create dialog without any
    // folder lookup, so this path does not need a system volume.
    if (!ask && projecttemplate::IsReserved(name)) {
        if (c)
            c->NewProjectTemplate(name);
        return new CreateProjectDialog(1, level);
    }
    char folder[1024] = "";
    FileSystem *fs = theFileSystem;
    MorvaDirExplorer *explorer = fs && c ? fs->SystemDirExplorer(kTemplatesFolder, folder) : nullptr;
    // A missing controller also leaves the explorer null, so past this point both pointers can be
    // used without further tests.
    if (!explorer)
        return PressAnyButton("MISSING TEMPLATE", level);
    // When asking is on, the short circuit skips the stored template's check and its modal
    // messages. When the check fails, the user dismisses the message first and then gets the
    // chooser.
    if (ask || !StoredTemplateUsable(c, explorer, name))
        return TemplateChooser(c, explorer, folder, level);
    c->NewProjectTemplate(name);
    (void)explorer->SelectFile(name, 0);
    (void)explorer->InitSave();
    return new CreateProjectDialog(1, level);
}

Dialog *Export(int level)
{
    if (Controller *c = theController) {
        c->DriveSelectMode(0);
        if (c->Prefs())
            c->Prefs()->ExportRange(4);
        // The change is reported after the preference is set; a failure is only logged and the
        // menu still opens.
        if (err::Code rc = c->DirtyState(Controller::kDirtyPrefs))
            RTXDebug::Printf("Export: preferences not marked changed [%s]\n", ErrorText(rc));
    }
    return new ExportMenuDialog(level);
}

Dialog *Import(int level)
{
    if (Controller *c = theController) {
        // Unlike export, this leaves the drive select mode alone.
        if (c->Prefs())
            c->Prefs()->ImportDestination(2);
        if (err::Code rc = c->DirtyState(Controller::kDirtyPrefs))
            RTXDebug::Printf("Import: preferences not marked changed [%s]\n", ErrorText(rc));
    }
    return new ImportFromDialog(level);
}

// The job test is made once, as the leaf opens; a job that starts later is not noticed here.
Dialog *MakeImage(int level) { return BackgroundJobRunning() ? TaskRunning() : new MakeImageDialog(level); }
Dialog *BurnAudioCD(int level) { return BackgroundJobRunning() ? TaskRunning() : new BurnFromDialog(level); }
Dialog *FinalizeCD(int level) { return BackgroundJobRunning() ? TaskRunning() : new FinalizeCDDialog(level); }

// The two image-list leaves differ only in the dialog they open over the
// "Disk Images" folder's list.
template <class D>
Dialog *ImageList(int level)
{
    // Tested before the folder is opened, so a refusal leaves the volume's list as it was.
    if (BackgroundJobRunning())
        return TaskRunning();
    char folder[1024];
    MorvaDirExplorer *explorer = OpenFolderList(kImagesFolder, folder);
    // Only a missing explorer is refused; a folder without images still opens the dialog.
    if (!explorer)
        return PressAnyButton(" NO FILES FOUND ", level);
    return new D(SystemList(), explorer, level);
}

Dialog *BurnDVDCD(int level) { return ImageList<SelectImgAndBurnDVDCDDialog>(level); }
Dialog *DeleteImageFile(int level) { return ImageList<ImageFileDeleteDialog>(level); }

Dialog *DiskNotes(int level)
{
    RI8 *engine = theRI8;
    // No engine is treated like no mounted disks.
    if (!engine || engine->MountedFlag() == 0)
        return PressAnyButton("NO DISKS MOUNTED", level);
    return new DiskNotesMenuDialog(level);
}

Dialog *ExportTemplates(int level)
{
    char folder[1024];
    MorvaDirExplorer *explorer = OpenFolderList(kTemplatesFolder, folder);
    return new ExportTemplatesDialog(explorer ? SystemList() : nullptr, explorer, kFoldersOnly, level);
}

Dialog *DeleteTemplates(int level)
{
    char folder[1024];
    MorvaDirExplorer *explorer = OpenFolderList(kTemplatesFolder, folder);
    // The explorer is tested first because the selection runs on it. A failed selection gives the
    // same message as a missing system volume.
    if (!explorer || explorer->SelectFirstFile(kFoldersOnly) != err::NoError)
        return PressAnyButton(" NO FILES FOUND ", level);
    CFileManagementList *list = SystemList();
    // Both calls come after the refusal above, so a refused leaf changes neither the entries'
    // operations nor the delete list.
    theFileSystem->SetEntryOperation(list, 0, 0);
    theFileSystem->DelEntry(&theFileSystem->FileDeleteList(), "", 1);
    return new DeleteSelectedTemplatesDialog(list, explorer, kFoldersOnly, level);
}

}  // namespace leafstep
