// The pages that move the unit between projects and start new ones.
//
// GotoProjectDialog: "PROJ:xxx" with the project number over the x's, the
// project's date at column 9 and its name on line 1 ("UNUSED" for a number
// no project holds, "UNTITLED" for a defined project without a name). The
// keys and the wheel step through the defined projects, digits type any
// number. ENTER loads the project shown: a load that fails shows "CAN'T
// LOAD PROJ" / "SELECT ANOTHER" and the page stays; a loaded project with
// errors asks "PROJ HAS ERRORS" (or "CLIP HAS ERRORS") / "VIEW?": YES opens
// the error list over the page, NO shows "CHECK PROJECT" / "TO FIX ERRORS"
// and closes the chain.
//
// CreateProjectDialog: "NEW PROJ: %03d" with the first free number over
// the name. ENTER makes the project from the template the controller holds
// (Controller::NewProjectTemplate): "DEFAULT SETTINGS" a fresh project,
// "CURRENT SETTINGS" a copy of the current project's settings (no audio, no
// points), any other name the stored template of that name, restored by the
// restore page run modally over this one. The new project becomes current,
// the digital I/O is applied and the state saved. No free number: "NO MORE
// PROJECTS" at once; a failed make: "CANT CREATE PROJ" and nothing is named.
//
// Both are opened either cancellable (their own key, MENU/ESC (FP),
// MENU/PREV and CANCEL close them) or not (after a mount, where a project
// must be chosen: those keys are ignored).
//
// Everything runs on the dialog manager's task; the controller calls are
// command calls that wait for the controller task.
#pragma once

#include "dialog/FieldDialog.h"

class DefinedProjectIDField;

class GotoProjectDialog : public FieldDialog {
public:
    GotoProjectDialog(int cancellable, int level);
    void Initialize() override;
    void AddFields() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    // The number field's text.
    const char *Selection() override;
    // Shows entry n of the project list: its name on line 1 and its date at
    // column 9 of line 0.
    void SetProjectID(int n);

    int Cancellable() const { return cancellable; }

private:
    int cancellable;
    DefinedProjectIDField *numberField = nullptr;
};

class CreateProjectDialog : public FieldDialog {
public:
    CreateProjectDialog(int cancellable, int level);
    void Initialize() override;
    void AddFields() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;

    int Cancellable() const { return cancellable; }
    // The number the project will have (0: none free).
    int NewProject() const { return project; }

private:
    // The make itself, by the template's road: the controller's status.
    int MakeProject(const char *name);

    int cancellable;
    int project = 0;
    char title[20] = {};
    char name[20] = {};
};
