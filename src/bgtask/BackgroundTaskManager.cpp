/*
 * Runs background file, backup, disk and disc jobs one after another on a task of its own and
 * shows their progress on the bar. Requests arrive through QueueEvent as small messages; Main
 * reads them and HandleEvent calls the job, so a long job holds back whatever is queued behind it.
 * While the queue is quiet, Main polls the drive and feeds media changes through the same
 * dispatcher. The atomic status links a job to its watcher: a watched job ends as finished, an
 * unwatched failure as failed, and a cancel request becomes cancelled and empties the queue. The
 * error value is stored before the status turns, so a watcher that sees the new status can read
 * it.
 */
#include "bgtask/BackgroundTaskManager.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "archiver/Archiver.h"
#include "bgtask/DiscProgramLines.h"
#include "bgtask/JobEntries.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "panel/MorvaEvent.h"
#include "panel/UserInterface.h"
#include "platform/Status.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "settings/Options.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

// Set by the constructor and null again after the destructor, so users must test it.
BackgroundTaskManager *theBackgroundTaskManager = nullptr;
// The last drive code DriveStatus handled. It keeps that code after DVD_status has gone back to 0.
volatile long B_DEV_status = 0;

namespace {

// Guards entryHook, which BeforeEntry may replace while a file job is running.
std::mutex hookLock;
BackgroundTaskManager::EntryHook entryHook;

// The waits of the job ends and of the backup's look at the archiver.
constexpr long long kHalfSecond = 500'000;
// The waits handed to Sleepus are in microseconds: a tenth of a second here, then five seconds and
// one second.
constexpr long long kFormatSettle = 100'000;
constexpr long long kFailedHold = 5'000'000;
constexpr long long kFormatUnlockWait = 1'000'000;
// Counted in the ticks of Sleep, not in the microseconds of Sleepus.
constexpr int kBackupPollTicks = 291;

void RunEntryHook(int index)
{
    // The hook is copied under the lock and called outside it, so a hook that itself calls
    // BeforeEntry does not deadlock and a slow one does not block the setter.
    BackgroundTaskManager::EntryHook hook;
    {
        std::lock_guard<std::mutex> hold(hookLock);
        hook = entryHook;
    }
    if (hook)
        hook(index);
}

void LcdMessage(const char *text)
{
    if (UserInterface *ui = theUserInterface)
        ui->Message(text, nullptr, 0);
}

// The last component of a path (its name and extension).
std::string LastPart(const std::string &path)
{
    std::string p = path;
    // Trailing slashes go first, so "D:/Songs/" gives "Songs" and not an empty name. A lone "/" is
    // kept by the size test, but it and a bare "D:" both end up as an empty string.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.find_last_of("/:");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The label a disk job shows for a volume: its drive letter.
std::string DiskLabel(int id)
{
    // Falls back to the volume number when there is no file system, no such volume or no letter,
    // so the label is never empty.
    FileVolume *v = theFileSystem ? theFileSystem->Volume(id) : nullptr;
    char text[8];
    if (v && v->DriveLetter())
        std::snprintf(text, sizeof text, "%c:", v->DriveLetter());
    else
        std::snprintf(text, sizeof text, "%d", id);
    return text;
}

}  // namespace

BackgroundTaskManager::BackgroundTaskManager()
    : RTXTask("BGD:BackgroundTaskManager", 5, 100, 1024), queue(new RTXQueue("Queue::Message", kQueueSize))
{
    theBackgroundTaskManager = this;
}

BackgroundTaskManager::~BackgroundTaskManager()
{
    // Clears the global only if it still points here, so destroying an older manager does not hide
    // a newer one.
    if (theBackgroundTaskManager == this)
        theBackgroundTaskManager = nullptr;
    delete queue;
}

void BackgroundTaskManager::BeforeEntry(EntryHook hook)
{
    std::lock_guard<std::mutex> hold(hookLock);
    entryHook = std::move(hook);
}

// ---------------------------------------------------------------- queue

int BackgroundTaskManager::QueueEvent(const MorvaEvent &event, int)
{
    RTXMessage message;
    // Only the low 16 bits of the type travel in the message. Main reads the same two fields back,
    // so both ends must change together.
    message.half[0] = uint16_t(event.Type());
    message.word[0] = event.Param2();
    return queue->SendMessage(message, 0);
}

// Only a snapshot: another task may send or the manager may read between this answer and a
// following QueueEvent.
bool BackgroundTaskManager::QueueFull() { return queue->MessageCount() >= kFullCount; }

// Throws away every waiting message, whatever its kind. The cancel paths use it so that one cancel
// also drops the jobs queued behind the current one.
void BackgroundTaskManager::ResetQueue()
{
    const int count = queue->MessageCount();
    RTXDebug::Printf("ResetQueue: consume %d messages", count < 0 ? 0 : count);
    // Read off one by one (a queue outside the registry is not emptied by
    // ConsumeAll); a read that fails ends it.
    RTXMessage message;
    while (queue->MessageCount() > 0 && queue->ReceiveMessage(message, -1) == 0) {
    }
}

void BackgroundTaskManager::Main()
{
    // Waits a second at a time: the media poll runs while nothing comes,
    // and a stop request is seen even when the wake-up falls between two
    // waits.
    while (!StopFlag()) {
        RTXMessage message;
        if (queue->ReceiveMessage(message, 1'000'000) == 0) {
            HandleEvent(message.half[0], unsigned(message.word[0]));
            continue;
        }
        // Tested again after a wait that brought nothing, so that a stop does not first go through
        // a media poll and a possible remount.
        if (StopFlag())
            break;
        MorvaEvent event(0, 0, 0, 0, nullptr);
        // A result of 0 means the media state changed and the event is filled in; an unchanged
        // state gives -1 and nothing is dispatched.
        if (GetDVDStatus(&event) == 0)
            HandleEvent(event.Type(), event.Param2());
    }
}

void BackgroundTaskManager::HandleEvent(unsigned type, unsigned parameter)
{
    // The file jobs share one routine, as do the disk jobs and the burns; each gets its type to
    // tell them apart. The burner and imager cases are steps of a run already started, so they
    // return quickly to let the next event in.
    switch (type) {
    case kDriveStatus: DriveStatus(long(int(parameter))); break;
    case kCopy:
    case kMove:
    case kDelete:
    case kExportCopy:
    case kImportCopy:
    case kSaveCopy: FileJob(int(type)); break;
    case kBackup: BackgroundBackup(); break;
    case kFormat:
    case kVerify:
    case kClone: DiskJob(int(type), parameter); break;
    case kZip: ZipJob(); break;
    case kConvert: ConvertJob(); break;
    case kMakeImageAndBurn: MakeImageAndBurnJob(); break;
    case kBurnImage:
    case kBurnAudio:
    case kFinalize: BurnJob(int(type)); break;
    case kBurnerStarted: BurnerStarted(); break;
    case kBurnerTrack: BurnerTrack(parameter); break;
    case kBurnerProgress: BurnerProgress(parameter); break;
    case kBurnerFixating: BurnerFixating(); break;
    case kBurnerError: BurnerError(parameter); break;
    case kBurnerEnded: BurnerEnded(); break;
    case kImagerStarted: ImagerStarted(); break;
    case kImagerProgress: ImagerProgress(parameter); break;
    case kImagerSize: ImagerSize(parameter); break;
    case kImagerError: ImagerError(parameter); break;
    case kImagerEnded: ImagerEnded(); break;
    case kBurnerCompleted:
    case kImagerCompleted: {
        // The completion note: the run confirmed its end.
        int incomplete = disclines::kTaskIncomplete;
        // Only the "incomplete" mark set at the start of a run is cleared. An error stored in the
        // meantime stays, and a run that ends without this note still carries the mark, which the
        // end handler takes as a failure.
        error.compare_exchange_strong(incomplete, 0);
        break;
    }
    default: RTXDebug::Printf("Monitor found unknown event type %x", type); break;
    }
}

// ---------------------------------------------------------------- words

void BackgroundTaskManager::BackgroundTaskFileName(const char *name)
{
    // Goes in as the space available, one byte short to leave room for the terminator, and comes
    // back as the length used to place it.
    long room = kFileNameSize - 1;
    // A null name, a failed conversion or a negative length falls back to a plain copy, cut to the
    // buffer; null gives an empty name.
    if (!name || FileSystem::ConvertFromUTF8(name, fileName, &room) != 0 || room < 0) {
        std::snprintf(fileName, sizeof fileName, "%s", name ? name : "");
        return;
    }
    fileName[room < kFileNameSize ? room : kFileNameSize - 1] = '\0';
}

const char *BackgroundTaskManager::OpCodeText(int op)
{
    switch (op) {
    case 0: return "NONE";
    case 9: return " IMG";
    case 10: return "BURN";
    case 25: return "COPY";
    case 26: return "MOVE";
    case 28: return "DELETE";
    case 32: return "IMAGE";
    case 33: return "EXPORT";
    case 34: return "IMPORT";
    case 36: return "SAVE";
    case 37: return "ZIP";
    case 38: return "CONVRT";
    case 39: return "FORMAT";
    case 40: return "VERIFY";
    case 41: return "DSKCPY";
    default: return "????";
    }
}

// The copy is unbounded: the longest words have six letters, so the caller's buffer needs at least
// seven bytes. A longer word in OpCodeText would raise that for every caller.
void BackgroundTaskManager::OpCode(char *text) const { std::strcpy(text, OpCodeText(operation.load())); }

// The bar being lit is what counts as running. Asking can change state: a failed job is
// acknowledged here.
bool BackgroundTaskManager::IsTaskRunning()
{
    Grafix *g = theGrafix;
    if (!g || !g->BackgroundTaskLCDOnFlag())
        return false;
    int failed = kFailed;
    // An unwatched failure leaves its text on the bar. The first call that finds kFailed turns the
    // status to idle and the bar off; the exchange makes sure a status set by a new job is not
    // overwritten.
    if (status.compare_exchange_strong(failed, kIdle)) {
        BarBlock bar;
        g->BackgroundTaskLCDOnFlag(0);
        return false;
    }
    return true;
}

void BackgroundTaskManager::RequestCancel()
{
    // The jobs look at the status between their steps, while the reporters travel with the long
    // file system calls, so both have to be told. The job itself later turns the request into
    // kCancelled.
    status.store(kCancelRequested);
    fileReporter.IsCancelling(1);
    diskReporter.IsCancelling(1);
}

bool BackgroundTaskManager::HoldsVolume(int id) const
{
    // The held ids are -1 while no job holds a volume, so a negative id would otherwise match
    // them.
    if (id < 0)
        return false;
    if (id == heldSource.load() || id == heldDestination.load())
        return true;
    // DiskJob marks the drive busy for each of its kinds, so the disc volume counts as held even
    // while two other volumes are being copied.
    return DVD_status == kDriveBusy && id == FileSystem::kDVDID;
}

// ---------------------------------------------------------------- the bar

void BackgroundTaskManager::Bar(int line, const char *text)
{
    // The bar is handed a writable buffer, which the literals passed in are not; text beyond 255
    // characters is cut.
    char copy[256];
    std::snprintf(copy, sizeof copy, "%s", text);
    BarBlock bar;
    if (Grafix *g = bar.Facade())
        g->BackgroundTaskMsg(line, copy);
}

void BackgroundTaskManager::ShowBar(bool on, int percent)
{
    BarBlock bar;
    if (Grafix *g = bar.Facade()) {
        // A negative percentage leaves the shown figure alone. The figure is set before the bar is
        // lit, so it does not come up with the previous job's value.
        if (percent >= 0)
            g->BackgroundTaskPercent(percent);
        g->BackgroundTaskLCDOnFlag(on ? 1 : 0);
    }
}

// Called first in a job: a cancel that came while the job was waiting ends it before it has
// touched a volume or the bar. On true the caller must simply return.
bool BackgroundTaskManager::SkipCancelled()
{
    if (status.load() != kCancelRequested)
        return false;
    status.store(kCancelled);
    ResetQueue();
    return true;
}

void BackgroundTaskManager::Finish(int result)
{
    // Must come before the status turns, as a watcher reads the error once it sees the new status.
    error.store(result);
    int now = status.load();
    // The exchange is retried so that a cancel is not lost. If RequestCancel stores its request
    // after kWatched was read, the exchange to kFinished fails, now is read afresh and the next
    // round gives kCancelled.
    for (;;) {
        int next = now;
        // A watched job ends as kFinished even when it failed; the watcher learns the outcome from
        // error. An unwatched success leaves the status as it was.
        if (now == kWatched)
            next = kFinished;
        else if (now == kCancelRequested)
            next = kCancelled;
        else if (result != 0)
            next = kFailed;
        if (next == now || status.compare_exchange_weak(now, next)) {
            if (next == kCancelled && now == kCancelRequested)
                ResetQueue();
            return;
        }
    }
}

// ---------------------------------------------------------------- the drive

int BackgroundTaskManager::GetDVDStatus(MorvaEvent *event)
{
    FileSystem *fs = theFileSystem;
    if (!fs || !event)
        return -1;
    const int now = fs->GetMediaStatus(FileSystem::kDVDID, 0);
    // Reports changes only, so a disc that just sits in the drive is not mounted again every
    // second.
    if (now == lastMediaStatus)
        return -1;
    long code;
    const char *word;
    switch (now) {
    case err::NoError:
        code = B_DEV_MEDIA_CHANGED;
        word = "SUCCESS";
        break;
    case err::SCSIDeviceBusy:
        code = B_DEV_NOT_READY;
        word = "BUSY";
        break;
    case err::WaitingForTapeOrDisk:
        code = B_DEV_NO_MEDIA;
        word = "WAIT FOR MEDIA";
        break;
    // Other codes do not update lastMediaStatus: success, an unlisted code and success again
    // produce no event.
    default: return -1;
    }
    RTXDebug::Printf("Media status: Changed to %d [%s] from %d\n", now, word, lastMediaStatus);
    lastMediaStatus = now;
    event->Param1(kDriveStatus);
    event->Param2(unsigned(code));
    return 0;
}

void BackgroundTaskManager::DriveStatus(long code)
{
    // The globals change under the draw semaphore; the settling waits do
    // not hold it, so the screen goes on drawing meanwhile.
    auto set = [](long value) {
        BarBlock bar;
        DVD_status = value;
        B_DEV_status = value;
    };
    FileSystem *fs = theFileSystem;
    switch (code) {
    case B_DEV_NO_MEDIA:
        RTXDebug::Printf("Handle Daemon message -> B_DEV_NO_MEDIA");
        set(code);
        if (fs)
            fs->UnmountAllHostVolumes(1);
        // DVD_status shows the code during the unmount and this wait, then returns to 0, while
        // B_DEV_status keeps it.
        Sleep(kDriveSettleTicks);
        {
            BarBlock bar;
            DVD_status = 0;
        }
        break;
    case B_DEV_NOT_READY:
        RTXDebug::Printf("Handle Daemon message -> B_DEV_NOT_READY");
        set(code);
        break;
    case B_DEV_MEDIA_CHANGED: {
        RTXDebug::Printf("Handle Daemon message -> B_DEV_MEDIA_CHANGED");
        // When no earlier event left DVD_status set, the not-ready state is shown and waited out
        // here before the mount, giving the new disc time to settle.
        if (DVD_status == 0) {
            set(B_DEV_NOT_READY);
            Sleep(kDriveSettleTicks);
        }
        Archiver *archiver = theArchiver;
        // Volumes are mounted only with the archiver idle or absent, so a running archive job does
        // not have the disc remounted under it.
        if (!archiver || archiver->State() == Archiver::kIdle) {
            if (archiver && archiver->Device() == FileSystem::kDVDID)
                archiver->ResetDevice();
            if (fs)
                fs->MountAllHostVolumes(1);
        }
        BarBlock bar;
        DVD_status = 0;
        B_DEV_status = code;
        break;
    }
    case B_DEV_DOOR_OPEN: {
        RTXDebug::Printf("Handle Daemon message -> B_DEV_DOOR_OPEN");
        set(code);
        if (fs)
            fs->UnmountAllHostVolumes(1);
        Sleep(kDriveSettleTicks);
        const int waiting = queue->MessageCount();
        BarBlock bar;
        // With messages waiting, DVD_status stays at the door-open code; with none it is cleared
        // at once.
        if (waiting > 0)
            RTXDebug::Printf("waiting for %d pending messages", waiting);
        else
            DVD_status = 0;
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- file jobs

namespace {

// Takes a finished entry out of the list, when it is still there.
void DropEntry(CFileManagementList &list, CFileManagementData *node)
{
    // The node is compared by address and touched only once found in the locked list, so an entry
    // that someone else removed during the job does no harm.
    std::lock_guard<std::recursive_mutex> hold(list.Lock());
    for (CFileManagementData *e = list.peekHead(); e; e = list.next(e))
        if (e == node) {
            list.remove(e);
            delete e;
            return;
        }
}

// The -1 for no volume is also the "nothing held" value of heldSource and heldDestination.
int VolumeIdOf(FileVolume *v) { return v ? v->VolumeID() : -1; }

}  // namespace

void BackgroundTaskManager::FileJob(int type)
{
    if (SkipCancelled())
        return;
    FileSystem *fs = theFileSystem;
    const bool isMove = type == kMove;
    const bool isDelete = type == kDelete;
    operation.store(type);
    ShowBar(true, 0);

    int result = err::NoError;
    bool network = false;
    bool ftpFailed = false;
    int source = -1;
    int destination = -1;
    if (fs) {
        CFileManagementList &list = isDelete ? fs->FileDeleteList() : fs->FileCopyList();
        source = VolumeIdOf(fs->GetEntrySrcVolume(&list));
        destination = isDelete ? -1 : VolumeIdOf(fs->GetEntryDestVolume(&list));
        // Published before the locks and withdrawn after the unlocks, so HoldsVolume answers true
        // for the whole time the job uses the volumes.
        heldSource.store(source);
        heldDestination.store(destination);
        if (source >= 0)
            (void)fs->Lock(source, nullptr);  // a volume without a lockable medium
        // A copy within one volume locks it once and, below, unlocks it once.
        if (destination >= 0 && destination != source)
            (void)fs->Lock(destination, nullptr);  // is worked on all the same

        if (!isDelete) {
            const Prefs *prefs = theController ? theController->Prefs() : nullptr;
            network = prefs && prefs->NetworkTransferProtocolFlag() && source != destination;
            // A failed connection does not stop the job: the entries are still tried. The flag
            // changes the closing text and turns an otherwise good result into an FTP error.
            if (network && (source == FileSystem::kNetworkID || destination == FileSystem::kNetworkID) &&
                !fs->ConnectNetVolume(0))
                ftpFailed = true;
        }

        fileReporter.Reset();
        fileReporter.TotalFiles(fs->GetEntryCount(&list, type));

        // The loop works on this vector and not on the live list, so the list need not stay locked
        // during long copies. Each entry keeps its node for DropEntry.
        const std::vector<JobEntry> entries = TakeEntries(list, type);
        for (size_t i = 0; i < entries.size(); ++i) {
            RunEntryHook(int(i));
            // Only a cancel ends the loop early; after any other error the remaining entries are
            // still tried.
            if (result == err::UserCancelled || status.load() == kCancelRequested)
                break;
            const JobEntry &e = entries[i];
            int rc;
            if (isDelete) {
                const std::string name = LastPart(e.source);
                (void)fileReporter.Report(name.c_str(), 0, BgFileReporter::kStarting);
                rc = e.folder ? fs->RemoveDir(e.source.c_str(), 1, false) : fs->RemoveFile(e.source.c_str());
                (void)fileReporter.Report(name.c_str(), 0, BgFileReporter::kFinished);
            } else if (!e.hasDestination) {
                RTXDebug::Printf("No destination for %s", e.source.c_str());
                rc = err::NoVolume;
            } else {
                rc = e.folder ? fs->CopyDir(e.destination.c_str(), e.source.c_str(), true, network, &fileReporter)
                              : fs->CopyFile(e.destination.c_str(), e.source.c_str(), true, network, &fileReporter);
                // The source is removed only after its copy returned 0, so a failed copy leaves it
                // in place. A failed removal counts as the entry's error.
                if (rc == 0 && isMove)
                    rc = e.folder ? fs->RemoveDir(e.source.c_str(), 1, false) : fs->RemoveFile(e.source.c_str());
            }
            // Keeps the last failure; a later success does not clear it.
            if (rc != 0)
                result = rc;
            // Entries are dropped only while nothing has failed. If the second of three fails, the
            // first is gone from the list and the other two stay. Copies never leave the list
            // here.
            if ((isMove || isDelete) && result == 0 && status.load() != kCancelRequested)
                DropEntry(list, e.node);
        }

        if (source >= 0)
            (void)fs->Unlock(source, 0, 0);  // as the lock above
        if (destination >= 0 && destination != source)
            (void)fs->Unlock(destination, 0, 0);
        heldSource.store(-1);
        heldDestination.store(-1);
    } else {
        result = err::NoVolume;
    }
    // A cancel overrides whatever the entries returned, even when it came during the last one.
    if (status.load() == kCancelRequested)
        result = err::UserCancelled;

    const char *noun = isDelete ? "Delete" : isMove ? "Move" : "Copy";
    const char *done = isDelete ? "Deleted" : isMove ? "Moved" : "Copied";
    const int files = fileReporter.TotalProcessedFiles();
    if (ftpFailed && result != err::UserCancelled) {
        const int shown = result != 0 ? result : int(err::FTPConnection);
        Bar(0, "Failed FTP connection");
        Bar(1, ErrorText(shown));
        RTXDebug::Printf("Failed FTP connection: %s", ErrorText(shown));
        Sleepus(kHalfSecond);
        ShowBar(false);
        if (result == 0)
            result = err::FTPConnection;
    } else {
        EndTexts(noun, done, files, result);
    }
    // The status turns before the network link is closed, so a watcher does not wait for the
    // disconnect.
    Finish(result);
    if (fs && network && (source == FileSystem::kNetworkID || destination == FileSystem::kNetworkID))
        (void)fs->DisconnectNetVolume(0);  // closing the link: nothing left to report
}

void BackgroundTaskManager::EndTexts(const char *noun, const char *done, int files, int result)
{
    char line0[128];
    if (result == err::UserCancelled) {
        std::snprintf(line0, sizeof line0, "%s cancelled after %d file(s)", noun, files);
        Bar(0, line0);
        RTXDebug::Printf("%s", line0);
        Sleepus(kHalfSecond);
        ShowBar(false);
    } else if (result != 0) {
        // Unlike the other two outcomes, a failure leaves the bar lit, so its text stays until
        // IsTaskRunning meets kFailed and takes it down.
        std::snprintf(line0, sizeof line0, "%s failed after %d file(s) with error %d", noun, files, result);
        Bar(0, line0);
        Bar(1, ErrorText(result));
        RTXDebug::Printf("%s [%s]", line0, ErrorText(result));
    } else {
        std::snprintf(line0, sizeof line0, "%s %d file(s)", done, files);
        Bar(0, line0);
        Bar(1, "Complete");
        ShowBar(true, 100);
        RTXDebug::Printf("%s", line0);
        Sleepus(kHalfSecond);
        ShowBar(false);
    }
}

// ---------------------------------------------------------------- backup

void BackgroundTaskManager::BackgroundBackup()
{
    if (SkipCancelled())
        return;
    operation.store(kBackup);
    ShowBar(true, 0);
    int result = err::NoError;
    Archiver *archiver = theArchiver;
    if (!archiver) {
        result = err::NoSCSIDevice;
    } else {
        // Set before the backup starts and cleared on the way out of each branch below, the
        // refused one included.
        archiver->BackgroundModeFlag(1);
        if (archiver->Backup() < 0) {
            // Refused: another archive job has the archiver. Its outcome is
            // not this job's.
            RTXDebug::Printf("Background backup refused: archiver busy");
            result = err::SCSIDeviceBusy;
        } else {
            bool cancelled = false;
            // The wait before the first look gives the archiver time to leave its idle state;
            // without it the loop could take a backup not yet under way for a finished one.
            Sleep(kBackupPollTicks);
            // Ends on idle or on the first error, whichever comes first.
            while (archiver->State() != Archiver::kIdle && archiver->ErrorCode() == 0) {
                if (status.load() == kCancelRequested) {
                    archiver->Abort();
                    cancelled = true;
                    break;
                }
                Sleep(kBackupPollTicks);
            }
            // The status is read once more, so a cancel that came after the last look still counts
            // as one.
            result = cancelled || status.load() == kCancelRequested ? int(err::UserCancelled) : archiver->ErrorCode();
        }
        archiver->BackgroundModeFlag(0);
    }
    ShowBar(false);
    Finish(result);
}

// ---------------------------------------------------------------- disk jobs

void BackgroundTaskManager::DiskJob(int type, unsigned parameter)
{
    if (SkipCancelled())
        return;
    FileSystem *fs = theFileSystem;
    operation.store(type);
    int source = -1;
    int destination = -1;
    // Bit 16 has two meanings. For a format it says that bits 8 to 15 name the volume: 0x10300
    // formats volume 3, while 0x0300 formats the disc drive. For a copy it picks the exact one:
    // 0x10302 copies volume 2 to volume 3 with CopyVolumeExact.
    const bool exact = (parameter & 0x10000u) != 0;
    std::string label;
    if (type == kFormat) {
        source = exact ? int((parameter >> 8) & 0xffu) : FileSystem::kDVDID;
        label = DiskLabel(source);
    } else if (type == kVerify) {
        source = int(parameter & 0xffu);
        label = DiskLabel(source);
    } else {
        source = int(parameter & 0xffu);
        destination = int((parameter >> 8) & 0xffu);
        label = DiskLabel(source) + "->" + DiskLabel(destination);
    }
    diskReporter.Reset(source, destination);
    diskReporter.DiskIDString(label.c_str());
    {
        char line0[64];
        // The format string comes from VerbFormat and must take exactly one string, the label.
        std::snprintf(line0, sizeof line0, BgDiskReporter::VerbFormat(type), diskReporter.DiskIDString());
        char blank[] = " ";
        BarBlock bar;
        if (Grafix *g = bar.Facade()) {
            g->BackgroundTaskPercent(0);
            g->BackgroundTaskLCDOnFlag(1);
            g->BackgroundTaskMsg(0, line0);
            g->BackgroundTaskMsg(1, blank);
        }
    }
    DVD_status = kDriveBusy;
    heldSource.store(source);
    heldDestination.store(destination);
    // Verify and copy mark themselves as watched. A format keeps the status its requester left,
    // which is why its outcomes below use exchanges where the others simply store.
    if (type != kFormat)
        status.store(kWatched);

    int rc;
    if (!fs) {
        rc = err::NoVolume;
    } else if (type == kFormat) {
        (void)fs->Lock(source, nullptr);  // a drive without a lock is formatted all the same
        rc = fs->FormatDVDDevice(source, 1, &diskReporter);
    } else if (type == kVerify) {
        rc = fs->VerifyDevice(source, &diskReporter);
    } else if (exact) {
        rc = fs->CopyVolumeExact(source, destination, &diskReporter);
    } else {
        rc = fs->CopyVolume(source, destination, &diskReporter, MORVA_grafixWaveFlag);
    }
    // Stored before the status turns below, in the same order as in Finish.
    error.store(rc);

    if (type == kFormat) {
        if (UserInterface *ui = theUserInterface)
            ui->CancelMessageDialogFlag(1);
        Sleepus(kFormatSettle);
    }

    long long hold = kHalfSecond;
    char line1[128];
    // A cancel request wins over the return code, even if the call had already succeeded.
    if (rc == err::UserCancelled || status.load() == kCancelRequested) {
        std::snprintf(line1, sizeof line1, "Cancelled");
        if (type == kFormat) {
            LcdMessage("FORMAT CANCELLED");
            RTXDebug::Printf("Format disk cancelled");
            int asked = kCancelRequested;
            // The queue is emptied only if a request was really pending; a format that reports
            // itself cancelled without one leaves the later jobs waiting.
            if (status.compare_exchange_strong(asked, kCancelled))
                ResetQueue();
        } else {
            status.store(kCancelled);
            ResetQueue();
        }
    } else if (rc != 0) {
        std::snprintf(line1, sizeof line1, "Failed [%s]", ErrorText(rc));
        // A failure stays readable for five seconds, the other outcomes for half a second.
        hold = kFailedHold;
        if (type == kFormat) {
            LcdMessage("FORMAT FAILED");
            RTXDebug::Printf("Format disk failed with error %d [%s]", rc, ErrorText(rc));
            // Turns the status only if someone watches; an unwatched format leaves it unchanged
            // and tells its outcome through the LCD message.
            int watched = kWatched;
            status.compare_exchange_strong(watched, kFailed);
        } else {
            status.store(kFailed);
        }
    } else {
        std::snprintf(line1, sizeof line1, "Complete");
        if (type == kFormat) {
            LcdMessage("FORMAT COMPLETE");
            RTXDebug::Printf("Format Disk Complete");
            int watched = kWatched;
            status.compare_exchange_strong(watched, kFinished);
        } else {
            status.store(kFinished);
        }
    }
    // The outcome stays on the bar for its hold time; the draw semaphore is
    // held only for the changes, not across the wait.
    Bar(1, line1);
    // The status has already turned, so a watcher may go on during this wait while the volumes
    // still count as held.
    Sleepus(hold);
    ShowBar(false);
    if (type == kFormat) {
        // The drive stays locked for one more second after the bar has gone.
        Sleepus(kFormatUnlockWait);
        if (fs)
            (void)fs->Unlock(source, 0, 0);  // as the lock above
    }
    // Given up only after the unlock, so HoldsVolume does not offer the volumes while the job
    // still has a call to make on them.
    heldSource.store(-1);
    heldDestination.store(-1);
    operation.store(0);
    DVD_status = 0;
}
