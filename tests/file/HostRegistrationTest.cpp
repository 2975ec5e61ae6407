// Host volume registration on the simulated unit: which slot each volume of
// the host's roster gets, the system volume, record recovery without an
// Archive partition, mounting and unmounting with the simulated mount
// tools (a busy folder is retried once and left), and slot rebuilding.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/Tovel.h"
#include "file/CStorageDeviceData.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/NetServer.h"
#include "file/NetVolume.h"
#include "filelib/Fat32Volume.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "platform/MountService.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "scsi/SDevice.h"
#include "settings/MorvaGlobals.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/RecordingRunner.h"
#include "support/TempHome.h"

namespace {

std::atomic<int> gWaits{0};

class HostRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"usb.img", "dvd.img"})
            std::ofstream(dir + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 2\n"
               "disk0_image = usb.img\ndisk0_size_mb = 8\ndisk0_bus = 6\ndisk0_target = 0\ndisk0_removable = 1\n"
               "disk1_image = dvd.img\ndisk1_size_mb = 8\ndisk1_bus = 0\ndisk1_target = 1\ndisk1_type = 5\n"
               "disk1_removable = 1\ndisk1_sector_size = 2048\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 2);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        platform::RemoveAllSimulatedVolumes();
        platform::ClearMountables();
        gWaits = 0;
        FileSystem::HostWaits([](int) { gWaits++; }, [] {});
        savedCFT = MORVA_useCFTFlag;
    }
    void TearDown() override
    {
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        platform::RemoveAllSimulatedVolumes();
        platform::ClearMountables();
        storage.reset();
        sim::Unit::Remove();
        MORVA_useCFTFlag = savedCFT;
    }
    // Starts the file system (device scan, boot volume, host volumes).
    FileSystem *Start()
    {
        EXPECT_EQ(FileSystem::Init(), 0);
        EXPECT_EQ(theFileSystem->Initialize(0), 0);
        return theFileSystem;
    }
    static int Sandbox(const std::string &name, const std::string &devicePath = "", long long capacity = -1,
                       const std::string &fs = "sim")
    {
        platform::SimulatedVolume v;
        v.name = name;
        v.folder = platform::FolderPath(platform::Folder::Devices) + "/mnt/" + name;
        v.devicePath = devicePath;
        v.capacity = capacity;
        v.freeBytes = capacity < 0 ? -1 : 0;
        v.fsName = fs;
        return platform::AddSimulatedVolume(v);
    }
    // The id whose volume holds a host device number; -1.
    static int IdOf(FileSystem *fs, int beID)
    {
        for (int id = 10; id < 36; id++)
            if (fs->Volume(id)->BeID() == beID)
                return id;
        return -1;
    }
    static std::string Name(FileVolume *v)
    {
        char name[256];
        v->GetVolumeName(name);
        return name;
    }

    morva::test::ScopedUnitHome home;
    std::unique_ptr<Storage> storage;
    int32_t savedCFT = 0;
};

constexpr const char *kUsbRaw = "/dev/disk/scsi/6/0/0/raw";

}  // namespace

TEST_F(HostRegistration, SlotsOfTheRostersVolumes)
{
    platform::MakeFolders(platform::FolderPath(platform::Folder::Archive));
    int first = Sandbox("USBA", kUsbRaw);
    int second = Sandbox("USBB", kUsbRaw);
    int floppy = Sandbox("DISK1", "", 1457664);
    int archives = Sandbox("Archives");
    int linux = Sandbox("LINUX", "", -1, "ext2");
    FileSystem *fs = Start();

    EXPECT_STREQ(fs->Volume(12)->DriveLabel(), "0");
    EXPECT_TRUE(fs->Volume(12)->IsValid());
    EXPECT_EQ(Name(fs->Volume(13)), "Archive");
    EXPECT_EQ(fs->GetSystemVolumeID(), 13);
    EXPECT_EQ(fs->GetSystemVolumeVolName(), "Archive");

    int a = IdOf(fs, first), b = IdOf(fs, second);
    ASSERT_GE(a, 15);
    ASSERT_GE(b, 15);
    EXPECT_STREQ(fs->Volume(a)->DriveLabel(), "U1");
    EXPECT_STREQ(fs->Volume(b)->DriveLabel(), "U1-2");
    EXPECT_EQ(fs->Volume(a)->DeviceID(), 1);  // the scan found the DVD drive first
    EXPECT_EQ(fs->Volume(a)->FileSysType(), 5);
    EXPECT_EQ(IdOf(fs, floppy), 10);
    EXPECT_EQ(Name(fs->Volume(10)), "FLOPPY DISK1");
    EXPECT_GE(IdOf(fs, archives), 15);  // not the Archive partition
    EXPECT_EQ(IdOf(fs, linux), -1);     // unsupported: left out
    // The DVD drive holds no host volume: its slot is the drive's.
    EXPECT_EQ(fs->Volume(11)->DeviceID(), fs->OpticalDevice());
    EXPECT_STREQ(fs->Volume(11)->DriveLabel(), "DVD");

    // A second scan keeps every slot; a volume gone is taken out.
    platform::RemoveSimulatedVolume(second);
    {
        morva::test::LogCapture log;
        fs->ScanVolumes(0);
        EXPECT_EQ(log.Count("SCAN: Removed Volume"), 1);
    }
    EXPECT_EQ(IdOf(fs, first), a);
    EXPECT_EQ(fs->Volume(b)->DeviceID(), -1);
}

// A device without a volume keeps the slot that covers it when a volume
// before it goes away: it is never given a second slot, so a chooser lists
// it once (the tape drive was listed twice).
TEST_F(HostRegistration, ABareDeviceKeepsOneSlotAcrossScans)
{
    const int stick = Sandbox("STICK");
    FileSystem *fs = Start();
    int usb = -1;
    for (unsigned i = 0; i < 36; i++)
        if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == kUsbRaw)
            usb = int(i);
    ASSERT_GE(usb, 0);
    const auto slots = [&] {
        std::vector<int> ids;
        for (int id = 15; id < 36; id++)
            if (fs->Volume(id)->DeviceID() == usb)
                ids.push_back(id);
        return ids;
    };
    const std::vector<int> before = slots();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_GT(before[0], IdOf(fs, stick)) << "the volume's slot comes first";

    platform::RemoveSimulatedVolume(stick);
    fs->ScanVolumes(0);
    fs->ScanVolumes(0);
    EXPECT_EQ(slots(), before);
    CDList<CStorageDeviceData> list;
    FileSystem::ScanOptions o;
    o.host = o.unmounted = true;
    fs->ScanDevices(list, o);
    int rows = 0;
    for (CStorageDeviceData *r = list.peekHead(); r; r = list.next(r))
        rows += fs->Volume(r->ID())->DeviceID() == usb ? 1 : 0;
    EXPECT_EQ(rows, 1);
    FileSystem::DeleteDevices(list);
}

TEST_F(HostRegistration, TheBootVolumeIsMountedAsAHostVolumeAfterStartUp)
{
    morva::test::LogCapture log;
    FileSystem *fs = Start();
    FileVolume *boot = fs->Volume(FileSystem::kOpSysID);
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->FileSysType(), 5);
    EXPECT_TRUE(boot->IsMounted());
    EXPECT_EQ(boot->Mount(0), 0);
    EXPECT_GE(boot->BeID(), 0);
    EXPECT_EQ(log.Count("SCAN: Added Volume 12 "), 1);
    // A second scan keeps it as it is.
    fs->ScanVolumes(0);
    EXPECT_EQ(fs->Volume(FileSystem::kOpSysID)->FileSysType(), 5);
    EXPECT_TRUE(fs->Volume(FileSystem::kOpSysID)->IsMounted());
}

// A rescan that finds the Archive partition moves the system folders onto
// it while other tasks read where they are: a reader sees the old place or
// the new one, never a mix (ThreadSanitizer checks the reads in `make tsan`).
TEST_F(HostRegistration, SystemFoldersMoveToAnArchiveFoundByARescanWhileReadersRun)
{
    std::filesystem::remove_all(platform::FolderPath(platform::Folder::Archive));
    FileSystem *fs = Start();
    ASSERT_EQ(fs->GetSystemVolumeID(), FileSystem::kOpSysID);
    const std::string before = fs->SystemFilesFolder();

    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::thread reader([&] {
        while (!done) {
            std::string folder = fs->SystemFilesFolder();
            if (seen.empty() || seen.back() != folder)
                seen.push_back(folder);
            (void)fs->GetSystemVolumeVolName();
        }
    });
    Sandbox("archive");
    fs->ScanVolumes(0);
    done = true;
    reader.join();

    EXPECT_EQ(fs->GetSystemVolumeID(), FileSystem::kArchiveID);
    EXPECT_EQ(fs->GetSystemVolumeVolName(), "archive");
    EXPECT_EQ(fs->SystemFilesFolder(), "/archive/System Files");
    for (const std::string &folder : seen)
        EXPECT_TRUE(folder == before || folder == "/archive/System Files") << folder;
}

TEST_F(HostRegistration, ArchiveByNameAndRecordRecoveryWithoutIt)
{
    std::filesystem::remove_all(platform::FolderPath(platform::Folder::Archive));
    int lower = Sandbox("archive");
    FileSystem *fs = Start();
    EXPECT_EQ(IdOf(fs, lower), 13);
    EXPECT_EQ(fs->GetSystemVolumeID(), 13);
    FileSystem::Quit();
    platform::RemoveAllSimulatedVolumes();

    Sandbox("Archives");
    MORVA_useCFTFlag = 1;
    morva::test::LogCapture log;
    fs = Start();
    EXPECT_EQ(fs->GetSystemVolumeID(), 12);
    EXPECT_EQ(log.Count("SCAN: ***No Archive partition--turning off CFT"), 1);
    EXPECT_EQ(MORVA_useCFTFlag, 0);
    EXPECT_EQ(log.Count("System Volume C:'boot'"), 1);
}

TEST_F(HostRegistration, MountingAndABusyUnmount)
{
    platform::SimulatedVolume stick;
    stick.name = "STICK";
    stick.folder = platform::FolderPath(platform::Folder::Devices) + "/mnt/STICK";
    stick.devicePath = kUsbRaw;
    platform::AddMountable(stick);
    FileSystem *fs = Start();  // mounts all host volumes
    platform::HostVolumeInfo info;
    int beID = -1;
    for (auto &v : platform::ListHostVolumes())
        if (v.name == "STICK")
            beID = v.device;
    ASSERT_GE(beID, 0);
    int id = IdOf(fs, beID);
    ASSERT_GE(id, 15);
    EXPECT_EQ(fs->Volume(id)->MountPath(), stick.folder);

    // Busy: unmounted once, retried once, logged and left.
    platform::SetBusy(stick.folder, true);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->UnmountHostVolume(id, 0), 0);
        EXPECT_EQ(log.Count("Error unmounting 'STICK'"), 1);
        EXPECT_EQ(log.Count("Retry: Unmounting host volume 'STICK'"), 1);
        EXPECT_EQ(log.Count("is busy, left mounted"), 1);
    }
    EXPECT_TRUE(platform::FindHostVolume(beID, &info));
    EXPECT_GT(gWaits.load(), 0);  // the waits went through the test's clock

    // Free: one unmount does it.
    platform::SetBusy(stick.folder, false);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(fs->UnMountRemovableVolume(id), 0);
        EXPECT_EQ(log.Count("Error unmounting"), 0);
    }
    EXPECT_FALSE(platform::FindHostVolume(beID, &info));
    auto calls = platform::SimulatedMountLog();
    EXPECT_EQ(calls.front(), "mount -all");
    EXPECT_EQ(calls.back(), "unmount " + stick.folder);
}

// The sweep of every host volume (at quit) unmounts only what the
// recorder's own mount tool mounted: a volume the host had mounted before
// is left, with the simulated tools and with the host's own tools (through
// a runner that runs nothing, over the host's real mount table).
TEST_F(HostRegistration, TheSweepUnmountsOnlyWhatTheRecorderMounted)
{
    int hostDisk = Sandbox("HOSTDISK", kUsbRaw);
    platform::SimulatedVolume stick;
    stick.name = "STICK";
    stick.folder = platform::FolderPath(platform::Folder::Devices) + "/mnt/STICK";
    stick.devicePath = kUsbRaw;
    platform::AddMountable(stick);
    FileSystem *fs = Start();  // mounts the stick
    fs->UnmountAllHostVolumes(0);
    auto calls = platform::SimulatedMountLog();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "unmount " + stick.folder), calls.end());
    for (const std::string &call : calls)
        EXPECT_EQ(call.find("HOSTDISK"), std::string::npos) << call;
    EXPECT_TRUE(platform::FindHostVolume(hostDisk, nullptr));

    std::string conf;
    {
        std::ifstream in(platform::UnitConfigPath());
        conf.assign(std::istreambuf_iterator<char>(in), {});
    }
    morva::test::RecordingRunner runner;
    std::ofstream(platform::UnitConfigPath(), std::ios::app) << "host_volumes = linux\n";
    fs->UnmountAllHostVolumes(0);
    std::ofstream(platform::UnitConfigPath(), std::ios::trunc) << conf;  // before the runner goes
    for (const auto &call : runner.Calls())
        EXPECT_EQ(call.argv, std::vector<std::string>{"sync"});
}

TEST_F(HostRegistration, BrowsersFollowTheScanAndTheUnmounts)
{
    int stick = Sandbox("STICK", kUsbRaw);
    int floppy = Sandbox("DISK1", "", 1457664);
    std::ofstream(platform::FolderPath(platform::Folder::Devices) + "/mnt/STICK/take.wav").put('x');
    FileSystem *fs = Start();

    // The boot volume's browser shows the recorder's own folder, made.
    MorvaDirExplorer *boot = fs->DirExplorer(12);
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->Initialised(), 1);
    char *path = nullptr;
    ASSERT_EQ(boot->GetMountDirPath(path), 0);
    EXPECT_STREQ(path, "/boot/home/!MORVA!");
    EXPECT_TRUE(std::filesystem::is_directory(platform::MapPath("/boot/home/!MORVA!")));

    // A host volume's browser starts at its mount folder.
    int id = IdOf(fs, stick);
    ASSERT_GE(id, 15);
    MorvaDirExplorer *usb = fs->DirExplorer(id);
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->Volume(), fs->Volume(id));
    EXPECT_EQ(usb->Initialised(), 1);
    ASSERT_EQ(usb->GetMountDirPath(path), 0);
    EXPECT_STREQ(path, fs->Volume(id)->MountPath());
    EXPECT_EQ(usb->SelectFile("take.wav", MorvaDirExplorer::kFilesOnly), 0);

    // A rescan that finds the volume new replaces the browser; the old one
    // stays usable by whoever still holds it.
    platform::RemoveSimulatedVolume(stick);
    fs->ScanVolumes(0);
    stick = Sandbox("STICK", kUsbRaw);
    fs->ScanVolumes(0);
    id = IdOf(fs, stick);
    ASSERT_GE(id, 15);
    EXPECT_NE(fs->DirExplorer(id), usb);
    EXPECT_EQ(usb->SelectFirstFile(MorvaDirExplorer::kAnyEntry), 0);
    usb = fs->DirExplorer(id);
    EXPECT_EQ(usb->Initialised(), 1);

    // Unmounting a host volume unmounts its browser.
    EXPECT_EQ(fs->UnmountHostVolume(id, 0), 0);
    EXPECT_EQ(usb->Initialised(), 0);

    // Taking the floppy out leaves its slot unmounted.
    ASSERT_EQ(IdOf(fs, floppy), 10);
    fs->UnMountFloppy(0);
    EXPECT_FALSE(fs->Volume(10)->IsMounted());
    EXPECT_EQ(fs->DirExplorer(10)->Initialised(), 0);

    // The DVD drive's browser is brought back on its slot after a remount
    // of all host volumes.
    fs->MountAllHostVolumes(1);
    EXPECT_EQ(fs->DirExplorer(11)->Volume(), fs->Volume(11));
}

TEST_F(HostRegistration, NetworkVolumeNamedFromTheServerSettings)
{
    struct Row {
        int valid, protocol;
        const char *expected;
    } rows[] = {{1, 1, "studio-ftp"}, {1, 0, "projects"}, {0, 1, "NETDRIVE"}};
    for (const Row &r : rows) {
        platform::RemoveAllSimulatedVolumes();
        Sandbox("NETDRIVE", "", -1, "cifs");
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem *fs = theFileSystem;
        NetServer *server = fs->NetVolume(0)->Server();
        server->ValidDataFlag(r.valid);
        server->Protocol(r.protocol);
        server->ServerName("studio-ftp");
        server->ShareName("projects");
        morva::test::LogCapture log;
        ASSERT_EQ(fs->Initialize(0), 0);
        EXPECT_STREQ(fs->Volume(14)->DriveLabel(), "N") << r.expected;
        EXPECT_EQ(Name(fs->Volume(14)), r.expected);
        FileSystem::Quit();
    }
}

TEST_F(HostRegistration, ResetVolumeKindsAndRetiredObjects)
{
    FileSystem *fs = Start();
    struct Row {
        int id;
        int expected;
        bool fat;
    } rows[] = {{15, 5, false}, {0, 1, true}, {11, 5, false}};
    for (const Row &r : rows) {
        FileVolume *v = fs->ResetVolume(r.id, -1, -1, 1);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->FileSysType(), r.expected) << r.id;
        EXPECT_EQ(dynamic_cast<Fat32Volume *>(v) != nullptr, r.fat) << r.id;
    }
    // A writeable disc in the DVD drive keeps its FAT volume.
    auto sim =
        std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find("/dev/disk/scsi/0/1/0/raw"));
    sim::OpticalDisc ram;
    ram.dvdBookType = 1;
    sim->SetDisc(ram);
    int code = 0;
    (void)fs->Device(unsigned(fs->OpticalDevice()))->GetMediaStatus(0, &code);
    ASSERT_TRUE(fs->IsWriteableDisk(11));
    FileVolume *held = fs->Volume(11);
    FileVolume *v = fs->ResetVolume(11, -1, -1, 1);
    EXPECT_EQ(v->FileSysType(), 1);
    EXPECT_NE(dynamic_cast<Fat32Volume *>(v), nullptr);
    EXPECT_EQ(v->DeviceID(), fs->OpticalDevice());
    // The replaced object is still whole for whoever held it.
    EXPECT_EQ(held->VolumeID(), 11);
    EXPECT_EQ(held->FileSysType(), 5);
    EXPECT_EQ(held->DriveLetter(), 'B');
    EXPECT_GE(fs->RetiredCount(), 4);
}

namespace {
std::vector<int> gWaitLog;

// A mount tool that runs for three polls.
class SlowTool : public platform::MountService {
public:
    pid_t StartMount(const std::string &a) override { return Begin("mount " + a); }
    pid_t StartUnmount(const std::string &a) override { return Begin("unmount " + a); }
    pid_t StartSync() override { return Begin("sync"); }
    bool Running(pid_t) override { return polls-- > 0; }
    pid_t Begin(const std::string &what)
    {
        started.push_back(what);
        polls = 3;
        return 99;
    }
    std::vector<std::string> started;
    int polls = 0;
};
}  // namespace

TEST_F(HostRegistration, ToolsArePolledEvery200msUntilTheyEnd)
{
    FileSystem *fs = Start();
    SlowTool tool;
    platform::MountService::Install(&tool);
    gWaitLog.clear();
    FileSystem::HostWaits([](int ms) { gWaitLog.push_back(ms); }, [] {});
    fs->MountHostVolume(-1);
    platform::MountService::Install(nullptr);
    EXPECT_EQ(tool.started, std::vector<std::string>{"mount -all"});
    // The roster shows the tool's work when it ends: no settle wait after.
    EXPECT_EQ(gWaitLog, (std::vector<int>{200, 200, 200}));
}
