/*
 * Gives access to files on the host's own file system through the FileVolume interface, by path
 * and without clusters or sectors of its own. Opening, closing, creating, removing, renaming and
 * making a folder do real work, and each holds the FileSystem semaphore for the whole call.
 * FileOpen and FileClose are a pair: the first hands out a heap-allocated buffer object, the
 * second closes and deletes it. IsFile and FileSize query the host without taking the semaphore.
 * The remaining operations mostly return fixed answers and leave the disk alone.
 */
#include "file/HostVolume.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "file/BeDirEntry.h"
#include "file/FileBuffer.h"
#include "rtx/ErrorCodes.h"
#include "file/FileSystem.h"
#include "model/FileID.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "rtx/RTXSemaphore.h"

HostVolume::HostVolume(int id, int type) : FileVolume(id, type)
{
    // Called for its effect on capacity, which becomes -1 for unknown; the error it returns
    // doesn't stop construction.
    GetCapacity();
}

HostVolume::~HostVolume() = default;

// ------------------------------------------------------ capacity and state

int HostVolume::GetCapacity()
{
    // Without the platform volume object or a device the size is unknown.
    capacity = -1;
    return err::NoVolume;
}

long long HostVolume::FreeBytes() { return -1; }
unsigned long HostVolume::FreeKBytes(int) { return 0; }

bool HostVolume::IsMounted() const
{
    // The network volume counts as mounted whatever its type; another volume needs a type other
    // than -1.
    return volumeID == kNetworkVolumeID || fileSysType != -1;
}

// Tests the type alone, so the exemption that IsMounted makes for the network volume doesn't apply
// here.
int HostVolume::Mount(int) { return fileSysType == -1 ? err::NoVolume : 0; }
void HostVolume::Dump() const {}
int HostVolume::TransferSystem(const char *) { return 0; }
int HostVolume::TransferSystem(const FileImage *) { return 0; }
int HostVolume::Unmount(int) { return 0; }
int HostVolume::Update(int) { return 0; }
bool HostVolume::IsDirty() const { return false; }
int HostVolume::CheckIntegrity(Fault *) { return 0; }

// -------------------------------------------------------------------- files

int HostVolume::GetFileBuffer(FileBuffer **out, const char *path, int mode, bool, bool)
{
    // Clearing the output before the path test means a caller that gets an error back finds null
    // there, not a stale pointer.
    if (!out)
        return err::NoMemory;
    *out = nullptr;
    if (!path)
        return err::FileNotFound;
    *out = new (std::nothrow) BeOSFileBuffer(path, mode);
    // The buffer is only constructed here, not opened; FileOpen does that next. The nothrow form
    // turns a failed allocation into a null pointer and so into an error code.
    return *out ? 0 : err::NoMemory;
}

// If Open fails, the new buffer object stays in the output and still belongs to the caller. After
// a failure in GetFileBuffer there is no object, which is why Open runs only on status 0.
int HostVolume::FileOpen(FileBuffer **out, const char *path, int mode, bool longName, bool ftp)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    int status = GetFileBuffer(out, path, mode, longName, ftp);
    if (status == 0)
        status = (*out)->Open(false);
    return status;
}

int HostVolume::FileClose(FileBuffer *file)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    // This test comes before the null test, so even a null file gives NoVolume when nothing is
    // mounted. The file is then neither closed nor deleted.
    if (!IsMounted()) {
        RTXDebug::Printf("*** HostVolume::FileClose:  NO VOLUME MOUNTED! ***");
        return err::NoVolume;
    }
    if (!file)
        return 0;
    // The mode must be read now, because the object is gone by the time it decides whether to call
    // Update.
    int mode = file->Mode();
    int status = file->Close();
    // A failed close keeps the object alive and in the caller's hands; only a successful one
    // deletes it.
    if (status != 0)
        return status;
    delete file;
    if (mode == FileBuffer::kWrite || mode == FileBuffer::kReadWrite)
        return Update(0);
    return 0;
}

namespace {
// The program-wide code for a host failure of a file operation.
int FileCode(long exceptionCode, int otherwise)
{
    // Example: CreateFile on an existing name gets EntryExists and returns DuplicateFilename,
    // while a code not listed here becomes the caller's fallback, FileWriteError in both uses.
    switch (exceptionCode) {
    case exc::EntryNotFound: return err::FileNotFound;
    case exc::EntryExists: return err::DuplicateFilename;
    default: return otherwise;
    }
}
}  // namespace

int HostVolume::CreateFile(const char *path, unsigned char)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path)
        return err::FileNotFound;
    try {
        // The entry object is needed only for the effect of opening it with the create flag, and
        // it is destroyed at the end of the try block. The fail-if-exists flag keeps an existing
        // file from being taken over.
        BeDirEntry file(path, kOpenWriteOnly | kOpenCreate | kOpenFailIfExists);
    } catch (const RTXException &e) {
        return FileCode(e.Code(), err::FileWriteError);
    }
    return 0;
}

int HostVolume::ReserveFile(const char *, long long) { return 0; }

int HostVolume::RemoveFile(const char *path)
{
    // Held across both the existence test and the removal, so another operation that takes the
    // same semaphore can't come between them.
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path)
        return err::FileNotFound;
    int status = 0;
    try {
        if (!BeDirEntry::FileExists(path))
            status = err::FileNotFound;
        else
            BeDirEntry::Remove(path);
    } catch (const std::exception &) {
        // The cause of the exception is not passed on: the caller sees FileNotFound, the same code
        // as for a missing file.
        RTXDebug::Printf("remove: caught error");
        status = err::FileNotFound;
    }
    if (status == 0)
        Printf(FILESYS_DebugFlag, "Delete %c:%s", driveLetter, path);
    else
        RTXDebug::Printf("Delete %c:%s failed with error code %d", driveLetter, path, status);
    return status;
}

int HostVolume::RenameFile(const char *from, const char *to)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!from || !to || !*to)
        return err::FileNotFound;
    // A bare name renames within the folder of `from`.
    std::string target = to;
    // Example: from "/a/b.txt" and to "c.txt" give "/a/c.txt", since the part up to and including
    // the last slash is kept. A target that contains a slash is used as it stands, and if neither
    // has one the bare name is used.
    if (target.find('/') == std::string::npos) {
        std::string source = from;
        size_t slash = source.rfind('/');
        if (slash != std::string::npos)
            target = source.substr(0, slash + 1) + target;
    }
    if (!BeDirEntry::FileExists(from))
        return err::FileNotFound;
    try {
        BeDirEntry::Rename(from, target.c_str());
    } catch (const RTXException &e) {
        return FileCode(e.Code(), err::FileWriteError);
    }
    return Update(1);
}

int HostVolume::MoveFile(const char *, const char *) { return err::FileNotFound; }
int HostVolume::AttribFile(const char *, unsigned char, int) { return err::FileNotFound; }
int HostVolume::CopyFile(const char *, const Directory *, const DirEntry *, ProgressReporter *) { return err::FileWriteError; }
int HostVolume::CopyFile(const char *, const Directory *, const DirEntry *, long long, long long, ProgressReporter *) { return err::FileWriteError; }
int HostVolume::LoadFile(const char *, unsigned char **data, unsigned long *size)
{
    // Both outputs are cleared, and either pointer may be null, so the caller is left with no
    // stale data or size to use.
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    return err::FileNotFound;
}
int HostVolume::LoadFile(const char *, FileImage *, int) { return 0; }
int HostVolume::RebuildFile(const FileImage *) { return 0; }
int HostVolume::CopyMorvaFileToHost(const char *, const char *, ProgressReporter *) { return err::FileWriteError; }

// ------------------------------------------------ directories and matching

int HostVolume::CreateDir(const char *path, int, bool)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path)
        return err::DirectoryNotFound;
    // A host failure, such as a name that already exists, comes back as the status made from
    // errno. The mode 0755 is further limited by the process's umask.
    if (::mkdir(platform::MapPath(path).c_str(), 0755) != 0)
        return platform::StatusFromErrno(errno);
    return 0;
}

int HostVolume::RemoveDir(const char *, int, bool) { return err::DirectoryNotFound; }
Directory *HostVolume::LoadDir(const char *) { return nullptr; }
int HostVolume::ChangeDir(const char *) { return err::DirectoryNotFound; }
int HostVolume::CopyDir(const char *, const char *, int, ProgressReporter *)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    return 0;
}
int HostVolume::CountEntries(const char *, int *, int *, long long *, int) { return err::DirectoryNotFound; }
int HostVolume::CountMatches(char *, int *) { return err::DirectoryNotFound; }
// Even a mounted volume answers -1, so a pattern search never starts here; NoVolume tells the
// unmounted case apart.
int HostVolume::InitFindFirst(DirMatch *, const char *, unsigned char) { return IsMounted() ? -1 : err::NoVolume; }
int HostVolume::InitFindFirst(const char *, unsigned char) { return IsMounted() ? -1 : err::NoVolume; }
int HostVolume::DeInitFindFirst(DirMatch *) { return 0; }

bool HostVolume::IsFile(const char *path, unsigned char)
{
    // An entry of any kind (file, folder or link) of that name.
    struct stat sb;
    // lstat doesn't follow links, so a link whose target is missing still counts as present. A
    // null or empty path is turned down before the host is asked.
    return path && *path && ::lstat(platform::MapPath(path).c_str(), &sb) == 0;
}

DirEntry *HostVolume::FindFile(const char *, unsigned char) { return nullptr; }
bool HostVolume::BeFindNext(DirMatch *, char *) { return false; }

// ---------------------------------------- clusters, sectors and the cache

int HostVolume::ReadCluster(void *, unsigned long) { return 0; }
// The cluster and sector calls ignore their arguments, so a buffer passed to a read keeps its old
// contents although the result is 0.
int HostVolume::WriteCluster(const void *, unsigned long) const { return 0; }
int HostVolume::WriteClusters(const void *, unsigned long, unsigned long) const { return 0; }
int HostVolume::ReadSectors(void *, unsigned long, unsigned int) { return 0; }
int HostVolume::ReadSectors(void *, unsigned long, unsigned long, unsigned int) { return 0; }
int HostVolume::WriteSectors(const void *, unsigned long, unsigned int) const { return 0; }
int HostVolume::WriteSectors(const void *, unsigned long, unsigned long, unsigned long) const { return 0; }
unsigned long HostVolume::FirstLogicalCluster() { return 0; }
unsigned long HostVolume::NumLogicalClusters() { return 0; }
unsigned long HostVolume::LogicalCluster(unsigned long) { return 0; }
ClusterID HostVolume::RawAudioCluster(unsigned long) { return ClusterID(0UL); }
ClusterID HostVolume::ReservedAudioCluster() { return ClusterID(0UL); }
int HostVolume::ReclaimReservedClusters(int) { return 0; }
void HostVolume::LockFreeClusters(int) {}
bool HostVolume::IsBadCluster(unsigned long) { return false; }
unsigned long HostVolume::BadClusterCount() { return 0; }
int HostVolume::CheckCache(int) { return 0; }
int HostVolume::GetDir(Directory **, DirEntry *, Directory *) { return 0; }

// ------------------------------------------------------------------ browser

int HostVolume::GetShortName(const char *, char *) { return B_ENTRY_NOT_FOUND; }
// The browsing calls that fail return the platform's B_ENTRY_NOT_FOUND instead of an err code, and
// leave the caller's buffers untouched.
int HostVolume::MakePathName(char *) { return B_ENTRY_NOT_FOUND; }
int HostVolume::MakeDirName(char *) { return B_ENTRY_NOT_FOUND; }
int HostVolume::MakeLongFileName(char *) { return B_ENTRY_NOT_FOUND; }
bool HostVolume::IsSubdir() { return false; }
bool HostVolume::HasDir() { return false; }
// Agrees with IsSubdir: the browsing position is permanently the root, and the calls that would
// change folder don't move it.
bool HostVolume::RootDirFlag() { return true; }
void HostVolume::SetToRootDir() {}
int HostVolume::SetToParentDir(char *, const char *, const char *, unsigned long *) { return B_ENTRY_NOT_FOUND; }
int HostVolume::OpenCurrentDirectory(char *, char *, unsigned long *) { return B_ENTRY_NOT_FOUND; }
int HostVolume::SelectFile(char *, const char *, int, unsigned long *) { return B_ENTRY_NOT_FOUND; }
int HostVolume::SelectFirstFile(char *, int, unsigned long *) { return B_ENTRY_NOT_FOUND; }
int HostVolume::SelectLastFile(char *, int, unsigned long *) { return B_ENTRY_NOT_FOUND; }
int HostVolume::SelectNextFile(char *, char, int, unsigned long *) { return B_ENTRY_NOT_FOUND; }
int HostVolume::SelectNextFile(char *, int, unsigned long *, bool) { return B_ENTRY_NOT_FOUND; }
int HostVolume::SelectPrevFile(char *, int, unsigned long *) { return B_ENTRY_NOT_FOUND; }
unsigned long HostVolume::CurDirEntries() { return 0; }
int HostVolume::FindFirst() { return B_ENTRY_NOT_FOUND; }
int HostVolume::FindNext() { return B_ENTRY_NOT_FOUND; }

long long HostVolume::FileSize(const char *path)
{
    struct stat sb;
    // The order matters, as sb holds valid data only once stat has succeeded. Unlike IsFile this
    // follows links, so a link reports its target's size, and a folder gives -1 just as a missing
    // path does. An empty file gives 0.
    if (!path || ::stat(platform::MapPath(path).c_str(), &sb) != 0 || S_ISDIR(sb.st_mode))
        return -1;
    return static_cast<long long>(sb.st_size);
}

int HostVolume::ClearFileListEntries() { return 0; }
int HostVolume::LoadFileListEntries(const char *, int, int) { return B_ENTRY_NOT_FOUND; }
void HostVolume::SetFileListIter() {}
// With no list kept, both the current and the next entry are null, which ends a caller's loop at
// once.
CFileManagementData *HostVolume::GetCurrentFileListEntry() { return nullptr; }
CFileManagementData *HostVolume::GetNextFileListEntry() { return nullptr; }
