// Controller: the LCD, the key lights and the meters. The animator task
// pulls them up to date about 19 times a second (AnimationTick); state
// changes call the single updates at once. Blinking follows three counters
// that the timer thread steps (AnimationTimer); a link slave re-phases them
// to its master's blink stamp (SynkenBlinken).
//
// No update takes a lock: each reads the controller's and the engine's
// state word by word, and the lights and LCD are safe to write from any
// task. The blink fields and warning flags are atomics, as the timer
// thread, the animator, the link receiver and the controller task all
// touch them.
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "control/Animator.h"
#include "control/Controller.h"
#include "control/MacroManager.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/LED.h"
#include "remote/TrackMeters.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTimer.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"

namespace {

// Front-panel key codes.
constexpr unsigned kTrackKey = 1;  // "TRACK 1" .. "TRACK 48"
constexpr unsigned kPlayKey = 49;
constexpr unsigned kRevPlayKey = 50;
constexpr unsigned kRecordKey = 51;
constexpr unsigned kStopKey = 52;
constexpr unsigned kRewindKey = 53;
constexpr unsigned kFastFwdKey = 54;
constexpr unsigned kPlayFPKey = 55;
constexpr unsigned kRewindFPKey = 59;
constexpr unsigned kTrackSoloKey = 84;
constexpr unsigned kMarkSyncKey = 88;
constexpr unsigned kChaseKey = 94;
constexpr unsigned kSyncKey = 98;
constexpr unsigned kJogKey = 151;
constexpr unsigned kInputKey = 188;  // "INPUT 1" ..
constexpr unsigned kSoloKey = 236;   // "SOLO 1" ..
constexpr unsigned kArmKey = 284;    // "ARM 1" ..
constexpr unsigned kEditKey = 332;   // "EDIT 1" ..
constexpr unsigned kMacroKey = 395;  // "MACRO 1" .. "MACRO 8"
constexpr unsigned kZoomSoloKey = 427;
constexpr unsigned kLinkSoloKey = 433;
constexpr int kTracks = 48;

// The synchroniser code of biphase, whose chased motion the fake cue keeps.
constexpr int kBiphaseSynchronizer = 8;
// SyncDisplay's value for the external timecode line.
constexpr int kSyncDisplayExternal = 128;

constexpr int kLine1 = 0;
constexpr int kLine2 = 1;
constexpr int kErrorColumn = 11;

// Held while the controller draws the LCD's top line and while the update
// mask changes (recursive: a draw may set the mask on its own thread). A
// blink step changes the mask under the status line's lock, so this one is
// never held while that one is taken.
std::recursive_mutex &TopLineLock()
{
    static std::recursive_mutex lock;
    return lock;
}

LED *Lights() { return theDisplay ? theDisplay->Led() : nullptr; }

void Write(int column, int line, const char *text)
{
    if (theDisplay)
        theDisplay->Lcd()->WriteString(column, line, text, 1);
}

// The track key and edit key lights of every track off.
void DarkenTrackAndEditKeys()
{
    if (LED *led = Lights())
        for (unsigned t = 0; t < kTracks; ++t) {
            led->ButtonLight(kTrackKey + t, 0);
            led->ButtonLight(kEditKey + t, 0);
        }
}

bool LinkBroadcastMaster() { return theRovazUriz && theRovazUriz->IsMaster() && theRovazUriz->IsBroadcastMode(); }

// The ten logical masks the track and meter-bridge lights show.
struct LightMasks {
    LogicalChannelMask armed, solo, zoomSolo, engineArmed, monitored, audible, muted, slipped, slipping, edit;
};

LogicalChannelMask Invalid()
{
    LogicalChannelMask m;
    m.MakeInvalid();
    return m;
}

}  // namespace

// ---- the counters ---------------------------------------------------------------

void Controller::RecalcCounters()
{
    int rate = int(SampleRate());
    // The animation task formats the top line's time with these counters
    // under the top line's lock: a rate change recomputes them under it too,
    // so no draw reads a counter half recomputed.
    std::lock_guard<std::recursive_mutex> line(TopLineLock());
    for (auto &c : counters)
        if (c)
            c->SampleRate(rate);  // stores the rate and recomputes
}

// ---- the update mask ------------------------------------------------------------

void Controller::UpdateMask(unsigned long mask)
{
    std::lock_guard<std::recursive_mutex> line(TopLineLock());
    updateMask.store(mask, std::memory_order_relaxed);
}

void Controller::UpdateMask(unsigned long bits, int set)
{
    if (set) {
        updateMask.fetch_or(bits, std::memory_order_relaxed);
        return;
    }
    unsigned long before;
    {
        std::lock_guard<std::recursive_mutex> line(TopLineLock());
        before = updateMask.fetch_and(~bits, std::memory_order_relaxed);
    }
    // Only the change from set to clear darkens the track lights, so a
    // second clear leaves lights a dialog lit alone.
    if ((before & kUpdateTrackLights) && (bits & kUpdateTrackLights) && !NamingTrackFlag())
        DarkenTrackAndEditKeys();
}

void Controller::Update()
{
    // Logged, so the start-up order and the operations' refreshes show in
    // the call log.
    LogCall("Update", {});
    UpdateTransport();
    UpdateLCD();
    UpdateMacroLights();
    if (UpdateMask() & kUpdateTrackLights)
        UpdateArmLights();
}

// ---- blinking ---------------------------------------------------------------------

void Controller::AnimationTimer()
{
    // Slow: toggles every 6 steps.
    int slow = slowCounter.load(std::memory_order_relaxed);
    if (slow == 0) {
        slowCounter.store(5, std::memory_order_relaxed);
        flashFlag.store(!flashFlag.load(std::memory_order_relaxed), std::memory_order_relaxed);
    } else {
        slowCounter.store(slow - 1, std::memory_order_relaxed);
    }
    // Pulse: on for 5 of every 7 steps.
    int pulse = pulseCounter.load(std::memory_order_relaxed);
    if (pulse == 0) {
        pulseCounter.store(6, std::memory_order_relaxed);
        pulseFlag.store(1, std::memory_order_relaxed);
    } else {
        if (pulse == 2)
            pulseFlag.store(0, std::memory_order_relaxed);
        pulseCounter.store(pulse - 1, std::memory_order_relaxed);
    }
    // Fast: toggles every 2 steps.
    int fast = fastCounter.load(std::memory_order_relaxed);
    if (fast == 0) {
        fastCounter.store(1, std::memory_order_relaxed);
        fastFlag.store(!fastFlag.load(std::memory_order_relaxed), std::memory_order_relaxed);
    } else {
        fastCounter.store(fast - 1, std::memory_order_relaxed);
    }
    if (theGrafix)
        theGrafix->FlashFlag(FlashFlag(), FastFlag(), PulseFlag());
    animationTimers.fetch_add(1, std::memory_order_relaxed);
}

err::Code Controller::SynkenBlinken(unsigned long counter)
{
    unsigned long now = 0;
    if (theRI8)
        PrintError(theRI8->ReadCounter(&now), "Engine ReadCounter");
    RTXCriticalBlock block(0);
    // 64-bit arithmetic: a 24-bit counter difference times a million
    // overflows 32 bits for stamps older than about 89 ms at 48 kHz.
    unsigned long long rate = SampleRate();
    unsigned long long elapsed = rate ? (unsigned long long)((now - counter) & 0xFFFFFFul) * 1000000ull / rate : 0;
    long long syncTime = RTXSystem::Time() - (long long)elapsed;
    slowCounter.store(0, std::memory_order_relaxed);
    flashFlag.store(0, std::memory_order_relaxed);
    pulseCounter.store(0, std::memory_order_relaxed);
    pulseFlag.store(0, std::memory_order_relaxed);
    fastCounter.store(0, std::memory_order_relaxed);
    fastFlag.store(0, std::memory_order_relaxed);
    if (Animator *a = AnimatorTask())
        if (RTXTimer *timer = a->TickTimer())
            timer->SyncTime(syncTime);
    return err::NoError;
}

void Controller::AnimationTick()
{
    // Low disk: checked in warning phase 0 only, so the other phases can
    // show their warnings.
    int low = 0;
    if (State() == Recording && WarningPhase() == 0 && theRI8) {
        long long limit = (long long)Prefs()->DiskLowMinutes() * 60;
        low = (long long)theRI8->LeastRecSeconds(theRI8->ArmMask()) <= limit ? 1 : 0;
    }
    lowDiskFlag.store(low, std::memory_order_relaxed);
    int range = autopunchRangeWarning.load(std::memory_order_relaxed);
    if (range > 0)
        autopunchRangeWarning.compare_exchange_strong(range, range - 1, std::memory_order_relaxed);

    int flash = FlashFlag();
    if (flash != oldFlashFlag) {
        if (flash)
            warningPhase.store((WarningPhase() + 1) % 4, std::memory_order_relaxed);
        if (LED *led = Lights()) {
            int lock = SyncLockFlag();
            if ((lock & 0x3) == 1)
                led->ButtonLight(kSyncKey, flash);
            if ((lock & 0xC) == 4)
                led->ButtonLight(kChaseKey, flash);
            if (theRovazUriz && theRovazUriz->IsSoloed())
                led->ButtonLight(kLinkSoloKey, flash);
            if (SyncMarkTriggerPending())
                led->ButtonLight(kMarkSyncKey, flash);
        }
        oldFlashFlag = flash;
    }

    UpdateLCD();
    UpdateTransport();
    UpdateMeters();
    UpdateTrackAndMeterBridgeLights();
    UpdateMacroLights();
    if (theDisplay)
        theDisplay->Lcd()->PulseCursor();

    // The project number light.
    int project = Prefs()->CurProject();
    int perTake = Prefs()->NewProjectPerTakeFlag();
    bool scroll =
        project >= 100 && (ScrollProjectLEDCount() != 0 || (Prefs()->ScrollProjectLedFlag() == 1 && !perTake));
    if (scroll) {
        if (projectScrollPhase == 0)
            AnimateProjectID(project, 2);
        projectScrollPhase = (projectScrollPhase + 1) % 4;
    } else if (perTake) {
        AnimateProjectID(project, flash ? 1 : 0);
        projOffFlag = !flash;
    } else if (projOffFlag) {
        AnimateProjectID(project, 1);
        projOffFlag = 0;
    }
    animationTicks.fetch_add(1, std::memory_order_relaxed);
}

// ---- the LCD ----------------------------------------------------------------------

bool Controller::ShowWarningFlag() const
{
    return LowDiskFlag() || SlowDiskFlag() || LostSyncFlag() || AutopunchRangeWarning() ||
           uint16_t(MORVA_initStatus.load(std::memory_order_relaxed)) != 0;
}

void Controller::UpdateSMPTE() { ShowSMPTE(CurSample()); }

void Controller::UpdateDisplay()
{
    ::Song *live = Song();
    if (!live) {
        ShowDisplay(0, 0, "", nullptr);
        return;
    }
    // The locate points belong to the song semaphore's holder while an edit
    // or a project change rewrites them: then the line keeps what it shows
    // until the next refresh.
    RTXSemaphoreBlock hold(Grafix::SongSem(), -1);
    if (hold.NotLockedFlag())
        return;
    ShowDisplay(live->NearestPoint(CurSample()), nullptr);
}

void Controller::UpdateLCD()
{
    unsigned long mask = UpdateMask();
    int phase = WarningPhase();
    // The top line is drawn only while its bit is set, read again under the
    // lock a change of the mask takes: a dialog that has taken the line
    // (cleared the bit) is never drawn over by a draw that read it before.
    std::unique_lock<std::recursive_mutex> topLine(TopLineLock());
    if ((mask & kUpdateLine1) && (UpdateMask() & kUpdateLine1)) {
        if (DisplayTimeRemaining())
            Write(0, kLine1, DisplayMode() == 2 ? "RECORD FEET LEFT" : "RECORD TIME LEFT");
        else if (LowDiskFlag())
            Write(0, kLine1, "*LOW DISK SPACE*");
        else if (AutopunchRangeWarning() > 0)
            Write(0, kLine1, "AUTOPUNCH RANGE ");
        else
            UpdateSMPTE();
    }
    topLine.unlock();
    // The line is read for its owner again under the lock a blink's step
    // takes: a step between the first read and the write would be drawn over.
    CheckedLock statusLine(LongOpBlock::StatusLineLock());
    if (!(mask & kUpdateLine2) || !(UpdateMask() & kUpdateLine2))
        return;
    // What the line shows is chosen first (the engine is asked for the
    // record time here, never under the top line's lock); it is drawn under
    // that lock with its bit read once more, as the top line is: a dialog
    // taking the display clears both bits under it before drawing its own
    // lines, so a draw that read the bit before never lands on the dialog's
    // second line.
    enum class Draw { Text, ExternalTimecode, LocatePoint } draw = Draw::Text;
    char text[64] = "";
    const auto fixed = [&](const char *line) { std::snprintf(text, sizeof text, "%s", line); };
    if (LostSyncFlag() && phase == 2) {
        fixed("*  LOST  SYNC  *");
    } else if (SlowDiskFlag() && phase == 1) {
        fixed("*  SLOW  DISK  *");
    } else if (!theRI8 || !theRI8->MountedFlag()) {
        if (phase != 0)
            fixed("NO DISKS MOUNTED ");
        else if (uint16_t(MORVA_initStatus.load(std::memory_order_relaxed)) != 0)
            fixed("*HW INIT FAILED*");
        else
            draw = Draw::LocatePoint;
    } else if (DisplayTimeRemaining()) {
        char time[SampleCounter::kTextSize] = "";
        FormatRecordTime(0, ArmMask(), time, nullptr);
        std::snprintf(text, sizeof text, "%s REMAIN", time);
    } else if (LowDiskFlag()) {
        if (DisplayMode() == 2) {
            char feet[SampleCounter::kTextSize] = "";
            long units = 0;
            if (SampleCounter *c = Counter())
                units = c->Samples2Units(theRI8->LeastRecKsamples(theRI8->ArmMask()), feet);
            std::snprintf(text, sizeof text, "%03ld FT REMAINING", units);
        } else {
            unsigned long s = theRI8->LeastRecSeconds(theRI8->ArmMask());
            if (s < 61)
                std::snprintf(text, sizeof text, "%02d SEC REMAINING", int(s));
            else
                std::snprintf(text, sizeof text, "%02d MIN REMAINING", int(s / 60));
        }
    } else if (AutopunchRangeWarning() > 0) {
        fixed("LESS THAN 6 FRMS");
    } else if (MORVA_stressFlag && phase == 0) {
        fixed("* STRESS TEST! *");
    } else if (SyncDisplay() == kSyncDisplayExternal) {
        draw = Draw::ExternalTimecode;
    } else {
        draw = Draw::LocatePoint;
    }
    std::lock_guard<std::recursive_mutex> line(TopLineLock());
    if (!(UpdateMask() & kUpdateLine2))
        return;
    switch (draw) {
    case Draw::Text: Write(0, kLine2, text); break;
    case Draw::ExternalTimecode: ShowExtSMPTE(); break;
    case Draw::LocatePoint:
        UpdateDisplay();
        if (MORVA_errorFlag && theRI8 && theRI8->ErrorCritical())
            Write(kErrorColumn, kLine2, FlashFlag() ? "!ERR!" : "     ");
        break;
    }
}

// ---- transport lights -------------------------------------------------------------

void Controller::UpdateTransport() const
{
    if (!(UpdateMask() & kUpdateTransport))
        return;
    StateType now = State();
    if (theRI8 && theRI8->GetSynchronizer() == kBiphaseSynchronizer && SlaveChaseFlag()) {
        // The chased machine's motion, as the fake cue keeps it.
        int m = FakeCueMotion();
        StateType shown = now;
        if (now != Recording) {
            switch (m) {
            case 0: shown = Stopped; break;
            case 1:
            case -1: shown = Playing; break;
            case 2:
            case -2: shown = Winding; break;
            default: break;
            }
        }
        UpdateTransport(shown, m, m >= 0 ? 1 : 0);
        return;
    }
    long long speed = now == Winding ? WindRate().Sample() : GetShuttleSpeed();
    if (speed > INT32_MAX)
        speed = INT32_MAX;
    if (speed < INT32_MIN)
        speed = INT32_MIN;
    UpdateTransport(now, int(speed), Direction());
}

void Controller::UpdateTransport(StateType state, int speed, int direction) const
{
    int rewind = 0, fastForward = 0, revPlay = 0, play = 0, stop = 0, record = 0, playFP = 0, rewindFP = 0;
    int flash = FlashFlag();
    switch (state) {
    case Playing:
        rewind = revPlay = rewindFP = direction == 0;
        play = playFP = 1;
        break;
    case Recording:
        play = 1;
        record = blinkRecordFlag && theRovazUriz && theRovazUriz->CombinedSlaveBlinkRecordFlag() ? flash : 1;
        break;
    case Winding:
        rewind = direction == 0;
        fastForward = direction == 1;
        break;
    case Shuttling:
    case Jogging:
        rewind = speed < 0;
        fastForward = speed > 0;
        stop = speed == 0;
        break;
    default:
        stop = 1;
        record = RecordOnChasePendingFlag() ? flash : 0;
        break;
    }
    if (LED *led = Lights()) {
        led->ButtonLight(kRewindKey, rewind);
        led->ButtonLight(kFastFwdKey, fastForward);
        led->ButtonLight(kRevPlayKey, revPlay);
        led->ButtonLight(kPlayKey, play);
        led->ButtonLight(kStopKey, stop);
        led->ButtonLight(kRecordKey, record);
        led->ButtonLight(kPlayFPKey, playFP);
        led->ButtonLight(kRewindFPKey, rewindFP);
        if (MORVA_veroZadirFlag)
            led->ButtonLight(kJogKey, state == Shuttling ? flash : state == Jogging ? 1 : 0);
    }
    if (theGrafix)
        theGrafix->UpdateTransport(rewind, fastForward, play, stop, record);
}

// ---- meters -----------------------------------------------------------------------

void Controller::UpdateMeters()
{
    if (!(UpdateMask() & kUpdateMeters) || !theDisplay)
        return;
    int count = RovazUrizFlag() && LinkBroadcastMaster() ? RequestedTrackCount() : kTracks;
    theDisplay->Meters()->PulseMeters(count);
}

void Controller::ResetPeaks()
{
    if (theRovazUriz)
        theRovazUriz->ResetPeaks();
    if (theDisplay)
        for (int t = 0; t < kTracks; ++t)
            theDisplay->Meters()->ResetPeak(t);
    if (theGrafix) {
        theGrafix->ResetPeaks(-1);
        theGrafix->PeakHoldTime(Prefs()->PeakHoldTime());
        theGrafix->ClipHoldTime(Prefs()->ClipHoldTime());
    }
}

// ---- arm, solo, track and meter-bridge lights ---------------------------------------

void Controller::UpdateArmLight(int track, int on)
{
    LED *led = Lights();
    if (!led || track < 0 || track >= kTracks)
        return;
    led->ButtonLight(kTrackKey + unsigned(track), on);
    led->ButtonLight(kArmKey + unsigned(track), on);
}

void Controller::UpdateArmLights()
{
    if (TrackSoloFlag() || ZoomTrackSoloFlag())
        return;
    for (int t = 0; t < kTracks; ++t)
        UpdateArmLight(t, Arm(t));
}

void Controller::UpdateSoloLights()
{
    LED *led = Lights();
    if (!led)
        return;
    const ::Song *live = Song();
    bool async = live && live->AsynchronousPlayback();
    for (int t = 0; t < kTracks; ++t) {
        unsigned u = unsigned(t);
        if (TrackSoloFlag()) {
            led->ButtonLight(kTrackKey + u, Solo(t));
            led->ButtonLight(kSoloKey + u, Solo(t));
        } else if (ZoomTrackSoloFlag()) {
            led->ButtonLight(kTrackKey + u, ZoomSolo(t));
            led->ButtonLight(kSoloKey + u, ZoomSolo(t));
        } else if (async) {
            led->ButtonLight(kSoloKey + u, AsyncClip(t) != 0);
        }
    }
}

namespace {

// The view of the controller the light rules need.
struct LightRules {
    int flash, fast, pulse;
    int editFlag;
    bool trackSolo, zoomSolo, steady, naming, async;
};

// The first steps both light rules share: the solo display only of
// audible tracks and only in its mode, monitoring only of audible tracks
// that are not muted.
LightMasks Prepared(LightMasks m, const LightRules &r)
{
    m.solo = m.solo & m.audible;
    m.monitored = m.monitored & (m.audible & ~m.muted);
    if (!r.trackSolo)
        m.solo = LogicalChannelMask();
    if (!r.zoomSolo)
        m.zoomSolo = LogicalChannelMask();
    return m;
}

// Armed tracks blink; once recording steadily, the tracks the engine
// records show steady.
int ArmedLight(const LightMasks &m, const LightRules &r, int t)
{
    if (!m.armed.Track(t))
        return 0;
    return r.steady ? (m.engineArmed.Track(t) || r.flash) : r.flash;
}

void UpdateTrackLights(LED *led, const LightMasks &given, const LightRules &r)
{
    if (r.naming)
        return;
    LightMasks m = Prepared(given, r);
    uint8_t lights[kTracks];
    for (int t = 0; t < kTracks; ++t) {
        int on = 0;
        if (r.editFlag == 2)
            on = 0;
        else if (r.editFlag == 0)
            on = r.zoomSolo    ? m.zoomSolo.Track(t) && r.pulse
                 : r.trackSolo ? m.solo.Track(t) && r.fast
                               : ArmedLight(m, r, t);
        else
            on = m.edit.Track(t) && r.fast;
        lights[t] = on ? 1 : 0;
    }
    led->ButtonLights(kTrackKey, lights, kTracks);
}

// The EDIT keys belong to the dialog that took the track lights (update
// bit kUpdateTrackLights cleared, which darkened both rows): the track
// pages show their tracks on them, so this pass leaves them alone then.
void UpdateMeterBridgeLights(LED *led, const LightMasks &given, const LightRules &r, const Controller &c, bool editKeys)
{
    LightMasks m = Prepared(given, r);
    PhysicalChannelMask zoomSoloMask = c.ZoomSoloMask();
    // The four rows share no light with one another: each goes to the
    // lights in one hold of their lock.
    uint8_t arm[kTracks], solos[kTracks], input[kTracks], edit[kTracks];
    for (int t = 0; t < kTracks; ++t) {
        arm[t] = (r.editFlag == 2 ? 0 : ArmedLight(m, r, t)) ? 1 : 0;
        int solo;
        if (m.muted.Track(t))
            solo = r.fast;
        else
            solo = r.zoomSolo ? m.zoomSolo.Track(t) : m.solo.Track(t);
        if (r.async && !m.muted.Track(t) && !m.solo.Track(t) && (!r.zoomSolo || zoomSoloMask.Track(t)))
            solo = c.AsyncClip(t) && r.flash;
        solos[t] = solo ? 1 : 0;
        input[t] = m.monitored.Track(t) ? 1 : 0;
        edit[t] = (r.editFlag == 1 ? m.edit.Track(t) && r.fast : 0) ? 1 : 0;
    }
    led->ButtonLights(kArmKey, arm, kTracks);
    led->ButtonLights(kSoloKey, solos, kTracks);
    led->ButtonLights(kInputKey, input, kTracks);
    if (!r.naming && editKeys)
        led->ButtonLights(kEditKey, edit, kTracks);
}

using K = RovazUriz::SlaveMaskKind;

// This unit's physical masks, by the link's kinds, and its slipped and
// slipping tracks.
struct OwnMasks {
    PhysicalChannelMask kind[RovazUriz::kSlaveMasks];
    PhysicalChannelMask slipped, slipping;
};

OwnMasks GatherOwn(const Controller &c, PhysicalChannelMask clip)
{
    OwnMasks own;
    own.kind[K::kArmed] = c.ArmMask();
    own.kind[K::kSolo] = c.SoloMask();
    own.kind[K::kZoomSolo] = c.ZoomSoloMask();
    own.kind[K::kEdit] = c.PhysEditMask();
    if (theRI8) {
        own.kind[K::kRecording] = theRI8->ArmMask();
        own.kind[K::kMonitored] = theRI8->MonitorMask();
        own.kind[K::kAudible] = theRI8->SoloMask();
        own.kind[K::kMuted] = theRI8->MuteTracksMask();
        own.kind[K::kValid] = theRI8->InstalledStorageTracksMask();
        own.slipping = theRI8->DelayedSlipMask() | c.PendingSlipMask();
    } else {
        own.slipping = c.PendingSlipMask();
    }
    own.kind[K::kClip] = clip;
    own.slipped = c.SlippedTracksMask();
    return own;
}

LightMasks ToLogical(const Controller &c, const OwnMasks &own)
{
    const PhysicalChannelMask *p = own.kind;
    LightMasks m;
    m.armed = c.Physical2LogicalMask(p[K::kArmed]);
    m.solo = c.Physical2LogicalMask(p[K::kSolo]);
    m.zoomSolo = c.Physical2LogicalMask(p[K::kZoomSolo]);
    m.engineArmed = c.Physical2LogicalMask(p[K::kRecording]);
    m.monitored = c.Physical2LogicalMask(p[K::kMonitored]);
    m.audible = c.Physical2LogicalMask(p[K::kAudible]);
    m.muted = c.Physical2LogicalMask(p[K::kMuted]);
    m.slipped = c.Physical2LogicalMask(own.slipped);
    m.slipping = c.Physical2LogicalMask(own.slipping);
    m.edit = c.Physical2LogicalMask(p[K::kEdit]);
    return m;
}

// This unit's tracks; on a broadcasting master whose shown slave is active,
// that slave's tracks 1 to 24 on the keys 25 to 48.
LightMasks SideBySide(const Controller &c, const OwnMasks &own, const PhysicalChannelMask *slave, bool master,
                      bool upperView)
{
    LightMasks m = ToLogical(c, own);
    const int shownSlave = upperView ? 3 : 1;
    if (!master || theRovazUriz->ActiveSlave(shownSlave) <= 0)
        return m;
    LogicalChannelMask *merged[] = {&m.armed,     &m.solo,    &m.zoomSolo, &m.engineArmed,
                                    &m.monitored, &m.audible, &m.muted,    &m.edit};
    const K kinds[] = {K::kArmed,     K::kSolo,    K::kZoomSolo, K::kRecording,
                       K::kMonitored, K::kAudible, K::kMuted,    K::kEdit};
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
        merged[i]->Mask(1, slave[kinds[i]].Mask(0));
    return m;
}

// Compact grouping: every unit's tracks packed by its own factor.
LightMasks Packed(const Controller &c, const OwnMasks &own, const PhysicalChannelMask *slave)
{
    const int f0 = c.PhysicalTracksPerLogicalTrack(0);
    const int f1 = theRovazUriz ? theRovazUriz->PhysicalToLogicalTrackCount(1) : 0;
    const int f2 = theRovazUriz ? theRovazUriz->PhysicalToLogicalTrackCount(2) : 0;
    const int f3 = theRovazUriz ? theRovazUriz->PhysicalToLogicalTrackCount(3) : 0;
    auto pack = [&](PhysicalChannelMask mine, PhysicalChannelMask theirs) {
        PhysicalChannelMask both = mine;
        both.Mask(1, theirs.Mask(0));
        return c.Physical2LogicalMask(both, PhysicalChannelMask(), f0, f1, f2, f3);
    };
    const PhysicalChannelMask *p = own.kind;
    LightMasks m;
    m.armed = pack(p[K::kArmed], slave[K::kArmed]);
    m.solo = pack(p[K::kSolo], slave[K::kSolo]);
    m.zoomSolo = pack(p[K::kZoomSolo], slave[K::kZoomSolo]);
    m.engineArmed = pack(p[K::kRecording], slave[K::kRecording]);
    m.monitored = pack(p[K::kMonitored], slave[K::kMonitored]);
    m.audible = pack(p[K::kAudible], slave[K::kAudible]);
    m.muted = pack(p[K::kMuted], slave[K::kMuted]);
    m.slipped = pack(own.slipped, PhysicalChannelMask());
    m.slipping = pack(own.slipping, PhysicalChannelMask());
    m.edit = pack(p[K::kEdit], slave[K::kEdit]);
    return m;
}

LightRules RulesOf(const Controller &c)
{
    const ::Song *live = c.Song();
    const bool steady = c.State() == Controller::Recording &&
                        !(c.BlinkRecordFlag() && theRovazUriz && theRovazUriz->CombinedSlaveBlinkRecordFlag());
    return LightRules{c.FlashFlag(),
                      c.FastFlag(),
                      c.PulseFlag(),
                      c.EditFlag(),
                      c.TrackSoloFlag() != 0,
                      c.ZoomTrackSoloFlag() != 0,
                      steady,
                      c.NamingTrackFlag() != 0,
                      live && live->AsynchronousPlayback()};
}

// The keys of the solo modes: the one in effect blinks.
void UpdateSoloModeKeys(LED *led, const LightRules &rules)
{
    const unsigned modeKey = MORVA_veroZadirFlag ? kZoomSoloKey : kTrackSoloKey;
    if (rules.zoomSolo) {
        led->ButtonLight(modeKey, rules.pulse);
    } else if (rules.trackSolo) {
        led->ButtonLight(kTrackSoloKey, rules.fast);
    } else {
        led->ButtonLight(kTrackSoloKey, 0);
        if (MORVA_veroZadirFlag)
            led->ButtonLight(kZoomSoloKey, 0);
    }
}

void UpdateGrafixTrackStatus(const Controller &c, const LightMasks &m, const LightRules &rules, unsigned long mask)
{
    LogicalChannelMask recording = rules.steady ? m.armed & m.engineArmed : LogicalChannelMask();
    LogicalChannelMask armed = rules.steady ? m.armed & ~m.engineArmed : m.armed;
    LogicalChannelMask solo = rules.zoomSolo ? m.zoomSolo : rules.trackSolo ? m.solo & m.audible : Invalid();
    LogicalChannelMask offline;
    c.GetOfflineStatus(&offline);
    offline.Mask(1, 0xFFFFFF);  // tracks 25 to 48
    LogicalChannelMask clips;
    if (rules.async)
        for (int t = 0; t < 24; ++t)
            if (c.AsyncClipPlaying(t))
                clips.SetTrack(t);
    LogicalChannelMask edit = c.EditFlag() ? c.EditMask() : Invalid();
    LogicalChannelMask select = (mask & Controller::kUpdateTrackLights) ? Invalid() : c.TrackSelectMask();
    theGrafix->UpdateTrackStatus(recording, armed, solo, offline, clips, edit, select, c.ZoomTrackSoloFlag());
}

}  // namespace

void Controller::UpdateTrackAndMeterBridgeLights()
{
    const bool upperView = Tracks49_96Flag() != 0;
    const PhysicalChannelMask clip = system && system->Clip() ? system->Clip()->TrackMask() : PhysicalChannelMask();
    // In the upper view the link is asked with no masks of this unit.
    OwnMasks own = upperView ? OwnMasks{} : GatherOwn(*this, clip);

    // The slaves' masks, on a broadcasting link master with room for them.
    PhysicalChannelMask slave[RovazUriz::kSlaveMasks];
    const bool master = LinkBroadcastMaster();
    if (master && RequestedTrackCount() != 0)
        theRovazUriz->GetSlaveTrackMasks(own.kind, slave, upperView);
    const LightMasks m =
        IsCompactGroupingOnAndAllowed() ? Packed(*this, own, slave) : SideBySide(*this, own, slave, master, upperView);

    const LightRules rules = RulesOf(*this);
    const unsigned long mask = UpdateMask();
    LED *led = Lights();
    if (led && (mask & kUpdateMeterBridge))
        UpdateMeterBridgeLights(led, m, rules, *this, (mask & kUpdateTrackLights) != 0);
    if (led && (mask & kUpdateTrackLights)) {
        UpdateSoloModeKeys(led, rules);
        UpdateTrackLights(led, m, rules);
        // The front panel's own keys show this unit's own tracks.
        if (upperView && theDisplay)
            UpdateTrackLights(theDisplay->LedLocal(), ToLogical(*this, GatherOwn(*this, clip)), rules);
    }
    if (theGrafix)
        UpdateGrafixTrackStatus(*this, m, rules, mask);
}

// ---- macros and slave track naming ----------------------------------------------------

void Controller::UpdateMacroLights()
{
    if (!MORVA_veroZadirFlag || !(UpdateMask() & kUpdateMacros))
        return;
    LED *led = Lights();
    if (!led)
        return;
    uint8_t lights[MacroManager::kMacros];
    for (int m = 0; m < MacroManager::kMacros; ++m) {
        int on = 0;
        if (theMacroManager)
            on = theMacroManager->IsMacroRecording(m) ? FastFlag() : theMacroManager->IsMacroPlaying(m) ? 1 : 0;
        lights[m] = on ? 1 : 0;
    }
    led->ButtonLights(kMacroKey, lights, MacroManager::kMacros);
}

void Controller::SlaveTrackNameMode(bool leave)
{
    if (leave) {
        NamingTrackFlag(0);
        return;
    }
    NamingTrackFlag(1);
    DarkenTrackAndEditKeys();
}

void Controller::SlaveTrackNameButtonLight(int track)
{
    LED *led = Lights();
    if (!led || track < 0 || track >= kTracks)
        return;
    led->ButtonLight(kTrackKey + unsigned(track), 1);
    led->ButtonLight(kEditKey + unsigned(track), 1);
}
