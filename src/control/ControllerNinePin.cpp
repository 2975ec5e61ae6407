/*
 * Answers a 9-pin slave's queries and carries out its commands by passing them to the live
 * controller, engine, song and preferences, which are looked up through global pointers on each
 * call. A query with no object behind it gives a fixed default, while a command returns an error
 * code or does nothing. Two pairs of calls carry state between them: LockSync and UnlockSync on
 * the controller's semaphore, and BlinkBegin and BlinkEnd on a block and a depth count kept per
 * thread. Each opening call therefore needs its closing call, and for the blink pair on the same
 * thread.
 */
#include "control/ControllerNinePin.h"

#include <memory>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"
#include "sync/Synchronize.h"

namespace {

// Unit start-up and shut-down leave no controller for a moment.
constexpr int kNoController = err::CantExecuteCommand;

::Prefs *P()
{
    // The global is copied once, so the null test and the call work on the same pointer even if
    // the global changes in between.
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// Takes a pointer to a const getter of Prefs, so one function serves the readers below. The
// fallback stands in only when there is no preferences object; a stored 0 is returned as 0.
int Pref(int (::Prefs::*get)() const, int fallback)
{
    ::Prefs *p = P();
    return p ? (p->*get)() : fallback;
}

::Song *S()
{
    Controller *c = theController;
    return c ? c->Song() : nullptr;
}

// The blink block of the guarded call in progress on this thread.
thread_local std::unique_ptr<BlinkOpBlock> blink;
// Guarded calls may nest. This counts how deep they are on this thread, so that only the outermost
// one makes and ends the block.
thread_local int blinkDepth = 0;

}  // namespace

int ControllerNinePin::SonyID() { return Pref(&::Prefs::SonyID, 5); }
int ControllerNinePin::ChaseMode() { return Pref(&::Prefs::SonyChaseMode, 1); }
int ControllerNinePin::AutoChaseMode() { return Pref(&::Prefs::SonyAutoChaseMode, 1); }
int ControllerNinePin::EditPresetMode() { return Pref(&::Prefs::SonyEditPresetMode, 0); }
int ControllerNinePin::VarispeedMode() { return Pref(&::Prefs::SonyVarispeedMode, 0); }
int ControllerNinePin::ShuttleZeroMode() { return Pref(&::Prefs::SonyShuttleZeroMode, 0); }
int ControllerNinePin::FakeSmpteOutCueAndGo() { return Pref(&::Prefs::SonyFakeSmpteOutCueAndGo, 0); }
int ControllerNinePin::VariSpeedUnits() { return Pref(&::Prefs::VariSpeedUnits, 0); }

void ControllerNinePin::VariSpeedUnits(int units)
{
    if (::Prefs *p = P())
        p->VariSpeedUnits(units);
}

// Three sources in turn: a biased zero without a controller, the position GetCurSample stores when
// it succeeds, and the controller's own CurSample when that call fails. The counter and time are
// only there because GetCurSample takes their addresses.
SampleNumber ControllerNinePin::CurSample()
{
    Controller *c = theController;
    if (!c)
        return SampleNumber(0).Bias();
    SampleNumber sample;
    unsigned long counter = 0;
    long long time = 0;
    if (c->GetCurSample(&sample, &counter, &time) != err::NoError)
        return c->CurSample();
    return sample;
}

unsigned long ControllerNinePin::SampleRate()
{
    Controller *c = theController;
    const unsigned long r = c ? c->SampleRate() : 0;
    // A controller that reports 0 is treated like a missing one, so the result is never 0.
    // SongSampleRate differs: it gives 48000 only when there is no song and passes a song's 0
    // through.
    return r ? r : 48000;
}

// Without a controller the mark is invalid rather than 0, which could be taken for a real
// position.
SampleNumber ControllerNinePin::MarkIn()
{
    Controller *c = theController;
    return c ? c->MarkIn() : SampleNumber::Invalid();
}

SampleNumber ControllerNinePin::MarkOut()
{
    Controller *c = theController;
    return c ? c->MarkOut() : SampleNumber::Invalid();
}

int ControllerNinePin::PreRoll()
{
    ::Song *s = S();
    return s ? s->PreRoll() : 0;
}

int ControllerNinePin::PostRoll()
{
    ::Song *s = S();
    return s ? s->PostRoll() : 0;
}

int ControllerNinePin::SongVariSpeedFlag()
{
    ::Song *s = S();
    return s ? s->VariSpeedFlag() : 0;
}

unsigned long ControllerNinePin::SongSampleRate()
{
    ::Song *s = S();
    return s ? (unsigned long)s->SampleRate() : 48000;
}

int ControllerNinePin::CueFlag() { return theRI8 ? theRI8->CueFlag() : 0; }
int ControllerNinePin::CueAndGoFlag() { return theRI8 ? theRI8->CueAndGoFlag() : 0; }
SampleNumber ControllerNinePin::CueSample() { return theRI8 ? theRI8->CueSample() : SampleNumber(0); }
SampleNumber ControllerNinePin::CueStartSample() { return theRI8 ? theRI8->CueStartSample() : SampleNumber(0); }
long long ControllerNinePin::SyncOffset() { return theRI8 ? (long long)theRI8->SyncOffset() : 0; }
int ControllerNinePin::MaxScrubRate() { return theRI8 ? theRI8->MaxScrubRate() : 0; }

unsigned long ControllerNinePin::ReadCounter()
{
    // Zeroed first, because the read's result code is dropped: with no engine, or a read that
    // stores nothing, the answer is 0.
    unsigned long counter = 0;
    if (theRI8)
        (void)theRI8->ReadCounter(&counter);
    return counter;
}

unsigned long ControllerNinePin::SubtractCounters(unsigned long a, unsigned long b)
{
    return (unsigned long)RI8::SubtractCounters(a, b);
}

int ControllerNinePin::ShuttleSpeed()
{
    Controller *c = theController;
    return c ? c->GetShuttleSpeed() : 0;
}

long long ControllerNinePin::WindRate()
{
    Controller *c = theController;
    return c ? (long long)c->WindRate() : 0;
}

LogicalChannelMask ControllerNinePin::ArmStatus()
{
    // GetArmStatus fills two masks in one call and the monitored one is dropped. Without a
    // controller the mask goes back as it was constructed.
    LogicalChannelMask armed, monitored;
    if (Controller *c = theController)
        c->GetArmStatus(&armed, &monitored);
    return armed;
}

int ControllerNinePin::SlaveChaseFlag()
{
    Controller *c = theController;
    return c ? c->SlaveChaseFlag() : 0;
}

int ControllerNinePin::TimecodeReference()
{
    Controller *c = theController;
    return c ? c->TimecodeReference() : 0;
}

bool ControllerNinePin::MasterChaseRefIsPlaying()
{
    return theSynchronizer && theSynchronizer->MasterChaseRefIsPlaying();
}

bool ControllerNinePin::IsLinkedSlave()
{
    RovazUriz *link = theRovazUriz;
    // A soloed unit does not count as linked, even while it is still a slave.
    return link && link->IsSlave() && !link->IsSoloed();
}

int ControllerNinePin::MinVariSpeedFactor()
{
    Controller *c = theController;
    // The engine gives its limit as a rate and the controller converts it to a factor, so both
    // must exist. If either is missing, the fixed limit applies: -10000 here and 10000 for the
    // maximum.
    return c && theRI8 ? c->FreqToFactor(theRI8->MinVariSpeedRate()) : -10000;
}

int ControllerNinePin::MaxVariSpeedFactor()
{
    Controller *c = theController;
    return c && theRI8 ? c->FreqToFactor(theRI8->MaxVariSpeedRate()) : 10000;
}

int ControllerNinePin::Synchronizer() { return theRI8 ? theRI8->GetSynchronizer() : 0; }

int ControllerNinePin::SyncLockFlag()
{
    Controller *c = theController;
    return c ? c->SyncLockFlag() : 0;
}

void ControllerNinePin::ClearWindRate()
{
    if (Controller *c = theController)
        c->WindRate(SampleNumber(0));
}

// Returns with the semaphore held, so UnlockSync must follow. Taking and releasing sit in separate
// functions, which a per-function lock analysis cannot match up, hence the annotation on both.
void ControllerNinePin::LockSync() NO_THREAD_SAFETY_ANALYSIS
{
    Controller *c = theController;
    if (c && c->SyncSem())
        (void)c->SyncSem()->Wait();
}

void ControllerNinePin::UnlockSync() NO_THREAD_SAFETY_ANALYSIS
{
    Controller *c = theController;
    if (c && c->SyncSem())
        (void)c->SyncSem()->Signal();
}

void ControllerNinePin::BlinkBegin()
{
    // With two nested calls the depth goes 0, 1, 2 and only the first builds a block; a second
    // block would otherwise replace the first in the middle of the group.
    if (blinkDepth++ == 0)
        blink = std::make_unique<BlinkOpBlock>();
}

void ControllerNinePin::BlinkEnd()
{
    // Must match an earlier BlinkBegin on this thread, because the block ends only when the count
    // comes back to exactly 0. After two begins, the first end leaves 1 and the second ends the
    // block.
    if (--blinkDepth == 0)
        blink.reset();
}

void ControllerNinePin::MarkIn(SampleNumber point)
{
    if (Controller *c = theController)
        c->MarkIn(point);
}

void ControllerNinePin::MarkOut(SampleNumber point)
{
    if (Controller *c = theController)
        c->MarkOut(point);
}

void ControllerNinePin::DirtyState()
{
    if (Controller *c = theController)
        (void)c->DirtyState(Controller::kDirtyProject);
}

void ControllerNinePin::PreRoll(int seconds)
{
    if (::Song *s = S())
        s->PreRoll(seconds);
}

void ControllerNinePin::PostRoll(int seconds)
{
    if (::Song *s = S())
        s->PostRoll(seconds);
}

void ControllerNinePin::PreRollFlag()
{
    if (Controller *c = theController)
        (void)c->PreRollFlag(1);
}

int ControllerNinePin::SyncOffset(long long samples)
{
    Controller *c = theController;
    if (!c)
        return kNoController;
    // The controller takes the offset by address, so the plain count needs a SampleNumber to live
    // in during the call. The reader of the same name asks the engine instead.
    SampleNumber offset(samples);
    return c->SyncOffset(&offset, 0);
}

// Forms a whole function body: it declares c, returns early without a controller, and ends in a
// return that lacks its semicolon. Use it once per function and as the last statement. The
// arguments of the call are evaluated only after the null test.
#define MORVA_NINEPIN_SEND(call)                                                                                       \
    Controller *c = theController;                                                                                     \
    if (!c)                                                                                                            \
        return kNoController;                                                                                          \
    return c->call

int ControllerNinePin::MuteAudio(int mute) { MORVA_NINEPIN_SEND(MuteAudio(mute, 0xFFFFFFFFul)); }

int ControllerNinePin::SyncPlay(int forward, unsigned long count, SampleNumber *received, int frameDelay,
                                SampleNumber *position)
{
    MORVA_NINEPIN_SEND(SyncPlay(forward, count, received, frameDelay, position));
}

int ControllerNinePin::AbortSyncJog() { MORVA_NINEPIN_SEND(AbortSyncJog()); }
int ControllerNinePin::SyncJog(int speed) { MORVA_NINEPIN_SEND(SyncJog(0, speed, 0xFFFFFFFFul)); }
int ControllerNinePin::ShuttleSpeed(int speed, int forward) { MORVA_NINEPIN_SEND(ShuttleSpeed(speed, forward)); }

void ControllerNinePin::UpdateTransport()
{
    if (Controller *c = theController)
        c->UpdateTransport();
}

// The target is a by-value copy, so its address is good for this call only and anything stored
// through it does not reach the caller. MultiTrackArm passes its mask the same way.
int ControllerNinePin::GotoSampleWithSlip(SampleNumber target) { MORVA_NINEPIN_SEND(GotoSampleWithSlip(&target)); }

int ControllerNinePin::PlaySnippet(int mode) { MORVA_NINEPIN_SEND(PlaySnippet(mode)); }
int ControllerNinePin::MonitorInputsFlag(int on, int all) { MORVA_NINEPIN_SEND(MonitorInputsFlag(on, all)); }
int ControllerNinePin::RechaseMode(int mode) { MORVA_NINEPIN_SEND(RechaseMode(mode)); }
int ControllerNinePin::SlaveSyncFlag(int on) { MORVA_NINEPIN_SEND(SlaveSyncFlag(on)); }
int ControllerNinePin::SlaveChaseFlag(int on) { MORVA_NINEPIN_SEND(SlaveChaseFlag(on)); }
int ControllerNinePin::MultiTrackArm(LogicalChannelMask mask, int count)
{
    MORVA_NINEPIN_SEND(MultiTrackArm(&mask, count));
}
int ControllerNinePin::VariSpeedFlag(int on) { MORVA_NINEPIN_SEND(VariSpeedFlag(on)); }
int ControllerNinePin::VariSpeedFactor(int factor) { MORVA_NINEPIN_SEND(VariSpeedFactor(factor)); }
int ControllerNinePin::QuickSlaveSyncFlag(int on) { MORVA_NINEPIN_SEND(QuickSlaveSyncFlag(on)); }

#undef MORVA_NINEPIN_SEND

// Writes the factor into the song alone, whereas VariSpeedFactor goes through the controller.
void ControllerNinePin::SongVariSpeedFactor(int factor)
{
    if (::Song *s = S())
        s->VariSpeedFactor(factor);
}

void ControllerNinePin::VariSpeedOffForNinePin()
{
    Controller *c = theController;
    if (!c)
        return;
    // DisablePLLLockInd brackets the switch, with 1 before it and 0 after it, so keep the three
    // steps in this order. The engine is tested separately each time, so vari-speed is turned off
    // even without one.
    if (theRI8)
        theRI8->DisablePLLLockInd(1, 0);
    (void)c->VariSpeedFlag(0);
    if (theRI8)
        theRI8->DisablePLLLockInd(0, 7);
}

void ControllerNinePin::ResetIdle()
{
    if (Controller *c = theController)
        c->ResetIdle();
}

void ControllerNinePin::SyncToVideo()
{
    Controller *c = theController;
    if (!c)
        return;
    // The source is set before SyncVideoRef is read, so the rate is chosen from the reference as
    // it stands after the switch.
    c->SyncSource(3);
    (void)c->VideoRate(c->SyncVideoRef());
}
