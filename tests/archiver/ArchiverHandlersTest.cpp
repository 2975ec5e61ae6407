// The archiver's handlers on the real task: what each request does to the
// request state, a job request while another operation runs, an abort
// that stops a long handler, and a reset from every state.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ArchiverTask.h"
#include "archiver/Archiver.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using archivertest::ArchiverTask;
using morva::test::LogCapture;
using morva::test::WaitUntil;

namespace {

TEST(ArchiverHandlers, BackupWhileARestoreRunsIsRefusedAndTheRestoreGoesOn)
{
    LogCapture log;
    std::atomic<bool> inRestore{false};
    std::atomic<bool> release{false};
    ArchiverTask task;
    Archiver::Hooks hooks;
    hooks.beforeHandler = [&](const char *name) {
        if (std::string(name) != "DoRestore")
            return;
        task->State(Archiver::kRestoringFiles);
        inRestore = true;
        EXPECT_TRUE(WaitUntil([&] { return release.load(); }));
    };
    task.Start(hooks);
    ASSERT_EQ(task->Restore(1, 0xFFFFFFFFul), 0);
    ASSERT_TRUE(WaitUntil([&] { return inRestore.load(); }));
    EXPECT_EQ(task->Backup(), -1);
    EXPECT_EQ(log.Count("0: Archiver::Backup(): NOT IDLE!"), 1);
    EXPECT_EQ(task->State(), Archiver::kRestoringFiles);
    EXPECT_EQ(task->Mode(), Archiver::kRestore);
    release = true;
    // The restore's own course goes on: no device, so its medium check
    // rejects the medium and the operation ends.
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Rejecting unknown format restore") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return task->State() == Archiver::kIdle; }));
    EXPECT_EQ(task->Mode(), Archiver::kRestore);
    EXPECT_EQ(log.Count("DoBackup"), 0);
}

TEST(ArchiverHandlers, EachRequestLeavesTheRequestStateAsItsHandlerSays)
{
    LogCapture log;
    archivertest::TaskSleeps sleeps;
    ArchiverTask task;
    Archiver::Hooks hooks;
    sleeps.Hook(hooks);
    task.Start(hooks);
    Archiver &a = *task;

    // Abort while idle: logged, then DoAbort all the same; answered after it.
    EXPECT_EQ(a.Abort(), 0);
    EXPECT_EQ(log.Count("0: Archiver::Abort(): ALREADY IDLE!"), 1);
    EXPECT_EQ(log.Count("Cancelling BACKUP operation..."), 1);
    EXPECT_EQ(a.ErrorCode(), err::UserCancelled);
    EXPECT_EQ(a.State(), Archiver::kIdle);

    // The start block is a 32-bit number: all ones is none.
    struct RescueRow {
        unsigned long start;
        int rescue;
    } rescues[] = {{0xFFFFFFFFul, 0}, {0ul, 1}, {77ul, 1}, {0xFFFFFFFEul, 1}, {0xFFFFFFFFul, 0}};
    for (const RescueRow &r : rescues) {
        ASSERT_EQ(sleeps.Settle([&] { return a.Restore(0, r.start); }), 0) << r.start;
        EXPECT_EQ(a.RescueFlag(), r.rescue) << r.start;
        EXPECT_EQ(a.RestoreSelection(), 0);
        EXPECT_EQ(a.State(), Archiver::kIdle) << "no medium: the restore ends";
    }

    // Ready in DELETE or RECOVER changes the State alone.
    for (auto job : {&Archiver::Discard, &Archiver::Salvage}) {
        ASSERT_EQ(sleeps.Settle([&] { return (a.*job)(); }), 0);
        ASSERT_EQ(a.State(), Archiver::kIdle);
        a.ErrorCode(5);
        a.Message("KEPT\nMESSAGE");
        const int messages = a.MessageCount();
        const int mode = a.Mode();
        ASSERT_EQ(sleeps.Settle([&] { return a.Ready(); }), 0);
        EXPECT_EQ(a.State(), Archiver::kPreparing) << mode;
        EXPECT_EQ(a.Mode(), mode);
        EXPECT_EQ(a.ErrorCode(), 5);
        EXPECT_EQ(a.MessageCount(), messages);
        EXPECT_EQ(a.Reset(), 0);
    }

    // Set in RESTORE with no selected set: the medium is released, IDLE,
    // and no set is restored.
    ASSERT_EQ(sleeps.Settle([&] { return a.Restore(1, 0xFFFFFFFFul); }), 0);
    ASSERT_EQ(a.Reset(), 0);
    ASSERT_EQ(a.Mode(), Archiver::kRestore);
    ASSERT_EQ(sleeps.Settle([&] { return a.Ready(); }), 0);
    ASSERT_EQ(a.State(), Archiver::kPreparing);
    ASSERT_EQ(sleeps.Settle([&] { return a.Set(); }), 0);
    EXPECT_EQ(a.State(), Archiver::kIdle);
    EXPECT_EQ(a.ErrorCode(), 0);
    EXPECT_EQ(log.Count("Archiver::RestoreSet()"), 0);

    // Any error recorded by the time of a Set ends the operation.
    ASSERT_EQ(sleeps.Settle([&] { return a.Ready(); }), 0);
    a.ErrorCode(err::DiskFull);
    ASSERT_EQ(sleeps.Settle([&] { return a.Set(); }), 0);
    EXPECT_EQ(a.State(), Archiver::kIdle);
    EXPECT_EQ(a.ErrorCode(), err::DiskFull);
}

// A long project export polls Stopping(); an abort stops it at its next
// look, and the sender is answered only once DoAbort has run.
TEST(ArchiverHandlers, AbortStopsALongHandlerAndIsAnsweredAfterDoAbort)
{
    LogCapture log;
    archivertest::TaskSleeps sleeps;
    std::atomic<bool> looping{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> stateAtAnswer{-1};
    ArchiverTask task;
    Archiver::Hooks hooks;
    // The export's start stands for a long handler: the Ready step spins
    // until the archiver is told to stop.
    hooks.beforeHandler = [&](const char *handler) {
        if (std::string(handler) != "DoReady")
            return;
        looping = true;
        while (!task->Stopping())
            std::this_thread::yield();
        stopped = true;
    };
    sleeps.Hook(hooks);
    task.Start(hooks);
    Archiver &a = *task;
    // No device: the medium reads as unknown, which an export offers to format.
    ASSERT_EQ(sleeps.Settle([&] { return a.Export(); }), 0);
    ASSERT_EQ(a.State(), Archiver::kConfirming);
    EXPECT_EQ(a.FormatFirst(), 1);
    EXPECT_EQ(a.OverwritePrompt(), 1);
    ASSERT_EQ(a.Confirm(1), 0);
    ASSERT_EQ(a.State(), Archiver::kReady);
    ASSERT_EQ(a.Ready(), 0);
    ASSERT_TRUE(WaitUntil([&] { return looping.load(); }));
    EXPECT_FALSE(stopped.load());
    EXPECT_EQ(a.Abort(), 0);
    stateAtAnswer = a.State();
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(stateAtAnswer.load(), Archiver::kIdle);
    EXPECT_EQ(a.ErrorCode(), err::UserCancelled);
    EXPECT_EQ(log.Count("Cancelling EXPORT operation..."), 1);
    EXPECT_EQ(log.Count("Creating DISK"), 0) << "a stopping export formats nothing";
    EXPECT_FALSE(a.IsAborting());
}

// From every state a reset ends IDLE with the request state at its start.
TEST(ArchiverHandlers, ResetFromEveryStateReturnsToTheStartingRequestState)
{
    LogCapture log;
    ArchiverTask task;
    task.Start();
    Archiver &a = *task;
    for (int s = 0; s < Archiver::NumStates; ++s) {
        ASSERT_EQ(a.Restore(0, 12), 0);
        ASSERT_TRUE(WaitUntil([&] { return a.State() == Archiver::kIdle && a.Mode() == Archiver::kRestore; }));
        ArchiverTestAccess::DiskBackupFlag(a, 0);
        a.ErrorCode(7);
        a.BackgroundModeFlag(1);
        a.IncludeUndoLevels(3);
        a.Message("OLD\nNEWS");
        a.State(s);
        const int lines = log.Count("Archiver Reset -: DISK-BACK");
        ASSERT_EQ(a.Reset(), 0) << Archiver::StateName(s);
        EXPECT_EQ(a.State(), Archiver::kIdle) << Archiver::StateName(s);
        EXPECT_EQ(a.RestoreSelection(), 1) << Archiver::StateName(s);
        EXPECT_EQ(a.RescueFlag(), 0) << Archiver::StateName(s);
        EXPECT_EQ(a.ErrorCode(), 0) << Archiver::StateName(s);
        EXPECT_EQ(a.DiskBackupFlag(), 1) << Archiver::StateName(s);
        EXPECT_EQ(a.BackgroundModeFlag(), 0) << Archiver::StateName(s);
        EXPECT_EQ(a.IncludeUndoLevels(), 0) << Archiver::StateName(s);
        EXPECT_EQ(a.MessageCount(), 0) << Archiver::StateName(s);
        EXPECT_STREQ(a.Status().c_str(), "              ") << Archiver::StateName(s);
        EXPECT_EQ(log.Count("Archiver Reset -: DISK-BACK"), lines + 1) << Archiver::StateName(s);
    }
}

}  // namespace
