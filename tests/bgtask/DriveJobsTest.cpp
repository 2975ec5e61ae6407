// The background task manager's media poll, optical drive states and disk
// jobs on a simulated unit: two 8 MB disks and a DVD drive, the drive's
// waits on a virtual clock, the LCD messages through a recording user
// interface, images compared by cmp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/Tovel.h"
#include "bgtask/BackgroundTaskManager.h"
#include "file/FileSystem.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "panel/MorvaEvent.h"
#include "panel/UserInterface.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXQueue.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/ScsiFault.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/LogCapture.h"
#include "support/RecordingPageView.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "volume/FileVolume.h"

namespace {

constexpr const char *kDiskA = "/dev/disk/scsi/0/0/0/raw";
constexpr const char *kDiskB = "/dev/disk/scsi/0/2/0/raw";
constexpr const char *kDvd = "/dev/disk/scsi/0/1/0/raw";
constexpr int kVolA = 1, kVolB = 2;
// The shortest time the drive must be kept busy after a change of disc, as ticks turned into
// microseconds, the unit in which the clock counts.
constexpr long long kSettleUs = 582LL * RTXClock::kTickMicros;

// The dialog manager as the task sees it: the messages and the flag.
class RecordingUi : public UserInterface {
public:
    int QueueEvent(const MorvaEvent &, int) override { return 0; }
    // Keeps the first line only. It takes the lock because an event may run on the thread started
    // by RunAside, and it turns a null line into an empty string because building a std::string
    // from null is undefined.
    void Message(const char *line0, const char *, int) override
    {
        std::lock_guard<std::mutex> g(lock);
        messages.push_back(line0 ? line0 : "");
    }
    bool RootDialogOnTop() const override { return true; }
    void CancelMessageDialogFlag(int on) override { cancelFlag = on; }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> g(lock);
        return messages;
    }
    int cancelFlag = 0;

private:
    std::mutex lock;
    std::vector<std::string> messages;
};

// Gives null when no device has the path or when it is not a disk image device, so SetUp checks
// the DVD's result before any test uses it.
std::shared_ptr<sim::DiskImageDevice> Sim(const char *path)
{
    return std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(path));
}

std::string Image(const char *name) { return platform::FolderPath(platform::Folder::Devices) + "/" + name; }

class DriveJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"a.img", "dvd.img", "b.img"})
            std::ofstream(dir + "/" + image).put('\0');
        // The stream is a temporary that closes at the end of this statement, so the configuration
        // is completely on disk before the unit is built from it.
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 3\n"
               "disk0_image = a.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 0\n"
               "disk1_image = dvd.img\ndisk1_size_mb = 8\ndisk1_bus = 0\ndisk1_target = 1\ndisk1_type = 5\n"
               "disk1_removable = 1\ndisk1_sector_size = 2048\n"
               "disk2_image = b.img\ndisk2_size_mb = 8\ndisk2_bus = 0\ndisk2_target = 2\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 3);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        // The file system's waits become empty functions, so initializing it costs no real time.
        // TearDown puts the defaults back.
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        ASSERT_EQ(fs->Initialize(0), 0);
        Attach(kVolA, kDiskA);
        Attach(kVolB, kDiskB);
        Attach(FileSystem::kDVDID, kDvd);
        dvd = Sim(kDvd);
        ASSERT_TRUE(dvd);
        ASSERT_NE(Grafix::Create(0), nullptr);
        theUserInterface = &ui;
        DVD_status = 0;
        B_DEV_status = 0;
        // The manager is made last and destroyed first, so the file system, the display and the
        // interface are there for as long as it lives.
        manager = std::make_unique<BackgroundTaskManager>();
    }
    void TearDown() override
    {
        manager.reset();
        theUserInterface = nullptr;
        DVD_status = 0;
        B_DEV_status = 0;
        Grafix::Quit();
        FileSystem::FormatPollSleep(nullptr);
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }
    void Attach(int volume, const char *path)
    {
        // Finds the device by its path, because the slot a device lands in is not fixed by its
        // target number. Empty slots are null and have to be skipped before the path is read.
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && std::string(fs->Device(i)->DriverString()) == path) {
                fs->Volume(volume)->DeviceID(int(i), fs->Device(i));
                return;
            }
        FAIL() << "no device " << path;
    }
    // Runs one event on a thread of its own, so the test can look at the
    // drive's state while the event's wait holds it on the virtual clock.
    void RunAside(unsigned type, unsigned parameter)
    {
        // Cleared before the thread starts. A test can run several events in turn, and a true left
        // over from the last one would let FinishAside stop moving the clock at once.
        asideDone = false;
        aside = std::thread([this, type, parameter] {
            manager->HandleEvent(type, parameter);
            asideDone = true;
        });
        // Returns once the thread sleeps on the virtual clock. Nobody else moves that clock, so
        // the thread stays there and the test can look at the drive's state without a race.
        ASSERT_TRUE(morva::test::WaitUntil([] { return RTXClock::Sleepers() > 0; }));
    }
    // Moves the clock to each wake-up of the event's thread until it ends.
    void FinishAside()
    {
        EXPECT_TRUE(morva::test::WaitUntil([this] {
            if (asideDone)
                return true;
            // Advances exactly to the next wake-up, so the virtual time that passes is the time
            // the event asked for. The max guards against a wake-up that already lies in the past,
            // which would give a negative step.
            if (RTXClock::Sleepers() > 0)
                RTXClock::Advance(std::max(0LL, RTXClock::EarliestWake() - RTXClock::Now()));
            return false;
        }));
        if (aside.joinable())
            aside.join();
    }

    morva::test::ScopedUnitHome home;
    std::unique_ptr<Storage> storage;
    FileSystem *fs = nullptr;
    std::shared_ptr<sim::DiskImageDevice> dvd;
    RecordingUi ui;
    std::unique_ptr<BackgroundTaskManager> manager;
    std::thread aside;
    std::atomic<bool> asideDone{false};
};

TEST_F(DriveJobs, TakingTheDiscOutIsOneEventAndTheDriveSettles)
{
    morva::test::VirtualClock clock;
    morva::test::LogCapture log;
    MorvaEvent event(0, 0, 0, 0, nullptr);
    // This first poll also sets the state that later polls are compared with. The poll answers 0
    // and fills the event only on a change, and -1 otherwise.
    ASSERT_EQ(manager->GetDVDStatus(&event), -1) << "a disc in a ready drive: nothing new";
    dvd->SetUnitState(sim::UnitState::NoMedium);
    ASSERT_EQ(manager->GetDVDStatus(&event), 0);
    EXPECT_EQ(event.Type(), 7u);
    EXPECT_EQ(event.Param2(), unsigned(B_DEV_NO_MEDIA));
    EXPECT_EQ(log.Count("Media status: Changed to 65 [WAIT FOR MEDIA] from 0"), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(manager->GetDVDStatus(&event), -1) << "the same state again is nothing new";

    const long long began = RTXClock::Now();
    // Passes on the type and parameter that the poll produced, so the poll and the handler are
    // tested as the pair they form in the running task.
    RunAside(event.Type(), event.Param2());
    EXPECT_EQ(DVD_status, long(B_DEV_NO_MEDIA));
    EXPECT_EQ(B_DEV_status, long(B_DEV_NO_MEDIA));
    FinishAside();
    EXPECT_EQ(DVD_status, 0) << "free again after the settling wait";
    EXPECT_GE(RTXClock::Now() - began, kSettleUs);
    EXPECT_EQ(log.Count("Handle Daemon message -> B_DEV_NO_MEDIA"), 1);

    // The disc back: a change to success, handled as a new medium.
    dvd->SetUnitState(sim::UnitState::Ready);
    ASSERT_EQ(manager->GetDVDStatus(&event), 0);
    // The drive's state is plain success again, yet the event says that the medium changed, so the
    // handler treats the disc as a new one.
    EXPECT_EQ(event.Param2(), unsigned(B_DEV_MEDIA_CHANGED));
    EXPECT_EQ(log.Count("Media status: Changed to 0 [SUCCESS] from 65"), 1);
    RunAside(event.Type(), event.Param2());
    // The two globals differ during this wait: DVD_status says not ready so that nobody uses the
    // drive yet, while B_DEV_status keeps the cause of the event.
    EXPECT_EQ(DVD_status, long(B_DEV_NOT_READY)) << "loading while it settles";
    FinishAside();
    EXPECT_EQ(DVD_status, 0);
    EXPECT_EQ(B_DEV_status, long(B_DEV_MEDIA_CHANGED));
}

TEST_F(DriveJobs, TheDoorOpenedWithJobsQueuedKeepsTheDriveBusy)
{
    morva::test::VirtualClock clock;
    // Makes this thread the one whose sleeps move the virtual clock. HandleEvent can then be
    // called directly, without RunAside, and its waits return at once.
    RTXClock::DriverThread(RTXTask::ActiveID());
    morva::test::LogCapture log;
    // These events are queued but never run. They only have to be waiting, and the handler's log
    // line counts exactly these two.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(manager->QueueEvent(MorvaEvent(BackgroundTaskManager::kCopy, 0, 0, 0, nullptr), 0), 0);
    manager->HandleEvent(7, unsigned(B_DEV_DOOR_OPEN));
    EXPECT_EQ(DVD_status, long(B_DEV_DOOR_OPEN));
    EXPECT_EQ(log.Count("waiting for 2 pending messages"), 1);
    EXPECT_EQ(log.Count("Handle Daemon message -> B_DEV_DOOR_OPEN"), 1);

    (void)manager->Queue()->ConsumeAll();
    manager->ResetQueue();
    manager->HandleEvent(7, unsigned(B_DEV_DOOR_OPEN));
    EXPECT_EQ(DVD_status, 0) << "nothing waiting: free after the wait";

    // Unlike the open door, this state does not clear itself, even with an empty queue. The drive
    // counts as busy until another event says otherwise.
    manager->HandleEvent(7, unsigned(B_DEV_NOT_READY));
    EXPECT_EQ(DVD_status, long(B_DEV_NOT_READY));
    EXPECT_EQ(B_DEV_status, long(B_DEV_NOT_READY));
}

TEST_F(DriveJobs, AVerifyCountsTheUnreadableBlocks)
{
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    morva::test::RecordingScreen screen;
    auto disk = Sim(kDiskA);
    // Two of the bad blocks are neighbours, so a count of 3 shows that a bad stretch is narrowed
    // down to single blocks and not counted once for each failed read.
    for (uint32_t lba : {300u, 9000u, 9001u})
        disk->InjectMediumError(lba);
    manager->HandleEvent(BackgroundTaskManager::kVerify, kVolA);
    EXPECT_EQ(manager->DiskReporter()->ErrorCount(), 3);
    // Unreadable blocks are the result of a verify, not a failure of the job: it ends without an
    // error and as finished, and the count is found in the reporter.
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    const std::string label = manager->DiskReporter()->DiskIDString();
    EXPECT_EQ(screen.page.Count("BackgroundTaskMsg(0)Verifying disk " + label),
              screen.page.Count("BackgroundTaskMsg(0)"));
    EXPECT_GE(screen.page.Count("BackgroundTaskPercent("), 2);
    EXPECT_EQ(screen.page.Count("BackgroundTaskMsg(1)Complete"), 1);
    EXPECT_EQ(screen.page.BarChangesOutsideDrawSem(), 0);
    EXPECT_FALSE(theGrafix->BackgroundTaskLCDOnFlag());
    EXPECT_EQ(DVD_status, 0);
    EXPECT_EQ(manager->Operation(), 0);
}

TEST_F(DriveJobs, AFormatOfTheDvdRamEndsCompleteFailedOrCancelled)
{
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    sim::OpticalDisc disc;
    disc.dvdBookType = 1;  // DVD-RAM
    dvd->SetDisc(disc);
    // The device was attached before this disc was put in, so its media type has to be set again
    // or the format would work with the old one.
    fs->Device(unsigned(fs->Volume(FileSystem::kDVDID)->DeviceID()))->SetMediaType();
    // These are static because the hook below captures nothing and can reach only such variables.
    // They keep their values between the rows, so each row resets them.
    static BackgroundTaskManager *running;
    static std::vector<long> statuses;
    static bool cancelAtSecondPoll;
    static int polls;
    running = manager.get();
    FileSystem::FormatPollSleep([](int) {
        statuses.push_back(long(DVD_status));
        // The conditions are tested from left to right, so polls are counted only while the DVD
        // volume is held and the row wants a cancel. The request then comes at the second poll,
        // with the format already under way.
        if (running->HoldsVolume(FileSystem::kDVDID) && cancelAtSecondPoll && ++polls == 2)
            running->RequestCancel();
    });
    const struct {
        const char *name;
        bool fail;
        bool cancel;
        const char *message;
        // The failed row has null here because its text depends on the error code and is put
        // together further down.
        const char *line1;
        int status;
    } rows[] = {
        {"complete", false, false, "FORMAT COMPLETE", "Complete", BackgroundTaskManager::kFinished},
        {"cancelled", false, true, "FORMAT CANCELLED", "Cancelled", BackgroundTaskManager::kCancelled},
        // Last: the planted faults outlive it.
        {"failed", true, false, "FORMAT FAILED", nullptr, BackgroundTaskManager::kFailed},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        morva::test::RecordingScreen screen;
        morva::test::LogCapture log;
        statuses.clear();
        polls = 0;
        cancelAtSecondPoll = row.cancel;
        ui.cancelFlag = 0;
        // The planted faults repeat 20 times, enough to outlast the retries, and the rest would
        // hit a later format. That is why this row has to stay the last one.
        if (row.fail) {
            sim::ScsiFault fault;
            fault.key = 3;  // medium error
            fault.asc = 0x31;
            fault.opcode = 0x04;  // FORMAT UNIT, every retry
            fault.count = 20;
            dvd->InjectFault(fault);
        }
        manager->Status(1);
        const auto before = ui.Messages().size();
        manager->HandleEvent(BackgroundTaskManager::kFormat, 0);
        // Exactly one message per format. This is a fatal check, so the one compared below is sure
        // to be this row's and not left from the row before.
        ASSERT_EQ(ui.Messages().size(), before + 1);
        EXPECT_EQ(ui.Messages().back(), row.message);
        EXPECT_EQ(ui.cancelFlag, 1) << "the open message page is closed";
        EXPECT_EQ(manager->Status(), row.status);
        const std::string label = manager->DiskReporter()->DiskIDString();
        EXPECT_GE(screen.page.Count("BackgroundTaskMsg(0)Formatting disk " + label), 1);
        if (row.line1) {
            EXPECT_EQ(screen.page.Count(std::string("BackgroundTaskMsg(1)") + row.line1), 1);
        } else {
            EXPECT_NE(manager->Error(), 0);
            EXPECT_EQ(
                screen.page.Count(std::string("BackgroundTaskMsg(1)Failed [") + ErrorText(manager->Error()) + "]"), 1);
            // The failure stays 5 s before the bar goes.
            const auto sleeps = RTXClock::DriverSleeps();
            EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 5'000'000LL), sleeps.end());
        }
        if (!row.fail) {
            // Rising percentages while the drive formats, the drive busy.
            std::vector<int> percents;
            for (const std::string &c : screen.page.Calls())
                if (c.rfind("BackgroundTaskPercent(", 0) == 0)
                    percents.push_back(std::atoi(c.c_str() + 22));
            EXPECT_GE(percents.size(), 3u);
            EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
            EXPECT_GT(percents.back(), 0);
            // Without this check the loop below would pass on an empty list, which is what a
            // format that never polled would leave.
            ASSERT_FALSE(statuses.empty());
            for (long s : statuses)
                EXPECT_EQ(s, BackgroundTaskManager::kDriveBusy);
        }
        EXPECT_EQ(screen.page.BarChangesOutsideDrawSem(), 0);
        EXPECT_EQ(DVD_status, 0);
        EXPECT_FALSE(dvd->RemovalPrevented()) << "unlocked at the end";
        // The recorded sleeps would otherwise pile up over the rows, and the failed row could find
        // a wait that belongs to an earlier one.
        RTXClock::ClearDriverSleeps();
    }
}

TEST_F(DriveJobs, AnExactCloneCopiesTheSourceBlockForBlock)
{
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    // Signal on the source image, another pattern on the destination.
    {
        // Opening for both reading and writing keeps the existing image file; writing alone would
        // cut it to nothing. The block around it closes the stream, so all bytes are in the file
        // before cmp and the clone read it.
        std::fstream a(Image("a.img"), std::ios::in | std::ios::out | std::ios::binary);
        std::string block(4096, '\0');
        unsigned v = 12345;
        // 2048 blocks of 4096 bytes make 8 MB, the whole configured disk, so no part of the source
        // is left blank where a skipped copy would go unnoticed.
        for (int b = 0; b < 2048; ++b) {
            for (char &c : block) {
                v = v * 1103515245u + 12345u;
                c = char(v >> 16);
            }
            a.write(block.data(), std::streamsize(block.size()));
        }
    }
    // Makes sure that the images differ beforehand. Without it the final comparison could pass
    // although the clone had copied nothing.
    ASSERT_NE(std::system(("cmp -s " + Image("a.img") + " " + Image("b.img")).c_str()), 0);
    // The parameter packs the source volume into the low byte and the destination into the next,
    // with bit 0x10000 set on top: 1 | 2 << 8 | 0x10000 is 0x10201.
    manager->HandleEvent(BackgroundTaskManager::kClone, unsigned(kVolA) | unsigned(kVolB) << 8 | 0x10000u);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    // The comparison is limited to the disk's 8388608 bytes, so anything an image file might hold
    // beyond them does not count.
    EXPECT_EQ(
        std::system(("cmp -s -n " + std::to_string(8 << 20) + " " + Image("a.img") + " " + Image("b.img")).c_str()), 0);
    EXPECT_EQ(grafix::BackgroundTaskLine(1), "Complete");
    EXPECT_EQ(DVD_status, 0);
    // Both volumes have to be given up at the end, or later jobs would find them still held by a
    // clone that is long finished.
    EXPECT_FALSE(manager->HoldsVolume(kVolA));
    EXPECT_FALSE(manager->HoldsVolume(kVolB));
}

}  // namespace
