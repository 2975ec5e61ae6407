/*
 * Lets the user step through projects and mark them, with the marks held only in the archiver's
 * selection. A marking key changes that selection and then calls SetProjectID, which reads the
 * mark and the count back and redraws them. The same method is registered as the project field's
 * callback, so stepping and marking share one drawing path.
 */
#include "dialog/ProjectMarkPage.h"

#include <cstdio>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/Field.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "model/DataSet.h"
#include "model/Project.h"
#include "model/System.h"
#include "remote/Display.h"
#include "remote/LCD.h"

using namespace panelkey;

namespace {

// The front panel's MARK LOC, MARK IN and MARK OUT keys.
constexpr unsigned kMarkLoc = 64;
constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;

}  // namespace

ProjectArray *SystemProjectArray()
{
    ::System *system = theController ? theController->System() : nullptr;
    return system ? system->Projects() : nullptr;
}

ProjectMarkPage::ProjectMarkPage(int level) : FieldDialog(level, 0, 0) {}

void ProjectMarkPage::AddFields()
{
    // The x's only reserve space: the project field covers columns 5 to 7, and SetProjectID writes
    // the count over columns 14 and 15.
    AddField(new StaticField(0, 0, 0, "PROJ:xxx #SEL:xx"));
    project = new DefinedProjectIDField(1, 5, 0, 3);
    project->FuncPtr(&ProjectMarkPage::SetProjectID);
    AddField(project);
}

// Answers 0 until AddFields has created the field.
int ProjectMarkPage::Shown() const { return project ? int(project->Value()) : 0; }

void ProjectMarkPage::Initialize()
{
    FieldDialog::Initialize();
    // The selection outlives the page, so it is emptied before the first draw; otherwise marks
    // from an earlier job would still count.
    if (Archiver *archiver = theArchiver) {
        archiver->ClearProjectEntries();
        if (DataSet *set = archiver->DataSet())
            set->Projects()->ResetSelected();
    }
    SetProjectID(Shown());
}

void ProjectMarkPage::Refresh()
{
    FieldDialog::Refresh();
    // Name, mark and count are written straight to the LCD and belong to no field, so they are
    // drawn again after the base refresh.
    SetProjectID(Shown());
}

void ProjectMarkPage::SetProjectID(int n)
{
    if (!theDisplay)
        return;
    LCD *lcd = theDisplay->Lcd();
    ProjectArray *projects = SystemProjectArray();
    const Project *entry = projects ? projects->GetProject(n) : nullptr;
    // A missing entry and an undefined one both read UNUSED; UNTITLED is a defined project without
    // a name.
    const char *name = !entry || !entry->IsDefined() ? "UNUSED" : entry->IsNamed() ? entry->Name() : "UNTITLED";
    char line[24];
    // Padding and cutting to exactly 16 characters lets a short name wipe out a longer one.
    std::snprintf(line, sizeof line, "%-16.16s", name);
    lcd->WriteString(0, 1, line, 1);
    Archiver *archiver = theArchiver;
    lcd->WriteString(8, 0, archiver && archiver->IsSelected(n) ? "+" : " ", 1);
    // Two digits: the count field ends at the line's last column.
    std::snprintf(line, sizeof line, "%02d", archiver ? archiver->SelectedProjectCount() % 100 : 0);
    // The count wraps at 100, so 100 marked projects show as 00.
    lcd->WriteString(14, 0, line, 1);
    ShowCursor();
}

int ProjectMarkPage::ButtonPress(unsigned key)
{
    Archiver *archiver = theArchiver;
    const int n = Shown();
    switch (key) {
    case kPlayFP:
    case kMarkLoc:
    case kSpace:
        if (archiver) {
            if (archiver->IsSelected(n))
                archiver->UnselectProject(n);
            else
                archiver->SelectProject(n);
        }
        // Redraws even without an archiver; the mark is then blank and the count 00.
        SetProjectID(n);
        return Continue();
    case kMarkIn:
    case kPlus:
        if (archiver)
            archiver->SelectProject(n);
        SetProjectID(n);
        return Continue();
    case kMarkOut:
    case kMinus:
        if (archiver)
            archiver->UnselectProject(n);
        SetProjectID(n);
        return Continue();
    default: break;
    }
    return FieldDialog::ButtonPress(key);
}
