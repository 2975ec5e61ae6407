/*
 * Two pages that change the current project: one loads an existing project by number, the other
 * makes a new one under a free number. Both find project entries through the small lookups at the
 * top, which cope with a missing controller, system or list. Loading runs GotoProject, then
 * RepairProject, and asks about the errors that were collected. Creating picks the number in
 * Initialize, lets MakeProject follow the template's road, then refreshes the system volume's
 * listing and saves the state. The controller calls that load, copy or save run inside a
 * BlinkOpBlock whose scope ends before any message goes up.
 */
#include "dialog/ProjectDialogs.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/Field.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "dialog/TextField.h"
#include "engine/ProjectErrors.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

constexpr unsigned kGotoProjKey = 91, kNewProjKey = 413;
constexpr int kNumberField = 1, kNameField = 1;
// These two names are compared with the controller's template name to pick the road in
// MakeProject; any other name is taken as a stored template.
constexpr const char *kDefaultSettings = "DEFAULT SETTINGS";
constexpr const char *kCurrentSettings = "CURRENT SETTINGS";

// The page's own key counts as a leave key, so the key that belongs to the page also closes it.
// Each page passes its own: 91 for the goto page, 413 for the new project page.
bool IsLeaveKey(unsigned key, unsigned ownKey)
{
    return key == ownKey || key == kMenuEscFP || key == kMenuPrev || key == kCancel;
}

ProjectArray *Projects()
{
    Controller *c = theController;
    ::System *system = c ? c->System() : nullptr;
    return system ? system->Projects() : nullptr;
}

const Project *Entry(int n)
{
    ProjectArray *projects = Projects();
    return projects ? projects->GetProject(n) : nullptr;
}

// An entry can exist in the list without being defined, so both are tested.
bool Defined(int n)
{
    const Project *p = Entry(n);
    return p && p->IsDefined();
}

// Falls back to project 1 when there is no controller or no preferences.
int CurrentProject()
{
    Controller *c = theController;
    return c && c->Prefs() ? c->Prefs()->CurProject() : 1;
}

// "%y%b%d" of a DOS date-time in the C locale: seven characters.
std::string ProjectDate(unsigned long dosTime)
{
    // The classic locale fixes the month names to English whatever the global locale is: 5 March
    // 2024 gives "24Mar05".
    tm t{};
    RTXTime::DOS2Time(dosTime, &t);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&t, "%y%b%d");
    return out.str().substr(0, 19);
}

// The caller gives the dialog up: without a manager to take it, it is deleted here, so the pointer
// must not be used after the call.
void PushOnTop(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

}  // namespace

// ---- GotoProjectDialog ------------------------------------------------------

GotoProjectDialog::GotoProjectDialog(int cancellable, int level)
    : FieldDialog(level, kGotoProjKey, 0), cancellable(cancellable)
{}

void GotoProjectDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "PROJ:xxx"));
    numberField = new DefinedProjectIDField(kNumberField, 5, 0, 3);
    // Hands the field the method that draws name and date, so both can follow the number.
    // Initialize and Refresh also call that method themselves.
    numberField->FuncPtr(&GotoProjectDialog::SetProjectID);
    AddField(numberField);
}

void GotoProjectDialog::Initialize()
{
    // The base call has to come first: numberField is null until AddFields has run.
    FieldDialog::Initialize();
    SetProjectID(int(numberField->Value()));
    ShowCursor();
}

void GotoProjectDialog::Refresh()
{
    FieldDialog::Refresh();
    SetProjectID(int(numberField->Value()));
    ShowCursor();
}

const char *GotoProjectDialog::Selection() { return numberField ? numberField->Selection() : nullptr; }

void GotoProjectDialog::SetProjectID(int n)
{
    const Project *project = Entry(n);
    const bool defined = project && project->IsDefined();
    char line[40];
    // The name is padded and cut to exactly 16 characters, so a short name wipes out all of a
    // longer one shown before it.
    if (!defined)
        std::snprintf(line, sizeof line, "%-16s", "UNUSED");
    else
        std::snprintf(line, sizeof line, "%-16.16s", project->Name()[0] ? project->Name() : "UNTITLED");
    const std::string date = defined ? ProjectDate(project->Time()) : std::string();
    char dateText[24];
    // An undefined project has an empty date, which becomes seven blanks and clears the old date
    // from columns 9 to 15.
    std::snprintf(dateText, sizeof dateText, "%7s", date.c_str());
    if (Display *display = theDisplay) {
        display->Lcd()->WriteString(0, 1, line, 1);
        display->Lcd()->WriteString(9, 0, dateText, 1);
    }
}

int GotoProjectDialog::ButtonPress(unsigned key)
{
    // On a page that can't be cancelled the leave keys stop here and don't reach the base class,
    // which would act on them.
    if (IsLeaveKey(key, kGotoProjKey) && !cancellable)
        return Continue();
    return FieldDialog::ButtonPress(key);
}

int GotoProjectDialog::Accept()
{
    Controller *c = theController;
    if (!c)
        return Continue();
    const int n = int(numberField->Value());
    int r = 0;
    {
        BlinkOpBlock block(this);
        r = int(c->GotoProject(n, nullptr));
    }
    // The RAM check gets the first look at the status; when it reports a problem the page stays
    // open and the general load message below is skipped.
    if (RAMCheck(r, "GOTO PROJ", 1))
        return Continue();
    if (r != 0)
        return Message("CAN'T LOAD PROJ", "SELECT ANOTHER", 0);
    // Declared outside the block so that the counts RepairProject collects are still there for the
    // questions below.
    ProjectErrors errors;
    {
        BlinkOpBlock block(this);
        (void)c->RepairProject(0, n, &errors, &block);
    }
    if (errors.TotalErrors(0) == 0)
        return Dialog::Accept();
    // Project errors decide the wording: with errors in both the project and the clip, the line
    // says "PROJ HAS ERRORS".
    const char *line0 = errors.TotalProjectErrors() != 0 ? "PROJ HAS ERRORS" : "CLIP HAS ERRORS";
    // The answer is the index of the choice, so 1 is YES. The project is already loaded at this
    // point, and answering NO does not undo that.
    if (Confirm(line0, "VIEW?", 1, "NO", "YES") == 1) {
        PushOnTop(new CheckPlaylistsDialog(n, Level() + 1));
        return Continue();
    }
    return Message("CHECK PROJECT", "TO FIX ERRORS", 1);
}

// ---- CreateProjectDialog ----------------------------------------------------

CreateProjectDialog::CreateProjectDialog(int cancellable, int level)
    : FieldDialog(level, kNewProjKey, 0), cancellable(cancellable)
{}

void CreateProjectDialog::Initialize()
{
    ProjectArray *projects = Projects();
    // The number is chosen before the base Initialize because AddFields prints it in the title. 0
    // means that none is free, and Accept then refuses to make anything.
    project = projects ? projects->NextFreeProject(-1) : 0;
    FieldDialog::Initialize();
    if (project == 0)
        (void)Message("NO MORE PROJECTS", nullptr, 1);
}

void CreateProjectDialog::AddFields()
{
    std::memset(name, 0, sizeof name);
    Controller *c = theController;
    // Only the copying road starts with a name, that of the project being copied; on the other
    // roads the field starts empty.
    if (c && std::strcmp(c->NewProjectTemplate(), kCurrentSettings) == 0)
        if (const Project *current = Entry(CurrentProject()))
            std::snprintf(name, 17, "%s", current->Name());
    // The number is padded to three digits: project 7 gives "NEW PROJ: 007".
    std::snprintf(title, sizeof title, "NEW PROJ: %03d", project);
    AddField(new StaticField(0, 0, 0, title));
    AddField(new ProjectNameField(kNameField, 0, 1, 16, name));
}

int CreateProjectDialog::ButtonPress(unsigned key)
{
    if (IsLeaveKey(key, kNewProjKey) && !cancellable)
        return Continue();
    return FieldDialog::ButtonPress(key);
}

// Needs a controller and a project number other than 0, both of which Accept checks first. A 0
// result means no error was met, which includes a restore that brought nothing in.
int CreateProjectDialog::MakeProject(const char *typed)
{
    Controller *c = theController;
    const char *road = c->NewProjectTemplate();
    if (std::strcmp(road, kDefaultSettings) == 0) {
        BlinkOpBlock block(this);
        return int(c->GotoProject(project, typed));
    }
    if (std::strcmp(road, kCurrentSettings) == 0) {
        BlinkOpBlock block(this);
        const int r = int(c->CopyProject(CurrentProject(), project, false));
        // Naming stamps the entry's time and so defines it: only a project
        // that was made gets a name, so a failed copy leaves no defined
        // project without a file.
        if (r == 0)
            (void)c->NameProject(project, typed, nullptr, nullptr);
        return r;
    }
    // A stored template: the restore page brings it in as the new number.
    FileSystem *fs = theFileSystem;
    // The archiver is pointed at the system volume before the restore page opens; without a file
    // system the device is set to -1.
    if (Archiver *archiver = theArchiver) {
        archiver->ResetDevice();
        archiver->Device(fs ? fs->GetSystemVolumeID() : -1);
    }
    c->ArchiveWriteMode(1);
    // ProcessDialog runs the restore page to its end before returning, so the test below sees
    // whether the template arrived.
    if (DialogManager *manager = theDialogManager) {
        manager->PushDialog(new RestoreDialog("LOADING TEMPLATE", 0, 0));
        manager->ProcessDialog();
    }
    if (!Defined(project))
        return 0;  // nothing brought in: the restore page told the user
    BlinkOpBlock block(this);
    return int(c->GotoProject(project, typed));
}

int CreateProjectDialog::Accept()
{
    Controller *c = theController;
    if (!c || project == 0)
        return Continue();
    char typed[20] = {};
    // The global type needs the :: because the dialog's own Field method hides the name. The cast
    // relies on AddFields having put the name field under this id. The limit of 17 leaves 16
    // characters and the terminator.
    if (const ::Field *field = Field(kNameField))
        std::snprintf(typed, 17, "%s", static_cast<const EditField *>(field)->Selection());
    // Blanks at the end are padding, not part of the name: "MIX 1   " becomes "MIX 1".
    FileSystem::StripTrailingBlanks(typed, int(std::strlen(typed)));

    const int r = MakeProject(typed);
    // Only the copying road has its status looked at by the RAM check; errors on the other roads
    // go straight to the general message below.
    if (std::strcmp(c->NewProjectTemplate(), kCurrentSettings) == 0 && RAMCheck(r, "CREATE PRJ", 1))
        return Continue();

    // The system volume's listing may have changed under the restore: its
    // list is dropped and its browser goes back to the root.
    if (FileSystem *fs = theFileSystem) {
        // Done before the status is looked at, so the listing is also refreshed after a failed
        // make. A negative id means there is no system volume to refresh.
        const int id = fs->GetSystemVolumeID();
        if (FileVolume *volume = id >= 0 ? fs->Volume(id) : nullptr) {
            volume->ClearFileListEntries();
            if (MorvaDirExplorer *explorer = fs->DirExplorer(id))
                explorer->InitClear();
        }
    }
    if (r != 0) {
        RTXDebug::Printf("Error %d [%s] creating project %d\n", r, ErrorText(r), project);
        return Message("CANT CREATE PROJ", nullptr, 1);
    }
    {
        // Project and system are marked dirty before SaveState runs; keep this order, so that the
        // save finds both marks set.
        BlinkOpBlock block(this);
        (void)c->SetDigitalIO();
        (void)c->DirtyState(Controller::kDirtyProject | Controller::kDirtySystem);
        (void)c->SaveState(0);
    }
    return Dialog::Accept();
}
