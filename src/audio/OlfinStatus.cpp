// The chip driver's status slice: PLL lock and reference dropout, the
// watchdog, the interrupt source, and the link, 48-track and output lines.
#include <algorithm>
#include <atomic>

#include "audio/Olfin.h"
#include "audio/SMPTEIn.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "settings/EngineGlobals.h"

namespace {

constexpr int kUnlockedBit = 0x40;
constexpr int kDropoutBit = 0x80;
// Reads in a row without the unlocked bit before the PLL is reported as locked.
constexpr int kCleanReadsToLock = 5;
// Interrupt source bits of the sync card's record.
constexpr unsigned char kTimecodeFrameSource = 0x20;
constexpr unsigned char kQuarterFrameSource = 0x40;
const char *const kDogs[4] = {"No dog.", "little dog!", "BIG DOG!", "MUTANT DOG!"};

}  // namespace

// Each call advances two filters kept in the object, the lock count and the dropout average.
// PLLIsLocked and PLLReferenceDropout both come through here, so calling one also moves the
// other's filter, and the polling rate decides how fast either reacts.
err::Code Olfin::GetPLLStatus(int *locked, int *dropout)
{
    // A status the card does not answer reads as unlocked.
    int value = kUnlockedBit;
    err::Code rc = Read(0, &value, 0);
    if (rc != err::NoError)
        value = kUnlockedBit;
    // A glitch since the last call counts as unlocked even if the card now reads as locked, and
    // restarts the count of clean reads.
    if (DidPLLGlitch())
        value |= kUnlockedBit;
    pllLockCount = (value & kUnlockedBit) ? 0 : std::min(pllLockCount + 1, kCleanReadsToLock);
    int sample = (value & kDropoutBit) ? 1000 : 0;
    // Each read weighs half: from 0, dropout reads give 500, 750, 875. The 750 limit is therefore
    // reached on the second dropout read in a row, and one clean read drops the average below it
    // again, as 875 becomes 437.
    dropoutAverage = dropoutAverage / 2 + sample / 2;
    if (locked)
        *locked = pllLockCount == kCleanReadsToLock;
    if (dropout)
        *dropout = dropoutAverage >= 750;
    return rc;
}

int Olfin::PLLIsLocked()
{
    int locked = 0;
    // An unanswered read already counts as unlocked.
    (void)GetPLLStatus(&locked, nullptr);
    return locked;
}

int Olfin::PLLReferenceDropout()
{
    int dropout = 0;
    // An unanswered read counts as a read without dropout.
    (void)GetPLLStatus(nullptr, &dropout);
    return dropout;
}

// Reading the count also resets it, so another caller would take the glitch away from
// GetPLLStatus.
int Olfin::DidPLLGlitch()
{
    int n = pllGlitchCount;
    pllGlitchCount = 0;
    return n;
}

// The sense is inverted: setting the watchdog clears the two 0xC0 bits of register 0, and
// ClearWatchdog sets them.
void Olfin::SetWatchdog() { Keep(Clear(0, 0xC0, 0)); }

void Olfin::ClearWatchdog() { Keep(Set(0, 0xC0, 0)); }

void Olfin::SelectDefaultWatchdog()
{
    Keep(MaskedSet(0, 0xF0, 0, 0));
    Keep(Write(1, 3, 0));
}

// Returns the two-bit state from 0 to 3, not a plain yes or no. It prints only when the state
// differs from the last one seen, so polling does not flood the log.
int Olfin::IsWatchdogActive()
{
    int value = 0;
    Keep(Read(1, &value, 0));
    int state = value & 3;
    if (state != lastWatchdog) {
        Printf("%s\n", kDogs[state]);
        lastWatchdog = state;
    }
    return state;
}

// Bit 4 of register 5 is the enable and the two bits below it are the choice, so a nonzero source
// must lie between 4 and 7. Cards whose shadow already shows the source are skipped.
void Olfin::SetNMISource(unsigned char source, int card)
{
    for (int c = 0; c < kCards; ++c) {
        if (!Addressed(card, c) || (shadow[c][5] & 7) == source)
            continue;
        // The enable goes off before the choice changes. Moving to source 6 then writes 2 and
        // after it 6, with the upper bits of the register kept from the shadow.
        if (shadow[c][5] & 4)
            Keep(Clear(5, 4, c));
        if (source != 0) {
            // The choice settles before the enable rises.
            Keep(Write(5, (shadow[c][5] & ~7) | (source - 4), c));
            Keep(Write(5, (shadow[c][5] & ~7) | source, c));
        }
        Printf(MORVA_olfinDebugFlag.load(), "OLFIN: SetNMISource() with NMI source=%d index=%d\n", source, c);
    }
}

// Answers from the shadow, without reading the card. A negative card means card 0.
unsigned char Olfin::GetNMISource(int card) const { return (unsigned char)(shadow[card < 0 ? 0 : card & 1][5] & 7); }

void Olfin::SelectNMISource(int source)
{
    unsigned char nmi = NMIDefault;
    switch (source) {
    case SourceFreeTimecode: nmi = biphaseFreeWheel == 1 ? NMIBiphaseFree : NMIDefault; break;
    case SourceVideo:
        Printf("Select NMI_VSYNC\n");
        nmi = NMIVideo;
        break;
    case 7: nmi = NMIVideo; break;
    case SourceLink: nmi = NMILinkReset; break;
    default: break;
    }
    defaultNMISource = nmi;
    // Video is not kept as the chase source; the default takes its place there.
    chaseNMISource = nmi == NMIVideo ? (unsigned char)NMIDefault : nmi;
    // A default choice is only remembered; the source now set on the card stays as it is.
    if (nmi != NMIDefault)
        SetNMISource(nmi, 0);
}

// The sync card's interrupt thread: a timecode input frame goes to the
// reader, a quarter-frame request to the MIDI time code output. Nothing here
// prints or waits beyond the reader's short copy under its semaphore.
int Olfin::HandleInterrupt(unsigned char source, long long time, unsigned long status, const unsigned char *word)
{
    {
        // The lock covers only the record list and is released before the handlers run. When the
        // list is full, the oldest record makes room.
        CheckedLock g(interruptLock);
        if (interrupts.size() >= kKeptInterrupts)
            interrupts.erase(interrupts.begin());
        interrupts.push_back({source, time, (unsigned short)status});
    }
    int result = 0;
    if ((source & kTimecodeFrameSource) && word)
        result = smpteIn->HandleFrameInterrupt(time, status, word);
    // Both source bits may be set in one interrupt; the result returned is then that of the
    // quarter frame.
    if (source & kQuarterFrameSource)
        result = QuarterFrame(time);
    return result;
}

std::vector<Olfin::InterruptRecord> Olfin::Interrupts() const
{
    // The caller gets a copy made under the lock, so the interrupt thread can go on adding
    // records.
    CheckedLock g(interruptLock);
    return interrupts;
}

// ---- link, 48-track and output lines ---------------------------------------------

void Olfin::SelectRovazUrizMasterMode()
{
    Keep(Set(6, 0x01, 0));
    Keep(Clear(6, 0x02, 0));
    Keep(Set(6, 0x02, 1));
    if (theSPC)
        theSPC->SetROVAZUrizToMasterForMORVA1();
}

void Olfin::SelectRovazUrizSlaveMode()
{
    SelectDefaultWatchdog();
    // This must follow SelectDefaultWatchdog, which zeroes the upper four bits of register 0,
    // including the two that are set here.
    ClearWatchdog();
    Keep(Clear(6, 0x01, 0));
    Keep(Set(6, 0x02, -1));
    if (theSPC)
        theSPC->SetROVAZUrizToSlaveForMORVA1();
}

void Olfin::DisableRovazUriz()
{
    SetWatchdog();
    Keep(Clear(6, 0x01, 0));
    Keep(Clear(6, 0x02, -1));
    if (theSPC)
        theSPC->SetROVAZUrizToConfigurationForMORVA1();
}

// Raises and drops the reset bit, then blocks the caller for 6000 microseconds before going on.
void Olfin::PulseRovazUrizReset()
{
    Keep(Set(7, 0x10, 0));
    Keep(Clear(7, 0x10, 0));
    RTXTask::Sleepus(6000);
}

void Olfin::ResetRovazUrizSlaves()
{
    PulseRovazUrizReset();
    // Puts back what EnableRovazUrizResetNMI saved, so the two belong in pairs. A second enable in
    // between would save the link reset source itself.
    SetNMISource(savedNMISource, 0);
}

void Olfin::EnableRovazUrizResetNMI()
{
    savedNMISource = GetNMISource(0);
    SetNMISource(NMILinkReset, 0);
    Printf(MORVA_olfinDebugFlag.load(), "OLFIN: EnableRovazUrizResetNMI() with NMI source = RovazUrizReset\n");
}

void Olfin::RovazUrizResetAndHold()
{
    if (!theTovel)
        return;
    if (err::Code rc = theTovel->ResetAndHold(); rc != err::NoError)
        Printf("OLFIN: Reset and hold not taken by the card (%d)\n", int(rc));
}

// The interrupt source is switched before the reset goes out, and the old one returns only after
// the wait and the pulse. The caller is blocked for at least 72 milliseconds. Both bits of
// register 6 end up cleared, whatever they were before.
void Olfin::MV48SyncReset()
{
    Keep(Set(6, 0x01, 0));
    Keep(Set(6, 0x02, 1));
    EnableRovazUrizResetNMI();
    RovazUrizResetAndHold();
    RTXTask::Sleepus(66000);
    ResetRovazUrizSlaves();
    Keep(Clear(6, 0x02, 1));
    Keep(Clear(6, 0x01, 0));
}

void Olfin::EightBusMode(int on)
{
    if (on)
        Keep(Set(11, 0x40, -1));
    else
        Keep(Clear(11, 0x40, -1));
}

namespace {

// The converter chip's level codes for 18, 20, 22 and 24; kNoLevel for
// any other level.
constexpr int kNoLevel = -1;
// Each code repeats one two-bit pattern three times across the 0x3F mask: 22 is 01 01 01, or 0x15.
// The code for 20 is 0, so "no level" has to be a negative value.
int ConverterLevel(int level)
{
    switch (level) {
    case 18: return 0x2A;
    case 20: return 0x00;
    case 22: return 0x15;
    case 24: return 0x3F;
    default: return kNoLevel;
    }
}

}  // namespace

// Levels 4 and -10 switch a bit in register 10, while 18 to 24 go to the converter in register 43.
// Any other level is ignored without an error. The output version works alike with bit 0x02 and
// register 44.
void Olfin::SetAnalogInputLevel(int level)
{
    if (level == 4)
        Keep(Clear(10, 0x01, -1));
    else if (level == -10)
        Keep(Set(10, 0x01, -1));
    else if (ConverterLevel(level) != kNoLevel)
        Keep(MaskedSet(43, 0x3F, ConverterLevel(level), -1));
}

void Olfin::SetAnalogOutputLevel(int level)
{
    if (level == 4)
        Keep(Clear(10, 0x02, -1));
    else if (level == -10)
        Keep(Set(10, 0x02, -1));
    else if (ConverterLevel(level) != kNoLevel)
        Keep(MaskedSet(44, 0x3F, ConverterLevel(level), -1));
}
