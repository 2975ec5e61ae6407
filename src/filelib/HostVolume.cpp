#include "filelib/HostVolume.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "util/NonAnsi.h"

#include "file/FileSystem.h"
#include "model/FileID.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "rtx/RTXSemaphore.h"
#include "scsi/SDevice.h"
#include "volume/BeDirEntry.h"
#include "volume/BeDirectory.h"
#include "volume/FTPFileBuffer.h"
#include "volume/FileBuffer.h"

HostVolume::HostVolume(int id, int type)
    : FileVolume(id, type), appDir(std::make_unique<BeDirectory>()), matchDir(std::make_unique<BeDirectory>())
{
    volumeMatch.UseLongName(1);
    try {
        if (FileSystem::IsOpSysVolume(id))
            TakeOpSysObjects();
    } catch (const RTXFileException &e) {
        RTXDebug::Printf("Exception thrown: %s\n", e.what());
        return;
    } catch (...) {
        return;
    }
    // A size the host cannot tell stays unknown (-1).
    (void)GetCapacity();  // see above
}

HostVolume::~HostVolume()
{
    ClearFileListEntries();
    if (matchDir)
        matchDir->EndEnum();
}

void HostVolume::TakeOpSysObjects()
{
    // The volume that holds the application's own folder.
    appDir->FindDirectory(BeDirectory::kAppDirectory);
    std::string folder = platform::MapPath(std::string((const char *)appDir->GetDirectory()));
    int device = platform::VolumeOfFolder(folder);
    if (device < 0)
        device = platform::VolumeOfFolder(platform::UnitRoot());
    auto volume = std::make_unique<BVolume>(device);
    matchDir->SetDirectory(appDir->GetDirectory());
    if (volume->InitCheck() == err::NoError) {
        char name[256];
        volume->GetName(name);
        SetVolumeName(name);
        // The host device number is left for the volume scan to give: a
        // slot that already had one would be taken as registered, and the
        // scan would never reset it to its detected kind.
        beVolume = std::move(volume);
    }
}

void HostVolume::BeVol(BVolume *volume) { beVolume = volume ? std::make_unique<BVolume>(*volume) : nullptr; }

err::Code HostVolume::GetRootDirectory(BDirectory *out)
{
    if (!beVolume)
        return err::NoVolume;
    return err::ToCode(beVolume->GetRootDirectory(out));
}

err::Code HostVolume::HostPathOf(const char *path, PathUse use, std::string &host) const
{
    return HostPathOf(path, use, host, nullptr);
}

err::Code HostVolume::HostPathBeside(const char *path, PathUse use, const std::string &checkedHost,
                                     std::string &host) const
{
    return HostPathOf(path, use, host, &checkedHost);
}

err::Code HostVolume::HostPathOf(const char *path, PathUse use, std::string &host, const std::string *beside) const
{
    host.clear();
    platform::LastLink last = use == PathUse::Remove ? platform::LastLink::Keep : platform::LastLink::Follow;
    platform::Confined where = !path    ? platform::Confined::Outside
                               : beside ? platform::ConfineBeside(path, last, *beside, &host)
                                        : platform::ConfineToHome(path, last, &host);
    if (where == platform::Confined::Inside || (where == platform::Confined::Root && use == PathUse::Read))
        return err::NoError;
    host.clear();
    RTXDebug::Printf("Path %c:%s refused: it leaves the volume\n", driveLetter, path ? path : "(null)");
    return kPathRefused;
}

err::Code HostVolume::SetMountPath()
{
    BDirectory root;
    err::Code status = GetRootDirectory(&root);
    if (status != 0)
        return status;
    if (root.Path().size() >= sizeof mountPath)
        return err::NameTooLong;
    memcpy(mountPath, root.Path().c_str(), root.Path().size() + 1);
    return err::NoError;
}

// ------------------------------------------------------ capacity and state

err::Code HostVolume::GetCapacity()
{
    capacity = -1;
    if (beVolume) {
        capacity = beVolume->Capacity();
        return err::NoError;
    }
    if (device) {
        unsigned long blocks = 0, blockSize = 0;
        err::Code status = device->GetDriveSize(&blocks, &blockSize);
        if (status == 0)
            capacity = (long long)((unsigned long long)blocks * (unsigned long long)blockSize);
        return status;
    }
    // Without the roster volume or a device the size is unknown.
    return err::NoVolume;
}

long long HostVolume::FreeBytes()
{
    // A blank disc in the volume's drive: what it will hold once burned.
    constexpr long long kBlankCD = 734003200LL, kBlankDVD = 4692251770LL;
    if (theFileSystem) {
        if (theFileSystem->IsBlankCD_R(volumeID) || theFileSystem->IsBlankCD_RW(volumeID))
            return kBlankCD;
        if (theFileSystem->IsBlankDVD_R(volumeID) || theFileSystem->IsBlankDVD_RW(volumeID))
            return kBlankDVD;
    }
    return beVolume ? beVolume->FreeBytes() : -1;
}

unsigned long HostVolume::FreeKBytes(int flag)
{
    if (!beVolume || flag == 0)
        return 0;
    return (unsigned long)(uint32_t)(beVolume->FreeBytes() / 1024);
}

bool HostVolume::IsMounted() const { return volumeID == kNetworkVolumeID || fileSysType != -1; }

// A wrapper of unknown kind over one of the unit's own devices is a slot
// whose medium the host mounted nothing from (a blank or unformatted disc
// in the optical drive): the medium holds no partition that can be read.
// Without a device there is no volume at all.
err::Code HostVolume::Mount(int)
{
    if (fileSysType != -1)
        return err::NoError;
    return Device() ? err::InvalidPartition : err::NoVolume;
}
void HostVolume::Dump() const {}
err::Code HostVolume::TransferSystem(const char *) { return err::NoError; }
err::Code HostVolume::TransferSystem(const FileImage *) { return err::NoError; }
err::Code HostVolume::Unmount(int) { return err::NoError; }
err::Code HostVolume::Update(int) { return err::NoError; }
bool HostVolume::IsDirty() const { return false; }
err::Code HostVolume::CheckIntegrity(Fault *) { return err::NoError; }

// -------------------------------------------------------------------- files

err::Code HostVolume::GetFileBuffer(FileBuffer **out, const char *path, int mode, bool, bool ftp)
{
    return NewFileBuffer(out, path, mode, ftp, HostPathCheck::Check);
}

err::Code HostVolume::FileOpenBuffer(FileBuffer **out, const char *path, int mode, bool, bool ftp)
{
    // The buffer opens at once under FileOpen's hold: the path it got
    // through the home's check is not checked again.
    return NewFileBuffer(out, path, mode, ftp, HostPathCheck::Confined);
}

err::Code HostVolume::NewFileBuffer(FileBuffer **out, const char *path, int mode, bool ftp, HostPathCheck check)
{
    if (!out)
        return err::NoMemory;
    *out = nullptr;
    if (!path)
        return err::FileNotFound;
    if (ftp && FileSystem::IsNetworkDrive(VolumeID())) {
        // The server's path is what follows the network volume's mount
        // folder; a path outside that folder names no file on the server.
        // "." and ".." are resolved first, so none climbs out of it.
        std::string resolved = path;
        if (*path == '/' && !platform::ResolveDotSegments(path, &resolved))
            resolved.clear();
        const char *remote = NetVolumeRemotePath(resolved.c_str());
        if (!remote)
            return err::FileNotFound;
        *out = new (std::nothrow)
            FTPFileBuffer(remote, mode, theFileSystem ? theFileSystem->NetVolumeConnectionInfo(0) : nullptr);
        return *out ? err::NoError : err::NoMemory;
    }
    std::string host;
    if (check == HostPathCheck::Confined) {
        // The usual path has no link on its way: it is placed in the home
        // as text and opened in the same call that makes sure of that.
        // Any other path, and any failure, takes the whole check below.
        if (platform::PlaceInHome(path, &host) == platform::Confined::Inside) {
            std::unique_ptr<BeOSFileBuffer> early(new (std::nothrow) BeOSFileBuffer(host.c_str(), mode, check));
            if (early && early->OpenWithoutLinks()) {
                *out = early.release();
                return err::NoError;
            }
        }
    }
    err::Code refused = HostPathOf(path, mode == FileBuffer::kRead ? PathUse::Read : PathUse::Change, host);
    if (refused != 0)
        return refused;
    *out = new (std::nothrow) BeOSFileBuffer(host.c_str(), mode, check);
    return *out ? err::NoError : err::NoMemory;
}

const char *HostVolume::NetVolumeRemotePath(const char *path)
{
    size_t n = std::strlen(kNetMountFolder);
    if (!path || std::strncmp(path, kNetMountFolder, n) != 0 || (path[n] != 0 && path[n] != '/'))
        return nullptr;
    return path + n;
}

err::Code HostVolume::FileOpen(FileBuffer **out, const char *path, int mode, bool longName, bool ftp)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    err::Code status = FileOpenBuffer(out, path, mode, longName, ftp);
    if (status == 0)
        status = (*out)->Open(false);
    return status;
}

err::Code HostVolume::FileClose(FileBuffer *file)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!IsMounted()) {
        RTXDebug::Printf("*** HostVolume::FileClose:  NO VOLUME MOUNTED! ***");
        return err::NoVolume;
    }
    if (!file)
        return err::NoError;
    int mode = file->Mode();
    err::Code status = file->Close();
    if (status != 0)
        return status;
    delete file;
    if (mode == FileBuffer::kWrite || mode == FileBuffer::kReadWrite)
        return Update(0);
    return err::NoError;
}

namespace {
// The program-wide code for a host failure of a file operation.
err::Code FileCode(long exceptionCode, err::Code otherwise)
{
    switch (exceptionCode) {
    case exc::EntryNotFound: return err::FileNotFound;
    case exc::EntryExists: return err::DuplicateFilename;
    default: return otherwise;
    }
}
}  // namespace

err::Code HostVolume::CreateFile(const char *path, unsigned char)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path)
        return err::FileNotFound;
    std::string host;
    if (err::Code refused = HostPathOf(path, PathUse::Change, host))
        return refused;
    try {
        BeDirEntry file(host.c_str(), kOpenWriteOnly | kOpenCreate | kOpenFailIfExists);
    } catch (const RTXException &e) {
        return FileCode(e.Code(), err::FileWriteError);
    }
    return err::NoError;
}

err::Code HostVolume::ReserveFile(const char *, long long) { return err::NoError; }

namespace {
// The longest path the host operations take; a longer one is refused
// rather than cut short (a cut path could name another entry).
constexpr size_t kMaxHostPath = BeDirectory::kMaxPathLength;

bool TooLong(const char *path) { return strnlen(path, kMaxHostPath + 1) > kMaxHostPath; }

// The folder part of a path: cut at its last "/", searched from the end
// down to the second character, so a path whose only "/" is its first
// character is taken whole.
std::string FolderOf(const char *path)
{
    size_t n = strlen(path);
    for (size_t i = n; i-- > 1;) {
        if (path[i] == '/')
            return std::string(path, i);
    }
    return path;
}

bool IsLink(const std::string &hostPath)
{
    struct stat sb;
    return ::lstat(hostPath.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode);
}

bool HasWildcard(const char *path) { return strpbrk(path, "*?") != nullptr; }

bool Exists(const char *path)
{
    struct stat sb;
    return ::lstat(platform::MapPath(path).c_str(), &sb) == 0;
}

// What RemoveFile removes by name: a file, or a link standing where a file
// would (never followed).
BeDirectory::BEntryType FileKind(const char *path)
{
    struct stat sb;
    bool link = ::lstat(platform::MapPath(path).c_str(), &sb) == 0 && S_ISLNK(sb.st_mode);
    return link ? BeDirectory::kLinkEntry : BeDirectory::kFileEntry;
}
}  // namespace

err::Code HostVolume::RemoveFile(const char *path)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path)
        return err::FileNotFound;
    if (!matchDir)
        return err::FileNotFound;
    int status = 0;
    std::string host;
    if (TooLong(path)) {
        status = err::FileNotFound;
    } else if (err::Code refused = HostPathOf(path, PathUse::Remove, host)) {
        return refused;
    } else {
        // The floppy's match folder stands where its mount put it, in the
        // recorder's own form: there the path goes in that form, its dots
        // resolved; elsewhere in its host form.
        std::string resolved;
        platform::ResolveDotSegments(path, &resolved);
        const char *h = FileSystem::IsFloppy(volumeID) ? resolved.c_str() : host.c_str();
        if (!FileSystem::IsFloppy(volumeID))
            matchDir->SetDirectory(FolderOf(h).c_str());
        // A name that exists as written is removed alone, even when it
        // holds "*" or "?"; only a missing name is taken as a pattern.
        bool pattern = HasWildcard(h) && !Exists(h);
        try {
            status = pattern ? matchDir->RemoveAllMatches(h) : matchDir->Remove(h, FileKind(h));
        } catch (const std::exception &) {
            RTXDebug::Printf(pattern ? "remove all matches: caught error" : "remove: caught error");
            status = err::FileNotFound;
        }
        if (status == err::EntryNotFound)
            status = err::FileNotFound;
    }
    // The log shows the path in the single-byte character set.
    char shown[256] = "";
    long room = sizeof shown - 1;
    const char *logged = FileSystem::ConvertFromUTF8(path, shown, &room) == 0 ? shown : path;
    if (status == 0)
        Printf(FILESYS_DebugFlag, "Delete %c:%s", driveLetter, logged);
    else
        RTXDebug::Printf("Delete %c:%s failed with error code %d", driveLetter, logged, status);
    return err::ToCode(status);
}

err::Code HostVolume::RenameFile(const char *from, const char *to)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!from || !to || !*to)
        return err::FileNotFound;
    // A bare name renames within the folder of `from`.
    std::string target = to;
    if (target.find('/') == std::string::npos) {
        std::string source = from;
        size_t slash = source.rfind('/');
        if (slash != std::string::npos)
            target = source.substr(0, slash + 1) + target;
    }
    std::string hostFrom, hostTo;
    if (err::Code refused = HostPathOf(from, PathUse::Remove, hostFrom))
        return refused;
    if (err::Code refused = HostPathOf(target.c_str(), PathUse::Change, hostTo))
        return refused;
    if (!BeDirEntry::FileExists(hostFrom.c_str()))
        return err::FileNotFound;
    try {
        BeDirEntry::Rename(hostFrom.c_str(), hostTo.c_str());
    } catch (const RTXException &e) {
        return FileCode(e.Code(), err::FileWriteError);
    }
    return Update(1);
}

namespace {
// RenameFile's code for a host rename that failed: a missing source is
// FileNotFound, a target that could not be replaced DuplicateFilename.
err::Code ReplaceCode(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return err::FileNotFound;
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY: return err::DuplicateFilename;
    default: return err::FileWriteError;
    }
}
}  // namespace

err::Code HostVolume::ReplaceFile(const char *from, const char *to)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!from || !to || !*to)
        return err::FileNotFound;
    // The target is the leaf of `to` in the folder of `from`, as a bare
    // name given to RenameFile is.
    const char *sep = std::strrchr(to, '/');
    std::string target = sep ? sep + 1 : to;
    if (target.empty())
        return err::FileNotFound;
    if (const char *slash = std::strrchr(from, '/'))
        target = std::string(from, size_t(slash - from) + 1) + target;
    // Both names are in one folder: it is looked at once, for the target.
    std::string hostFrom, hostTo;
    if (err::Code refused = HostPathOf(target.c_str(), PathUse::Change, hostTo))
        return refused;
    if (err::Code refused = HostPathBeside(from, PathUse::Remove, hostTo, hostFrom))
        return refused;
    struct stat sb;
    // A folder or a missing file is never put in the target's place.
    if (::stat(hostFrom.c_str(), &sb) != 0 || S_ISDIR(sb.st_mode))
        return err::FileNotFound;
    // One rename replaces the old file at once: there is no moment without
    // either of them.
    if (::rename(hostFrom.c_str(), hostTo.c_str()) != 0)
        return ReplaceCode(errno);
    return Update(1);
}

err::Code HostVolume::LoadFile(const char *, FileImage *, int) { return err::NoError; }
err::Code HostVolume::RebuildFile(const FileImage *) { return err::NoError; }

// ------------------------------------------------ directories and matching

err::Code HostVolume::CreateDir(const char *path, int, bool)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path)
        return err::DirectoryNotFound;
    std::string host;
    if (err::Code refused = HostPathOf(path, PathUse::Change, host))
        return refused;
    if (::mkdir(host.c_str(), 0755) != 0)
        return err::ToCode(platform::StatusFromErrno(errno));
    return err::NoError;
}

err::Code HostVolume::RemoveDir(const char *path, int recursive, bool)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path)
        return err::DirectoryNotFound;
    if (!matchDir) {
        RTXDebug::Printf("No match dir for drive %c", driveLetter);
        return err::DirectoryNotFound;
    }
    if (TooLong(path))
        return err::DirectoryNotFound;
    std::string host;
    if (err::Code refused = HostPathOf(path, PathUse::Remove, host))
        return refused;
    // Statuses of the host folder calls, in the platform's values.
    int status = err::DirectoryNotFound;
    try {
        if (IsLink(host)) {
            // A link standing for the folder goes alone: the folder it
            // names (maybe outside the volume) is never emptied through it.
            if (!recursive)
                return err::DirectoryNotFound;
            status = ::unlink(host.c_str()) == 0 ? 0 : platform::StatusFromErrno(errno);
            if (status == 0)
                RTXDebug::Printf("Delete Dir %s", path);
            else
                RTXDebug::Printf("Delete %s failed with error code %d", path, status);
            return err::ToCode(status);
        }
        matchDir->SetDirectory(host.c_str());
        if (recursive) {
            // Entries that resist one pass get further tries.
            for (int pass = 0; pass < 16; pass++)
                status = matchDir->RemoveAll();
        }
        if (status == 0) {
            std::string folder = host;
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            BeDirectory parent(BeDirectory::GetParentDirectory(folder.c_str()));
            status = parent.Remove(BeDirectory::GetFilePart(folder.c_str()), BeDirectory::kDirectoryEntry);
            if (status == 0)
                RTXDebug::Printf("Delete Dir %s", path);
            else
                RTXDebug::Printf("Delete %s failed with error code %d", path, status);
        }
    } catch (const RTXFileException &e) {
        RTXDebug::Printf("RemoveDir: Exception thrown: %s\n", e.what());
        status = err::DirectoryNotEmpty;
    } catch (...) {
        RTXDebug::Printf("RemoveDir: caught error");
        status = err::DirectoryNotEmpty;
    }
    return err::ToCode(status);
}

err::Code HostVolume::CopyDir(const char *, const char *, int, ProgressReporter *)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    return err::NoError;
}

err::Code HostVolume::CountEntries(const char *path, int *entries, int *, long long *bytes, int recursive)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path || !entries || !bytes)
        return err::DirectoryNotFound;
    if (!matchDir) {
        RTXDebug::Printf("No match dir for drive %c", driveLetter);
        return err::DirectoryNotFound;
    }
    if (TooLong(path))
        return err::DirectoryNotFound;
    std::string host;
    if (err::Code refused = HostPathOf(path, PathUse::Read, host))
        return refused;
    try {
        matchDir->SetDirectory(host.c_str());
        matchDir->CountEntries(*entries, *bytes, recursive);
    } catch (const RTXFileException &e) {
        RTXDebug::Printf("CountEntries: Exception thrown: %s\n", e.what());
        return err::FileReadError;
    } catch (...) {
        RTXDebug::Printf("CountEntries: caught error");
        return err::FileReadError;
    }
    // The folder itself, its own bytes too, as its subfolders' are: the
    // folder's size is what du -sb says of it.
    (*entries)++;
    struct stat folder {};
    if (::stat(host.c_str(), &folder) == 0)
        *bytes += (long long)folder.st_size;
    return err::NoError;
}

err::Code HostVolume::CountMatches(char *pattern, int *count)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!pattern || !count)
        return err::FileNotFound;
    if (!matchDir) {
        RTXDebug::Printf("No match dir for drive %c", driveLetter);
        return err::DirectoryNotFound;
    }
    if (TooLong(pattern))
        return err::FileNotFound;
    // The folder part is checked; the pattern is matched on its host form.
    std::string folder = FolderOf(pattern), host;
    if (err::Code refused = HostPathOf(folder.c_str(), PathUse::Read, host))
        return refused;
    std::string hostPattern = host + (pattern + folder.size());
    std::vector<char> buffer(BeDirectory::kPatternBufferSize);
    if (hostPattern.size() >= buffer.size())
        return err::FileNotFound;
    memcpy(buffer.data(), hostPattern.c_str(), hostPattern.size() + 1);
    try {
        matchDir->SetDirectory(host.c_str());
        err::Code status = matchDir->CountMatches(buffer.data(), *count, buffer.size());
        // The last match goes back in the caller's spelling of the folder.
        if (*count > 0) {
            std::string last = folder + (buffer.data() + std::min(host.size(), strlen(buffer.data())));
            if (last.size() < BeDirectory::kPatternBufferSize)
                memcpy(pattern, last.c_str(), last.size() + 1);
        }
        return status;
    } catch (const RTXFileException &e) {
        RTXDebug::Printf("CountMatches: Exception thrown: %s\n", e.what());
    } catch (...) {
        RTXDebug::Printf("CountMatches: caught error");
    }
    return err::FileReadError;
}

err::Code HostVolume::StartFind(DirMatch *match, const char *pattern, unsigned char attributes)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!IsMounted())
        return err::NoVolume;
    if (!match || !pattern || TooLong(pattern))
        return err::Failed;
    char folder[1024] = "", name[1024] = "", ext[1024] = "";
    _splitpath(pattern, nullptr, folder, name, ext);
    // The find runs on the pattern's folder, or where the match folder
    // stands when the pattern has none; its enumeration is the match's own.
    std::string where = *folder ? std::string(folder) : std::string((const char *)matchDir->GetDirectory());
    std::string host;
    if (HostPathOf(where.c_str(), PathUse::Read, host) != 0)
        return err::Failed;
    where = host;
    {
        RTXSemaphoreBlock tokens(FileSystem::StrtokSem());
        try {
            auto dir = std::make_unique<BeDirectory>(where.c_str());
            dir->InitEnum(BeDirectory::kFileEntry);
            match->StartHostFind(std::move(dir));
        } catch (...) {
            match->EndHostFind();
            return err::Failed;
        }
    }
    match->Name(name);
    match->Ext(ext);
    match->Attrib(attributes);
    return err::NoError;
}

err::Code HostVolume::InitFindFirst(DirMatch *match, const char *pattern, unsigned char attributes)
{
    return StartFind(match, pattern, attributes);
}

err::Code HostVolume::InitFindFirst(const char *pattern, unsigned char attributes)
{
    return StartFind(&volumeMatch, pattern, attributes);
}

void HostVolume::DeInitFindFirst(DirMatch *match)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    RTXSemaphoreBlock tokens(FileSystem::StrtokSem());
    (match ? match : &volumeMatch)->EndHostFind();
    if (matchDir)
        matchDir->EndEnum();
}

bool HostVolume::IsFile(const char *path, unsigned char)
{
    // An entry of any kind (file, folder or link) of that name.
    struct stat sb;
    std::string host;
    return path && *path && HostPathOf(path, PathUse::Remove, host) == 0 && ::lstat(host.c_str(), &sb) == 0;
}

bool HostVolume::BeFindNext(DirMatch *match, char *name)
{
    if (!match || !name || !match->HostDir())
        return false;
    // The name part of the pattern: the long pattern less its extension.
    std::string pattern = match->LongName();
    size_t dot = pattern.rfind('.');
    if (dot != std::string::npos)
        pattern.erase(dot);
    try {
        ZString entry;
        BeDirectory::BEntryType type;
        long long size = 0;
        while (match->HostDir()->GetNextEntry(entry, type, size)) {
            std::string n = (const char *)entry;
            size_t d = n.rfind('.');
            std::string base = d == std::string::npos ? n : n.substr(0, d);
            std::string ext = d == std::string::npos ? "" : n.substr(d + 1);
            // The extension byte for byte as the 3-character pattern (so an
            // upper-case extension of three characters), the name part by
            // the wildcard comparison.
            if (ext.size() != 3 || memcmp(ext.data(), match->Ext(), 3) != 0)
                continue;
            if (!DirMatch::IsMatch(pattern.c_str(), int(pattern.size()), base.c_str(), int(base.size())))
                continue;
            size_t len = std::min(n.size(), size_t(255));
            memcpy(name, n.data(), len);
            name[len] = 0;
            return true;
        }
    } catch (...) {
    }
    return false;
}

// ---------------------------------------- clusters, sectors and the cache

err::Code HostVolume::ReadCluster(void *, unsigned long) { return err::NoError; }
err::Code HostVolume::WriteCluster(const void *, unsigned long) const { return err::NoError; }
err::Code HostVolume::WriteClusters(const void *, unsigned long, unsigned long) const { return err::NoError; }
err::Code HostVolume::ReadSectors(void *, unsigned long, unsigned int) { return err::NoError; }
err::Code HostVolume::ReadSectors(void *, unsigned long, unsigned long, unsigned int) { return err::NoError; }
err::Code HostVolume::WriteSectors(const void *, unsigned long, unsigned int) const { return err::NoError; }
err::Code HostVolume::WriteSectors(const void *, unsigned long, unsigned long, unsigned long) const
{
    return err::NoError;
}
unsigned long HostVolume::FirstLogicalCluster() { return err::NoError; }
unsigned long HostVolume::NumLogicalClusters() { return err::NoError; }
unsigned long HostVolume::LogicalCluster(unsigned long) { return err::NoError; }
ClusterID HostVolume::RawAudioCluster(unsigned long) { return ClusterID(0UL); }
ClusterID HostVolume::ReservedAudioCluster() { return ClusterID(0UL); }
err::Code HostVolume::ReclaimReservedClusters(int) { return err::NoError; }
void HostVolume::LockFreeClusters(int) {}
bool HostVolume::IsBadCluster(unsigned long) { return false; }
unsigned long HostVolume::BadClusterCount() { return err::NoError; }
err::Code HostVolume::CheckCache(int) { return err::NoError; }
err::Code HostVolume::GetDir(Directory **, DirEntry *, Directory *) { return err::NoError; }

// ------------------------------------------------------------------ browser

// The browser operations are in HostVolumeBrowse.cpp.

long long HostVolume::FileSize(const char *path)
{
    struct stat sb;
    std::string host;
    if (!path || HostPathOf(path, PathUse::Read, host) != 0 || ::stat(host.c_str(), &sb) != 0 || S_ISDIR(sb.st_mode))
        return kNoFileSize;
    return static_cast<long long>(sb.st_size);
}
