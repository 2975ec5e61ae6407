// The synchroniser's forwarders to the interface chip: timecode output,
// MIDI frame, link lines, digital inputs and the callback hooks. Each calls
// the chip operation of the same name; without a chip it does nothing (a
// question answers as a unit without the interface), and a setter keeps its
// copy either way.
#include "audio/Olfin.h"
#include "sync/Synchronize.h"

// No copy is kept here: without a chip the request leaves no trace in the synchroniser.
void Synchronize::SetMIDIFRMtoByteTriggered()
{
    if (theOlfin)
        theOlfin->SetMIDIFRMtoByteTriggered();
}

void Synchronize::SetMIDIFRMtoDisabled()
{
    if (theOlfin)
        theOlfin->SetMIDIFRMtoDisabled();
}

// ---- timecode output ----------------------------------------------------------------------------

int Synchronize::GetLastFrameOutSysTime(long long *sysTime) const
{
    // Any nonzero status means no time was delivered, so a missing chip answers 1.
    if (!theOlfin)
        return 1;
    // The chip writes to a local, so on a nonzero status the caller's variable keeps its old
    // value. A null sysTime is accepted and just yields the status.
    long long t = 0;
    const int status = theOlfin->GetLastFrameOutSysTime(&t);
    if (status == 0 && sysTime)
        *sysTime = t;
    return status;
}

void Synchronize::SetSMPTEOutForward(unsigned short forward)
{
    // SetSMPTEOutTime writes this field too, so the later of the two calls decides the kept
    // direction.
    smpteOutForward = forward;
    if (theOlfin)
        theOlfin->SetSMPTEOutForward(forward);
}

void Synchronize::DisableSMPTEOutInt()
{
    smpteOutInt = false;
    if (theOlfin)
        theOlfin->DisableSMPTEOutInt();
}

void Synchronize::EnableSMPTEOutInt()
{
    smpteOutInt = true;
    if (theOlfin)
        theOlfin->EnableSMPTEOutInt();
}

// The step is stored before the chip is asked, so the result speaks for the chip alone: without
// one the caller gets CantExecuteCommand although smpteOutStep already holds the new value.
err::Code Synchronize::SetSMPTEOutStep(signed char step)
{
    smpteOutStep = step;
    return theOlfin ? theOlfin->SetSMPTEOutStep(step) : err::CantExecuteCommand;
}

err::Code Synchronize::SetSMPTEOutRate(int rate, unsigned long sampleRate)
{
    // Rate and sample rate are kept as a pair, even when the chip reports an error.
    smpteOutRate = rate;
    smpteOutSampleRate = sampleRate;
    return theOlfin ? theOlfin->SetSMPTEOutRate(rate, sampleRate) : err::CantExecuteCommand;
}

err::Code Synchronize::SetSMPTEOutTime(SMPTE time, int forward, unsigned short boundary)
{
    smpteOutTime = time;
    smpteOutBoundary = boundary;
    // The copy is reduced to 0 or 1 while the chip gets the argument unchanged: forward 5 is kept
    // as 1 and passed on as 5.
    smpteOutForward = (unsigned short)(forward ? 1 : 0);
    return theOlfin ? theOlfin->SetSMPTEOutTime(time, forward, boundary) : err::CantExecuteCommand;
}

int Synchronize::GetSMPTEInRate() const { return theOlfin ? theOlfin->GetSMPTEInRate() : -1; }

// ---- BNC output and the link lines -----------------------------------------------------------------

void Synchronize::SelectBNCOutWordClock()
{
    // bncOut records the choice: 0 for word clock, 1 for loop-through.
    bncOut = 0;
    if (theOlfin)
        theOlfin->SelectBNCOutWordClock();
}

void Synchronize::SelectBNCOutLoopThru()
{
    bncOut = 1;
    if (theOlfin)
        theOlfin->SelectBNCOutLoopThru();
}

namespace {

// A chip operation without arguments, when there is a chip.
void OnChip(void (Olfin::*operation)())
{
    // The parentheses around the member access are required, since a call binds tighter than ->*.
    if (theOlfin)
        (theOlfin->*operation)();
}

}  // namespace

// These operations change no field of the synchroniser, so there is nothing to replay from it
// later.
void Synchronize::MV48SyncReset() { OnChip(&Olfin::MV48SyncReset); }
void Synchronize::RovazUrizResetAndHold() { OnChip(&Olfin::RovazUrizResetAndHold); }
void Synchronize::EnableRovazUrizMeasure() { OnChip(&Olfin::EnableRovazUrizMeasure); }
void Synchronize::EnableRovazUrizResetNMI() { OnChip(&Olfin::EnableRovazUrizResetNMI); }
void Synchronize::PulseRovazUrizReset() { OnChip(&Olfin::PulseRovazUrizReset); }
void Synchronize::ResetRovazUrizSlaves() { OnChip(&Olfin::ResetRovazUrizSlaves); }
void Synchronize::DisableRovazUriz() { OnChip(&Olfin::DisableRovazUriz); }
void Synchronize::SelectRovazUrizSlaveMode() { OnChip(&Olfin::SelectRovazUrizSlaveMode); }
void Synchronize::SelectRovazUrizMasterMode() { OnChip(&Olfin::SelectRovazUrizMasterMode); }

// ---- digital inputs and outputs ---------------------------------------------------------------------

void Synchronize::SetDigitalTracks(PhysicalChannelMask tracks)
{
    digitalTracks = tracks;
    if (theOlfin)
        theOlfin->SetDigitalTracks(tracks);
}

unsigned long Synchronize::GetMADIInSampleRate(int *emphasis)
{
    // Without a chip the rate is 0 and emphasis is not written, so a caller that reads it must set
    // it beforehand.
    return theOlfin ? theOlfin->GetMADIInSampleRate(emphasis) : 0;
}

// Turns the chip's error code into a yes or no: 1 needs both a chip and NoError, and the reason
// for a refusal is lost here.
int Synchronize::EnableMADIOut() { return theOlfin && theOlfin->EnableMADIOut() == err::NoError ? 1 : 0; }

int Synchronize::EnableTDIFOut() { return theOlfin && theOlfin->EnableTDIFOut() == err::NoError ? 1 : 0; }

unsigned long Synchronize::GetTDIFInSampleRate(int *locked)
{
    // Unlike the MADI question, this one also fills its out parameter when there is no chip;
    // locked may be null.
    if (!theOlfin) {
        if (locked)
            *locked = 0;
        return 0;
    }
    return theOlfin->GetTDIFInSampleRate(locked);
}

int Synchronize::GetAESInFormat() { return theOlfin ? theOlfin->GetAESInFormat() : -1; }

int Synchronize::GetAESInStatus(int *rate, int *emphasis, int channelPair)
{
    // Without a chip both out parameters get fixed answers, and either pointer may be null.
    // channelPair plays no part in that case.
    if (!theOlfin) {
        if (rate)
            *rate = -1;
        if (emphasis)
            *emphasis = 3;
        return Olfin::AESInNoLock;
    }
    return theOlfin->GetAESInStatus(rate, emphasis, channelPair);
}

void Synchronize::SetAESTracks(int inLeft, int inRight, int outLeft, int outRight, int enable)
{
    // The order in the array is in left, in right, out left, out right, enable; code that reads
    // aesTracks depends on these positions.
    aesTracks[0] = inLeft;
    aesTracks[1] = inRight;
    aesTracks[2] = outLeft;
    aesTracks[3] = outRight;
    aesTracks[4] = enable;
    if (theOlfin)
        theOlfin->SetAESTracks(inLeft, inRight, outLeft, outRight, enable);
}

// ---- callback hooks -------------------------------------------------------------------------------

void Synchronize::InstallCallbackFunctionsRX(const MTCReceiverFunctions &functions)
{
    rx = functions;
    if (theOlfin)
        theOlfin->InstallCallbackFunctionsRX(functions);
}

void Synchronize::InstallCallbackFunctionsTX(const MTCTransmitterFunctions &functions)
{
    tx = functions;
    if (theOlfin)
        theOlfin->InstallCallbackFunctionsTX(functions);
}

void Synchronize::InstallCallbackFunctionsUpdate(int (*update)())
{
    // The parameter hides the member of the same name, so the this-> is what makes the assignment
    // reach the field.
    this->update = update;
    if (theOlfin)
        theOlfin->InstallCallbackFunctionsUpdate(update);
}
