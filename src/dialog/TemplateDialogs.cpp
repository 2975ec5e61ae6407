/*
 * Lets the user pick a stored project template for a new project, or turn the current project into
 * one. A pick is read from the browser, checked by the controller under its full path and stored
 * as the new project's template; a refusal rebuilds the list. Making a template goes from the
 * typed name through the refusals and questions to a fresh folder, then fills in the archiver and
 * the preferences. The backup page takes no settings but its title and level, so everything the
 * job needs must be set in that shared state before the page is pushed.
 */
#include "dialog/TemplateDialogs.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/Field.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/ProjectDialogs.h"
#include "dialog/TextField.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/DataSet.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace projecttemplate {

// The match is exact and case-sensitive: "DEFAULT SETTINGS" is reserved, "Default Settings" is
// not. A null name is not reserved.
bool IsReserved(const char *name)
{
    return name && (std::strcmp(name, kDefaultSettings) == 0 || std::strcmp(name, kCurrentSettings) == 0);
}

bool IsDotsOnly(const char *name)
{
    // Null counts as dots only, like the empty string, for which the loop below never runs; a
    // caller that refuses on true thus refuses both.
    if (!name)
        return true;
    // The first other character decides: ".." gives true, "..a" stops at the 'a' and gives false.
    for (const char *p = name; *p; ++p)
        if (*p != '.')
            return false;
    return true;
}

namespace {

bool CurrentProjectDefined(Controller *c)
{
    ::System *system = c ? c->System() : nullptr;
    ProjectArray *projects = system ? system->Projects() : nullptr;
    // A non-null project list implies a non-null controller, so its preferences can be asked for
    // here without another test.
    const Project *project = projects && c->Prefs() ? projects->GetProject(c->Prefs()->CurProject()) : nullptr;
    return project && project->IsDefined();
}

}  // namespace

bool FillChooserList(Controller *c, MorvaDirExplorer *explorer, const char *folder)
{
    FileSystem *fs = theFileSystem;
    FileVolume *volume = explorer ? explorer->Volume() : nullptr;
    if (!volume || !fs)
        return false;
    volume->ClearFileListEntries();
    volume->LoadFileListEntries(folder, 0, 0);
    volume->SetFileListIter();
    CFileManagementList *list = fs->FileList(explorer->VolumeID());
    const std::string base(folder);
    // Each reserved name goes in at the head, so the one added last, "DEFAULT SETTINGS", stands
    // first. Swapping the two calls would swap them on the display.
    if (CurrentProjectDefined(c))
        (void)fs->AddEntry(list, (base + "/" + kCurrentSettings).c_str(), 0, 0, 0, 2, 0, FileSystem::kOrderHead);
    (void)fs->AddEntry(list, (base + "/" + kDefaultSettings).c_str(), 0, 0, 0, 2, 0, FileSystem::kOrderHead);
    // The browser has to walk the list and not the disk, because the reserved names exist only as
    // list entries and have no folder behind them.
    explorer->TraverseList(true);
    (void)explorer->SelectFirstFile(MorvaDirExplorer::kAnyEntry);
    return true;
}

}  // namespace projecttemplate

namespace {

// RefuseDots casts the field at this index to a ScrollingTextField, so the number must follow the
// layout LongNameDialog gives the page.
constexpr int kNameField = 1;

// The path "<letter>:<folder>/<name>" on the browser's volume.
std::string FullName(MorvaDirExplorer *explorer, const char *folder, const char *name)
{
    // On volume C, folder "/T" and name "ROCK" give "C:/T/ROCK". A longer result is cut at 1023
    // characters.
    char full[1024];
    std::snprintf(full, sizeof full, "%c:%s/%s", FileSystem::VolumeToLetter(explorer->VolumeID()), folder, name);
    return full;
}

}  // namespace

// ---- SelectTemplateDialog ---------------------------------------------------

SelectTemplateDialog::SelectTemplateDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level)
    : SelectFileDialog(list, explorer, level)
{}

void SelectTemplateDialog::AddFields() { AddPromptFields("SELECT TEMPLATE:"); }

bool SelectTemplateDialog::ChosenTemplate(Controller *controller, const char *className, std::string &entry)
{
    MorvaDirExplorer *ex = Explorer();
    std::string folder;
    {
        // One hold covers both reads, so that the entry and the folder belong to the same browser
        // position, and the texts are copied into strings before the lock is released.
        std::lock_guard<std::recursive_mutex> hold(ex->Lock());
        char *converted = nullptr, *dir = nullptr;
        if (ex->GetConvertedName(converted) == err::NoError && converted)
            entry = converted;
        if (ex->GetCurrentDirPath(dir) == err::NoError && dir)
            folder = dir;
    }
    RTXDebug::Printf("%s::Accept()  Selected:%s   CurrentDir:%s\n", className, entry.c_str(), folder.c_str());
    // An empty entry or "." is refused before the controller is asked, since the path built from
    // it would name the folder itself and not a template in it.
    return !entry.empty() && entry != "." &&
           controller->IsValidProjectTemplate(FullName(ex, folder.c_str(), entry.c_str()).c_str());
}

void SelectTemplateDialog::ReadListAgain(Controller *controller)
{
    char system[1024] = {};
    // When the system path can't be had, the list stays as it was and only the entry is shown
    // again.
    if (FileSystem *fs = theFileSystem;
        fs && fs->GetSystemPath(nullptr, nullptr, system, projecttemplate::kFolder) == err::NoError) {
        const std::string templates = std::string(system) + "/" + projecttemplate::kFolder;
        (void)projecttemplate::FillChooserList(controller, Explorer(), templates.c_str());
    }
    ShowEntry();
}

// ---- SelectProjectTemplateDialog --------------------------------------------

SelectProjectTemplateDialog::SelectProjectTemplateDialog(CFileManagementList *list, MorvaDirExplorer *explorer,
                                                         int level)
    : SelectTemplateDialog(list, explorer, level)
{}

int SelectProjectTemplateDialog::Accept()
{
    Controller *c = theController;
    MorvaDirExplorer *ex = Explorer();
    if (!c || !ex || !DriveMounted())
        return Continue();
    std::string entry;
    // The choice is checked on ENTER and not when the list is built, so an entry that doesn't fit
    // can be listed and is refused only here.
    if (ChosenTemplate(c, "SelectProjectTemplateDialog", entry)) {
        // The controller is given the bare entry name, not the full path used for the check, and
        // gets it before the new-project page is pushed.
        c->NewProjectTemplate(entry.c_str());
        (void)ex->InitSave();
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new CreateProjectDialog(1, Level() + 1));
        return Continue();
    }
    // Rebuilding before the message means the chooser already stands on its first entry when the
    // user comes back to it.
    ReadListAgain(c);
    return Message("INVALID TEMPLATE", nullptr, 0);
}

// ---- MakeProjectTemplateDialog ----------------------------------------------

MakeProjectTemplateDialog::MakeProjectTemplateDialog(int level)
    : LongNameDialog("TEMPLATE NAME:", name, int(sizeof name), &named, level, 0, 0)
{}

// Returns true only after the refusal has been put up, so a caller just stays on the page. It
// reads the field and not the stored name, because it runs before LongNameDialog::Accept.
bool MakeProjectTemplateDialog::RefuseDots()
{
    const auto *field = static_cast<const ScrollingTextField *>(Field(kNameField));
    std::string typed = field && field->Text() ? field->Text() : "";
    // Trailing blanks are dropped first, so ".. " is caught as ".." is.
    while (!typed.empty() && typed.back() == ' ')
        typed.pop_back();
    if (typed.empty() || !projecttemplate::IsDotsOnly(typed.c_str()))
        return false;  // a blank name is the name page's own refusal
    // "." and ".." name the store itself or its parent: refused as the
    // characters a file name cannot hold are.
    RTXDebug::Printf("Can't use '.' in file name %s\n", typed.c_str());
    if (DialogManager *manager = theDialogManager) {
        manager->PushDialog(new MessageDialog("TEMPLATE NAME:", "CANT CONTAIN '.'", 0));
        manager->ProcessDialog();
    }
    return true;
}

int MakeProjectTemplateDialog::ButtonPress(unsigned key)
{
    // ENTER is caught before the base class sees it; any other key, and ENTER on an acceptable
    // name, goes on to LongNameDialog.
    if (key == kEnter && RefuseDots()) {
        ShowCursor();
        return Continue();
    }
    return LongNameDialog::ButtonPress(key);
}

int MakeProjectTemplateDialog::Accept()
{
    // Repeats the test of ButtonPress for an Accept that is not reached through ENTER there.
    if (RefuseDots())
        return Continue();
    // The base class reports through the flag handed to it in the constructor. While that is zero
    // there is no name to work with, and its own pop count is returned unchanged.
    const int closing = LongNameDialog::Accept();
    if (!named)
        return closing;
    return MakeTemplate();
}

// Works in a fixed order: find the store, refuse bad names, ask the questions, replace the folder,
// set up the archiver and preferences, push the backup page. Each return before the folder is
// replaced leaves the disk untouched.
int MakeProjectTemplateDialog::MakeTemplate()
{
    Controller *c = theController;
    FileSystem *fs = theFileSystem;
    char folder[1024] = {};
    MorvaDirExplorer *explorer = fs ? fs->SystemDirExplorer(projecttemplate::kFolder, folder) : nullptr;
    if (!explorer || !c) {
        RTXDebug::Printf("GetProjectTemplatesPath: Can't find dir, template cancelled\n");
        return Message(" CAN'T FIND DIR ", "TEMPLATE CANCL'D", 1);
    }
    if (projecttemplate::IsReserved(name))
        return Message(" RESERVED NAME ", "TEMPLATE CANCL'D", 1);

    // The folder is replaced only when it is one entry of the store: the
    // name holds no separator (the name page refuses them) and is not dots
    // only.
    const std::string path = FullName(explorer, folder, name);
    if (projecttemplate::IsDotsOnly(name) || std::strchr(name, '/') || std::strchr(name, '\\')) {
        RTXDebug::Printf("MakeProjectTemplate: %s is not inside %s, template cancelled\n", path.c_str(), folder);
        return Message("TEMPLATE CANCL'D", nullptr, 1);
    }
    // The answer is kept for later: the old folder is removed only after the remaining questions
    // have been answered.
    const bool exists = fs->IsFile(path.c_str(), 0);
    if (exists) {
        RTXDebug::Printf("%s Overwrite?\n", path.c_str());
        // Only YES (1) goes on; NO and a cancelled question both end here.
        if (Confirm("OVERWRITE FILE?", 0, "NO", "YES") != 1)
            return Message("TEMPLATE CANCL'D", nullptr, 1);
    }

    // The questions come before the disk changes: a CANCEL leaves the store
    // as it was.
    const int project = c->Prefs() ? c->Prefs()->CurProject() : 1;
    // These defaults hold when the song is missing or empty, in which case neither question is
    // asked, and when the user answers NO.
    int timeRange = Archiver::kNoAudio, undoLevels = 0;
    const Song *song = c->Song();
    if (song && !song->IsEmpty()) {
        const int audio = ConfirmCC("INCLUDE AUDIO IN", "TEMPLATE?", 1, "NO", "YES");
        // A negative answer is a cancel and stops the whole template, while 0 (NO) carries on
        // without audio.
        if (audio < 0)
            return Message("TEMPLATE CANCL'D", nullptr, 1);
        if (audio == 1) {
            timeRange = Archiver::kWholeSong;
            // Counts the undo entries that hold an operation and whose flag is clear. Operations
            // 5, 0, 7 with flags 0, 0, 1 give 1, so the undo question is asked; with a count of 0
            // it is skipped.
            int undone = 0;
            for (int j = 0; j < song->UndoDimension(); ++j)
                undone += song->UndoOperation(j) != 0 && song->UndoFlag(j) == 0 ? 1 : 0;
            if (undone > 0) {
                const int undo = ConfirmCC("INCLUDE UNDO IN", "TEMPLATE?", 1, "NO", "YES");
                if (undo < 0)
                    return Message("TEMPLATE CANCL'D", nullptr, 1);
                if (undo == 1)
                    undoLevels = 99;
            }
        }
    }

    // The old folder goes as a whole before the new one is made, so nothing of the former template
    // is left beside the new data set.
    if (exists) {
        if (const err::Code rc = fs->RemoveDir(path.c_str(), 1, false); rc != err::NoError) {
            RTXDebug::Printf("MakeProjectTemplate: can't remove %s (%d)\n", path.c_str(), int(rc));
            return Message("TEMPLATE CANCL'D", nullptr, 1);
        }
    }
    if (const err::Code rc = fs->CreateDir(path.c_str(), 0, true); rc != err::NoError) {
        RTXDebug::Printf("MakeProjectTemplate: can't make %s (%d)\n", path.c_str(), int(rc));
        return Message("TEMPLATE CANCL'D", nullptr, 1);
    }
    {
        // The browser is moved onto the new folder under its lock; the three texts are fetched
        // only for the log and printed while the lock is still held.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        (void)explorer->SelectDirectory(name, MorvaDirExplorer::kFoldersOnly);
        char *selection = nullptr, *longName = nullptr, *dir = nullptr;
        (void)explorer->GetSelectionName(selection);
        (void)explorer->GetSelectionLongName(longName);
        (void)explorer->GetCurrentDirPath(dir);
        RTXDebug::Printf("MakeProjectTemplate: %s (%s) in %s\n", selection ? selection : "", longName ? longName : "",
                         dir ? dir : "");
        (void)explorer->InitSave();
    }

    // A one-project backup of the current project into the new folder.
    if (Archiver *archiver = theArchiver) {
        // Earlier selections are cleared from the archiver and its data set before the current
        // project is selected; otherwise projects chosen for some previous job could end up in the
        // template.
        archiver->ClearProjectEntries();
        if (DataSet *set = archiver->DataSet())
            set->Projects()->ResetSelected();
        archiver->SelectProject(project);
        ProjectArray *projects = c->System() ? c->System()->Projects() : nullptr;
        const Project *entry = projects ? projects->GetProject(project) : nullptr;
        if (DataSet *set = archiver->DataSet())
            set->Name(entry ? entry->Name() : "");
        archiver->Grouping(0);
    }
    if (c->Prefs())
        c->Prefs()->BackupMode(0);
    prefpage::SendToLinkedUnits(44, 0);  // the backup mode
    c->ArchiveWriteMode(0);
    c->ArchiveFormat(4);
    // The archive takes the same name as the folder just made.
    c->ArchiveFileName(name);
    (void)c->DirtyState(Controller::kDirtyPrefs);
    // The reset comes first so that it can't undo the device, time range and undo levels set after
    // it. The device is the system volume, where the template store is.
    if (Archiver *archiver = theArchiver) {
        archiver->ResetDevice();
        archiver->Device(fs->GetSystemVolumeID());
        archiver->TimeRange(timeRange);
        archiver->IncludeUndoLevels(undoLevels);
    }
    // Pushed last, because a job page starts its job in Initialize. TapeDialog keeps this title
    // whole for its short name, where another would be cut to 7 characters.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new BackupDialog("TEMPLATE:", Level() + 1));
    return Continue();
}
