// The engine's list of the projects found on its volumes, the base of the
// volume manager. This form keeps each project's name and the name of its
// volume; the project objects, their reading and the current project come
// with the project layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zu2424rt/OsSync.h"

class mxProject;

class ProjectManager {
public:
    ProjectManager() = default;
    virtual ~ProjectManager() = default;
    ProjectManager(const ProjectManager &) = delete;
    ProjectManager &operator=(const ProjectManager &) = delete;

    // Builds the project list from the mounted volumes.
    void InitProjectManager();
    // Takes out every project of the named volume.
    void RemoveVolumeProjects(const char *volumeName);
    // Saves the current projects.
    void UpdateAllCurrentProjects();
    void SetCurrentProject(mxProject *project, unsigned long slot);

    void AddProject(const char *name, const char *volumeName);
    bool HasProject(const char *name);
    uint32_t CountProjects();

private:
    struct Entry {
        std::string name;
        std::string volume;
    };
    CMutex mListLock;
    std::vector<Entry> mProjects GUARDED_BY(mListLock);
    mxProject *mCurrent GUARDED_BY(mListLock) = nullptr;
};
