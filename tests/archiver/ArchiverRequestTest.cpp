// The archiver's request loop on its own task: the order of a pass, when
// each request is answered, the state checks of the requests, the tape
// polls on the virtual clock, a request raised between a pass and the
// sleep, and many requests from two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ArchiverTask.h"
#include "file/FileSystem.h"
#include "rtx/RTXClock.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

using archivertest::ArchiverTask;
using morva::test::LogCapture;
using morva::test::WaitUntil;

namespace {

// What the task did, in order: handler names and "sleep" before each sleep.
class Trail {
public:
    void Add(const std::string &what)
    {
        std::lock_guard<std::mutex> hold(lock);
        steps.push_back(what);
    }
    std::vector<std::string> Steps() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return steps;
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> steps;
};

TEST(ArchiverRequests, TwoRequestsRaisedBeforeTheTaskWakesAreTakenInOnePassResetFirst)
{
    Trail trail;
    std::atomic<int> sleeps{0};
    std::atomic<bool> release{false};
    ArchiverTask task;
    Archiver::Hooks hooks;
    hooks.beforeSleep = [&] {
        trail.Add("sleep");
        if (sleeps.fetch_add(1) == 0) {
            ASSERT_TRUE(WaitUntil([&] { return release.load(); }));
        }
    };
    hooks.beforeHandler = [&](const char *name) { trail.Add(name); };
    task.Start(hooks);
    ASSERT_TRUE(WaitUntil([&] { return sleeps.load() == 1; }));
    // Backup first, reset second: the pass's order decides, not the raising.
    ArchiverTestAccess::RaiseWithoutWaiting(*task, ArchiverTestAccess::kBackup);
    ArchiverTestAccess::RaiseWithoutWaiting(*task, ArchiverTestAccess::kReset);
    release = true;
    EXPECT_EQ(ArchiverTestAccess::TakeAnswer(*task), 0);
    EXPECT_EQ(ArchiverTestAccess::TakeAnswer(*task), 0);
    ASSERT_TRUE(WaitUntil([&] { return sleeps.load() == 2; }));
    EXPECT_EQ(trail.Steps(), (std::vector<std::string>{"sleep", "DoReset", "DoBackup", "sleep"}));
    EXPECT_EQ(task->Mode(), Archiver::kBackup);
}

// Reset, abort and confirm are answered after their handler ran, every
// other request before its handler starts: a handler of the second kind
// waits here until its sender has its answer, which it would never get
// were the answer given after the handler.
TEST(ArchiverRequests, ShortRequestsAnswerAfterTheirHandlerJobsBefore)
{
    struct Row {
        const char *handler;
        std::function<int(Archiver &)> send;
        bool answeredFirst;
        int mode;  // the mode the request sets, -1 none
    } rows[] = {
        {"DoReset", [](Archiver &a) { return a.Reset(); }, false, -1},
        {"DoAbort", [](Archiver &a) { return a.Abort(); }, false, -1},
        {"DoConfirm", [](Archiver &a) { return a.Confirm(0); }, false, -1},
        {"DoReady", [](Archiver &a) { return a.Ready(); }, true, -1},
        {"DoSet", [](Archiver &a) { return a.Set(); }, true, -1},
        {"DoBackup", [](Archiver &a) { return a.Backup(); }, true, Archiver::kBackup},
        {"DoRestore", [](Archiver &a) { return a.Restore(1, ~0ul); }, true, Archiver::kRestore},
        {"DoExport", [](Archiver &a) { return a.Export(); }, true, Archiver::kExport},
        {"DoImport", [](Archiver &a) { return a.Import(); }, true, Archiver::kImport},
        {"DoDiscard", [](Archiver &a) { return a.Discard(); }, true, Archiver::kDiscard},
        {"DoSalvage", [](Archiver &a) { return a.Salvage(); }, true, Archiver::kSalvage},
    };
    std::atomic<bool> returned{false};
    std::atomic<int> sawReturned{-1};
    std::atomic<bool> waitsForSender{false};
    std::atomic<bool> handlerDone{false};
    std::string ran;
    std::mutex ranLock;
    ArchiverTask task;
    Archiver::Hooks hooks;
    hooks.beforeHandler = [&](const char *name) {
        {
            std::lock_guard<std::mutex> hold(ranLock);
            ran = name;
        }
        sawReturned = returned.load() ? 1 : 0;
        if (waitsForSender) {
            EXPECT_TRUE(WaitUntil([&] { return returned.load(); })) << name << " was not answered before it ran";
        }
        handlerDone = true;
    };
    task.Start(hooks);
    for (const Row &row : rows) {
        returned = false;
        sawReturned = -1;
        handlerDone = false;
        waitsForSender = row.answeredFirst;
        task->Mode(Archiver::kBackup);
        EXPECT_EQ(row.send(*task), 0) << row.handler;
        returned = true;
        ASSERT_TRUE(WaitUntil([&] { return handlerDone.load(); })) << row.handler;
        if (!row.answeredFirst) {
            EXPECT_EQ(sawReturned.load(), 0) << row.handler << " was answered before it ran";
        }
        {
            std::lock_guard<std::mutex> hold(ranLock);
            if (row.answeredFirst) {
                EXPECT_EQ(ran, row.handler);
            }
        }
        if (row.mode >= 0) {
            EXPECT_EQ(task->Mode(), row.mode) << row.handler;
        }
        // A job or a step may leave the archiver asking or preparing: a
        // reset brings it back for the next row.
        if (task->State() != Archiver::kIdle) {
            EXPECT_EQ(task->Reset(), 0) << row.handler;
        }
        ASSERT_EQ(task->State(), Archiver::kIdle) << row.handler;
    }
}

TEST(ArchiverRequests, StateChecksLogAndGoOnJobsAreRefusedUnlessIdle)
{
    LogCapture log;
    std::atomic<int> setsRun{0};
    ArchiverTask task;
    Archiver::Hooks hooks;
    hooks.beforeHandler = [&](const char *name) {
        if (std::string(name) == "DoSet")
            setsRun.fetch_add(1);
    };
    task.Start(hooks);
    struct Check {
        std::function<int(Archiver &)> send;
        const char *line;
    } checks[] = {
        // The ready step leaves the archiver PREPARING: it comes last.
        {[](Archiver &a) { return a.Abort(); }, "0: Archiver::Abort(): ALREADY IDLE!"},
        {[](Archiver &a) { return a.Set(); }, "0: Archiver::Set(): NOT SET!"},
        {[](Archiver &a) { return a.Ready(); }, "0: Archiver::Ready(): NOT READY!"},
    };
    for (const Check &c : checks) {
        EXPECT_EQ(c.send(*task), 0) << c.line;
        EXPECT_EQ(log.Count(c.line), 1) << c.line;
    }
    // The set request went on to its handler although the state was wrong.
    EXPECT_EQ(setsRun.load(), 1);
    // A yes to a question the archiver did not ask: logged, taken, READY.
    EXPECT_EQ(task->Confirm(1), 0);
    EXPECT_EQ(log.Count("0: Archiver::Confirm(): NOT CONFIRMING!"), 1);
    EXPECT_EQ(task->State(), Archiver::kReady);
    EXPECT_STREQ(task->Status().c_str(), "    READY     ");
    struct Job {
        std::function<int(Archiver &)> send;
        const char *line;
    } jobs[] = {
        {[](Archiver &a) { return a.Backup(); }, "0: Archiver::Backup(): NOT IDLE!"},
        {[](Archiver &a) { return a.Restore(0, ~0ul); }, "0: Archiver::Restore(): NOT IDLE!"},
        {[](Archiver &a) { return a.Export(); }, "0: Archiver::Export(): NOT IDLE!"},
        {[](Archiver &a) { return a.Import(); }, "0: Archiver::Import(): NOT IDLE!"},
        {[](Archiver &a) { return a.Discard(); }, "0: Archiver::Discard(): NOT IDLE!"},
        {[](Archiver &a) { return a.Salvage(); }, "0: Archiver::Salvage(): NOT IDLE!"},
    };
    for (const Job &j : jobs) {
        EXPECT_EQ(j.send(*task), -1) << j.line;
        EXPECT_EQ(log.Count(j.line), 1) << j.line;
    }
    for (const char *handler : {"DoBackup", "DoRestore", "DoExport", "DoImport", "DoDiscard", "DoSalvage"})
        EXPECT_EQ(log.Count(handler), 0) << handler << " ran";
    // The abort ends the operation: IDLE, the error kept (the abort while
    // IDLE above went on to its handler too, and the set that followed
    // found its error 32 and ended the operation once more; the ready step
    // then started a backup with no medium, whose size check found no room
    // and set 33).
    EXPECT_EQ(log.Count("Cancelling BACKUP operation..."), 2);
    EXPECT_EQ(task->Abort(), 0);
    EXPECT_EQ(log.Count("Cancelling BACKUP operation..."), 3);
    EXPECT_EQ(task->State(), Archiver::kIdle);
    EXPECT_EQ(task->ErrorCode(), err::DiskFull);
    EXPECT_STREQ(task->Status().c_str(), "              ");
    // A reset logs its line, empties the mailbox and keeps the state IDLE.
    task->Message("A\nB");
    EXPECT_EQ(task->Reset(), 0);
    EXPECT_EQ(log.Count("Archiver Reset -: DISK-BACK"), 1);
    EXPECT_EQ(task->MessageCount(), 0);
}

TEST(ArchiverRequests, ResetBeforeTheTaskRunsIsDoneInPlace)
{
    LogCapture log;
    ArchiverTask task;
    task->Device(2);
    EXPECT_EQ(task->Reset(), 0);
    const std::string line = std::string("Archiver Reset ") + FileSystem::VolumeToLetter(2) + ": DISK-BACK";
    // The choice of the device resets in place too.
    EXPECT_EQ(log.Count(line), 2) << log.Text();
    EXPECT_EQ(task->DeviceXferRate(), 3584);
    // Other requests without a running loop are refused, never left waiting.
    EXPECT_EQ(task->Set(), -1);
}

// Polls of the drive on the virtual clock: the test moves the clock one
// poll at a time once the task sleeps in its poll.
class TapePolls {
public:
    explicit TapePolls(Archiver &a) : archiver(a) {}
    // One poll: waits for the task's sleep, moves the clock past it and
    // waits until the task has looked at the drive.
    bool Poll()
    {
        const long before = archiver.Wakeups();
        if (!WaitUntil([&] {
                return ArchiverTestAccess::SleepTicks(archiver) == Archiver::kTapePollTicks && RTXClock::Sleepers() > 0;
            }))
            return false;
        RTXClock::AdvanceTicks(Archiver::kTapePollTicks);
        return WaitUntil([&] { return archiver.Wakeups() > before && ArchiverTestAccess::SleepTicks(archiver) != -1; });
    }

private:
    Archiver &archiver;
};

TEST(ArchiverRequests, AResumeWithoutATapePausesAfter120PollsKeepingTheStatus)
{
    morva::test::VirtualClock clock;
    ArchiverTask task;
    task.Start();
    task->Confirm(1);  // READY, then a job leaves it paused
    ASSERT_EQ(task->State(), Archiver::kReady);
    EXPECT_EQ(task->Resume(), 0);
    // Answered first, then the task waits for a tape.
    ASSERT_TRUE(WaitUntil([&] {
        return task->State() == Archiver::kWaitingForTape && std::string(task->Status().c_str()) == " INSERT DISK  ";
    }));
    // No device: translated, as the disk-backup flag is set until a tape
    // drive is chosen.
    EXPECT_STREQ(task->Status().c_str(), " INSERT DISK  ");
    TapePolls polls(*task);
    for (int poll = 1; poll < Archiver::kResumePolls; ++poll) {
        ASSERT_TRUE(polls.Poll()) << "poll " << poll;
        ASSERT_EQ(task->State(), Archiver::kWaitingForTape) << "poll " << poll;
    }
    ASSERT_TRUE(polls.Poll());
    EXPECT_EQ(task->State(), Archiver::kPaused);
    EXPECT_STREQ(task->Status().c_str(), " INSERT DISK  ");
    // Paused, the task idles: no sleep on the clock any more.
    ASSERT_TRUE(WaitUntil([&] { return ArchiverTestAccess::SleepTicks(*task) == 0; }));
    EXPECT_EQ(RTXClock::Sleepers(), 0);
}

TEST(ArchiverRequests, WaitingForATapeWithoutAResumePausesAtTheFirstEmptyPoll)
{
    morva::test::VirtualClock clock;
    std::atomic<int> sleeps{0};
    ArchiverTask task;
    Archiver::Hooks hooks;
    // The backup's handler leaves the task waiting for a tape: the sleep
    // after its pass (the second) starts in WAITING_FOR_TAPE.
    hooks.beforeSleep = [&] {
        if (sleeps.fetch_add(1) == 1)
            task->State(Archiver::kWaitingForTape);
    };
    task.Start(hooks);
    ASSERT_TRUE(WaitUntil([&] { return sleeps.load() >= 1; }));
    EXPECT_EQ(task->Backup(), 0);
    TapePolls polls(*task);
    ASSERT_TRUE(polls.Poll());
    EXPECT_EQ(task->State(), Archiver::kPaused);
}

// The task is held between a pass that found nothing and its sleep while a
// request is raised: it must not sleep on it.
TEST(ArchiverRequests, ARequestRaisedBetweenThePassAndTheSleepIsAnswered)
{
    std::atomic<int> holds{0};
    std::atomic<bool> answered{false};
    ArchiverTask task;
    Archiver::Hooks hooks;
    hooks.beforeSleep = [&] {
        if (holds.fetch_add(1) == 0) {
            EXPECT_TRUE(WaitUntil([&] { return ArchiverTestAccess::Raised(*task); }));
        }
    };
    task.Start(hooks);
    std::thread sender([&] {
        EXPECT_EQ(task->Backup(), 0);
        answered = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return answered.load(); })) << "the request raised before the sleep was lost";
    task.archiver.reset();  // a lost request is given up at the end, so the sender returns
    sender.join();
}

// Three senders post random requests against a task whose handlers take
// random short times. A lost wake-up leaves the task asleep for good and a
// sender waiting for ever: the watchdog fails the test when any request is
// still unanswered after 30 seconds, a deadline that catches a hang and
// never a slow machine.
TEST(ArchiverRequests, ThreeSendersOfManyRandomRequestsAreAllAnswered)
{
#if defined(__SANITIZE_THREAD__)
    constexpr int kTotal = 10000;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    constexpr int kTotal = 10000;
#else
    constexpr int kTotal = 100000;
#endif
#else
    constexpr int kTotal = 100000;
#endif
    constexpr int kSenders = 3;
    using Clock = std::chrono::steady_clock;
    std::atomic<long long> waitingSince[kSenders] = {{0}, {0}, {0}};
    std::atomic<bool> done{false};
    std::atomic<bool> stuck{false};
    std::atomic<int> answered{0};
    std::atomic<unsigned> handlerSeed{1};
    ArchiverTask task;
    Archiver::Hooks hooks;
    hooks.beforeHandler = [&](const char *) {
        // A handler of 0 to 20 microseconds, now and then a yield.
        unsigned x = handlerSeed.fetch_add(0x9E3779B9u) * 2654435761u;
        if (x % 7 == 0)
            std::this_thread::yield();
        const auto until = Clock::now() + std::chrono::microseconds(x % 21);
        while (Clock::now() < until) {
        }
    };
    task.Start(hooks);
    auto now = [] {
        return (long long)std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
            .count();
    };
    std::thread watchdog([&] {
        while (!done.load() && !stuck.load()) {
            for (auto &since : waitingSince) {
                const long long s = since.load();
                if (s != 0 && now() - s > 30'000'000)
                    stuck = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto send = [&](int which) {
        std::mt19937 random(unsigned(which) * 7919u + 17u);
        for (int i = 0; i < kTotal / kSenders + (which == 0 ? kTotal % kSenders : 0) && !stuck.load(); ++i) {
            waitingSince[which] = now();
            int answer = 0;
            switch (random() % 9) {
            case 0: answer = task->Reset(); break;
            case 1: answer = task->Backup(); break;
            case 2: answer = task->Abort(); break;
            case 3: answer = task->Set(); break;
            case 4: answer = task->Ready(); break;
            case 5: answer = task->Confirm(int(random() % 2)); break;
            case 6: answer = task->Discard(); break;
            case 7: answer = task->Restore(int(random() % 3), 0xFFFFFFFFul); break;
            default: answer = task->Export(); break;
            }
            waitingSince[which] = 0;
            if (answer == 0 || answer == -1)
                answered.fetch_add(1);
        }
    };
    {
        // The requests' lines go to the capture, not the console.
        LogCapture quiet;
        std::thread senders[kSenders] = {std::thread(send, 0), std::thread(send, 1), std::thread(send, 2)};
        for (std::thread &t : senders)
            t.join();
    }
    done = true;
    watchdog.join();
    EXPECT_FALSE(stuck.load()) << "a request was still unanswered after 30 seconds";
    EXPECT_EQ(answered.load(), kTotal);
}

}  // namespace
