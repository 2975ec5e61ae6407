// The entries of a list job, as the background jobs take them, and the
// host paths the jobs with external programs hand over.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "volume/CFileManagementData.h"

struct JobEntry {
    CFileManagementData *node;
    std::string source;
    std::string destination;
    bool hasDestination;
    bool folder;
};

// The entries of the job's operation, their paths copied under the list's
// lock, so that a dialog changing the list meanwhile frees nothing the job
// uses.
inline std::vector<JobEntry> TakeEntries(CFileManagementList &list, int operation)
{
    std::vector<JobEntry> entries;
    std::lock_guard<std::recursive_mutex> hold(list.Lock());
    for (CFileManagementData *e = list.peekHead(); e; e = list.next(e))
        if (e->Operation() == operation)
            entries.push_back(
                {e, e->SrcPath(), e->DestPath() ? e->DestPath() : "", e->DestPath() != nullptr, e->IsDirectory() != 0});
    return entries;
}

// The host path of a recorder path of a host volume ("C:/boot/home/x" or
// "/boot/home/x"), kept inside the unit's home; empty when it leaves it.
// Such a path is absolute, so a program never reads it as an option.
inline std::string HostPathOf(const std::string &recorderPath)
{
    std::string path = recorderPath;
    if (path.size() >= 2 && path[1] == ':')
        path.erase(0, 2);
    std::string host;
    if (platform::ConfineToHome(path, platform::LastLink::Follow, &host) == platform::Confined::Outside)
        return {};
    return host;
}
