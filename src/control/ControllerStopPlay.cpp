// Controller: the three transport keys. Stop (now or at a position), play
// (start, change direction, punch out, a delayed go or a go on a video
// frame), record (start, punch in, or arm an automatic punch between the
// mark points), the arm command that turns a change of transport state
// into a punch-in or punch-out, and the three engine wrappers that pass
// one engine operation to the linked units first. All run on the
// controller task; the engine's sync slave calls the wrappers from inside
// the heartbeat, also on the controller task.
#include <cstdint>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/UserInterface.h"
#include "remote/link/RovazUriz.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

constexpr unsigned long kNow = 0xFFFFFFFFul;
// The highest project rate the disk mirror can carry.
constexpr long kMirrorMaxRate = 96000;
// Shortest auto-punch range, milliseconds: standalone and on a link master.
constexpr unsigned kMinPunchMs = 200;
constexpr unsigned kMinPunchMsMaster = 600;
// Heartbeats the autopunch range warning shows.
constexpr int kRangeWarningTicks = 30;
// Frames ahead of a go on a video frame: standalone, on a broadcasting
// link master, and for record with auto punch there.
constexpr int kVideoFrames = 5;
constexpr int kVideoFramesMaster = 6;
constexpr int kVideoFramesMasterPunch = 8;
// Seconds the master waits for its slaves after a stop: from wind, else.
constexpr int kSlaveWaitWind = 6;
constexpr int kSlaveWaitStop = 120;
// Sync selections that never make play or record wait for a lock:
// timecode, MIDI time code and the link master's realignment.
bool NeverWaitsForLock(int selection) { return selection == 1 || selection == 2 || selection == 8; }
// The sync lock word: bits 0-1 the reference (1 not locked), bits 2-3 the
// chase (8 locked).
bool ReferenceUnlocked(int lockWord) { return (lockWord & 3) == 1; }
bool ChaseLocked(int lockWord) { return (lockWord & 0xC) == 8; }

RovazUriz *Link() { return theRovazUriz; }
bool IsMaster() { return theRovazUriz && theRovazUriz->IsMaster(); }
bool IsBroadcastMaster() { return IsMaster() && theRovazUriz->IsBroadcastMode(); }
bool IsBroadcastSlave() { return theRovazUriz && theRovazUriz->IsSlave() && theRovazUriz->IsBroadcastMode(); }

SampleNumber CueBoundary(SampleNumber p, int kind) { return theAudio ? theAudio->CueBoundary(p, kind) : p; }

bool SonyEnabled() { return theSonyTransceiver && theSonyTransceiver->IsEnabled(); }

// Whether the present command runs on behalf of the 9-pin machine control:
// its transport, and the engine callbacks' own stops and locates, raise the
// count around the command, so these do not put the 9-pin port into local
// override as a stop from this unit's keys does.
bool CalledFromMachineControl() { return SONY_CalledFromMachCtrl.load(std::memory_order_relaxed) > 0; }

// Sends the automatic mark point parked while a transport operation held
// the link's block flag (link parameter 22), then clears the parking.
void SendParkedMark()
{
    RovazUriz *link = Link();
    if (!link)
        return;
    if (link->AutoMarkInOutPendingFlag())
        link->SetParameterSampleNumber(22, link->AutoMarkInOutSampleCount(),
                                       (unsigned long)link->AutoMarkInOutLocatePointID(),
                                       (unsigned long)link->AutoMarkInOutLocatePointType(), nullptr);
    link->AutoMarkInOutReset();
}

void BlockAutoMarks()
{
    if (RovazUriz *link = Link())
        link->AutoMarkInOutBlockFlag(1);
}

}  // namespace

// ---- capability and arm command ------------------------------------------------

bool Controller::CheckCapabilities(int show)
{
    if (!FileSystem::MirrorActive() || !song || song->SampleRate() <= kMirrorMaxRate)
        return false;
    if (show && theUserInterface)
        theUserInterface->Message("DISK MIRROR CANT", "PLAY OVER 96KHZ ", 0);
    return true;
}

err::Code Controller::SendArmCommand(int force)
{
    if (!theRI8)
        return err::NoError;
    StateType now = State();
    PhysicalChannelMask armed = ArmMask();
    PhysicalChannelMask record = now == Recording ? armed : PhysicalChannelMask();
    PhysicalChannelMask monitor = armed;
    if (now == Shuttling || now == Jogging || (now == Playing && Prefs()->AutoInputFlag()))
        monitor = PhysicalChannelMask();
    if (Prefs()->MuteIOOnStopFlag())
        force = 1;
    // Without a reference the inputs would be heard off-speed: mute only.
    if (ReferenceUnlocked(SyncLockFlag()) && !NeverWaitsForLock(theRI8->GetSynchronizer()))
        return theRI8->MonitorMute(0);
    if (record != theRI8->ArmMask() || monitor != theRI8->MonitorMask() || force)
        return theRI8->Arm(record, monitor, SampleNumber::Immediate());
    return err::NoError;
}

void Controller::ResetTransport()
{
    ShuttleFlag(0);
    JogFlag(0);
    CycleFlag(0, nullptr);
}

long long Controller::CycleEndMargin() const
{
    long long xfadeMs = system && system->NPE() ? system->NPE()->PlayXfadeTime() : 0;
    long long margin = (long long)SampleRate() * xfadeMs / 1000 + 1200;
    return margin < 1360 ? 1360 : margin;
}

// ---- stop ----------------------------------------------------------------------

err::Code Controller::NoEngine(const char *command)
{
    RTXDebug::Printf("%s: no audio engine\n", command);
    return err::Failed;
}

err::Code Controller::DoStop(int stopClips)
{
    if (song && song->AsynchronousPlayback() && stopClips) {
        PhysicalChannelMask clips = AsyncClipMask();
        if (!clips.IsZero())
            // The clips stop before the transport does, best effort: the stop follows either way.
            (void)DoStopAsynchronousClip(&clips);
    }
    SampleNumber now = SampleNumber::Immediate();
    return DoStopAt(&now);
}

namespace {

// An auto punch waits for its mark-in: this unit's blinking record lights,
// and on a broadcasting master the slaves' too.
int AutoPunchPending(const Controller &c)
{
    if (!c.Prefs()->AutoPunchFlag())
        return 0;
    if (IsBroadcastMaster())
        return c.BlinkRecordFlag() && theRovazUriz->CombinedSlaveBlinkRecordFlag() ? 1 : 0;
    return c.BlinkRecordFlag() ? 1 : 0;
}

bool Before(SampleNumber a, SampleNumber b) { return !a.IsInvalid() && !b.IsInvalid() && a.Sample() < b.Sample(); }

// A stop from record ends the takes before the cards stop: the recording
// tracks leave record at once, as a punch-out by PLAY takes them out, and
// stay monitored as the stopped state's arm command leaves them. Their
// record streams then get the punch-out, the last clusters and finish their
// files, and the engine's stop waits for that. A pause alone would keep the
// takes open for a resume.
void PunchOutForStop(PhysicalChannelMask armed)
{
    if (theRI8->ArmMask().IsZero())
        return;
    RTXDebug::Printf("***STOP: punching out tracks %06lx %06lx\n", theRI8->ArmMask().Mask(1) & 0xFFFFFF,
                     theRI8->ArmMask().Mask(0) & 0xFFFFFF);
    PrintError(theRI8->Arm(PhysicalChannelMask(), armed, SampleNumber::Immediate()), "Engine Arm");
}

// Before anything has located the transport since start-up (no project
// was loaded, no locate asked), the cards stand at their power-on position
// and the track buffers hold no play lists: a take recorded from there
// reports clusters with no samples in them. The first start from stop on
// the hardware locates to the controller's position first, as any locate
// would.
err::Code LocateBeforeFirstStart(SampleNumber at)
{
    if (!theRI8->IsReal() || (long long)theRI8->CueSample() != 0)
        return err::NoError;
    RTXDebug::Printf("***First start since start-up: locating to %09llx\n", (long long)at);
    return theRI8->Cue(at);
}

}  // namespace

// Step 1: an asynchronous project's synchronous tracks may take the stop;
// true when they did.
bool Controller::StopSynchronousPart(SampleNumber *at)
{
    SampleNumber p = SampleNumber::Invalid();
    if (State() == Winding)
        p = CueBoundary(at->IsImmediate() ? CurSample() : *at, 0);
    if (!StopSynchronousTracks(p))
        return false;
    if (slaveChaseFlag)
        // The chase switch is a setting: its answer changes nothing this step does next.
        (void)DoQuickSlaveChaseFlag(0);
    if (State() == Winding) {
        RTXDebug::Printf("***STOP: Async playing, state is FASTWIND -> Set State to PLAY\n");
        State(Playing, 0);
    }
    return true;
}

// Steps 2 to 7: the 9-pin master's local override, the shuttle or jog
// brought to rest. The state the stop leaves.
Controller::StateType Controller::PrepareStop()
{
    lostSyncRecordingFlag = 0;
    if (!CalledFromMachineControl() && SonyEnabled())
        theSonyTransceiver->LocalOverride(1);
    const StateType stopPrev = State();
    if (IsBroadcastMaster() && shuttleSpeed != 0 && (stopPrev == Shuttling || stopPrev == Jogging)) {
        int freq = MORVA_timerFreq.load(std::memory_order_relaxed);
        RTXTask::Sleep(freq > 0 ? int(MORVA_mvlinkJogTick) * RTXSystem::kTicksPerSecond / freq : 0);
        // Bringing the shuttle to rest is best effort: the stop follows either way.
        (void)DoShuttleToSeekSpeed(0, kNow);
        RTXTask::Sleep(29);
        RTXDebug::Printf("DoStop: stl speed=%08x cur=%09llx\n", unsigned(shuttleSpeed), (long long)CurSample());
    }
    if (stopPrev == Shuttling || stopPrev == Jogging) {
        // Bringing the shuttle to rest is best effort: the stop follows either way.
        (void)DoShuttleToSeekSpeed(0, kNow);
        RTXTask::Sleep(9);
        RTXDebug::Printf("DoStop: ***Exiting Jog, so force Forward\n");
    }
    return stopPrev;
}

// Steps 8 to 12, under the link block: the transport flags cleared; 1 in
// *relocate when a play or a cycle asks for the position to be reloaded.
void Controller::ClearStopFlags(SampleNumber *at, int *relocate)
{
    if (asyncPausedFlag)
        *at = SampleNumber::Immediate();
    JogFlag(0);
    ShuttleFlag(0);
    if (calledFromPlay) {
        *relocate = 1;
        calledFromPlay = 0;
    } else {
        CycleFlag(0, relocate);
    }
    cycleTurnPoint = SampleNumber::Invalid();
    blinkRecordFlag = 0;
    syncShuttleFlag = 0;
}

// Step 13: a wind cues to the stop point, a running transport pauses
// there (a recording punched out first). The engine's result.
err::Code Controller::HaltTransport(SampleNumber *at, StateType stopPrev)
{
    err::Code result = err::NoError;
    StateType now = State();
    if (now == Winding) {
        SampleNumber p = at->IsImmediate() ? CurSample() : *at;
        State(Stopped, 1);
        result = theRI8->Cue(CueBoundary(p, 0));
    } else if (now != Stopped || theRI8->DelayedGoFlag()) {
        RTXDebug::Printf("***STOP EXEC: Current=%09llx stop=%09llx state=%d\n", (long long)CurSample(), (long long)*at,
                         int(now));
        if (now == Recording)
            PunchOutForStop(ArmMask());
        result = theRI8->Pause(*at, 1);
        syncJogFlag = 0;
        if (RovazUriz *link = Link())
            link->AutoMarkInOutPrevState(int(PrevState()));
        State(Stopped, 1);
        AutoMarkOut(CurSample());
        if (stopPrev == Recording) {
            long long xfadeMs = system && system->NPE() ? system->NPE()->PlayXfadeTime() : 0;
            RTXTask::Sleep(int(xfadeMs * RTXSystem::kTicksPerSecond / 1000 + 1));
        }
    }
    return result;
}

// Step 16: the undo record a broadcasting master sent for an auto punch.
void Controller::SettleBroadcastRecord(int punchPending)
{
    RovazUriz *link = Link();
    if (!link)
        return;
    SampleNumber cur = CurSample();
    const bool ownArmed = ArmMask().Mask(0) != 0;
    const bool beforeIn = Before(cur, MarkIn());
    if (link->IsMaster() && link->UnconsumedBroadcastRecord() && punchPending && beforeIn &&
        link->CombinedSlaveTracksArmedFlag() && !ownArmed) {
        link->ConsumeBroadcastRecord();
    } else if (IsBroadcastSlave() && punchPending && beforeIn && !ownArmed) {
        link->ConsumeBroadcastRecord();
        RTXDebug::Printf("DoStop: master cancelled the auto punch, undo record consumed\n");
    } else if (!theRI8->IsNewRegions() && link->UnconsumedBroadcastRecord()) {
        // The edit framework opens the undo step for the record when
        // it is present; the record is consumed either way.
        link->ConsumeBroadcastRecord();
    }
}

// Steps 18 to 23: the slaves waited for, the position reloaded, the parked
// mark sent, the tracks redrawn and the save volume closed on a clean stop.
void Controller::FinishStop(StateType stopPrev, err::Code result, int relocate)
{
    if (!((stopPrev == Shuttling || stopPrev == Jogging) && result == 0))
        if (RovazUriz *link = Link())
            link->WaitForSlaves(stopPrev == Winding ? kSlaveWaitWind : kSlaveWaitStop, 0);
    // The locate stops again; a stop inside the relocation does not relocate
    // a second time.
    if (relocate && !relocating) {
        relocating = 1;
        SampleNumber cur = CurSample();
        // A locate that fails leaves the position where it was; this step goes on from there.
        (void)DoGotoSample(&cur, 0);
        relocating = 0;
    }
    SendParkedMark();
    if (song && song->AsynchronousPlayback())
        (void)ResetSynchronousTracks();  // answers err::NoError
    if (theGrafix)
        theGrafix->ChangeTracks(LogicalChannelMask::AllTracks());

    // Record recovery: a clean stop closes the save volume.
    if (MORVA_useCFTFlag && DirtyMask() == 0 && DoPlayOpenVol() && !MORVA_stressFlag) {
        if (FileVolume *save = theRI8->SaveVolume())
            save->CloseForCFT();
        DoPlayOpenVol(false);
        RTXDebug::Printf("CFT: DoStop closing the volume\n");
    }
}

// A broadcast master's card that heard the master's own timed stop after
// the stop sample had passed (a loaded host) leaves the master beyond where
// its slaves rest: it goes back to where the pause would have left it, as a
// late slave does. Inside the link block: the slaves are told nothing.
void Controller::BackToLinkedStop(SampleNumber at, StateType stopPrev)
{
    if (!IsBroadcastMaster() || (stopPrev != Playing && stopPrev != Recording))
        return;
    if (at.IsInvalid() || at.IsImmediate() || !(at < SampleNumber::BeyondEndOfTime()) || Direction() != 1)
        return;
    SampleNumber rest = theAudio ? theAudio->PauseBoundary(at) : at;
    if (CurSample() <= rest)
        return;
    RTXDebug::Printf("MLNK: Own stop came late, back to %09llx\n", (long long)rest);
    // A locate that fails leaves the position where it was.
    (void)DoGotoSample(&rest, 0);
}

err::Code Controller::DoStopAt(SampleNumber *target)
{
    if (!theRI8)
        return NoEngine("DoStop");
    SampleNumber immediate = SampleNumber::Immediate();
    SampleNumber *at = target ? target : &immediate;
    if (song && song->AsynchronousPlayback() && StopSynchronousPart(at))
        return err::NoError;

    const int outerStop = calledFromStop.exchange(1);
    const StateType stopPrev = PrepareStop();
    const int punchPending = AutoPunchPending(*this);
    RTXDebug::Printf("***Stopped--turning off record-on-chase\n");
    recordOnChasePendingFlag = 0;
    int relocate = 0;
    err::Code result = err::NoError;

    RTXDebug::Printf("***STOP SEND: Current = %09llx, stop  = %09llx\n", (long long)CurSample(), (long long)*at);
    if (RovazUriz *link = Link())
        link->SynchronousStop(at);
    {
        RovazUrizBlock block;
        BlockAutoMarks();
        ClearStopFlags(at, &relocate);
        result = HaltTransport(at, stopPrev);
        BackToLinkedStop(*at, stopPrev);
        // A chase the 9-pin master does not own ends with the stop.
        if (slaveChaseFlag && (!SonyEnabled() || theSonyTransceiver->LocalOverride()))
            // The chase switch is a setting: its answer changes nothing this step does next.
            (void)DoSlaveChaseFlag(0);
        // What a recording left is taken into the song, and the play
        // position reloaded from it.
        if (stopPrev == Recording)
            relocate = 1;
        if (theRI8->IsNewRegions()) {
            relocate = 1;
            AsyncNewRegions();
        }
        SettleBroadcastRecord(punchPending);
    }
    FinishStop(stopPrev, result, relocate);
    calledFromStop.store(outerStop);
    return result;
}

// ---- play ----------------------------------------------------------------------

void Controller::OpenSaveVolumeForRecovery(const char *line)
{
    if (!MORVA_useCFTFlag || DoPlayOpenVol() || MORVA_stressFlag)
        return;
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    // Without a save volume there is nothing to mirror.
    if (!save)
        return;
    save->OpenForCFT();
    DoPlayOpenVol(true);
    RTXDebug::Printf("%s\n", line);
}

err::Code Controller::FrameBoundaryStart(int goDirection, unsigned long *startCounter, int frames)
{
    SampleNumber cur = CurSample();
    err::Code result = theRI8->GetFrameBoundary({.direction = goDirection,
                                                 .startSample = cur,
                                                 .frameReference = kNow,
                                                 .commandCount = kNow,
                                                 .frameDelay = frames},
                                                startCounter);
    if (result != 0)
        return result;
    SampleNumber p = cur;
    if (theAudio)
        theAudio->AdjustCueAndGoBoundary(&p, startCounter, 0);
    if (p.Sample() != cur.Sample()) {
        unsigned short slipValue = 0;
        result = DoSlipDelta(int32_t(uint32_t(p.Sample() - cur.Sample())), goDirection, &slipValue);
    }
    return result;
}

// A play from any state but record: a cycle ends (its pause point moved
// to the end), a theatre-mode project pauses at the next locate point.
// True when the transport must start again.
bool Controller::PrepareRestart(int goDirection)
{
    bool restart = State() != Playing || ChaseLocked(SyncLockFlag());
    if (cycleFlag) {
        RTXDebug::Printf("***Turning off cycle***\n");
        SampleNumber p(theRI8->LastValidSample().Sample() - CycleEndMargin());
        // The pause point only tells the engine where to stop: if refused, the transport plays on.
        (void)DoPauseRI8(&p, 0);
        int relocate = 0;
        CycleFlag(0, &relocate);
        if (relocate) {
            restart = true;
            calledFromPlay = 1;
        }
        cycleTurnPoint = SampleNumber::Invalid();
    }
    if (song && song->TheatreModeAction() && goDirection == 1 && cycleTurnPoint.IsInvalid()) {
        SampleNumber p = SampleNumber::Invalid();
        // Without a next point the position stays invalid, which the code below checks.
        (void)DoNextLocPoint(&p, 1, 0);
        RTXDebug::Printf("***Pausing at next locate: %09llx\n", (long long)p);
        if (!p.IsInvalid()) {
            SampleNumber end = ApplyPostRoll(p);
            // The pause point only tells the engine where to stop: if refused, the transport plays on.
            (void)DoPauseRI8(&end, 0);
        }
    }
    return restart;
}

// An immediate start: without the sync reference the transport stops
// instead (*stopped true, the stop's result); a restart stops first; on
// video sync the start waits for a frame boundary. The failure or 0.
err::Code Controller::PrepareImmediateStart(int goDirection, unsigned long *startCounter, bool restart, bool *stopped)
{
    const int selection = theRI8->GetSynchronizer();
    RTXDebug::Printf("DoPlay: currentSync=%d lockFlag=%d\n", selection, SyncLockFlag());
    if (!NeverWaitsForLock(selection) && ReferenceUnlocked(SyncLockFlag())) {
        *stopped = true;
        return DoStop(0);
    }
    if (restart)
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStop(0);
    OpenSaveVolumeForRecovery("CFT: DoPlay opening the volume");
    if (selection == 3 && State() != Playing && State() != Recording && !(song && song->VariSpeedFlag())) {
        err::Code result =
            FrameBoundaryStart(goDirection, startCounter, IsBroadcastMaster() ? kVideoFramesMaster : kVideoFrames);
        if (result != 0) {
            RTXDebug::Printf("DoPlay::Failed GetFrameBoundary\n");
            return result;
        }
    }
    return err::NoError;
}

// A punch-out by PLAY: the arm command of the play state takes the tracks
// out of record.
void Controller::PunchOutToPlay()
{
    const int punchPending = AutoPunchPending(*this);
    if (RovazUriz *link = Link())
        link->AutoMarkInOutPreOrPostAutoPunchFlag(punchPending);
    PrintError(theRI8->CancelAutoPunch(), "Engine CancelAutoPunch");
    blinkRecordFlag = 0;
    State(Playing, 1);
    AutoMarkOut(CurSample());
    RovazUriz *link = Link();
    if (link && link->IsMaster() && link->UnconsumedBroadcastRecord() && punchPending &&
        Before(CurSample(), MarkIn()) && link->CombinedSlaveTracksArmedFlag() && ArmMask().Mask(0) == 0)
        link->ConsumeBroadcastRecord();
}

// The start under the link block: a punch-out from record, or the
// transport started again. The engine's result.
err::Code Controller::GoUnderLink(int goDirection, unsigned long startCounter, bool restart)
{
    err::Code result = err::NoError;
    if (RovazUriz *link = Link())
        link->SynchronousPlay(goDirection, &startCounter, abortRecordFlag);
    RovazUrizBlock block;
    BlockAutoMarks();
    Direction(goDirection);
    syncShuttleFlag = 0;
    if (State() == Recording) {
        PunchOutToPlay();
    } else if (restart) {
        if (startCounter == kNow) {
            State(Playing, 1);
        } else if (State() != Stopped) {
            RTXDebug::Printf("DoPlay: Switch to PAUSE from state=%d for delayed go's\n", int(State()));
            State(Stopped, 0);
        }
        result = LocateBeforeFirstStart(CurSample());
        if (result == 0)
            result = theRI8->Go(Direction(), startCounter);
    }
    return result;
}

err::Code Controller::DoPlay(int goDirection, unsigned long startCounter)
{
    if (!theRI8)
        return NoEngine("DoPlay");
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T PLAY at this sample rate\n");
        return err::CommandRefused;
    }
    if (song && song->AsynchronousPlayback() && !reallyPlayIMeanIt) {
        // While clips play, a play brings the stopped synchronous tracks
        // back in instead of starting the transport again.
        if (State() == Winding)
            PrintError(DoStop(0), "DoStop");
        if (StartSynchronousTracks()) {
            Direction(goDirection);
            return err::NoError;
        }
    }
    bool restart = goDirection != theRI8->GetDirection();
    if (State() != Recording && PrepareRestart(goDirection))
        restart = true;
    if (startCounter == kNow) {
        bool stopped = false;
        err::Code result = PrepareImmediateStart(goDirection, &startCounter, restart, &stopped);
        if (stopped || result != 0)
            return result;
    }
    theRI8->IsMultiProcessorUnaligned();
    err::Code result = GoUnderLink(goDirection, startCounter, restart);
    SendParkedMark();
    calledFromPlay = 0;
    return result;
}

// ---- record --------------------------------------------------------------------

err::Code Controller::DoRecord(unsigned long startCounter)
{
    if (!theRI8)
        return NoEngine("DoRecord");
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T RECORD at this sample rate\n");
        return err::CommandRefused;
    }
    if (err::Code refused = CheckAutoPunchRange())
        return refused;
    if (err::Code refused = CheckRecordRoom())
        return refused;
    if (startCounter == kNow) {
        err::Code early = err::NoError;
        if (PrepareRecordNow(&startCounter, &early))
            return early;
    }
    theRI8->IsMultiProcessorUnaligned();
    const err::Code result = RecordUnderLink(startCounter);
    SendParkedMark();
    return result;
}

// An auto punch whose range is too short, or which starts too close to a
// mark, is refused before anything moves.
err::Code Controller::CheckAutoPunchRange()
{
    const SampleNumber in = MarkIn();
    const SampleNumber out = MarkOut();
    const SampleNumber cur = CurSample();
    if (!Prefs()->AutoPunchFlag() || in.IsInvalid() || out.IsInvalid() || out.Sample() <= in.Sample())
        return err::NoError;
    const unsigned minimum = IsMaster() ? kMinPunchMsMaster : kMinPunchMs;
    const unsigned long long rangeMs = (unsigned long long)(out.Sample() - in.Sample()) * 1000 / SampleRate();
    const bool beforeIn = Before(cur, in);
    if (beforeIn && rangeMs < minimum) {
        RTXDebug::Printf("DoRecord: autopunch range too small (%llu ms)\n", rangeMs);
        AutopunchRangeWarning(kRangeWarningTicks);
        return err::CommandRefused;
    }
    if ((State() == Playing || State() == Recording) && beforeIn && !IsPunchingAllowed(kMarkIn, minimum)) {
        RTXDebug::Printf("DoRecord: too close to mark in\n");
        return err::CommandRefused;
    }
    if (!cur.IsInvalid() && in.Sample() <= cur.Sample() && cur.Sample() <= out.Sample() &&
        !IsPunchingAllowed(kMarkOut, minimum)) {
        RTXDebug::Printf("DoRecord: too close to mark out\n");
        AutopunchRangeWarning(kRangeWarningTicks);
        return err::CommandRefused;
    }
    return err::NoError;
}

// Room to record, checked before anything moves or the linked units hear
// of it: a unit that cannot record must not send its slaves into record
// and then report success.
err::Code Controller::CheckRecordRoom()
{
    if (theRI8->LeastRecSeconds(ArmMask()) == 0) {
        RTXDebug::Printf("DoRecord: no recording time left on the armed tracks\n");
        return err::DiskFull;
    }
    if (RTXMemory::AvailableMemory() / 1024 < (uint64_t)(int32_t)MORVA_lowMemLimit) {
        RTXDebug::Printf("DoRecord: free memory below the low-memory limit\n");
        return err::NoMemory;
    }
    return err::NoError;
}

// A record that starts now: waits for a chase, stops on an unlocked
// reference, opens the save volume and finds the video frame to start on.
// True when the command ends here, with *result its answer.
bool Controller::PrepareRecordNow(unsigned long *startCounter, err::Code *result)
{
    if (slaveChaseFlag && !ChaseLocked(SyncLockFlag())) {
        recordOnChasePendingFlag = 1;
        RTXDebug::Printf("Will record when chasing timecode...\n");
        return true;
    }
    const int selection = theRI8->GetSynchronizer();
    if (!NeverWaitsForLock(selection) && ReferenceUnlocked(SyncLockFlag())) {
        // Without a reference the record does not start: the stop's own
        // answer is not the record's.
        (void)DoStop(0);
        return true;
    }
    if (State() != Playing && State() != Recording) {
        // The record starts from a stopped transport whatever the stop answered.
        (void)DoStop(0);
    }
    OpenSaveVolumeForRecovery("CFT: DoRecord opening the volume");
    if (selection == 3 && State() != Playing && State() != Recording && !(song && song->VariSpeedFlag())) {
        int frames = kVideoFrames;
        if (IsBroadcastMaster())
            frames = Prefs()->AutoPunchFlag() ? kVideoFramesMasterPunch : kVideoFramesMaster;
        *result = FrameBoundaryStart(1, startCounter, frames);
        if (*result != err::NoError) {
            RTXDebug::Printf("DoRecord::Failed GetFrameBoundary\n");
            return true;
        }
    }
    return false;
}

// The record itself, told to the link first and run under its block: from
// play (forward only), in record (a punch), or from stop (the transport
// starts).
err::Code Controller::RecordUnderLink(unsigned long startCounter)
{
    err::Code result = err::NoError;
    const LogicalChannelMask armed = Physical2LogicalMask(ArmMask());
    if (RovazUriz *link = Link())
        link->SynchronousRecord(&startCounter, armed);
    RovazUrizBlock block;
    BlockAutoMarks();
    syncShuttleFlag = 0;
    switch (State()) {
    case Playing:
        // Reverse play does not record.
        if (theRI8->GetDirection() == 1) {
            StartRecord(armed);
            if (useSeamlessCycle) {
                SampleNumber p(ApplyPostRoll(cycleOut).Sample() - CycleEndMargin());
                // The pause point only tells the engine where to stop: if refused, the transport plays on.
                (void)DoPauseRI8(&p, 0);
                RTXDebug::Printf("***Starting Record, so stop Seamless Cycle at %09llx\n", (long long)p);
            }
        }
        break;
    case Recording: StartRecord(armed); break;
    default:
        Direction(1);
        result = LocateBeforeFirstStart(CurSample());
        if (result != err::NoError)
            break;
        StartRecord(armed);
        result = theRI8->Go(1, startCounter);
        break;
    }
    return result;
}

void Controller::StartRecord(LogicalChannelMask armed)
{
    const SampleNumber in = MarkIn();
    const SampleNumber out = MarkOut();
    const SampleNumber cur = CurSample();
    const bool autoPunch = Prefs()->AutoPunchFlag() != 0;
    const bool rangeValid = !in.IsInvalid() && !out.IsInvalid() && out.Sample() > in.Sample();
    const bool pendingPunch = autoPunch && rangeValid && Before(cur, in);
    const bool inside = !cur.IsInvalid() && !in.IsInvalid() && !out.IsInvalid() && in.Sample() <= cur.Sample() &&
                        cur.Sample() <= out.Sample();
    const bool outside = autoPunch && !inside;
    RovazUriz *link = Link();
    const bool ownTracks = armed.Mask(0) != 0;
    const bool somethingToRecord =
        ownTracks || (link && (link->CombinedSlaveTracksArmedFlag() || link->UnconsumedBroadcastRecord())) ||
        (CalledFromMachineControl() && SonyEnabled());
    if (trackSoloFlag || !somethingToRecord || !theRI8->MountedFlag()) {
        // The transport plays instead; the reason is what the user hears.
        if (ownTracks && !theRI8->MountedFlag())
            RTXDebug::Printf("CAN'T RECORD: no recording volume is mounted; playing instead\n");
        else if (ownTracks && trackSoloFlag)
            RTXDebug::Printf("CAN'T RECORD in track solo; playing instead\n");
        State(Playing, 1);
        return;
    }
    // The tracks that go on monitoring after the punch-out.
    const PhysicalChannelMask keep = Prefs()->AutoInputFlag() ? PhysicalChannelMask() : ArmMask();
    if (pendingPunch) {
        blinkRecordFlag = 1;
        if (ownTracks) {
            PrintError(theRI8->PunchIn(ArmMask(), in), "Engine PunchIn");
            PrintError(theRI8->PunchOut(keep, out), "Engine PunchOut");
        }
        FollowAutoPunch(in, out);
        // The arm command goes out in play; the state shows record with
        // blinking lights until the punch-in.
        State(Playing, 1);
        State(Recording, 0);
        return;
    }
    if (!outside) {
        FollowOverviewIndex(cur);
        State(Recording, 1);
        AutoMarkIn(cur);
        if (autoPunch && inside && IsPunchingAllowed(kMarkOut, kMinPunchMs))
            PrintError(theRI8->PunchOut(keep, out), "Engine PunchOut");
        return;
    }
    State(Playing, 1);
}

// ---- engine wrappers -------------------------------------------------------------

err::Code Controller::DoPauseRI8(SampleNumber *at, int stop)
{
    if (!theRI8)
        return NoEngine("DoPauseRI8");
    SampleNumber p = at ? *at : SampleNumber::Immediate();
    if (calledFromStop.load() && p.IsImmediate()) {
        RTXDebug::Printf("***DoPauseRI8: Already stopped!\n");
        return err::NoError;
    }
    const bool async = song && song->AsynchronousPlayback();
    if (async && stop && StopSynchronousTracks(SampleNumber::Invalid()))
        return err::NoError;
    if (RovazUriz *link = Link())
        link->PauseRI8(p, stop);
    err::Code result = slaveChaseFlag ? theRI8->PauseAndWait(p) : theRI8->Pause(p, stop);
    if (async && stop) {
        if (State() != Stopped)
            State(Stopped, 1);
        (void)ResetSynchronousTracks();  // answers err::NoError
    }
    return result;
}

err::Code Controller::DoStartRI8(int goDirection, unsigned long startCounter)
{
    if (!theRI8)
        return NoEngine("DoStartRI8");
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T START RI8 at this sample rate\n");
        return err::CommandRefused;
    }
    if (RovazUriz *link = Link())
        link->StartRI8(goDirection, startCounter);
    if (startCounter != kNow && State() != Stopped) {
        RTXDebug::Printf("DoStartRI8: Switch to PAUSE from state=%d for delayed go's\n", int(State()));
        State(Stopped, 0);
    }
    return theRI8->Go(goDirection, startCounter);
}

err::Code Controller::DoCueRI8(SampleNumber *at)
{
    if (!theRI8)
        return NoEngine("DoCueRI8");
    SampleNumber p = at ? *at : CurSample();
    if (RovazUriz *link = Link())
        link->CueRI8(p);
    if (State() == Winding)
        State(Stopped, 0);
    err::Code result = theRI8->Cue(p);
    if (RovazUriz *link = Link())
        link->WaitForSlaves(kSlaveWaitWind, 0);
    return result;
}
