// The archiver's requests, its request loop and its handlers.
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "archiver/Archiver.h"
#include "audio/CardCount.h"
#include "control/Controller.h"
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
    // The start block is a 32-bit block number: 0xFFFFFFFF is none, also
    // where unsigned long is wider.
    return JobRequest(kRestoreRequest, "Restore", [&] {
        const unsigned long start = startBlock & 0xFFFFFFFFul;
        restoreSelection.store(selection, std::memory_order_release);
        restoreStartBlock.store(start == 0xFFFFFFFFul ? -1 : long(start), std::memory_order_release);
        rescueFlag.store(start != 0xFFFFFFFFul ? 1 : 0, std::memory_order_release);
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
    if (requests.exchange(0, std::memory_order_acq_rel) & ~unsigned(kSelfAbortRequest))
        AnswerRequest();
}

// One pass over the flags; true when it took at least one.
bool Archiver::RequestPass(int &pollsLeft)
{
    bool took = false;
    for (const RequestRow &row : kRequests) {
        if (StopFlag())
            break;
        const unsigned flags = row.flag == kAbortRequest ? kAbortRequest | kSelfAbortRequest : row.flag;
        if (!(requests.load(std::memory_order_acquire) & flags))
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
    if (row.flag == kAbortRequest) {
        // The abort flags stay raised while DoAbort runs: IsAborting()
        // reads them. Only a sender's abort is answered.
        const unsigned taken = requests.load(std::memory_order_acquire) & (kAbortRequest | kSelfAbortRequest);
        RunHandler(row.handlerName, row.handler);
        requests.fetch_and(~taken, std::memory_order_acq_rel);
        if (taken & kAbortRequest)
            AnswerRequest();
        return;
    }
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
        (void)Unload(1);
    saveDirsVolume = nullptr;
    projectDir = backupDir = catalogDir = nullptr;
    dummyEntry = false;
    tapeNumber = -1;
    newTapes = 0;
    projectNumber.store(0, std::memory_order_relaxed);
    saveProjectNumber.store(0, std::memory_order_relaxed);
    MessageReset();
    oldDirectory->Reset();
    catalog->Reset();
    dataSet->Reset();
    backupMap->Reset();
    restoreMap->Reset();
    trackMap->Reset();
    flatMap.reset();
    reporter->Reset();
    restoredData = 0;
    restoredPartial = 0;
    restoredAudio = 0;
    currentBlock = 0;
    waveformFlag.store(0, std::memory_order_relaxed);
    rescueFlag.store(0, std::memory_order_release);
    formatFirst = 0;
    overwritePrompt = 0;
    backgroundMode.store(0, std::memory_order_relaxed);
    undoLevels.store(0, std::memory_order_relaxed);
    restoreSelection.store(1, std::memory_order_release);
    restoreStartBlock.store(-1, std::memory_order_release);
    archiveDirPath[0] = '\0';
    selectionName[0] = '\0';
    songs[0].reset();
    songs[1].reset();
    archiveBuffer.reset();
    FreeImportBuffers();
    FreeWaveClusters();
    totalBlockCount = 0;
    endOfData = 0;  // the next data-set backup writes its medium's start marker
    mediumBlocks[0] = mediumBlocks[1] = 0;
    wantedTape = -1;
    setIdentifier = 0;
    firstTape = 0;
    mediumId = 0;
    backupTime = 0;
    // The set's tracks: the engine's, or with two or more audio cards the
    // tracks of the device's group.
    const int engineTracks = theRI8 ? theRI8->NumTracks() : kTracks;
    const int cards = cardCount.load(std::memory_order_relaxed);
    const int id = Device();
    if (cards >= 2 && id >= 0 && theRI8)
        dataSet->Config()->Reset(theRI8->TracksPerDisk(), theRI8->Group2Track(UnitNumber()));
    else
        dataSet->Config()->Reset(engineTracks < 25 ? 24 : 48, 0);
    needsCleaning.store(0);
    stopFlag.store(0, std::memory_order_release);
    ErrorCode(0);
    // A tape drive works as a tape; every other device is a disk-style
    // medium whose texts read DISK for TAPE.
    const bool tapeDrive = id >= 0 && theFileSystem && theFileSystem->IsTape(id);
    diskBackupFlag.store(tapeDrive ? 0 : 1, std::memory_order_release);
    if (id < 0 || newDevice.load(std::memory_order_relaxed)) {
        archiveVolume = nullptr;
        archiveListed = false;
    }
    if (id >= 0) {
        newDevice.store(0, std::memory_order_relaxed);
        if (FileSystem::IsNetworkDrive(id)) {
            SetArchiveDir();
            deviceXferRate.store(1230, std::memory_order_release);
        } else {
            archiveVolume = theFileSystem ? theFileSystem->Volume(id) : nullptr;
            if (archiveVolume && !tapeDrive) {
                if (MorvaDirExplorer *browser = theFileSystem->DirExplorer(id))
                    (void)browser->InitRestore(archiveVolume);  // a browser that cannot come back starts at the root
                SetArchiveDir();
            }
            deviceXferRate.store(3584, std::memory_order_release);
        }
    }
    State(kIdle);
    RTXDebug::Printf("Archiver Reset %c: %s-BACK\n", DeviceLetter(), tapeDrive ? "TAPE" : "DISK");
}

void Archiver::DoAbort()
{
    const int format = ArchiveFormat();
    if (format == 5 || format == 6)
        RTXDebug::Printf("Cancelling BACKUP operation...\n");
    else
        RTXDebug::Printf("Cancelling %s operation...\n", ModeName(Mode()));
    const int now = State();
    if (now != kIdle && now != kWaitingForTape && now != kLoadingTape && now != kUnloadingTape)
        (void)Unload(1);
    if (ErrorCode() == 0)
        ErrorCode(err::UserCancelled);
    State(kIdle);
}

void Archiver::SelfAbort() { requests.fetch_or(kSelfAbortRequest, std::memory_order_acq_rel); }

void Archiver::DoReady()
{
    switch (Mode()) {
    case kBackup:
        if (formatFirst)
            FormatAndBackup();
        else
            StartBackup();
        break;
    case kRestore: RestoreSelectedSets(); break;
    case kExport:
        if (formatFirst)
            FormatAndExport();
        else
            StartExport();
        break;
    case kImport: StartImport(); break;
    case kDiscard:
    case kSalvage: break;
    default: Eject(0); break;
    }
    if (NetworkTransfer() && FileSystem::IsNetworkDrive(Device()) && theFileSystem &&
        !theFileSystem->ConnectNetVolume(0)) {
        SelfAbort();
        Message("FTP TRANSFER: \n NO CONNECTION ");
    }
    if (State() != kWaitingForTape && !Stopping())
        State(kPreparing);
}

// The index of the first selected set of the catalog, or -1.
int Archiver::FirstSelectedSet() const
{
    for (int i = 0; i < catalog->SetCount(); ++i)
        if (const ::DataSet *set = catalog->DataSet(i); set && set->SelectedFlag())
            return i;
    return -1;
}

bool Archiver::ProjectsSelected() const
{
    for (CProjectData *entry = projectList.peekHead(); entry; entry = projectList.next(entry))
        if (entry->Selected())
            return true;
    return dataSet->Projects()->SelectedCount() > 0;
}

void Archiver::DoSet()
{
    if (ErrorCode() != 0) {
        Eject(0);
        State(kIdle);
        return;
    }
    switch (Mode()) {
    case kBackup:
        if (ProjectsSelected()) {
            StartDataSetBackup();
        } else if (!IsAborting()) {
            (void)Unload(0);
            State(kIdle);
        }
        return;
    case kRestore:
    case kDiscard:
    case kSalvage: {
        const int first = Stopping() ? -1 : FirstSelectedSet();
        if (first < 0) {
            if (!IsAborting()) {
                (void)Unload(1);
                State(kIdle);
            }
            return;
        }
        dataSetNumber = first;
        if (Mode() == kRestore && mediaFormat == 2) {
            // A legacy tape is restored whole; its projects wait in the
            // restore folder for the merge.
            RestoreOldAudio();
            if (::DataSet *set = catalog->DataSet(first))
                set->SelectedFlag(0);
            if (State() != kIdle && ErrorCode() == 0 && !Stopping())
                State(kPreparing);
            return;
        }
        if (Mode() == kDiscard) {
            DiscardSet();
            return;
        }
        if (Mode() == kSalvage) {
            SalvageSet();
            return;
        }
        const ::DataSet *set = catalog->DataSet(first);
        if (set->TapeNumber() != -1)
            tapeNumber = set->TapeNumber();
        backupTime = set->BackupTime();
        if (theController)
            theController->ArchiveDirName(catalog->SetDirName(first));
        RestoreSet();
        return;
    }
    case kExport:
        if (ProjectsSelected()) {
            StartProjectExport();
            return;
        }
        if (ArchiveWriteMode() == 2 || ArchiveWriteMode() == 3) {
            SetArchiveDir();
            if (archiveVolume && archiveListed)
                archiveVolume->DeInitFindFirst(nullptr);
            archiveListed = false;
        }
        if (!IsAborting()) {
            (void)Unload(1);
            State(kIdle);
        }
        return;
    case kImport: StartFileImport(); return;
    default: Eject(0); return;
    }
}

void Archiver::DoConfirm()
{
    if (confirmAnswer.load(std::memory_order_acquire) != 0)
        State(Archiver::kReady);
    else
        Eject(0);
}

// How each operation handler starts: its buffer, its line when the buffer
// cannot be had, whether a background start skips the dialog steps.
struct Archiver::JobRow {
    const char *name;
    bool buffer;
    const char *noMemory;
    int background;  // 0 never, 1 a background job, 2 also the network remote
};

void Archiver::StartJob(const JobRow &row)
{
    ErrorCode(0);
    InitDirs();
    if (row.buffer) {
        archiveBuffer.reset(new (std::nothrow) unsigned char[size_t(bufferSize)]());
        if (!archiveBuffer) {
            RTXDebug::Printf("%s\n", row.noMemory);
            ErrorCode(err::NoMemory);
            Message(" OUT OF MEMORY");
            return;
        }
    }
    wantedTape = -1;
    const int m = Mode();
    if (m == kBackup || m == kExport)
        mediumId = backupTime = dataSet->BackupTime();
    const bool background = (row.background >= 1 && BackgroundModeFlag()) || (row.background == 2 && WasStartedByDQT());
    if (DeviceIsTape()) {
        WaitForTape();
    } else if (background) {
        DoReady();
        if (State() == kPreparing)
            DoSet();
        else
            RTXDebug::Printf("Archiver::%s(): State should be = SET after DoReady() but it is not\n", row.name);
    } else {
        CheckTape();
    }
}

void Archiver::DoBackup() { StartJob({"DoBackup", true, "Backup:  no memory for archive buffer", 1}); }
void Archiver::DoRestore() { StartJob({"DoRestore", true, "Restore:  no memory for archive buffer", 2}); }
void Archiver::DoExport() { StartJob({"DoExport", true, "Export:  no memory for archive buffer", 2}); }
void Archiver::DoImport() { StartJob({"DoImport", false, "", 2}); }
void Archiver::DoDiscard() { StartJob({"DoDiscard", true, "Delete backups:  no memory for archive buffer", 0}); }
void Archiver::DoSalvage() { StartJob({"DoSalvage", true, "Recover backups:  no memory for archive buffer", 0}); }
