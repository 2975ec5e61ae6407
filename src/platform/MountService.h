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
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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

    // The service of the unit's configuration, unless a test installed one.
    static MountService &Current();
    static void Install(MountService *service);
};

// The simulated backend's controls (tests, and the unit's sandboxes).
// A volume the simulated mount tool can mount (not mounted by this call).
void AddMountable(const SimulatedVolume &volume);
// Marks a sandbox folder busy: unmounting it changes nothing.
void SetBusy(const std::string &folder, bool busy);
// Forgets every mountable volume and busy mark.
void ClearMountables();
// The arguments the simulated tools were started with, in order
// ("mount -all", "unmount /x", "sync").
std::vector<std::string> SimulatedMountLog();

}  // namespace platform
