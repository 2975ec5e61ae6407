// ProjectReader: what the controller's project loads read a project with.
// Every load the controller makes (the go-to, the marks, archiving, the
// clipboard's promotion, the notes) goes through Controller::LoadProject;
// a controller given a reader hands each load to it, and one without reads
// the project's files from its own disks. A reader answers for the whole
// load: the song it fills (the live one or the temporary one, as `live`
// says) and the status, with the contract of Controller::LoadProject.
// Tests give the controller a plain reader of their own; the unit runs
// without one.
#pragma once

#include "rtx/ErrorCodes.h"

class FileMap;

class ProjectReader {
public:
    virtual ~ProjectReader() = default;
    [[nodiscard]] virtual err::Code LoadProject(int project, int live, FileMap *map, int reportMissing, int mode) = 0;
};
