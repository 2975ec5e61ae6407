// The chip driver's timecode slice: the timecode reader's operations, the
// timecode output on the sync card, and MIDI time code through the functions
// the MIDI receiver and transmitter install.
#include "audio/MIDI.h"
#include "audio/Olfin.h"
#include "audio/SMPTE.h"
#include "audio/SMPTEIn.h"
#include "audio/SyncProcInterface.h"

namespace {

// ReadCurrentSMPTEInTime keeps answering "moving" this long after a change.
constexpr long long kStillAfterMicros = 200000;

}  // namespace

// Also guards theSPC: a true answer means the pointer is set, so the MIDI methods below use it
// without a test of their own.
bool Olfin::MIDIPortInstalled() const { return theSPC && theSPC->IsMIDIUART_Installed(); }

bool Olfin::TimecodeOutInstalled() const { return theSPC && theSPC->IsSMPTEOut_Installed(); }

// ---- timecode input ------------------------------------------------------------------

int Olfin::ReadCurrentSMPTEInTime(SMPTE *t)
{
    if (!theSPC || !theSPC->IsSMPTEIn_Installed())
        return 0;
    SMPTEIn::Time now;
    // Guards lastReadTime and lastReadChange, which have to change together.
    CheckedLock g(readLock);
    if (smpteIn->GetCurrentSMPTEInTime(&now)) {
        t->SetHours(now.hours);
        t->SetMinutes(now.minutes);
        t->SetSeconds(now.seconds);
        t->SetFrames(now.frames);
        t->SetSubFrames(0);
    } else {
        // Keeps the previous reading.
        now = {lastReadTime[0], lastReadTime[1], lastReadTime[2], lastReadTime[3]};
    }
    long long clockNow = SMPTEIn::clock();
    unsigned char got[4] = {now.hours, now.minutes, now.seconds, now.frames};
    bool changed = false;
    for (int i = 0; i < 4; ++i)
        changed = changed || got[i] != lastReadTime[i];
    if (changed) {
        std::copy(got, got + 4, lastReadTime);
        lastReadChange = clockNow;
        return 1;
    }
    // Timecode that has just stopped still counts as moving for a while: after a change at
    // 1000000, a read at 1150000 returns 1 and one at 1250000 returns 0.
    return clockNow - lastReadChange <= kStillAfterMicros ? 1 : 0;
}

// Any direction but Stopped counts as playing, so timecode that is not running forward still
// answers 1 here and 0 in SMPTEInIsForward.
int Olfin::SMPTEInIsPlaying() const { return smpteIn->GetDirection() != SMPTEIn::Stopped; }
int Olfin::SMPTEInIsForward() const { return smpteIn->GetDirection() == SMPTEIn::Forward; }
int Olfin::SMPTEInIsDropFrame() const { return smpteIn->GetDropFrameFlag(); }
int Olfin::SMPTEInIsColorFrame() const { return smpteIn->GetColorFrameFlag(); }
int Olfin::SMPTEInIsValid() const { return smpteIn->GetValidSpeedFlag(); }
long long Olfin::GetSMPTEInSysTimeStamp() const { return smpteIn->GetSysTimeStamp(); }
long long Olfin::GetSMPTEInPreviousSysTimeStamp() const { return smpteIn->GetPrevSysTimeStamp(); }
int Olfin::GetSMPTEInRate() const { return smpteIn->GetSMPTEInRate(); }
void Olfin::SMPTEInResetConsecutiveFramesCount() { smpteIn->ResetConsecutiveFramesCount(); }
int Olfin::SMPTEInConsecutiveFramesCount() const { return smpteIn->ConsecutiveFramesCount(); }
bool Olfin::SMPTEInConsecutiveFrameErrors() const { return smpteIn->ConsecutiveFrameErrors(); }

// The trigger is idled before the old hit is cleared and armed last. If it were armed first, the
// clearing could wipe out a new hit.
void Olfin::SetSMPTETrigger()
{
    smpteIn->SetTrigState(SMPTEIn::TrigIdle);
    smpteIn->ClearTrigHit();
    smpteIn->SetTrigState(SMPTEIn::TrigArmed);
}

void Olfin::ClearSMPTETrigger()
{
    smpteIn->SetTrigState(SMPTEIn::TrigIdle);
    smpteIn->ClearTrigHit();
}

void Olfin::HoldSMPTETrigger()
{
    smpteIn->SetTrigState(SMPTEIn::TrigHoldStart);
    smpteIn->ClearTrigHit();
}

int Olfin::DidSMPTETriggerHit() const { return smpteIn->GetTrigHit(); }

// Reading does not clear the hit, so repeated calls keep answering until one of the trigger
// methods above resets it. Without a hit, t is left alone.
int Olfin::ReadLatchedSMPTEInTime(SMPTE *t)
{
    if (!smpteIn->GetTrigHit())
        return 0;
    SMPTEIn::Time l = smpteIn->GetLatchSMPTEInTime();
    t->SetHours(l.hours);
    t->SetMinutes(l.minutes);
    t->SetSeconds(l.seconds);
    t->SetFrames(l.frames);
    t->SetSubFrames(0);
    return 1;
}

// ---- timecode output ----------------------------------------------------------------

err::Code Olfin::SetSMPTEOutRate(int rate, unsigned long sampleRate)
{
    // The input rates and the MIDI output rate are set before the check for a timecode output, so
    // they take effect even when this returns CantExecuteCommand.
    smpteIn->SetSMPTEInRate(rate);
    SetMTCInRate(rate);
    // Without a MIDI port there is no time code output to set.
    (void)SetMTCOutRate(rate);
    if (!TimecodeOutInstalled())
        return err::CantExecuteCommand;
    // Several rate codes share one output rate on the card; what still differs between them
    // reaches StartTRATE through GetCoarseSMPTEFrequency.
    switch (rate) {
    case 1: theSPC->SetSMPTEOut25RATE(); break;
    case 2:
    case 5: theSPC->SetSMPTEOut30RATE(); break;
    case 3:
    case 4: theSPC->SetSMPTEOut29RATE(); break;
    case 0:
    case 6: theSPC->SetSMPTEOut24RATE(); break;
    default: break;  // 7: the output rate stays
    }
    return StartTRATE(double(GetCoarseSMPTEFrequency(rate)), double(sampleRate));
}

err::Code Olfin::SetSMPTEOutTime(SMPTE t, int d, unsigned short boundary)
{
    // Goes first, with the time still unshifted, because SetMTCOutTime makes its own correction on
    // its own copy.
    err::Code mtc = SetMTCOutTime(t, d, boundary);
    // Applies only while the output is stepping. For frame 10 with d = 0, the timecode output is
    // loaded with 11 and MIDI with 9; with d = 1 they get 9 and 10.
    if (outputStep.load() != 0)
        t.AddFrame(d ? -1 : 1);
    err::Code result = err::CantExecuteCommand;
    if (TimecodeOutInstalled()) {
        smpteOut->SetTime(t.GetHours(), t.GetMinutes(), t.GetSeconds(), t.GetFrames(), boundary);
        // Once the output is loaded, the MIDI result is what the caller sees, so
        // CantExecuteCommand can also mean that just the MIDI port is absent.
        result = mtc;
    }
    // Restarts the group of four, so the next quarter frame counts as the first and marks the
    // frame-out time.
    if (boundary == 1)
        quarterFrames.store(0);
    return result;
}

// A step of 0 holds the output static and 1 lets it run. MIDI time code receives twice the step,
// so 1 becomes 2 there.
err::Code Olfin::SetSMPTEOutStep(signed char step)
{
    // The MIDI time code output follows when it is there; without a MIDI
    // port it has nothing to step.
    (void)SetMTCOutStep(short(2 * step));
    if (!TimecodeOutInstalled())
        return err::CantExecuteCommand;
    if (step != 0 && step != 1)
        return err::BadValue;
    // SetSMPTEOutTime and SetMTCOutTime read this to decide on their one-frame shift, so the step
    // has to be set before the time.
    outputStep.store(step);
    if (step == 0)
        theSPC->EnableSMPTEOutSTATIC();
    else
        theSPC->DisableSMPTEOutSTATIC();
    return err::NoError;
}

void Olfin::SetSMPTEOutForward(unsigned short fwd)
{
    // Without a MIDI port there is no time code output to turn.
    (void)SetMTCOutForward(fwd);
    if (!theSPC)
        return;
    // Only 1 means forward; every other value selects reverse, as in SetMTCOutForward.
    if (fwd == 1)
        theSPC->SetSMPTEOutFWD();
    else
        theSPC->SetSMPTEOutREV();
}

// The card has a mute, not an enable, so turning the output on means turning the mute off, and the
// reverse in DisableSMPTEOut.
void Olfin::EnableSMPTEOut()
{
    if (theSPC)
        theSPC->DisableSMPTEOutMUTE();
}

void Olfin::DisableSMPTEOut()
{
    if (theSPC)
        theSPC->EnableSMPTEOutMUTE();
}

// Beyond unmuting, this turns on the quarter-frame interrupt that drives QuarterFrame.
// EnableMTCOut and DisableMTCOut switch the same interrupt, so either side can stop it for the
// other.
void Olfin::EnableSMPTEOutInt()
{
    if (!theSPC)
        return;
    theSPC->DisableSMPTEOutMUTE();
    theSPC->EnableMTCQFrameInterrupt();
}

void Olfin::DisableSMPTEOutInt()
{
    if (!theSPC)
        return;
    theSPC->EnableSMPTEOutMUTE();
    theSPC->DisableMTCQFrameInterrupt();
}

// Returns 1 while no quarter frame has been counted since the last restart; the time stored in t
// then dates from before it. A return of 0 means counting has begun.
int Olfin::GetLastFrameOutSysTime(long long *t) const
{
    *t = lastFrameOutTime.load();
    return quarterFrames.load() == 0 ? 1 : 0;
}

void Olfin::ToggleSMPTFRM()
{
    if (theSPC)
        theSPC->ToggleSMPTFRM();
}

void Olfin::SetMIDIFRMtoDisabled()
{
    if (theSPC)
        theSPC->SetMIDIFRMtoDisabled();
}

void Olfin::SetMIDIFRMtoByteTriggered()
{
    if (theSPC)
        theSPC->SetMIDIFRMtoByteTriggered();
}

// One quarter frame (interrupt thread): the first of every four marks the
// frame-out time, the third loads the next frame time, each sends the next
// quarter frame.
int Olfin::QuarterFrame(long long time)
{
    unsigned q = quarterFrames.load();
    if (q % 4 == 0)
        lastFrameOutTime.store(time);
    // The update runs before the send in the same call. With counts from 0, the time is marked at
    // 0, 4, 8 and the update runs at 2, 6, 10.
    if (q % 4 == 2 && mtcUpdate)
        mtcUpdate();
    int result = mtcTx.sendQframe ? mtcTx.sendQframe() : 0;
    // The count rises only after the send, so the functions called above still run under the old
    // count.
    quarterFrames.store(q + 1);
    return result;
}

// ---- MIDI time code ----------------------------------------------------------------

void Olfin::InstallCallbackFunctionsRX(const MTCReceiverFunctions &rx) { mtcRx = rx; }
void Olfin::InstallCallbackFunctionsTX(const MTCTransmitterFunctions &tx) { mtcTx = tx; }
void Olfin::InstallCallbackFunctionsUpdate(int (*update)()) { mtcUpdate = update; }

// A return of 1 means only that a MIDI port is there. Without a getTime function, t keeps its old
// contents.
int Olfin::ReadCurrentMTCInTime(SMPTE *t)
{
    if (!MIDIPortInstalled())
        return 0;
    if (mtcRx.getTime)
        mtcRx.getTime(t);
    return 1;
}

int Olfin::ReadLatchedMTCInTime(SMPTE *t)
{
    // The port is tested first and the pointer before the call, so the receiver is not asked when
    // there is no port.
    if (!MIDIPortInstalled() || !mtcRx.getTriggerHit || !mtcRx.getTriggerHit())
        return 0;
    if (mtcRx.getLatchedTime)
        mtcRx.getLatchedTime(t);
    return 1;
}

// The tests run from left to right, and the result is brought down to 0 or 1 whatever nonzero
// value the receiver returns.
int Olfin::MTCInIsPlaying() { return MIDIPortInstalled() && mtcRx.isPlaying && mtcRx.isPlaying() ? 1 : 0; }
int Olfin::MTCInIsForward() { return MIDIPortInstalled() && mtcRx.isForward && mtcRx.isForward() ? 1 : 0; }
// Unlike the playing and direction queries, the time stamps do not depend on an installed port. A
// 0 may simply mean that no function is installed.
long long Olfin::GetMTCInSysTimeStamp() { return mtcRx.sysTimeStamp ? mtcRx.sysTimeStamp() : 0; }
long long Olfin::GetMTCInPreviousSysTimeStamp()
{
    return mtcRx.previousSysTimeStamp ? mtcRx.previousSysTimeStamp() : 0;
}

void Olfin::SetMTCInRate(int rate)
{
    if (mtcRx.setRate)
        mtcRx.setRate(rate);
}

void Olfin::MTCInResetConsecutiveFramesCount()
{
    if (mtcRx.resetConsecutiveFrames)
        mtcRx.resetConsecutiveFrames();
}

int Olfin::MTCInConsecutiveFramesCount() { return mtcRx.consecutiveFrames ? mtcRx.consecutiveFrames() : 0; }
bool Olfin::MTCInConsecutiveFrameErrors() { return mtcRx.consecutiveFrameErrors && mtcRx.consecutiveFrameErrors(); }

// Uses the same order as SetSMPTETrigger: state 0, hit cleared, then state 1, so the clearing
// cannot remove a hit of the newly armed trigger.
void Olfin::SetMTCTrigger()
{
    if (mtcRx.setTriggerState)
        mtcRx.setTriggerState(0);
    if (mtcRx.setTriggerHit)
        mtcRx.setTriggerHit(0);
    if (mtcRx.setTriggerState)
        mtcRx.setTriggerState(1);
}

void Olfin::ClearMTCTrigger()
{
    if (mtcRx.setTriggerHit)
        mtcRx.setTriggerHit(0);
    if (mtcRx.setTriggerState)
        mtcRx.setTriggerState(0);
}

int Olfin::DidMTCTriggerHit() { return mtcRx.getTriggerHit && mtcRx.getTriggerHit() != 0 ? 1 : 0; }

err::Code Olfin::SetMTCOutTime(SMPTE t, int d, unsigned short boundary)
{
    if (!MIDIPortInstalled())
        return err::CantExecuteCommand;
    // Only d = 0 shifts the time here, and by one frame back. The copy in t is local, so the
    // caller's time does not change.
    if (outputStep.load() != 0 && d == 0)
        t.AddFrame(-1);
    if (mtcTx.setTime)
        mtcTx.setTime(t.GetHours(), t.GetMinutes(), t.GetSeconds(), t.GetFrames(), boundary);
    return err::NoError;
}

err::Code Olfin::SetMTCOutStep(short step)
{
    if (!MIDIPortInstalled())
        return err::CantExecuteCommand;
    if (mtcTx.setStep)
        mtcTx.setStep(step);
    return err::NoError;
}

err::Code Olfin::SetMTCOutRate(int rate)
{
    if (!MIDIPortInstalled())
        return err::CantExecuteCommand;
    // The transmitter takes a byte, so only the low eight bits of the rate reach it.
    if (mtcTx.setRate)
        mtcTx.setRate((unsigned char)(rate & 0xFF));
    return err::NoError;
}

err::Code Olfin::SetMTCOutForward(unsigned short fwd)
{
    if (!MIDIPortInstalled())
        return err::CantExecuteCommand;
    // If the function for the chosen direction is not installed, nothing is sent and the result is
    // still NoError. The other output setters treat a null function the same way.
    if (fwd == 1 && mtcTx.setForward)
        mtcTx.setForward();
    else if (fwd != 1 && mtcTx.setReverse)
        mtcTx.setReverse();
    return err::NoError;
}

err::Code Olfin::EnableMTCOut()
{
    if (!MIDIPortInstalled())
        return err::CantExecuteCommand;
    theSPC->EnableMTCQFrameInterrupt();
    return err::NoError;
}

err::Code Olfin::DisableMTCOut()
{
    if (!MIDIPortInstalled())
        return err::CantExecuteCommand;
    theSPC->DisableMTCQFrameInterrupt();
    return err::NoError;
}

// Reports the interrupt's state as theSPC gives it, so it also answers 1 after EnableSMPTEOutInt
// has turned it on.
int Olfin::IsMTCOutEnabled() const { return theSPC && theSPC->IsMTCQFrameInterrupt_Enabled(); }

// The port number is ignored; the answer tells only whether a MIDI port exists.
err::Code Olfin::SetMTCMIDIInPort(short) { return MIDIPortInstalled() ? err::NoError : err::CantExecuteCommand; }
