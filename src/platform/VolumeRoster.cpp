/*
 * Builds the list of host volumes afresh for each query, either from sandbox folders held in
 * memory or from the kernel's mount table, and serves lookups and volume handles from that list.
 * The configuration is asked for the backend on each listing, and both backends fill the same
 * record, so the classes at the end need not know which one ran. The sandbox table is shared
 * between threads and has its own mutex. A BVolume keeps a copy of its record but asks for sizes
 * anew, while a BVolumeRoster walks a list copied at Rewind.
 */
#include "platform/VolumeRoster.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"

namespace platform {

namespace {

// Device numbers of the simulated backend: the boot volume, Archive, then
// sandboxes counting up from 3.
constexpr int kSimBootDevice = 1;
constexpr int kSimArchiveDevice = 2;
constexpr int kSimFirstSandbox = 3;

// The two vectors change together under one lock, so an index names the same sandbox in both.
// nextDevice only grows, so a removed sandbox's number is not handed out again in this process.
struct Sandboxes {
    std::mutex lock;
    std::vector<SimulatedVolume> volumes;  // guarded by lock
    std::vector<int> devices;              // guarded by lock, parallel to volumes
    int nextDevice = kSimFirstSandbox;     // guarded by lock
};

Sandboxes &TheSandboxes()
{
    static Sandboxes sandboxes;
    return sandboxes;
}

bool UseLinuxBackend() { return UnitConfigValue("host_volumes", "simulated") == "linux"; }

// Fills the two sizes from the file system holding `folder`, unless given.
void ReadSizes(const std::string &folder, long long capacity, long long freeBytes, HostVolumeInfo *info)
{
    info->capacity = capacity;
    info->freeBytes = freeBytes;
    // A negative size means not given. With capacity 5000 and freeBytes -1, capacity stays 5000
    // and just the free room comes from statvfs; if that call fails, the -1 stays as unknown.
    if (capacity >= 0 && freeBytes >= 0)
        return;
    struct statvfs vfs;
    if (::statvfs(folder.c_str(), &vfs) != 0)
        return;
    if (capacity < 0)
        info->capacity = (long long)vfs.f_blocks * (long long)vfs.f_frsize;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize: 1000 blocks of 4096 bytes give 4096000.
    if (freeBytes < 0)
        info->freeBytes = (long long)vfs.f_bavail * (long long)vfs.f_frsize;
}

bool IsFolder(const std::string &path)
{
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

HostVolumeInfo FromSandbox(const SimulatedVolume &v, int device)
{
    HostVolumeInfo info;
    info.device = device;
    info.name = v.name;
    info.mountFolder = v.folder;
    info.devicePath = v.devicePath.empty() ? "/dev/sim/" + v.name : v.devicePath;
    info.fsName = v.fsName;
    info.removable = v.removable;
    info.shared = v.shared;
    info.readOnly = v.readOnly;
    ReadSizes(v.folder, v.capacity, v.freeBytes, &info);
    return info;
}

std::vector<HostVolumeInfo> ListSimulated()
{
    std::vector<HostVolumeInfo> out;
    SimulatedVolume boot;
    boot.name = "boot";
    boot.folder = UnitRoot();
    boot.devicePath = "/dev/sim/boot";
    boot.removable = false;
    // A small boot disk can be simulated: its free room, when set, instead
    // of what the home folder's file system has.
    const std::string bootFree = UnitConfigValue("boot_free_bytes", "");
    if (!bootFree.empty()) {
        char *end = nullptr;
        const long long value = std::strtoll(bootFree.c_str(), &end, 10);
        // The whole text must be a number: "5000" sets 5000 bytes, while "5000k" stops at the k
        // and "-1" is below zero, so both leave the file system's figure.
        if (end && *end == 0 && value >= 0)
            boot.freeBytes = value;
    }
    if (IsFolder(boot.folder))
        out.push_back(FromSandbox(boot, kSimBootDevice));
    // The Archive partition is there when the unit's home has its folder.
    SimulatedVolume archive;
    archive.name = "Archive";
    archive.folder = FolderPath(Folder::Archive);
    archive.devicePath = "/dev/sim/archive";
    archive.removable = false;
    if (IsFolder(archive.folder))
        out.push_back(FromSandbox(archive, kSimArchiveDevice));
    Sandboxes &s = TheSandboxes();
    // The lock is held while the sizes are read too, so no sandbox comes or goes halfway through
    // the list. The mutex isn't recursive: code under it must not call back into the roster.
    std::lock_guard<std::mutex> hold(s.lock);
    for (size_t i = 0; i < s.volumes.size(); i++)
        out.push_back(FromSandbox(s.volumes[i], s.devices[i]));
    return out;
}

// --------------------------------------------------------- the Linux backend

// Undoes the octal escapes of the mount table ("\040" for a blank).
std::string Unescape(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        // An escape needs a backslash and three octal digits; "\040" gives 0*64 + 4*8 + 0 = 32, a
        // blank. A shorter or other sequence is copied as it stands.
        bool octal = field[i] == '\\' && i + 3 < field.size() &&
                     std::all_of(field.begin() + long(i) + 1, field.begin() + long(i) + 4,
                                 [](char c) { return c >= '0' && c <= '7'; });
        if (octal) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool IsNetworkFs(const std::string &fs)
{
    return fs == "cifs" || fs == "smb3" || fs == "nfs" || fs == "nfs4" || fs == "ftp" || fs.rfind("fuse.", 0) == 0;
}

// The sysfs removable flag of a block device path ("/dev/sdb1": the flag of
// sdb, the disk the partition lies on).
bool ReadRemovable(const std::string &devicePath)
{
    size_t slash = devicePath.rfind('/');
    std::string base = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    if (base.empty())
        return false;
    // The kernel keeps the flag with the whole disk. The entry is a symbolic link, so ".." leads
    // to the parent of the partition's real folder, which is the disk's. For sdb1 the first path
    // can't be opened and the second reads sdb's flag.
    for (const std::string &file :
         {"/sys/class/block/" + base + "/removable", "/sys/class/block/" + base + "/../removable"}) {
        std::ifstream in(file);
        int flag = 0;
        if (in >> flag)
            return flag == 1;
    }
    return false;
}

int DeviceNumber(const std::string &folder)
{
    struct stat sb;
    if (::stat(folder.c_str(), &sb) != 0)
        return -1;
    // The mask clears the sign bit, so a real device number is not negative and -1 stays free to
    // mean failure.
    return int(sb.st_dev & 0x7fffffff);
}

std::vector<HostVolumeInfo> ListLinux()
{
    std::ifstream in("/proc/self/mounts");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountTable(text.str());
}

}  // namespace

// Each line passes a chain of filters before its record is completed. The folder is looked up with
// stat on the running host, so a line whose folder doesn't exist here is dropped, whatever the
// table says.
std::vector<HostVolumeInfo> ParseMountTable(const std::string &table)
{
    std::vector<HostVolumeInfo> out;
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, folder, fs, options;
        // Fields are split before escapes are undone, since an unescaped blank in a folder name
        // would split it in two. A line with fewer than four fields is skipped.
        if (!(fields >> device >> folder >> fs >> options))
            continue;
        bool network = IsNetworkFs(fs);
        bool root = Unescape(folder) == "/";
        if (!root && (device.empty() || (device[0] != '/' && !network)))
            continue;  // proc, sysfs, tmpfs and the like
        HostVolumeInfo info;
        info.mountFolder = Unescape(folder);
        if (info.mountFolder.empty() || info.mountFolder[0] != '/')
            continue;
        info.device = DeviceNumber(info.mountFolder);
        if (info.device < 0)
            continue;
        bool seen =
            std::any_of(out.begin(), out.end(), [&](const HostVolumeInfo &v) { return v.device == info.device; });
        if (seen)
            continue;  // bind mounts of one file system
        info.devicePath = Unescape(device);
        info.fsName = fs;
        info.shared = network;
        info.removable = !network && ReadRemovable(info.devicePath);
        // The added commas make "ro" match as a whole option: "rw,errors=remount-ro" has no ",ro,"
        // in it, while "ro,noatime" does.
        info.readOnly = ("," + options + ",").find(",ro,") != std::string::npos;
        if (info.mountFolder == "/") {
            info.name = "boot";
        } else {
            size_t slash = info.mountFolder.rfind('/');
            info.name = info.mountFolder.substr(slash + 1);
        }
        ReadSizes(info.mountFolder, -1, -1, &info);
        // The table may name the root after other volumes, so it is put at the front, where
        // BootHostVolume takes it.
        if (info.mountFolder == "/")
            out.insert(out.begin(), info);
        else
            out.push_back(info);
    }
    return out;
}

std::vector<HostVolumeInfo> ListHostVolumes() { return UseLinuxBackend() ? ListLinux() : ListSimulated(); }

bool FindHostVolume(int device, HostVolumeInfo *out)
{
    if (device < 0)
        return false;
    for (const HostVolumeInfo &v : ListHostVolumes()) {
        if (v.device == device) {
            if (out)
                *out = v;
            return true;
        }
    }
    return false;
}

bool BootHostVolume(HostVolumeInfo *out)
{
    std::vector<HostVolumeInfo> all = ListHostVolumes();
    if (all.empty())
        return false;
    // Both backends list the boot volume first.
    if (out)
        *out = all.front();
    return true;
}

int AddSimulatedVolume(const SimulatedVolume &volume)
{
    if (volume.name.empty() || volume.folder.empty())
        return -1;
    Sandboxes &s = TheSandboxes();
    std::lock_guard<std::mutex> hold(s.lock);
    for (const SimulatedVolume &v : s.volumes) {
        if (v.name == volume.name)
            return -1;
    }
    MakeFolders(volume.folder);
    s.volumes.push_back(volume);
    s.devices.push_back(s.nextDevice);
    return s.nextDevice++;
}

bool RemoveSimulatedVolume(int device)
{
    Sandboxes &s = TheSandboxes();
    std::lock_guard<std::mutex> hold(s.lock);
    for (size_t i = 0; i < s.devices.size(); i++) {
        if (s.devices[i] == device) {
            s.volumes.erase(s.volumes.begin() + long(i));
            s.devices.erase(s.devices.begin() + long(i));
            return true;
        }
    }
    return false;
}

void RemoveAllSimulatedVolumes()
{
    Sandboxes &s = TheSandboxes();
    std::lock_guard<std::mutex> hold(s.lock);
    s.volumes.clear();
    s.devices.clear();
}

int VolumeOfFolder(const std::string &hostFolder)
{
    if (UseLinuxBackend()) {
        int device = DeviceNumber(hostFolder);
        return FindHostVolume(device, nullptr) ? device : -1;
    }
    // The longest mount folder that holds the folder.
    int best = -1;
    size_t bestLength = 0;
    for (const HostVolumeInfo &v : ListSimulated()) {
        const std::string &m = v.mountFolder;
        // A prefix counts only when it ends at a path boundary, so "/u/Archive2" is not inside
        // "/u/Archive". For "/u/Archive/x", mounts at "/u" and "/u/Archive" both match, and the
        // longer one (10 characters against 2) wins.
        bool inside =
            hostFolder.compare(0, m.size(), m) == 0 && (hostFolder.size() == m.size() || hostFolder[m.size()] == '/');
        if (inside && m.size() >= bestLength) {
            best = v.device;
            bestLength = m.size();
        }
    }
    return best;
}

}  // namespace platform

// --------------------------------------------------------------- BDirectory

status_t BDirectory::SetTo(const std::string &hostPath)
{
    path = hostPath;
    struct stat sb;
    if (::stat(hostPath.c_str(), &sb) != 0)
        status = platform::StatusFromErrno(errno);
    else
        status = S_ISDIR(sb.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
    return status;
}

// ------------------------------------------------------------------ BVolume

status_t BVolume::GetRootDirectory(BDirectory *root) const
{
    if (!root)
        return B_BAD_VALUE;
    if (status != B_OK) {
        root->Unset();
        return status;
    }
    return root->SetTo(info.mountFolder);
}

status_t BVolume::SetTo(int device)
{
    // Cleared first because FindHostVolume leaves it alone on failure; a failed SetTo then has
    // device -1 instead of the former volume.
    info = platform::HostVolumeInfo();
    status = platform::FindHostVolume(device, &info) ? B_OK : B_BAD_VALUE;
    return status;
}

status_t BVolume::GetName(char *name) const
{
    if (!name)
        return B_BAD_VALUE;
    if (status != B_OK) {
        *name = 0;
        return status;
    }
    // 255 bytes plus the closing zero fill the 256-byte buffer the caller must provide; a 300-byte
    // name is cut to 255.
    size_t n = std::min(info.name.size(), size_t(255));
    memcpy(name, info.name.data(), n);
    name[n] = 0;
    return B_OK;
}

// Looks the volume up again instead of using the copy in `info`, so the figure is current and
// turns to -1 once the volume is unmounted.
long long BVolume::Capacity() const
{
    platform::HostVolumeInfo now;
    if (status != B_OK || !platform::FindHostVolume(info.device, &now))
        return -1;
    return now.capacity;
}

long long BVolume::FreeBytes() const
{
    platform::HostVolumeInfo now;
    if (status != B_OK || !platform::FindHostVolume(info.device, &now))
        return -1;
    return now.freeBytes;
}

// ------------------------------------------------------------ BVolumeRoster

void BVolumeRoster::Rewind()
{
    volumes = platform::ListHostVolumes();
    next = 0;
}

status_t BVolumeRoster::GetNextVolume(BVolume *volume)
{
    // At the end of the list `volume` keeps its last value, so a loop must test the status.
    if (!volume || next >= volumes.size())
        return B_BAD_VALUE;
    volume->info = volumes[next++];
    volume->status = B_OK;
    return B_OK;
}

status_t BVolumeRoster::GetBootVolume(BVolume *volume)
{
    if (!volume)
        return B_BAD_VALUE;
    // Asks the host anew instead of using the list from Rewind, and doesn't move GetNextVolume's
    // place.
    platform::HostVolumeInfo boot;
    if (!platform::BootHostVolume(&boot)) {
        volume->Unset();
        return B_ENTRY_NOT_FOUND;
    }
    volume->info = boot;
    volume->status = B_OK;
    return B_OK;
}
