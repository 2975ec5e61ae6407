// A project offered for backup, on the archiver's project list. The name
// is an array the list's owner allocates (a copy) and frees when it clears
// the list (Archiver::ClearProjectEntries); the record neither copies nor
// frees it.
#pragma once

#include "util/CDList.h"

class CProjectData : public CDListNode {
public:
    CProjectData(char *name, int projectNumber, int lastAudioTrack, bool selected)
        : projectName(name), projectNum(projectNumber), lastAudioTrack(lastAudioTrack), selected(selected)
    {}
    ~CProjectData() override = default;

    char *ProjectName() const { return projectName; }
    int ProjectNum() const { return projectNum; }
    int LastAudioTrack() const { return lastAudioTrack; }
    bool Selected() const { return selected; }
    void Select() { selected = true; }
    void Unselect() { selected = false; }

private:
    char *projectName;
    int projectNum;
    int lastAudioTrack;
    bool selected;
};
