/*
 * Stores the user's choices for file names and new-project templates, and opens the pages that
 * work on the template folders. A page writes its choice to the current preferences, marks them
 * dirty, and then either closes or pushes a further page one level up. Before a page that needs
 * files is pushed, the system browser is locked, pointed at a folder and its volume's list
 * refilled. The next page receives that same list and browser, not copies, so this preparation has
 * to come before the push.
 */
#include "dialog/FileNamePrefDialogs.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/MessageDialog.h"
#include "file/FileNameTemplate.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

constexpr const char *kFileNameTemplates = "File Name Templates";

::Prefs *P() { return prefpage::CurrentPrefs(); }

// Null without a file system. Otherwise this is the file system's own list, so changes made
// through it are seen by every page that holds it.
CFileManagementList *SystemList()
{
    FileSystem *fs = theFileSystem;
    return fs ? fs->FileList(fs->GetSystemVolumeID()) : nullptr;
}

// Points the system volume's browser at a system folder and reads the
// folder into the volume's file list, which the browser then walks. The
// browser (null when the folder cannot be opened) and the folder's path.
// `extras` adds entries to the list before the walk starts. The caller
// holds the browser's lock.
template <class Extras>
MorvaDirExplorer *PrepareBrowser(const char *name, char (&folder)[1024], Extras extras)
{
    FileSystem *fs = theFileSystem;
    MorvaDirExplorer *explorer = fs ? fs->SystemDirExplorer(name, folder) : nullptr;
    if (!explorer)
        return nullptr;
    // These start as null and the results of the calls are ignored, so the log line prints an
    // empty text for a name that was not set.
    char *selection = nullptr, *longName = nullptr, *dir = nullptr;
    (void)explorer->GetSelectionName(selection);
    (void)explorer->GetSelectionLongName(longName);
    (void)explorer->GetCurrentDirPath(dir);
    RTXDebug::Printf("Template browser: %s (%s) in %s\n", selection ? selection : "", longName ? longName : "",
                     dir ? dir : "");
    // The order matters. Clearing drops the previous folder's entries, the load needs the path
    // that SystemDirExplorer wrote into `folder`, and the extras come after the load so that
    // clearing cannot remove them. The traversal comes last and so sees both. A browser without a
    // volume is still returned, with no list read.
    if (FileVolume *volume = explorer->Volume()) {
        volume->ClearFileListEntries();
        volume->LoadFileListEntries(folder, 0, 0);
        volume->SetFileListIter();
        extras();
        explorer->TraverseList(true);
    }
    return explorer;
}

// A message at level 0, shown until a key dismisses it.
void ShowModal(const char *line0, const char *line1)
{
    if (DialogManager *manager = theDialogManager) {
        manager->PushDialog(new MessageDialog(line0, line1, 0));
        manager->ProcessDialog();
    }
}

}  // namespace

// ---- the file-name option ---------------------------------------------------

FileNameOptionDialog::FileNameOptionDialog(int level) : SelectionDialog(level, 0, 0) {}

// Each "&" begins a choice, counted from 0 in this order. Accept relies on CUSTOM being 1.
const char *FileNameOptionDialog::FormatString() { return "FILE NAME FORMAT\n &PRESET  &CUSTOM"; }

int FileNameOptionDialog::InitialValue() { return P() ? P()->FileNameOption() : 0; }

int FileNameOptionDialog::Accept()
{
    const int option = Choice();
    if (::Prefs *p = P())
        p->FileNameOption(option);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    if (option == 1)
        prefpage::PushNext(new FileNameTemplateMenuDialog(Level() + 1));
    else
        prefpage::PushNext(new FileNamePresetDialog(Level() + 1));
    return Continue();
}

// ---- the preset forms -------------------------------------------------------

FileNamePresetDialog::FileNamePresetDialog(int level)
    : PreferenceListDialog({"FileNamePresetDialog", "FILE NAME FORMAT", nullptr, 0, 16,
                            "&TRK-REGION (DOS)&PROJ-TRK-REGION&TRK-REGION-PROJ&TRK-REGION-NAME&TRK-PROJ-STAMP"
                            "&TRK-NAME-STAMP"},
                           level)
{}

// Position by stored code; 1 and every unknown code show the last form.
int FileNamePresetDialog::PositionOfCode(int code)
{
    // CodeOfPosition must stay the exact inverse, and both must follow the order of the list text
    // in the constructor. Code 5 shows at position 1, and position 1 stores code 5 again. An
    // unknown code such as 9 shows at position 5, and accepting it there stores 1 in its place.
    switch (code) {
    case 0: return 0;
    case 5: return 1;
    case 4: return 2;
    case 3: return 3;
    case 2: return 4;
    default: return 5;
    }
}

int FileNamePresetDialog::CodeOfPosition(int position)
{
    static constexpr int kCode[] = {0, 5, 4, 3, 2, 1};
    // A position outside 0 to 5 falls back to code 1, the same form that unknown codes show.
    return position >= 0 && position <= 5 ? kCode[position] : 1;
}

// Without preferences, code 1 is assumed and the list opens on its last position.
int FileNamePresetDialog::Initial() const { return PositionOfCode(P() ? P()->FileNameFormat() : 1); }

int FileNamePresetDialog::Accept()
{
    if (::Prefs *p = P())
        p->FileNameFormat(CodeOfPosition(Position()));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ---- the custom-format menu -------------------------------------------------

FileNameTemplateMenuDialog::FileNameTemplateMenuDialog(int level)
    : PreferenceListDialog({"FileNameTemplateMenuDialog", "CUSTOM FORMAT:", nullptr, 0, 16,
                            "&DELETE TEMPLATE&EDIT TEMPLATE&EXPORT TEMPLATE&IMPORT TEMPLATE&MAKE TEMPLATE"
                            "&SELECT TEMPLATE"},
                           level)
{}

// Looks the browser up afresh instead of keeping a pointer from Accept, so it also works when no
// operation was ever chosen.
FileNameTemplateMenuDialog::~FileNameTemplateMenuDialog()
{
    if (FileSystem *fs = theFileSystem)
        if (MorvaDirExplorer *explorer = fs->DirExplorer(fs->GetSystemVolumeID()))
            explorer->InitClear();
}

int FileNameTemplateMenuDialog::Accept()
{
    FileSystem *fs = theFileSystem;
    // This first call names no folder. It only obtains the browser whose lock PrepareBrowser
    // expects to be held already.
    MorvaDirExplorer *system = fs ? fs->SystemDirExplorer(nullptr, nullptr) : nullptr;
    // Starts without a mutex because the browser may be missing. Once taken, the lock lasts until
    // the method returns, so it covers the folder change, the selection and the creation of the
    // next page.
    std::unique_lock<std::recursive_mutex> hold;
    if (system)
        hold = std::unique_lock<std::recursive_mutex>(system->Lock());
    char folder[1024] = "";
    MorvaDirExplorer *explorer = PrepareBrowser(kFileNameTemplates, folder, [] {});
    if (!explorer) {
        // Every operation works on the folder's browser.
        RTXDebug::Printf("FileNameTemplateMenuDialog: can't open %s\n", kFileNameTemplates);
        return Message("CANT MOUNT DRIVE", "PRESS ANY BUTTON", 1);
    }
    // On the template in use, else on the first file; an empty folder has
    // neither.
    bool anyFile = explorer->Volume() && P() && explorer->SelectFile(P()->FileNameTemplate(), 1) == err::NoError;
    // Reached when the template in use could not be selected, for instance because its file is
    // gone.
    if (!anyFile)
        anyFile = explorer->SelectFirstFile(1) == err::NoError;

    CFileManagementList *list = SystemList();
    const int next = Level() + 1;
    switch (Position()) {
    // Deleting starts from the first file and not from the template in use, so the selection made
    // above is replaced.
    case kDelete:
        if (explorer->SelectFirstFile(1) != err::NoError)
            return Message(" NO FILES FOUND ", nullptr, 1);
        // The operation of the list's entries is set to 0 before the page opens, so that marks
        // from earlier work are not taken for files to delete. Code 0 is the one the file pages
        // name "NONE".
        fs->SetEntryOperation(list, 0, 0);
        (void)fs->DelEntry(&fs->FileDeleteList(), "", 1);
        prefpage::PushNext(new DeleteSelectedTemplatesDialog(list, explorer, 1, next));
        break;
    case kEdit: prefpage::PushNext(new EditFileNameTemplateDialog(list, explorer, next)); break;
    case kExport: prefpage::PushNext(new ExportTemplatesDialog(list, explorer, 1, next)); break;
    case kImport: prefpage::PushNext(new ImportFileNameTemplatesFromDialog(next)); break;
    // Both the hook and the template it returns may be absent. The page opens in either case, and
    // only the reset is left out.
    case kMake:
        // A new template starts empty.
        if (const auto &custom = Controller::InstalledArchiverPeers().customFileName)
            if (FileNameTemplate *current = custom())
                current->Reset();
        prefpage::PushNext(new MakeFileNameTemplateDialog(next));
        break;
    default:
        // The chooser opens on the template in use.
        if (!anyFile)
            return Message(" NO FILES FOUND ", nullptr, 1);
        prefpage::PushNext(new SelectFileNameTemplateDialog(list, explorer, next));
        break;
    }
    return Continue();
}

// ---- new-project settings ---------------------------------------------------

DefaultSettingsDialog::DefaultSettingsDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *DefaultSettingsDialog::FormatString() { return "NEW PROJ SETTNGS\n &TEMPLATE   &ASK "; }

// Any nonzero stored value counts as ASK, choice 1. Without preferences the page opens on
// TEMPLATE.
int DefaultSettingsDialog::InitialValue() { return P() && P()->SettingsAsk() ? 1 : 0; }

int DefaultSettingsDialog::Accept()
{
    ::Prefs *p = P();
    const int ask = Choice();
    // A switch forgets the template chosen under the other way.
    if (p && (p->SettingsAsk() != 0) != (ask != 0)) {
        // The old and new settings are compared as yes or no, so a stored 2 and a choice of 1
        // count as the same. Confirming the setting already in force therefore keeps the chosen
        // template and marks nothing dirty.
        p->NewProjectTemplate(projecttemplate::kDefaultSettings);
        p->SettingsAsk(ask);
        prefpage::MarkDirty(Controller::kDirtyPrefs);
    }
    if (ask)
        return Dialog::Accept();

    FileSystem *fs = theFileSystem;
    MorvaDirExplorer *system = fs ? fs->SystemDirExplorer(nullptr, nullptr) : nullptr;
    std::unique_lock<std::recursive_mutex> hold;
    if (system)
        hold = std::unique_lock<std::recursive_mutex>(system->Lock());
    char folder[1024] = "";
    CFileManagementList *list = SystemList();
    // The lambda runs inside PrepareBrowser, after the folder's files are loaded. It captures by
    // reference, so it sees the path only filled in during that call, and `list` has to be fetched
    // beforehand. Each entry goes to the head, so the name added last, "DEFAULT SETTINGS", ends up
    // in front. It is reached only with a browser, which means `fs` is not null.
    MorvaDirExplorer *explorer = PrepareBrowser(projecttemplate::kFolder, folder, [&] {
        // The two reserved names at the head, "DEFAULT SETTINGS" first.
        for (const char *name : {projecttemplate::kCurrentSettings, projecttemplate::kDefaultSettings})
            (void)fs->AddEntry(list, (std::string(folder) + "/" + name).c_str(), 0, 0, 0, 2, 0, FileSystem::kOrderHead);
    });
    // The TEMPLATE setting has already been stored by now. Without the folder the page just closes
    // and the stored template name stays in force.
    if (!explorer)
        return Dialog::Accept();
    prefpage::PushNext(new SelectProjectTemplatePreferenceDialog(list, explorer, Level() + 1));
    return Continue();
}

// ---- the new-project template chooser ---------------------------------------

SelectProjectTemplatePreferenceDialog::SelectProjectTemplatePreferenceDialog(CFileManagementList *list,
                                                                             MorvaDirExplorer *explorer, int level)
    : SelectTemplateDialog(list, explorer, level)
{}

// The base class sets the page up first, then the selection is moved to the stored template and
// the entry is drawn again to match.
void SelectProjectTemplatePreferenceDialog::Initialize()
{
    SelectTemplateDialog::Initialize();
    MorvaDirExplorer *ex = Explorer();
    if (!ex || !DriveMounted())
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(ex->Lock());
        const char *name = P() ? P()->NewProjectTemplate() : projecttemplate::kDefaultSettings;
        // A stored template that is no longer in the list falls back to the first entry. The lock
        // covers just the selection and is released before the entry is shown.
        if (ex->SelectFile(name, 0) != err::NoError)
            (void)ex->SelectFirstFile(0);
    }
    ShowEntry();
}

int SelectProjectTemplatePreferenceDialog::Accept()
{
    Controller *c = theController;
    MorvaDirExplorer *ex = Explorer();
    // Without a controller, a browser or a mounted drive, ENTER changes nothing.
    if (!c || !ex || !DriveMounted())
        return Continue();
    std::string entry;
    // The name is stored only when ChosenTemplate succeeds, so a refused template leaves the
    // earlier preference in place.
    if (ChosenTemplate(c, "SelectProjectTemplatePreferenceDialog", entry)) {
        if (::Prefs *p = P())
            p->NewProjectTemplate(entry.c_str());
        prefpage::MarkDirty(Controller::kDirtyPrefs);
        return Dialog::Accept();
    }
    // The list is read again before the message, so the page is already up to date when the
    // message is dismissed.
    ReadListAgain(c);
    ShowModal("INVALID TEMPLATE", "PRESS ANY BUTTON");
    return Continue();
}
