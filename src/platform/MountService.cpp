#include "platform/MountService.h"

#include <atomic>
#include <mutex>

#include "platform/ProgramRunner.h"
#include "platform/UnitConfig.h"

namespace platform {

namespace {

struct SimState {
    std::mutex lock;
    std::vector<SimulatedVolume> mountable;  // guarded by lock
    std::vector<std::string> busy;           // guarded by lock
    std::vector<std::string> log;            // guarded by lock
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

class SimulatedMounts : public MountService {
public:
    pid_t StartMount(const std::string &argument) override
    {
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
};

class LinuxMounts : public MountService {
public:
    pid_t StartMount(const std::string &argument) override
    {
        if (argument == "-all")
            return ProgramRunner::Current().Start({"mount", "-a"});
        std::string label = argument.size() > 1 && argument[0] == '/' ? argument.substr(1) : argument;
        return ProgramRunner::Current().Start({"mount", "-L", label});
    }
    pid_t StartUnmount(const std::string &argument) override
    {
        return ProgramRunner::Current().Start({"umount", argument});
    }
    pid_t StartSync() override { return ProgramRunner::Current().Start({"sync"}); }
    bool Running(pid_t handle) override { return handle > 0 && ProgramRunner::Current().Running(handle); }
};

SimulatedMounts gSimulated;
LinuxMounts gLinux;
std::atomic<MountService *> gInstalled{nullptr};

}  // namespace

MountService &MountService::Current()
{
    if (MountService *s = gInstalled.load())
        return *s;
    if (UnitConfigValue("host_volumes", "simulated") == "linux")
        return gLinux;
    return gSimulated;
}

void MountService::Install(MountService *service) { gInstalled = service; }

void AddMountable(const SimulatedVolume &volume)
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    s.mountable.push_back(volume);
}

void SetBusy(const std::string &folder, bool busy)
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    std::erase(s.busy, folder);
    if (busy)
        s.busy.push_back(folder);
}

void ClearMountables()
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    s.mountable.clear();
    s.busy.clear();
    s.log.clear();
}

std::vector<std::string> SimulatedMountLog()
{
    SimState &s = Sim();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.log;
}

}  // namespace platform
