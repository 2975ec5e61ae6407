// MorvaDirExplorerSCSI: the browser of the volumes the unit reads itself.
// Every move and selection goes through the volume's search state and file
// list; without list mode (before InitExplorer, after InitClear) the steps
// find nothing.
#include <cstdio>
#include <cstring>
#include <string>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "util/NonAnsi.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The attribute mask of what the browser shows.
constexpr unsigned char kBrowse = 0x80;

std::string Pattern(const char *path)
{
    if (!path || !*path || std::strcmp(path, ".") == 0)
        return "*.*";
    return std::string(path) + "/*.*";
}

std::string Shown(const char *text)
{
    char out[256] = "";
    long room = sizeof out - 1;
    if (!text || FileSystem::ConvertFromUTF8(text, out, &room) != 0)
        return text ? text : "";
    return out;
}

}  // namespace

// Stores the paths, starts the volume's search, loads the file list and then resets the selection.
// The outcome is kept in initStatus, and GetCurrentDirName and GetCurrentDirPath refuse to work
// while it is not zero.
err::Code MorvaDirExplorerSCSI::InitExplorer(const char *current, const char *mount, FileVolume *v, int m)
{
    Guard hold(Lock());
    mode = m;
    initStatus = err::NoError;
    // An oversized path is recorded here but does not return yet: the volume is still taken over
    // below, while the search and the list are skipped.
    if (Put(currentPath, current ? current : "") != 0 || (mount && *mount && Put(mountPath, mount) != 0))
        initStatus = err::BadValue;
    if (!v) {
        initStatus = err::BadValue;
        RTXDebug::Printf("MorvaDirExplorer Could not initialize %c: bad volume", FileSystem::VolumeToLetter(volumeID));
        return initStatus;
    }
    volume = v;
    if (initStatus == 0) {
        std::string pattern = Pattern(currentPath);
        initStatus = volume->InitFindFirst(pattern.c_str(), kBrowse);
        volume->ClearFileListEntries();
        volume->LoadFileListEntries(pattern.c_str(), 0, 0);
        volume->SetFileListIter();
        // Must be set before SelectFirstFile below, which answers EntryNotFound outside list mode.
        listMode = true;
        RTXDebug::Printf("Sort directories for drive %c:", volume->DriveLetter());
    }
    if (initStatus == 0) {
        (void)InitCurrentDir(current, mount);  // a folder that is gone leaves the browser at the top
        (void)SelectFirstFile(kAnyEntry);      // an empty folder has no selection
        // SelectFirstFile may have written a name here; the browser starts on "." and not on the
        // first entry.
        std::strcpy(selection, ".");
        selectionFlags = 0;
        initStatus = SetWorkingEntry();
    }
    if (initStatus == 0) {
        if (volumeID == -1)
            RTXDebug::Printf("MorvaDirExplorer Initialized %s", Shown(mountPath).c_str());
        else
            RTXDebug::Printf("MorvaDirExplorer Initialized %c:%s", FileSystem::VolumeToLetter(volumeID),
                             Shown(mountPath).c_str());
        initialised = 1;
    } else {
        RTXDebug::Printf("MorvaDirExplorer Could not initialize %s", Shown(mountPath).c_str());
        initialised = 0;
    }
    return initStatus;
}

// With remount zero this repeats the result of InitExplorer. Otherwise the volume is mounted
// again, and that result goes to the caller without changing initStatus.
err::Code MorvaDirExplorerSCSI::InitCheck(int remount)
{
    Guard hold(Lock());
    if (!remount)
        return initStatus;
    return volume ? volume->Mount(0) : err::NoVolume;
}

// InitExplorer calls this step and the next one, but here they have nothing to do: the search
// pattern was already made from currentPath.
err::Code MorvaDirExplorerSCSI::InitCurrentDir(const char *, const char *) { return err::NoError; }
err::Code MorvaDirExplorerSCSI::SetWorkingEntry() { return err::NoError; }

// The current list entry decides when there is one; otherwise the volume's search state is asked.
bool MorvaDirExplorerSCSI::IsDirectory() const
{
    if (!volume)
        return false;
    if (CFileManagementData *e = volume->GetCurrentFileListEntry())
        return e->IsDirectory() != 0;
    return volume->IsSubdir();
}

// The volume's root plays the part of the mount folder here, in line with GetMountDirPath, which
// gives an empty path.
bool MorvaDirExplorerSCSI::IsMountDir() const { return volume && volume->RootDirFlag(); }
int MorvaDirExplorerSCSI::CountFiles(int) { return volume ? int(volume->CurDirEntries()) : 0; }

// Falls back to the short selection name when nothing is selected, there is no volume or the entry
// has no long name. The result points into the longName member, so the next call overwrites it.
err::Code MorvaDirExplorerSCSI::GetSelectionLongName(char *&out)
{
    Guard hold(Lock());
    longName[0] = 0;
    out = longName;
    if (!NoSelection() && volume)
        (void)volume->MakeLongFileName(longName);  // an entry without a long name leaves it empty
    if (!longName[0])
        std::strcpy(longName, selection);
    return err::NoError;
}

// out is set before the checks, so it points at the member buffer even on an error. After a failed
// initialisation that buffer keeps its earlier text; without an open folder it is empty.
err::Code MorvaDirExplorerSCSI::GetCurrentDirName(char *&out)
{
    Guard hold(Lock());
    out = currentDirName;
    if (initStatus != 0) {
        RTXDebug::Printf("GetCurrentDirName error: initstat %d", initStatus);
        return initStatus;
    }
    currentDirName[0] = 0;
    if (!volume || !volume->HasDir())
        return err::EntryNotFound;
    char name[1024] = "";
    (void)volume->MakeDirName(name);  // a name that cannot be made stays empty
    return Put(currentDirName, name);
}

// Rebuilds the currentPath member from the volume's position and does not merely read it. Other
// methods call this for that effect before they join a file name to currentPath. At the root the
// path is empty and the call succeeds.
err::Code MorvaDirExplorerSCSI::GetCurrentDirPath(char *&out)
{
    Guard hold(Lock());
    out = currentPath;
    if (initStatus != 0)
        return initStatus;
    currentPath[0] = 0;
    if (!volume)
        return err::EntryNotFound;
    if (!volume->RootDirFlag()) {
        char full[1024] = "", folder[256] = "";
        (void)volume->MakePathName(full);  // a path that cannot be made stays empty
        // Keeps the folder part and drops drive and file name. A full path "C:\A\B\x.txt" gives
        // "\A\B\", which the steps below turn into "/A/B".
        _splitpath(full, nullptr, folder, nullptr, nullptr);
        for (char *p = folder; *p; ++p)
            if (*p == '\\')
                *p = '/';
        // The closing slash goes because callers add "/" themselves when they append a name.
        size_t n = std::strlen(folder);
        if (n > 0 && folder[n - 1] == '/')
            folder[n - 1] = 0;
        return Put(currentPath, folder);
    }
    return err::NoError;
}

// The mount folder is the top of the volume, so the path is empty. Calling this also clears
// whatever InitExplorer stored in mountPath.
err::Code MorvaDirExplorerSCSI::GetMountDirPath(char *&out)
{
    Guard hold(Lock());
    mountPath[0] = 0;
    out = mountPath;
    return err::NoError;
}

// Moves the volume to its root and empties the file list without loading it again; SelectDirectory
// is the method here that loads it. The selection is reset even when there is no volume.
err::Code MorvaDirExplorerSCSI::SelectRootDirectory()
{
    Guard hold(Lock());
    std::strcpy(selection, ".");
    selectionFlags = 0;
    if (!volume)
        return err::BadValue;
    volume->SetToRootDir();
    if (listMode)
        volume->ClearFileListEntries();
    return err::NoError;
}

// Enters the selected folder; with nothing selected there is nothing to enter. Outside list mode
// it reports success without moving the volume.
err::Code MorvaDirExplorerSCSI::OpenCurrentDirectory()
{
    Guard hold(Lock());
    if (NoSelection())
        return err::EntryNotFound;
    if (!currentPath[0] || std::strcmp(currentPath, ".") == 0)
        std::strcpy(currentPath, mountPath);
    if (listMode && volume)
        return volume->OpenCurrentDirectory(currentPath, selection, &selectionFlags);
    return err::NoError;
}

// Goes up one level and selects the folder just left. With currentPath "A/B" the parent is "A" and
// the child "B"; with "B" alone the parent falls back to mountPath and the child is "B".
err::Code MorvaDirExplorerSCSI::OpenParentDirectory()
{
    Guard hold(Lock());
    // A copy is needed because currentPath is overwritten with the parent before the child's name
    // is used.
    std::string path = currentPath;
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string child = slash == std::string::npos ? path : path.substr(slash + 1);
    if (parent.empty() || parent == ".")
        parent = mountPath;
    (void)Put(currentPath, parent);  // Put only copies; it cannot fail here
    // At the root, or without an open folder, there is no level above, so the browser goes to the
    // root instead.
    if (!volume || !volume->HasDir() || volume->RootDirFlag())
        return OpenRootDirectory();
    // The list still holds the entries of the folder being left; it is emptied before the search
    // starts in the parent.
    if (theFileSystem)
        if (FileVolume *own = theFileSystem->Volume(volumeID))
            own->ClearFileListEntries();
    std::string pattern = parent + "/*.*";
    if (volume->InitFindFirst(pattern.c_str(), kBrowse) != 0)
        return err::EntryNotFound;
    if (!listMode)
        return err::EntryNotFound;
    // The volume selects the folder left without naming it: the browser
    // names its selection itself.
    err::Code status = volume->SetToParentDir(selection, pattern.c_str(), child.c_str(), &selectionFlags);
    if (status == 0)
        (void)Put(selection, child);  // Put only copies; it cannot fail here
    return status;
}

// Lists the folder in currentPath afresh and then selects name inside it. In list mode a given
// name makes SelectFile's result the result of the whole call, replacing that of InitFindFirst.
err::Code MorvaDirExplorerSCSI::SelectDirectory(const char *name, int kind)
{
    Guard hold(Lock());
    std::strcpy(selection, ".");
    selectionFlags = 0;
    if (!volume)
        return err::BadValue;
    std::string pattern = name && std::strcmp(name, "/") == 0 ? "*.*" : Pattern(currentPath);
    err::Code status = volume->InitFindFirst(pattern.c_str(), kBrowse);
    if (listMode) {
        volume->ClearFileListEntries();
        volume->LoadFileListEntries(pattern.c_str(), 0, 0);
        volume->SetFileListIter();
        // Null, empty and "." ask for the fresh listing alone and leave the selection on ".".
        if (name && *name && std::strcmp(name, ".") != 0)
            status = SelectFile(name, kind);
    }
    return status;
}

// The volume moves first and the name is stored after it. A name too long for the member gives
// BadValue, although the volume already stands on the entry.
err::Code MorvaDirExplorerSCSI::SelectFile(const char *name, int kind)
{
    Guard hold(Lock());
    if (!listMode || !volume || !name)
        return err::EntryNotFound;
    // The volume's SelectFile does not write the name: the browser names
    // its selection itself.
    err::Code status = volume->SelectFile(selection, name, kind, &selectionFlags);
    if (status == 0 && Put(selection, name) != 0)
        status = err::BadValue;
    return status;
}

err::Code MorvaDirExplorerSCSI::SelectFirstFile(int kind)
{
    Guard hold(Lock());
    if (!listMode || !volume)
        return err::EntryNotFound;
    return volume->SelectFirstFile(selection, kind, &selectionFlags);
}

// Selecting the first entry comes first: it fails when there is no volume or no match, so the
// volume can be used below without another null check.
err::Code MorvaDirExplorerSCSI::SelectLastFile(int kind)
{
    Guard hold(Lock());
    err::Code status = SelectFirstFile(kind);
    if (status == 0 && listMode)
        status = volume->SelectLastFile(selection, kind, &selectionFlags);
    return status;
}

// With nothing selected the walk starts at the first matching entry; wrap is handed to the volume.
err::Code MorvaDirExplorerSCSI::SelectNextFile(int kind, bool wrap)
{
    Guard hold(Lock());
    if (NoSelection())
        return SelectFirstFile(kind);
    if (!listMode || !volume)
        return err::EntryNotFound;
    return volume->SelectNextFile(selection, kind, &selectionFlags, wrap);
}

// Unlike the other stepping methods this one does not start at the first file when nothing is
// selected; the volume gets the letter and the present selection as they are.
err::Code MorvaDirExplorerSCSI::SelectNextFile(char letter, int kind)
{
    Guard hold(Lock());
    if (!listMode || !volume)
        return err::EntryNotFound;
    return volume->SelectNextFile(selection, letter, kind, &selectionFlags);
}

// With nothing selected this goes to the first entry, not the last, just as SelectNextFile does.
err::Code MorvaDirExplorerSCSI::SelectPrevFile(int kind)
{
    Guard hold(Lock());
    if (NoSelection())
        return SelectFirstFile(kind);
    if (!listMode || !volume)
        return err::EntryNotFound;
    return volume->SelectPrevFile(selection, kind, &selectionFlags);
}

// Creates the folder under the current one, adds it to the file list and selects it. The return
// value tells of the creation alone, so trouble with the list or the selection does not turn a
// folder that exists into a failure.
err::Code MorvaDirExplorerSCSI::CreateDirectory(const char *name, int kind)
{
    Guard hold(Lock());
    if (!name || !*name)
        return err::BadValue;
    if (!volume)
        return err::NoVolume;
    // Brings currentPath up to date with the volume before the new path is built from it.
    char *cur = nullptr;
    (void)GetCurrentDirPath(cur);  // null on failure, checked below
    std::string path = std::string(currentPath) + "/" + name;
    // Paths of kTextSize characters or more are refused before the disk is touched.
    if (path.size() >= size_t(kTextSize))
        return err::BadValue;
    if (volume->IsFile(path.c_str(), 0x20))
        return err::FileExists;
    err::Code status = volume->CreateDir(path.c_str(), 0, true);
    if (status == 0 && theFileSystem) {
        char text[1024];
        // The list keeps paths with a drive prefix: folder "A" and name "NEW" on drive C become
        // "C:A/NEW", and on a network drive "N:A/NEW".
        if (FileSystem::IsNetworkDrive(volume->VolumeID()))
            snprintf(text, sizeof text, "N:%s", path.c_str());
        else
            snprintf(text, sizeof text, "%c:%s", volume->DriveLetter(), path.c_str());
        // The folder stands either way; only the browser's list lacks it.
        if (err::Code rc = theFileSystem->AddEntry(theFileSystem->FileList(volume->VolumeID()), text, 1, 0, 1,
                                                   CFileManagementData::kValidDir, 0, 0))
            RTXDebug::Printf("%s not listed [%s]", text, ErrorText(rc));
        (void)SelectDirectory(name, kind);  // a listing failure is logged above
    }
    return status;
}

// oldName is taken relative to currentPath, while newName goes to the volume as given, with no
// folder put before it.
err::Code MorvaDirExplorerSCSI::RenameFile(const char *oldName, const char *newName)
{
    Guard hold(Lock());
    if (!volume)
        return err::NoVolume;
    std::string path = std::string(currentPath) + "/" + (oldName ? oldName : "");
    if (path.size() >= size_t(kTextSize))
        return err::BadValue;
    return volume->RenameFile(path.c_str(), newName);
}

// The name is taken relative to currentPath, which is used as it stands and not refreshed from the
// volume first.
err::Code MorvaDirExplorerSCSI::RemoveFile(const char *name)
{
    Guard hold(Lock());
    if (!volume)
        return err::NoVolume;
    std::string path = std::string(currentPath) + "/" + (name ? name : "");
    if (path.size() >= size_t(kTextSize))
        return err::BadValue;
    return volume->RemoveFile(path.c_str());
}

// Moving is not offered by this browser: the names are ignored and nothing on the volume changes.
err::Code MorvaDirExplorerSCSI::MoveFile(const char *, const char *) { return err::EntryNotFound; }
