// The chip driver's clocking slice: the sync reference selections, the
// sample-rate range switch, the PLL dividers, rephasing and the timecode
// output clock.
#include <algorithm>
#include <cstdio>

#include "audio/Olfin.h"
#include "audio/SMPTE.h"
#include "audio/SMPTEIn.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "settings/EngineGlobals.h"

namespace {

// Loop constants of the Plus card's digital loop (register 80 bits 0-5).
constexpr int kLoopInternal = 33, kLoopVideo = 17, kLoopSMPTEFast = 20, kLoopWordClock = 27, kLoopMTC = 32,
              kLoopBiphase = 0;
// Both divider paths and StartTRATE refuse a rate above this. The 51000 and 102000 limits further
// down are a quarter and a half of it, so each range ends where 1x, 2x or 4x of the same base rate
// does.
constexpr double kMaxRate = 204000;

// Answers false while theTovel is null, so the driver then takes the standard card's path.
bool IsPlus() { return theTovel && theTovel->IsPellucorPlus(); }

// Gives the value for bits 6-7 of register 2. The codes do not rise with the speed, and speed 0
// shares 0xC0 with values outside 1 to 3.
int TimeConstant(int lockSpeed)
{
    switch (lockSpeed) {
    case 1: return 0x40;
    case 2: return 0x00;
    case 3: return 0x80;
    default: return 0xC0;
    }
}

}  // namespace

// A 0 marks a code with no reference, such as 3. Callers test for it before StartSync, because the
// result goes straight into the divider search as the input frequency.
double Olfin::VideoReference(int videoRate)
{
    switch (videoRate) {
    case 0: return 1748.25;
    case 1: return 1750.0;
    case 2: return 15625.0 / 9.0;
    case 4: return 5000.0 / 3.0;
    case 5: return 1665.0;
    default: return 0;
    }
}

// ---- selections ------------------------------------------------------------------

err::Code Olfin::SelectVCOFreq(unsigned long rate, int speed)
{
    if (rate > maximumVCOFreq) {
        Printf("OLFIN: SelectVCOFreq() freq >= %lu (%lu)\n", maximumVCOFreq, rate);
        return err::BadValue;
    }
    return StartSync(kVarispeedReference, double(rate), SourceInternal, speed, kLoopInternal, 1);
}

// The error codes differ in effect. BadValue returns before the PLL is touched, while
// CantExecuteCommand comes after SelectVCOFreq has been tried, so the clock source may already
// have moved to internal.
err::Code Olfin::SelectVideoVCOFreq(unsigned long rate, int videoRate, int canVarispeed, int speed)
{
    if (rate > maximumVideoVarispeed) {
        Printf("OLFIN: SelectVideoVarispeed() freq >= %lu (%lu)\n", maximumVideoVarispeed, rate);
        return err::BadValue;
    }
    if (!canVarispeed) {
        // The internal clock takes over at the rate asked; its own refusal
        // is logged there, and the answer is the refused varispeed.
        (void)SelectVCOFreq(rate, speed);
        Printf("OLFIN: Cannot varispeed video!\n");
        return err::CantExecuteCommand;
    }
    double reference = VideoReference(videoRate);
    if (reference == 0) {
        Printf("OLFIN: Illegal video frame-rate requested\n");
        return err::BadValue;
    }
    return StartSync(reference, double(rate), SourceVideo, speed, kLoopVideo, 1);
}

err::Code Olfin::SelectWordclockVCOFreq(unsigned long rate, int wordClockRate, int canVarispeed, int speed)
{
    if (rate > maximumWordClockVarispeed) {
        Printf("OLFIN: SelectWordclockVarispeed() freq >= %lu (%lu)\n", maximumWordClockVarispeed, rate);
        return err::BadValue;
    }
    if (!canVarispeed) {
        // The internal clock takes over at the rate asked; its own refusal
        // is logged there, and the answer is the refused varispeed.
        (void)SelectVCOFreq(rate, speed);
        Printf("OLFIN: Cannot varispeed wordclock!\n");
        return err::CantExecuteCommand;
    }
    return StartSync(double(wordClockRate), double(rate), SourceWordClock, speed, kLoopWordClock, 1);
}

err::Code Olfin::SelectVideoVSync(unsigned long rate, int videoRate)
{
    double reference = VideoReference(videoRate);
    if (reference == 0) {
        Printf("OLFIN: Illegal video frame-rate requested\n");
        return err::BadValue;
    }
    return StartSync(reference, double(rate), SourceVideo, 1, kLoopVideo, 1);
}

err::Code Olfin::SelectWordClockSync(unsigned long rate)
{
    // The multiplier goes on to the standard card's range switch. A rate the hardware is not
    // capable of is logged but not refused: the multiplier stays 1 and the sync is still started.
    int multiplier = 1;
    if (rate <= 48000) {
        Printf("Olfin::SelectWordClockSync 48k\n");
    } else if (rate <= 96000) {
        if (!Is96kHzCapable()) {
            Printf("Olfin::SelectWordClockSync 96k analogue not available\n");
        } else {
            Printf("Olfin::SelectWordClockSync 96k\n");
            multiplier = 2;
        }
    } else if (rate <= 192000) {
        if (!Is192kHzCapable()) {
            Printf("Olfin::SelectWordClockSync 192k analogue not available\n");
        } else {
            Printf("Olfin::SelectWordClockSync 192k\n");
            multiplier = 4;
        }
    }
    unsigned long target = rate;
    // On a Plus card the rate given is the word clock arriving at the input, and the PLL target is
    // a multiple of it. With 48000 in and a sampleRateMultiplier of 2, the reference is 48000 and
    // the target 96000.
    if (IsPlus()) {
        target = rate * (unsigned long)sampleRateMultiplier;
        Printf("***Expected Wordclock In Rate = %ld for Sample Rate = %d\n", long(rate), int(target));
    }
    return StartSync(double(rate), double(target), SourceWordClock, 2, kLoopWordClock, multiplier);
}

err::Code Olfin::SelectVariableWordClockSync(unsigned long rate, unsigned long reference, int speed)
{
    // A speed of -1 asks for a choice by reference: below 200 gives 0, up to 9999 gives 1, up to
    // 69999 gives 2 and anything higher gives 3. A 48000 reference therefore locks at speed 2.
    if (speed == -1)
        speed = reference < 200 ? 0 : reference <= 9999 ? 1 : reference > 69999 ? 3 : 2;
    // 3255 stands in for the varispeed reference and is swapped here. The speed was chosen from
    // 3255 itself, so a -1 has already become 1.
    double ref = reference == 3255 ? kVarispeedReference : double(reference);
    return StartSync(ref, double(rate), SourceWordClock, speed, kLoopWordClock, 1);
}

err::Code Olfin::SelectBiphaseSync(unsigned long rate, unsigned long biphase, int speed)
{
    if (speed == -1)
        speed = biphase >= 500 ? 1 : 0;
    return StartSync(double(biphase), double(rate), SourceBiphase, speed, kLoopBiphase, 1);
}

err::Code Olfin::SelectRovazUrizSync(unsigned long rate)
{
    // The link reference is scaled back as the rate range rises: 48000, 96000 and 192000 all give
    // 96000, while 44100 gives 88200. A rate above 192000 keeps the factor of two.
    double reference = 2.0 * rate;
    if (rate > 48000 && rate <= 96000)
        reference /= 2;
    else if (rate > 96000 && rate <= 192000)
        reference /= 4;
    return StartSync(reference, double(rate), SourceLink, 2, kLoopWordClock, 1);
}

err::Code Olfin::SelectSMPTESync(unsigned long rate, int smpteRate, int speed)
{
    // The input has to be started before the test, since StartSMPTEIn may load the configuration
    // and restart the freewheel that the test looks for.
    StartSMPTEIn();
    if (!theSPC || !theSPC->IsSMPTEInFreewheel_Enabled()) {
        Printf("Olfin:: Hardware cannot sync to SMPTE\n");
        return err::CantExecuteCommand;
    }
    // A timecode frame carries 80 bits, so the reference is the bit rate: a coarse frequency of 25
    // gives 2000.
    double reference = double(GetCoarseSMPTEFrequency(smpteRate)) * 80;
    return StartSync(reference, double(rate), SourceSMPTE, speed, speed == 3 ? kLoopSMPTEFast : kLoopVideo, 1);
}

err::Code Olfin::SelectSMPTEFreeSync(unsigned long rate, int smpteRate, int speed)
{
    // Three selections share SourceFreeTimecode, and this flag tells biphase from the two timecode
    // ones. Here it is cleared before the hardware test, so it stays cleared even when the
    // selection is refused.
    biphaseFreeWheel = 0;
    StartSMPTEIn();
    if (!theSPC || !theSPC->IsSMPTEInFreewheel_Enabled()) {
        Printf("Olfin:: Hardware cannot sync to SMPTE\n");
        return err::CantExecuteCommand;
    }
    double reference = double(GetCoarseSMPTEFrequency(smpteRate)) * 80;
    return StartSync(reference, double(rate), SourceFreeTimecode, speed, speed == 3 ? kLoopSMPTEFast : kLoopVideo, 1);
}

err::Code Olfin::SelectMTCSync(unsigned long rate, int smpteRate)
{
    StartMTCIn();
    if (!theSPC || !theSPC->IsMTCIn_Installed()) {
        Printf("Olfin:: Hardware cannot sync to MTC\n");
        return err::CantExecuteCommand;
    }
    biphaseFreeWheel = 0;
    // MIDI timecode sends four quarter-frame messages per frame, so a coarse frequency of 25 gives
    // a reference of 100.
    double reference = double(GetCoarseSMPTEFrequency(smpteRate)) * 4;
    return StartSync(reference, double(rate), SourceFreeTimecode, 0, kLoopMTC, 1);
}

err::Code Olfin::SelectBiphaseFreeSync(unsigned long rate, unsigned long biphase, int speed)
{
    StartBiphaseInFree();
    if (!theSPC || !theSPC->IsBiPhaseInFreewheel_Enabled()) {
        Printf("Olfin:: Hardware cannot sync to Biphase\n");
        return err::CantExecuteCommand;
    }
    // Set after the hardware test, so a refused selection leaves the flag as it was.
    biphaseFreeWheel = 1;
    if (speed == -1)
        speed = biphase >= 500 ? 1 : 0;
    return StartSync(double(biphase), double(rate), SourceFreeTimecode, speed, kLoopBiphase, 1);
}

err::Code Olfin::SelectTDIFSync(unsigned long rate, int clockSource)
{
    int source = clockSource == 1 ? SourceTDIF1 : clockSource == 2 ? SourceWordClock : SourceTDIF0;
    Printf("TDIF Sync: clockSource = %d\n", clockSource);
    double reference = double(rate);
    // The Plus card's TDIF input runs at the base rate: a sample rate of 96000 with a
    // sampleRateMultiplier of 2 expects 48000 at the connector.
    if (IsPlus()) {
        reference = double(rate) / sampleRateMultiplier;
        Printf("***Expected TDIF In Rate = %ld for Sample Rate = %d\n", long(reference), int(rate));
    }
    err::Code result = StartSync(reference, double(rate), source, 2, kLoopWordClock, 1);
    if (theSPC)
        theSPC->DisableMADIIn();
    // Bits 6-7 of register 9 pick the multi-track input, the same field that SelectMultiTrackInput
    // writes. They are written even if StartSync failed, and its result is returned afterwards.
    Keep(MaskedSet(9, 0xC0, 0x40, 0));
    return result;
}

err::Code Olfin::SelectADATSync(unsigned long rate)
{
    err::Code result = StartSync(double(rate), double(rate), SourceADAT, 2, kLoopWordClock, 1);
    if (theSPC)
        theSPC->DisableMADIIn();
    Keep(MaskedSet(9, 0xC0, 0x80, 0));
    return result;
}

err::Code Olfin::SelectMADISync(unsigned long rate, int multiplier)
{
    double reference = double(rate);
    // The test for a positive multiplier also keeps the division below from dividing by zero;
    // without one the full rate is the reference.
    if (IsPlus() && multiplier > 0) {
        reference = double(rate) / multiplier;
        Printf("***Expected MADI In Rate = %ld for Sample Rate = %d\n", long(reference), int(rate));
    }
    Printf("MADI Sync!\n");
    // MADI has no source code of its own here and uses SourceBiphase, so pllSource alone does not
    // tell the two apart.
    err::Code result = StartSync(reference, double(rate), SourceBiphase, 2, kLoopWordClock, 1);
    Keep(MaskedSet(9, 0xC0, 0xC0, 0));
    if (theSPC)
        theSPC->EnableMADIIn();
    return result;
}

// Sets the status select and the input select but starts no PLL. The clock needs a separate
// selection call.
void Olfin::SelectAESMultiSync()
{
    Keep(MaskedSet(0, 0x30, 0x10, 0));
    if (theSPC)
        theSPC->DisableMADIIn();
    Keep(MaskedSet(9, 0xC0, 0x00, 0));
}

void Olfin::SwitchSyncProcConfigToSMPTEIn()
{
    if (!theSPC || theSPC->IsSMPTEIn_Installed() || !theSPC->IsMultiConfig_Enabled())
        return;
    // A failed load is logged and not returned. The selections notice it through their own test of
    // the freewheel after StartSMPTEIn.
    if (err::Code rc = theSPC->LoadConfiguration(2, 1); rc != err::NoError)
        Printf("Olfin: sync processor configuration for SMPTE in failed (%d)\n", int(rc));
    if (smpteIn)
        smpteIn->ResetFreewheel();
}

void Olfin::StartSMPTEIn()
{
    Printf("Olfin:: StartSMPTEIn\n");
    // The configuration comes first, because the freewheel restarted below belongs to what the
    // sync processor has loaded. With both already in place the call changes nothing.
    if (theSPC && !theSPC->IsSMPTEIn_Installed())
        SwitchSyncProcConfigToSMPTEIn();
    if (theSPC && !theSPC->IsSMPTEInFreewheel_Enabled())
        theSPC->RestartFreewheel(0, 0);
}

void Olfin::StartMTCIn()
{
    if (theSPC && !theSPC->IsMTCInFreewheel_Enabled())
        theSPC->RestartFreewheel(1, 1);
}

void Olfin::StartBiphaseInFree()
{
    if (theSPC && !theSPC->IsBiPhaseInFreewheel_Enabled())
        RestartBiphaseAveraging();
}

// Restarts the freewheel even if it is running, whereas StartBiphaseInFree leaves a running one
// alone.
void Olfin::RestartBiphaseAveraging()
{
    if (theSPC)
        theSPC->RestartFreewheel(2, 2);
}

void Olfin::SelectAESSync()
{
    Keep(MaskedSet(0, 0x30, 0x20, 0));
    EnableSic1Status(12, 0);
}

// ---- limits and ranges ---------------------------------------------------------------

unsigned long Olfin::GetMinimumVCOFreq() const
{
    // The source's own limit can narrow the VCO range but not widen it, hence the larger of two
    // minimums here and the smaller of two maximums in the getters below. The answer depends on
    // the last source given to StartSync.
    if (pllSource == SourceVideo)
        return std::max(minimumVCOFreq, minimumVideoVarispeed);
    if (pllSource == SourceWordClock)
        return std::max(minimumVCOFreq, minimumWordClockVarispeed);
    return minimumVCOFreq;
}

unsigned long Olfin::GetMaximumVCOFreq() const
{
    if (pllSource == SourceVideo)
        return std::min(maximumVCOFreq, maximumVideoVarispeed);
    if (pllSource == SourceWordClock)
        return std::min(maximumVCOFreq, maximumWordClockVarispeed);
    return maximumVCOFreq;
}

unsigned long Olfin::GetMaximum24TrackVCOFreq() const
{
    if (pllSource == SourceVideo)
        return std::min(maximum24TrackVCOFreq, maximumVideoVarispeed);
    if (pllSource == SourceWordClock)
        return std::min(maximum24TrackVCOFreq, maximumWordClockVarispeed);
    return maximum24TrackVCOFreq;
}

void Olfin::SetSampleRateRange(int rate, unsigned int *out)
{
    if (out)
        *out = 0;
    // SetFrequencyStandard multiplies its rate by this range, so it has to be set before the PLL
    // is started. 51000 gives 1, 51001 gives 2 and 102001 gives 4; a rate above 204000 keeps the
    // old range. A Plus card works out its range from the rate itself.
    if (!IsPlus() && rate <= 204000)
        rateRange = rate >= 102001 ? 4 : rate < 51001 ? 1 : 2;
}

int Olfin::IsResyncRequested()
{
    // Reading clears the request, so one range switch is reported to one caller.
    int r = resyncRequested;
    resyncRequested = 0;
    return r;
}

// ---- the PLL ---------------------------------------------------------------------------

err::Code Olfin::StartSync(double reference, double rate, int source, int speed, int loop, int multiplier)
{
    bool referenceChanged = false;
    // The new source and reference are recorded before anything is tuned, because the steps below
    // read them from the members. The multiplier is taken over together with them.
    if (reference != referenceFrequency || source != pllSource) {
        Printf("***Changing in freq from %lf to %lf (first = %d, last = %d)\n", referenceFrequency, reference,
               pllSource, source);
        pllSource = source;
        wordClockMultiplier = multiplier;
        referenceFrequency = reference;
        SelectNMISource(source);
        referenceChanged = true;
    }
    bool constantFirst = false, constantAfter = false;
    if (speed != lockSpeed) {
        // Going to a lower speed number writes the time constant before the retune, and going to a
        // higher one writes it after. From 2 to 1 it comes first, from 1 to 2 last.
        constantFirst = lockSpeed > speed;
        constantAfter = !constantFirst;
        Printf("***Changing lock speed from %d to %d (first = %d, last = %d)\n", lockSpeed, speed, int(constantFirst),
               int(constantAfter));
        lockSpeed = speed;
    }
    if (constantFirst)
        SetPLLTimeConstant(speed, loop);
    // This has to precede SetFrequency, which ends in SetFreqWithinRange, where the newSource
    // recorded here is written to the card.
    if (referenceChanged)
        SetPLLReference(source);
    err::Code result = SetFrequency(reference, rate);
    if (constantAfter)
        SetPLLTimeConstant(speed, loop);
    return result;
}

void Olfin::SetPLLTimeConstant(int speed, int loop)
{
    // The masks matter: bits 0-3 of register 2 hold the digital input's clock select, and bit 6 of
    // register 80 is the static switch used in SetFreqWithinRange.
    Keep(MaskedSet(2, 0xC0, TimeConstant(speed), 0));
    if (IsPlus())
        Keep(MaskedSet(80, 0x3F, loop, 0));
}

void Olfin::SetPLLReference(int source)
{
    // The old source is read from the shadow of register 0, which shows what was last written
    // rather than what was last asked for. No select is written here.
    oldSource = shadow[0][0] & 0x0F;
    newSource = source;
    if (!IsPlus() && oldSource != newSource)
        PLLGlitched();
}

err::Code Olfin::SetFrequency(double reference, double rate)
{
    // Both targets take the rate first, the reverse of this method. All the arguments are doubles,
    // so a swapped pair would compile without complaint.
    return IsPlus() ? SetFrequencyPlus(rate, reference) : SetFrequencyStandard(rate, reference);
}

err::Code Olfin::SetFrequencyPlus(double rate, double reference)
{
    // The speed mode follows sampleRateMultiplier, while the range below follows the rate. The two
    // are compared separately when deciding whether a switch is needed.
    int speedMode = sampleRateMultiplier == 4 ? 2 : sampleRateMultiplier == 2 ? 1 : 0;
    Printf("***Sample Rate = %lf SpeedMode = %02x (SDQ = %d)\n", rate, speedMode, sampleRateMultiplier);
    if (rate > kMaxRate) {
        Printf("OLFIN: SetFrequency() freq too fast ( %ld )\n", long(rate));
        return err::BadValue;
    }
    int range, speedClass, oversample, dividers, extra, bits23, bits45;
    if (rate > 102000) {
        range = 4, speedClass = 1, oversample = 4, extra = 0x80, bits23 = 0x08, bits45 = 0x20;
        dividers = (sampleRateMultiplier == 4 ? 0x30 : 0x20) | (firstBoard96kGeneration ? 0x08 | 2 : 0x0C | 3);
    } else if (rate > 51000) {
        range = 2, speedClass = 2, oversample = 8, extra = 0x40, bits23 = 0x04, bits45 = 0x10;
        dividers = (sampleRateMultiplier == 2 ? 0x20 : 0x10) | (firstBoard96kGeneration ? 0x04 | 1 : 0x08 | 2);
    } else {
        range = 1, speedClass = 0, oversample = 0, extra = 0, bits23 = 0, bits45 = 0;
        dividers = 0x10 | 0x04 | 0x01;
    }
    rateRange = range;
    // Within one range, as from 96000 to 88200, the converters keep their settings and the PLL
    // alone is retuned.
    if (range == lastRange && sampleRateMultiplier == lastMultiplier) {
        Keep(MaskedSet(22, 0xC0, extra, 0));
        // The PLL works on the base rate: 96000 in range 2 and 192000 in range 4 both become
        // 48000.
        return SetFreqWithinRange(reference, rate / range);
    }
    Printf("OLFIN: Switching sample rate range from %dx to %dx\n", lastRange, range);
    Keep(MaskedSet(11, 0x3F, speedMode | bits23 | bits45, -1));
    Keep(MaskedSet(15, 0xC0, 0, 0));
    err::Code result;
    // An equal range with a changed multiplier takes the second branch.
    if (lastRange < range) {
        // Going up: the converters first, then the PLL.
        Printf("***PLL: Setting ADDA divs to %02xh\n", dividers);
        Keep(MaskedSet(15, 0x3F, dividers, -1));
        Printf("***PLL: Setting extra div to %d\n", extra);
        Keep(MaskedSet(22, 0xC0, extra, 0));
        result = SetFreqWithinRange(reference, rate / range);
    } else {
        // Going down: the PLL first, then the converters.
        Keep(MaskedSet(22, 0xC0, extra, 0));
        result = SetFreqWithinRange(reference, rate / range);
        Keep(MaskedSet(15, 0x3F, dividers, -1));
    }
    SetOversampling(speedClass, oversample);
    Keep(MaskedSet(18, 0xC0, extra, 0));
    Keep(Write(16, shadow[0][16], 0));
    if (lastRawDivide != 0 || speedMode != lastSpeedMode)
        resyncRequested = 1;
    lastRawDivide = 0;
    lastSpeedMode = speedMode;
    // Recorded whatever the result, since the range registers have been written by now even if the
    // divider search failed.
    lastRange = range;
    lastMultiplier = sampleRateMultiplier;
    return result;
}

err::Code Olfin::SetFrequencyStandard(double rate, double reference)
{
    // Unlike the Plus path, the rate here is the base rate. With 48000 and a rateRange of 2, the
    // range is picked from 96000 but the PLL is still tuned to 48000. An unset range counts as 1.
    double full = rate * (rateRange ? rateRange : 1);
    if (full > kMaxRate) {
        Printf("OLFIN: SetFrequency() freq too fast ( %ld )\n", long(full));
        return err::BadValue;
    }
    int extra = wordClockMultiplier == 1 ? 0x40 : 0;
    int range, oversample, speedClass, dividers, bits23, bits45, rawDivide, extra18, speedMode;
    if (full > 102000) {
        // The capability tests come before the first register write, so a refusal leaves the card
        // in its old range.
        if (!Is192kHzCapable()) {
            Printf("OLFIN: Can't configure for 4x mode!\n");
            return err::CantExecuteCommand;
        }
        range = 4, oversample = 4, speedClass = 1, dividers = 0x20 | 12 | 3, bits23 = 8, bits45 = 0x10;
        rawDivide = 0, extra18 = 0x80, speedMode = 2;
        if (wordClockMultiplier == 1 && pllSource != SourceInternal)
            extra = 0x80;
    } else if (full > 51000) {
        if (!Is96kHzCapable()) {
            Printf("OLFIN: Can't configure for 2x mode!\n");
            return err::CantExecuteCommand;
        }
        range = 2, oversample = 8, speedClass = 2, dividers = 0x10 | 8 | 2, bits23 = 4, bits45 = 0x10;
        rawDivide = 0, extra18 = 0x40, speedMode = 1;
    } else {
        range = 1, oversample = 0, speedClass = 0, dividers = 0x10 | 4 | 1, bits23 = 0, bits45 = 0;
        rawDivide = 0x80, extra18 = 0, speedMode = 0;
    }
    if (range == lastRange && wordClockMultiplier == lastMultiplier) {
        Keep(MaskedSet(22, 0xC0, extra, 0));
        return SetFreqWithinRange(reference, rate);
    }
    Printf("OLFIN: Switching sample rate range from %dx to %dx\n", lastRange, range);
    // Raw divide bits that rise or stay equal are written before the converters change, and
    // falling ones after. Going from 2x to 1x writes 0x80 here; going from 1x to 2x writes 0
    // further down.
    if (rawDivide >= lastRawDivide)
        Keep(MaskedSet(15, 0xC0, rawDivide, 0));
    SetOversampling(speedClass, oversample);
    Keep(MaskedSet(11, 0x3F, speedMode | bits23 | bits45, -1));
    Keep(MaskedSet(15, 0x3F, dividers, -1));
    Keep(MaskedSet(18, 0xC0, extra18, 0));
    Keep(Write(16, shadow[0][16], 0));
    if (rawDivide < lastRawDivide)
        Keep(MaskedSet(15, 0xC0, rawDivide, 0));
    Keep(MaskedSet(22, 0xC0, extra, 0));
    err::Code result = SetFreqWithinRange(reference, rate);
    if (rawDivide != lastRawDivide || speedMode != lastSpeedMode)
        resyncRequested = 1;
    lastRawDivide = rawDivide;
    lastSpeedMode = speedMode;
    lastRange = range;
    lastMultiplier = wordClockMultiplier;
    return result;
}

void Olfin::SetOversampling(int speedClass, int oversample)
{
    // The classes give 5 at 4x, 10 at 2x and 0 at 1x. Each analogue card has its own register, 40
    // to 42, where a card type may override the value: type 0x10 gets 10 instead of 5 at 4x.
    int v = oversample | speedClass;
    Printf("***PLL: Setting Vashen Oversample to %02xh\n", v);
    for (int k = 1; k <= 3; ++k) {
        int type = analogCardType[k - 1];
        int value = v;
        if (type == 0 && !firstBoard96kGeneration)
            value = 0;
        else if (type == 0x10 && speedClass == 1)
            value = 10;
        Keep(MaskedSet(39 + k, 0x0F, value, -1));
    }
}

// The divider fields in the register layout: first (enables and m - 1),
// first + 1 (divider low), first + 2 (n - 1 bits 8-9, divider bits 8-11),
// first + 3 (n - 1 low).
void Olfin::WriteDividers(const OlfinDivider &d, int first)
{
    int ign1 = d.Ignorance1Value(), div = d.DividerValue();
    Keep(Write(first + 3, ign1 & 0xFF, 0));
    // For m - 1 = 0x123 and a divider of 0xABC this field becomes 0x1A. The mask spares bits 6-7,
    // which the range switch uses in registers 18 and 22.
    Keep(MaskedSet(first + 2, 0x3F, ((ign1 >> 8) & 3) << 4 | ((div >> 8) & 0xF), 0));
    Keep(Write(first + 1, div & 0xFF, 0));
    // The enables go last, once the values they act on are in place.
    int enables = d.Ignorance1Enable() | d.Stage1Enable() << 1 | d.Ignorance2Enable() << 2 | d.Div16Enable() << 3 |
                  (d.Ignorance2Value() & 0xF) << 4;
    Keep(Write(first, enables, 0));
}

err::Code Olfin::SetFreqWithinRange(double reference, double rate)
{
    if (rate < minimumVCOFreq) {
        Printf("OLFIN: SetFreq() freq too slow ( %ld )\n", long(rate));
        return err::BadValue;
    }
    OlfinDivider d;
    // The PLL's output is 256 times the base rate, so 48000 asks for 12288000.
    if (!d.CreateSettings(reference, 256.0 * rate, 1)) {
        Printf("OLFIN: SetFreq() Invalid Freq = %ld\n", long(rate));
        return err::BadValue;
    }
    double threshold = double(watchdogThreshold);
    // The watchdog is touched on a crossing of the threshold, judged against the previous base
    // rate; a rate equal to the threshold counts as below. frequency must therefore be updated
    // after this test.
    if (frequency <= threshold && rate > threshold) {
        Printf("***Disable watchdog over 50 kHz\n");
        ClearWatchdog();
    } else if (frequency > threshold && rate <= threshold) {
        Printf("***Set watchdog below 50 kHz\n");
        SetWatchdog();
    }
    frequency = rate;
    bool plus = IsPlus();
    if (plus) {
        // A change of source on a Plus card blocks the caller for 0.2 seconds, so that the
        // watchdog bit is read after the wait.
        if (pllSource != oldSource)
            RTXTask::Sleepus(200000);
        int value = 0;
        Keep(Read(1, &value, 0));
        if (value & 1) {
            Printf("   ***Low watchdog is active--switching to static");
            // Static operation means source select 0 plus bit 6 of register 80. It bridges the
            // divider change, and the last block of this method undoes it.
            Keep(MaskedSet(0, 0x0F, 0, 0));
            Keep(Set(80, 0x40, -1));
        }
    }
    // The source is selected before its dividers are written. Settings that are not valid leave
    // the registers alone, yet the method still returns NoError.
    if (d.IsValid()) {
        Keep(MaskedSet(0, 0x0F, newSource, 0));
        WriteDividers(d, 20);
        Printf(MORVA_olfinDebugFlag.load(), "OLFIN: PLL Divider Regs = %02x %02x %02x %02x\n", shadow[0][20] & 0xFF,
               shadow[0][21] & 0xFF, shadow[0][22] & 0xFF, shadow[0][23] & 0xFF);
    }
    // The shadow of bit 6 tells whether the card is static, including from an earlier call. The
    // real source is selected again before the bit is cleared.
    if (plus && (shadow[0][80] & 0x40)) {
        Printf("   ***Ensuring not static");
        Keep(MaskedSet(0, 0x0F, pllSource, 0));
        Keep(Clear(80, 0x40, -1));
    }
    return err::NoError;
}

// ---- rephasing and the timecode output clock ----------------------------------------------

void Olfin::RephaseSync(int on, int kind)
{
    if (tdifChannels == 0)
        return;
    // A kind that is not in the switch leaves bits at -1, and switching on is then ignored.
    // Switching off does not look at the kind.
    int bits = -1, constant = 0x23;
    switch (kind) {
    case 4: bits = 0x08; break;
    case 7: bits = 0x00; break;
    case 9:
    case 10: bits = 0x04; break;
    case 14:
        bits = 0x0C;
        constant = 0x63;
        break;
    default: break;
    }
    if (on && !rephasing && bits >= 0) {
        // The constant and the select go in before bit 0 turns rephasing on. While it is on,
        // another kind has no effect until it has been switched off.
        Keep(Write(31, constant, -1));
        Keep(MaskedSet(4, 0x0C, bits, 0));
        Keep(Set(4, 0x01, 0));
        rephasing = 1;
        Printf("***RephaseSync to %d\n", kind);
    } else if (!on && rephasing) {
        // 0x0D clears the enable and both select bits together. SetDigitalTracks clears the same
        // bits on card 0, but not while rephasing is set.
        Keep(Clear(4, 0x0D, 0));
        rephasing = 0;
        Printf("***RephaseSync Off\n");
    }
}

err::Code Olfin::StartTRATE(double frameRate, double rate)
{
    // A Plus card is given the full sample rate, which is brought down to the base rate here:
    // 192000 becomes 48000. Other cards use the rate as passed.
    if (IsPlus()) {
        if (rate > kMaxRate) {
            Printf("OLFIN: StartTRATE() freq too fast ( %ld )\n", long(rate));
            return err::BadValue;
        }
        if (rate > 102000)
            rate /= 4;
        else if (rate > 51000)
            rate /= 2;
    }
    OlfinDivider d;
    // At 25 frames and 48000 the pair is 2000 and 12288000, a ratio of 6144.
    if (!d.CreateSettings(frameRate * 80, 256.0 * rate, 1)) {
        Printf("OLFIN: StartTRATE() Invalid Freq = %ld\n", long(rate));
        return err::BadValue;
    }
    // Registers 16 to 19 share the layout of the PLL's 20 to 23. Settings that need the
    // divide-by-16 stage are not written, and the call still returns NoError with the old output
    // clock left in place.
    if (d.IsValid() && !d.Div16Enable()) {
        WriteDividers(d, 16);
        Printf(MORVA_olfinDebugFlag.load(), "OLFIN: SMPTE Out freqs = %ld %ld\n", long(frameRate * 80), long(rate));
        Printf(MORVA_olfinDebugFlag.load(), "OLFIN: SMPTE Divider Regs = %02x %02x %02x %02x\n", shadow[0][16] & 0xFF,
               shadow[0][17] & 0xFF, shadow[0][18] & 0xFF, shadow[0][19] & 0xFF);
    }
    return err::NoError;
}
