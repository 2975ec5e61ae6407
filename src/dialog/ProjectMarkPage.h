// The page on which a job's projects are marked one by one ("PROJ:xxx
// #SEL:xx"): the wheel or the arrows step through the defined projects,
// the shown project's name stands on line 1, a "+" at column 8 when it is
// marked and the marked count at column 14. SPACE, PLAY (FP) or MARK LOC
// toggle the shown project, MARK IN or "+" mark it, MARK OUT or "-"
// unmark it. The marks are the archiver's project selection, emptied when
// the page opens; what ENTER does is the job's own.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"

class DefinedProjectIDField;
class ProjectArray;

class ProjectMarkPage : public FieldDialog, public NamedPage {
public:
    explicit ProjectMarkPage(int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    void Refresh() override;
    void AddFields() override;

    // Shows project n: its name on line 1, "+" at column 8 when selected,
    // the selected count at column 14.
    void SetProjectID(int n);

protected:
    // The project shown.
    int Shown() const;

private:
    DefinedProjectIDField *project = nullptr;
};

// The unit's projects (null without a controller or system).
ProjectArray *SystemProjectArray();
