// The archiver task for one test: made, scheduled with the test's hooks,
// and ended (its loop joined) when the test ends. ArchiverTestAccess raises
// request flags without waiting for their answers, so a test can raise two
// before the task looks, as two senders would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "archiver/Archiver.h"
#include "support/WaitUntil.h"

class ArchiverTestAccess {
public:
    static constexpr unsigned kReset = Archiver::kResetRequest;
    static constexpr unsigned kAbort = Archiver::kAbortRequest;
    static constexpr unsigned kBackup = Archiver::kBackupRequest;
    static constexpr unsigned kSelfAbort = Archiver::kSelfAbortRequest;
    static void RaiseWithoutWaiting(Archiver &a, unsigned flags)
    {
        a.requests.fetch_or(flags);
        a.Wakeup();
    }
    static bool Raised(const Archiver &a) { return a.requests.load() != 0; }
    // Takes one answer the task gave to a flag raised above.
    static int TakeAnswer(Archiver &a) { return a.syncEvent.Wait(); }
    static int SleepTicks(const Archiver &a) { return a.sleepTicks.load(); }
    static void DiskBackupFlag(Archiver &a, int flag) { a.diskBackupFlag = flag; }
    // What a job's steps leave for the tape page to read.
    static void OverwritePrompt(Archiver &a, int on, int mediaFormat)
    {
        a.overwritePrompt = on;
        a.mediaFormat = mediaFormat;
    }
    static void Restored(Archiver &a, int data, int partial, int setNumber)
    {
        a.restoredData = data;
        a.restoredPartial = partial;
        a.dataSetNumber = setNumber;
    }
    // The answer of the last Confirm request.
    static int ConfirmAnswer(const Archiver &a) { return a.confirmAnswer.load(); }
    static void RestoreRequest(Archiver &a, int selection, int rescue)
    {
        a.restoreSelection = selection;
        a.rescueFlag = rescue;
    }
    // The archive explorer's selected entry as SetArchiveDir would take it.
    static void Selection(Archiver &a, const char *name)
    {
        std::snprintf(a.selectionName, sizeof a.selectionName, "%s", name);
    }
    // The working state a backup job's start leaves: the working folders
    // found, the transfer buffer made, the backup time and medium number.
    static void StartBackupJob(Archiver &a, unsigned long backupTime, int tape)
    {
        a.Mode(Archiver::kBackup);
        a.InitDirs();
        a.archiveBuffer.reset(new unsigned char[size_t(a.bufferSize)]());
        a.dataSet->BackupTime(backupTime);
        a.mediumId = a.backupTime = backupTime;
        a.tapeNumber = tape;
    }
    static FileVolume *SaveDirsVolume(const Archiver &a) { return a.saveDirsVolume; }
    // The volume of slot `id` becomes the archive device's, the job's state
    // kept (Device() would reset it).
    static void UseArchiveSlot(Archiver &a, int id)
    {
        a.device.store(id);
        a.TakeArchiveVolume();
    }
    // One step of a delete or recover on catalog set `index`.
    static void DiscardSet(Archiver &a, int index)
    {
        a.dataSetNumber = index;
        a.DiscardSet();
    }
    static void SalvageSet(Archiver &a, int index)
    {
        a.dataSetNumber = index;
        a.SalvageSet();
    }
};

// The mailbox's messages in order, "[title|text]" each; taken out.
inline std::string TakeMessages(Archiver &archiver)
{
    std::string got;
    while (archiver.MessageCount() > 0) {
        char title[Archiver::kMessageLineSize], text[Archiver::kMessageLineSize];
        archiver.GetMessage(title, text);
        got += std::string("[") + title + "|" + text + "]";
    }
    return got;
}

namespace archivertest {

class ArchiverTask {
public:
    ArchiverTask() : archiver(std::make_unique<Archiver>()) {}
    ~ArchiverTask() { archiver.reset(); }
    void Start(Archiver::Hooks hooks = {})
    {
        archiver->TestHooks(std::move(hooks));
        archiver->Schedule();
        ASSERT_TRUE(morva::test::WaitUntil([&] { return archiver->Running(); }));
    }
    Archiver *operator->() const { return archiver.get(); }
    Archiver &operator*() const { return *archiver; }
    std::unique_ptr<Archiver> archiver;
};

// Counts the task's handlers and sleeps so a test can wait until a request
// it sent has run and the task has gone back to sleep. A job request is
// answered before its handler runs, and the sleep that ends the previous
// request may still come after this request's answer; so the wait is for a
// handler started after the send and a sleep after that handler.
class TaskSleeps {
public:
    // Hooks in beside a beforeHandler already set (which still runs).
    void Hook(Archiver::Hooks &hooks)
    {
        hooks.beforeHandler = [this, inner = std::move(hooks.beforeHandler)](const char *name) {
            sleepsAtHandler.store(sleeps.load());
            handlers.fetch_add(1);
            if (inner)
                inner(name);
        };
        hooks.beforeSleep = [this] { sleeps.fetch_add(1); };
    }
    int Settle(const std::function<int()> &send)
    {
        const int before = handlers.load();
        const int answer = send();
        EXPECT_TRUE(
            morva::test::WaitUntil([&] { return handlers.load() > before && sleeps.load() > sleepsAtHandler.load(); }));
        return answer;
    }

private:
    std::atomic<int> sleeps{0};
    std::atomic<int> handlers{0};
    std::atomic<int> sleepsAtHandler{0};
};

}  // namespace archivertest
