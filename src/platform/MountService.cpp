/*
 * Mounts and unmounts volumes through the service that Current picks: an installed one, the
 * system's mount and umount programs, or a simulation inside the process. The simulation keeps its
 * state in one SimState behind a lock. Its Start calls add volumes to the host volume list or
 * remove them, while MountDevice has a medium loaded into a folder and UnmountFolder has it stored
 * back. Those copies run without the lock, with a DeviceMount record marked as moving to hold the
 * folder and the device.
 */
#include "platform/MountService.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/ProgramRunner.h"
#include "platform/UnitConfig.h"

namespace platform {

namespace {

// A raw device mounted on a folder by MountDevice. The record is made
// before the medium is copied (rosterDevice still -1) and stays busy while
// an unmount copies it back, so no lock is held across the copies, which
// take the file system's own locks.
struct DeviceMount {
    std::string fsName;
    std::string device;
    std::string folder;
    int rosterDevice = -1;
    bool moving = false;  // being mounted or unmounted
};

// The file systems are borrowed. Their pointers are used after the lock is released, so each
// object must outlive the mounts and unmounts that use it.
struct SimState {
    std::mutex lock;
    std::vector<SimulatedVolume> mountable;                 // guarded by lock
    std::vector<std::string> busy;                          // guarded by lock
    std::vector<std::string> log;                           // guarded by lock
    std::map<std::string, FolderFileSystem *> fileSystems;  // guarded by lock
    std::vector<DeviceMount> deviceMounts;                  // guarded by lock
};

SimState &Sim()
{
    static SimState state;
    return state;
}

// The device number of a mounted sandbox by mount folder or name; -1.
int MountedDevice(const std::string &what)
{
    for (const HostVolumeInfo &v : ListHostVolumes()) {
        if (v.mountFolder == what || v.name == what)
            return v.device;
    }
    return -1;
}

// A folder without a trailing slash (the root stays "/").
std::string Folder(const std::string &path)
{
    // "/floppy//" becomes "/floppy". Device mounts are matched by the text of their folder, so
    // both spellings must end up the same.
    std::string f = path;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return f;
}

bool IsFolderPath(const std::string &path)
{
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Removes what a folder holds, keeping the folder.
void EmptyFolder(const std::string &folder)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

// The Start calls do their work before they return, so there is no process to wait for: they give
// 0 and Running is false. A refused or busy volume also gives 0; only the volume list shows the
// difference.
class SimulatedMounts : public MountService {
public:
    pid_t StartMount(const std::string &argument) override
    {
        // Matches are copied out so that the lock is free again when the volumes are added.
        std::vector<SimulatedVolume> mount;
        {
            SimState &s = Sim();
            std::lock_guard<std::mutex> hold(s.lock);
            s.log.push_back("mount " + argument);
            for (const SimulatedVolume &v : s.mountable) {
                if (argument == "-all" || argument == "/" + v.name)
                    mount.push_back(v);
            }
        }
        for (const SimulatedVolume &v : mount)
            AddSimulatedVolume(v);  // one already mounted is refused
        return 0;
    }
    pid_t StartUnmount(const std::string &argument) override
    {
        std::string what = argument.size() > 1 && argument[0] == '/' ? argument.substr(1) : argument;
        {
            SimState &s = Sim();
            std::lock_guard<std::mutex> hold(s.lock);
            s.log.push_back("unmount " + argument);
            for (const std::string &b : s.busy) {
                if (b == what || b == argument)
                    return 0;
            }
        }
        // The argument is tried as it stands first, then without its slash: "/data" finds a volume
        // mounted on "/data" before one named "data".
        int device = MountedDevice(argument);
        if (device < 0)
            device = MountedDevice(what);
        if (device >= 0)
            RemoveSimulatedVolume(device);
        return 0;
    }
    pid_t StartSync() override
    {
        SimState &s = Sim();
        std::lock_guard<std::mutex> hold(s.lock);
        s.log.push_back("sync");
        return 0;
    }
    bool Running(pid_t) override { return false; }

    status_t MountDevice(const std::string &fsName, const std::string &device, const std::string &path) override
    {
        SimState &s = Sim();
        std::string folder = Folder(path);
        FolderFileSystem *fs = nullptr;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            // Logged before the checks, so refused mounts appear too. "dos", "/dev/fd0" and
            // "/floppy/" give "mount dos /dev/fd0 /floppy".
            s.log.push_back("mount " + fsName + " " + device + " " + folder);
            // A folder or device has one record at most. Records still moving count as well, which
            // shuts out a second mount during the copy.
            for (const DeviceMount &m : s.deviceMounts)
                if (m.folder == folder || m.device == device)
                    return B_BUSY;
            auto it = s.fileSystems.find(fsName);
            if (it == s.fileSystems.end())
                return B_BAD_VALUE;
            fs = it->second;
            if (!IsFolderPath(folder))
                return B_ENTRY_NOT_FOUND;
            s.deviceMounts.push_back({fsName, device, folder, -1, true});
        }
        // Takes the lock itself, so it must not be called while the lock is held.
        auto forget = [&] {
            std::lock_guard<std::mutex> hold(s.lock);
            std::erase_if(s.deviceMounts, [&](const DeviceMount &m) { return m.folder == folder; });
        };
        // Another volume may already sit on this folder. Only the record is dropped then; the
        // files belong to that volume and stay.
        if (MountedDevice(folder) >= 0) {
            forget();
            return B_BUSY;
        }
        SimulatedVolume volume;
        // Set before Load, which is handed the volume and may change these. The folder and device
        // path are set after it and replace anything it wrote there.
        volume.name = "floppy";
        volume.fsName = fsName;
        volume.removable = true;
        status_t rc = fs->Load(device, folder, &volume);
        volume.folder = folder;
        volume.devicePath = device;
        int number = rc == B_OK ? AddSimulatedVolume(volume) : -1;
        if (number < 0) {
            // Clears what Load copied while the record still holds the folder; after forget, a new
            // mount could already be filling it.
            EmptyFolder(folder);
            forget();
            return rc == B_OK ? B_BUSY : rc;
        }
        std::lock_guard<std::mutex> hold(s.lock);
        // Found again by folder, since other mounts may have changed the vector during the copy.
        for (DeviceMount &m : s.deviceMounts)
            if (m.folder == folder) {
                m.rosterDevice = number;
                m.moving = false;
            }
        return B_OK;
    }

    status_t UnmountFolder(const std::string &path) override
    {
        SimState &s = Sim();
        std::string folder = Folder(path);
        DeviceMount mount;
        FolderFileSystem *fs = nullptr;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            s.log.push_back("unmount " + folder);
            auto it = std::find_if(s.deviceMounts.begin(), s.deviceMounts.end(),
                                   [&](const DeviceMount &m) { return m.folder == folder; });
            if (it == s.deviceMounts.end())
                return B_BAD_VALUE;
            if (it->moving)
                return B_BUSY;
            for (const std::string &b : s.busy)
                if (Folder(b) == folder)
                    return B_BUSY;
            // Turns away a second unmount while the files are copied. The record is copied as
            // well, because the iterator can't be relied on once the lock is released.
            it->moving = true;
            mount = *it;
            auto found = s.fileSystems.find(mount.fsName);
            // Null when the file system was unregistered after the mount; the unmount then fails
            // with B_BAD_VALUE and the mount stays.
            fs = found == s.fileSystems.end() ? nullptr : found->second;
        }
        // The medium takes the folder's files; a failed write-back keeps
        // the mount, so nothing is lost.
        status_t rc = fs ? fs->Store(mount.device, folder) : B_BAD_VALUE;
        std::lock_guard<std::mutex> hold(s.lock);
        if (rc != B_OK) {
            for (DeviceMount &m : s.deviceMounts)
                if (m.folder == folder)
                    m.moving = false;
            return rc;
        }
        // The lock is held to the end, so the folder is empty before its record goes and a new
        // mount can claim it. RemoveSimulatedVolume must not call back into code that takes this
        // lock, which is not recursive.
        EmptyFolder(folder);
        RemoveSimulatedVolume(mount.rosterDevice);
        std::erase_if(s.deviceMounts, [&](const DeviceMount &m) { return m.folder == folder; });
        return B_OK;
    }
};

// The Start calls return the runner's handle for Running to ask about. The device calls turn the
// result of Run into a status, so every failure is B_ERROR, without the simulation's finer codes.
class LinuxMounts : public MountService {
public:
    pid_t StartMount(const std::string &argument) override
    {
        if (argument == "-all")
            return ProgramRunner::Current().Start({"mount", "-a"});
        // "/data" mounts the volume labelled "data". StartUnmount passes its argument on
        // unchanged, since umount takes the mount folder.
        std::string label = argument.size() > 1 && argument[0] == '/' ? argument.substr(1) : argument;
        return ProgramRunner::Current().Start({"mount", "-L", label});
    }
    pid_t StartUnmount(const std::string &argument) override
    {
        return ProgramRunner::Current().Start({"umount", argument});
    }
    pid_t StartSync() override { return ProgramRunner::Current().Start({"sync"}); }
    bool Running(pid_t handle) override { return handle > 0 && ProgramRunner::Current().Running(handle); }
    status_t MountDevice(const std::string &fsName, const std::string &device, const std::string &folder) override
    {
        std::string type = fsName == "dos" ? "vfat" : fsName;
        return ProgramRunner::Current().Run({"mount", "-t", type, device, folder}) == 0 ? B_OK : B_ERROR;
    }
    status_t UnmountFolder(const std::string &folder) override
    {
        return ProgramRunner::Current().Run({"umount", folder}) == 0 ? B_OK : B_ERROR;
    }
};

SimulatedMounts gSimulated;
LinuxMounts gLinux;
std::atomic<MountService *> gInstalled{nullptr};

}  // namespace

// The default for a service that has no device mounts: it refuses them.
status_t MountService::MountDevice(const std::string &, const std::string &, const std::string &)
{
    return B_BAD_VALUE;
}

status_t MountService::UnmountFolder(const std::string &) { return B_BAD_VALUE; }

// Chosen anew at each call, so an Install counts from the next one. Any "host_volumes" value other
// than "linux" gives the simulation.
MountService &MountService::Current()
{
    if (MountService *s = gInstalled.load())
        return *s;
    if (UnitConfigValue("host_volumes", "simulated") == "linux")
        return gLinux;
    return gSimulated;
}

// The service is not owned and must live as long as it is installed or in use. Null goes back to
// the built-in choice.
void MountService::Install(MountService *service) { gInstalled = service; }

void AddMountable(const SimulatedVolume &volume)
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    s.mountable.push_back(volume);
}

// Erasing first keeps one entry however often a folder is set. The text is compared as given, so
// clear it with the spelling that set it.
void SetBusy(const std::string &folder, bool busy)
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    std::erase(s.busy, folder);
    if (busy)
        s.busy.push_back(folder);
}

// Volumes added by StartMount stay mounted and file systems stay registered; only the lists, the
// log and the device mounts go.
void ClearMountables()
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    s.mountable.clear();
    s.busy.clear();
    s.log.clear();
    // Device mounts are dropped without writing their media back.
    for (const DeviceMount &m : s.deviceMounts)
        RemoveSimulatedVolume(m.rosterDevice);
    s.deviceMounts.clear();
}

void RegisterFolderFileSystem(const std::string &fsName, FolderFileSystem *fs)
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    if (fs)
        s.fileSystems[fsName] = fs;
    else
        s.fileSystems.erase(fsName);
}

std::vector<std::string> SimulatedMountLog()
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.log;
}

}  // namespace platform
