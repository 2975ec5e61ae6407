/*
 * Prepares the host folders and files that hold recovery copies for a disk, and keeps a
 * process-wide list of the FAT tables and directories in use. DiskFolder builds on RootFolder, and
 * both answer an empty string when a folder can't be had, so callers test for that before making a
 * path. NewFilePath then finds an unused name, and File writes it and syncs it on Close. The
 * registry's lists share one mutex: Add and Remove take it, while the lookups don't, so their
 * answers hold steady only while the mutex is held.
 */
#include "filelib/RecoveryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"
#include "scsi/SDevice.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"

namespace recovery {

namespace {

// Errors go to ec rather than being thrown. The folder is looked at again after creation, so a
// plain file in its place gives false.
bool MakeFolder(const std::string &path)
{
    std::error_code ec;
    std::filesystem::path host = platform::MapPath(path);
    if (std::filesystem::is_directory(host, ec))
        return true;
    std::filesystem::create_directories(host, ec);
    return !ec && std::filesystem::is_directory(host, ec);
}

// A path that can't be examined counts as absent.
bool Exists(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::exists(platform::MapPath(path), ec);
}

}  // namespace

bool HaveSystemVolume() { return theFileSystem && theFileSystem->GetSystemVolumeID() >= 0; }

std::string RootFolder()
{
    if (!HaveSystemVolume())
        return {};
    // The folder is made here on the host, not through the system browser:
    // tables and folders set up their copies under the file system
    // semaphore, and the browser's services take the two locks the other
    // way round.
    std::string system = theFileSystem->SystemFilesFolder();
    std::string root = system + "/" + MORVA_cftFolder;
    if (!MakeFolder(system) || !MakeFolder(root))
        return {};
    RTXDebug::Printf("CFT: CFT Folder-> %s", root.c_str());
    return root;
}

std::string DiskFolderName(const FileVolume *volume)
{
    std::string serial;
    if (SDevice *device = volume ? volume->Device() : nullptr)
        serial = device->Serial() ? device->Serial() : "";
    else
        serial = "00";
    // Characters that would split the path or garble the name become underscores: "AB/12:3" turns
    // into "AB_12_3".
    for (char &c : serial) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':')
            c = '_';
    }
    if (serial == "." || serial == "..")
        serial = "__";
    return "AudioDiskSerNum_" + serial;
}

std::string DiskFolder(const FileVolume *volume)
{
    std::string root = RootFolder();
    if (root.empty())
        return {};
    std::string disk = root + "/" + DiskFolderName(volume);
    if (!Exists(disk)) {
        // The disk's own folder comes first, then its subfolders; the first failure ends the whole
        // call.
        for (const std::string &folder :
             {disk, disk + "/" + kFats, disk + "/" + kDirectories, disk + "/" + kProjects, disk + "/" + kWavHeaders})
            if (!MakeFolder(folder))
                return {};
    }
    // An old copy that stays only takes room: the new one is written.
    if (err::Code rc = theFileSystem->PruneRecoveryDirectory(disk.c_str(), 10))
        RTXDebug::Printf("Recovery: %s not pruned [%s]", disk.c_str(), ErrorText(rc));
    // A disk folder that already existed skipped the creation above, so any subfolder it lacks is
    // made here.
    for (const char *sub : {kFats, kDirectories, kProjects, kWavHeaders})
        if (!MakeFolder(disk + "/" + sub))
            return {};
    return disk;
}

std::string Stamp()
{
    char stamp[96] = "";
    RTXTime::Time2Filename(stamp);
    return stamp;
}

// A taken name gets a number before the extension: "x.bin", then "x-1.bin", "x-2.bin" and so on,
// with 999 as the highest.
std::string NewFilePath(const std::string &folder, const std::string &name, const char *ext)
{
    std::string path = folder + "/" + name + ext;
    for (int n = 1; Exists(path) && n < 1000; ++n)
        path = folder + "/" + name + "-" + std::to_string(n) + ext;
    return path;
}

// ---------------------------------------------------------------- File

err::Code File::Open(const std::string &path, unsigned mode, bool create)
{
    (void)Close();  // the file held before is let go whatever its flush said
    if (path.empty())
        return err::FileOpenError;
    hostPath = platform::MapPath(path);
    struct stat st;
    // Looked up before the open, which may create the file and so hide whether it is new.
    bool existed = ::stat(hostPath.c_str(), &st) == 0;
    int flags = O_CLOEXEC;
    switch (mode) {
    // Mode 0 reads, mode 1 writes an emptied file and creates it whatever `create` says, and other
    // modes read and write in place, creating only on request.
    case 0: flags |= O_RDONLY; break;
    case 1: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    default: flags |= O_RDWR | (create ? O_CREAT : 0); break;
    }
    fd = ::open(hostPath.c_str(), flags, 0644);
    if (fd < 0)
        return err::FileOpenError;
    created = !existed;
    written = false;
    return err::NoError;
}

err::Code File::WriteAt(uint64_t offset, const void *data, size_t bytes)
{
    if (fd < 0)
        return err::FileWriteError;
    const char *p = static_cast<const char *>(data);
    // pwrite may take fewer bytes than asked, so the loop moves on by what was written. An
    // interrupted call is repeated, and a result of 0 counts as failure, which keeps the loop from
    // spinning. Bytes written before a failure stay in the file.
    while (bytes > 0) {
        ssize_t n = ::pwrite(fd, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return err::FileWriteError;
        written = true;
        p += n;
        bytes -= size_t(n);
        offset += uint64_t(n);
    }
    return err::NoError;
}

// Reads until the request is filled or the file ends, so a short count means end of file: 100
// bytes asked at offset 480 of a 512-byte file return 32. Errors give kReadFailed, even after some
// bytes arrived.
long File::ReadAt(uint64_t offset, void *data, size_t bytes)
{
    if (fd < 0)
        return kReadFailed;
    size_t done = 0;
    char *p = static_cast<char *>(data);
    while (done < bytes) {
        ssize_t n = ::pread(fd, p + done, bytes - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kReadFailed;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return long(done);
}

err::Code File::Truncate(uint64_t bytes)
{
    if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0)
        return err::FileWriteError;
    // A changed length needs the sync in Close just as written data does.
    written = true;
    return err::NoError;
}

err::Code File::Close()
{
    if (fd < 0)
        return err::NoError;
    err::Code rc = err::NoError;
    // Only this file reaches the disk (and its folder's entry when it is
    // new): a tick stays short however busy the system volume is.
    if ((written || created) && ::fsync(fd) != 0)
        rc = err::FileWriteError;
    ::close(fd);
    fd = -1;
    // A new file's name lives in its parent folder, which needs its own sync to be lasting. This
    // is best effort: a failure here does not alter rc.
    if (created) {
        std::string folder = std::filesystem::path(hostPath).parent_path().string();
        int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    created = written = false;
    return rc;
}

// ---------------------------------------------------------------- Registry

namespace {

// Plain pointers to objects owned elsewhere; the lists never delete them.
struct Tables {
    std::vector<FAT *> tables;
    std::vector<Directory *> folders;
};

Tables &Held()
{
    // Built on first use, so objects set up during static initialisation can register too.
    static Tables held;
    return held;
}

template <class T>
void Erase(std::vector<T *> &v, T *item)
{
    v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

}  // namespace

// Recursive, so a thread that already holds the lock can still call Add or Remove.
std::recursive_mutex &Registry::Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

void Registry::Add(FAT *table)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    // Adding a table twice keeps one entry, so one Remove is enough.
    if (!Holds(table))
        Held().tables.push_back(table);
}

// Has to run before the table is destroyed, as the lookups follow the stored pointers. Removing a
// table that isn't listed does nothing.
void Registry::Remove(FAT *table)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    Erase(Held().tables, table);
}

void Registry::Add(Directory *folder)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    if (!Holds(folder))
        Held().folders.push_back(folder);
}

void Registry::Remove(Directory *folder)
{
    std::lock_guard<std::recursive_mutex> hold(Lock());
    Erase(Held().folders, folder);
}

// Compares addresses only and never follows `table`, so it can be asked about a pointer whose
// object may be gone.
bool Registry::Holds(const FAT *table)
{
    const auto &v = Held().tables;
    return table && std::find(v.begin(), v.end(), table) != v.end();
}

bool Registry::Holds(const Directory *folder)
{
    const auto &v = Held().folders;
    return folder && std::find(v.begin(), v.end(), folder) != v.end();
}

// Tables without a volume are passed over; if several match, the one added first is returned.
FAT *Registry::TableOfDevice(int deviceID)
{
    for (FAT *t : Held().tables)
        if (t->Volume() && t->Volume()->DeviceID() == deviceID)
            return t;
    return nullptr;
}

FAT *Registry::TableOf(const FileVolume *volume)
{
    // The null test keeps a null volume from matching a table that has none.
    for (FAT *t : Held().tables)
        if (volume && t->Volume() == volume)
            return t;
    return nullptr;
}

// The result is a separate list that later Add and Remove calls don't change, but it does not keep
// the directories alive.
std::vector<Directory *> Registry::FoldersOf(const FileVolume *volume)
{
    std::vector<Directory *> out;
    for (Directory *d : Held().folders)
        if (volume && d->Volume() == volume)
            out.push_back(d);
    return out;
}

}  // namespace recovery
