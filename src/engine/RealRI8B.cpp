// RealRI8B: construction, the bring-up and shut-down of the three drivers
// the engine owns (streaming engine, audio hardware, synchroniser), the
// start-up status word, the six card callbacks and what the engine does for
// each report, the card-message poll and the two pausing modes.
#include "engine/RealRI8B.h"

#include <cstdint>
#include <cstdio>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/EngineContext.h"
#include "engine/SyncSlaveVesk.h"
#include "file/FileSystem.h"
#include "panel/UserInterface.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RunningAverage.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "sync/Synchronize.h"

// Makes the three drivers and turns their card reports into engine work. The drivers get static
// Route functions, which look up theRealRI8B on each report and pass it to the matching handler,
// or log and drop it when no engine is registered. The handlers refill play and cluster streams,
// record takes and punches, tell the controller about delayed transport commands and tally
// streaming errors. Waiting loops must keep polling, because the poll is what runs those handlers
// and so changes the state being waited for. pausingMode and endOfTapeMode carry a stop's progress
// from one report to the next.
RealRI8B *RealRI8B::theRealRI8B = nullptr;
RunningAverage *M_BusyStatus = nullptr;
int M_ErrorList[RI8::kGroups] = {};
int M_ErrorClust[RI8::kGroups] = {};
int M_ErrorRead[RI8::kGroups] = {};
int M_ErrorWrite[RI8::kGroups] = {};
int M_PollWhileCueingFlag = 0;

namespace {

// The assertions of the bring-up name the engine's source as the system
// has always logged it.
constexpr const char *kAssertSource = "control/ri8real";

// Status bits of the bring-up.
constexpr int kStorageFailed = 0x0001;
constexpr int kAudioFailed = 0x0002;
constexpr int kSyncFailed = 0x0004;
constexpr int kNoCard = 0x0010;
constexpr int kBadDSPImage = 0x0020;
constexpr int kChipNotProgrammed = 0x0040;
// InitHardware assigns this value instead of OR-ing it in, so a missing driver wipes the bits
// collected from the drivers before it.
constexpr int kNoDriverObject = 0x1000;

// Card command codes of Done.
constexpr unsigned char kPauseFlushed = 64;
constexpr unsigned char kDelayedGo = 65;
constexpr unsigned char kDelayedArm = 66;
constexpr unsigned char kDelayedPause = 67;

// Card error codes: check condition, host too slow, and the streaming
// errors whose low five bits carry the track.
constexpr int kCheckCondition = 14;
constexpr int kHostTooSlow = 50;
constexpr int kPlayTooSlow = 0x80;
constexpr int kRecordTooSlow = 0xA0;
constexpr int kReadTooSlow = 0xC0;
constexpr int kWriteTooSlow = 0xE0;

// The track MoreLists reports when every track changed direction.
constexpr unsigned char kAllTracks = 127;
// The multi-unit link as the sync reference.
constexpr int kLinkReference = 7;
// Quiet polls between two sleeps of a waiting loop, and the sleep.
constexpr int kQuietPolls = 20;
constexpr int kPollSleepTicks = 2;

// Quiet polls left before the next sleep, shared by all callers of PollWhileWaiting. At 0 the next
// quiet poll sleeps.
std::atomic<int> pollCount{0};

// InitHardware ignores the pointers these return and looks at the singletons again, so a maker has
// to set its singleton to count as successful.
RealRI8B::DriverMakers gMakers = {&Storage::Create, &Audio::Create, &Synchronize::Create};

// Tracks 0 to n - 1.
PhysicalChannelMask FirstTracks(int n)
{
    PhysicalChannelMask mask;
    // A driver may report more tracks than the engine has; the second bound keeps the mask within
    // kTracks.
    for (int t = 0; t < n && t < RI8::kTracks; ++t)
        mask.SetTrack(t);
    return mask;
}

// Tracks 1 to 24 (the first word) of a mask.
unsigned long FirstWord(PhysicalChannelMask mask) { return mask.Mask(0) & 0xFFFFFF; }

// Guards the per-group error tallies, which are indexed directly with the result of Track2Group.
bool ValidGroupIndex(int group) { return group >= 0 && group < RI8::kGroups; }

}  // namespace

// ---- construction -----------------------------------------------------------

RealRI8B::RealRI8B() : pauseEvent(std::make_unique<RTXEvent>("RealRI8B::PauseEvent", false, false))
{
    // Groups are cleared before the drivers are consulted, so a driver that is missing leaves its
    // track count and mask at their defaults.
    for (int g = 0; g < kGroups; ++g)
        ClearGroup(g);
    // The engine takes its track counts from the drivers the bring-up made.
    if (theStorage)
        numTracks = theStorage->NumTracks();
    if (theAudio)
        installedAudioTracks = FirstTracks(theAudio->NumTracks());
    if (theStorage)
        installedStorageTracks = FirstTracks(theStorage->NumTracks());
    for (int i = 0; i < kTracks; ++i) {
        playStreams[i].Track(i);
        recordStreams[i].Track(i);
    }
    for (int k = 0; k < kVolumeIDs; ++k)
        clusterStreams[k].Group(k);
    // The waiting loops' count of quiet polls is this engine's: a new
    // engine's first quiet poll sleeps, whatever an engine before it left.
    pollCount.store(0);
}

RealRI8B::~RealRI8B()
{
    // A newer engine may already have registered itself; only this object's own registration is
    // withdrawn. After that, card reports are logged and dropped and no longer reach a dying
    // object.
    if (theRealRI8B == this)
        theRealRI8B = nullptr;
    // The synchroniser must not chase through a slave of a dead engine.
    if (theSynchronizer && syncSlave && theSynchronizer->Slave() == syncSlave.get())
        theSynchronizer->SelectSyncSlave(nullptr);
    // The folders belong to their volumes' caches, so the locks held here have to be given back
    // explicitly; no member destructor does it.
    for (int id = 0; id < kVolumeIDs; ++id)
        ReleaseFolders(id);
}

const char *RealRI8B::PausingName(int mode)
{
    switch (mode) {
    case NoPausing: return "NoPausing";
    case Wait4Done: return "Wait4Done";
    case Wait4Tick: return "Wait4Tick";
    default: return "?";
    }
}

// ---- bring-up and shut-down -------------------------------------------------

void RealRI8B::UseDriverMakers(const DriverMakers &makers) { gMakers = makers; }

RealRI8B::DriverMakers RealRI8B::StandardDriverMakers()
{
    return {&Storage::Create, &Audio::Create, &Synchronize::Create};
}

// The no-card, DSP-image and chip results map to the same bit for storage and audio, so the status
// word does not tell which driver reported them. For example, storage returning -1 gives 0x0010
// and an unlisted audio failure gives 0x0002, and InitHardware combines them to 0x0012.
int RealRI8B::FoldStatus(int result, int otherBit)
{
    switch (result) {
    case 0: return 0;
    case -1: return kNoCard;
    case err::BadDSPImage: return kBadDSPImage;
    case err::OlfinNotLoaded:
    case err::OlfinNotProgrammed: return kChipNotProgrammed;
    default: return otherBit;
    }
}

void RealRI8B::Init()
{
    // Init may run again without a Quit; deleting the old average first avoids a leak, and
    // deleting null is harmless on the first run.
    delete M_BusyStatus;
    M_BusyStatus = new RunningAverage(16);
    // The status is stored and logged, but a failure does not end the start-up: the file system
    // and the sample size are still attempted.
    int status = InitHardware();
    MORVA_initStatus = status;
    if (status == 0)
        Printf("MORVA Hardware Init successful\n");
    else
        Printf("MORVA Hardware Init FAILED! [%08x]\n", unsigned(status));
    // The file system logs a failed bring-up of its system folders itself;
    // the status word above is the hardware's.
    if (theFileSystem)
        (void)theFileSystem->Initialize(0);  // logged by the file system
    // Without an audio object there is no card to set up; the status word
    // already says so (0x1000).
    if (theAudio)
        PrintError(theAudio->SampleSize(24), "MORVA Hardware Init: SampleSize");
    else
        Printf("MORVA Hardware Init: no audio hardware, sample size not set\n");
}

int RealRI8B::InitHardware()
{
    int status = 0;

    // A driver that already exists is kept and initialised again, and a null maker is skipped,
    // which leads to the missing-driver branch below.
    if (!theStorage && gMakers.storage)
        gMakers.storage(Storage::Automatic);
    if (!theStorage) {
        AssertFailedLine("theStorage", kAssertSource, __LINE__, 0);
        status = kNoDriverObject;
    } else {
        status |= FoldStatus(theStorage->Initialize(), kStorageFailed);
        // Installed even when Initialize failed. Static routers are used because no engine object
        // exists yet at this point; they find one when a report arrives.
        theStorage->InstallCallbackFunctions(RouteDone, RouteMoreLists, RouteMoreClusts, RouteRecClust, RoutePunch,
                                             RouteError);
        // The thread that moves clusters between the disks and the track
        // buffers: without it nothing cued reaches the cards and no
        // recorded cluster reaches a disk.
        if (theStorage->InitializeThread() != 0)
            status |= kStorageFailed;
    }

    if (!theAudio && gMakers.audio)
        gMakers.audio(Audio::NoCards);
    if (!theAudio) {
        AssertFailedLine("theAudio", kAssertSource, __LINE__, 0);
        status = kNoDriverObject;
    } else {
        status |= FoldStatus(theAudio->Initialize(), kAudioFailed);
        // A failure here is only logged and leaves the status word unchanged.
        PrintError(theAudio->SetPlaybackTracks(24, 0, PhysicalChannelMask::AllTracks()),
                   "MORVA Hardware Init: SetPlaybackTracks");
        theAudio->InstallCallbackFunctions(RouteDone, RouteMoreLists, RouteMoreClusts, RouteRecClust, RoutePunch,
                                           RouteError);
    }

    if (!theSynchronizer && gMakers.synchronizer)
        gMakers.synchronizer(0);
    if (!theSynchronizer) {
        AssertFailedLine("theSynchronizer", kAssertSource, __LINE__, 0);
        // Unlike the other two drivers, any non-zero result becomes the one synchroniser bit;
        // FoldStatus is not used.
        status = kNoDriverObject;
    } else if (theSynchronizer->Initialize() != 0) {
        status |= kSyncFailed;
    }
    return status;
}

// The order matters: the synchroniser goes first, then the cards, so no card is running when the
// held clusters are written. That write needs both the engine and the storage, so the storage is
// deleted after it and the engine object must still exist when Quit is called to have them
// written.
void RealRI8B::Quit()
{
    LogQuitCounts();
    if (theSynchronizer)
        Synchronize::Destroy();
    if (Audio *audio = theAudio) {
        PrintError(audio->Shutdown(), "Audio Shutdown");
        delete audio;
    }
    // The cards are gone: what a stalled disk held back is written, or
    // its takes named, before the storage goes.
    if (theRealRI8B)
        theRealRI8B->WriteHeldClusters(true);
    if (Storage *storage = theStorage) {
        storage->Shutdown();
        delete storage;
    }
    if (theFileSystem)
        theFileSystem->UnmountAllHostVolumes(0);
    delete M_BusyStatus;
    // Cleared so that a later Init or a second Quit does not delete the same object twice.
    M_BusyStatus = nullptr;
}

void RealRI8B::Initialize()
{
    // The base is initialised before the object is published, so no card report reaches a
    // half-initialised engine.
    RI8::Initialize();
    theRealRI8B = this;
    isReal = 1;
}

Synchronize *RealRI8B::NewSynch()
{
    // Without a synchroniser nothing changes: a slave bound earlier stays in place.
    if (!theSynchronizer)
        return nullptr;
    auto slave = std::make_unique<SyncSlaveVesk>(this);
    // The synchroniser is given a plain pointer while syncSlave keeps the ownership, which is why
    // the destructor has to detach it.
    theSynchronizer->SelectSyncSlave(slave.get());
    // The slave handed out before (if any) goes once the new one is in.
    syncSlave = std::move(slave);
    return theSynchronizer;
}

Directory *RealRI8B::AnAudioDir() const
{
    for (Directory *dir : audioDirs)
        if (dir)
            return dir;
    return nullptr;
}

// ---- card callbacks -----------------------------------------------------------

void RealRI8B::RouteDone(unsigned char code)
{
    // The pointer is read once, so the test and the call use the same engine. The callback has no
    // return value, so the handler's status can only be logged; the other routers work the same
    // way.
    if (RealRI8B *engine = theRealRI8B)
        PrintError(engine->Done(code), "RealRI8B::Done");
    else
        Printf("NO HARDWARE: Ignored Done( %04xH )\n", unsigned(code));
}

void RealRI8B::RouteMoreLists(unsigned char track, unsigned char direction)
{
    if (RealRI8B *engine = theRealRI8B)
        PrintError(engine->MoreLists(track, direction), "RealRI8B::MoreLists");
    else
        Printf("NO HARDWARE: Ignored MoreLists( %04xH, %04xH )\n", unsigned(track), unsigned(direction));
}

void RealRI8B::RouteMoreClusts(unsigned char group)
{
    if (RealRI8B *engine = theRealRI8B)
        PrintError(engine->MoreClusts(group, 0), "RealRI8B::MoreClusts");
    else
        Printf("NO HARDWARE: Ignored MoreClusts( %04xH )\n", unsigned(group));
}

void RealRI8B::RouteRecClust(unsigned char track, Playlist *entry)
{
    if (RealRI8B *engine = theRealRI8B)
        PrintError(engine->RecClust(track, entry), "RealRI8B::RecClust");
    else
        Printf("NO HARDWARE: Ignored RecClust( %04xH, %08lxH )\n", unsigned(track),
               (unsigned long)reinterpret_cast<uintptr_t>(entry));
}

void RealRI8B::RoutePunch(unsigned char track, SampleNumber first, SampleNumber second, int flags)
{
    if (RealRI8B *engine = theRealRI8B)
        PrintError(engine->Punch(track, first, second, flags), "RealRI8B::Punch");
    else
        Printf("NO HARDWARE: Ignored Punch( %04xH )\n", unsigned(track));
}

void RealRI8B::RouteError(unsigned char code)
{
    if (RealRI8B *engine = theRealRI8B)
        PrintError(engine->Error(code), "RealRI8B::Error");
    else
        Printf("NO HARDWARE: Ignored Error( %04xH )\n", unsigned(code));
}

// ---- handlers -----------------------------------------------------------------

err::Code RealRI8B::Done(unsigned char code)
{
    switch (code) {
    case kPauseFlushed:
        // First half of a stop: the flush moves Wait4Done to Wait4Tick. A limit stop that is also
        // at Wait4Done moves along, so the two modes stay in step.
        if (pausingMode.Load() == Wait4Done) {
            SetPausingMode(Wait4Tick, "SCSI Flushed received");
            if (endOfTapeMode.Load() == Wait4Done)
                SetEndOfTapeMode(Wait4Tick, "SCSI Flush: hit a limit");
        } else if (secondStopCompletions.Load() > 0) {
            // No stop is waiting for this 64, but one was announced as a duplicate answer, so it
            // is counted off without changing a mode.
            secondStopCompletions.Add(-1);
        } else {
            Printf("RealRI8B::Done( PAUSE ): Not expecting this message!\n");
        }
        break;

    case kDelayedGo: {
        Printf("Delayed GO detected\n");
        // A go that fires while a cue is still polling, or on a link slave whose reference is not
        // the link, has started out of step; the realign flag asks for a correction.
        if (M_PollWhileCueingFlag) {
            Printf("Delayed GO triggered during parallel CUE! trackMask=%08lxH\n", FirstWord(cuePendingMask));
            if (theRovazUriz)
                theRovazUriz->RealignFlag(1);
        } else if (theRovazUriz && theRovazUriz->IsSlave() && GetSynchronizer() != kLinkReference) {
            Printf("Delayed GO triggered in ROVAZUriz, but not sync'd!\n");
            theRovazUriz->RealignFlag(1);
        }
        const EngineContext *view = EngineContext::Current();
        int blink = view ? view->BlinkRecordFlag() : 0;
        if (theController)
            theController->Direction(GetDirection());
        // Shown as recording when any of tracks 1 to 24 is armed, when a slave records, or when
        // the record light blinks. The second argument of State is 1 only with no blinking and no
        // stop in progress.
        bool recording =
            FirstWord(armMask.Load()) != 0 || (theRovazUriz && theRovazUriz->CombinedSlaveRecordingFlag()) || blink;
        int pausing = pausingMode.Load();
        if (theController)
            theController->State(recording ? Controller::Recording : Controller::Playing,
                                 !blink && pausing == NoPausing ? 1 : 0);
        if (pausing != NoPausing)
            Printf("*** If you were using older code, you'd be hearing a 3 kHz tone right now\n");
        delayedGoSysTime = Now();
        break;
    }

    case kDelayedArm:
        Printf("Delayed ARM detected\n");
        // A sample of -1 means no automatic punch is set. With both points set, the first report
        // 66 punches in and clears only the in point; the next one finds it at -1 and takes the
        // punch-out branch.
        if (autoPunchInSample.Load() != -1) {
            // The masks are copied to the arm and monitor state before autoPunchInTracks is
            // emptied below; the other order would arm nothing.
            armMask = autoPunchInTracks.Load();
            monitorMask = autoPunchInTracks.Load();
            autoPunchInSample = -1;
            autoPunchInTracks = PhysicalChannelMask();
            if (theController)
                theController->AsyncPunchIn();
        } else if (autoPunchOutSample.Load() != -1) {
            armMask = PhysicalChannelMask();
            // The tracks stop recording but stay monitored after the punch-out.
            monitorMask = autoPunchOutTracks.Load();
            autoPunchInSample = -1;
            autoPunchOutSample = -1;
            autoPunchInTracks = PhysicalChannelMask();
            autoPunchOutTracks = PhysicalChannelMask();
            if (theController)
                theController->AsyncPunchOut();
        }
        break;

    case kDelayedPause:
        Printf("Delayed PAUSE detected\n");
        switch (pausingMode.Load()) {
        case NoPausing:
            // The cards stopped by themselves, so the engine enters the same state as for a
            // requested stop. The flush report 64 then finds Wait4Done and carries both modes on
            // to Wait4Tick.
            pausingMode = Wait4Done;
            SetEndOfTapeMode(Wait4Done, "DelayedPause: we hit a limit");
            Printf("Try to force an instant Pause\n");
            if (theController)
                theController->AsyncReady();
            break;
        // A stop was already under way. Only the end-of-tape mode is set, to the stage the pause
        // has reached, so that the limit is handled along with it.
        case Wait4Done: SetEndOfTapeMode(Wait4Done, "DelayedPause: Already pausing but we hit a limit"); break;
        case Wait4Tick: SetEndOfTapeMode(Wait4Tick, "DelayedPause: Almost done!"); break;
        default: break;
        }
        break;

    default: Printf("Done(): Unknown cmd=%02x\n", unsigned(code)); break;
    }
    return err::NoError;
}

err::Code RealRI8B::MoreLists(unsigned char track, unsigned char direction)
{
    // Clamped because playStreams holds kTracks entries, whatever the playback count says.
    int playback = PlaybackTracks();
    if (playback > kTracks)
        playback = kTracks;
    // Tested before the range check below, which would otherwise reject 127 as a track number
    // whenever playback is at most 127.
    if (track == kAllTracks) {
        for (int t = 0; t < playback; ++t) {
            if (!IsValidAudioTrack(t))
                continue;
            // The first failure ends the loop, leaving the tracks after it without a direction
            // change.
            if (err::Code rc = playStreams[t].ChangeDir(CurSample(), curDirection))
                return rc;
        }
        return err::NoError;
    }
    if (track >= playback || !IsValidAudioTrack(track))
        return err::NoError;
    // A direction that differs from the engine's is only logged; the refill goes ahead in the
    // current direction.
    if (direction != curDirection)
        Printf("MoreLists( TR=%02xH, DIR=%02xH ): Ignoring CUR=%02xH\n", unsigned(track), unsigned(direction),
               unsigned(curDirection));
    err::Code rc = playStreams[track].MoreLists(0);
    // Cleared even when the refill failed: a cue waits for the cards' request, and a track left
    // pending would hold it until the time limit.
    cuePendingMask.ClearTrack(track);
    return rc;
}

err::Code RealRI8B::MoreClusts(unsigned char group, int count)
{
    if (group > 1) {
        Printf("MoreClusters(): INVALID GROUP=%d\n", int(group));
        return err::NoError;
    }
    int id = CurrentVolume(group);
    // The range test comes before volumes[id] is read. A group without a mounted volume is logged
    // and answered with NoError, so the cards' request is simply dropped.
    if (id == -1 || !ValidVolumeID(id) || !volumes[id]) {
        Printf("MoreClusters(): INVALID GROUP=%d (ID=%d)\n", int(group), id);
        return err::NoError;
    }
    ClusterStream &stream = clusterStreams[group];
    err::Code rc = stream.MoreClusts(count);
    // Groups are only added to the full mask here; a later successful refill does not remove one.
    if (stream.FullFlag())
        fullGroupsMask = fullGroupsMask | GroupMask(group);
    return rc;
}

void RealRI8B::NotePunchOutDone(int track, const Playlist &entry)
{
    // Both conditions are needed: a silent entry without the punch-out mark does not end a take.
    // Clearing the track's closingTakes bit is what lets WaitForClosingTakes finish.
    if (entry.IsSilent() && entry.PunchOut()) {
        punchOutDoneMask.SetTrack(track);
        punchOutDoneTime = Now();
        closingTakes.ClearTrack(track);
    }
}

// The record of the stop's period, with the punch-outs of the takes the
// stop ends, reaches the host within a few periods.
void RealRI8B::WaitForClosingTakes()
{
    // Taken once, so both the general card limit and the shorter closing limit measure the whole
    // wait and not a single poll.
    const long long start = RTXSystem::Time();
    while (!closingTakes.IsZero()) {
        // The poll runs RecClust and Punch, which clear bits of closingTakes through
        // NotePunchOutDone. A failed poll or the time limit empties the mask instead, so the loop
        // ends either way.
        if (PollWhileWaiting(start) != 0 || RTXSystem::Time() - start > M_ClosingTakesWaitUs.Load()) {
            Printf("STOP: no punch-out from tracks %06lx %06lx, their takes stay open\n",
                   closingTakes.Mask(1) & 0xFFFFFF, closingTakes.Mask(0) & 0xFFFFFF);
            closingTakes = PhysicalChannelMask();
        }
    }
}

err::Code RealRI8B::RecClust(unsigned char track, Playlist *entry)
{
    if (track <= 47 && IsValidTrack(track) && entry) {
        // The stream takes the entry first; NoteRunTake then registers the take that stream
        // writes, and the punch-out check comes last.
        recordStreams[track].RecClust(entry);
        NoteRunTake(track);
        NotePunchOutDone(track, *entry);
    } else if (entry) {
        // Reports for unusable tracks are logged and still return NoError, so they do not stop the
        // message poll.
        Printf("RecClust(): INVALID TRACK = %02x, P(C:%06lx,I:%06lx,O:%06lx)\n", unsigned(track),
               (unsigned long)entry->Cluster().ID(), entry->InSample(), entry->OutSample());
    } else {
        Printf("RecClust(): INVALID TRACK = %02x, no entry\n", unsigned(track));
    }
    return err::NoError;
}

err::Code RealRI8B::Punch(unsigned char track, SampleNumber first, SampleNumber second, int flags)
{
    if (track > 47 || !IsValidTrack(track)) {
        Printf("Punch(): INVALID TRACK = %02x, (S:%09llx,P:%09llx)\n", unsigned(track),
               (unsigned long long)(long long)first, (unsigned long long)(long long)second);
        return err::NoError;
    }
    Playlist entry;
    RecordStream &stream = recordStreams[track];
    if (flags & 0x01) {
        // For a punch out, the entry carries only the mark and the fade setting; the position goes
        // to the stream through PunchOutSample and RecordedEnd.
        entry.OutSample(Playlist::kSampleMask);
        entry.OutFade((flags & 0x80) ? 0 : 1);
        entry.PunchOut(1);
        SampleNumber boundary = theAudio ? theAudio->EditBoundary(second, 1) : second;
        // The boundary is the first sample after the take, so the out sample is one less: a
        // boundary of 4800 gives 4799.
        stream.PunchOutSample(SampleNumber((long long)boundary - 1));
        stream.RecordedEnd(first);
    } else {
        // The position is split into two 24-bit halves, low half in OutSample and high half in
        // InSample. For example, 0x1234567 gives OutSample 0x234567 and InSample 0x1; bits above
        // 48 are dropped.
        unsigned long long value = (unsigned long long)(long long)first;
        entry.OutSample((unsigned long)(value & 0xFFFFFF));
        entry.InSample((unsigned long)((value >> 24) & 0xFFFFFF));
        stream.PunchInSample(theAudio ? theAudio->EditBoundary(second, 0) : second);
    }
    // The stream's punch samples are set before it receives the entry that marks the punch.
    stream.RecClust(&entry);
    NoteRunTake(track);
    NotePunchOutDone(track, entry);
    return err::NoError;
}

err::Code RealRI8B::Error(unsigned char code)
{
    int kind = code;
    int track = 0;
    int top = code & 0xE0;
    // Only these four ranges carry a track. For example, 0xC5 splits into kind 0xC0 and track 5,
    // while code 14 keeps its value and track 0.
    if (top == kPlayTooSlow || top == kRecordTooSlow || top == kReadTooSlow || top == kWriteTooSlow) {
        track = code & 0x1F;
        kind = top;
    }
    int group = Track2Group(track);
    // Track2Group may give a group outside the tallies; such an error is then not counted.
    bool counted = ValidGroupIndex(group);

    switch (kind) {
    case kCheckCondition: {
        Printf("DSP ERROR: CHECK CONDITION!\n");
        // The device may return its whole sense block; 16 bytes are read.
        unsigned char sense[32] = {};
        err::Code rc = theStorage ? theStorage->GetSense(sense) : err::NoSCSIDevice;
        int id = 0, key = 0, asc = 0, ascq = 0;
        // SCSIError still counts as a usable sense block. After any other failure the four values
        // stay 0, and the panel shows ID0 with zero codes.
        if (rc == 0 || rc == err::SCSIError) {
            Printf("SENSE DATA: %02x %02x %02x %02x %02x %02x %02x %02x\n", sense[0], sense[1], sense[2], sense[3],
                   sense[4], sense[5], sense[6], sense[7]);
            Printf("            %02x %02x %02x %02x %02x %02x %02x %02x\n", sense[8], sense[9], sense[10], sense[11],
                   sense[12], sense[13], sense[14], sense[15]);
            id = sense[1];
            key = sense[2];
            asc = sense[12];
            ascq = sense[13];
            // This code carries no track, so the error is charged to the group of track 0, and
            // only when the transport is not stopped.
            if (State() != Stopped && counted)
                IncErrorHostPlay(group);
        }
        char line0[UserInterface::kLineSize];
        char line1[UserInterface::kLineSize];
        std::snprintf(line0, sizeof line0, "SCSI ERROR ID%d", id);
        std::snprintf(line1, sizeof line1, "K%02x ASC%02x ASQ%02x", key, asc, ascq);
        if (theUserInterface)
            theUserInterface->Message(line0, line1, 0);
        return rc;
    }
    case kHostTooSlow:
        // While slipErrorHold is non-zero, the streaming errors in this and the following four
        // cases are left out of the tallies.
        if (slipErrorHold == 0)
            IncErrorHostSlow();
        return err::NoError;
    case kPlayTooSlow:
        if (slipErrorHold == 0 && counted) {
            IncErrorHostPlay(group);
            ++M_ErrorList[group];
        }
        return err::NoError;
    case kRecordTooSlow:
        if (slipErrorHold == 0 && counted) {
            IncErrorHostRecord(group);
            ++M_ErrorClust[group];
        }
        return err::NoError;
    case kReadTooSlow:
        if (slipErrorHold == 0 && counted) {
            IncErrorDiskRead(group);
            ++M_ErrorRead[group];
            // Late disk reads are the one streaming error the controller is told about directly.
            if (theController)
                theController->SlowDiskFlag(1);
        }
        return err::NoError;
    case kWriteTooSlow:
        if (slipErrorHold == 0 && counted) {
            IncErrorDiskWrite(group);
            ++M_ErrorWrite[group];
        }
        return err::NoError;
    default:
        // Unlisted codes arrive here whole, with track 0, since splitting happens only for the
        // four kinds handled above.
        Printf("DSP ERROR: [%02xH:%02xH] %s\n", unsigned(kind), unsigned(track), ErrorText(kind));
        return err::NoError;
    }
}

// ---- the card-message poll ------------------------------------------------------

err::Code RealRI8B::ProcessAudioMessages() { return theAudio ? theAudio->ReadCommandBuffer() : err::NoError; }

err::Code RealRI8B::PollWhileWaiting(long long startTime)
{
    // The callbacks run inside this call, so a caller has to re-test its own condition afterwards.
    // A failed read returns at once, without the time check or the sleep.
    err::Code rc = ProcessAudioMessages();
    if (rc != 0)
        return rc;
    if (RTXSystem::Time() - startTime > M_CardWaitLimitUs.Load())
        rc = err::Failed;
    // The sleep gives other threads time to run without slowing each poll: after a sleep the count
    // is 20, the next 20 polls only count down, and the 21st sleeps again. A poll past the time
    // limit still goes through here before returning Failed.
    if (pollCount.load() > 0) {
        pollCount.fetch_sub(1);
    } else {
        pollCount.store(kQuietPolls);
        RTXTask::Sleep(kPollSleepTicks);
    }
    return rc;
}

// ---- pausing modes ----------------------------------------------------------------

void RealRI8B::SetPausingMode(int mode, const char *why)
{
    // Logged before the store, because the line prints the old mode as well as the new one.
    if (MORVA_pauseDebugFlag)
        Printf("Pausing: %s->%s: %s\n", PausingName(pausingMode.Load()), PausingName(mode), why ? why : "");
    pausingMode = mode;
}

void RealRI8B::SetEndOfTapeMode(int mode, const char *why)
{
    if (MORVA_pauseDebugFlag)
        Printf("EndTape: %s->%s: %s\n", PausingName(endOfTapeMode.Load()), PausingName(mode), why ? why : "");
    endOfTapeMode = mode;
}
