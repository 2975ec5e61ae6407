#include "zu2424/ProjectManager.h"

#include <algorithm>

#include "zu2424/EngineCalls.h"

void ProjectManager::InitProjectManager() { EngineCalls::Note("InitProjectManager"); }

void ProjectManager::RemoveVolumeProjects(const char *volumeName)
{
    if (volumeName == nullptr)
        return;
    mListLock.obtain();
    std::erase_if(mProjects, [volumeName](const Entry &e) { return e.volume == volumeName; });
    mListLock.release();
}

void ProjectManager::UpdateAllCurrentProjects() { EngineCalls::Note("UpdateAllCurrentProjects"); }

void ProjectManager::SetCurrentProject(mxProject *project, unsigned long)
{
    mListLock.obtain();
    mCurrent = project;
    mListLock.release();
}

void ProjectManager::AddProject(const char *name, const char *volumeName)
{
    mListLock.obtain();
    mProjects.push_back({name != nullptr ? name : "", volumeName != nullptr ? volumeName : ""});
    mListLock.release();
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
