// The pages that answer the archiver's CONFIRMING question of a restore of
// chosen sets or projects, a discard and a salvage. The tape page pushes
// one of them at level 0 and runs the manager's loop nested until it
// closes; ENTER answers the archiver (Archiver::Confirm), MENU/PREV and
// CANCEL abort the job (Archiver::Abort). Set n of the pages is catalog
// set n - 1; the marks stay in the catalog (sets) and in each set's
// project array (projects), where the job reads them.
//
// | page                 | line 0                                | line 1                          |
// |----------------------|---------------------------------------|---------------------------------|
// | DataSetStatusDialog  | " SET nn/mm" ("PROJ " at 0 for a set  | the fact the mode names         |
// |                      | of one project), "+" at 10 when the   | (table in the .cpp)             |
// |                      | set is marked, the mode at 11, "v" at |                                 |
// |                      | 15 on TYPE, else "^"                  |                                 |
// | ProjectStatusDialog  | "PROJ:xxx SET:yy ", "+" at 15 when    | the set's name after a set      |
// |                      | the shown project is marked           | change, else the project's name |
// | DataSetProjectDialog | "PROJECT:xx" (xxx past project 99)    | the project's name              |
//
// Marking keys of both status pages: PLAY (FP), MARK LOC and SPACE toggle,
// MARK IN and "+" mark, MARK OUT and "-" unmark. The set page's LEFT and
// RIGHT move between the set and the mode field; ENTER on PROJ with the
// mode focused lists the set's projects instead of answering.
//
// A set's projects keep their system numbers, so a set may hold projects
// 1, 2 and 5: the project fields step through the numbers the set defines
// (UP, DOWN, the wheel), and the project page's UP and DOWN run on into
// the next or the previous set.
//
// ENTER with nothing marked takes the shown set (or project). A delete asks
// twice; a restore checks the room on the audio disks first:
//
// | room                                  | question or page                           | answer   |
// |---------------------------------------|--------------------------------------------|----------|
// | enough                                | -                                          | yes      |
// | short, a legacy set marked            | "OLD TAPE! ERASE" / "DISKS 1ST?": YES       | yes      |
// |                                       | erases every audio disk; NO asks           | its      |
// |                                       | "CONTINUE RESTOR?"                         | answer   |
// | short on an installed disk group      | "AUDIO DRIVE FULL" / the size missing; the | none yet |
// |                                       | page stays to unmark sets                  |          |
// | short on groups that are not installed| "RESTORE %d OF %d" / "TRACKS? " (YES first)| its      |
// |                                       |                                            | answer   |
//
// A project choice that leaves a set partly taken asks "SIZE IS UNKNOWN!" /
// "CONTINUE?" (YES first) instead of checking the room.
//
// All run on the dialog manager's task; Confirm and Abort block it until
// the archiver task has taken them.
#pragma once

#include <cstddef>
#include <string>

#include "dialog/FieldDialog.h"
#include "dialog/NumericField.h"
#include "dialog/PreferenceChoiceDialogs.h"

class Archiver;
class DataSet;
class ProjectArray;
class ValueField;

// A project number field over one set's project array: UP, DOWN and the
// wheel step only to the numbers the set defines; its maximum is the set's
// highest defined number. Digits may still name an undefined number, which
// the pages show as "UNUSED".
class SetProjectIDField : public NumericField {
public:
    SetProjectIDField(int id, int x, int y, int w);
    int ButtonPress(unsigned key) override;
    void Wheel(int delta) override;

    // The set whose numbers the field steps through (null: none).
    void Projects(const ProjectArray *projects);
    bool IsDefined(long n) const;
    // The first defined number from `from` in `direction` (1 or -1), within
    // 1 to 999; 0 when none.
    long NextDefined(long from, int direction) const;
    // The set's lowest and highest defined numbers; 1 when it has none.
    long First() const;
    long Last() const;

private:
    const ProjectArray *projects = nullptr;
};

class DataSetStatusDialog : public FieldDialog, public NamedPage {
public:
    enum Mode { kName, kDate, kProj, kTrks, kSize, kDisk, kStat, kType };

    DataSetStatusDialog(Archiver *archiver, int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    int Cancel() override;
    void Refresh() override;
    void AddFields() override;
    const char *ClassName() const override { return "DataSetStatusDialog"; }

    Archiver *Owner() const { return archiver; }
    // The set shown (from 1) and the mode.
    int Shown() const;
    int ShownMode() const;
    // Redraws both lines for set n (from 1).
    void SetDataSetID(int n);
    void SetMode(int mode);
    // "%s%5d TKMIN": the size of `blocks` 512-byte blocks and their track
    // minutes.
    static void ShowSize(char *text, size_t size, unsigned long blocks);
    // Line 1 for `set` in `mode` (16 characters).
    static std::string ModeLine(const ::DataSet *set, int mode);
    // A DOS date and time as "%y-%b-%d %I:%M%p" in English, cut to 16
    // columns; 16 blanks for 0.
    static std::string DateText(unsigned long dosTime);

private:
    ::DataSet *Set(int n) const;

    Archiver *archiver;
    NumericField *setField = nullptr;
    ValueField *modeField = nullptr;
};

class ProjectStatusDialog : public FieldDialog, public NamedPage {
public:
    ProjectStatusDialog(Archiver *archiver, int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Accept() override;
    int Cancel() override;
    void Refresh() override;
    void AddFields() override;
    const char *ClassName() const override { return "ProjectStatusDialog"; }

    Archiver *Owner() const { return archiver; }
    int ShownSet() const;
    int ShownProject() const;
    // Set n (from 1): the project field's range, the mark, the set's name.
    void SetDataSetID(int n);
    // Project n of the shown set: the mark, its name.
    void SetProjectID(int n);

private:
    ::DataSet *Set(int n) const;
    int SetCount() const;
    // Shows set n at project `project` (its lines redrawn).
    void GoTo(int n, long project);
    void Mark(int how);

    Archiver *archiver;
    NumericField *setField = nullptr;
    SetProjectIDField *projectField = nullptr;
};

class DataSetProjectDialog : public FieldDialog, public NamedPage {
public:
    DataSetProjectDialog(::DataSet *set, int level);
    void Initialize() override;
    void Refresh() override;
    void AddFields() override;
    const char *ClassName() const override { return "DataSetProjectDialog"; }

    void SetProjectID(int n);
    int Shown() const;

private:
    ::DataSet *set;
    SetProjectIDField *projectField = nullptr;
};
