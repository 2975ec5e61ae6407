// The archiver against a simulated tape drive on the host bus: the reset
// with a tape drive, a resume with the cartridge taken out, and the SCSI
// sense message after a CHECK CONDITION the drive reports.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "ArchiverTask.h"
#include "audio/CardCount.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXClock.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/ScsiFault.h"
#include "sim/SimTapeDrive.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "volume/FileVolume.h"

using archivertest::ArchiverTask;
using morva::test::WaitUntil;

namespace {

// A unit with one small disk and one tape drive on the host's bus 0; the
// tape drive is bound to a volume id the archiver is pointed at.
class TapeUnit : public ::testing::Test {
protected:
    static constexpr const char *kTapePath = "/dev/disk/scsi/0/2/0/raw";
    static constexpr int kTapeVolume = 5;

    void SetUp() override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/a.img").put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
               "disk0_image = a.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 0\n"
               "tape_count = 1\ntape0_folder = tape\ntape0_size_mb = 4\ntape0_bus = 0\ntape0_target = 2\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 2);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
        drive = std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find(kTapePath));
        ASSERT_TRUE(drive);
        ASSERT_TRUE(drive->Load());
        for (int i = 0; i < theFileSystem->NumDevices() + 8 && !tape; ++i)
            if (SDevice *d = theFileSystem->Device(unsigned(i)); d && d->IsTape())
                tape = d, tapeIndex = i;
        ASSERT_NE(tape, nullptr);
        ASSERT_NE(theFileSystem->Volume(kTapeVolume), nullptr);
        theFileSystem->Volume(kTapeVolume)->DeviceID(tapeIndex, tape);
        ASSERT_TRUE(theFileSystem->IsTape(kTapeVolume));
    }
    void TearDown() override
    {
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }

    std::unique_ptr<Storage> storage;
    std::shared_ptr<sim::SimTapeDrive> drive;
    SDevice *tape = nullptr;
    int tapeIndex = -1;
};

// A tape drive, too, is handled as a disk-style medium: its texts read
// DISK where they say TAPE.
TEST_F(TapeUnit, AResumeWithTheCartridgeOutPausesAfter120PollsShowingInsertDisk)
{
    morva::test::LogCapture log;
    ArchiverTask task;
    task->Device(kTapeVolume);
    task.Start();
    EXPECT_EQ(task->Reset(), 0);
    EXPECT_EQ(log.Count(std::string("Archiver Reset ") + FileSystem::VolumeToLetter(kTapeVolume) + ": DISK-BACK"), 1)
        << log.Text();
    EXPECT_EQ(task->DiskBackupFlag(), 1);
    EXPECT_TRUE(task->DeviceIsTape());
    drive->SetLoaded(false);
    morva::test::VirtualClock clock;
    EXPECT_EQ(task->Resume(), 0);
    // Answered first, then the task waits for a tape.
    ASSERT_TRUE(WaitUntil([&] {
        return task->State() == Archiver::kWaitingForTape && std::string(task->Status().c_str()) == " INSERT DISK  ";
    }));
    EXPECT_EQ(log.Count("0: Archiver::Resume(): NOT PAUSED!"), 1);
    EXPECT_STREQ(task->Status().c_str(), " INSERT DISK  ");
    for (int poll = 1; poll <= Archiver::kResumePolls; ++poll) {
        ASSERT_EQ(task->State(), Archiver::kWaitingForTape) << "before poll " << poll;
        const long before = task->Wakeups();
        ASSERT_TRUE(WaitUntil([&] {
            return ArchiverTestAccess::SleepTicks(*task) == Archiver::kTapePollTicks && RTXClock::Sleepers() > 0;
        }));
        RTXClock::AdvanceTicks(Archiver::kTapePollTicks);
        ASSERT_TRUE(WaitUntil([&] { return task->Wakeups() > before && ArchiverTestAccess::SleepTicks(*task) != -1; }));
    }
    EXPECT_EQ(task->State(), Archiver::kPaused);
    EXPECT_STREQ(task->Status().c_str(), " INSERT DISK  ");
}

TEST_F(TapeUnit, ACheckConditionOnTheDrivePostsItsSenseData)
{
    sim::ScsiFault fault;
    fault.kind = sim::ScsiFault::CheckCondition;
    fault.key = 0x3;
    fault.asc = 0x3B;
    fault.ascq = 0x08;
    fault.opcode = 0x00;  // TEST UNIT READY, the status poll, however often it is tried
    fault.count = 16;
    drive->InjectFault(fault);
    (void)theFileSystem->TapeStatus(kTapeVolume);
    Archiver a;
    a.CheckSense(err::SCSIDeviceBusy);
    EXPECT_EQ(a.MessageCount(), 0);
    a.CheckSense(err::SCSICheckCondition);
    char title[Archiver::kMessageLineSize], text[Archiver::kMessageLineSize];
    a.GetMessage(title, text);
    char id[32];
    std::snprintf(id, sizeof id, "SCSI ERROR ID=%02x", 2);
    EXPECT_STREQ(title, id);
    EXPECT_STREQ(text, "K=3H C=3bH Q=08H");
}

}  // namespace
