// Controller: the engine's callbacks (cue or go done, punch in and out, end
// of material, disk full, new regions, chase locked), handing changed region
// lists to the engine, the asynchronous clip table and the placeholders of
// members whose operations come later.
//
// Every callback runs on the controller task: the engine calls them from its
// tick (inside the heartbeat), from its wait for the card, and from its stop.
// The card's three callbacks check that, and count a call from another
// thread as a failed assertion (logged, not fatal) rather than race the
// controller's state. Each callback is also counted (ReportCount) and
// recorded in the call log before it acts.
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"

namespace {

// The key code of the RECORD light.
constexpr unsigned kRecordKey = 51;
// The song's theatre-mode action that jumps to the next locate point.
constexpr unsigned long kTheatreJumpToNext = 2;
// An immediate start counter.
constexpr unsigned long kNow = 0xFFFFFFFF;

void Count(std::atomic<int> &counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// Raises the 9-pin machine-control count for a stop or locate the engine
// caused, while the 9-pin port is enabled, so it does not read as the user
// taking the transport from the 9-pin master.
class MachineControlScope {
public:
    explicit MachineControlScope(bool wanted) : raised(wanted && theSonyTransceiver && theSonyTransceiver->IsEnabled())
    {
        if (raised)
            SONY_CalledFromMachCtrl.fetch_add(1, std::memory_order_relaxed);
    }
    ~MachineControlScope()
    {
        if (raised)
            SONY_CalledFromMachCtrl.fetch_sub(1, std::memory_order_relaxed);
    }
    MachineControlScope(const MachineControlScope &) = delete;
    MachineControlScope &operator=(const MachineControlScope &) = delete;

private:
    bool raised;
};

// Holds the song semaphore (owner-recursive) for a scope.
class SongSemHold {
public:
    SongSemHold() : sem(Grafix::SongSem())
    {
        if (sem)
            sem->Wait();
    }
    ~SongSemHold()
    {
        if (sem)
            sem->Signal();
    }
    SongSemHold(const SongSemHold &) = delete;
    SongSemHold &operator=(const SongSemHold &) = delete;

private:
    RTXSemaphore *sem;
};

}  // namespace

bool Controller::OnControllerTask() const
{
    int task = ID();
    return task == -1 || task == RTXTask::ActiveID();
}

void Controller::AssertOnTask() const { RTX_ASSERT(OnControllerTask()); }

void Controller::PausedStop()
{
    MachineControlScope nine(true);
    AsyncPausedFlag(1);
    // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
    (void)DoStop(0);
    AsyncPausedFlag(0);
}

void Controller::PausedLocate(SampleNumber at, bool asMachineControl)
{
    MachineControlScope nine(asMachineControl);
    AsyncPausedFlag(1);
    // A locate that fails leaves the position where it was; this step goes on from there.
    (void)DoGotoSample(&at, 0);
    AsyncPausedFlag(0);
}

// A cue, locate or go has completed: stop as an engine event (not while
// jogging), then go on cycling, or on a broadcast slave (which does not
// cycle on its own) take the theatre jump to the next locate point.
void Controller::AsyncReady()
{
    LogCall("AsyncReady", {});
    Count(reports[Ready]);
    RTX_ASSERT(OnControllerTask());
    // The stop clears the cycle flag and the turn point: what they were
    // when the report came decides what follows it.
    int cycling = cycleFlag;
    bool turnPending = !cycleTurnPoint.IsInvalid();
    if (State() != Jogging) {
        RovazUrizBlock block;
        PausedStop();
    }
    RovazUriz *link = theRovazUriz;
    bool broadcastSlave = link && link->IsSlave() && link->IsBroadcastMode();
    if (cycling && !broadcastSlave) {
        SampleNumber in = cycleIn, out = cycleOut;
        // A refused cycle leaves the transport as it was, as the lights show; nothing here waits on it.
        (void)DoCycle(&in, &out);
        return;
    }
    if (song && song->TheatreModeAction() == kTheatreJumpToNext && !turnPending) {
        SampleNumber next = SampleNumber::Invalid();
        // Without a next point the position stays invalid, which the code below checks.
        (void)DoNextLocPoint(&next, 1, 1);
        RTXDebug::Printf("***Jumping to next locate: %09llx\n", (unsigned long long)next.Sample());
        if (!next.IsInvalid()) {
            next = ApplyPreRoll(next);
            // A locate that fails leaves the position where it was; this step goes on from there.
            (void)DoGotoSample(&next, 1);
        }
    }
}

// Arm lights after a punch: on for a recording track, blinking for an armed
// one that does not record; the record light blinks while nothing records.
void Controller::PunchLights()
{
    if (!theRI8)
        return;  // no engine, no punch
    PhysicalChannelMask engineArmed = theRI8->ArmMask();
    LogicalChannelMask recording = Physical2LogicalMask(engineArmed);
    for (int t = 0; t < 48; ++t)
        UpdateArmLight(t, recording.Track(t) ? 1 : Arm(t) ? FlashFlag() : 0);
    blinkRecordFlag = engineArmed.IsZero() ? 1 : 0;
}

void Controller::AsyncPunchIn()
{
    LogCall("AsyncPunchIn", {});
    Count(reports[PunchIn]);
    RTX_ASSERT(OnControllerTask());
    PunchLights();
    SampleNumber recIn = SampleNumber::Invalid();
    if (Prefs()->AutoPunchFlag() && !MarkIn().IsInvalid()) {
        recIn = MarkIn();
        RTXDebug::Printf("***Async Set MarkRecIn = %09llx\n", (unsigned long long)recIn.Sample());
    }
    MarkRecIn(recIn);
    MarkRecOut(SampleNumber::Invalid());
    KeyLight(kRecordKey, 1);
    // PunchLights set the flag before the light: the blink follows it.
}

void Controller::AsyncPunchOut()
{
    LogCall("AsyncPunchOut", {});
    Count(reports[PunchOut]);
    RTX_ASSERT(OnControllerTask());
    PunchLights();
    if (Prefs()->AutoPunchFlag() && !MarkOut().IsInvalid()) {
        RTXDebug::Printf("***Async Set MarkRecOut = %09llx\n", (unsigned long long)MarkOut().Sample());
        MarkRecOut(MarkOut());
    }
    KeyLight(kRecordKey, 0);
}

// The transport ran off the material: while scrubbing, back to a standing
// scrub at the position; otherwise locate there, or while chasing to the
// engine's first (forward) or last valid sample and chase again.
void Controller::AsyncEndOfTape(int reason)
{
    LogCall("AsyncEndOfTape", {uintptr_t(uint32_t(reason))});
    Count(reports[EndOfTape]);
    RovazUrizBlock block;
    RI8 *engine = theRI8;
    if (reason == 0) {
        if (engine)
            PrintError(engine->Cue(CurSample()), "Engine Cue");
        JogInit();
        JogBrake();
        if (engine)
            PrintError(engine->Seek(), "Engine Seek");
        // Bringing the shuttle to rest is best effort: the stop follows either way.
        (void)DoShuttleToSeekSpeed(0, kNow);
        UpdateTransport();
    } else if (!slaveChaseFlag) {
        PausedLocate(CurSample(), true);
    } else {
        SampleNumber to = !engine                       ? CurSample()
                          : engine->GetDirection() == 1 ? engine->FirstValidSample()
                                                        : engine->LastValidSample();
        PausedLocate(to, false);
        // The chase switch is a setting: its answer changes nothing this step does next.
        (void)DoSlaveChaseFlag(1);
    }
}

// The disk filled while recording: stop, remember why, save.
void Controller::AsyncOutOfSpace()
{
    LogCall("AsyncOutOfSpace", {});
    Count(reports[OutOfSpace]);
    RovazUrizBlock block;
    AsyncPausedFlag(1);
    // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
    (void)DoStop(0);
    AsyncPausedFlag(0);
    diskFullPunchOutFlag = 1;
    // The save logs its own outcome and keeps the dirty marks it could not save; this step goes on.
    (void)DoSaveState(0);
}

// Takes a punch's new regions into the song; a new project per take starts
// the next take's project unless the record was aborted.
void Controller::AsyncNewRegions()
{
    LogCall("AsyncNewRegions", {});
    Count(reports[NewRegions]);
    if (!theRI8 || !theRI8->IsNewRegions())
        return;
    int wasChasing = slaveChaseFlag;
    int aborted = abortRecordFlag;
    PrintError(NPEPunchIn(), "NPEPunchIn");
    if (Prefs()->NewProjectPerTakeFlag() && !aborted)
        PrintError(AutoTakeProject(), "AutoTakeProject");
    if (wasChasing)
        // The chase switch is a setting: its answer changes nothing this step does next.
        (void)DoSlaveChaseFlag(1);
}

void Controller::AsyncGo()
{
    LogCall("AsyncGo", {});
    if (!recordOnChasePendingFlag)
        return;
    RTXDebug::Printf("Achieved chase, so punch in now!\n");
    // A refused record leaves the transport as it was, as the lights show; nothing here waits on it.
    (void)DoRecord(kNow);
    if (!Prefs()->RecordOnChaseFlag()) {
        RTXDebug::Printf("***Record-on-chase done once--turning off***\n");
        recordOnChasePendingFlag = 0;
    }
}

// ---- handing changes to the engine ---------------------------------------------

void Controller::DownloadChanges(SampleNumber at)
{
    SongSemHold hold;
    RI8 *engine = theRI8;
    if (engine)
        PrintError(engine->ForceDirection(1), "Engine ForceDirection");
    Direction(1);
    PhysicalChannelMask changed = ChangedTracks();
    for (int t = 0; t < 48; ++t) {
        if (!changed.Track(t) || !engine)
            continue;
        if (song)
            HandEngineList(t);  // with the track's slip pending again
        else
            PrintError(engine->SetRegionList(t, nullptr), "Engine SetRegionList");
    }
    songEnd.store(song ? song->SongEnd().Sample() : 0, std::memory_order_relaxed);
    // A locate that fails leaves the position where it was; this step goes on from there.
    (void)DoGotoSample(&at, 0);
    if (theGrafix)
        theGrafix->ChangeTracks(Physical2LogicalMask(changed));
    // Only the tracks handed over are cleared: a track marked meanwhile
    // waits for the next hand-over instead of being lost.
    PhysicalChannelMask old = changedTracks.load(std::memory_order_relaxed);
    PhysicalChannelMask rest;
    do {
        rest = PhysicalChannelMask(old.Mask(0) & ~changed.Mask(0), old.Mask(1) & ~changed.Mask(1));
    } while (!changedTracks.compare_exchange_weak(old, rest, std::memory_order_relaxed));
}

// ---- the asynchronous clip table ----------------------------------------------

namespace {
bool ValidClip(int track, int clip) { return track >= 0 && track < 48 && clip >= 0 && clip < Controller::kAsyncClips; }
}  // namespace

void Controller::AddAsyncClip(int track, int clip, SampleNumber start, SampleNumber end)
{
    if (!ValidClip(track, clip)) {
        RTXDebug::Printf("AddAsyncClip: track %d clip %d ignored\n", track, clip);
        return;
    }
    asyncClips[track][clip][0] = start;
    asyncClips[track][clip][1] = end;
}

SampleNumber Controller::AsyncClipStart(int track, int clip) const
{
    return ValidClip(track, clip) ? asyncClips[track][clip][0] : SampleNumber::Invalid();
}

SampleNumber Controller::AsyncClipEnd(int track, int clip) const
{
    return ValidClip(track, clip) ? asyncClips[track][clip][1] : SampleNumber::Invalid();
}
