// The engine's list of the projects found on its volumes, the base of the
// volume manager. This form keeps each project's name and the name of its
// volume, and the project objects handed to it; reading projects from the
// volumes and the current project come with the project layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zu2424/Project.h"
#include "zu2424rt/OsSync.h"

class ProjectManager {
public:
    ProjectManager() = default;
    virtual ~ProjectManager();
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
    // Lists `project` (owned from now on) under its display name and the
    // volume of its first file spec.
    void AddProject(mxProject *project);
    // The first listed project whose identifier equals `identifier`
    // ignoring letter case, over the first 254 characters; null if none.
    mxProject *FindProject(const char *identifier);
    bool HasProject(const char *name);
    uint32_t CountProjects();

private:
    struct Entry {
        std::string name;
        std::string volume;
        std::unique_ptr<mxProject> project;  // null for a name-only entry
    };
    CMutex mListLock;
    std::vector<Entry> mProjects GUARDED_BY(mListLock);
    mxProject *mCurrent GUARDED_BY(mListLock) = nullptr;
};
