// Controller: the heartbeat (DoTick), its automatic save, the 9-pin slip
// speed step and the idle reset.
//
// The heartbeat runs on the controller task between commands, so it touches
// the controller's state without a lock; each step is a few flag tests
// unless its condition holds. Its memory from one heartbeat to the next is
// the controller's `heartbeat` record, so every controller starts afresh.
#include <cmath>
#include <cstdlib>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "control/KeylogManager.h"
#include "control/MacroManager.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/LongOpBlock.h"
#include "panel/UserInterface.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"

namespace {

// The sync-source code of video reference.
constexpr int kVideoSynchronizer = 3;
// Chase bits of the sync lock word: chasing, chase locked.
constexpr int kChaseBits = 0x4 | 0x8;
// The trigger search runs on every tenth waiting heartbeat, the slow light
// refresh on every fiftieth.
constexpr int kTriggerPollEvery = 10;
constexpr int kSlowLightEvery = 50;
// Slip steps keep this far apart; after a delayed go, none for this long
// while chasing or on video sync.
constexpr long long kSlipSpacingUs = 250000;
constexpr long long kSlipAfterGoUs = 83333;
// The mute around a slip step.
constexpr unsigned long kSlipMuteUs = 500000;
// Tracks 1 to 24 of a mask: its first word.
constexpr int kLowWord = 0;

std::mutex peersMutex;
Controller::IdlePeers idlePeers;  // guarded by peersMutex

int ArchiverState()
{
    std::lock_guard<std::mutex> g(peersMutex);
    return idlePeers.archiverState ? idlePeers.archiverState() : 0;
}

int NetworkCanSaveState()
{
    std::lock_guard<std::mutex> g(peersMutex);
    return idlePeers.networkCanSaveState ? idlePeers.networkCanSaveState() : 1;
}

bool TopIsMainDialog()
{
    UserInterface *ui = theUserInterface;
    return !ui || ui->RootDialogOnTop();
}

bool IsBroadcastMaster() { return theRovazUriz && theRovazUriz->IsMaster() && theRovazUriz->IsBroadcastMode(); }

// The frame step toward a 9-pin slip speed of magnitude `magnitude` at rate
// `rate`: the first row that holds wins. Each threshold is the rate times
// the factor (in hundredths), truncated; integer arithmetic keeps 1.2 x R
// exactly at its threshold ("above" fails there).
int SlipFrameStep(long magnitude, unsigned long rate)
{
    struct Row {
        long hundredths;
        bool above;
        int step;
    };
    static constexpr Row kRows[] = {
        {150, true, 4},  {133, true, 3},  {120, true, 2},  {100, true, 1},
        {50, false, -4}, {66, false, -3}, {80, false, -2}, {100, false, -1},
    };
    for (const Row &row : kRows) {
        long threshold = long((long long)rate * row.hundredths / 100);
        if (row.above ? magnitude > threshold : magnitude < threshold)
            return row.step;
    }
    return 0;
}

}  // namespace

void Controller::Peers(IdlePeers peers)
{
    std::lock_guard<std::mutex> g(peersMutex);
    idlePeers = std::move(peers);
}

int Controller::FullIdleDelay() const { return Prefs()->SaveStateDelay() * MORVA_timerFreq.load(); }

err::Code Controller::DoTick()
{
    AssertOnTask();
    tickCount.fetch_add(1, std::memory_order_relaxed);
    RI8 *engine = theRI8;

    // 1. Record space: nothing left on the recording tracks.
    if (State() == Recording && engine && engine->LeastRecSeconds(engine->ArmMask()) == 0)
        AsyncOutOfSpace();
    // The record time of the armed tracks, published for the network poll.
    {
        char text[SampleCounter::kTextSize] = "";
        int value = 0;
        (void)FormatRecordTime(0, ArmMask(), text, &value);
        recordTimeValue.store(value, std::memory_order_relaxed);
    }
    // 2. The engine's tick, and with it the synchroniser.
    if (engine)
        PrintError(engine->Tick(), "Engine Tick");
    // 3. Chase lost: neither chasing nor chase locked any more.
    if (slaveChaseFlag && !(SyncLockFlag() & kChaseBits))
        slaveChaseFlag = 0;
    // 4. and 5. Jog and shuttle.
    if ((jogFlag || syncJogFlag) && !syncShuttleFlag)
        JogTick();
    SyncShuttleTick();
    // 6. The 9-pin slip speed.
    int slipSpeed = theSonyTransport ? theSonyTransport->SlipSpeed() : 0;
    if (slipSpeed != 0 && State() == Playing)
        (void)SlipSpeedTick(slipSpeed, 1);  // a refused step is tried again on a later tick
    // 7. The audio mute's end.
    LiftTimedAudioMute();
    WindTick();                 // 8.
    AutoSaveTick();             // 9.
    ScreenTick();               // 10.
    SlippedTracksTick();        // 11.
    LinkAutopunchCancelTick();  // 12.
    LinkRecordFollowTick();     // 13.
    TriggerTick();              // 14.
    // 15. The slow refresh of the tracks-49-to-96 light.
    if (heartbeat.filter % kSlowLightEvery == 0 && tracks49_96Flag && IsCompactGroupingOnAndAllowed())
        Tracks49_96Light(0);
    ++heartbeat.filter;
    return err::NoError;
}

void Controller::WindTick()
{
    if (State() != Winding) {
        windTickCounter = 0;
        return;
    }
    WindSample();
    if (++windTickCounter >= MORVA_mvlinkJogTick)
        windTickCounter = 0;
}

// ---- the automatic save -----------------------------------------------------

// Non-zero while saving is not allowed: a delayed go, a dialog open, a sync
// jog, the engine or the network remote refusing; else the transport state
// (0 only when stopped).
bool Controller::SaveBlocked() const
{
    RI8 *engine = theRI8;
    if ((engine && engine->DelayedGoFlag()) || !TopIsMainDialog() || syncJogFlag ||
        (engine && !engine->CanSaveState()) || !NetworkCanSaveState())
        return true;
    return State() != Stopped;
}

// A blocked heartbeat clears the count-down; the first one after loads the
// full delay; later ones count down (appending the key log as keys come);
// the one that finds 0 saves whatever is dirty and loads the delay again.
void Controller::AutoSaveTick()
{
    int blocked = SaveBlocked();
    KeylogManager *keys = theKeylogManager;
    if (blocked) {
        idleCountDown.store(0, std::memory_order_relaxed);
    } else if (saveBlockedLatch) {
        idleCountDown.store(FullIdleDelay(), std::memory_order_relaxed);
    } else if (idleCountDown.load(std::memory_order_relaxed) != 0) {
        if (keys && keys->Active() && keys->Dirty() && AppendKeylog() != 0)
            RTXDebug::Printf("Controller::AppendKeylog:Problem appending Keylog!\n");
        idleCountDown.fetch_sub(1, std::memory_order_relaxed);
    } else {
        SaveIdleState();
        if (keys && keys->Active() && AppendKeylog() != 0)
            RTXDebug::Printf("Controller::AppendKeylog:Problem appending Keylog!\n");
        if (theMacroManager && theMacroManager->Dirty() && SaveMacros(1) != 0)
            RTXDebug::Printf("Controller::SaveMacros:Problem saving macros!\n");
        idleCountDown.store(FullIdleDelay(), std::memory_order_relaxed);
    }
    saveBlockedLatch = blocked;
}

// Saves the dirty state, unless this unit is a link slave that is not
// soloed (the master's save covers it). Chasing and the 9-pin override
// survive the save.
void Controller::SaveIdleState()
{
    RovazUriz *link = theRovazUriz;
    if (DirtyMask() == 0 || (link && link->IsSlave() && !link->IsSoloed()))
        return;
    BlinkOpBlock blink(nullptr, "  SAVING STATE  ");
    int wasChasing = slaveChaseFlag;
    int overrideWasOn = theSonyTransport ? theSonyTransport->Override() : 0;
    if (link)
        link->SaveState();
    {
        RovazUrizBlock block;
        // The save logs its own outcome and keeps the dirty marks it could not save; this step goes on.
        (void)DoSaveState(0);
    }
    if (link)
        link->WaitForSlaves(8, 0);
    if (wasChasing)
        // The chase switch is a setting: its answer changes nothing this step does next.
        (void)DoSlaveChaseFlag(1);
    if (!overrideWasOn && theSonyTransport)
        theSonyTransport->Override(0);
}

void Controller::ResetIdle()
{
    if (idleCountDown.load(std::memory_order_relaxed) != 0 && State() == Stopped)
        idleCountDown.store(FullIdleDelay(), std::memory_order_relaxed);
}

// ---- the screen -------------------------------------------------------------

// Any change of the position, the sync offset or the sync display, a busy
// unit or (with the error switch) engine errors keep the screen saver away;
// the busy indicator follows the busy value.
void Controller::ScreenTick()
{
    AssertOnTask();
    SampleNumber sample = CurSample();
    SampleNumber offset = song ? song->SyncOffset() : SampleNumber(0);
    int display = SyncDisplay();
    int busy = ShowWarningFlag() || ArchiverState() != 0 || !TopIsMainDialog() || LongOpBlock::TimerShowing() ? 1 : 0;
    bool errors = MORVA_errorFlag && theRI8 && theRI8->ErrorTotal() != 0;
    if (sample != heartbeat.lastCurSample || offset != heartbeat.lastCurOffset || display != heartbeat.lastCurDisplay ||
        heartbeat.longOpFlag || busy || errors) {
        if (theGrafix)
            theGrafix->ResetSaver();
        heartbeat.lastCurSample = sample;
        heartbeat.lastCurOffset = offset;
        heartbeat.lastCurDisplay = display;
    }
    if (theGrafix)
        theGrafix->ShowSystemDialog(busy);
    heartbeat.longOpFlag = busy;
}

void Controller::SlippedTracksTick()
{
    PhysicalChannelMask slipped;
    {
        // The slip dialog changes the song's slips under the slip semaphore.
        RTXSemaphoreBlock hold(slipSemaphore.get());
        if (song)
            for (int t = 0; t < 48; ++t)
                if (song->SlipSample(t) != 0)
                    slipped.SetTrack(t);
    }
    slippedTracksMask.store(slipped, std::memory_order_relaxed);
    SlipAudio();
}

// ---- the link's record bookkeeping -------------------------------------------

// A slave asked the broadcasting master to cancel the auto punch while
// recording: when nothing records and nothing blinks, or the blinking has
// no armed track behind it, the master drops back to play.
void Controller::LinkAutopunchCancelTick()
{
    RovazUriz *link = theRovazUriz;
    if (!link || !link->SlaveCancelledAutopunchFlag() || !IsBroadcastMaster() || !Prefs()->AutoPunchFlag() ||
        State() != Recording)
        return;
    bool armed = ArmMask().Mask(kLowWord) != 0 || link->CombinedSlaveTracksArmedFlag();
    bool recording = (theRI8 && theRI8->ArmMask().Mask(kLowWord) != 0) || link->CombinedSlaveRecordingFlag();
    bool blinking = blinkRecordFlag && link->CombinedSlaveBlinkRecordFlag();
    if ((recording || blinking) && !(blinking && !armed))
        return;
    RTXDebug::Printf("Controller::DoTick(): Master received slave request to cancel autopunch!\n");
    RTXDebug::Printf("Controller::DoTick(): blinkRecordFlag = %d\n", BlinkRecordFlag());
    RTXDebug::Printf("Controller::DoTick(): ANDED _blinkRecordFlag = %d\n", blinking ? 1 : 0);
    State(Playing, 1);
    link->SlaveCancelledAutopunchFlag(0);
}

// On a broadcasting master, follows a slave that stops or starts recording
// while this unit's own tracks do not record (outside an auto-punch wait).
void Controller::LinkRecordFollowTick()
{
    AssertOnTask();
    if (!IsBroadcastMaster())
        return;
    HeartbeatMemory &m = heartbeat;
    m.masterRecording = theRI8 && theRI8->ArmMask().Mask(kLowWord) != 0;
    m.slaveRecording = theRovazUriz->CombinedSlaveRecordingFlag() ? 1 : 0;
    SampleNumber now = CurSample(), in = MarkIn(), out = MarkOut();
    bool inRange = !now.IsInvalid() && !in.IsInvalid() && !out.IsInvalid() && in <= now && now <= out;
    bool waiting = Prefs()->AutoPunchFlag() && !inRange;
    bool masterIdle = !m.masterWasRecording && !m.masterRecording;
    if (!waiting && masterIdle && m.slaveWasRecording && !m.slaveRecording) {
        if (Prefs()->ArmMode() == 1 && theRI8 && theRI8->GetDirection() == 1 && State() == Recording) {
            State(Playing, 1);
            RTXDebug::Printf("Controller::DoTick(): State set to PLAY!!\n");
        }
    } else if (!waiting && masterIdle && !m.slaveWasRecording && m.slaveRecording) {
        if (IsInstantRecordMode()) {
            State(Recording, 0);
            RTXDebug::Printf("Controller::DoTick(): State set to RECORD!!\n");
        }
    }
    m.masterWasRecording = m.masterRecording;
    m.slaveWasRecording = m.slaveRecording;
}

// ---- the sync-mark trigger ---------------------------------------------------

// While the trigger waits, every tenth waiting heartbeat asks the engine
// for each trigger track's threshold crossing; the earliest becomes the
// reference mark. Positions stay 64-bit: a biased position from 2^31 on
// (about 12 hours in at 48 kHz) is a position, not "none".
void Controller::TriggerTick()
{
    AssertOnTask();
    if (!SyncMarkTriggerWaitingFlag())
        return;
    HeartbeatMemory &m = heartbeat;
    RI8 *engine = theRI8;
    if (m.count % kTriggerPollEvery == 0 && engine) {
        m.triggerMask = Prefs()->SyncMarkTriggerAllTracksFlag()
                            ? engine->InstalledStorageTracksMask()
                            : Logical2PhysicalMask(Prefs()->SyncMarkTriggerTracksPref());
        for (int t = 0; t < 48; ++t) {
            if (!m.triggerMask.Track(t))
                continue;
            m.getSample = engine->GetThresholdSample(t);
            if (m.getSample.IsInvalid())
                continue;
            m.minSample = m.getSample;
            if (!ThresholdSample().IsInvalid())
                m.minSample.Min(ThresholdSample());
            ThresholdSample(m.minSample);
        }
        SampleNumber found = ThresholdSample();
        if (!found.IsInvalid()) {
            SyncMarkTriggerWaitingFlag(0);
            unsigned long rate = song ? (unsigned long)song->SampleRate() : 48000UL;
            SMPTE tc(SyncTimecodeRate(), rate, found.Unbias().Sample(), 1);
            RTXDebug::Printf("Trigger Time=%02d:%02d:%02d:%02d.%02d Sample=%09llx\n", tc.GetHours(), tc.GetMinutes(),
                             tc.GetSeconds(), tc.GetFrames(), tc.GetSubFrames(), (unsigned long long)found.Sample());
            MarkRef(found);
            LastLocateID(kMarkRef);
            MarkDirty(1);
            if (theGrafix)
                theGrafix->ChangePoints();
            if (theDisplay) {
                const unsigned char fields[Display::kClapperFields] = {tc.GetHours(), tc.GetMinutes(), tc.GetSeconds(),
                                                                       tc.GetFrames(), tc.GetSubFrames()};
                // Hours last: a bus frame takes the timecode as pending once
                // field 0 is no longer 0xFF, so the other fields are in first.
                for (int f = Display::kClapperFields - 1; f >= 0; --f)
                    theDisplay->ClapperTimeCode(f, fields[f] & 0x7f);
            }
        }
    }
    ++m.count;
}

// ---- the 9-pin slip speed ----------------------------------------------------

err::Code Controller::SlipSpeedTick(int speed, int mute)
{
    RovazUriz *link = theRovazUriz;
    RI8 *engine = theRI8;
    if (rovazUrizFlag && link && link->IsSlave() && link->IsBroadcastMode())
        return err::NoError;
    long long now = RTXSystem::Time();
    bool frameAligned = slaveChaseFlag || (engine && engine->GetSynchronizer() == kVideoSynchronizer);
    if (frameAligned && engine && now - engine->DelayedGoSysTime() < kSlipAfterGoUs)
        return err::NoError;
    if (!(now - lastSlipSysTime > kSlipSpacingUs))
        return err::NoError;

    int sign = speed < 0 ? -1 : 1;
    long magnitude = std::labs(long(speed));
    unsigned long rate = SampleRate();
    int step = SlipFrameStep(magnitude, rate);
    long double frames = GetExactSMPTEFrequency(SyncTimecodeRate());
    long slip = sign * long((long double)rate * step / frames);
    if (frameAligned && engine) {
        unsigned long counter = 0;
        SampleNumber at(0);
        PrintError(engine->ReadSyncTime(&counter, &at), "Engine ReadSyncTime");
        SMPTE tc(SyncTimecodeRate(), rate, at.Unbias().Sample(), 1);
        int sub = tc.GetSubFrames();
        if (sub != 0 && sub < 51)
            slip -= sign * long((long double)rate * sub / frames / 100);
        else if (sub >= 51)
            slip += sign * long((long double)rate * (100 - sub) / frames / 100);
    }
    if (mute)
        // The engine's mute failure is logged by DoMuteAudio itself; it answers err::NoError.
        (void)DoMuteAudio(1, kSlipMuteUs);
    if (theAudio)
        slip = long(theAudio->EditBoundary(SampleNumber(slip), 0).Sample());
    unsigned short status = 0;
    err::Code result = DoSlipDelta(int(slip), Direction(), &status);
    if (result == err::NoError)
        lastSlipSysTime = now;
    return result;
}
