// The orphan-file scan of the project-recovery pages: the audio files of
// the engine's audio folders that the asking dialog accepts, read from
// their broadcast-wave headers into the file system's orphan list.
#include <cstring>
#include <memory>
#include <string>

#include "dialog/Dialog.h"
#include "engine/RI8.h"
#include "file/COrphanFileData.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

namespace {

// The name and extension are compared as fields of 8 and 3 characters padded with spaces, by fixed
// length, so no terminator is needed. A file such as "..A" does not match, because its third
// character is not a space.
bool IsDotEntry(const DirEntry *entry)
{
    return std::memcmp(entry->Ext(), "   ", 3) == 0 &&
           (std::memcmp(entry->Name(), ".       ", 8) == 0 || std::memcmp(entry->Name(), "..      ", 8) == 0);
}

}  // namespace

// *project is both filter and result. Given 0, the first file that qualifies sets it: if that file
// is from project 7, a later one from project 9 is skipped.
int Dialog::BuildOrphanFileList(int *project)
{
    FileSystem *fs = theFileSystem;
    if (!fs || !project)
        return 0;
    // The list is held only while it changes: reading the headers takes
    // the volumes' own hold of the same semaphore.
    {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        fs->ClearOrphanFileEntries();
    }
    int status = 0;
    for (int index = 0; index < RI8::kVolumeIDs && theRI8; ++index) {
        Directory *dir = theRI8->AudioDir(index);
        if (!dir || !dir->Volume())
            continue;
        FileVolume *volume = dir->Volume();
        // The project, track and start all come from the broadcast-wave headers, so a folder
        // without them is passed over whole.
        if (!dir->HasRealEntries()) {
            RTXDebug::Printf("Disk ID %c: No BWAV headers\n", volume->DriveLetter());
            continue;
        }
        // A failed add ends this loop, and since status is never cleared, the folders that follow
        // add nothing either.
        for (int i = 0; status == 0 && i < dir->EntryCount(); ++i) {
            DirEntry *entry = dir->Entry(i);
            if (!entry || entry->IsEmpty() || IsDotEntry(entry) || !IsOrphanFile(entry))
                continue;
            const std::string name = entry->GetFilename();
            // Made only to find the header's cluster, under which the directory's getters are
            // asked; it is deleted at the end of each pass.
            auto file = std::make_unique<AudioFile>(volume, dir, entry);
            const unsigned long cluster = file->BWAVHeaderCluster();
            const int fileProject = dir->GetBWAVHeaderProjectNumber(cluster);
            const int track = dir->GetBWAVHeaderTrackNumber(cluster);
            const unsigned long long start = dir->GetBWAVHeaderStartSample(cluster);
            if (fileProject == 0) {
                RTXDebug::Printf("don't recover %s (no project number)\n", name.c_str());
                continue;
            }
            if (track == 0) {
                RTXDebug::Printf("don't recover %s (no track number)\n", name.c_str());
                continue;
            }
            if (*project != 0 && fileProject != *project) {
                RTXDebug::Printf("don't recover %s (from project %d not %d)\n", name.c_str(), fileProject, *project);
                continue;
            }
            // Ten characters of date and eight of time, each with room for a terminator, which is
            // set again after the getters have run.
            char date[11] = {};
            char time[9] = {};
            dir->GetBWAVHeaderDate(cluster, date);
            dir->GetBWAVHeaderTime(cluster, time);
            date[10] = 0;
            time[8] = 0;
            {
                RTXSemaphoreBlock lock(FileSystem::SyncSem());
                // The header counts tracks from 1, with 0 for none, and the list from 0: track 5
                // is stored as 4. This is why track 0 has to be refused above.
                status =
                    fs->AddOrphanFileEntry(fileProject, track - 1, date, time, SampleNumber((long long)start), entry);
            }
            RTXDebug::Printf("Recover [%s] for proj %d track %d %s %s at %09llx\n", name.c_str(), fileProject, track,
                             date, time, start);
            *project = fileProject;
        }
    }
    int marked = 0;
    {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        // The count is copied out so that the trace below runs without the semaphore.
        marked = fs->OrphanFileList().numberOfItems();
    }
    RTXDebug::Printf("%d orphan files marked\n", marked);
    return status;
}
