// The storage device chooser's kinds and "BROWSE:" on a unit whose system
// volume is the archive volume (a host folder), with two USB sticks, a USB
// removable-medium drive holding a medium without a file system, a floppy
// drive, an optical drive (bus 0, target 2) holding a blank DVD-R, a tape
// drive (bus 0, target 3) and a network server whose settings are valid.
// The keys go through the dialog manager; the lists and refusals are read
// on the LCD, the choices in the preferences, the controller and a real
// (not started) archiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SystemVolumeFixture.h"
#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/BrowserDialog.h"
#include "dialog/DialogShells.h"
#include "dialog/SalvageDialogs.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/ValueField.h"
#include "file/NetInterface.h"
#include "file/NetServer.h"
#include "file/NetVolume.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "scsi/SDevice.h"
#include "settings/Options.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace dialogtest {
namespace {

constexpr const char *kDvdPath = "/dev/disk/scsi/0/2/0/raw";

class StorageChooser : public SystemVolumeTest {
protected:
    std::string ExtraUnitLines() const override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/dvd.img").put('\0');
        platform::MakeFolders(platform::FolderPath(platform::Folder::Archive));  // the archive volume
        std::ofstream(dir + "/raw.img").put('\0');
        return "floppy = 1\ndisk_count = 2\n"
               "disk0_image = dvd.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 2\ndisk0_type = 5\n"
               "disk0_removable = 1\ndisk0_sector_size = 2048\ndisk0_disc = dvd-r\n"
               "disk1_image = raw.img\ndisk1_size_mb = 8\ndisk1_bus = 6\ndisk1_target = 0\ndisk1_removable = 1\n"
               "disk1_type = 7\n"
               "tape_count = 1\ntape0_folder = tape0\ntape0_size_mb = 4\ntape0_bus = 0\ntape0_target = 3\n";
    }
    int ExtraDevices() const override { return 4; }

    void SetUp() override
    {
        // The fixture's clock is virtual from its start: the drive's waits
        // in the file system's start pass at once on this thread.
        RTXClock::DriverThread(RTXTask::ActiveID());
        SystemVolumeTest::SetUp();
        dvd = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDvdPath));
        ASSERT_TRUE(dvd);
        stick = Sandbox("STICK", "sim");
        bare = Sandbox("DATA", "sim");
        ASSERT_GE(stick, 0);
        ASSERT_GE(bare, 0);
        (void)theFileSystem->MountAllHostVolumes(0);
        theFileSystem->NetSettings()->ValidDataFlag(1);
        archiver = std::make_unique<Archiver>();
        engine->Mounted(1);
    }
    void TearDown() override
    {
        DVD_status = 0;
        MORVA_expertFlag = 0;
        engine->mountedAudioVolume = -1;
        CloseAll();
        archiver.reset();
        SystemVolumeTest::TearDown();
    }
    static int Sandbox(const std::string &name, const std::string &fsName, const std::string &devicePath = "")
    {
        platform::SimulatedVolume v;
        v.name = name;
        v.folder = platform::FolderPath(platform::Folder::Devices) + "/mnt/" + name;
        v.fsName = fsName;
        v.devicePath = devicePath;
        return platform::AddSimulatedVolume(v);
    }
    ::Prefs *P() const { return controller->Prefs(); }
    StorageDeviceDialog *Chooser() const { return dynamic_cast<StorageDeviceDialog *>(manager->CurDialog()); }
    // The volume ids the chooser on top lists, in its order.
    std::vector<int> Listed() const
    {
        std::vector<int> ids;
        if (StorageDeviceDialog *c = Chooser())
            for (int i = 0; i < c->DeviceCount(); ++i)
                ids.push_back(c->LookupDeviceID(i));
        return ids;
    }
    int Highlighted() const
    {
        StorageDeviceDialog *c = Chooser();
        auto *field = c ? dynamic_cast<ValueField *>(c->Field(1)) : nullptr;
        return field ? c->LookupDeviceID(field->Value()) : -2;
    }
    // Moves the chooser on top to volume `id`: UP takes the next row, DOWN
    // the one before.
    void Highlight(int id)
    {
        const std::vector<int> ids = Listed();
        const auto at = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(at, ids.end()) << id << " is not listed";
        for (int i = 0; i < 40 && Highlighted() != id; ++i)
            Tap(std::find(ids.begin(), ids.end(), Highlighted()) < at ? kUp : kDown);
        ASSERT_EQ(Highlighted(), id);
    }
    // Changes the disc through the drive's disc-state file, as a user
    // would, and lets the file system see the new medium.
    void Disc(const char *word)
    {
        const std::string image = platform::FolderPath(platform::Folder::Devices) + "/dvd.img";
        ASSERT_TRUE(sim::WriteDiscStateFile(sim::DiscStatePath(image), word));
        (void)theFileSystem->GetMediaStatus(FileSystem::kDVDID, 0);
    }
    // `act` on a thread of its own, as the manager's task would run it;
    // the message page it pushes (modally) is read and dismissed with
    // ENTER.
    std::string Modal(const std::function<void()> &act)
    {
        std::atomic<bool> done{false};
        std::string shown;
        Dialog *const before = manager->CurDialog();
        const std::string chooserLines = Lcd(0) + "/" + Lcd(1);
        std::thread t([&] {
            // The accept's waits (the drive's) pass at once on this thread.
            RTXClock::DriverThread(RTXTask::ActiveID());
            act();
            done = true;
        });
        const bool message = morva::test::WaitUntil([&] { return done.load() || manager->CurDialog() != before; });
        if (message && !done.load()) {
            // The message drawn whole: changed, and line 0 no longer blank.
            (void)morva::test::WaitUntil([&] { return Lcd(0) + "/" + Lcd(1) != chooserLines && !Line(0).empty(); });
            shown = Lcd(0) + "/" + Lcd(1);
            manager->QueueEvent(MorvaEvent(DialogManager::kPress, kEnter, 0, 0), 0);
            manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0), 0);
        }
        EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); }));
        t.join();
        RTXClock::DriverThread(RTXTask::ActiveID());
        RunQueued();
        return shown;
    }
    // Accepts the chooser on top with STOP (FP); the message it shows, if
    // any, as "LINE0/LINE1".
    std::string Accept()
    {
        return Modal([&] {
            manager->HandleEvent(MorvaEvent(DialogManager::kPress, kStopFP, 0, 0));
            manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kStopFP, 0, 0));
        });
    }
    // Accepts the chooser on top on a thread of its own and leaves the brief
    // message it pushes to the ticks: its lines ("LINE0/LINE1", empty when
    // none showed), checking that it stays through `ticks` ticks and closes
    // by itself on the next.
    std::string AcceptBrief(int ticks)
    {
        std::atomic<bool> done{false};
        std::string shown;
        Dialog *const before = manager->CurDialog();
        const std::string chooserLines = Lcd(0) + "/" + Lcd(1);
        std::thread t([&] {
            RTXClock::DriverThread(RTXTask::ActiveID());
            manager->HandleEvent(MorvaEvent(DialogManager::kPress, kStopFP, 0, 0));
            manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kStopFP, 0, 0));
            done = true;
        });
        const bool message = morva::test::WaitUntil([&] { return done.load() || manager->CurDialog() != before; });
        if (message && !done.load()) {
            (void)morva::test::WaitUntil([&] { return Lcd(0) + "/" + Lcd(1) != chooserLines && !Line(0).empty(); });
            shown = Lcd(0) + "/" + Lcd(1);
            const auto tick = [&] { manager->QueueEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0), 0); };
            for (int i = 0; i < ticks; ++i)
                tick();
            EXPECT_TRUE(morva::test::WaitUntil([&] { return RTXQueue::MessageCount(manager->Queue()) == 0; }));
            EXPECT_FALSE(morva::test::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(300)))
                << "closed before its last tick";
            EXPECT_EQ(Lcd(0) + "/" + Lcd(1), shown);
            tick();
        }
        EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); })) << "still shown after its last tick";
        t.join();
        RTXClock::DriverThread(RTXTask::ActiveID());
        RunQueued();
        return shown;
    }
    int SystemID() const { return theFileSystem->GetSystemVolumeID(); }
    // Whether the optical drive's medium is locked in.
    bool Locked() const
    {
        SDevice *d = theFileSystem->Device(theFileSystem->Volume(FileSystem::kDVDID)->DeviceID());
        return d && d->LockedFlag();
    }
    // The host slots standing for the tape drive and for the USB disk
    // without a file system (-1 when there is none).
    static int TapeID()
    {
        for (int id = FileSystem::kFirstHostID; id < FileSystem::kNumVolumes; id++)
            if (theFileSystem->IsTape(id))
                return id;
        return -1;
    }
    static int RawID()
    {
        for (int id = FileSystem::kFirstHostID; id < FileSystem::kNumVolumes; id++) {
            FileVolume *v = theFileSystem->Volume(id);
            if (v && !v->IsValid() && v->DeviceID() != -1 && !theFileSystem->IsTape(id))
                return id;
        }
        return -1;
    }
    int IdOf(int beID) const
    {
        for (int id = 15; id < 36; id++)
            if (theFileSystem->Volume(id)->BeID() == beID)
                return id;
        return -1;
    }

    std::shared_ptr<sim::DiskImageDevice> dvd;
    std::unique_ptr<Archiver> archiver;
    int stick = -1, bare = -1;
};

// Which volumes each kind lists, in label order: against the kinds' flags.
TEST_F(StorageChooser, EachKindListsTheVolumesItAdmits)
{
    const int c = SystemID(), stickID = IdOf(stick), bareID = IdOf(bare);
    ASSERT_GE(stickID, 0);
    ASSERT_GE(bareID, 0);
    const int dvdID = FileSystem::kDVDID, net = FileSystem::kNetworkID, web = FileSystem::kWebID;
    const int tape = TapeID(), raw = RawID();
    ASSERT_GE(tape, 0);
    ASSERT_GE(raw, 0);
    const auto tapeSlots = [] {
        int n = 0;
        for (int id = FileSystem::kFirstHostID; id < FileSystem::kNumVolumes; id++)
            n += theFileSystem->IsTape(id) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(tapeSlots(), 1) << "no slot keeps the tape drive besides its own";
    // The boot volume is not the system volume here: no kind lists it.
    ASSERT_EQ(c, FileSystem::kArchiveID);
    struct Case {
        const char *what;
        std::function<Dialog *()> make;
        bool expert;
        std::vector<int> want;
    };
    const std::vector<int> jobVolumes{c, stickID, bareID, dvdID, net};
    const Case cases[] = {
        {"audio", [] { return new AudioStorageDeviceDialog("MOUNT DISK:", 0, 0); }, false, {stickID, bareID, dvdID}},
        {"unmount",
         [] { return new AudioUnmountStorageDeviceDialog("UNMOUNT DISK:", 0); },
         false,
         {stickID, bareID, dvdID}},
        {"unmount, expert",
         [] { return new AudioUnmountStorageDeviceDialog("UNMOUNT DISK:", 0); },
         true,
         {c, stickID, bareID, dvdID}},
        {"audio, unformatted too: a device without a file system counts",
         [] { return new AudioStorageDeviceDialog("FORMAT DISK:", 1, 0); },
         false,
         {stickID, bareID, dvdID, raw, tape}},
        {"archive: the tape drive once; a disk without a file system not beside the network volume",
         [] { return new ArchiveStorageDeviceDialog("BACKUP TO:", 1, 1, 1, 0); },
         false,
         {c, stickID, bareID, dvdID, net, tape}},
        {"archive, formatted only: the tape drive still",
         [] { return new ArchiveStorageDeviceDialog("RESTORE FROM:", 1, 0, 0, 0); },
         false,
         {c, stickID, bareID, dvdID, net, tape}},
        {"save", [] { return new SaveStorageDeviceDialog("SAVE TO:", 0, 1, 0); }, false, jobVolumes},
        {"software: the web after the volumes",
         [] { return new SoftwareStorageDeviceDialog("UPDATE S/W FROM:", 0); },
         false,
         {c, stickID, bareID, dvdID, net, web}},
        {"image with the drive",
         [] { return new ImageStorageDeviceDialog("MAKE FROM:", 1, 0); },
         false,
         {c, stickID, bareID, dvdID}},
        {"image without the drive",
         [] { return new ImageStorageDeviceDialog("BURN FROM:", 0, 0); },
         false,
         {c, stickID, bareID}},
        {"burnable", [] { return new BurnableStorageDeviceDialog("BURN TO:", 0); }, false, {dvdID}},
        {"browse", [] { return new BrowserDialog(0); }, false, jobVolumes},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        MORVA_expertFlag = k.expert ? 1 : 0;
        Open(k.make());
        std::vector<int> want = k.want;
        std::sort(want.begin(), want.end());  // scan order
        // Label order: the labels the file system gives the volumes.
        std::stable_sort(want.begin(), want.end(), [](int a, int b) {
            auto label = [](int id) {
                return id == FileSystem::kWebID ? std::string("WEB")
                                                : std::string(theFileSystem->Volume(id)->DriveLabel());
            };
            return label(a) < label(b);
        });
        EXPECT_EQ(Listed(), want);
        CloseAll();
    }
    MORVA_expertFlag = 0;
    EXPECT_EQ(tapeSlots(), 1) << "after every kind's rescan";
}

// A writing archive job that chose the optical drive with a blank disc is
// staged on the system volume; what the disc and the export type decide.
TEST_F(StorageChooser, ABlankDiscIsStagedOnTheSystemVolume)
{
    const int sys = SystemID(), drive = FileSystem::kDVDID;
    const struct {
        const char *what;
        int exportType;
        const char *disc;
        int writing;
        int wantDevice, wantMode;
    } cases[] = {
        {"a blank DVD-R: a data disc staged", 0, "dvd-r", 1, sys, 2},
        {"a blank CD-RW: a data disc staged", 1, "cd-rw", 1, sys, 2},
        {"CD audio onto a blank CD-R", 2, "cd-r", 1, sys, 3},
        {"CD audio onto an audio CD still open", 2, "cd-da-open", 1, sys, 3},
        {"CD audio does not take a blank DVD-R", 2, "dvd-r", 1, drive, 0},
        {"a written DVD is no blank", 0, "dvd-r:written", 1, drive, 0},
        {"a reading job never redirects", 0, "dvd-r", 0, drive, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        P()->ExportType(c.exportType);
        P()->ArchiveDevice(-1);
        controller->ArchiveWriteMode(1);
        ASSERT_NO_FATAL_FAILURE(Disc(c.disc));
        Open(new ArchiveStorageDeviceDialog("BACKUP TO:", 1, 1, c.writing, 0));
        ASSERT_NO_FATAL_FAILURE(Highlight(drive));
        (void)Accept();
        EXPECT_EQ(P()->ArchiveDevice(), c.wantDevice);
        EXPECT_EQ(controller->ArchiveWriteMode(), c.wantMode);
        CloseAll();
    }
}

// The archive-device link: the preferred device is preselected when it is
// listed, stored at ENTER and made the archiver's device with one reset;
// the audio kinds touch neither.
TEST_F(StorageChooser, TheArchiveKindsKeepThePreferredArchiveDevice)
{
    const int sys = SystemID(), stickID = IdOf(stick);
    P()->ArchiveDevice(stickID);
    Open(new ArchiveStorageDeviceDialog("RESTORE FROM:", 1, 1, 0, 0));
    EXPECT_EQ(Highlighted(), stickID);
    const std::vector<int> listed = Listed();
    CloseAll();
    P()->ArchiveDevice(30);  // no volume there
    Open(new ArchiveStorageDeviceDialog("RESTORE FROM:", 1, 1, 0, 0));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(Highlighted(), listed.front());

    ASSERT_NO_FATAL_FAILURE(Highlight(sys));
    controller->ClearDirtyMask();
    const int resets = archiver->DeviceResets();
    EXPECT_EQ(Accept(), "");
    EXPECT_EQ(P()->ArchiveDevice(), sys);
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyPrefs, 0);
    EXPECT_EQ(archiver->Device(), sys);
    EXPECT_EQ(archiver->DeviceResets(), resets + 1);
    // Accepted again: the archiver already has it, no second reset.
    EXPECT_EQ(Accept(), "");
    EXPECT_EQ(archiver->DeviceResets(), resets + 1);
    CloseAll();

    // The audio kind preselects the engine's save volume and keeps its
    // hands off the archive device.
    Open(new AudioStorageDeviceDialog("MOUNT DISK:", 0, 0));
    ASSERT_NO_FATAL_FAILURE(Highlight(stickID));
    EXPECT_EQ(Accept(), "");
    EXPECT_EQ(P()->ArchiveDevice(), sys);
    EXPECT_EQ(archiver->Device(), sys);
    EXPECT_EQ(archiver->DeviceResets(), resets + 1);
}

// A chooser that lists the floppy drive: no kind does, the base allows it.
class FloppyChooser : public StorageDeviceDialog {
public:
    FloppyChooser()
        : StorageDeviceDialog(
              "LOAD FROM:",
              [] {
                  FileSystem::ScanOptions o;
                  o.floppy = o.optical = true;
                  return o;
              }(),
              0, 0)
    {}
};

// The refusals, each with the LCD lines it shows.
TEST_F(StorageChooser, EachRefusalShowsItsMessage)
{
    const int stickID = IdOf(stick), rawID = RawID();
    ASSERT_GE(rawID, 0);
    // The USB disk without a file system is a removable drive: bound to
    // audio disk slot 0 (as the engine binds its disks), its medium can be
    // taken out while the chooser shows the disk.
    const int rawDevice = theFileSystem->Volume(rawID)->DeviceID();
    const auto bindDisk0 = [rawDevice] {
        theFileSystem->Volume(0)->DeviceID(rawDevice, theFileSystem->Device(unsigned(rawDevice)));
    };
    auto rawDrive = std::dynamic_pointer_cast<sim::DiskImageDevice>(
        sim::DeviceTable::Instance().Find(sim::DiskImageDevice::RawPath(6, 0)));
    ASSERT_TRUE(rawDrive);
    NetServer *server = theFileSystem->NetVolume(0)->Server();
    const struct {
        const char *what;
        std::function<Dialog *()> make;
        int id;
        std::function<void()> before;
        std::string message;
    } cases[] = {
        {"a floppy drive without a disk", [] { return new FloppyChooser; }, FileSystem::kFloppyID, [] {},
         "NO FLOPPY FOUND /PRESS ANY BUTTON"},
        {"a burn holds the drive", [] { return new BurnableStorageDeviceDialog("BURN TO:", 0); }, FileSystem::kDVDID,
         [] { DVD_status = 2; }, " TASK RUNNING!  /   TRY LATER    "},
        {"the drive formats its disc", [] { return new BurnableStorageDeviceDialog("BURN TO:", 0); },
         FileSystem::kDVDID, [this] { dvd->SetUnitState(sim::UnitState::FormatInProgress); },
         "  DISK FORMAT   /  IN PROGRESS   "},
        {"no disc in the drive", [] { return new ImageStorageDeviceDialog("MAKE FROM:", 1, 0); }, FileSystem::kDVDID,
         [this] { Disc("none"); }, "     INSERT     /      DISK      "},
        {"an invalid server address", [] { return new ArchiveStorageDeviceDialog("IMPORT FROM:", 1, 0, 0, 0); },
         FileSystem::kNetworkID,
         [server] {
             server->ValidDataFlag(1);
             server->ValidUserLoginFlag(1);
         },
         " SERVER IP ADDR /   IS INVALID   "},
        {"the save kind on a disk the engine uses", [] { return new SaveStorageDeviceDialog("SAVE TO:", 0, 1, 0); },
         stickID, [this, stickID] { engine->mountedAudioVolume = stickID; }, " CAN'T SAVE TO  / A MOUNTED DISK "},
        {"the archive kind on a disk the engine uses, not allowed",
         [] { return new ArchiveStorageDeviceDialog("EXPORT TO:", 0, 0, 1, 0); }, stickID,
         [this, stickID] { engine->mountedAudioVolume = stickID; }, " CAN'T SAVE TO  / A MOUNTED DISK "},
        {"an audio disk whose removable medium was taken out after the scan",
         [bindDisk0] {
             bindDisk0();
             return new ArchiveStorageDeviceDialog("BACKUP TO:", 1, 1, 1, 0);
         },
         0, [rawDrive] { rawDrive->SetUnitState(sim::UnitState::NoMedium); }, " NO DISK FOUND  /PRESS ANY BUTTON"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.make());
        ASSERT_NO_FATAL_FAILURE(Highlight(c.id));
        auto *chooser = Chooser();
        c.before();
        EXPECT_EQ(Accept(), c.message);
        EXPECT_EQ(Chooser(), chooser) << "the chooser stays after a refusal: " << Top();
        if (c.message.rfind("     INSERT", 0) == 0) {
            EXPECT_TRUE(dvd->DoorOpen()) << "the tray opens for a disc";
        }
        CloseAll();
        DVD_status = 0;
        dvd->SetUnitState(sim::UnitState::Ready);
        rawDrive->SetUnitState(sim::UnitState::Ready);
        theFileSystem->Volume(0)->DeviceID(-1, nullptr);
        engine->mountedAudioVolume = -1;
        server->ValidUserLoginFlag(0);
        ASSERT_NO_FATAL_FAILURE(Disc("dvd-r"));
    }

    // A refusal keeps what the steps before it set: a blank DVD-R staged on
    // the system volume (write mode 2, the preferred device), refused as
    // the engine uses that volume.
    const int sys = SystemID();
    P()->ExportType(0);
    P()->ArchiveDevice(-1);
    Open(new ArchiveStorageDeviceDialog("EXPORT TO:", 0, 0, 1, 0));
    ASSERT_NO_FATAL_FAILURE(Highlight(FileSystem::kDVDID));
    engine->mountedAudioVolume = sys;
    EXPECT_EQ(Accept(), " CAN'T SAVE TO  / A MOUNTED DISK ");
    EXPECT_EQ(controller->ArchiveWriteMode(), 2);
    EXPECT_EQ(P()->ArchiveDevice(), sys);
    CloseAll();
    engine->mountedAudioVolume = -1;

    // An audio disk whose id the preferences disable (a disk stands behind
    // slot 0: the USB disk's device, as the engine binds its disks).
    bindDisk0();
    P()->DiskIDEnabled(0, 0);
    Open(new AudioStorageDeviceDialog("MOUNT DISK:", 0, 0));
    ASSERT_NO_FATAL_FAILURE(Highlight(0));
    EXPECT_EQ(Accept(), "   DISK ID: 0   /  IS DISABLED   ");
    CloseAll();
    P()->DiskIDEnabled(0, 1);
    Open(new AudioStorageDeviceDialog("MOUNT DISK:", 0, 0));
    ASSERT_NO_FATAL_FAILURE(Highlight(0));
    EXPECT_EQ(Accept(), "") << "enabled again: taken";
    CloseAll();
    theFileSystem->Volume(0)->DeviceID(-1, nullptr);

    // The web pseudo device is taken without a check and without a browser.
    Open(new SoftwareStorageDeviceDialog("UPDATE S/W FROM:", 0));
    ASSERT_NO_FATAL_FAILURE(Highlight(FileSystem::kWebID));
    EXPECT_EQ(Accept(), "");
    ASSERT_NE(Chooser(), nullptr);
    EXPECT_EQ(Chooser()->SelectedVolumeID(), FileSystem::kWebID);
    EXPECT_EQ(Chooser()->SelectedVolumeExplorer(), nullptr);
    CloseAll();

    // With no stored login the network volume asks for one; the archive
    // kind accepts it (its browser is there) and the job opens the login.
    Open(new ArchiveStorageDeviceDialog("IMPORT FROM:", 1, 0, 0, 0));
    ASSERT_NO_FATAL_FAILURE(Highlight(FileSystem::kNetworkID));
    auto *chooser = Chooser();
    EXPECT_EQ(Accept(), "");
    EXPECT_EQ(Chooser(), chooser);
    EXPECT_EQ(chooser->RequiresNetworkLogin(), 1);
}

// The drive state on the tick: the line blinks every sixth tick, keys and
// the wheel do nothing but CANCEL, and the list is rebuilt once when the
// drive is ready again.
TEST_F(StorageChooser, TheTickFollowsTheOpticalDrive)
{
    Open(new ArchiveStorageDeviceDialog("BACKUP TO:", 1, 1, 1, 0));
    const int first = Highlighted();
    DVD_status = long(int(0x8000A003u));  // no medium
    std::vector<std::string> lines;
    for (int i = 0; i < 13; ++i) {
        Tick();
        lines.push_back(Lcd(1));
    }
    EXPECT_EQ(lines[0], "+  UNLOADING   +");
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(lines[i], lines[0]) << i;
    EXPECT_EQ(lines[6], "   UNLOADING    ");
    EXPECT_EQ(lines[12], lines[0]);
    Tap(kUp);
    manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 1, 3));
    EXPECT_EQ(Highlighted(), first);
    DVD_status = long(int(0x8000A00Cu));
    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(Lcd(1).substr(0, 16), "    LOADING     ");

    // Ready: one rescan shows a volume plugged in meanwhile; the next
    // tick does not scan again.
    const int late = Sandbox("LATE", "sim");
    ASSERT_GE(late, 0);
    DVD_status = 0;
    Tick();
    const std::vector<int> after = Listed();
    EXPECT_NE(std::find(after.begin(), after.end(), IdOf(late)), after.end());
    EXPECT_EQ(Lcd(1).rfind(std::string(theFileSystem->Volume(Highlighted())->DriveLabel()) + ":", 0), 0u) << Lcd(1);
    const int later = Sandbox("LATER", "sim");
    Tick(3);
    const std::vector<int> still = Listed();
    EXPECT_EQ(std::find(still.begin(), still.end(), IdOf(later)), still.end());
    Tap(kUp);
    EXPECT_NE(Highlighted(), first);
}

// The disc changed the way a user changes it while the unit runs: the word
// written into the drive's disc-state file reaches the background task
// manager's media poll, whose handling sets the drive status the chooser's
// tick follows. Taken out: "UNLOADING" blinks while the drive settles and
// the keys wait; put back: "LOADING", then one rescan lists the drive with
// its blank disc again. MENU/PREV still leaves the page while the drive is
// busy.
TEST_F(StorageChooser, TheDiscStateFileDrivesTheTick)
{
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    BackgroundTaskManager tasks;
    const std::string state = sim::DiscStatePath(platform::FolderPath(platform::Folder::Devices) + "/dvd.img");
    MorvaEvent event(0, 0, 0, 0, nullptr);
    ASSERT_EQ(tasks.GetDVDStatus(&event), -1) << "the blank DVD-R is in";
    // Handles the poll's event as the manager's task would, on a thread of
    // its own; `during` runs while the handling waits for the drive to
    // settle, then the clock moves on to each of its wake-ups.
    const auto handle = [&](const std::function<void()> &during) {
        std::atomic<bool> done{false};
        std::thread aside([&] {
            tasks.HandleEvent(event.Type(), event.Param2());
            done = true;
        });
        ASSERT_TRUE(morva::test::WaitUntil([&] { return done.load() || RTXClock::Sleepers() > 0; }));
        if (!done.load())
            during();
        EXPECT_TRUE(morva::test::WaitUntil([&] {
            if (done.load())
                return true;
            if (RTXClock::Sleepers() > 0)
                RTXClock::Advance(std::max(0LL, RTXClock::EarliestWake() - RTXClock::Now()));
            return false;
        }));
        aside.join();
    };

    Open(new ArchiveStorageDeviceDialog("BACKUP TO:", 1, 1, 1, 0));
    ASSERT_NO_FATAL_FAILURE(Highlight(FileSystem::kDVDID));
    ASSERT_TRUE(sim::WriteDiscStateFile(state, "none"));
    ASSERT_EQ(tasks.GetDVDStatus(&event), 0);
    ASSERT_EQ(event.Param2(), unsigned(B_DEV_NO_MEDIA));
    bool waited = false;
    handle([&] {
        waited = true;
        EXPECT_EQ(DVD_status, long(B_DEV_NO_MEDIA));
        std::vector<std::string> lines;
        for (int i = 0; i < 7; ++i) {
            Tick();
            lines.push_back(Lcd(1));
        }
        EXPECT_EQ(lines[0], "+  UNLOADING   +");
        EXPECT_EQ(lines[5], lines[0]);
        EXPECT_EQ(lines[6], "   UNLOADING    ");
        const int at = Highlighted();
        Tap(kUp);
        Tap(kDown);
        Tap(kDown);
        manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 1, 3));
        EXPECT_EQ(Highlighted(), at) << "the keys and the wheel wait for the drive";
    });
    EXPECT_TRUE(waited) << "the drive settles after the disc went";
    EXPECT_EQ(DVD_status, 0);

    // The disc back in: the drive loads it, then reports a new medium.
    ASSERT_TRUE(sim::WriteDiscStateFile(state, "dvd-r"));
    bool loading = false, changed = false;
    for (int poll = 0; poll < 6 && !changed; ++poll) {
        if (tasks.GetDVDStatus(&event) != 0)
            continue;
        if (event.Param2() == unsigned(B_DEV_NOT_READY)) {
            tasks.HandleEvent(event.Type(), event.Param2());
            Tick(6);
            EXPECT_EQ(Lcd(1).substr(1, 14), "   LOADING    ");
            loading = true;
        } else {
            EXPECT_EQ(event.Param2(), unsigned(B_DEV_MEDIA_CHANGED));
            handle([] {});
            changed = true;
        }
    }
    EXPECT_TRUE(loading);
    ASSERT_TRUE(changed);
    ASSERT_EQ(DVD_status, 0);
    Tick();
    const std::vector<int> after = Listed();
    EXPECT_NE(std::find(after.begin(), after.end(), int(FileSystem::kDVDID)), after.end());
    EXPECT_EQ(Lcd(1).rfind(std::string(theFileSystem->Volume(Highlighted())->DriveLabel()) + ":", 0), 0u) << Lcd(1);
    EXPECT_TRUE(theFileSystem->IsBlankDVD_R(FileSystem::kDVDID));

    // MENU/PREV while the drive is busy goes back to the page before the
    // chooser; ENTER does nothing meanwhile.
    CloseAll();
    Open(new ArchiveStorageDeviceDialog("RESTORE FROM:", 1, 0, 0, 0));
    Dialog *const before = manager->CurDialog();
    Open(new ArchiveStorageDeviceDialog("BACKUP TO:", 1, 1, 1, 1));
    Dialog *const chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    DVD_status = long(B_DEV_NOT_READY);
    Tick();
    Tap(kStopFP);
    EXPECT_EQ(manager->CurDialog(), chooser) << Top();
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), before) << Top();
    DVD_status = 0;
    RTXClock::DriverThread(-1);
}

// The drive's passing states are brief messages: each stays one second (20
// ticks of the page task) and closes by itself, leaving the chooser.
TEST_F(StorageChooser, TheDrivesPassingStatesShowForOneSecond)
{
    const struct {
        const char *what;
        std::function<Dialog *()> make;
        std::function<void()> before;
        std::string message;
    } cases[] = {
        {"the drive formats its disc", [] { return new BurnableStorageDeviceDialog("BURN TO:", 0); },
         [this] { dvd->SetUnitState(sim::UnitState::FormatInProgress); }, "  DISK FORMAT   /  IN PROGRESS   "},
        {"no disc in the drive", [] { return new ImageStorageDeviceDialog("MAKE FROM:", 1, 0); },
         [this] { Disc("none"); }, "     INSERT     /      DISK      "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.make());
        ASSERT_NO_FATAL_FAILURE(Highlight(FileSystem::kDVDID));
        Dialog *const chooser = Chooser();
        c.before();
        EXPECT_EQ(AcceptBrief(20), c.message);
        EXPECT_EQ(Chooser(), chooser) << Top();
        CloseAll();
        DVD_status = 0;
        dvd->SetUnitState(sim::UnitState::Ready);
        ASSERT_NO_FATAL_FAILURE(Disc("dvd-r"));
    }
}

// A drive status that stays negative holds the opening for 30 s on the
// runtime clock at most; then the chooser opens and shows the drive.
TEST_F(StorageChooser, AStuckDriveHoldsTheOpeningThirtySecondsAtMost)
{
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    DVD_status = long(int(0x8000A012u));  // door open
    const long long start = RTXSystem::Time();
    Open(new ArchiveStorageDeviceDialog("BACKUP TO:", 1, 1, 1, 0));
    const long long waited = RTXSystem::Time() - start;
    EXPECT_GE(waited, StorageDeviceDialog::kDriveWaitMicros);
    EXPECT_LT(waited, StorageDeviceDialog::kDriveWaitMicros + 2'000'000);
    EXPECT_EQ(Line(0), "BACKUP TO:");
    EXPECT_FALSE(Listed().empty());
    Tick();
    EXPECT_EQ(Lcd(1), "+  UNLOADING   +");
    // CANCEL still works.
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), nullptr);
    DVD_status = 0;
    RTXClock::DriverThread(-1);
}

// A chooser closed while a job works on its volume leaves the medium
// locked (the job lets it go); closed once no job holds it, it unlocks it.
TEST_F(StorageChooser, AVolumeAJobHoldsStaysLocked)
{
    const int drive = FileSystem::kDVDID;
    P()->ArchiveDevice(drive);
    archiver->Device(drive);
    BackgroundTaskManager tasks;
    const struct {
        const char *what;
        int archiverState;
        long driveStatus;
        bool locked;
    } cases[] = {
        {"the archiver's job runs on the drive", 2, 0, true},
        {"a disc job of the background manager holds the drive", Archiver::kIdle, BackgroundTaskManager::kDriveBusy,
         true},
        {"no job", Archiver::kIdle, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open(new ArchiveStorageDeviceDialog("BACKUP TO:", 1, 1, 1, 0));
        ASSERT_EQ(Highlighted(), drive);
        ASSERT_EQ(theFileSystem->Lock(drive, nullptr), err::NoError);
        ASSERT_TRUE(Locked());
        archiver->State(c.archiverState);
        DVD_status = c.driveStatus;
        CloseAll();
        EXPECT_EQ(Locked(), c.locked);
        archiver->State(Archiver::kIdle);
        DVD_status = 0;
        (void)theFileSystem->Unlock(drive, 0, 0);
    }
}

// A real copy job on the volume a chooser chose (here it reads the optical
// drive): the chooser closed between two of its entries leaves the drive
// locked, since the job holds it; the job lets it go at its end.
TEST_F(StorageChooser, ACopyJobKeepsTheDriveItWorksOnLocked)
{
    const int drive = FileSystem::kDVDID;
    P()->ArchiveDevice(drive);
    Open(new ArchiveStorageDeviceDialog("IMPORT FROM:", 1, 0, 0, 0));
    ASSERT_EQ(Highlighted(), drive);
    const std::string home = platform::MapPath("/boot/home/in");
    platform::MakeFolders(home);
    CFileManagementList &list = theFileSystem->FileCopyList();
    for (int i = 0; i < 3; ++i) {
        const std::string name = "take" + std::to_string(i);
        auto *e = new CFileManagementData(("B:/SESSION/" + name).c_str(), 0, 0);
        e->DestPath(("C:/boot/home/in/" + name).c_str());
        e->Operation(BackgroundTaskManager::kCopy);
        e->Count(1);
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        list.addToTail(e);
    }
    BackgroundTaskManager tasks;
    bool lockedBeforeClose = false, lockedAfterClose = false;
    BackgroundTaskManager::BeforeEntry([&](int index) {
        if (index != 1)
            return;
        lockedBeforeClose = Locked();
        CloseAll();  // the chain closes its chooser while the job runs
        lockedAfterClose = Locked();
    });
    tasks.Status(1);
    tasks.HandleEvent(BackgroundTaskManager::kCopy, 0);
    BackgroundTaskManager::BeforeEntry(nullptr);
    EXPECT_TRUE(lockedBeforeClose) << "the job locks the drive it reads";
    EXPECT_TRUE(lockedAfterClose) << "closing the chooser leaves it to the job";
    EXPECT_NE(tasks.Error(), 0) << "a blank disc holds no files";
    EXPECT_FALSE(Locked()) << "the job lets the drive go at its end";
}

// "BROWSE:": the capacity at column 10 follows the device, the edit keys
// tell how to choose, and ENTER opens the browser's page or the login.
TEST_F(StorageChooser, TheBrowserShowsTheCapacityAndOpensTheBrowser)
{
    const int stickID = IdOf(stick);
    Open(new BrowserDialog(0));
    EXPECT_EQ(Line(0).substr(0, 7), "BROWSE:");
    auto *chooser = Chooser();
    const std::vector<int> listed = Listed();
    bool blank = false;
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i]);
        EXPECT_EQ(Highlighted(), listed[i]);
        const long long capacity = chooser->LookupDeviceCapacity(int(i));
        char size[32] = {};
        if (capacity >= 0)
            FileSystem::SizeString(size, capacity);
        char want[8];
        std::snprintf(want, sizeof want, "%-5.5s", size);
        EXPECT_EQ(Lcd(0).substr(BrowserDialog::kCapacityColumn, 5), want);
        blank = blank || capacity < 0;
        Tap(kUp);
    }
    EXPECT_TRUE(blank) << "no device without a capacity was seen";
    // DOWN and the wheel move the field the other way and the capacity
    // follows them too.
    const auto capacityShown = [&] {
        const auto at = std::find(listed.begin(), listed.end(), Highlighted());
        const long long capacity = chooser->LookupDeviceCapacity(int(at - listed.begin()));
        char size[32] = {}, want[8];
        if (capacity >= 0)
            FileSystem::SizeString(size, capacity);
        std::snprintf(want, sizeof want, "%-5.5s", size);
        return Lcd(0).substr(BrowserDialog::kCapacityColumn, 5) == want;
    };
    std::vector<int> seen;
    for (size_t i = 0; i < listed.size(); ++i) {
        Tap(kDown);
        seen.push_back(Highlighted());
        EXPECT_TRUE(capacityShown()) << Highlighted() << ": " << Lcd(0);
    }
    for (const int movement : {1, 1, -1, -1, -1}) {
        manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 0, unsigned(movement)));
        seen.push_back(Highlighted());
        EXPECT_TRUE(capacityShown()) << Highlighted() << ": " << Lcd(0);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_GE(std::unique(seen.begin(), seen.end()) - seen.begin(), 3) << "DOWN and the wheel move the field";

    ASSERT_NO_FATAL_FAILURE(Highlight(stickID));
    EXPECT_EQ(Modal([&] { Tap(79); }), " PRESS ENTER TO / SELECT A DRIVE ");  // COPY
    EXPECT_EQ(Highlighted(), stickID);

    const struct {
        const char *what;
        int id;
        int mountedAudio;
        bool expert;
        std::string page;
    } cases[] = {
        {"a host volume", stickID, -1, false, "BrowseFileDialog(explorer, 1, 1, 1)"},
        {"a mounted audio disk: no root", stickID, stickID, false, "BrowseFileDialog(explorer, 1, 1, 0)"},
        {"a mounted audio disk in expert mode", stickID, stickID, true, "BrowseFileDialog(explorer, 1, 1, 1)"},
        {"the network volume needing a login", FileSystem::kNetworkID, -1, false,
         "ServerBrowseFileUserNameDialog(0, 1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        engine->mountedAudioVolume = c.mountedAudio;
        MORVA_expertFlag = c.expert ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(Highlight(c.id));
        Tap(kStopFP);
        EXPECT_EQ(Top(), c.page);
        // MENU/PREV closes the page above; the chooser shows again.
        Tap(kMenuPrev);
        ASSERT_EQ(Chooser(), chooser) << Top();
        EXPECT_EQ(P()->ArchiveDevice(), c.id);
    }
}

// "RECOVER FROM:" and "DELETE FROM:": the archive format by the save
// volume; the network volume without a login opens the chain's user-name
// page, any other volume the chain's explorer; the chooser stays under it.
TEST_F(StorageChooser, TheSalvageAndDiscardChoosers)
{
    const int stickID = IdOf(stick);
    const struct {
        std::function<Dialog *()> make;
        const char *title, *login, *explorer;
    } chains[] = {
        {[] { return new SalvageBackupDialog(0); }, "RECOVER FROM:", "ServerSalvageFileUserNameDialog(0, 1)",
         "SalvageFileExploreDirDialog(explorer, 1)"},
        {[] { return new DiscardBackupDialog(0); }, "DELETE FROM:", "ServerDiscardFileUserNameDialog(0, 1)",
         "DiscardFileExploreDirDialog(explorer, 1)"},
    };
    for (const auto &c : chains) {
        SCOPED_TRACE(c.title);
        controller->ArchiveFormat(4);
        Open(c.make());
        EXPECT_EQ(Line(0).substr(0, std::string(c.title).size()), c.title);
        EXPECT_EQ(controller->ArchiveFormat(), 3) << "a host save volume keeps the legacy format";
        auto *chooser = Chooser();
        ASSERT_NE(chooser, nullptr) << Top();
        ASSERT_NO_FATAL_FAILURE(Highlight(FileSystem::kNetworkID));
        Tap(kStopFP);
        EXPECT_EQ(Top(), c.login);
        Tap(kMenuPrev);
        ASSERT_EQ(Chooser(), chooser) << Top();
        ASSERT_NO_FATAL_FAILURE(Highlight(stickID));
        Tap(kStopFP);
        EXPECT_EQ(Top(), c.explorer);
        Tap(kMenuPrev);
        ASSERT_EQ(Chooser(), chooser) << Top();
        CloseAll();
    }
}

}  // namespace
}  // namespace dialogtest
