// The host's volume roster: the volumes the host operating system has
// mounted, each with its name, the host folder it is mounted at, the raw
// device path behind it, the name of its file-system handler, its sizes and
// whether it is removable or shared over the network.
//
// Two backends stand behind it, chosen by the key "host_volumes" of the
// unit configuration:
// - "simulated" (the default, and what the tests use): the boot volume is the
//   unit's home, the volume "Archive" is its Archive folder, and further
//   volumes are sandbox folders added and removed at run time
//   (AddSimulatedVolume, RemoveSimulatedVolume), as a USB disk plugged in
//   and pulled out.
// - "linux": the real mount table (/proc/self/mounts) with statvfs sizes and
//   the removable flag from sysfs. Pseudo file systems are left out.
//
// Every volume has a device number (BVolume::Device) that stays the same
// while the volume is mounted; numbers are never negative. Sizes are read
// afresh on every call. Every call may come from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/Status.h"

namespace platform {

// One mounted host volume.
struct HostVolumeInfo {
    int device = -1;          // the volume's device number
    std::string name;         // volume name ("Archive", ...)
    std::string mountFolder;  // host folder the volume is mounted at
    std::string devicePath;   // raw device path ("/dev/sdb1", ...)
    std::string fsName;       // file-system handler ("ext4", "vfat", "cifs", ...)
    bool removable = false;
    bool shared = false;
    bool readOnly = false;
    long long capacity = -1;  // bytes, -1 when unknown
    long long freeBytes = -1;
};

// The volumes mounted now, in the roster's order (the boot volume first).
std::vector<HostVolumeInfo> ListHostVolumes();
// The volume of a device number; false when no such volume is mounted.
bool FindHostVolume(int device, HostVolumeInfo *out);
// The boot volume; false when it cannot be had.
bool BootHostVolume(HostVolumeInfo *out);

// A sandbox volume of the simulated backend.
struct SimulatedVolume {
    std::string name;
    std::string folder;      // host folder standing for the volume (created when missing)
    std::string devicePath;  // "" gives "/dev/sim/<name>"
    std::string fsName = "sim";
    bool removable = true;
    bool shared = false;
    bool readOnly = false;
    long long capacity = -1;  // -1: the folder's file system's own sizes
    long long freeBytes = -1;
};
// Mounts a sandbox volume; its device number, or -1 when the name is empty
// or already mounted.
int AddSimulatedVolume(const SimulatedVolume &volume);
// Unmounts a sandbox volume by device number; false when there is none
// (the boot volume and Archive cannot be removed).
bool RemoveSimulatedVolume(int device);
// Unmounts every sandbox volume.
void RemoveAllSimulatedVolumes();

// The volumes of a mount table in the form of /proc/self/mounts (device,
// folder, file system, options per line; octal escapes undone), as the
// Linux backend lists them.
std::vector<HostVolumeInfo> ParseMountTable(const std::string &table);

// The device number of the volume that holds a host folder; -1 when no
// volume of the roster holds it.
int VolumeOfFolder(const std::string &hostFolder);

}  // namespace platform

// A host folder by its host path.
class BDirectory {
public:
    BDirectory() = default;
    explicit BDirectory(const std::string &hostPath) { SetTo(hostPath); }
    // B_OK when the path is a folder, else the platform status.
    status_t SetTo(const std::string &hostPath);
    void Unset()
    {
        path.clear();
        status = B_NO_INIT;
    }
    status_t InitCheck() const { return status; }
    const std::string &Path() const { return path; }

private:
    std::string path;
    status_t status = B_NO_INIT;
};

// A handle on one host volume, made from its device number.
class BVolume {
public:
    BVolume() = default;
    explicit BVolume(int device) { SetTo(device); }

    // B_OK when the device number names a mounted volume, else B_BAD_VALUE.
    status_t SetTo(int device);
    void Unset()
    {
        info = platform::HostVolumeInfo();
        status = B_NO_INIT;
    }
    status_t InitCheck() const { return status; }

    int Device() const { return info.device; }
    // Copies the name into `name` (B_FILE_NAME_LENGTH, 256 bytes, cut to fit).
    status_t GetName(char *name) const;
    long long Capacity() const;
    long long FreeBytes() const;
    bool IsRemovable() const { return info.removable; }
    bool IsShared() const { return info.shared; }
    bool IsReadOnly() const { return info.readOnly; }
    // The host folder of the volume's root.
    const std::string &MountFolder() const { return info.mountFolder; }
    // Points `root` at the volume's root folder.
    status_t GetRootDirectory(BDirectory *root) const;
    // The raw device path and the file-system handler's name.
    const std::string &DevicePath() const { return info.devicePath; }
    const std::string &FileSystemName() const { return info.fsName; }

    bool operator==(const BVolume &other) const { return info.device == other.info.device; }

private:
    friend class BVolumeRoster;
    platform::HostVolumeInfo info;
    status_t status = B_NO_INIT;
};

// Walks the roster as it stood at the last Rewind (or construction).
class BVolumeRoster {
public:
    BVolumeRoster() { Rewind(); }
    void Rewind();
    // B_OK and the next volume, or B_BAD_VALUE when there is none further.
    status_t GetNextVolume(BVolume *volume);
    status_t GetBootVolume(BVolume *volume);

private:
    std::vector<platform::HostVolumeInfo> volumes;
    size_t next = 0;
};
