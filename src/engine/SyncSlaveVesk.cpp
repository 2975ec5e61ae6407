#include "engine/SyncSlaveVesk.h"

#include <cstdint>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"

namespace {

// The cards' sample counter is 24 bits wide; a sum of counters is kept
// as a value of it (AddCounters answers it sign-extended).
constexpr unsigned long kCounterMask = 0xFFFFFF;

// A position on the cards' cue granularity (the card-less interface keeps
// it as it is).
SampleNumber OnCueBoundary(SampleNumber position) { return theAudio ? theAudio->CueBoundary(position, 0) : position; }

}  // namespace

// ---- locating and starting ------------------------------------------------------

void SyncSlaveVesk::Cue(SampleNumber t)
{
    if (!engine)
        return;
    cueSample = OnCueBoundary(engine->AddSyncOffset(t.Bias()).Unbias());
    RTXDebug::Printf("SyncSlave::Cue(%09llx)\n", (long long)cueSample);
    SampleNumber at = cueSample.Bias();
    if (theController)
        (void)theController->DoCueRI8(&at);  // a refused cue shows as a cue that never ends
}

void SyncSlaveVesk::CueAndGo(SampleNumber t, int direction, unsigned long go)
{
    if (!engine || !theController)
        return;
    Controller *controller = theController;
    if (controller->State() == Controller::Winding)
        controller->State(Controller::Stopped, 0);
    long delay = GetFixedCueSamples();
    if (go == 0)
        go = (unsigned long)delay;
    // The start falls go ticks after now: the latch's counter plus go plus
    // the ticks that passed since the latch.
    const unsigned long latch = LatchCounter();
    unsigned long now = latch;
    if (err::Code failed = engine->ReadCounter(&now); failed != err::NoError) {
        RTXDebug::Printf("SyncSlave::Cue&Go: counter not read (%d)\n", int(failed));
        now = latch;
    }
    const long elapsed = RI8::SubtractCounters(now, latch);
    goCounter = (unsigned long)RI8::AddCounters((unsigned long)RI8::AddCounters(go, latch), (unsigned long)elapsed) &
                kCounterMask;
    delay += elapsed;
    // The engine starts where the reference will be then: the latched
    // position moved by the delay (a 32-bit sample count) in the direction
    // of play, with the sync offset.
    const SampleNumber moved = Move(t.Bias(), (unsigned long long)(uint32_t)delay, direction == 1);
    cueSample = engine->AddSyncOffset(moved).Unbias();

    // The cards may start only on their boundaries: the copies move there,
    // the timeline pair keeps the values computed.
    SampleNumber cue = cueSample;
    unsigned long start = goCounter;
    if (theAudio)
        theAudio->AdjustCueAndGoBoundary(&cue, &start, 0);
    const long long offset = (long long)engine->SyncOffset();
    RTXDebug::Printf("SyncSlave::Cue&Go(%09llx) GO=%08x CUE=%09llx OFFSET=%c%09llx DELAY=%08xH DELTA24=%06xH "
                     "SYNCTIME=%08xH\n",
                     (long long)t, unsigned(goCounter), (long long)cueSample, engine->SyncSignFlag() ? '-' : '+',
                     offset, unsigned(go), unsigned(elapsed), unsigned(latch));

    const ::Song *song = controller->Song();
    if (song && song->AsynchronousPlayback() && controller->ChaseSynchronousTracks(direction, start, cue.Bias()))
        return;
    // Armed to start at the counter value first, then cued.
    const err::Code started = controller->DoStartRI8(direction, start);
    if (started != err::NoError)
        return;
    SampleNumber at = cue.Bias();
    if (controller->DoCueRI8(&at) == err::NoError)
        engine->StartSMPTEOut();
}

// ---- stopping -------------------------------------------------------------------

void SyncSlaveVesk::AbortCueAndGo() { Stop("SyncSlave::AbortCueAndGo()\n"); }

void SyncSlaveVesk::StopPlaying() { Stop("SyncSlave::StopPlaying()\n"); }

// A going engine stops one twelfth of a second ahead in the direction of
// play, on the cue boundary, so the cards can reach the stop smoothly; a
// standing one at once.
void SyncSlaveVesk::Stop(const char *what)
{
    RTXDebug::Printf("%s", what);
    if (!engine || !theController)
        return;
    SampleNumber at = SampleNumber::Immediate();
    if (engine->IsGoing()) {
        const long long ahead = (long long)theController->SampleRate() / 12;
        const long long cur = (long long)engine->CurSample();
        at = OnCueBoundary(SampleNumber(theController->Direction() == 1 ? cur + ahead : cur - ahead));
    }
    (void)theController->DoPauseRI8(&at, 1);  // a refused stop leaves the engine going, which the chase sees
}

int SyncSlaveVesk::IsGoing() { return engine ? engine->IsGoing() : SyncSlave::IsGoing(); }

// ---- cue time -------------------------------------------------------------------

bool SyncSlaveVesk::IsUnsoloedLinkMaster() const
{
    return theRovazUriz && theRovazUriz->IsMaster() && !theRovazUriz->IsSoloed();
}

long long SyncSlaveVesk::GetFixedCueMicroSecs()
{
    // All units of a link cue with the master's time, so they start together.
    if (IsUnsoloedLinkMaster())
        return theRovazUriz->MasterFixedCueMicroSecs();
    return engine ? engine->FixedCueMicroSecs() : SyncSlave::GetFixedCueMicroSecs();
}

long SyncSlaveVesk::GetFixedCueSamples()
{
    if (!theController)
        return SyncSlave::GetFixedCueSamples();
    const long long samples = GetFixedCueMicroSecs() * (long long)theController->SampleRate() / 1000000;
    return long(int32_t(uint32_t(uint64_t(samples))));
}

// ---- the latched position -------------------------------------------------------

unsigned long SyncSlaveVesk::LatchCounter()
{
    unsigned long counter = goCounter;
    SampleNumber unused;
    if (err::Code failed = engine->ReadSyncTime(&counter, &unused); failed != err::NoError) {
        RTXDebug::Printf("SyncSlave: sync time not read (%d)\n", int(failed));
        counter = goCounter;
    }
    return counter;
}

SampleNumber SyncSlaveVesk::Move(SampleNumber biased, unsigned long long samples, bool forward) const
{
    const SampleNumber count((long long)samples);
    return forward ? engine->AddOffset(biased, count) : engine->SubtractOffset(biased, count);
}

SampleNumber SyncSlaveVesk::GetLatchedTime()
{
    if (!engine)
        return SyncSlave::GetLatchedTime();
    const unsigned long counter = LatchCounter();
    const long delta = RI8::SubtractCounters(counter, goCounter);
    goCounter = counter;
    // The engine moved delta samples in its direction since the pair's
    // counter value: forward by a positive delta or backward by a negative
    // one is later on the timeline, the other two earlier.
    const bool forward = engine->GetDirection() == 1;
    const unsigned long long magnitude = (unsigned long long)(delta < 0 ? -(long long)delta : (long long)delta);
    cueSample = Move(cueSample.Bias(), magnitude, forward == (delta > 0)).Unbias();
    return engine->SubtractSyncOffset(cueSample.Bias()).Unbias();
}

// ---- lock and trigger -----------------------------------------------------------

void SyncSlaveVesk::PLLCheck(int *pll, int watchdog, int notPlaying)
{
    if (!engine || !pll || !(IsUnsoloedLinkMaster() || engine->IsMultiProcessor()))
        return;
    if (watchdog) {
        lastPLLLocked = 0;
        *pll = 0;
        return;
    }
    // The units and cards are realigned whenever the PLL comes into lock
    // while the synchroniser is not playing.
    if (lastPLLLocked == 0 && *pll != 0 && notPlaying && theRovazUriz)
        theRovazUriz->SyncReset();
    lastPLLLocked = *pll;
}

int SyncSlaveVesk::ClaimTrigger()
{
    if (!engine || !theController)
        return 0;
    return engine->ClaimTrigger(theController->ID());
}

void SyncSlaveVesk::ReleaseTrigger()
{
    if (engine && theController)
        engine->ReleaseTrigger(theController->ID());
}

void SyncSlaveVesk::LocalLockedFlag(int locked)
{
    if (theRovazUriz)
        theRovazUriz->LocalLockedFlag(locked);
}

int SyncSlaveVesk::SmpteOutStartedFlag()
{
    if (!engine || !theController)
        return SyncSlave::SmpteOutStartedFlag();
    const long long cur = (long long)theController->CurSample();
    const long long start = (long long)engine->StartSmpteOutSample();
    return theController->Direction() == 1 ? cur > start : cur < start;
}
