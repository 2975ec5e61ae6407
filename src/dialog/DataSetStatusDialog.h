// The pages that answer the archiver's CONFIRMING question of a restore of
// chosen sets or projects, a discard and a salvage, in their least form:
// shells (DialogShells.h) that log their making and show their class name;
// ENTER or MENU/PREV closes them without an answer, so the tape page asks
// whether to cancel the job. They keep the constructors of the full pages,
// which choose the sets and projects and answer the archiver.
#pragma once

#include "dialog/DialogShells.h"

class Archiver;

class DataSetStatusDialog : public DialogShell {
public:
    DataSetStatusDialog(Archiver *archiver, int level);
    Archiver *Owner() const { return archiver; }

private:
    Archiver *archiver;
};

class ProjectStatusDialog : public DialogShell {
public:
    ProjectStatusDialog(Archiver *archiver, int level);
    Archiver *Owner() const { return archiver; }

private:
    Archiver *archiver;
};
