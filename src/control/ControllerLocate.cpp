// Controller: locate, cycle play, snippets and the foot switches. Locate
// is the transport's most used service: stop, wind, the engine callbacks,
// project changes and the foot switches end in it. A target close ahead of
// a rolling transport is reached by playing on to it instead of cueing.
// Cycle play turns either inside the engine (seamless) or by pausing at
// the turn and starting again when the engine reports the pause.
#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

constexpr unsigned long kNow = 0xFFFFFFFFul;
// Seconds a locate waits for the linked slaves.
constexpr int kSlaveWaitLocate = 6;
// Key light and screen button of cycle play; link parameter of the switch.
constexpr unsigned kCycleLight = 70;
constexpr int kCycleParameter = 15;
// A cycle seamless in the engine must be longer than this many seconds.
constexpr long long kShortestSeamlessSeconds = 2;

SampleNumber CueBoundary(SampleNumber p, int kind) { return theAudio ? theAudio->CueBoundary(p, kind) : p; }

bool ValidRange(SampleNumber in, SampleNumber out)
{
    return !in.IsInvalid() && !out.IsInvalid() && out.Sample() > in.Sample();
}

}  // namespace

// ---- locate ----------------------------------------------------------------------

err::Code Controller::DoGotoSample(SampleNumber *target, int play)
{
    if (!theRI8)
        return NoEngine("DoGotoSample");
    if (!target)
        return err::NoError;
    *target = CueBoundary(*target, 1);
    const SampleNumber t = *target;
    SampleNumber h = CurSample();
    PrintError(GetCurSample(&h, nullptr, nullptr), "GetCurSample");

    SampleNumber stopAt = SampleNumber::Invalid();
    if (State() == Playing || State() == Recording) {
        const long long fixedCue = theRI8->FixedCueSamples().Sample();
        const long long headroom =
            (long long)theRI8->CounterHeadroom() + (theRovazUriz ? (long long)theRovazUriz->MinHeadroom() : 0);
        if (theRI8->GetDirection() == 1) {
            if ((t.Sample() - kLocateMargin) - h.Sample() > headroom && t.Sample() - h.Sample() < fixedCue)
                stopAt = SampleNumber(t.Sample() - kLocateMargin);
        } else {
            if (h.Sample() - (t.Sample() + kLocateMargin) > headroom && h.Sample() - t.Sample() < fixedCue)
                stopAt = SampleNumber(t.Sample() + kLocateMargin);
        }
    }
    if (!stopAt.IsInvalid()) {
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStopAt(&stopAt);
    } else if (State() == Winding) {
        SampleNumber windTarget = t;
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStopAt(&windTarget);
    } else {
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStop(0);
        if (theRovazUriz)
            theRovazUriz->Cue(t);
        PrintError(theRI8->Cue(t), "Engine Cue");
    }
    if (theRovazUriz)
        theRovazUriz->WaitForSlaves(kSlaveWaitLocate, 0);
    if (play && Prefs()->AutoPlayFlag())
        // A refused start leaves the transport stopped, as the lights show; nothing here waits on it.
        (void)DoPlay(1, kNow);
    return err::NoError;
}

err::Code Controller::DoGotoSampleWithSlip(SampleNumber *target)
{
    // A parked transport slips to the target; where it cannot, it locates,
    // with chasing held off meanwhile.
    if (!target)
        return err::NoError;
    if (SlipToSample(*target) == err::NoError)
        return err::NoError;
    const int chasing = slaveChaseFlag;
    if (chasing)
        // The chase switch is a setting: its answer changes nothing this step does next.
        (void)DoQuickSlaveChaseFlag(0);
    // A locate that fails leaves the position where it was; this step goes on from there.
    (void)DoGotoSample(target, 0);
    if (chasing)
        // The chase switch is a setting: its answer changes nothing this step does next.
        (void)DoQuickSlaveChaseFlag(1);
    return err::NoError;
}

// ---- cycle ---------------------------------------------------------------------------

err::Code Controller::DoCycle(SampleNumber *in, SampleNumber *out)
{
    if (!theRI8)
        return NoEngine("DoCycle");
    // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
    (void)DoStop(0);
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T CYCLE at this sample rate\n");
        return err::CommandRefused;
    }
    cycleIn = in ? *in : SampleNumber::Invalid();
    cycleOut = out ? *out : SampleNumber::Invalid();
    if (!ValidRange(cycleIn, cycleOut))
        return err::NoError;
    SampleNumber start = ApplyPreRoll(cycleIn);
    const SampleNumber turnPoint = ApplyPostRoll(cycleOut);
    cycleTurnPoint = turnPoint;
    int seamless = 0;
    if (MORVA_seamlessCycle) {
        if (cycleOut.Sample() - cycleIn.Sample() > kShortestSeamlessSeconds * (long long)SampleRate())
            seamless = 1;
        else
            RTXDebug::Printf("Cycle: Too short to be seamless\n");
    }
    useSeamlessCycle = seamless;
    if (seamless) {
        // A wrap still in the cards is the cycle carrying on; a refusal is
        // logged by the engine.
        (void)theRI8->SeamlessCycle(start, turnPoint);
        // A locate that fails leaves the position where it was; this step goes on from there.
        (void)DoGotoSample(&start, 0);
    } else {
        // The engine pauses at the turn; its ready report starts the cycle
        // over with the stored range. The locate's stop clears the turn
        // point, so it is set again from the kept value: pausing at the
        // cleared one would stop the transport at once.
        // A locate that fails leaves the position where it was; this step goes on from there.
        (void)DoGotoSample(&start, 0);
        cycleTurnPoint = turnPoint;
        SampleNumber turn = turnPoint;
        // The pause point only tells the engine where to stop: if refused, the transport plays on.
        (void)DoPauseRI8(&turn, 0);
    }
    // A refused start leaves the transport stopped, as the lights show; nothing here waits on it.
    (void)DoPlay(1, kNow);
    CycleFlag(1, nullptr);
    return err::NoError;
}

void Controller::CycleFlag(int on, int *reload)
{
    if (theRovazUriz)
        theRovazUriz->SetParameter(kCycleParameter, (unsigned long)on, 0, nullptr);
    int result = 0;
    {
        RovazUrizBlock block;
        if (useSeamlessCycle && cycleFlag && !on) {
            result = theRI8 ? theRI8->SeamlessCycle(SampleNumber::Invalid(), SampleNumber::Invalid()) : 0;
            useSeamlessCycle = 0;
        }
        cycleFlag = on;
    }
    if (reload)
        *reload = result;
    KeyLight(kCycleLight, on);
}

// ---- snippets -------------------------------------------------------------------------

err::Code Controller::DoPlaySnippet(int kind)
{
    if (!theRI8)
        return NoEngine("DoPlaySnippet");
    // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
    (void)DoStop(0);
    if (CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T PLAY SNIPPET at this sample rate\n");
        return err::CommandRefused;
    }
    SampleNumber in = MarkIn();
    SampleNumber out = MarkOut();
    if (kind == 1 && !in.IsInvalid())
        out = SampleNumber(in.Sample() + 1);
    if (kind == 2 && !out.IsInvalid())
        in = SampleNumber(out.Sample() - 1);
    if (kind < 0 || kind > 5 || !ValidRange(in, out))
        return err::NoError;

    SampleNumber start = in;
    SampleNumber end = out;
    switch (kind) {
    case 1:
        start = ApplyPreRoll(in);
        end = in;
        break;
    case 2:
        start = out;
        end = ApplyPostRoll(out);
        break;
    case 3:
    case 4:
    case 5:
        start = ApplyPreRoll(in);
        end = ApplyPostRoll(out);
        if (start.Sample() == in.Sample())
            start = SampleNumber(in.Sample() - kSnippetLeadIn);
        break;
    default: break;
    }
    // A locate that fails leaves the position where it was; this step goes on from there.
    (void)DoGotoSample(&start, 0);
    if (start.Sample() == end.Sample())
        return err::NoError;
    cycleTurnPoint = end;
    // The pause point only tells the engine where to stop: if refused, the transport plays on.
    (void)DoPauseRI8(&end, 0);

    const PhysicalChannelMask armed = ArmMask();
    if (kind == 4) {
        // Rehearse: the armed tracks monitor their inputs from in to out.
        PrintError(theRI8->Arm(PhysicalChannelMask(), armed, in), "Engine Arm");
        PrintError(theRI8->Arm(PhysicalChannelMask(), PhysicalChannelMask(), out), "Engine Arm");
    } else if (kind == 5) {
        PrintError(theRI8->Arm(armed, armed, in), "Engine Arm");
        PrintError(theRI8->Arm(PhysicalChannelMask(), PhysicalChannelMask(), out), "Engine Arm");
    }
    // A refused start leaves the transport stopped, as the lights show; nothing here waits on it.
    (void)DoPlay(1, kNow);
    if (kind == 5 && !armed.IsZero()) {
        blinkRecordFlag = 1;
        State(Recording, 0);
    }
    return err::NoError;
}

// ---- foot switches and the empty command -------------------------------------------

err::Code Controller::DoFootLastLoc()
{
    LocatePoint *point = song ? song->Point(LastLocateID(), 0) : nullptr;
    if (!point || slaveChaseFlag)
        return err::NoError;
    SampleNumber p = ApplyPreRoll(point->SongOffset());
    // A locate that fails leaves the position where it was; this step goes on from there.
    (void)DoGotoSample(&p, 1);
    return err::NoError;
}

err::Code Controller::DoFootTogglePunch()
{
    if (State() == Playing && !ArmMask().IsZero()) {
        // A refused record leaves the transport as it was, as the lights show; nothing here waits on it.
        (void)DoRecord(kNow);
        ResetTransport();
    } else if (State() == Recording) {
        // A refused start leaves the transport stopped, as the lights show; nothing here waits on it.
        (void)DoPlay(1, kNow);
        ResetTransport();
    }
    return err::NoError;
}

err::Code Controller::DoFootTogglePlay()
{
    if (State() == Playing)
        // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
        (void)DoStop(0);
    else
        // A refused start leaves the transport stopped, as the lights show; nothing here waits on it.
        (void)DoPlay(1, kNow);
    return err::NoError;
}

err::Code Controller::DoNothing()
{
    // Every sender waits for its reply, so this command returns only after
    // everything queued before it has run.
    RTXDebug::Printf("What are you doing here?\n");
    RTXDebug::Printf("Nothing.  What are YOU doing here?\n");
    RTXDebug::Printf("Uh...also nothing.\n");
    return err::NoError;
}
