// Mounting and unmounting host volumes with the host's own tools. The file
// system manager starts an operation, polls Running until it has ended,
// then rescans the volume roster to see what changed: a failed tool is not
// told by its exit status.
//
// Two backends, chosen by the unit configuration key "host_volumes" like
// the volume roster:
// - simulated (the default): volumes are the roster's sandbox folders.
//   Volumes made known with AddMountable are mounted by Mount ("-all" or
//   "/" and a name) and unmounted by Unmount ("/" and a mount folder or a
//   name); a busy folder (SetBusy) stays mounted. Every operation ends at
//   once.
// - linux: "mount -a", "mount -L <name>", "umount <path>" and "sync", each
//   run from an argument vector through the program runner.
// Every call may come from any thread.
//
// Besides the tools, the kernel's own mount and unmount calls: a raw
// device's file system mounted on a given folder (the floppy drive). The
// simulated backend serves them with a folder file system registered for
// the file system's name: the medium's files are copied into the mount
// folder at mount and written back at unmount, which leaves the folder
// empty again. The linux backend runs "mount -t <fs> <device> <folder>"
// ("dos" as "vfat") and "umount <folder>" and waits for them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/Status.h"
#include "platform/VolumeRoster.h"

namespace platform {

class MountService {
public:
    virtual ~MountService() = default;
    // Each starts the tool with its one argument; a handle for Running, or
    // -1 when nothing could be started.
    virtual pid_t StartMount(const std::string &argument) = 0;
    virtual pid_t StartUnmount(const std::string &argument) = 0;
    virtual pid_t StartSync() = 0;
    // Whether the operation still runs.
    virtual bool Running(pid_t handle) = 0;

    // Mounts the file system `fsName` of the raw device `device` on the
    // host folder `folder`; B_OK or a platform status (B_BUSY for a folder
    // or device already mounted, B_ENTRY_NOT_FOUND for a missing folder,
    // B_BAD_VALUE for a file system nobody serves).
    virtual status_t MountDevice(const std::string &fsName, const std::string &device, const std::string &folder);
    // Unmounts the file system mounted on `folder`; B_OK, B_BAD_VALUE when
    // nothing is mounted there, B_BUSY for a busy folder, or the failure of
    // writing the medium back.
    virtual status_t UnmountFolder(const std::string &folder);

    // The service of the unit's configuration, unless a test installed one.
    static MountService &Current();
    static void Install(MountService *service);
};

// A file system the simulated mount call serves by copying (the floppy's
// FAT is one, written with the recorder's own FAT code).
class FolderFileSystem {
public:
    virtual ~FolderFileSystem() = default;
    // Copies the medium of `device` into the empty host folder `folder`
    // and fills in the volume's name and capacity; B_OK or a status (the
    // folder may then hold part of the files: the caller empties it).
    virtual status_t Load(const std::string &device, const std::string &folder, SimulatedVolume *volume) = 0;
    // Writes the tree of `folder` back as the medium's whole content.
    virtual status_t Store(const std::string &device, const std::string &folder) = 0;
};
// Serves `fsName` with `fs` (null withdraws it); `fs` must outlive its use.
void RegisterFolderFileSystem(const std::string &fsName, FolderFileSystem *fs);

// The simulated backend's controls (tests, and the unit's sandboxes).
// A volume the simulated mount tool can mount (not mounted by this call).
void AddMountable(const SimulatedVolume &volume);
// Marks a sandbox folder busy: unmounting it changes nothing.
void SetBusy(const std::string &folder, bool busy);
// Forgets every mountable volume, busy mark and the log; device mounts end
// without their media being written back.
void ClearMountables();
// The arguments the simulated tools were started with, in order
// ("mount -all", "unmount /x", "sync"), with the device mounts as
// "mount <fs> <device> <folder>" and "unmount <folder>".
std::vector<std::string> SimulatedMountLog();

}  // namespace platform
