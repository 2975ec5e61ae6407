/*
 * Keeps one locked list of projects: some entries hold just a name and a volume, others also own a
 * project object. RemoveVolumeProjects destroys the objects along with their entries, so a pointer
 * from FindProject is good only while its entry stays listed. HasProject searches by display name,
 * FindProject by identifier.
 */
#include "zu2424/ProjectManager.h"

#include <strings.h>

#include <algorithm>

#include "zu2424/EngineCalls.h"
#include "zu2424/Project.h"

ProjectManager::~ProjectManager() = default;

void ProjectManager::InitProjectManager() { EngineCalls::Note("InitProjectManager"); }

void ProjectManager::RemoveVolumeProjects(const char *volumeName)
{
    if (volumeName == nullptr)
        return;
    mListLock.obtain();
    // Erasing an entry deletes the project it owns, while the lock is still held.
    std::erase_if(mProjects, [volumeName](const Entry &e) { return e.volume == volumeName; });
    mListLock.release();
}

void ProjectManager::UpdateAllCurrentProjects() { EngineCalls::Note("UpdateAllCurrentProjects"); }

void ProjectManager::SetCurrentProject(mxProject *project, unsigned long)
{
    mListLock.obtain();
    // Stored without taking ownership.
    mCurrent = project;
    mListLock.release();
}

void ProjectManager::AddProject(const char *name, const char *volumeName)
{
    mListLock.obtain();
    mProjects.push_back({name != nullptr ? name : "", volumeName != nullptr ? volumeName : "", nullptr});
    mListLock.release();
}

void ProjectManager::AddProject(mxProject *project)
{
    if (project == nullptr)
        return;
    FileSpec *spec = project->GetFirstFileSpec();
    const char *name = project->GetDisplayName();
    // A project without a file spec is listed under an empty volume name.
    const char *volume = spec != nullptr ? spec->GetVolumeName() : nullptr;
    mListLock.obtain();
    mProjects.push_back(
        {name != nullptr ? name : "", volume != nullptr ? volume : "", std::unique_ptr<mxProject>(project)});
    mListLock.release();
}

mxProject *ProjectManager::FindProject(const char *identifier)
{
    constexpr size_t kCompared = 254;
    if (identifier == nullptr)
        return nullptr;
    mxProject *found = nullptr;
    mListLock.obtain();
    for (const Entry &e : mProjects) {
        // Name-only entries have no identifier and are skipped, so HasProject can find a name for
        // which FindProject has nothing to return.
        const char *id = e.project != nullptr ? e.project->GetProjectId() : nullptr;
        // "VOL:Mix" matches "vol:mix", and two identifiers that differ only after character 254
        // also count as equal.
        if (id != nullptr && strncasecmp(id, identifier, kCompared) == 0) {
            found = e.project.get();
            break;
        }
    }
    mListLock.release();
    return found;
}

bool ProjectManager::HasProject(const char *name)
{
    mListLock.obtain();
    const bool found =
        std::any_of(mProjects.begin(), mProjects.end(), [name](const Entry &e) { return e.name == name; });
    mListLock.release();
    return found;
}

uint32_t ProjectManager::CountProjects()
{
    mListLock.obtain();
    const uint32_t n = uint32_t(mProjects.size());
    mListLock.release();
    return n;
}
