// The mount service: the Linux backend runs mount, umount and sync from
// argument vectors through the program runner; the simulated backend
// mounts known sandboxes and leaves a busy one mounted.
#include "platform/MountService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/ProgramRunner.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "support/TempHome.h"

namespace {

// Starts nothing: keeps each argument vector; a started tool "runs" for
// two polls.
class StartRecorder : public platform::ProgramRunner {
public:
    StartRecorder() { Install(this); }
    ~StartRecorder() override { Install(nullptr); }
    pid_t Start(const std::vector<std::string> &argv, const std::vector<std::string> &) override
    {
        std::lock_guard<std::mutex> g(mutex);
        started.push_back(argv);
        polls = 2;
        return 4242;
    }
    bool Running(pid_t pid) override
    {
        std::lock_guard<std::mutex> g(mutex);
        return pid == 4242 && polls-- > 0;
    }
    std::mutex mutex;
    std::vector<std::vector<std::string>> started;
    int polls = 0;
};

}  // namespace

TEST(MountService, LinuxToolsRunFromArgumentVectors)
{
    morva::test::ScopedUnitHome home;
    std::ofstream(platform::UnitConfigPath()) << "host_volumes = linux\n";
    StartRecorder runner;
    platform::MountService &m = platform::MountService::Current();
    EXPECT_EQ(m.StartMount("-all"), 4242);
    EXPECT_TRUE(m.Running(4242));
    EXPECT_TRUE(m.Running(4242));
    EXPECT_FALSE(m.Running(4242));
    m.StartMount("/DATA; rm -rf x");
    m.StartUnmount("/media/usb stick");
    m.StartSync();
    std::vector<std::vector<std::string>> expected = {
        {"mount", "-a"}, {"mount", "-L", "DATA; rm -rf x"}, {"umount", "/media/usb stick"}, {"sync"}};
    EXPECT_EQ(runner.started, expected);
}

TEST(MountService, SimulatedMountsAndABusyFolder)
{
    morva::test::ScopedUnitHome home;
    platform::RemoveAllSimulatedVolumes();
    platform::ClearMountables();
    platform::SimulatedVolume v;
    v.name = "CARD";
    v.folder = platform::FolderPath(platform::Folder::Devices) + "/card";
    platform::AddMountable(v);
    platform::MountService &m = platform::MountService::Current();
    auto mounted = [] {
        for (auto &info : platform::ListHostVolumes())
            if (info.name == "CARD")
                return true;
        return false;
    };
    m.StartMount("/OTHER");
    EXPECT_FALSE(mounted());
    m.StartMount("/CARD");
    EXPECT_TRUE(mounted());
    platform::SetBusy(v.folder, true);
    m.StartUnmount(v.folder);
    EXPECT_TRUE(mounted());
    platform::SetBusy(v.folder, false);
    m.StartUnmount("/CARD");
    EXPECT_FALSE(mounted());
    platform::ClearMountables();
}
