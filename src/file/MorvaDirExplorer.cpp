// MorvaDirExplorer: the host-folder browser (walk, selection, folder moves,
// changes in the current folder, path queries and the saved position). The
// data sets and the debug dump are in MorvaDirExplorerDataSets.cpp.
#include "file/MorvaDirExplorer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "util/NonAnsi.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A UTF-8 text in the single-byte set, for log lines.
std::string Shown(const char *text)
{
    char out[1024] = "";
    // The last byte of out is kept back, so at most 1023 bytes of text are offered to the
    // conversion. A text that cannot be converted is shown as its raw UTF-8, and a null one as an
    // empty string, so a log call can pass either.
    long room = sizeof out - 1;
    if (!text || FileSystem::ConvertFromUTF8(text, out, &room) != 0)
        return text ? text : "";
    return out;
}

// Null, "" and "." are alike here: none names a folder of its own, and the callers then put the
// mount path in its place.
bool IsDotOrEmpty(const char *p) { return !p || !*p || std::strcmp(p, ".") == 0; }

}  // namespace

MorvaDirExplorer::MorvaDirExplorer(int id) : volumeID(id) {}
MorvaDirExplorer::~MorvaDirExplorer() = default;

err::Code MorvaDirExplorer::Put(char *buffer, const std::string &text)
{
    // The terminator needs a byte too: a text of 255 bytes copies 256 and fills the buffer, while
    // one of 256 bytes is refused.
    if (text.size() >= size_t(kTextSize))
        return err::BadValue;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return err::NoError;
}

// ------------------------------------------------------------ initialisation

err::Code MorvaDirExplorer::InitExplorer(const char *current, const char *mount, FileVolume *v, int m)
{
    Guard hold(lock);
    initStatus = err::NoError;
    mode = m;
    if (!current)
        current = "";
    if (!mount)
        mount = "";
    if (Put(currentPath, current) != 0)
        initStatus = err::BadValue;
    // An empty mount skips this block, so mountPath and mountDir keep their earlier values.
    // InitRestore's fallback call with two empty paths therefore still has the old top to return
    // to. A current path that did not fit skips it as well, and the later steps test initStatus
    // for that.
    if (*mount && initStatus == 0) {
        initStatus = Put(mountPath, mount);
        if (initStatus == 0)
            initStatus = err::ToCode(mountDir.SetTo(mount));
    }
    // For example, current "" with mount "/boot" lists "/boot", while current "/boot/a" lists
    // itself.
    const char *listFolder = IsDotOrEmpty(current) ? mount : current;
    volume = v;
    if (volume) {
        volume->ClearFileListEntries();
        // List mode is off until a folder has been loaded, so that no selection step asks the
        // volume about an empty list. Without a volume the flag is left as it is, and the steps
        // test the volume pointer beside it.
        listMode = false;
        if (!*listFolder) {
            RTXDebug::Printf("***InitExplorer %c: No dirPath", volume->DriveLetter());
        } else {
            volume->LoadFileListEntries(listFolder, 0, 0);
            volume->SetFileListIter();
            listMode = true;
            RTXDebug::Printf("Sort directories for drive %c:", volume->DriveLetter());
        }
    }
    if (initStatus == 0) {
        if (InitCurrentDir(current, mount) != 0) {
            // The browser goes to its top, as a new volume's browser does:
            // for the log only.
            RTXDebug::LogOnly("MorvaDirExplorer::Init() Could not find currentDir=%s   Using mount dir instead.\n",
                              Shown(current).c_str());
            (void)SelectRootDirectory();  // the top of the volume is always there
        }
        (void)SelectFirstFile(kAnyEntry);  // an empty folder has no selection
        // The first-file step above positions the cursor, but the browser starts with nothing
        // selected. With "." in place SetWorkingEntry answers for the folder itself, so initStatus
        // ends as whether the current folder is open, not as whether it holds entries.
        std::strcpy(selection, ".");
        selectionFlags = 0;
        initStatus = SetWorkingEntry();
    }
    initialised = initStatus == 0 ? 1 : 0;
    // The browser's place, for the log: a browser left without a folder
    // (a volume's top before it mounts) is a normal state, and a dialog
    // that needs one reports its own failure.
    RTXDebug::LogOnly("MorvaDirExplorer: %s %c:%s", initStatus == 0 ? "Initialized" : "Could not initialize",
                      FileSystem::VolumeToLetter(volumeID), Shown(mountPath).c_str());
    return initStatus;
}

// Answers the stored result of the last InitExplorer; nothing is probed again and the argument is
// not used.
err::Code MorvaDirExplorer::InitCheck(int) { return initStatus; }

err::Code MorvaDirExplorer::InitCurrentDir(const char *current, const char *mount)
{
    Guard hold(lock);
    std::string cur = current ? current : "", top = mount ? mount : "";
    // The current path must start with the text of the mount path, since the level-by-level
    // opening below begins at the mount path's length. An empty mount accepts any path.
    if (cur.compare(0, top.size(), top) != 0)
        return err::BadValue;
    if (cur.empty() && top.empty())
        return err::ToCode(currentDir.SetTo(cur));
    status_t status = currentDir.SetTo(cur);
    if (status == err::NoError)
        return err::NoError;
    // Open the path level by level from the mount folder down.
    for (size_t i = top.size(); i < cur.size(); ++i) {
        // Opening happens at each slash, on the part before it. With top "/mnt/a" and cur
        // "/mnt/a/b/c", i starts at 6 and opens "/mnt/a", then at 8 opens "/mnt/a/b"; the full
        // path has no slash after it and is opened after the loop. With an empty top, the slash at
        // 0 is skipped because the part before it is empty.
        if (cur[i] != '/' || i == 0)
            continue;
        std::string prefix = cur.substr(0, i);
        status = currentDir.SetTo(prefix);
        // The log words every failure as ENOENT; the cursor's real status is in the returned code.
        RTXDebug::Printf("InitCurrentDir()  currentDir.SetTo( \"%s\" )=%s", Shown(prefix.c_str()).c_str(),
                         strerror(status == err::NoError ? 0 : ENOENT));
        if (status != err::NoError)
            return err::ToCode(status);
        (void)SelectFirstFile(kFoldersOnly);  // an empty folder has no selection
        (void)SelectLastFile(kFoldersOnly);   // an empty folder has no selection
        (void)SetWorkingEntry();              // none in an empty folder
    }
    status = currentDir.SetTo(cur);
    RTXDebug::Printf("InitCurrentDir()  currentDir.SetTo( \"%s\" )=%s", Shown(cur.c_str()).c_str(),
                     strerror(status == err::NoError ? 0 : ENOENT));
    return err::ToCode(status);
}

// Derives workingEntry from the selection: the folder's own path when nothing is selected, else
// the path of the selected entry. If the folder is not open or the entry is not found, the old
// workingEntry stays and the failure is returned.
err::Code MorvaDirExplorer::SetWorkingEntry()
{
    Guard hold(lock);
    if (NoSelection()) {
        if (currentDir.InitCheck() != err::NoError)
            return err::ToCode(currentDir.InitCheck());
        workingEntry = currentDir.Path();
        return err::NoError;
    }
    status_t status = currentDir.FindEntry(selection);
    if (status == err::NoError)
        workingEntry = currentDir.EntryPath(selection);
    return err::ToCode(status);
}

// Closes both cursors but leaves the saved position alone, so InitRestore can use it after a
// remount. A network drive is set up again at once on "/boot" with no volume, which makes its
// steps walk the host folder only. For other drives the volume pointer, the selection and
// initStatus stay as they were.
err::Code MorvaDirExplorer::Unmount()
{
    Guard hold(lock);
    currentDir.Unset();
    mountDir.Unset();
    workingEntry.clear();
    initialised = 0;
    if (FileSystem::IsNetworkDrive(volumeID))
        return InitExplorer("/boot", "/boot", nullptr, 1);
    return err::NoError;
}

// ------------------------------------------------------------------ the walk

bool MorvaDirExplorer::OfKind(const std::string &name, int kind) const
{
    // The kind is looked up at the call, not remembered from the folder read, so an entry that has
    // gone in between is Missing and matches no kind. A kind value outside the enum is treated
    // like kAnyEntry.
    platform::EntryKind k = platform::KindOf(currentDir.EntryPath(name));
    switch (kind) {
    case kFilesOnly: return k == platform::EntryKind::File;
    case kFoldersOnly: return k == platform::EntryKind::Folder;
    default: return k != platform::EntryKind::Missing;
    }
}

// Leaves the cursor just after the entry found, so a following GetNextFile goes on from there.
// When nothing matches, out is unchanged and the cursor's end status is returned. workingEntry is
// not moved.
err::Code MorvaDirExplorer::GetFirstFile(std::string &out, int kind)
{
    currentDir.Rewind();
    std::string name;
    status_t status;
    while ((status = currentDir.GetNextEntry(name)) == err::NoError) {
        if (OfKind(name, kind)) {
            out = name;
            return err::NoError;
        }
    }
    return err::ToCode(status);
}

// Reads to the end and keeps the last name, whatever its kind; SelectLastFile steps back from it
// when the kind is wrong. The cursor is left at the end of the folder.
err::Code MorvaDirExplorer::GetLastFile(std::string &out)
{
    currentDir.Rewind();
    std::string name;
    bool any = false;
    while (currentDir.GetNextEntry(name) == err::NoError) {
        out = name;
        any = true;
    }
    return any ? err::NoError : err::EntryNotFound;
}

// Goes on from where the cursor stands, not from the selection, so callers must have placed the
// cursor first. With wrap set, reaching the end starts again at the first match; a loop around
// such calls needs its own bound, as the end is then no longer reported.
err::Code MorvaDirExplorer::GetNextFile(std::string &out, int kind, bool wrap)
{
    std::string name;
    status_t status;
    while ((status = currentDir.GetNextEntry(name)) == err::NoError) {
        // workingEntry follows the cursor over every entry read, including those the kind test
        // then passes over.
        workingEntry = currentDir.EntryPath(name);
        if (kind == kFilesOnly && name[0] == 0x07)
            continue;
        if (OfKind(name, kind)) {
            out = name;
            return err::NoError;
        }
    }
    if (wrap)
        return GetFirstFile(out, kind);
    return err::ToCode(status);
}

// Rewinds first, so the result does not depend on the earlier cursor position. On success the next
// GetNextFile gives the entry after target, and workingEntry is target's path. On failure the
// cursor is at the end of the folder.
bool MorvaDirExplorer::StandAfter(const std::string &target)
{
    currentDir.Rewind();
    std::string name;
    while (currentDir.GetNextEntry(name) == err::NoError) {
        workingEntry = currentDir.EntryPath(name);
        if (name == target)
            return true;
    }
    return false;
}

err::Code MorvaDirExplorer::GetPrevFile(const std::string &target, std::string &out, int kind)
{
    // Without this check a target that is not in the folder would never stop the loop below, and
    // the folder's last match would be returned as its predecessor.
    status_t status = currentDir.FindEntry(target);
    if (status != err::NoError)
        return err::ToCode(status);
    // The walk goes forward, so the predecessor is found by reading from the start and keeping the
    // latest match before target. With entries a, b, c and target c, found becomes a, then b, and
    // the loop stops at c. A target with no match before it gives EntryNotFound.
    currentDir.Rewind();
    std::string name, found;
    bool any = false;
    while (currentDir.GetNextEntry(name) == err::NoError) {
        workingEntry = currentDir.EntryPath(name);
        if (name == target)
            break;
        if (kind == kFilesOnly && name[0] == 0x07)
            continue;
        if (OfKind(name, kind)) {
            found = name;
            any = true;
        }
    }
    if (!any)
        return err::EntryNotFound;
    // The loop left the cursor after target. It is moved back to just after the entry found, so
    // that a step forward from b gives c again and not the entry after c.
    StandAfter(found);
    out = found;
    return err::NoError;
}

err::Code MorvaDirExplorer::GetDirectory(const std::string &target)
{
    status_t status = currentDir.FindEntry(target);
    if (status != err::NoError)
        return err::ToCode(status);
    // The cursor and workingEntry move to the entry before its kind is tested, so a target that is
    // a file is stood on and then refused with BadValue.
    if (!StandAfter(target))
        return err::EntryNotFound;
    return OfKind(target, kFoldersOnly) ? err::NoError : err::BadValue;
}

int MorvaDirExplorer::CountFiles(int kind)
{
    Guard hold(lock);
    // Counting uses the shared cursor and leaves it at the end of the folder. SelectFile relies on
    // this to start its search at the first entry, and the search by letter has to go back to the
    // selection after it.
    currentDir.Rewind();
    std::string name;
    int count = 0;
    while (currentDir.GetNextEntry(name) == err::NoError)
        if (OfKind(name, kind))
            ++count;
    return count;
}

// ------------------------------------------------------------- selections

err::Code MorvaDirExplorer::SelectFirstFile(int kind)
{
    Guard hold(lock);
    std::string name;
    err::Code status = GetFirstFile(name, kind);
    // A name too long for the buffer is treated like an empty folder: the selection falls back to
    // "." and the step reports EntryNotFound.
    if (status == 0 && Put(selection, name) == 0) {
        selectionFlags = 0;
    } else {
        std::strcpy(selection, ".");
        status = err::EntryNotFound;
    }
    // In list mode the volume gets the selection buffer and the flags to fill, and its status
    // replaces that of the host walk, even when the host walk failed. The other selection steps
    // end the same way.
    if (listMode && volume)
        status = volume->SelectFirstFile(selection, kind, &selectionFlags);
    return status;
}

err::Code MorvaDirExplorer::SelectLastFile(int kind)
{
    Guard hold(lock);
    // Serves as a test that an entry of this kind exists; if there is none, the step ends here
    // with that status and the volume's last-file step is not reached.
    err::Code status = SelectFirstFile(kind);
    if (status != 0)
        return status;
    std::string name;
    status = GetLastFile(name);
    if (status == 0 && Put(selection, name) == 0) {
        selectionFlags = 0;
        if (!OfKind(name, kind)) {
            // GetLastFile ignores the kind, so with a folder a followed by a file b, a search for
            // folders gets b and must step back to a. List mode is off during that step, as
            // otherwise the volume would also step back before its own last-file step below.
            bool saved = listMode;
            listMode = false;
            status = SelectPrevFile(kind);
            listMode = saved;
        }
    }
    if (listMode && volume)
        status = volume->SelectLastFile(selection, kind, &selectionFlags);
    return status;
}

err::Code MorvaDirExplorer::SelectNextFile(int kind, bool wrap)
{
    Guard hold(lock);
    if (NoSelection())
        return SelectFirstFile(kind);
    std::string name;
    // The host step goes on from the cursor. At the end of the folder without wrap, the host walk
    // keeps the old selection and returns the failure.
    err::Code status = GetNextFile(name, kind, wrap);
    if (status == 0 && Put(selection, name) == 0)
        selectionFlags = 0;
    if (listMode && volume)
        status = volume->SelectNextFile(selection, kind, &selectionFlags, wrap);
    return status;
}

err::Code MorvaDirExplorer::SelectPrevFile(int kind)
{
    Guard hold(lock);
    if (NoSelection())
        return SelectFirstFile(kind);
    std::string name;
    // Unlike the step forward, this one finds its place by the selected name. A selection that is
    // no longer in the folder therefore also ends on the first match below.
    err::Code status = GetPrevFile(selection, name, kind);
    if (status == 0 && Put(selection, name) == 0) {
        selectionFlags = 0;
    } else {
        // Stepping back from the first entry stays on it.
        status = GetFirstFile(name, kind);
        // GetFirstFile does not set workingEntry, so StandAfter walks to the same entry again to
        // bring both cursor and workingEntry onto it.
        if (status == 0 && Put(selection, name) == 0) {
            StandAfter(name);
            selectionFlags = 0;
        } else {
            std::strcpy(selection, ".");
        }
    }
    if (listMode && volume)
        status = volume->SelectPrevFile(selection, kind, &selectionFlags);
    return status;
}

err::Code MorvaDirExplorer::SelectNextFile(char letter, int kind)
{
    Guard hold(lock);
    // The count also bounds the loop below, which wraps and would otherwise go round for ever when
    // no name matches. With apple, bob and cat, apple selected and letter "A", the steps are bob,
    // cat, apple, so apple is selected again.
    int count = CountFiles(kind);
    err::Code status = err::EntryNotFound;
    if (count > 0) {
        // Counting left the cursor at the end, so it goes back to the selection to make repeated
        // presses of a letter move on to the next match. With nothing selected it stays at the end
        // and the first step wraps to the start.
        if (!NoSelection())
            StandAfter(selection);
        // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
        // behaviour is undefined. Case is ignored, and just the first byte of a name is compared.
        const int wanted = tolower((unsigned char)letter);
        std::string name;
        for (int i = 0; i < count; ++i) {
            if (GetNextFile(name, kind, true) != 0)
                break;
            if (tolower((unsigned char)name[0]) == wanted && Put(selection, name) == 0) {
                selectionFlags = 0;
                status = err::NoError;
                break;
            }
        }
    }
    if (count > 0 && listMode && volume)
        status = volume->SelectNextFile(selection, letter, kind, &selectionFlags);
    return status;
}

err::Code MorvaDirExplorer::SelectFile(const char *wanted, int kind)
{
    Guard hold(lock);
    // Must come first: comparing a std::string with a null pointer below would be undefined.
    if (!wanted)
        return err::BadValue;
    // After counting, the cursor is at the end, so the first wrapping step gives the first match
    // and count steps cover the folder once. Names must match exactly, including case. If the host
    // walk finds nothing, the selection is unchanged.
    int count = CountFiles(kind);
    err::Code status = err::EntryNotFound;
    std::string name;
    for (int i = 0; i < count; ++i) {
        if (GetNextFile(name, kind, true) != 0)
            break;
        if (name == wanted && Put(selection, name) == 0) {
            selectionFlags = 0;
            status = err::NoError;
            break;
        }
    }
    if (listMode && volume)
        status = volume->SelectFile(selection, wanted, kind, &selectionFlags);
    return status;
}

err::Code MorvaDirExplorer::SelectRootDirectory()
{
    Guard hold(lock);
    std::strcpy(selection, ".");
    selectionFlags = 0;
    // Both buffers have the same size, so the copy fits.
    std::strcpy(currentPath, mountPath);
    // With no open mount folder the current folder is closed too, rather than left on a folder
    // below a top that has gone. Later steps then see the failure in currentDir.InitCheck, since
    // this method itself reports success in either case.
    if (mountDir.InitCheck() == err::NoError)
        currentDir.SetTo(mountDir.Path());
    else
        currentDir.Unset();
    currentDir.Rewind();
    (void)SetWorkingEntry();  // none in an empty folder
    // The list is emptied and not loaded again; a caller that wants the root's entries uses
    // OpenRootDirectory, which has the volume load them.
    if (listMode && volume)
        volume->ClearFileListEntries();
    return err::NoError;
}

err::Code MorvaDirExplorer::OpenRootDirectory()
{
    Guard hold(lock);
    err::Code status = SelectRootDirectory();
    selection[0] = 0;
    selectionFlags = 0;
    if (listMode && volume) {
        status = volume->OpenCurrentDirectory(currentPath, selection, &selectionFlags);
        // The volume loads the root's list and answers "."; the root stays
        // shown as "".
        selection[0] = 0;
    }
    return status;
}

err::Code MorvaDirExplorer::SelectDirectory(const char *name, int kind)
{
    Guard hold(lock);
    const char *listFolder = IsDotOrEmpty(currentPath) ? mountPath : currentPath;
    std::strcpy(selection, ".");
    selectionFlags = 0;
    // The host lookup requires a folder whatever kind says; kind is used just for the volume's
    // list. A null name leaves "." selected and gives BadValue.
    err::Code status = name ? GetDirectory(name) : err::BadValue;
    if (status == 0 && Put(selection, name) != 0)
        status = err::BadValue;
    if (listMode && volume) {
        // The list is read again before the search, so a folder that CreateDirectory has just made
        // can be found in it. SelectFile's status then replaces that of the host lookup.
        volume->ClearFileListEntries();
        volume->LoadFileListEntries(listFolder, 0, 0);
        volume->SetFileListIter();
        if (!IsDotOrEmpty(name))
            status = SelectFile(name, kind);
    }
    return status;
}

// ------------------------------------------------------------ folder moves

err::Code MorvaDirExplorer::OpenCurrentDirectory()
{
    Guard hold(lock);
    if (NoSelection())
        return err::EntryNotFound;
    // A selection that is not a folder, or a folder that cannot be opened, moves nothing and still
    // gives NoError from the host walk. In list mode the volume is called in these cases too, and
    // its status is returned.
    err::Code status = err::NoError;
    std::string entry = currentDir.EntryPath(selection);
    if (platform::KindOf(entry) == platform::EntryKind::Folder) {
        // The joined length is tested before anything moves, so the cursor cannot enter a folder
        // whose path currentPath could not hold. A path of 250 bytes with a name of 4 makes 255
        // and fits; a name of 5 is refused.
        std::string joined = std::string(currentPath) + "/" + selection;
        if (joined.size() >= size_t(kTextSize))
            return err::BadValue;
        // A second cursor tries the folder first, so currentDir stays on the old folder if the
        // opening fails.
        platform::FolderCursor inside;
        if (inside.SetTo(entry) == err::NoError) {
            currentDir = inside;
            (void)Put(currentPath, joined);  // Put only copies; it cannot fail here
            std::strcpy(selection, ".");
            selectionFlags = 0;
            // If workingEntry lies deeper inside the opened folder, the child on the way to it
            // becomes the selection, so a walk down can retrace an earlier path. Otherwise
            // workingEntry becomes the opened folder.
            if (SelectDefaultLeaf() != 0)
                (void)SetWorkingEntry();  // none in an empty folder
        }
    }
    if (IsDotOrEmpty(currentPath))
        std::strcpy(currentPath, mountPath);
    if (listMode && volume)
        status = volume->OpenCurrentDirectory(currentPath, selection, &selectionFlags);
    return status;
}

err::Code MorvaDirExplorer::SelectDefaultLeaf()
{
    Guard hold(lock);
    // Needs a workingEntry that is a folder inside the current one; anything else gives BadValue
    // and leaves the selection as it was.
    if (workingEntry.empty() || !currentDir.Contains(workingEntry) ||
        platform::KindOf(workingEntry) != platform::EntryKind::Folder)
        return err::BadValue;
    std::string rest = workingEntry.substr(currentDir.EntryPath("").size());
    // Just the first level below the current folder is taken: a rest of "a/b" gives "a". A rest
    // without a slash is used whole, as find then answers npos.
    std::string child = rest.substr(0, rest.find('/'));
    if (child.empty() || !OfKind(child, kFoldersOnly) || Put(selection, child) != 0)
        return err::BadValue;
    selectionFlags = 0;
    return err::NoError;
}

err::Code MorvaDirExplorer::OpenParentDirectory()
{
    Guard hold(lock);
    std::string path = currentPath;
    // For "/boot/a/b" the parent is "/boot/a" and the child "b". A path with no slash is all
    // child, and its empty parent is replaced by the mount path.
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string child = slash == std::string::npos ? path : path.substr(slash + 1);
    if (IsDotOrEmpty(parent.c_str()))
        parent = mountPath;
    (void)Put(currentPath, parent);  // Put only copies; it cannot fail here
    workingEntry = currentDir.Path();
    // The mount folder is the upper limit. There, or with no folder open, the root is opened
    // instead, which also sets currentPath back to the mount path over the parent stored above.
    if (currentDir.SameFolder(mountDir) || currentDir.InitCheck() != err::NoError)
        return OpenRootDirectory();
    // The name must be read before currentDir moves up, because it is what gets selected in the
    // parent: going up leaves the user on the folder just left.
    std::string left = currentDir.Name();
    platform::FolderCursor up;
    err::Code status = err::ToCode(up.SetTo(currentDir.Parent()));
    if (status == err::NoError) {
        currentDir = up;
        (void)Put(selection, left);  // Put only copies; it cannot fail here
        selectionFlags = 0;
        status = StandAfter(left) ? err::NoError : err::EntryNotFound;
    }
    // The volume is given the parent's path to show and the child's name to select in it.
    if (listMode && volume)
        status = volume->SetToParentDir(selection, parent.c_str(), child.c_str(), &selectionFlags);
    return status;
}

bool MorvaDirExplorer::IsMountDir() const { return currentDir.SameFolder(mountDir); }

bool MorvaDirExplorer::IsDirectory() const
{
    if (NoSelection() || !selection[0])
        return false;
    // The host is asked at the call, not selectionFlags, so the answer also holds outside list
    // mode, where the host steps set those flags to 0.
    return platform::KindOf(currentDir.EntryPath(selection)) == platform::EntryKind::Folder;
}

// ------------------------------------------------ changes in the folder

namespace {
// A name the browser may make or give inside its folder: never "." or
// "..", which would name the folder itself or the one above it.
bool IsDotName(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The host path of a browser change, through the home's one check; false
// (logged) when the path leaves the unit's home.
bool ChangeHostPath(const std::string &path, std::string *host)
{
    // LastLink::Keep matters to RemoveFile, which tests the final path with lstat and needs a link
    // there to be still a link.
    if (platform::ConfineToHome(path, platform::LastLink::Keep, host) == platform::Confined::Inside)
        return true;
    RTXDebug::Printf("Path %s refused: it leaves the volume\n", path.c_str());
    return false;
}
}  // namespace

err::Code MorvaDirExplorer::CreateDirectory(const char *name, int kind)
{
    Guard hold(lock);
    // A slash would let the name reach into another folder, so just a single plain name is taken,
    // and a current folder must be open.
    if (!name || !*name || std::strchr(name, '/') || IsDotName(name) || currentDir.InitCheck() != err::NoError)
        return err::BadValue;
    std::string path = currentDir.EntryPath(name), host;
    // The path must also fit currentPath, or the new folder could be made but not entered.
    if (path.size() >= size_t(kTextSize))
        return err::BadValue;
    if (!ChangeHostPath(path, &host))
        return err::PermissionDenied;
    // An existing entry of that name makes mkdir fail, so nothing is replaced. The mode is further
    // reduced by the process's umask.
    if (::mkdir(host.c_str(), 0755) != 0)
        return err::ToCode(platform::StatusFromErrno(errno));
    (void)SelectDirectory(name, kind);  // the folder is made; selecting it is the browser's place only
    return err::NoError;
}

err::Code MorvaDirExplorer::MoveFile(const char *name, const char *destination)
{
    Guard hold(lock);
    platform::FolderCursor target;
    // The destination is opened as a folder before the name is looked at, so a bad destination is
    // reported even when the source is not there.
    err::Code status = destination ? err::ToCode(target.SetTo(destination)) : err::BadValue;
    if (status != err::NoError)
        return status;
    // A name that is null, a dot name or not in the folder counts as nothing to move and gives
    // NoError, unlike in RenameFile and RemoveFile.
    if (!name || IsDotName(name) || currentDir.FindEntry(name) != err::NoError)
        return err::NoError;
    std::string to = target.EntryPath(name), hostFrom, hostTo;
    if (to.size() >= size_t(kTextSize))
        return err::BadValue;
    if (!ChangeHostPath(currentDir.EntryPath(name), &hostFrom) || !ChangeHostPath(to, &hostTo))
        return err::PermissionDenied;
    // RENAME_NOREPLACE makes the kernel refuse, in the same step, a target that already exists; a
    // separate test beforehand would leave a gap. A rename cannot cross file systems, so such a
    // move fails and nothing is copied.
    if (::renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) != 0)
        return err::ToCode(platform::StatusFromErrno(errno));
    return err::NoError;
}

err::Code MorvaDirExplorer::RenameFile(const char *oldName, const char *newName)
{
    Guard hold(lock);
    if (!oldName || IsDotName(oldName) || currentDir.FindEntry(oldName) != err::NoError)
        return err::EntryNotFound;
    // A slash in the new name would turn the rename into a move to another folder. The old name is
    // tested first, so when both are bad the answer is EntryNotFound.
    if (!newName || !*newName || std::strchr(newName, '/') || IsDotName(newName))
        return err::BadValue;
    std::string to = currentDir.EntryPath(newName), hostFrom, hostTo;
    if (to.size() >= size_t(kTextSize))
        return err::BadValue;
    if (!ChangeHostPath(currentDir.EntryPath(oldName), &hostFrom) || !ChangeHostPath(to, &hostTo))
        return err::PermissionDenied;
    // An existing target is refused, and that includes the old name given again. The selection is
    // not changed here: a caller that had the entry selected must select the new name itself.
    if (::renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) != 0)
        return err::ToCode(platform::StatusFromErrno(errno));
    return err::NoError;
}

err::Code MorvaDirExplorer::RemoveFile(const char *name)
{
    Guard hold(lock);
    if (!name || IsDotName(name) || currentDir.FindEntry(name) != err::NoError)
        return err::EntryNotFound;
    std::string path = currentDir.EntryPath(name), host;
    if (path.size() >= size_t(kTextSize))
        return err::BadValue;
    if (!ChangeHostPath(path, &host))
        return err::PermissionDenied;
    struct stat sb;
    // A link goes itself (lstat), never the folder it names.
    bool folder = ::lstat(host.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    // rmdir removes an empty folder and fails on one with entries, so nothing is deleted
    // recursively. If lstat failed, unlink is tried and its error is the one reported. The
    // selection is left as it was.
    int rc = folder ? ::rmdir(host.c_str()) : ::unlink(host.c_str());
    return err::ToCode(rc == 0 ? 0 : platform::StatusFromErrno(errno));
}

err::Code MorvaDirExplorer::AddFile(char *path)
{
    Guard hold(lock);
    if (!path || !theFileSystem)
        return err::BadValue;
    // The file is made either way; a list without it shows in the selection below.
    if (err::Code rc = theFileSystem->AddEntry(theFileSystem->FileList(volumeID), path, 1, 0, 1,
                                               CFileManagementData::kValidDir, 0, 0))
        RTXDebug::Printf("%s not listed [%s]", path, ErrorText(rc));
    char name[256] = "", ext[256] = "";
    // Name and extension are joined again to get the last part of the path, so "/a/DSET01.TXT"
    // selects "DSET01.TXT". The result returned is that of this selection, not of the listing
    // above.
    _splitpath(path, nullptr, nullptr, name, ext);
    return SelectFile((std::string(name) + ext).c_str(), kAnyEntry);
}

// ------------------------------------------------------------ path queries

err::Code MorvaDirExplorer::GetSelectionName(char *&out)
{
    // This is the live buffer, not a copy: its text changes with the next selection step, and
    // writing through it changes the selection, as InitSave does.
    out = selection;
    return err::NoError;
}

err::Code MorvaDirExplorer::GetConvertedName(char *&out)
{
    Guard hold(lock);
    long room = kTextSize - 1;
    // Emptied first, so that an earlier name is not handed out if the conversion writes nothing.
    convertedName[0] = 0;
    err::Code status = FileSystem::ConvertFromUTF8(selection, convertedName, &room);
    out = convertedName;
    return status;
}

err::Code MorvaDirExplorer::GetSelectionLongName(char *&out)
{
    Guard hold(lock);
    // Both buffers hold kTextSize bytes, so the copy fits. Unlike GetSelectionName's result, it
    // stays the same through later selection steps until this is called again.
    std::strcpy(longName, selection);
    out = longName;
    return err::NoError;
}

err::Code MorvaDirExplorer::GetCurrentDirName(char *&out)
{
    Guard hold(lock);
    // Set before the checks, so the caller has a valid pointer even when an error is returned. The
    // other getters here follow the same order, and InitSave and GetParentDirName count on it.
    out = currentDirName;
    if (initStatus != 0) {
        RTXDebug::Printf("GetCurrentDirName error: initstat %d", initStatus);
        return initStatus;
    }
    if (currentDir.InitCheck() != err::NoError) {
        currentDirName[0] = 0;
        return err::ToCode(currentDir.InitCheck());
    }
    return Put(currentDirName, currentDir.Name());
}

err::Code MorvaDirExplorer::GetCurrentDirPath(char *&out)
{
    Guard hold(lock);
    out = currentPath;
    if (initStatus != 0)
        return initStatus;
    // This is more than a read: currentPath is rewritten from the cursor, or emptied when no
    // folder is open, so the steps that build on currentPath see the change.
    if (currentDir.InitCheck() != err::NoError) {
        currentPath[0] = 0;
        return err::ToCode(currentDir.InitCheck());
    }
    return Put(currentPath, currentDir.Path());
}

err::Code MorvaDirExplorer::GetMountDirName(char *&out)
{
    Guard hold(lock);
    out = mountDirName;
    if (mountDir.InitCheck() != err::NoError) {
        mountDirName[0] = 0;
        return err::ToCode(mountDir.InitCheck());
    }
    return Put(mountDirName, mountDir.Name());
}

err::Code MorvaDirExplorer::GetMountDirPath(char *&out)
{
    Guard hold(lock);
    out = mountPath;
    // With the mount folder closed, as after Unmount, the call empties mountPath itself, and
    // SelectRootDirectory would then copy that empty path.
    if (mountDir.InitCheck() != err::NoError) {
        mountPath[0] = 0;
        return err::ToCode(mountDir.InitCheck());
    }
    return Put(mountPath, mountDir.Path());
}

err::Code MorvaDirExplorer::GetWorkingName(char *&out)
{
    Guard hold(lock);
    out = workingName;
    // "/vol/a/b" gives "b"; an entry without a slash is given whole, and an unset one gives "".
    size_t slash = workingEntry.rfind('/');
    return Put(workingName, slash == std::string::npos ? workingEntry : workingEntry.substr(slash + 1));
}

err::Code MorvaDirExplorer::GetWorkingPath(char *&out)
{
    Guard hold(lock);
    out = workingPath;
    return Put(workingPath, workingEntry);
}

err::Code MorvaDirExplorer::GetParentDirName(char *&out)
{
    Guard hold(lock);
    char *path = nullptr;
    err::Code status = GetCurrentDirPath(path);
    out = parentDirName;
    parentDirName[0] = 0;
    std::string p = path;
    size_t last = p.rfind('/');
    // For "/boot/a/b" last is 7 and before is 5, so the one byte at 6, "a", is the parent. "/boot"
    // has its last slash at 0 and gives "", and the test for last > 0 also keeps last - 1 from
    // wrapping round.
    if (last != std::string::npos && last > 0) {
        size_t before = p.rfind('/', last - 1);
        if (before != std::string::npos)
            (void)Put(parentDirName, p.substr(before + 1, last - before - 1));  // Put only copies; it cannot fail here
    }
    return status;
}

err::Code MorvaDirExplorer::GetCurrentRelativeDirPath(char *&out)
{
    Guard hold(lock);
    char *current = nullptr, *top = nullptr;
    err::Code status = GetCurrentDirPath(current);
    (void)GetMountDirPath(top);  // null on failure, checked below
    out = currentPath;
    // With mount "/boot", the path "/boot/a/b" gives "a/b" and "/boot" gives "". The result points
    // into currentPath and is not a copy, so it lasts until that buffer next changes.
    size_t n = std::strlen(mountPath);
    if (std::strncmp(currentPath, mountPath, n) != 0)
        return err::BadValue;
    out = currentPath + n;
    if (*out == '/')
        ++out;
    return status;
}

// ----------------------------------------------------------- saved position

err::Code MorvaDirExplorer::InitSave()
{
    Guard hold(lock);
    char *cur = nullptr, *top = nullptr, *sel = nullptr;
    // All three are read (each hands out its buffer even when it fails);
    // the status is the first failure's own code, never a blend of two.
    err::Code status = GetCurrentDirPath(cur);
    if (err::Code rc = GetMountDirPath(top); status == err::NoError)
        status = rc;
    if (err::Code rc = GetSelectionName(sel); status == err::NoError)
        status = rc;
    if (!cur || !top || !sel)
        return status;
    // sel is the selection buffer itself, so this turns "." into "" in the browser as well as in
    // the saved text. InitRestore reads an empty saved selection as a folder to reopen with
    // nothing to select.
    if (std::strcmp(sel, ".") == 0)
        sel[0] = 0;
    // An unchanged position is not stored again, which also keeps repeated calls from filling the
    // log.
    if (hasSaved && savedCurrentPath == cur && savedMountPath == top && savedSelection == sel)
        return status;
    savedCurrentPath = cur;
    savedMountPath = top;
    savedSelection = sel;
    hasSaved = true;
    RTXDebug::Printf("Set Path %s/%s", Shown(savedCurrentPath.c_str()).c_str(), Shown(savedSelection.c_str()).c_str());
    return status;
}

err::Code MorvaDirExplorer::InitRestore(FileVolume *v)
{
    Guard hold(lock);
    if (!v)
        v = volume;
    if (!hasSaved || savedSelection == ".") {
        RTXDebug::Printf("Restore Path: nothing to restore");
        InitClear();
        (void)InitExplorer("", "", v, 1);  // the browser's place only: it logs a failure
        return err::EntryNotFound;
    }
    std::string cur = savedCurrentPath, top = savedMountPath, sel = savedSelection;
    err::Code status = InitExplorer(cur.c_str(), top.c_str(), v, 1);
    // InitExplorer can succeed on the mount folder when the saved folder is gone. A saved entry
    // that cannot be selected makes the whole restore fail, even though a folder is open.
    if (status == 0 && !sel.empty())
        status = SelectFile(sel.c_str(), kAnyEntry);
    RTXDebug::Printf("Restore Path %s/%s stat %x", Shown(cur.c_str()).c_str(), Shown(sel.c_str()).c_str(),
                     unsigned(status));
    // On success the position is saved afresh, as the browser may have ended on the mount folder
    // and not on the saved one. On failure the saved position is dropped and the browser starts
    // over, but the caller still gets the failure code.
    if (status == 0) {
        (void)InitSave();         // the place is kept for the next look; nothing to report
        (void)SetWorkingEntry();  // none in an empty folder
    } else {
        InitClear();
        (void)InitExplorer("", "", v, 1);  // the browser's place only: it logs a failure
    }
    return status;
}

void MorvaDirExplorer::InitClear()
{
    Guard hold(lock);
    hasSaved = false;
    savedCurrentPath.clear();
    savedMountPath.clear();
    savedSelection.clear();
    RTXDebug::Printf("Clear Path");
    // Without an open mount folder the current folder stays as it is. List mode goes off below, so
    // steps use just the host walk until InitExplorer loads a list again.
    if (mountDir.InitCheck() == err::NoError)
        currentDir.SetTo(mountDir.Path());
    std::strcpy(selection, ".");
    listMode = false;
    selectionFlags = 0;
}
