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

// The host path of a recorder path ("C:/boot/home/x", or "/boot/home/x"
// without a drive), kept inside the unit's home; empty when it leaves the
// home or when its drive is not a host volume (a native audio or
// interchange volume, a disc read by the recorder itself, the network
// volume): such a path names a file only that volume's object can read,
// never the host file of the same name. The path returned is absolute, so
// a program never reads it as an option.
std::string HostPathOf(const std::string &recorderPath);
