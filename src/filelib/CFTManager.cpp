/*
 * Runs the task that turns posted messages into updates of the recovery copies. Post fills the
 * main queue and the timer its own; Main passes what arrives to Handle, which changes a recovery
 * table or folder at once but parks a region copy in a list per volume and track. Tick later has
 * the tables and folders written and, when a table had work, empties the lists of that volume.
 * Other tasks meet this one at two locks: the registry's, under which a folder taken from a
 * message is checked before use, and resumeLock, which covers the timer and the resumed flag.
 */
#include "filelib/CFTManager.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/RecoveryFiles.h"
#include "model/FileID.h"
#include "platform/Thread.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "util/LittleEndian.h"
#include "volume/FileVolume.h"

CFTManager *theRecoveryManager = nullptr;

namespace {

// How long one wait for a message lasts (microseconds); a stop request
// wakes the wait at once.
constexpr long kWaitMicros = 1'000'000;

// A write to a recovery file that failed: always logged, since the copy
// the next start-up recovers from is then short of it.
void LogFailure(const char *what, err::Code rc)
{
    if (rc != err::NoError)
        RTXDebug::Printf("CFT: %s failed, error %d [%s]\n", what, int(rc), ErrorText(rc));
}

// Texts at the record-recovery debug level.
__attribute__((format(printf, 1, 2))) void Debug(const char *format, ...)
{
    if (!MORVA_cftDebug)
        return;
    va_list args;
    va_start(args, format);
    RTXDebug::VPrintf(format, args);
    va_end(args);
}

// The file number a recording's entry name carries: its name read as a
// hexadecimal number (blanks around it allowed); kNoFileNumber when it is none.
constexpr int kNoFileNumber = -1;
int FileNumberOf(const DirEntry *entry)
{
    // The eight name bytes carry no terminator of their own; the ninth byte stays zero so that
    // strtoul and the blank skipping stop there.
    char name[9] = {};
    std::memcpy(name, entry->Name(), 8);
    const char *p = name;
    while (*p == ' ')
        ++p;
    char *end = nullptr;
    unsigned long value = std::strtoul(p, &end, 16);
    if (end == p)
        return kNoFileNumber;
    while (*end == ' ')
        ++end;
    // The whole name has to be a number: "12AB    " is read as 12AB hex, while "12AB_1  " stops at
    // the underscore and is refused, so a name that merely begins with hex digits is not taken for
    // one.
    if (*end != 0)
        return kNoFileNumber;
    return int(FileID(value).FileNum());
}

}  // namespace

// Both queues exist before the body publishes the pointer, so Post cannot find a manager without a
// queue. Messages posted before the thread runs simply wait in it.
CFTManager::CFTManager()
    : RTXTask("CFT:CFTManager", 20, 100, 1024), queue(std::make_unique<RTXQueue>("Queue::Message", kQueueSize)),
      timerQueue(std::make_unique<RTXQueue>("Queue::Timer", kTimerQueueSize))
{
    theRecoveryManager = this;
}

CFTManager::~CFTManager()
{
    // A manager made later has taken the pointer over; clearing it then would cut Post off from
    // the newer one.
    if (theRecoveryManager == this)
        theRecoveryManager = nullptr;
    // The base destructor would join the thread only after the queues are
    // gone; Main must not read a deleted queue, so it ends here.
    int tid = ID();
    if (tid != -1 && tid != RTXTask::SystemID()) {
        // The flag goes up before the interrupt, so a wait that is cut short finds it set when the
        // loop tests its condition again.
        StopFlag(1);
        platform::Interrupt(tid);
        platform::Join(tid, platform::kWaitForever);
    }
    // The timer posts into timerQueue, so it goes first; otherwise a tick could still arrive
    // behind the drain.
    timer.reset();
    ReleaseQueued();
    DropRegions();
}

void CFTManager::Main()
{
    Initialize();
    {
        // Stopped until the first Resume, unless one came already.
        CheckedLock hold(resumeLock);
        // A Resume that came before the thread existed could only leave its mark in the flag.
        // Stopping regardless would lose it, and the task would sit until somebody resumed it a
        // second time.
        if (!resumed)
            Stop();
    }
    // Both conditions are tested once per message or timed-out wait, so a running task that is
    // idle notices SwitchOff after about a second at the latest. A wait that brings nothing just
    // goes round again.
    while (!StopFlag() && RecordRecovery()) {
        RTXMessage message;
        if (RTXQueue::ReceiveCTMessage(queue.get(), timerQueue.get(), message, kWaitMicros) == 0)
            Handle(message);
    }
    {
        CheckedLock hold(resumeLock);
        if (timer)
            timer->Stop();
    }
    // Done after the timer is stopped, so no tick slips in behind it. The manager can still be
    // posted to after this point; what arrives then is freed by the destructor.
    ReleaseQueued();
    DropRegions();
}

void CFTManager::Initialize()
{
    CheckedLock hold(resumeLock);
    // A second call keeps the existing timer, so calling this before Main does not produce two
    // ticks a second.
    if (timer)
        return;
    RTXMessage tick;
    // The code sits where Post puts it, so Handle treats a tick like any other message.
    tick.half[1] = CFT_Tick;
    timer = std::make_unique<RTXQueueTimer>(timerQueue.get(), tick, RTXSystem::FreqToTicks(1, 1), 1, 1);
    timer->Schedule();
    timerRunning = 1;
}

// ---------------------------------------------------------------- messages

bool CFTManager::IsOpen() const
{
    // Loaded once into a local, so a change by another task cannot fall between the null test and
    // the call.
    OpenFunction open = playOpen.load();
    return open && open();
}

FileVolume *CFTManager::VolumeOf(int id) const
{
    // An installed lookup replaces the file system entirely and its answer is used as it comes,
    // without the IsMounted test below; it must therefore return null itself for a volume that is
    // not mounted.
    if (VolumeFunction lookup = volumeLookup.load())
        return lookup(id);
    FileVolume *volume = theFileSystem ? theFileSystem->Volume(id) : nullptr;
    return volume && volume->IsMounted() ? volume : nullptr;
}

Directory *CFTManager::AudioDirOf(int id) const
{
    if (AudioDirFunction lookup = audioDirLookup.load())
        return lookup(id);
    // Only audio folders keep recovery copies: the volume's recovering one.
    FileVolume *volume = VolumeOf(id);
    // The lock covers the search only. The folder returned may leave the registry as soon as it is
    // released, so a caller has to ask Holds again under the lock before using it.
    std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
    for (Directory *d : recovery::Registry::FoldersOf(volume))
        if (d->AnAudioDir())
            return d;
    return nullptr;
}

// A case whose message owns an object must free it or keep it on every path, also when nothing is
// open. A new code of that kind needs an entry in Release as well, or a message dropped from the
// queue would leak its object.
void CFTManager::Handle(const RTXMessage &m)
{
    const int code = m.half[1];
    switch (code) {
    case CFT_SetNextCluster:
        if (IsOpen()) {
            std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
            // The message names the device by number rather than by pointer; when no table is
            // registered for it, the change is dropped.
            if (FAT *table = recovery::Registry::TableOfDevice(int(m.word[0])))
                table->SetNextRecoveryCluster(m.word[1], m.word[2]);
            if (uint32_t(m.word[2]) != kReservedForRecording)
                Debug("CFT: SetNextCluster %08xh val %08xh", unsigned(m.word[1]), unsigned(m.word[2]));
        }
        break;
    case CFT_DirtyEntry: DirtyEntry(m); break;
    case CFT_DirtyUnit:
    case CFT_GrowDirectory:
    case CFT_UnitCount:
    case CFT_HeadersSaved: FolderMessage(m); break;
    case CFT_AddPartialRegion: AddPartialRegion(m); break;
    case CFT_NewProject: Debug("CFT: Going to new Project"); break;
    case CFT_Ignored: break;
    case CFT_Tick:
        // With nothing open the tick is discarded: no copy is written and regions already parked
        // stay in their lists.
        if (IsOpen())
            Tick();
        break;
    case CFT_AddBwavHeader: {
        auto *header = reinterpret_cast<BwavHeaderInfo *>(m.word[0]);
        auto *folder = reinterpret_cast<Directory *>(m.word[1]);
        if (header && IsOpen()) {
            std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
            if (recovery::Registry::Holds(folder)) {
                LogFailure("Adding a header record", folder->AddRecoveryWavHeader(header, headerCount));
                Debug("CFT: adding new bwave header count %d", headerCount);
            }
            // Counts also a header whose folder is no longer registered, so the number handed over
            // with the next one still tells how many came before it: after a reset three headers
            // are numbered 0, 1 and 2, even if the second could not be stored.
            ++headerCount;
        }
        delete header;
        break;
    }
    // Passing false matters here: true would throw away the messages still waiting behind this
    // one.
    case CFT_SuspendTimer: SuspendTimer(false); break;
    case CFT_ResumeTimer: ResumeTimer(false); break;
    default: RTXDebug::Printf("Unknown message"); break;
    }
}

void CFTManager::DirtyEntry(const RTXMessage &m)
{
    auto *entry = reinterpret_cast<DirEntry *>(m.word[0]);
    auto *folder = reinterpret_cast<Directory *>(m.word[1]);
    if (entry && IsOpen()) {
        // An entry whose name is no number is not filtered out; it goes to CopyRecoveryEntry with
        // kNoFileNumber.
        int number = FileNumberOf(entry);
        std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
        // The folder may have gone while the message waited, so its pointer is not followed until
        // Holds accepts it. The test and the copy share one hold of the lock.
        if (recovery::Registry::Holds(folder))
            LogFailure("Copying an entry", folder->CopyRecoveryEntry(entry, number));
        char name[9] = {};
        std::memcpy(name, entry->Name(), 8);
        // The first cluster is stored in two halves: high 0001h and low 2345h are shown as
        // 00012345h.
        Debug("Dirty entry %s index %d firstCluster %08xh", name, number,
              (unsigned(entry->Fat32HighCluster()) << 16) | entry->DosCluster());
    }
    delete entry;
}

// Serves the codes whose first word is a folder and whose second is a number that means something
// different for each code. The folder is not owned by the message, so returning early leaks
// nothing.
void CFTManager::FolderMessage(const RTXMessage &m)
{
    const int code = m.half[1];
    auto *folder = reinterpret_cast<Directory *>(m.word[0]);
    const int value = int(m.word[1]);
    // Dirty units and directory growth are accepted even while nothing is open; a unit count or
    // the clearing of header records is dropped then.
    const bool needsOpen = code == CFT_UnitCount || code == CFT_HeadersSaved;
    if (needsOpen && !IsOpen())
        return;
    std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
    const bool held = recovery::Registry::Holds(folder);
    switch (code) {
    case CFT_DirtyUnit:
        if (held && folder->Volume())
            folder->SetRecoveryDirty(value);
        Debug("CFT:Dirty Unit ");
        break;
    case CFT_GrowDirectory:
        if (held)
            (void)folder->GrowRecovery(value);  // refused: the copy stays as it was
        Debug("CFT:Grow directory");
        break;
    case CFT_UnitCount:
        if (held && folder->Volume())
            LogFailure("Setting the unit count", folder->RecoveryUnitCount(value));
        Debug("CFT:Unit Count");
        break;
    default:  // CFT_HeadersSaved
        Debug("CFT: Headers saved");
        if (held) {
            LogFailure("Clearing the header records", folder->DestroyRecoveryWavHeaders());
            Debug("CFT: nuking bwave header count %d", headerCount);
        }
        // Reset even when the folder is no longer registered, so the next header starts at 0
        // again.
        headerCount = 0;
        break;
    }
}

void CFTManager::AddPartialRegion(const RTXMessage &m)
{
    void *region = reinterpret_cast<void *>(m.word[0]);
    const int track = int(m.word[1]);
    const int volume = int(m.word[2]);
    if (!region)
        return;
    // The track and volume index a fixed array, so they are checked before use. The poster has
    // given the region up already, hence a refused one is freed here rather than handed back.
    if (!IsOpen() || track < 0 || track >= kTracks || volume < 0 || volume >= kVolumes) {
        ReleaseRegion(region);
        return;
    }
    regions[volume][track].push_back(region);
    // This record serves the log line only; SaveRecoveryRegions asks for a fresh one when it
    // writes. Zeroed first, it shows ID 0 when no record function is installed.
    unsigned char record[kRegionRecordSize] = {};
    if (RecordFunction store = regionRecord.load())
        store(region, record);
    Debug("CFT: adding new partial Region ID %d volId %d", int(le::Get32(record + recovery::kRegionFileID)), volume);
}

// ---------------------------------------------------------------- the tick

void CFTManager::Tick()
{
    for (int id = 0; id < kVolumes; ++id) {
        FileVolume *volume = VolumeOf(id);
        if (!volume)
            continue;
        // A mounted volume that keeps recovery copies has its table in the
        // registry; asking the registry, under its lock, rather than the
        // volume keeps the task off the volume's mount state, which an
        // unmount on another task changes under the file system semaphore.
        int worked = 0;
        {
            // The lock is taken per volume and given up before the folders are updated, so other
            // tasks can get at the registry between volumes.
            std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
            FAT *table = recovery::Registry::TableOf(volume);
            if (!table)
                continue;
            worked = table->UpdateRecoveryFat();
        }
        (void)volume->UpdateRecoveryDirs();  // the folders' copy is refreshed again on the next pass
        // Regions are written only in a pass in which the table had changes; until then they stay
        // parked, over several ticks if need be.
        if (worked)
            SaveRecoveryRegions(id);
    }
}

int CFTManager::SaveRecoveryRegions(int id)
{
    Debug("CFT:Saving recovery region list files");
    if (id < 0 || id >= kVolumes)
        return 0;
    Directory *folder = AudioDirOf(id);
    // Without an audio folder the lists are left untouched, so a later pass can still write these
    // regions.
    if (!folder)
        return 0;
    Debug("CFT: Found a recovery dir for disk ID %d", id);
    RecordFunction store = regionRecord.load();
    std::lock_guard<std::recursive_mutex> hold(recovery::Registry::Lock());
    // AudioDirOf gave the lock up when it returned, so the folder is checked again. If it has
    // gone, or no record function is installed, the loop below frees the regions without writing
    // them.
    const bool held = recovery::Registry::Holds(folder);
    for (int track = 0; track < kTracks; ++track) {
        for (void *region : regions[id][track]) {
            // Cleared for each region, so bytes the record function leaves alone are zero and not
            // left over from the region before.
            unsigned char record[kRegionRecordSize] = {};
            if (held && store) {
                store(region, record);
                LogFailure("Saving a region record",
                           folder->AddRecoveryRegion(track, reinterpret_cast<const char *>(record), kRegionRecordSize));
            }
            // Freed whether or not the write worked: a failure is logged but not tried again.
            ReleaseRegion(region);
        }
        regions[id][track].clear();
    }
    return 0;
}

// Reads the lists without a lock, so the number can be relied on only on the task itself or while
// the task is not running.
int CFTManager::PendingRegions(int volumeID, int track) const
{
    if (volumeID < 0 || volumeID >= kVolumes || track < 0 || track >= kTracks)
        return 0;
    return int(regions[volumeID][track].size());
}

// ---------------------------------------------------------------- control

void CFTManager::Suspend(bool clear)
{
    Debug("CFT:Suspending CFT manager Clear Msg flag = %d", int(clear));
    {
        CheckedLock hold(resumeLock);
        // Cleared even when there is no thread yet, so a task started later stops in Main's first
        // step.
        resumed = false;
        if (ID() != -1)
            Stop();
    }
    if (clear) {
        // The copies the dropped messages own are freed with them.
        ReleaseQueued();
        Debug("CFT: Suspend Consuming messages");
    }
}

void CFTManager::Resume(bool clear)
{
    Debug("CFT:Resuming CFT manager Clear Msg flag = %d", int(clear));
    if (clear) {
        // Emptied before the task is started, so it does not act on what was posted while it stood
        // still.
        ReleaseQueued();
        Debug("CFT: Resume Consuming messages");
    }
    CheckedLock hold(resumeLock);
    resumed = true;
    if (ID() != -1)
        Start();
}

void CFTManager::SuspendTimer(bool clear)
{
    Debug("CFT:Suspending tick timer Clear Msg flag = %d", int(clear));
    {
        CheckedLock hold(resumeLock);
        if (timer)
            timer->Stop();
    }
    // Stopping the timer leaves ticks that are already queued. Clearing removes them, but together
    // with everything on the main queue, since both are emptied.
    if (clear) {
        ReleaseQueued();
        Debug("CFT: Suspend timer Consuming messages");
    }
}

void CFTManager::ResumeTimer(bool clear)
{
    Debug("CFT:Resuming tick timer Clear Msg flag = %d", int(clear));
    {
        CheckedLock hold(resumeLock);
        // Before Initialize there is no timer and this does nothing; the one made later is
        // scheduled there.
        if (timer)
            timer->Start(0);
    }
    if (clear) {
        ReleaseQueued();
        Debug("CFT: resume timer Consuming messages");
    }
}

void CFTManager::SwitchOff()
{
    MORVA_useCFTFlag = 0;
    RecordRecovery(false);
}

// ---------------------------------------------------------------- ownership

void CFTManager::ReleaseRegion(void *region) const
{
    if (!region)
        return;
    // The type of a region is unknown here, so it cannot simply be deleted. Without an installed
    // function it stays allocated and the log says so.
    if (ReleaseFunction release = RegionRelease())
        release(region);
    else
        RTXDebug::Printf("CFTManager: no release function for a region copy\n");
}

void CFTManager::DropRegions()
{
    for (auto &volume : regions)
        for (auto &list : volume) {
            for (void *region : list)
                ReleaseRegion(region);
            // Main and the destructor both come through here; the emptied lists keep the second
            // call from freeing a region twice.
            list.clear();
        }
}

// Deletes through the type that belongs to the code, so the code and the first word have to match.
void CFTManager::Release(const RTXMessage &message)
{
    void *object = reinterpret_cast<void *>(message.word[0]);
    switch (message.half[1]) {
    case CFT_DirtyEntry: delete static_cast<DirEntry *>(object); break;
    case CFT_AddBwavHeader: delete static_cast<BwavHeaderInfo *>(object); break;
    case CFT_AddPartialRegion:
        if (!object)
            break;
        if (ReleaseFunction release = RegionRelease())
            release(object);
        else
            RTXDebug::Printf("CFTManager: no release function for a region copy\n");
        break;
    default: break;  // the other codes carry no owned object
    }
}

int CFTManager::ReleaseQueued()
{
    int released = 0;
    for (RTXQueue *q : {queue.get(), timerQueue.get()}) {
        RTXMessage message;
        // The count is asked first so that an empty queue is not read. Should another task take
        // the last message in between, the failed receive ends the loop.
        while (q && q->MessageCount() > 0 && q->ReceiveMessage(message, -1) == 0) {
            Release(message);
            ++released;
        }
    }
    return released;
}

// For a code that carries an object, word0 must be a pointer to exactly that type, as Handle and
// Release cast it unchecked. Whether record recovery is on is not looked at here.
bool CFTManager::Post(int code, uintptr_t word0, uintptr_t word1, uintptr_t word2)
{
    RTXQueue *target = theRecoveryManager ? theRecoveryManager->MessageQueue() : nullptr;
    if (!target)
        return false;
    RTXMessage message;
    message.half[1] = uint16_t(code);
    message.word[0] = word0;
    message.word[1] = word1;
    message.word[2] = word2;
    return target->SendMessage(message, -1) == 0;
}
