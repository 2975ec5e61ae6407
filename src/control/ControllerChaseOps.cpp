// Controller: the operations that keep the transport in step with an
// external machine. A machine-control play starts by slipping a parked
// transport or by cueing and going at a counter (sync play); a running
// transport is moved by small slips; a synchroniser takes the transport into
// and out of jog; the lock state the synchroniser reports on the heartbeat
// sets the lights, mutes while the clock is unsure and, when sync is lost
// while recording, falls back to the internal clock; and the link's
// alignment and PLL-lock settings. All run on the controller task; the
// waits below sleep that task, so no other command runs meanwhile.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "sync/Synchronize.h"

namespace {

// All ones lies outside the 24-bit range CounterSum returns, so a computed count can never be
// mistaken for it. It is passed where no particular counter value is meant.
constexpr unsigned long kNow = 0xFFFFFFFFul;
// Sleep lengths are worked out in these ticks, so 291 of them make one second and one tick is
// about 3.4 ms.
constexpr long kTicksPerSecond = 291;
constexpr unsigned long kMuteOneSecond = 1000000, kMuteHalfSecond = 500000;
// Clock lock (bits 0-1) and chase lock (bits 2-3) of the sync lock word.
constexpr int kClockBits = 3, kChaseBits = 0xC;
// Each pair of values belongs to its own two-bit field, so mask the lock word before comparing. A
// word of 0xA is clock locked and chase locked at once.
constexpr int kClockLocking = 1, kClockLocked = 2;
constexpr int kChasing = 4, kChaseLocked = 8;
// Lights of the lock word.
constexpr unsigned kLightSync = 98, kLightChase = 94, kLightVarispeed = 68;
// A link master may not slip this soon (µs) after a delayed go.
constexpr long long kLinkSlipGuardUs = 41665;
// Extra go delay of a slip-and-go, samples.
constexpr long kSlipAndGoDelay = 2000;
// Locate points the user may have; the lost-sync point needs one more.
constexpr int kMaxUserPointsForLostSync = 998;
constexpr int kSyncSourceVideo = 3, kSyncSourceWordClock = 4;

// For these codes a clock that is still locking neither stops the transport nor mutes the monitor
// in AsyncLockFlag, and DoSyncPlay does not refuse to play.
bool IsTimecodeSource(int code) { return code == 1 || code == 2 || code == 8; }

// A 24-bit counter difference, sign-extended.
long CounterDelta(unsigned long a, unsigned long b) { return RI8::SubtractCounters(a, b); }
// The mask keeps the sum on the 24-bit counter circle. A negative b steps back through zero:
// 0x000010 less 0x20 comes out as 0xFFFFF0, not as a huge count.
unsigned long CounterSum(unsigned long a, long b)
{
    return (unsigned long)RI8::AddCounters(a, (unsigned long)b) & 0xFFFFFFul;
}

// The engine's play speed; 0 counts as the rate, as the timecode output does.
unsigned long SpeedOrRate(const RI8 &engine, unsigned long rate)
{
    // The last fallback of 48000 keeps the result above zero even when neither the engine nor the
    // caller has a rate, so it can be used as a divisor.
    const unsigned long v = engine.PlaySpeed();
    return v != 0 ? v : (rate != 0 ? rate : 48000);
}

// Ticks to play `samples` at `speed` (samples a second).
int TicksFor(long long samples, unsigned long speed)
{
    // The multiplication comes first, in 64 bits, because dividing first would turn each slip
    // shorter than a second into zero. 4800 samples at 48000 give 4800 * 291 / 48000 = 29 ticks,
    // the fraction dropped.
    long long ticks = std::llabs(samples) * kTicksPerSecond / (long long)(speed ? speed : 1);
    return ticks > INT_MAX ? INT_MAX : int(ticks);
}

// Without an audio object the distance comes back as it was, so callers need no check of their
// own.
SampleNumber CueBoundary(SampleNumber distance, int kind)
{
    return theAudio ? theAudio->CueBoundary(distance, kind) : distance;
}

// Sample and count go in together and both may come back changed, so a caller must use the pair as
// it stands afterwards. Mixing an old count with a new sample would break their match.
void AdjustCueAndGo(SampleNumber *sample, unsigned long *count)
{
    if (theAudio)
        theAudio->AdjustCueAndGoBoundary(sample, count, 0);
}

}  // namespace

// ---- lock reporting -------------------------------------------------------------------------

void Controller::AsyncLockFlag(int lock)
{
    // The raw report is logged and kept in lockStatus before the clock bits are masked off, so
    // lockStatus and SyncLockFlag can differ while the internal clock is in use.
    LogLockReport(lock);
    lockStatus.store(lock, std::memory_order_relaxed);
    reports[LockFlag].fetch_add(1, std::memory_order_relaxed);
    RI8 *engine = theRI8;
    const int setting = engine ? engine->GetSynchronizer() : 0;
    // On the internal clock there is no clock lock to report.
    if (setting == 0)
        lock &= ~kClockBits;
    // The comparison uses the masked word. On the internal clock a report that differs in its
    // clock bits alone therefore ends here, with no change to lights or transport.
    const int before = SyncLockFlag();
    if (lock == before)
        return;
    SyncLockFlag(lock);
    const int clockBefore = before & kClockBits;
    int clockNow = lock & kClockBits;
    bool assigned = false;
    ::Prefs *p = Prefs();
    // This test comes before the one for the source, so a recording on a timecode source is
    // rescued too. It needs the preference set and a fall from fully locked to something else; a
    // clock that was still locking does not qualify.
    if (clockBefore == kClockLocked && clockNow != kClockLocked && State() == Recording && p &&
        p->LostSyncRecordFlag()) {
        RTXDebug::Printf("Lost sync while recording!  Keep going on Internal...\n");
        lostSyncRecordingFlag = 1;
        LostSyncFlag(1);
        // The stored word is forced to locking whatever was reported. Once the handler has
        // switched the engine to setting 0, the next report has its clock bits cleared, so 1
        // becomes 0. That counts as leaving the locking state below, which assigns, arms and
        // clears lostSyncRecordingFlag.
        clockNow = kClockLocking;
        SyncLockFlag((lock & ~kClockBits) | kClockLocking);
        (void)LostSyncHandler();  // always 0
    } else if (!IsTimecodeSource(setting)) {
        // This acts on the step into locking, not on the state, so repeated locking reports do not
        // stop the transport or mute again.
        if (clockNow == kClockLocking && clockBefore != kClockLocking) {
            if (State() == Playing || State() == Recording) {
                RTXDebug::Printf("DoStop was called in AsyncLockflag\n");
                (void)DoStop(0);  // the mute below follows wherever the stop left the transport
            }
            if (engine)
                PrintError(engine->MonitorMute(0), "Engine MonitorMute");
        } else if (clockBefore == kClockLocking && clockNow != kClockLocking) {
            // Leaving locking for either locked or no clock lock at all ends the uncertain period.
            // The digital assignment is renewed before the arm command is sent, and the assigned
            // flag keeps the closing check of this method from doing the assignment twice.
            RTXDebug::Printf(
                "DEBUGGING CLICKS: BEFORE ARM call DigitalAssign from Controller::AsyncLockFlag syncLockFlag=%02x\n",
                unsigned(SyncLockFlag()));
            PrintError(DoDigitalAssign(), "DoDigitalAssign");
            PrintError(SendArmCommand(1), "SendArmCommand");
            assigned = true;
            if (lostSyncRecordingFlag) {
                RTXDebug::Printf("Locked on Internal sync\n");
                lostSyncRecordingFlag = 0;
            }
        }
    }
    // The go needs a direct step from chasing to chase locked. With the clock locked, 0x6 followed
    // by 0xA fires it, while 0x2 followed by 0xA does not, because the chase was never seen
    // running.
    if ((before & kChaseBits) == kChasing && (lock & kChaseBits) == kChaseLocked) {
        if (recordOnChasePendingFlag) {
            RTXDebug::Printf("DEBUGGING CLICKS: BEFORE ASYNCGO call DigitalAssign from Controller::AsyncLockFlag "
                             "syncLockFlag=%02x\n",
                             unsigned(SyncLockFlag()));
            PrintError(DoDigitalAssign(), "DoDigitalAssign");
        }
        AsyncGo();
    }
    // The word is read again because the lost-sync path stores something other than what was
    // reported. The lights must show the stored word.
    const int now = SyncLockFlag();
    KeyLight(kLightSync, (now & kClockBits) == kClockLocked ? 1 : 0);
    KeyLight(kLightChase, (now & kChaseBits) == kChaseLocked ? 1 : 0);
    const int source = SyncSource();
    const int varispeedOn = song && song->VariSpeedFlag();
    // The varispeed light has two separate causes: the song's varispeed is on while the clock is
    // free to vary, or rechase setting 2 is in force with the chase locked. Video counts as a free
    // clock even when slave sync is on.
    const bool freeClock = (now & kClockBits) == 0 || (source == kSyncSourceVideo && SlaveSyncFlag());
    const bool rechasing =
        p && p->RechaseFlag() == 2 && (now & kChaseBits) == kChaseLocked &&
        (!SlaveSyncFlag() || source == 0 || source == kSyncSourceVideo || source == kSyncSourceWordClock);
    KeyLight(kLightVarispeed, (freeClock && varispeedOn) || rechasing ? 1 : 0);
    // This catches the clock changes that have had no assignment from the locking branch, such as
    // those on a timecode source or the fall to internal during a recording.
    if (clockBefore != clockNow && !assigned) {
        RTXDebug::Printf("DEBUGGING CLICKS: call DigitalAssign from Controller::AsyncLockFlag syncLockFlag=%02x\n",
                         unsigned(now));
        PrintError(DoDigitalAssign(), "DoDigitalAssign");
    }
}

err::Code Controller::LostSyncHandler()
{
    // Slave sync goes off first, then the engine moves to the internal clock and the chase is
    // dropped. The recording is not stopped; a locate point marks where sync was lost.
    BlinkOpBlock blink;
    slaveSyncFlag.store(0, std::memory_order_relaxed);
    if (theRI8)
        PrintError(theRI8->SetSynchronizer(0), "Engine SetSynchronizer");
    if (slaveChaseFlag) {
        if (theGrafix)
            theGrafix->SyncDrift(0);
        slaveChaseFlag = 0;
    }
    // With no free point number, or with more than 998 user points, the switch to internal still
    // happens but no mark is left.
    if (song && song->NextFreePoint() > 0 && song->NumUserPoints() <= kMaxUserPointsForLostSync) {
        const int id = song->NextFreePoint();
        SampleNumber at = CurSample();
        if (theAudio)
            at = theAudio->EditBoundary(at, 0);
        MarkPoint(at, id, 0, "LostSync");
        // The search runs after the new point is in the song, so the mark can itself be the
        // nearest. If nothing is found, the new point's number is used.
        const LocatePoint *nearest = song->NearestPoint(at);
        LastLocateID(nearest ? nearest->ID() : id);
        MarkDirty(kDirtyProject);
    }
    return err::NoError;
}

// ---- sync play ------------------------------------------------------------------------------

err::Code Controller::DoSyncPlay(int direction, unsigned long commandCount, SampleNumber *sample, int frameDelay,
                                 SampleNumber *refSample)
{
    // The method picks a start sample, asks the engine for the count at which to go, then acts by
    // transport state. A parked transport is slipped or cued, a playing one with a reference is
    // slipped, and a recording one gets a play command.
    LogCall("SyncPlay", {uintptr_t(direction), uintptr_t(commandCount), reinterpret_cast<uintptr_t>(sample),
                         uintptr_t(frameDelay), reinterpret_cast<uintptr_t>(refSample)});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoSyncPlay");
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T SYNC PLAY at this sample rate\n");
        return err::ToCode(1);
    }
    const int setting = engine->GetSynchronizer();
    if (!IsTimecodeSource(setting) && (SyncLockFlag() & kClockBits) == kClockLocking) {
        (void)DoStop(0);  // no play before the clock is locked
        return err::NoError;
    }
    // The frame reference is set a sixtieth of a second before the command, 800 samples at 48000.
    // While chasing, or on video, no count is given.
    const unsigned long rate = SampleRate();
    const unsigned long referenceCount =
        slaveChaseFlag || setting == kSyncSourceVideo ? kNow : CounterSum(commandCount, -long(rate / 60));
    SampleNumber from = sample ? *sample : SampleNumber::Invalid();
    const StateType now = State();
    const int playing = now == Playing || now == Recording;
    if ((playing && Direction() != (direction ? 1 : 0)) || now == Shuttling || now == Jogging) {
        (void)DoStop(0);
        if (!refSample)
            from = SampleNumber::Invalid();
    }
    SampleNumber target;
    int slip = 0;
    if (!refSample) {
        target = from.IsInvalid() ? CurSample() : from;
    } else {
        const long long s = direction ? 1 : -1;
        // The slip is measured from 10 ms ahead of the base in the play direction. Forward at
        // 48000 and 30 frames a second, base 100000 and reference 105000 leave d = 105000 - 100480
        // = 4520, or 2.8 frames.
        const long long base = from.IsInvalid() ? CurSample().Sample() : from.Sample();
        const long long d = refSample->Sample() - (base + s * (long long)(rate / 100));
        const long double fps = GetExactSMPTEFrequency(SmpteRate());
        long long frames = (long long)((long double)d * fps / (long double)(rate ? rate : 1));
        // The cast dropped the fraction, so a distance ahead in the play direction gains one
        // frame. The 2.8 frames become 2, then 3, and the slip is 3 * 1600 = 4800 samples. A
        // distance behind stays cut towards zero.
        if (s * d > 0)
            frames += s;
        slip = int((long double)frames * (long double)rate / (fps > 0 ? fps : 1));
        RTXDebug::Printf("DoSyncPlay: Play %s from sample=%09llx (ref sample=%09llx)\n",
                         direction ? "Forward" : "Reverse", (long long)base, (long long)*refSample);
        RTXDebug::Printf("            Slip %xh frames = %08x samples\n", unsigned(frames), unsigned(slip));
        target = *refSample;
    }
    // goCount is the moment at which target should be playing. SlipAndGo and CueAndGo both measure
    // their lateness against it and move the start sample to match.
    RI8::FrameBoundaryRequest request;
    request.direction = direction;
    request.startSample = target;
    request.frameReference = referenceCount;
    request.commandCount = commandCount;
    request.frameDelay = frameDelay;
    unsigned long goCount = 0;
    PrintError(engine->GetFrameBoundary(request, &goCount), "Engine GetFrameBoundary");
    RTXDebug::Printf(
        "DoSyncPlay: Play from sample=%09llx at count=%08x (ref count=%08x, command count=%08x, frame delay=%d)\n",
        (long long)target, unsigned(goCount), unsigned(referenceCount), unsigned(commandCount), frameDelay);
    // An end time of LLONG_MAX means a mute without end. The timed mutes below are then skipped,
    // since one of them would replace it with a mute that runs out.
    const bool mutedForever = engine->MuteAudio() && AudioMuteEndTime() == LLONG_MAX;
    auto mute = [&](unsigned long us) {
        if (!mutedForever)
            (void)DoMuteAudio(1, us);  // always 0
    };
    // A cue keeps the audio unsettled for the engine's fixed cue time, so the mute after one
    // covers that time plus half a second.
    const unsigned long cueMute = (unsigned long)engine->FixedCueMicroSecs() + kMuteHalfSecond;
    // The slip is tried first and the cue is the fallback. A long mute covers the attempt and is
    // replaced by a half-second one once the slip has returned.
    if ((now == Stopped || now == Winding) && !engine->DelayedGoFlag()) {
        mute(kMuteOneSecond);
        const err::Code slipped = SlipAndGo(direction, target, goCount);
        mute(kMuteHalfSecond);
        if (slipped != err::NoError) {
            PrintError(CueAndGo(direction, target, goCount), "CueAndGo");
            mute(cueMute);
        }
    } else if (now == Playing && refSample) {
        mute(kMuteOneSecond);
        unsigned short wait = 0;
        // Here the transport keeps running and is moved by whole frames, rounded to a cue
        // boundary. If the slip is refused, CueAndGo stops the play and starts it afresh.
        const int aligned = int(CueBoundary(SampleNumber(slip), 0).Sample());
        const err::Code slipped = DoSlipDelta(aligned, direction, &wait);
        mute(kMuteHalfSecond);
        if (slipped != err::NoError) {
            PrintError(CueAndGo(direction, target, goCount), "CueAndGo");
            mute(cueMute);
        }
    } else if (now == Recording) {
        (void)DoPlay(direction, kNow);  // a refused play leaves the recording running, as the lights show
    } else {
        unsigned long syncCount = 0;
        SampleNumber syncSample(0);
        PrintError(engine->ReadSyncTime(&syncCount, &syncSample), "Engine ReadSyncTime");
        SMPTE t(SmpteRate(), rate, (long long)syncSample.Unbias(), 1);
        RTXDebug::Printf("Sync Play: Current sync time %02d:%02d:%02d:%02d.%02d\n", t.GetHours(), t.GetMinutes(),
                         t.GetSeconds(), t.GetFrames(), t.GetSubFrames());
        RTXDebug::Printf("Sync Play: syncCount=%08x syncSample=%09llx\n", unsigned(syncCount), (long long)syncSample);
        RTXDebug::Printf("SyncPlay: Not ready yet\n");
    }
    return err::NoError;
}

err::Code Controller::CueAndGo(int direction, SampleNumber sample, unsigned long goCount)
{
    LogCall("CueAndGo", {uintptr_t(direction), uintptr_t(sample.Sample()), uintptr_t(goCount)});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("CueAndGo");
    if (State() != Stopped && State() != Winding)
        (void)DoStop(0);  // the cue starts from wherever the stop left the transport
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T CUE AND GO at this sample rate\n");
        return err::ToCode(1);
    }
    // The earliest possible go is the present counter plus the engine's cue time and what the link
    // needs. The requested goCount may already be nearer than that, or past.
    const unsigned long headroom = theRovazUriz ? theRovazUriz->MinHeadroom() : 0;
    const long lead = long(engine->FixedCueSamples().Sample()) + long(headroom);
    unsigned long counter = 0;
    PrintError(engine->ReadCounter(&counter), "Engine ReadCounter");
    unsigned long newGo = CounterSum(counter, lead);
    // Lateness in counts is also lateness in samples. If the go can come at 0x1800 but was wanted
    // at 0x1500, a forward play starts 0x300 samples further on and a reverse one 0x300 further
    // back, so it joins where it would have been.
    const long late = CounterDelta(newGo, goCount);
    SampleNumber cue;
    bool go = true;
    if (direction) {
        cue = engine->AddOffset(sample, SampleNumber(late));
        // A late start can only move the cue forward, so a cue below the sample means the offset
        // ran off the end of the timeline. The transport is then parked at the last valid sample
        // with no go. A negative lateness lowers the cue normally and is exempt.
        if (cue.Sample() < sample.Sample() && late >= 0) {
            cue = engine->LastValidSample();
            go = false;
        }
    } else {
        cue = engine->SubtractOffset(sample, SampleNumber(late));
        if (cue.Sample() > sample.Sample() && late >= 0) {
            cue = engine->FirstValidSample();
            go = false;
        }
    }
    AdjustCueAndGo(&cue, &newGo);
    RTXDebug::Printf("CueAndGo: Cue to sample %09llx, Go at count %08x (currently at sample %09llx, count %08x)\n",
                     (long long)cue, unsigned(newGo), (long long)CurSample(), unsigned(counter));
    err::Code status = err::NoError;
    // The start is ordered before the cue, and if it fails nothing is cued. Without a go, the cue
    // alone is carried out.
    if (go)
        status = DoStartRI8(direction, newGo);
    if (status == err::NoError)
        status = DoCueRI8(&cue);
    if (status == err::NoError)
        engine->StartSMPTEOut();
    return status;
}

err::Code Controller::SlipAndGo(int direction, SampleNumber sample, unsigned long goCount)
{
    LogCall("SlipAndGo", {uintptr_t(direction), uintptr_t(sample.Sample()), uintptr_t(goCount)});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("SlipAndGo");
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T SLIP AND GO at this sample rate\n");
        return err::ToCode(1);
    }
    const unsigned long headroom = theRovazUriz ? theRovazUriz->MinHeadroom() : 0;
    // A slip needs no full cue, so the engine's counter headroom replaces the fixed cue time. The
    // added 2000 samples are about 42 ms at 48000.
    long delay = long(engine->CounterHeadroom()) + long(headroom) + kSlipAndGoDelay;
    unsigned long counter = 0;
    PrintError(engine->ReadCounter(&counter), "Engine ReadCounter");
    unsigned long newGo = CounterSum(counter, delay);
    const long late = CounterDelta(newGo, goCount);
    SampleNumber target;
    if (direction)
        target = late >= 0 ? engine->AddOffset(sample, SampleNumber(late))
                           : engine->SubtractOffset(sample, SampleNumber(-late));
    else
        target = late >= 0 ? engine->SubtractOffset(sample, SampleNumber(late))
                           : engine->AddOffset(sample, SampleNumber(-late));
    const long long current = engine->CurSample().Sample();
    long distance = long(int32_t(uint32_t(target.Sample() - current)));
    const long maxSlip = MaxSlipSamples();
    bool canSlip = std::labs(distance) < maxSlip;
    // Delaying the go moves the wanted start sample along with the master. A forward play that
    // must slip back therefore needs a smaller slip the longer it waits, and the same holds
    // mirrored in reverse.
    const bool towardsMaster = direction ? distance < 0 : distance > 0;
    if (!canSlip && towardsMaster && std::labs(distance) < long(engine->FixedCueSamples().Sample())) {
        RTXDebug::Printf("SlipAndGo: *** Limit Slip distance = %08x to max, adjust Go delay = %08x\n",
                         unsigned(distance), unsigned(delay));
        // The part of the slip beyond the limit is turned into waiting. Forward with distance
        // -5000, limit 4000 and delay 3000, the delay becomes 5000 + 3000 - 4000 = 4000 and the
        // slip -4000: the go comes 1000 later, from a sample 1000 further on.
        delay = std::labs(distance) + delay - maxSlip;
        distance = direction ? -maxSlip : maxSlip;
        newGo = CounterSum(counter, delay);
        canSlip = true;
    }
    SampleNumber slip(distance);
    AdjustCueAndGo(&slip, &newGo);
    distance = long(slip.Sample());
    target = SampleNumber(current + distance);
    RTXDebug::Printf("SlipAndGo: Slip to sample %09llx, Go at count %08x (currently at sample %09llx, count %08x)\n",
                     (long long)target, unsigned(newGo), current, unsigned(counter));
    RTXDebug::Printf("SlipAndGo: Slip distance = %08x, Go delay = %08x (can slip = %d, slip towards master = %d)\n",
                     unsigned(distance), unsigned(delay), canSlip ? 1 : 0, towardsMaster ? 1 : 0);
    // Nothing has moved yet at this point, so DoSyncPlay can fall back to CueAndGo from an
    // untouched transport.
    if (!canSlip)
        return err::ToCode(1);
    unsigned short wait = 0;
    // The slip must come before the start, because DoSlipDelta refuses a transport that is not
    // playing while a delayed go is pending.
    err::Code status = DoSlipDelta(int(distance), direction, &wait);
    if (status == err::NoError)
        status = DoStartRI8(direction, newGo);
    // After a slip against the play direction the task waits for the slip length plus the go
    // delay. 4000 and 4000 samples at 48000 make 48 ticks.
    const bool against = direction ? distance < 0 : distance >= 0;
    if (status == err::NoError && against)
        (void)RTXTask::Sleep(TicksFor(std::labs(distance) + delay, SpeedOrRate(*engine, SampleRate())));
    return status;
}

err::Code Controller::SlipToSample(SampleNumber target)
{
    LogCall("SlipToSample", {uintptr_t(target.Sample())});
    RI8 *engine = theRI8;
    if (!engine)
        return err::ToCode(1);
    // This moves a resting transport without starting it. It must be stopped with no go pending,
    // or in jog or shuttle at speed zero; otherwise the call fails before touching anything.
    const StateType now = State();
    const bool parked = now == Stopped && !engine->DelayedGoFlag();
    const bool jogAtRest = (now == Shuttling || now == Jogging) && engine->SeekSpeed() == 0;
    if (!parked && !jogAtRest)
        return err::ToCode(1);
    const SampleNumber distance = CueBoundary(SampleNumber(target.Sample() - CurSample().Sample()), 0);
    const int slip = int32_t(uint32_t(distance.Sample()));
    const int direction = slip >= 0 ? 1 : 0;
    unsigned short wait = 0;
    const err::Code status = DoSlipDelta(slip, direction, &wait);
    if (status == err::NoError) {
        if (SlaveSyncFlag())
            (void)RTXTask::Sleep(12);
        // The wait is needed when the engine reports one through DoSlipDelta. It is the link's
        // headroom plus a quarter of the fixed cue time: 200000 microseconds add 200000 * 291 /
        // 4000000 = 14 ticks.
        if (wait) {
            const unsigned long headTicks = theRovazUriz ? theRovazUriz->MinHeadroomTicks() : 0;
            (void)RTXTask::Sleep(int(headTicks + engine->FixedCueMicroSecs() * kTicksPerSecond / 4000000));
        }
    }
    return status;
}

// ---- slips ----------------------------------------------------------------------------------

err::Code Controller::DoSlipDelta(int distance, int direction, unsigned short *wait)
{
    // The refusals all come before the link or the engine is told to move, and return an error so
    // that a caller can cue instead. Callers should set *wait beforehand, since it is written only
    // when the engine is actually asked to slip.
    LogCall("SlipDelta",
            {uintptr_t(uint32_t(distance)), uintptr_t(direction), reinterpret_cast<uintptr_t>(wait), 0, 0});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoSlipDelta");
    const long long asked = RTXSystem::Time();
    // The slip is possible when the mask that comes back is empty. The answer is used further
    // down, after the refusals that depend on the transport state.
    const bool possible = engine->CheckSlip(PhysicalChannelMask(), distance, nullptr, nullptr).IsZero();
    const StateType now = State();
    if (engine->DelayedGoFlag() && now != Playing && now != Recording) {
        RTXDebug::Printf("DoSlipDelta: Delayed go pending. Abort slip.\n");
        return err::ToCode(1);
    }
    if ((now == Shuttling || now == Jogging) && engine->SeekSpeed() != 0) {
        RTXDebug::Printf("DoSlipDelta: Non-zero speed jog/shuttle abort slip\n");
        return err::ToCode(1);
    }
    if (now == Recording) {
        RTXDebug::Printf("DoSlipDelta: Record abort slip\n");
        return err::ToCode(1);
    }
    RovazUriz *link = theRovazUriz;
    if (link && link->IsMaster() && link->IsBroadcastMode() && asked - engine->DelayedGoSysTime() < kLinkSlipGuardUs) {
        RTXDebug::Printf("DoSlipDelta: MVLink Too soon to slip. Abort slip.\n");
        return err::ToCode(1);
    }
    if (!possible) {
        RTXDebug::Printf("DoSlipDelta: Can't realtime slip this far\n");
        return err::ToCode(1);
    }
    // A zero distance succeeds without a slip, but only after the checks above, so it still fails
    // while recording.
    if (distance == 0)
        return err::NoError;
    // The linked units slip by what the link can carry (whole sixteenths);
    // the engine by the same, so that master and slaves stay together.
    int slip = distance;
    if (link)
        (void)link->SlipDelta(distance, direction, &slip);
    if (slip == 0)
        return err::NoError;
    unsigned short waited = 0;
    const err::Code status = engine->SlipDelta(slip, direction, &waited);
    if (wait)
        *wait = waited;
    // The transport's own direction decides here, not the argument. A forward play slipped by
    // -4800 at 48000 sleeps 29 ticks if the engine asked for a wait.
    const bool against = Direction() ? slip < 0 : slip > 0;
    if (now == Playing && against && waited)
        (void)RTXTask::Sleep(TicksFor(slip, SpeedOrRate(*engine, SampleRate())));
    return status;
}

// ---- sync jog -------------------------------------------------------------------------------

err::Code Controller::DoSyncJog(int on, int direction, unsigned long count)
{
    LogCall("SyncJog", {uintptr_t(on), uintptr_t(direction), uintptr_t(count), 0, 0});
    const long rate = long(SampleRate());
    const long speed = direction > 0 ? rate : direction < 0 ? -rate : 0;
    // A repeat of the present setting does nothing, so a direction given with a second "on" does
    // not change the running jog.
    if (on == syncJogFlag)
        return err::NoError;
    syncJogFlag = on;
    RI8 *engine = theRI8;
    RovazUriz *link = theRovazUriz;
    if (on) {
        RTXDebug::Printf("Entering sync jog mode ...\n");
        // Recording must be noted before the state changes, as it decides whether to wait for the
        // punch crossfade.
        const bool wasRecording = State() == Recording;
        // A sync jog runs in the shuttle state: the 9-pin shuttle's
        // following and its var-forward steer a running sync jog only there.
        State(Shuttling, 1);
        if (wasRecording) {
            const NPEData *npe = system ? system->NPE() : nullptr;
            // The wait grows with the crossfade and is never zero for one of zero length. 10 ms
            // give 2 ticks, plus 1, times 5: 15 ticks, about 52 ms.
            const long xfade = npe ? long(npe->PunchXfadeTime()) : 0;
            (void)RTXTask::Sleep(int((xfade * kTicksPerSecond / 1000 + 1) * 5));
        }
        // The link is told first and receives the count by address, so the engine below uses
        // whatever value the link leaves there.
        if (link)
            link->SyncJog(1, syncShuttleFlag ? 0 : 1, speed, &count);
        RovazUrizBlock block;
        if (engine)
            PrintError(engine->SyncJog(1, int(speed), count), "Engine SyncJog");
        JogInit();
        (void)DoShuttleToSeekSpeed(speed, kNow);  // always 0
    } else {
        RTXDebug::Printf("Leaving sync jog mode, released to PLL ...\n");
        RTXDebug::Printf("---------Alert: SyncJog to Play not working---------\n");
        if (link)
            link->SyncJog(0, 0, speed, &count);
        RovazUrizBlock block;
        if (engine)
            PrintError(engine->SyncJog(0, int(speed), count), "Engine SyncJog");
        State(Playing, 1);
        syncShuttleFlag = 0;
    }
    return err::NoError;
}

err::Code Controller::DoAbortSyncJog()
{
    // Unlike leaving the jog through DoSyncJog, which goes on to the playing state, an abort
    // pauses the engine and ends stopped. With no sync jog running it does nothing.
    LogCall("AbortSyncJog", {0, 0, 0, 0, 0});
    if (!syncJogFlag)
        return err::NoError;
    syncJogFlag = 0;
    syncShuttleFlag = 0;
    RTXDebug::Printf("Aborting sync jog mode...\n");
    if (theRovazUriz)
        theRovazUriz->AbortSyncJog();
    RovazUrizBlock block;
    if (theRI8)
        PrintError(theRI8->AbortSyncJog(kNow), "Engine AbortSyncJog");
    SampleNumber now = SampleNumber::Immediate();
    (void)DoPauseRI8(&now, 1);  // the state below follows whatever the pause answers
    State(Stopped, 1);
    return err::NoError;
}

// ---- the link's alignment and PLL lock -----------------------------------------------------

err::Code Controller::DoAlignmentCheck()
{
    LogCall("AlignmentCheck", {0, 0, 0, 0, 0});
    if (theSynchronizer)
        theSynchronizer->EnableRovazUrizMeasure();
    return err::NoError;
}

err::Code Controller::DoAlignmentData(SampleNumber *masterSample, unsigned long masterCount)
{
    LogCall("AlignmentData", {reinterpret_cast<uintptr_t>(masterSample), uintptr_t(masterCount), 0, 0, 0});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoAlignmentData");
    unsigned long count = 0;
    SampleNumber sample(0);
    PrintError(engine->ReadSyncTime(&count, &sample), "Engine ReadSyncTime");
    // The bias is how far the master's counter is ahead of this machine's, with its sign. Across
    // the wrap, master 0x000010 and local 0xFFFFF0 give 0x20.
    const long bias = CounterDelta(masterCount, count);
    if (RovazUriz *link = theRovazUriz) {
        link->RealignFlag(0);
        link->RealignCounter(count);
        // The whole position: a slave past 2^32 samples realigns as well.
        link->RealignSample(sample);
        // The owner the link's alignment check claimed it for.
        engine->ReleaseTrigger(RovazUriz::kTriggerOwner);
        link->RealignBias(bias);
    }
    // The master's sample is used for this log entry alone and may be null; the realignment rests
    // on the counts and the local sample.
    RTXDebug::Printf("AlignmentData: M=%06x[%09llx] S=%06x[%09llx] Bias=%08xH\n", unsigned(masterCount),
                     masterSample ? (long long)*masterSample : 0LL, unsigned(count), (long long)sample, unsigned(bias));
    return err::NoError;
}

err::Code Controller::DoShowPllLock(int on)
{
    // The engine call takes a disable flag, so the sense is inverted: on passes 0 and off passes
    // 1.
    LogCall("ShowPllLock", {uintptr_t(on), 0, 0, 0, 0});
    RTXDebug::Printf("ShowPLLLock( lockFlag=%d )\n", on);
    if (theRI8)
        theRI8->DisablePLLLockInd(on ? 0 : 1, 0);
    return err::NoError;
}
