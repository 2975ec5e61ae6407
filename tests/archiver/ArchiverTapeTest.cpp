// The archiver against a simulated tape drive on the host bus: the reset
// with a tape drive, a resume with the cartridge taken out, and the SCSI
// sense message after a CHECK CONDITION the drive reports.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "ArchiverTask.h"
#include "TapeUnit.h"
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

TEST_F(TapeUnit, AResumeWithTheCartridgeOutPausesAfter120PollsShowingInsertTape)
{
    morva::test::LogCapture log;
    ArchiverTask task;
    task->Device(kTapeVolume);
    task.Start();
    EXPECT_EQ(task->Reset(), 0);
    // The choice of the device and the request each reset.
    EXPECT_EQ(log.Count(std::string("Archiver Reset ") + FileSystem::VolumeToLetter(kTapeVolume) + ": TAPE-BACK"), 2)
        << log.Text();
    EXPECT_EQ(task->DiskBackupFlag(), 0);
    EXPECT_TRUE(task->DeviceIsTape());
    drive->SetLoaded(false);
    morva::test::VirtualClock clock;
    EXPECT_EQ(task->Resume(), 0);
    // Answered first, then the task waits for a tape.
    ASSERT_TRUE(WaitUntil([&] {
        return task->State() == Archiver::kWaitingForTape && std::string(task->Status().c_str()) == " INSERT TAPE  ";
    }));
    EXPECT_EQ(log.Count("0: Archiver::Resume(): NOT PAUSED!"), 1);
    EXPECT_STREQ(task->Status().c_str(), " INSERT TAPE  ");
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
    EXPECT_STREQ(task->Status().c_str(), " INSERT TAPE  ");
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
