// Controller: winding, shuttle and jog. Rewind and fast forward (state 3)
// are done by the controller itself: each heartbeat in wind moves the
// position one step and the stop cues the engine there. Shuttle (state 4)
// and jog (state 5) set the engine's scrub speed: shuttle from the wheel's
// movements or a machine control's speed, jog from a position servo on the
// wheel's count. The heartbeat also follows a 9-pin master's shuttle speed.
//
// Everything here runs on the controller task (the commands, and the
// heartbeat's WindSample, JogTick and SyncShuttleTick). The only lock taken
// is the screen's draw semaphore, and only when it is free at once, so the
// controller never waits for the screen.
//
// Tuning values that divide (the link tick MORVA_mvlinkJogTick, the
// heartbeat rate MORVA_timerFreq, the jog's samples per count) count as 1
// when they are 0 or less, so a bad option never divides by zero.
#include <cstdlib>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/UserInterface.h"
#include "remote/link/RovazUriz.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "sync/Synchronize.h"
#include "util/WheelMap.h"

namespace {

constexpr unsigned long kNow = 0xFFFFFFFFul;
constexpr unsigned kShuttleKey = 150;
constexpr unsigned kJogKey = 151;
// A wind runs this many samples per second above the rate times the
// preference (times 3 on a double press).
constexpr long long kWindRateExtra = 333;
constexpr long long kDoublePressFactor = 3;
// The chase bits of the sync lock word: chasing, chase locked.
constexpr int kChaseBits = 0x4 | 0x8;
// The master waits this long for its slaves after entering scrub.
constexpr int kScrubSlaveWaitSeconds = 2;
// The shuttle wheel's link thinning: calls counted modulo
// (111 * link tick + 72) / 73, 5 with the link tick 3.
constexpr int kThinningScale = 111, kThinningOffset = 72, kThinningDivisor = 73;
// The jog servo: at most one step per 5 ms; a nudge moves 112 samples.
constexpr long long kJogTickPeriodUs = 5000;
constexpr long long kNudgeSamples = 112;
// A sync jog's speed against its direction is held at this, its way.
constexpr long kSyncJogCreep = 5;
// Gain tables index 2 during a sync jog; gains are in hundredths.
constexpr int kSyncJogGains = 2;
constexpr long long kPercent = 100;
// A 9-pin shuttle speed above this is a wind; above the second one a wind
// that counts as fast, whose pause within 500 ms moves on a second.
constexpr int kSyncWindSpeed = 150000;
constexpr int kSyncFastWindSpeed = 200000;
constexpr long long kSyncFastWindWindowUs = 499999;
constexpr long long kSyncFastWindSkip = 48000;
// The audio mute while a 9-pin shuttle starts a sync jog.
constexpr unsigned long kSyncJogMuteUs = 1000000;
// The 9-pin master's transport state for wind.
constexpr int kSonyWindState = 3;

int AtLeastOne(int value) { return value < 1 ? 1 : value; }

long Clamp(long value, long limit)
{
    if (value > limit)
        return limit;
    return value < -limit ? -limit : value;
}

int Sign(long value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

RovazUriz *Link() { return theRovazUriz; }
bool UnsoloedSlave()
{
    RovazUriz *link = Link();
    return link && link->IsSlave() && !link->IsSoloed();
}

SampleNumber CueBoundary(SampleNumber p, int kind) { return theAudio ? theAudio->CueBoundary(p, kind) : p; }

bool SonyEnabled() { return theSonyTransceiver && theSonyTransceiver->IsEnabled(); }
bool CalledFromMachineControl() { return SONY_CalledFromMachCtrl.load(std::memory_order_relaxed) > 0; }

// The top dialog gives the wheel to the transport; without dialogs (a unit
// without a panel, a test) nothing else can take it.
bool WheelDrivesTransport() { return !theUserInterface || theUserInterface->IsJogTransport(); }

bool Scrubbing(Controller::StateType s) { return s == Controller::Shuttling || s == Controller::Jogging; }

}  // namespace

// ---- the wheel's modes ----------------------------------------------------------

void Controller::ShuttleFlag(int on)
{
    if (on == shuttleFlag)
        return;
    shuttleFlag = on;
    KeyLight(kShuttleKey, on ? 1 : 0);
    if (on && jogFlag) {
        jogFlag = 0;
        KeyLight(kJogKey, 0);
    }
}

void Controller::JogFlag(int on)
{
    if (on == jogFlag)
        return;
    jogFlag = on;
    KeyLight(kJogKey, on ? 1 : 0);
    if (!on)
        return;
    if (shuttleFlag) {
        shuttleFlag = 0;
        KeyLight(kShuttleKey, 0);
    }
    JogInit();
}

bool Controller::AsyncClipsPlaying() const { return song && song->AsynchronousPlayback() && !AsyncClipMask().IsZero(); }

// ---- rewind and fast forward ------------------------------------------------------

err::Code Controller::DoRewind() { return StartWind(0); }
err::Code Controller::DoFastForward() { return StartWind(1); }

// The base rate is the rate times the preference (plus 333); the same key
// again within half a second of the last wind key winds three times as
// fast. A wind from another state stops first; the other wind key only
// turns round, at the base rate.
err::Code Controller::StartWind(int forward)
{
    AssertOnTask();
    if (AsyncClipsPlaying()) {
        RTXDebug::Printf("CAN'T WIND while asynchronous clip is playing\n");
        return err::CommandRefused;
    }
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine(forward ? "DoFastForward" : "DoRewind");
    const long long now = RTXSystem::Time();
    const long long base = (long long)SampleRate() * Prefs()->WindRate();
    long long rate = base + kWindRateExtra;
    if (State() != Winding)
        // The wind starts from wherever the stop left the transport.
        (void)DoStop(0);
    else if (Direction() == forward && IsDoubleClick(now))
        rate = base * kDoublePressFactor + kWindRateExtra;
    WindRate(SampleNumber(rate));
    Direction(forward);
    syncShuttleFlag = 0;
    State(Winding, 0);
    PrintError(engine->FastWind((unsigned long)rate, forward), "Engine FastWind");
    LastWindKeyTime(now);
    return err::NoError;
}

void Controller::WindSample()
{
    AssertOnTask();
    RI8 *engine = theRI8;
    // An unsoloed link slave follows the master's wind positions instead.
    if (!engine || UnsoloedSlave())
        return;
    const long long step = WindRate().Sample() / AtLeastOne(MORVA_timerFreq.load(std::memory_order_relaxed));
    const int forward = Direction() ? 1 : 0;
    const long long cur = CurSample().Sample();
    SampleNumber end = forward ? engine->LastValidSample() : engine->FirstValidSample();
    const long long next = forward ? cur + step : cur - step;
    if (forward ? next <= end.Sample() : next >= end.Sample()) {
        const SampleNumber at = CueBoundary(SampleNumber(next), forward);
        curSample.store(at.Sample(), std::memory_order_relaxed);
        if (windTickCounter == 0 && Link())
            Link()->SynchronousWind(at, forward);
        return;
    }
    // The end of the valid audio: locate exactly there. On the 9-pin
    // port's behalf, so that its transport is not overridden by the stop.
    const bool sony = SonyEnabled();
    if (sony)
        SONY_CalledFromMachCtrl.fetch_add(1, std::memory_order_relaxed);
    // A locate that fails leaves the position where the wind left it.
    (void)DoGotoSample(&end, 0);
    if (sony)
        SONY_CalledFromMachCtrl.fetch_sub(1, std::memory_order_relaxed);
}

// ---- shuttle and jog ---------------------------------------------------------------

err::Code Controller::DoScrub(int jog)
{
    AssertOnTask();
    if (AsyncClipsPlaying()) {
        RTXDebug::Printf("CAN'T SCRUB while asynchronous clip is playing\n");
        return err::CommandRefused;
    }
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoScrub");
    // While chasing, the 9-pin master does not move this unit by scrub.
    if (CalledFromMachineControl() && SonyEnabled() && slaveChaseFlag)
        return err::NoError;
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T SCRUB at this sample rate\n");
        return err::CommandRefused;
    }
    RovazUriz *link = Link();
    if ((SyncLockFlag() & kChaseBits) && !(link && link->IsSlave())) {
        cantScrubFlag = 1;
        return err::NoError;
    }
    const StateType from = State();
    if (!UnsoloedSlave()) {
        // Bringing the transport to rest is best effort: scrub starts from wherever it is.
        (void)(Scrubbing(from) ? DoShuttleToSeekSpeed(0, kNow) : DoStop(0));
    }
    if (link)
        link->ScrubState(jog);
    {
        RovazUrizBlock block;
        if (!Scrubbing(from)) {
            if (!trackSoloFlag)
                PrintError(engine->MonitorMute(0), "Engine MonitorMute");
            PrintError(engine->Seek(), "Engine Seek");
            (void)DoShuttleToSeekSpeed(0, kNow);  // always 0
        }
        syncJogFlag = 0;
        syncShuttleFlag = 0;
        if (jog) {
            State(Jogging, 1);
            JogFlag(jog);
        } else {
            State(Shuttling, 1);
            ShuttleFlag(1);
            wind.shuttleWheelRate = 0;
        }
    }
    if (link)
        link->WaitForSlaves(kScrubSlaveWaitSeconds, 0);
    return err::NoError;
}

err::Code Controller::DoShuttleToSeekSpeed(long speed, unsigned long counter)
{
    AssertOnTask();
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoShuttleToSeekSpeed");
    if (!syncJogFlag && std::labs(speed) < engine->MinScrubRate())
        speed = 0;
    speed = Clamp(speed, engine->MaxScrubRate());
    shuttleSpeed = int(speed);
    {
        // Only when free at once: no redraw runs while the speed changes,
        // and the controller never waits for the screen.
        RTXSemaphoreBlock draw(theGrafix ? theGrafix->DrawSem() : nullptr, -1);
        if (RovazUriz *link = Link())
            link->ScrubSpeed((unsigned long)speed, syncJogFlag && !syncShuttleFlag, &counter);
        RovazUrizBlock block;
        PrintError(engine->SeekSpeed(speed, counter), "Engine SeekSpeed");
    }
    Direction(speed >= 0 ? 1 : 0);
    return err::NoError;
}

long Controller::MaxShuttleSpeed() const
{
    long maximum = long(SampleRate());
    if (Prefs()->MaxJogRateFlag() && theAudio)
        maximum *= theAudio->MaxJogFactor();
    const long most = theRI8 ? theRI8->MaxScrubRate() : maximum;
    return maximum < most ? maximum : most;
}

// One shuttle-wheel event. The rate starts at the least scrub speed in the
// wheel's direction and then grows by a twentieth of the range at most per
// event; a turn against the running speed passes through 0 first.
err::Code Controller::DoShuttle(int movement, unsigned int)
{
    AssertOnTask();
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T SHUTTLE at this sample rate\n");
        return err::CommandRefused;
    }
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoShuttle");
    const int every = (kThinningScale * AtLeastOne(MORVA_mvlinkJogTick) + kThinningOffset) / kThinningDivisor;
    const int divider = wind.shuttleDivider;
    wind.shuttleDivider = (divider + 1) % AtLeastOne(every);
    RovazUriz *link = Link();
    if (rovazUrizFlag && link && link->IsBroadcastMode() && (divider != 0 || link->IsSlave())) {
        wind.accumulatedMovement += movement;  // kept for the next event that passes
        return err::NoError;
    }
    movement += wind.accumulatedMovement;
    wind.accumulatedMovement = 0;
    if (movement == 0)
        return err::NoError;
    const long maximum = MaxShuttleSpeed();
    const long least = engine->MinScrubRate();
    long rate = wind.shuttleWheelRate;
    if (rate == 0) {
        rate = movement > 0 ? least : -least;
    } else {
        rate = Clamp(rate + Map::WheelLong(movement, -maximum, maximum, 0), maximum);
        if ((rate >= least && shuttleSpeed <= -least) || (rate <= -least && shuttleSpeed >= least))
            rate = 0;
    }
    wind.shuttleWheelRate = int(rate);
    (void)DoShuttleToSeekSpeed(rate, kNow);  // always 0
    UpdateTransport();
    return err::NoError;
}

// A machine control's speed: within the scrub range a shuttle, beyond it a
// wind the heartbeat carries out (the engine is not told).
err::Code Controller::DoShuttleSpeed(int speed, int)
{
    AssertOnTask();
    if (CheckCapabilities(0)) {
        RTXDebug::Printf("CAN'T SHUTTLE SPEED at this sample rate\n");
        return err::CommandRefused;
    }
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoShuttleSpeed");
    const long least = engine->MinScrubRate();
    if (std::labs(long(speed)) <= engine->MaxScrubRate() && !slaveChaseFlag) {
        if (!Scrubbing(State())) {
            // A refused scrub leaves the transport as it was; the speed below then does nothing audible.
            (void)DoScrub(0);
        } else if ((speed > least && shuttleSpeed < -least) || (speed < -least && shuttleSpeed > least)) {
            (void)DoShuttleToSeekSpeed(0, kNow);  // always 0
        }
        return DoShuttleToSeekSpeed(speed, kNow);
    }
    if (slaveChaseFlag && theSynchronizer && theSynchronizer->MasterChaseRefIsPlaying()) {
        RTXDebug::Printf("Ignored shuttle command\n");
        return err::NoError;
    }
    return ShuttleSpeedAsWind(speed);
}

err::Code Controller::ShuttleSpeedAsWind(int speed)
{
    const StateType now = State();
    if (slaveChaseFlag && now != Stopped && now != Winding) {
        RTXDebug::Printf("Ignore shuttle command until PAUSED\n");
        return err::NoError;
    }
    if ((speed == 0 || SONY_LastState.load(std::memory_order_relaxed) != kSonyWindState) && now != Stopped) {
        // The stop's own answer changes nothing here: the wind below starts from wherever it left the transport.
        if (slaveChaseFlag) {
            (void)DoQuickSlaveChaseFlag(0);
            (void)DoStop(0);
            (void)DoQuickSlaveChaseFlag(1);
        } else {
            (void)DoStop(0);
        }
    }
    if (speed == 0)
        return err::NoError;
    WindRate(SampleNumber(std::labs(long(speed))));
    Direction(speed >= 0 ? 1 : 0);
    State(Winding, 0);
    shuttleSpeed = speed;
    return err::NoError;
}

err::Code Controller::DoJog(int, unsigned int) { return err::NoError; }  // the wheel acts through JogTick

// ---- the jog servo ------------------------------------------------------------------

void Controller::JogInit()
{
    AssertOnTask();
    JogServo &j = wind.jog;
    int reference = REMBUS_curWheel;
    if (syncJogFlag && theRI8) {
        SampleNumber position(0);
        theRI8->GetSyncJog(&position, nullptr);
        reference = int(position.Sample() / AtLeastOne(MORVA_jogSamplesPerTick));
    }
    j = JogServo{};
    j.referenceWheel = reference;
    j.previousWheel = reference;
    j.base = CurSample();
    j.target = j.base;
}

void Controller::JogBrake() { wind.jog.brake = 1; }

// Step 1: with the link broadcasting only the master runs the servo, on
// every link-tick-th call; otherwise it runs on every second call.
bool Controller::JogServoDue()
{
    RovazUriz *link = Link();
    if (rovazUrizFlag && link && link->IsBroadcastMode()) {
        if (!link->IsMaster())
            return false;
        const int divider = wind.jogDivider;
        wind.jogDivider = (divider + 1) % AtLeastOne(MORVA_mvlinkJogTick);
        return divider == 0;
    }
    wind.jogToggle ^= 1;
    return wind.jogToggle == 1;
}

// Samples per wheel count: the tuning value times 1, 2 or 4 by rate and by
// how fast the card may scrub.
long long Controller::JogSamplesPerCount() const
{
    const unsigned long rate = SampleRate();
    const bool fastCard = Prefs()->MaxJogRateFlag() && theAudio && theAudio->MaxJogFactor() > 1;
    int factor = 1;
    if (rate > 96000)
        factor = 4;
    else if (rate > 48000)
        factor = fastCard ? 4 : 2;
    else if (fastCard)
        factor = 2;
    return (long long)MORVA_jogSamplesPerTick * factor;
}

// The gear by the wheel's velocity (manual jog): a reversal or a wheel
// that stopped under a running speed drops to the fine gear and stops;
// the coarse gear needs speed and a long enough travel from rest.
int Controller::JogGear(int velocity, int moved, bool *stop) const
{
    const JogServo &j = wind.jog;
    int gear = j.gear;
    const bool reversal = (j.lastVelocity <= 0 && velocity > 0) || (j.lastVelocity > 0 && velocity <= 0);
    const int speed = std::abs(velocity);
    if (reversal || (velocity == 0 && shuttleSpeed != 0)) {
        gear = 0;
        *stop = true;
    } else if (velocity != 0) {
        if (gear == 1 && speed <= MORVA_jogRangeSwitch - MORVA_jogDeadband)
            gear = 0;
        else if (gear == 0 && speed >= MORVA_jogRangeSwitch + MORVA_jogDeadband && std::abs(moved) > MORVA_jogGearTicks)
            gear = 1;
    }
    return shuttleSpeed == 0 ? 0 : gear;
}

// A down-shift far behind the wheel: the servo starts afresh a small step
// ahead in the direction of motion rather than chasing the whole error.
void Controller::JogRebase(int *error)
{
    const long long rate = (long long)SampleRate();
    const long long slipError = rate * MORVA_jogSlipError / kPercent;
    if (!((shuttleSpeed > 0 && *error > slipError) || (shuttleSpeed < 0 && *error < -slipError)))
        return;
    const int sign = shuttleSpeed > 0 ? 1 : -1;
    JogInit();
    *error = sign * int(rate * MORVA_jogSlipLimit / AtLeastOne(MORVA_timerFreq.load(std::memory_order_relaxed)));
    wind.jog.base += *error;
    wind.jog.target += *error;
}

// Steps 14 to 17: the running speed plus the proportional and derivative
// corrections, held to the scrub range; never a change of sign in one step.
long Controller::JogSpeed(int error, int velocity, int syncDirection, bool stop) const
{
    const int index = syncJogFlag ? kSyncJogGains : wind.jog.gear;
    long long next = shuttleSpeed + MORVA_jogA[index] * (long long)error / kPercent +
                     MORVA_jogB[index] * ((long long)error - wind.jog.lastError) / kPercent;
    if (stop)
        next = 0;
    if (syncJogFlag) {
        if (velocity == 0)
            next = 0;
        else if (Sign(long(next)) == -Sign(syncDirection) && next != 0)
            next = kSyncJogCreep * Sign(syncDirection);
    }
    const long maximum = MaxShuttleSpeed();
    long speed = Clamp(long(next), maximum);
    if (!syncJogFlag && theRI8 && std::labs(speed) < theRI8->MinScrubRate())
        speed = 0;
    if ((speed > 0 && shuttleSpeed < 0) || (speed < 0 && shuttleSpeed > 0))
        speed = 0;
    return speed;
}

// A sync jog at rest with new recordings in the engine: they become the
// song's, the engine returns to scrub and the chase resumes.
void Controller::JogProcessSyncPunches()
{
    RI8 *engine = theRI8;
    RTXDebug::Printf("SyncJog: Process punches\n");
    PrintError(engine->Pause(SampleNumber::Immediate(), 1), "Engine Pause");
    (void)NPEPunchIn();  // always 0
    PrintError(engine->Seek(), "Engine Seek");
    if (!slaveChaseFlag) {
        RTXDebug::Printf("SyncJog: Rechasing\n");
        // The chase switch is a setting: its answer changes nothing this step does next.
        (void)DoSlaveChaseFlag(1);
    }
    RTXDebug::Printf("SyncJog: Punches processed. chaseFlag=%d\n", int(slaveChaseFlag));
}

void Controller::JogTick()
{
    AssertOnTask();
    RI8 *engine = theRI8;
    if (!engine || !JogServoDue())
        return;
    if (!syncJogFlag && !WheelDrivesTransport()) {
        if (shuttleSpeed != 0)
            (void)DoShuttleToSeekSpeed(0, kNow);  // always 0
        JogInit();
        return;
    }
    JogServo &j = wind.jog;
    const long long now = RTXSystem::Time();
    if (j.lastTickTime != 0 && now - j.lastTickTime < kJogTickPeriodUs) {
        RTXDebug::Printf("***Jog Tick Period = %lld\n", now - j.lastTickTime);
        return;
    }
    int wheel = REMBUS_curWheel;
    int velocity = REMBUS_curWheelVelocity;
    SampleNumber syncPosition(0);
    int syncDirection = 0;
    if (syncJogFlag) {
        engine->GetSyncJog(&syncPosition, &syncDirection);
        wheel = int(syncPosition.Sample() / AtLeastOne(MORVA_jogSamplesPerTick));
        velocity = syncDirection;
    }
    long long distance = (long long)(wheel - j.referenceWheel) * JogSamplesPerCount();
    int moved = wheel - j.previousWheel;
    const int nudge = nudgeScrub.exchange(-1, std::memory_order_relaxed);
    if (nudge != -1) {
        JogInit();
        velocity = 0;
        const int m = nudge == 1 ? 1 : -1;
        wheel = j.referenceWheel + m;
        moved = m;
        distance = m * kNudgeSamples;
        j.lastTickTime = now;
    }
    const SampleNumber cur = CurSample();
    if (j.brake && wheel == j.previousWheel) {
        j.target = SampleNumber(j.base.Sample() + distance);
        j.lastTickTime = now;
        j.lastError = int32_t(j.target.Sample() - cur.Sample());
        return;
    }
    j.brake = 0;
    j.target = syncJogFlag ? syncPosition : SampleNumber(j.base.Sample() + distance);
    int error = int32_t(j.target.Sample() - cur.Sample());
    if (j.lastTickTime == 0)
        j.lastError = error;
    bool stop = false;
    const int oldGear = j.gear;
    const int gear = syncJogFlag ? j.gear : JogGear(velocity, moved, &stop);
    const bool downShift = oldGear == 1 && gear == 0;
    if (downShift)
        JogRebase(&error);
    j.gear = gear;
    const long next = JogSpeed(error, velocity, syncDirection, stop);
    j.lastVelocity = velocity;
    const bool changedMotion =
        (next == 0) != (shuttleSpeed == 0) || (next > 0 && shuttleSpeed < 0) || (next < 0 && shuttleSpeed > 0);
    if (RTXDebug::DebugFlag())
        RTXDebug::Printf("sE=%08xH dE=%08xH dS=%08xH sh=%05x:%05x sp=%5d:%5d\n", unsigned(error),
                         unsigned(error - j.lastError), unsigned(next - shuttleSpeed), unsigned(shuttleSpeed) & 0xFFFFF,
                         unsigned(next) & 0xFFFFF, int(engine->OutputSpeed()), int(engine->PlaySpeed()));
    if (changedMotion || next != shuttleSpeed) {
        (void)DoShuttleToSeekSpeed(next, kNow);  // always 0
        if (changedMotion)
            UpdateTransport();
    }
    if (syncJogFlag && next == 0 && engine->IsNewRegions())
        JogProcessSyncPunches();
    if (!syncJogFlag) {
        if (stop && downShift) {
            JogInit();
            error = 0;
        }
        if (shuttleSpeed == 0) {
            j.brake = 1;
            j.previousWheel = wheel;
        }
    }
    j.lastTickTime = now;
    j.lastError = error;
}

// ---- following the 9-pin master's shuttle --------------------------------------------

void Controller::SyncShuttleTick()
{
    AssertOnTask();
    if (CheckCapabilities(0)) {
        RTXDebug::Printf("CAN'T SYNC SHUTTLE TICK at this sample rate\n");
        return;
    }
    SonyTransport *sony = theSonyTransport;
    const int s = sony ? sony->TickShuttleSpeed() : SonyTransport::kNoShuttleSpeed;
    if (State() != Winding)
        wind.lastHighSpeedSyncWind = 0;
    if (wind.syncShuttleActive && !syncShuttleFlag) {
        // A stop, play, record or wind took the transport from the master's shuttle.
        if (sony)
            sony->ResetShuttleSpeed();
    } else if (s != SonyTransport::kNoShuttleSpeed) {
        RovazUriz *link = Link();
        if (rovazUrizFlag && link && link->IsBroadcastMode()) {
            const int divider = wind.syncLinkDivider;
            wind.syncLinkDivider = (divider + 1) % AtLeastOne(MORVA_mvlinkJogTick);
            if (!link->IsMaster() || divider != 0)
                return;
        }
        FollowSyncShuttle(s);
        wind.syncShuttleActive = 1;
        syncShuttleFlag = 1;
        return;
    }
    wind.syncShuttleActive = 0;
    syncShuttleFlag = 0;
}

// One step of following: a fast speed winds, a slower one runs (or
// steers) a sync jog at most at normal speed.
void Controller::FollowSyncShuttle(int s)
{
    RI8 *engine = theRI8;
    const long rate = long(SampleRate());
    const StateType now = State();
    const bool reverse = (s < 0 && Direction() == 1) || (s > 0 && Direction() == 0);
    if (std::abs(s) > kSyncWindSpeed || now == Winding) {
        const long long time = RTXSystem::Time();
        if (now != Winding) {
            // The wind follows whatever the abort and the stop leave.
            (void)DoAbortSyncJog();
            (void)DoStop(0);
        } else if (WindRate().Sample() != 0 && s == 0 && time - wind.lastHighSpeedSyncWind <= kSyncFastWindWindowUs) {
            curSample.fetch_add(kSyncFastWindSkip, std::memory_order_relaxed);
        }
        if (std::abs(s) > kSyncFastWindSpeed)
            wind.lastHighSpeedSyncWind = time;
        WindRate(SampleNumber(std::abs(s)));
        Direction(s >= 0 ? 1 : 0);
        shuttleSpeed = s;
        State(Winding, 0);
    } else if (!(syncJogFlag && syncShuttleFlag && now == Shuttling)) {
        const int speed = int(Sign(s) * rate);
        if (now != Playing && now != Recording && (now != Stopped || (engine && engine->DelayedGoFlag())))
            (void)DoStop(0);  // the sync jog starts from wherever the stop left the transport
        if (!syncShuttleFlag)
            (void)DoMuteAudio(1, kSyncJogMuteUs);  // its failure is logged by DoMuteAudio
        const StateType after = State();
        const bool fromRest = ((after == Playing || after == Recording) && reverse) || after == Stopped;
        (void)DoSyncJog(1, fromRest ? 0 : speed, kNow);
        shuttleSpeed = fromRest ? 0 : speed;
    } else if ((s > 0 && shuttleSpeed < 0) || (s < 0 && shuttleSpeed > 0)) {
        (void)DoShuttleToSeekSpeed(0, kNow);  // always 0
        shuttleSpeed = 0;
    } else {
        (void)DoShuttleToSeekSpeed(Clamp(s, rate), kNow);  // always 0
    }
}
