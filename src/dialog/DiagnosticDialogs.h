// The small service pages of the diagnostics and expert menus:
//
// | page                 | LCD                                            | ENTER                                |
// |----------------------|------------------------------------------------|--------------------------------------|
// | RealtimeErrorDialog  | "REALTIME ERRORS:" / one engine counter        | with errors: "CLEAR ERRORS?"; closes |
// | CheckProjectDialog   | "CHECK PROJ: xxx" / the project's name         | the play-list check of that project  |
// | CheckPlaylistsDialog | "PLAYLIST ERRORS:" / track, scope and result   | the repair, after two or three questions |
// | ShowFreeRamDialog    | "FREE RAM:  %s" / "# REGIONS: %5.5d"           | any key closes                       |
// | SeamlessTracksDialog | "SEAMLESS TRACKS:" / "    xx TRACKS"           | a changed count to the controller    |
// | StressTestDialog     | "STRESS TEST MODE" DISABLED / ENABLED          | the mode to the controller           |
// | ScreenCaptureDialog  | "SCREEN CAPTURE:" OFF / ON / FULL-BUFF         | MORVA_screenCaptureFlag; the hint    |
//
// The play-list check only counts at opening (Controller::RepairProject
// mode 0 changes nothing); the repair runs on the project it was opened on,
// going to that project first when another is current and back to the
// other afterwards. Everything runs on the dialog manager's task.
#pragma once

#include <string>

#include "dialog/FieldDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"
#include "engine/ProjectErrors.h"

class DefinedProjectIDField;
class NumericField;
class ValueField;

class RealtimeErrorDialog : public FieldDialog, public NamedPage {
public:
    explicit RealtimeErrorDialog(int level);
    const char *ClassName() const override { return "RealtimeErrorDialog"; }
    void AddFields() override;
    int Accept() override;

private:
    std::string choices;
};

class CheckProjectDialog : public FieldDialog, public NamedPage {
public:
    explicit CheckProjectDialog(int level);
    const char *ClassName() const override { return "CheckProjectDialog"; }
    const char *Selection() override;
    void Initialize() override;
    void AddFields() override;
    int Accept() override;
    // The number field's callback: the project's name on row 1.
    void ShowProject(int n);

private:
    DefinedProjectIDField *number = nullptr;
};

class CheckPlaylistsDialog : public FieldDialog {
public:
    // `project` 0: the current project.
    CheckPlaylistsDialog(int project, int level);
    void Initialize() override;
    void AddFields() override;
    int Accept() override;

    int Project() const { return project; }
    const ProjectErrors &Errors() const { return errors; }
    // The error record, for a test that sets counts the check would not.
    ProjectErrors &Errors() { return errors; }
    // The fields' callback: the result for the track and scope shown.
    void ShowResult(int);
    // The result text of a track index (0 overall) and a scope (0 "...",
    // 1 LEN, 2 FILE, 3 XFADE, 4 DISK): eight characters.
    static std::string ResultText(const ProjectErrors &errors, int index, int scope);

private:
    int Repair(int mode);

    int project;
    ValueField *trackField = nullptr;
    ValueField *scopeField = nullptr;
    ProjectErrors errors;
};

class ShowFreeRamDialog : public MessageDialog, public NamedPage {
public:
    explicit ShowFreeRamDialog(int level);
    const char *ClassName() const override { return "ShowFreeRamDialog"; }
};

class SeamlessTracksDialog : public FieldDialog, public NamedPage {
public:
    explicit SeamlessTracksDialog(int level);
    const char *ClassName() const override { return "SeamlessTracksDialog"; }
    const char *Selection() override;
    void AddFields() override;
    int Accept() override;

private:
    int start = 24;
    NumericField *number = nullptr;
};

class StressTestDialog : public SelectionDialog, public NamedPage {
public:
    explicit StressTestDialog(int level);
    const char *ClassName() const override { return "StressTestDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

class ScreenCaptureDialog : public SelectionDialog, public NamedPage {
public:
    explicit ScreenCaptureDialog(int level);
    const char *ClassName() const override { return "ScreenCaptureDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};
