// The background backup against a real archiver task: refused while
// another archive job has the archiver, it ends at once with its own
// error and not the other job's; a cancel while it waits aborts the
// archiver's backup. The job's waits run on a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archiver/ArchiverTask.h"
#include "bgtask/BackgroundTaskManager.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXClock.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

namespace {

TEST(BackupJob, ABusyArchiverEndsTheJobAtOnceWithItsOwnError)
{
    morva::test::VirtualClock clock;
    RTXClock::DriverThread(RTXTask::ActiveID());
    archivertest::ArchiverTask archiver;
    archiver.Start();
    // Another archive job runs and has failed with its own error.
    archiver->State(Archiver::kPreparing);
    archiver->ErrorCode(err::DiskFull);
    BackgroundTaskManager manager;
    manager.Status(1);
    manager.HandleEvent(BackgroundTaskManager::kBackup, 0);
    EXPECT_EQ(manager.Error(), err::SCSIDeviceBusy);
    EXPECT_EQ(manager.Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(archiver->BackgroundModeFlag(), 0);
    EXPECT_TRUE(RTXClock::DriverSleeps().empty()) << "no wait for the other job";
    EXPECT_EQ(archiver->State(), Archiver::kPreparing) << "the other job left alone";
    archiver->State(Archiver::kIdle);
}

TEST(BackupJob, ACancelWhileTheBackupRunsAbortsIt)
{
    morva::test::VirtualClock clock;
    archivertest::ArchiverTask archiver;
    // The archiver's backup stays under way until it is aborted: its
    // handler starts only once the abort is raised (left to itself it finds
    // no room on the test's unit and ends on its own, before a slow test
    // has cancelled).
    std::atomic<bool> backgroundSeen{false};
    Archiver::Hooks hooks;
    Archiver *a = archiver.archiver.get();
    hooks.beforeHandler = [a, &backgroundSeen](const char *handler) {
        if (std::string(handler) == "DoBackup") {
            backgroundSeen = a->BackgroundModeFlag() != 0;
            a->State(Archiver::kPreparing);
            (void)morva::test::WaitUntil([a] { return a->IsAborting(); });
        }
    };
    archiver.Start(hooks);
    BackgroundTaskManager manager;
    manager.Status(1);
    std::atomic<bool> done{false};
    std::thread job([&] {
        manager.HandleEvent(BackgroundTaskManager::kBackup, 0);
        done = true;
    });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return archiver->State() == Archiver::kPreparing; }));
    manager.RequestCancel();
    EXPECT_TRUE(morva::test::WaitUntil([&] {
        if (done)
            return true;
        if (RTXClock::Sleepers() > 0)
            RTXClock::Advance(std::max(0LL, RTXClock::EarliestWake() - RTXClock::Now()));
        return false;
    }));
    job.join();
    EXPECT_TRUE(backgroundSeen) << "the backup ran in background mode";
    EXPECT_EQ(manager.Error(), err::UserCancelled);
    EXPECT_EQ(manager.Status(), BackgroundTaskManager::kCancelled);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return archiver->State() == Archiver::kIdle; })) << "aborted";
    EXPECT_EQ(archiver->BackgroundModeFlag(), 0);
}

}  // namespace
