// The mount service: the Linux backend runs mount, umount and sync from
// argument vectors through the program runner; the simulated backend
// mounts known sandboxes and leaves a busy one mounted; device mounts go
// through a registered folder file system (copied in, written back, kept
// mounted when the write-back fails) or run mount -t / umount.
#include "platform/MountService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    // Installing in the constructor and passing null in the destructor ties the double to its
    // scope, so a test that returns early still does not leave a pointer to a destroyed object as
    // the current runner.
    StartRecorder() { Install(this); }
    ~StartRecorder() override { Install(nullptr); }
    pid_t Start(const std::vector<std::string> &argv, const std::vector<std::string> &) override
    {
        std::lock_guard<std::mutex> g(mutex);
        started.push_back(argv);
        // Each start refills the count, so the polls that follow it answer true, true, false.
        polls = 2;
        return 4242;
    }
    bool Running(pid_t pid) override
    {
        std::lock_guard<std::mutex> g(mutex);
        // The pid is compared first, so asking about another pid does not use up a poll. With
        // polls at 2 the answers are true (leaving 1), true (leaving 0), then false.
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
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. The setting is therefore on disk before the service is asked for below.
    std::ofstream(platform::UnitConfigPath()) << "host_volumes = linux\n";
    StartRecorder runner;
    platform::MountService &m = platform::MountService::Current();
    EXPECT_EQ(m.StartMount("-all"), 4242);
    EXPECT_TRUE(m.Running(4242));
    EXPECT_TRUE(m.Running(4242));
    EXPECT_FALSE(m.Running(4242));
    // The leading slash is dropped and the rest becomes one label argument after -L. The semicolon
    // and spaces stay inside that argument, so they cannot turn into a second command.
    m.StartMount("/DATA; rm -rf x");
    m.StartUnmount("/media/usb stick");
    m.StartSync();
    std::vector<std::vector<std::string>> expected = {
        {"mount", "-a"}, {"mount", "-L", "DATA; rm -rf x"}, {"umount", "/media/usb stick"}, {"sync"}};
    // Comparing the whole list checks the order of the four starts too, and that none of them ran
    // an additional tool.
    EXPECT_EQ(runner.started, expected);
}

TEST(MountService, SimulatedMountsAndABusyFolder)
{
    morva::test::ScopedUnitHome home;
    // Simulated volumes and mountables outlive a single test, so both are emptied first; a CARD
    // left from elsewhere would spoil the first check.
    platform::RemoveAllSimulatedVolumes();
    platform::ClearMountables();
    platform::SimulatedVolume v;
    v.name = "CARD";
    v.folder = platform::FolderPath(platform::Folder::Devices) + "/card";
    platform::AddMountable(v);
    platform::MountService &m = platform::MountService::Current();
    // Reads the volume list afresh on each call, so one lambda serves before and after every mount
    // and unmount.
    auto mounted = [] {
        for (auto &info : platform::ListHostVolumes())
            if (info.name == "CARD")
                return true;
        return false;
    };
    // A name that was not registered with AddMountable must not bring in the one that was.
    m.StartMount("/OTHER");
    EXPECT_FALSE(mounted());
    m.StartMount("/CARD");
    EXPECT_TRUE(mounted());
    // The busy mark is kept by folder, not by volume name, and must be cleared before the unmount
    // below can succeed.
    platform::SetBusy(v.folder, true);
    m.StartUnmount(v.folder);
    EXPECT_TRUE(mounted());
    platform::SetBusy(v.folder, false);
    // This unmount names the volume by its label while the one above gave its folder; both forms
    // have to reach the same volume.
    m.StartUnmount("/CARD");
    EXPECT_FALSE(mounted());
    platform::ClearMountables();
}

namespace {

// A file system whose medium is a list of file names: Load makes them in
// the folder, Store reads the folder back (or fails when told to).
class ListFileSystem : public platform::FolderFileSystem {
public:
    // Writes each name as the content of its own file and fills in only the volume's name and
    // capacity. The mount folder, device path, file system name and removable flag that the test
    // checks later must come from the service.
    status_t Load(const std::string &, const std::string &folder, platform::SimulatedVolume *volume) override
    {
        for (const std::string &name : medium)
            std::ofstream(folder + "/" + name) << name;
        volume->name = "LISTED";
        volume->capacity = 1457664;
        return B_OK;
    }
    status_t Store(const std::string &, const std::string &folder) override
    {
        // The failure is decided before the medium is cleared, so a failed store leaves the old
        // list as it was.
        if (failStore)
            return B_IO_ERROR;
        medium.clear();
        for (const auto &e : std::filesystem::directory_iterator(folder))
            medium.push_back(e.path().filename().string());
        // A directory iterator gives names in no particular order; sorting makes the list
        // comparable with a fixed one.
        std::sort(medium.begin(), medium.end());
        return B_OK;
    }
    std::vector<std::string> medium{"A.TXT"};
    bool failStore = false;
};

// Records the argument vectors it is asked to run; every run succeeds.
class RunRecorder : public platform::ProgramRunner {
public:
    RunRecorder() { Install(this); }
    ~RunRecorder() override { Install(nullptr); }
    int Run(const std::vector<std::string> &argv, const std::vector<std::string> &) override
    {
        ran.push_back(argv);
        // Zero is the exit status of success, which the service has to turn into B_OK.
        return 0;
    }
    std::vector<std::vector<std::string>> ran;
};

}  // namespace

TEST(MountService, SimulatedDeviceMountsCopyTheMediumInAndOut)
{
    morva::test::ScopedUnitHome home;
    platform::RemoveAllSimulatedVolumes();
    platform::ClearMountables();
    ListFileSystem fs;
    // The service gets only a pointer, so fs must outlive the registration; the null registered at
    // the end of the test removes it again.
    platform::RegisterFolderFileSystem("list", &fs);
    platform::MountService &m = platform::MountService::Current();
    std::string folder = home.Path() + "/mnt", other = home.Path() + "/other";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(other);

    // Neither refusal may leave a mount behind: the same device is mounted successfully just
    // below.
    EXPECT_EQ(m.MountDevice("nofs", "/dev/x", folder), B_BAD_VALUE);
    EXPECT_EQ(m.MountDevice("list", "/dev/x", home.Path() + "/missing"), B_ENTRY_NOT_FOUND);
    // The trailing slash is trimmed on the way in. The volume is looked up below under the folder
    // without it, and the unmount uses that form too.
    ASSERT_EQ(m.MountDevice("list", "/dev/x", folder + "/"), B_OK);
    EXPECT_TRUE(std::filesystem::exists(folder + "/A.TXT"));
    // Counting the matches, instead of stopping at the first, also catches a volume that is listed
    // twice.
    int listed = 0;
    for (const auto &v : platform::ListHostVolumes())
        if (v.mountFolder == folder && v.name == "LISTED" && v.removable && v.capacity == 1457664 &&
            v.devicePath == "/dev/x" && v.fsName == "list")
            ++listed;
    EXPECT_EQ(listed, 1);
    // One mount per folder and per device.
    EXPECT_EQ(m.MountDevice("list", "/dev/y", folder), B_BUSY);
    EXPECT_EQ(m.MountDevice("list", "/dev/x", other), B_BUSY);
    EXPECT_EQ(m.UnmountFolder(other), B_BAD_VALUE);

    // Written while mounted, this file exists only in the folder; it reaches fs.medium when the
    // unmount calls Store.
    std::ofstream(folder + "/B.TXT") << "b";
    // Busy, or a medium that cannot be written: still mounted, files kept.
    platform::SetBusy(folder, true);
    EXPECT_EQ(m.UnmountFolder(folder), B_BUSY);
    platform::SetBusy(folder, false);
    // The order matters: the write-back comes before the folder is emptied, so a failure here
    // leaves B.TXT in place and the same unmount can be tried again.
    fs.failStore = true;
    EXPECT_EQ(m.UnmountFolder(folder), B_IO_ERROR);
    EXPECT_TRUE(std::filesystem::exists(folder + "/B.TXT"));
    fs.failStore = false;
    EXPECT_EQ(m.UnmountFolder(folder), B_OK);
    // After a successful write-back the folder is emptied, leaving the bare mount point.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(fs.medium, std::vector<std::string>({"A.TXT", "B.TXT"}));
    for (const auto &v : platform::ListHostVolumes())
        EXPECT_NE(v.mountFolder, folder);
    std::vector<std::string> log = platform::SimulatedMountLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "unmount " + folder);
    platform::RegisterFolderFileSystem("list", nullptr);
    platform::ClearMountables();
}

TEST(MountService, LinuxDeviceMountsRunMountAndUmount)
{
    morva::test::ScopedUnitHome home;
    std::ofstream(platform::UnitConfigPath()) << "host_volumes = linux\n";
    RunRecorder runner;
    platform::MountService &m = platform::MountService::Current();
    // The file system name "dos" is translated to "vfat" for the tool, and the folder with a space
    // stays one argument.
    EXPECT_EQ(m.MountDevice("dos", "/dev/fd0", "/media/a b"), B_OK);
    EXPECT_EQ(m.UnmountFolder("/media/a b"), B_OK);
    std::vector<std::vector<std::string>> expected = {{"mount", "-t", "vfat", "/dev/fd0", "/media/a b"},
                                                      {"umount", "/media/a b"}};
    EXPECT_EQ(runner.ran, expected);
}
