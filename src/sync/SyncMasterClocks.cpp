// The sync master kinds that follow a clock or a timecode: internal,
// longitudinal timecode, MIDI time code, video, word clock and the
// multi-unit link.
#include "audio/Olfin.h"
#include "rtx/RTXSystem.h"
#include "sync/SyncMasterKinds.h"
#include "sync/Synchronize.h"

// The chip's selections answer a status; a refusal is logged by the chip and
// the synchroniser sees it as a reference that does not lock, so the masters
// drop the answers.

// ---- internal -----------------------------------------------------------------------------

void SyncMasterInternal::StartSyncing()
{
    // The base call marks the master as syncing before the chip is tested, so the flag is set even
    // on a unit without a chip.
    SyncMaster::StartSyncing();
    if (Olfin *chip = Chip())
        (void)chip->SelectVCOFreq(Settings().PlaySpeed(), 1);
}

// Each nudge is worked out from the play speed setting, not from the last nudged frequency, so
// repeated calls with the same offset do not add up.
unsigned long SyncMasterInternal::NudgeSync(int offset)
{
    // The offset is widened with its sign and then wraps in unsigned arithmetic, so a negative one
    // subtracts: 48000 with -10 gives 47990.
    const unsigned long hz = Settings().PlaySpeed() + (unsigned long)(long)offset;
    if (Olfin *chip = Chip())
        (void)chip->SelectVCOFreq(hz, 1);
    return hz;
}

// ---- longitudinal timecode -----------------------------------------------------------------

void SyncMasterSMPTE::StartSyncing()
{
    SyncMaster::StartSyncing();
    if (Olfin *chip = Chip())
        chip->StartSMPTEIn();
    // The syncing flag is already set here, so StartChasing skips its own start and goes on to
    // select the clock.
    StartChasing();
}

// Replaces the base behaviour, which would start chasing: the clock runs at play speed and does
// not follow the timecode until StartChasing is called.
void SyncMasterSMPTE::StartDefaultSync()
{
    if (Olfin *chip = Chip())
        (void)chip->SelectVCOFreq(Settings().PlaySpeed(), 1);
}

void SyncMasterSMPTE::StartChasing()
{
    // A chase may begin without StartSyncing. The base version is named explicitly because the
    // virtual call would run this class's StartSyncing, which calls back into StartChasing and
    // would select the clock twice.
    if (!syncing)
        SyncMaster::StartSyncing();
    SyncMaster::StartChasing();
    Olfin *chip = Chip();
    if (!chip)
        return;
    // Rates and lock speed are read at each chase start, so a changed setting reaches the chip
    // with the next chase. A freewheel time of zero takes the plain selection even when the chip
    // can freewheel.
    const Synchronize &s = Settings();
    // Freewheeling over dropouts when a freewheel time is set and the
    // reader can.
    if (s.MaxFreewheelMicroSecs() != 0 && chip->CanSMPTEFreewheel())
        (void)chip->SelectSMPTEFreeSync(s.SampleRate(), s.SmpteRate(), s.SmpteLockSpeed());
    else
        (void)chip->SelectSMPTESync(s.SampleRate(), s.SmpteRate(), s.SmpteLockSpeed());
}

void SyncMasterSMPTE::ResetConsecutiveFramesCount()
{
    if (Olfin *chip = Chip())
        chip->SMPTEInResetConsecutiveFramesCount();
}

// Without a chip the count is 0, unlike the base's constant 100, so a missing reader never looks
// like a steady run of frames.
int SyncMasterSMPTE::ConsecutiveFramesCount()
{
    Olfin *chip = Chip();
    return chip ? chip->SMPTEInConsecutiveFramesCount() : 0;
}

bool SyncMasterSMPTE::ConsecutiveFrameErrors()
{
    Olfin *chip = Chip();
    return chip && chip->SMPTEInConsecutiveFrameErrors();
}

// ---- MIDI time code --------------------------------------------------------------------------

void SyncMasterMTC::StartSyncing()
{
    SyncMaster::StartSyncing();
    if (Olfin *chip = Chip())
        chip->StartMTCIn();
    StartChasing();
}

// StopChasing also ends here, so ending a chase and leaving the source take the same path.
void SyncMasterMTC::StopSyncing()
{
    if (Olfin *chip = Chip())
        chip->SetSMPTEIn();
    SyncMaster::StopSyncing();
}

unsigned long SyncMasterMTC::NudgeSync(int offset)
{
    // The nudge starts from the sample rate, since that is what SelectMTCSync is given when a
    // chase starts. It leaves chaseStartTime alone, so nudging does not begin a new settling
    // period.
    const unsigned long hz = Settings().SampleRate() + (unsigned long)(long)offset;
    if (Olfin *chip = Chip())
        (void)chip->SelectMTCSync(hz, Settings().SmpteRate());
    return hz;
}

void SyncMasterMTC::StartDefaultSync()
{
    if (Olfin *chip = Chip())
        (void)chip->SelectVCOFreq(Settings().PlaySpeed(), 1);
}

void SyncMasterMTC::StartChasing()
{
    if (!syncing)
        SyncMaster::StartSyncing();
    chaseStartTime = RTXSystem::Time();
    SyncMaster::StartChasing();
    if (Olfin *chip = Chip())
        (void)chip->SelectMTCSync(Settings().SampleRate(), Settings().SmpteRate());
}

// With a chase started at 5000000, queries up to 5999999 return 0; the first one from 6000000 on
// clears the start time and asks the base. While settling, the base is not called, so PLL flag
// changes are not logged until later.
int SyncMasterMTC::GetPLLStatus()
{
    if (chaseStartTime != 0) {
        if (RTXSystem::Time() - chaseStartTime <= kSettleMicros)
            return 0;
        chaseStartTime = 0;
    }
    return SyncMaster::GetPLLStatus();
}

void SyncMasterMTC::ResetConsecutiveFramesCount()
{
    if (Olfin *chip = Chip())
        chip->MTCInResetConsecutiveFramesCount();
}

int SyncMasterMTC::ConsecutiveFramesCount()
{
    Olfin *chip = Chip();
    return chip ? chip->MTCInConsecutiveFramesCount() : 0;
}

bool SyncMasterMTC::ConsecutiveFrameErrors()
{
    Olfin *chip = Chip();
    return chip && chip->MTCInConsecutiveFrameErrors();
}

// ---- video -------------------------------------------------------------------------------------

void SyncMasterVideoV::StartSyncing()
{
    SyncMaster::StartSyncing();
    if (Olfin *chip = Chip())
        (void)chip->SelectVideoVSync(Settings().SampleRate(), videoRate);
}

void SyncMasterVideoV::SetClockFreq(unsigned long hz, int mode)
{
    // Noted before the chip is told and regardless of whether there is one, because the watchdog
    // report depends on the frequency asked for.
    NoteClockFreq(hz);
    if (Olfin *chip = Chip())
        (void)chip->SelectVideoVCOFreq(hz, videoRate, videoVariSpeed, mode);
}

unsigned long SyncMasterVideoV::NudgeSync(int offset)
{
    const unsigned long hz = Settings().SampleRate() + (unsigned long)(long)offset;
    if (Olfin *chip = Chip())
        (void)chip->SelectVideoVSync(hz, videoRate);
    return hz;
}

// ---- word clock ----------------------------------------------------------------------------------

unsigned long SyncMasterWordClock::WordClockRate() const
{
    // With an I/O rate of 96000 and a sample rate of 48000, a 96 kHz capable chip gives 96000; any
    // other chip, or none, gives 48000.
    Olfin *chip = Chip();
    return chip && chip->Is96kHzCapable() ? Settings().IOSampleRate() : Settings().SampleRate();
}

void SyncMasterWordClock::StartSyncing()
{
    SyncMaster::StartSyncing();
    Olfin *chip = Chip();
    if (chip)
        (void)chip->SelectWordClockSync(WordClockRate());
    // Kept in the field because NotLocked repeats the request with the same kind on later
    // heartbeats.
    rephaseKind = 4;
    if (chip)
        chip->RephaseSync(1, rephaseKind);
}

void SyncMasterWordClock::StopSyncing()
{
    // Re-phasing is switched off before the clock is given back, as the master may be left while
    // still locking and JustLocked would then not have ended it.
    if (Olfin *chip = Chip())
        chip->RephaseSync(0, -1);
    SyncMaster::StopSyncing();
}

void SyncMasterWordClock::NotLocked()
{
    if (Olfin *chip = Chip())
        chip->RephaseSync(1, rephaseKind);
}

void SyncMasterWordClock::JustLocked()
{
    if (Olfin *chip = Chip())
        chip->RephaseSync(0, -1);
}

void SyncMasterWordClock::SetClockFreq(unsigned long hz, int mode)
{
    NoteClockFreq(hz);
    if (Olfin *chip = Chip())
        (void)chip->SelectWordclockVCOFreq(hz, int(Settings().IOSampleRate()), wordClockVariSpeed, mode);
}

unsigned long SyncMasterWordClock::NudgeSync(int offset)
{
    // Uses the same base rate as StartSyncing, so an offset of 0 selects the normal word clock
    // rate again.
    const unsigned long hz = WordClockRate() + (unsigned long)(long)offset;
    if (Olfin *chip = Chip())
        (void)chip->SelectWordClockSync(hz);
    return hz;
}

// ---- the multi-unit link ----------------------------------------------------------------------------

void SyncMasterRovazUriz::StartSyncing()
{
    SyncMaster::StartSyncing();
    if (Olfin *chip = Chip())
        (void)chip->SelectRovazUrizSync(Settings().SampleRate());
}

int SyncMasterRovazUriz::GetPLLStatus()
{
    // The base read keeps the change log; the link's clock is the master's
    // own, so it counts as locked.
    (void)SyncMaster::GetPLLStatus();
    // Returned even without a chip, so this kind never waits for lock.
    return 1;
}

// This selects the link as clock source again at the new rate, so calling it while another master
// is selected would take the clock away from that one.
void SyncMasterRovazUriz::SetSampleRate(unsigned long rate)
{
    if (Olfin *chip = Chip())
        (void)chip->SelectRovazUrizSync(rate);
}
