// The archiver's requests, its request loop and its handlers.
#include <chrono>
#include <mutex>
#include <thread>

#include "archiver/Archiver.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/FlatMap.h"
#include "model/Song.h"
#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

std::mutex progressHookLock;
std::function<void(unsigned long)> progressHook;  // guarded by progressHookLock

}  // namespace

// One row per request flag, in the order Main takes them: whether the
// reply comes after the handler, the mode it sets (-1 none) and the handler.
struct Archiver::RequestRow {
    unsigned flag;
    const char *handlerName;
    bool answerAfter;
    int mode;
    void (Archiver::*handler)();
};

const Archiver::RequestRow Archiver::kRequests[] = {
    {kResetRequest, "DoReset", true, -1, &Archiver::DoReset},
    {kAbortRequest, "DoAbort", true, -1, &Archiver::DoAbort},
    {kReadyRequest, "DoReady", false, -1, &Archiver::DoReady},
    {kSetRequest, "DoSet", false, -1, &Archiver::DoSet},
    {kResumeRequest, "Resume", false, -1, nullptr},
    {kConfirmRequest, "DoConfirm", true, -1, &Archiver::DoConfirm},
    {kBackupRequest, "DoBackup", false, kBackup, &Archiver::DoBackup},
    {kRestoreRequest, "DoRestore", false, kRestore, &Archiver::DoRestore},
    {kExportRequest, "DoExport", false, kExport, &Archiver::DoExport},
    {kImportRequest, "DoImport", false, kImport, &Archiver::DoImport},
    {kDiscardRequest, "DoDiscard", false, kDiscard, &Archiver::DoDiscard},
    {kSalvageRequest, "DoSalvage", false, kSalvage, &Archiver::DoSalvage},
};

void Archiver::ProgressHook(std::function<void(unsigned long)> hook)
{
    std::lock_guard<std::mutex> hold(progressHookLock);
    progressHook = std::move(hook);
}

void Archiver::SendProgress(unsigned long percent)
{
    std::function<void(unsigned long)> hook;
    {
        std::lock_guard<std::mutex> hold(progressHookLock);
        hook = progressHook;
    }
    if (hook)
        hook(percent);
}

void Archiver::TestHooks(Hooks newHooks) { hooks = std::move(newHooks); }

// ---------------------------------------------------------------- requests

// The waking side takes the task's wait lock after the flag is raised
// (WakeAll), so the task either sees the flag when it checks before
// sleeping or is already asleep and is woken: no request is missed.
void Archiver::Wakeup()
{
    wakeCell->WakeAll();
    RTXClock::Recheck();
}

// The answer is waited for in slices: a loop that has ended (shut-down)
// never answers, and the sender then gets -1 instead of waiting for ever.
int Archiver::Raise(unsigned request)
{
    constexpr int kSliceUs = 1'000'000;
    requests.fetch_or(request, std::memory_order_acq_rel);
    Wakeup();
    for (;;) {
        const int answer = syncEvent.Wait(kSliceUs);
        if (answer != B_TIMED_OUT)
            return answer;
        if (Running())
            continue;
        // Still raised: nobody took it. Taken: the ending loop answers it.
        if (requests.fetch_and(~request, std::memory_order_acq_rel) & request)
            return -1;
    }
}

int Archiver::StepRequest(unsigned request, const char *name, int expected, const char *complaint)
{
    if (!usable)
        return -1;
    const int self = platform::CurrentThreadId();
    if (self == taskThread.load(std::memory_order_acquire)) {
        RTXDebug::Printf("%d: Archiver::%s(): ON THE ARCHIVER TASK!\n", UnitNumber(), name);
        return -1;
    }
    RTXSemaphoreBlock hold(&syncSemaphore);
    const int now = State();
    if (expected >= 0 ? now != expected : now == kIdle)
        RTXDebug::Printf("%d: Archiver::%s(): %s\n", UnitNumber(), name, complaint);
    if (!Running()) {
        RTXDebug::Printf("%d: Archiver::%s(): NOT RUNNING!\n", UnitNumber(), name);
        return -1;
    }
    return Raise(request);
}

// `parameters` are stored under the sync semaphore, before the flag.
int Archiver::JobRequest(unsigned request, const char *name, const std::function<void()> &parameters)
{
    if (!usable)
        return -1;
    if (State() != kIdle) {
        RTXDebug::Printf("%d: Archiver::%s(): NOT IDLE!\n", UnitNumber(), name);
        return -1;
    }
    if (platform::CurrentThreadId() == taskThread.load(std::memory_order_acquire))
        return -1;
    RTXSemaphoreBlock hold(&syncSemaphore);
    if (!Running()) {
        RTXDebug::Printf("%d: Archiver::%s(): NOT RUNNING!\n", UnitNumber(), name);
        return -1;
    }
    if (parameters)
        parameters();
    return Raise(request);
}

// A reset before the task runs (start-up mounts the disks before the
// archiver is scheduled) or on the task itself (a restore that remounts)
// is done in place: nobody would answer it otherwise.
int Archiver::Reset()
{
    if (!usable)
        return -1;
    if (platform::CurrentThreadId() == taskThread.load(std::memory_order_acquire)) {
        DoReset();
        return 0;
    }
    AwaitLoopStart();
    RTXSemaphoreBlock hold(&syncSemaphore);
    if (!Running()) {
        DoReset();
        return 0;
    }
    return Raise(kResetRequest);
}

// A task scheduled a moment ago is given up to two seconds to reach its
// loop, so that the start-up's reset is answered by the task as every
// later one is; a task not scheduled, or one whose loop has ended, is not
// waited for.
void Archiver::AwaitLoopStart() const
{
    for (int i = 0; i < 2000 && ID() != -1 && !Running() && !loopEnded.load(std::memory_order_acquire); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int Archiver::Abort() { return StepRequest(kAbortRequest, "Abort", -1, "ALREADY IDLE!"); }
int Archiver::Ready() { return StepRequest(kReadyRequest, "Ready", kReady, "NOT READY!"); }
int Archiver::Set() { return StepRequest(kSetRequest, "Set", kPreparing, "NOT SET!"); }
int Archiver::Resume() { return StepRequest(kResumeRequest, "Resume", kPaused, "NOT PAUSED!"); }

int Archiver::Confirm(int answer)
{
    confirmAnswer.store(answer, std::memory_order_release);
    return StepRequest(kConfirmRequest, "Confirm", kConfirming, "NOT CONFIRMING!");
}

int Archiver::Backup() { return JobRequest(kBackupRequest, "Backup"); }
int Archiver::Export() { return JobRequest(kExportRequest, "Export"); }
int Archiver::Import() { return JobRequest(kImportRequest, "Import"); }
int Archiver::Discard() { return JobRequest(kDiscardRequest, "Discard"); }
int Archiver::Salvage() { return JobRequest(kSalvageRequest, "Salvage"); }

int Archiver::Restore(int selection, unsigned long startBlock)
{
    return JobRequest(kRestoreRequest, "Restore", [&] {
        const long start = (long)startBlock;
        restoreSelection.store(selection, std::memory_order_release);
        restoreStartBlock.store(start, std::memory_order_release);
        if (start != -1)
            rescueFlag.store(1, std::memory_order_release);
    });
}

// ---------------------------------------------------------------- the loop

void Archiver::Main()
{
    {
        RTXSemaphoreBlock hold(&syncSemaphore);
        taskThread.store(platform::CurrentThreadId(), std::memory_order_release);
        mainRunning.store(true, std::memory_order_release);
    }
    int pollsLeft = 0;
    while (!StopFlag()) {
        while (!StopFlag() && RequestPass(pollsLeft)) {
        }
        if (StopFlag())
            break;
        if (hooks.beforeSleep)
            hooks.beforeSleep();
        SleepStep(pollsLeft);
    }
    // Requests from now on are refused (a reset is done in place); one
    // raised while the loop ended is answered so its sender goes on.
    mainRunning.store(false, std::memory_order_release);
    loopEnded.store(true, std::memory_order_release);
    if (requests.exchange(0, std::memory_order_acq_rel) != 0)
        AnswerRequest();
}

// One pass over the flags; true when it took at least one.
bool Archiver::RequestPass(int &pollsLeft)
{
    bool took = false;
    for (const RequestRow &row : kRequests) {
        if (StopFlag())
            break;
        if (!(requests.load(std::memory_order_acquire) & row.flag))
            continue;
        Take(row, pollsLeft);
        took = true;
    }
    return took;
}

void Archiver::AnswerRequest() { syncEvent.Signal(0, 1); }

void Archiver::RunHandler(const char *name, void (Archiver::*handler)())
{
    if (hooks.beforeHandler)
        hooks.beforeHandler(name);
    (this->*handler)();
}

void Archiver::Take(const RequestRow &row, int &pollsLeft)
{
    // The abort flag stays raised while DoAbort runs: IsAborting() reads it.
    if (row.flag != kAbortRequest)
        requests.fetch_and(~row.flag, std::memory_order_acq_rel);
    if (row.mode >= 0)
        Mode(row.mode);
    if (row.flag == kResumeRequest) {
        AnswerRequest();
        pollsLeft = kResumePolls;
        State(kWaitingForTape);
        return;
    }
    if (!row.answerAfter)
        AnswerRequest();
    RunHandler(row.handlerName, row.handler);
    if (row.flag == kAbortRequest)
        requests.fetch_and(~row.flag, std::memory_order_acq_rel);
    if (row.answerAfter)
        AnswerRequest();
}

// Sleeps only while no request is raised: idle without a time limit, or
// one tape poll of 145 ticks while waiting for a tape; then polls the drive.
void Archiver::SleepStep(int &pollsLeft)
{
    const int now = State();
    const bool polling = now == kWaitingForTape || now == kLoadingTape;
    auto raised = [this] { return requests.load(std::memory_order_acquire) != 0; };
    if (polling) {
        sleepTicks.store(kTapePollTicks, std::memory_order_release);
        RTXClock::Sleep((long long)kTapePollTicks * RTXClock::kTickMicros, raised);
    } else {
        sleepTicks.store(0, std::memory_order_release);
        std::unique_lock<std::mutex> lock(wakeCell->mutex);
        (void)platform::WaitFor(
            wakeCell, lock, platform::kWaitForever, [this, &raised] { return raised() || StopFlag() != 0; },
            platform::ThreadState::Suspended);  // interrupted: the loop looks at the stop flag
    }
    sleepTicks.store(-1, std::memory_order_release);
    wakeups.fetch_add(1, std::memory_order_relaxed);
    if (!polling || raised() || StopFlag())
        return;
    const int after = State();
    if (after == kWaitingForTape || after == kLoadingTape)
        (void)TapeStep(pollsLeft);
}

// One look at the drive while waiting for a tape. True when a tape was
// loaded and the media check ran (the poll count starts over).
bool Archiver::TapeStep(int &pollsLeft)
{
    const int id = Device();
    const int status = theFileSystem && id >= 0 ? theFileSystem->TapeStatus(id) : 0;
    if (FileSystem::IsTapeEmpty(status)) {
        WaitForTape();
        if (--pollsLeft <= 0)
            State(kPaused);
        return false;
    }
    if (FileSystem::IsTapeLoading(status)) {
        State(kLoadingTape);
        return false;
    }
    if (!FileSystem::IsTapeLoaded(status))
        return false;
    // A disk put in (not the save volume the engine records on) is mounted
    // and its browser brought back before the media check.
    const FileVolume *engineSave = theRI8 ? theRI8->SaveVolume() : nullptr;
    if (!DeviceIsTape() && (!engineSave || engineSave->VolumeID() != id)) {
        RTXDebug::Printf("***Archiver::TAPE_LOADED: USED TO RESET VOLUME %d\n", id);
        archiveVolume = theFileSystem ? theFileSystem->Volume(id) : nullptr;
        if (archiveVolume) {
            (void)archiveVolume->Mount(0);  // the media check reports a volume that cannot be read
            if (MorvaDirExplorer *browser = theFileSystem->DirExplorer(id))
                (void)browser->InitRestore(archiveVolume);  // a browser that cannot come back starts at the root
            SetArchiveDir();
        }
    }
    CheckTape();
    pollsLeft = 0;
    return true;
}

// ---------------------------------------------------------------- handlers

void Archiver::DoReset()
{
    const int now = State();
    if (now != kIdle && now != kWaitingForTape && now != kLoadingTape && now != kUnloadingTape)
        Unload(0);
    MessageReset();
    oldDirectory->Reset();
    catalog->Reset();
    dataSet->Reset();
    backupMap->Reset();
    restoreMap->Reset();
    trackMap->Reset();
    flatMap.reset();
    reporter->Reset();
    stopFlag.store(0, std::memory_order_release);
    rescueFlag.store(0, std::memory_order_release);
    restoreStartBlock.store(-1, std::memory_order_release);
    restoredData = 0;
    restoredPartial = 0;
    totalBlockCount = 0;
    currentBlock = 0;
    wantedTape = -1;
    tapeNumber = -1;
    setIdentifier = 0;
    firstTape = 0;
    songs[0].reset();
    songs[1].reset();
    archiveBuffer.reset();
    FreeWaveClusters();
    const int id = Device();
    if (id >= 0) {
        diskBackupFlag.store(theFileSystem && theFileSystem->IsTape(id) ? 0 : 1, std::memory_order_release);
        deviceXferRate.store(id == FileSystem::kNetworkID ? 1230 : 3584, std::memory_order_release);
        archiveVolume = theFileSystem ? theFileSystem->Volume(id) : nullptr;
        newDevice.store(0, std::memory_order_relaxed);
    }
    State(kIdle);
    RTXDebug::Printf("Archiver Reset %c: %s-BACK\n", id >= 0 ? FileSystem::VolumeToLetter(id) : '-',
                     DiskBackupFlag() ? "DISK" : "TAPE");
}

void Archiver::DoAbort()
{
    const int m = Mode();
    RTXDebug::Printf("Cancelling %s operation...\n", m >= 0 && m < NumModes ? ModeName(m) : "BACKUP");
    if (m >= kBackup && m <= kSalvage)
        Unload(0);
    if (ErrorCode() == 0)
        ErrorCode(err::UserCancelled);
    State(kIdle);
}

// The steps below end at once with a line naming them until the job code
// and the archive devices are built on this task (docs/archiver.md).
void Archiver::LeastHandler(const char *name) { RTXDebug::Printf("Archiver::%s(): not built yet\n", name); }

void Archiver::DoReady() { LeastHandler("DoReady"); }
void Archiver::DoSet() { LeastHandler("DoSet"); }

void Archiver::DoConfirm()
{
    if (confirmAnswer.load(std::memory_order_acquire) != 0)
        State(Archiver::kReady);
    else
        Eject(0);
}

// Gives up the medium and ends the operation: the abort handler runs in
// every case (state IDLE, error 32 unless one is set).
void Archiver::Eject(int)
{
    LeastHandler("Eject");
    DoAbort();
}

void Archiver::DoBackup() { LeastHandler("DoBackup"); }
void Archiver::DoRestore() { LeastHandler("DoRestore"); }
void Archiver::DoExport() { LeastHandler("DoExport"); }
void Archiver::DoImport() { LeastHandler("DoImport"); }
void Archiver::DoDiscard() { LeastHandler("DoDiscard"); }
void Archiver::DoSalvage() { LeastHandler("DoSalvage"); }
void Archiver::CheckTape() { LeastHandler("CheckTape"); }
void Archiver::SetArchiveDir() { LeastHandler("SetArchiveDir"); }
void Archiver::Unload(int) { LeastHandler("Unload"); }
