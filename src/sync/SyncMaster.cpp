// The sync master base: the clock defaults, the timecode readers by source,
// the trigger and claim time-outs, the PLL status with its change log, and
// the questions passed on to the sync slave.
#include "sync/SyncMaster.h"

#include <cstdint>

#include "audio/Olfin.h"
#include "audio/SMPTE.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "sync/SyncSlave.h"
#include "sync/Synchronize.h"

std::atomic<int> SyncMaster::lastPLLLocked{-1};
std::atomic<int> SyncMaster::lastPLLDropout{-1};

namespace {

// The exact frame rate of a rate code, as a fraction: 29.97 and 23.976 are
// 30000/1001 and 24000/1001; an unknown code runs at 30.
struct FrameRate {
    long long num, den;
};

FrameRate ExactFrameRate(int code)
{
    static constexpr FrameRate kRates[] = {{24, 1}, {25, 1}, {30000, 1001}, {30000, 1001},
                                           {30, 1}, {30, 1}, {24000, 1001}, {24000, 1001}};
    return code >= 0 && code < 8 ? kRates[code] : FrameRate{30, 1};
}

// Whole frames a second of a rate code, for the validity gap.
int FrameLimit(int code)
{
    static constexpr int kLimits[] = {24, 25, 30, 30, 30, 30, 24, 24};
    return code >= 0 && code < 8 ? kLimits[code] : 30;
}

// `micros` frames' worth of microseconds at a rate code, truncated:
// 2000000 gives two frames.
long long FramesMicros(long long micros, int code)
{
    FrameRate r = ExactFrameRate(code);
    return micros * r.den / r.num;
}

// The chip's operations on one timecode reader: the base asks the
// longitudinal timecode reader (source 1) or the MIDI time code input
// (source 2); other sources have no reader the base can ask.
struct TimecodeReader {
    void (*setTrigger)(Olfin &);
    void (*clearTrigger)(Olfin &);
    int (*triggerHit)(Olfin &);
    int (*playing)(Olfin &);
    int (*forward)(Olfin &);
    // 0 when no latch can be read.
    int (*readLatched)(Olfin &, SMPTE *);
    int (*readCurrent)(Olfin &, SMPTE *);
};

const TimecodeReader kLongitudinalReader = {
    [](Olfin &c) { c.SetSMPTETrigger(); },
    [](Olfin &c) { c.ClearSMPTETrigger(); },
    [](Olfin &c) { return c.DidSMPTETriggerHit(); },
    [](Olfin &c) { return c.SMPTEInIsPlaying(); },
    [](Olfin &c) { return c.SMPTEInIsForward(); },
    [](Olfin &c, SMPTE *t) { return c.ReadLatchedSMPTEInTime(t); },
    [](Olfin &c, SMPTE *t) { return c.ReadCurrentSMPTEInTime(t); },
};

const TimecodeReader kMIDITimeCodeReader = {
    [](Olfin &c) { c.SetMTCTrigger(); },
    [](Olfin &c) { c.ClearMTCTrigger(); },
    [](Olfin &c) { return c.DidMTCTriggerHit(); },
    [](Olfin &c) { return c.MTCInIsPlaying(); },
    [](Olfin &c) { return c.MTCInIsForward(); },
    [](Olfin &c, SMPTE *t) { return c.ReadLatchedMTCInTime(t); },
    [](Olfin &c, SMPTE *t) { return c.ReadCurrentMTCInTime(t); },
};

// The reader of a timecode source; null without one or without a chip.
const TimecodeReader *ReaderOf(int source)
{
    if (!theOlfin)
        return nullptr;
    return source == SyncMaster::LongitudinalTimecode ? &kLongitudinalReader
           : source == SyncMaster::MIDITimeCode       ? &kMIDITimeCodeReader
                                                      : nullptr;
}

}  // namespace

Olfin *SyncMaster::Chip() { return theOlfin; }

void SyncMaster::ResetPLLLog()
{
    lastPLLLocked = -1;
    lastPLLDropout = -1;
}

// ---- the clock ------------------------------------------------------------------------------

void SyncMaster::StopSyncing()
{
    if (Olfin *chip = Chip())
        (void)chip->SelectVCOFreq(settings.PlaySpeed(), 1);  // a refusal is logged by the chip
    syncing = 0;
    clockBeyondRange = 0;
}

void SyncMaster::NoteClockFreq(unsigned long hz)
{
    Olfin *chip = Chip();
    clockBeyondRange = chip && hz > chip->watchdogThreshold ? 1 : 0;
}

void SyncMaster::SetClockFreq(unsigned long hz, int mode)
{
    NoteClockFreq(hz);
    if (Olfin *chip = Chip())
        (void)chip->SelectVCOFreq(hz, mode);
}

// ---- lock and validity ----------------------------------------------------------------------

bool SyncMaster::ReferenceIsValid()
{
    if (settings.TimecodeSource() != NoTimecode)
        return SyncRefIsValid() && ChaseRefIsValid();
    return SyncRefIsValid();
}

bool SyncMaster::ChaseRefIsValid()
{
    Olfin *chip = Chip();
    const int source = settings.TimecodeSource();
    if (!chip || (source != LongitudinalTimecode && source != MIDITimeCode))
        return true;
    // Two frames at the frame rate's whole-frame count.
    const long long gap = 2000000 / FrameLimit(settings.SmpteRate());
    const long long now = RTXSystem::Time();
    if (source == LongitudinalTimecode)
        return now - chip->GetSMPTEInSysTimeStamp() <= gap && chip->SMPTEInIsValid();
    const long long last = chip->GetMTCInSysTimeStamp();
    return now - last <= gap && last - chip->GetMTCInPreviousSysTimeStamp() <= gap;
}

int SyncMaster::WatchdogActive()
{
    Olfin *chip = Chip();
    if (clockBeyondRange || !chip)
        return 0;
    return chip->IsWatchdogActive() & 0xFFFF;
}

int SyncMaster::GetPLLStatus()
{
    int locked = 0, dropout = 0;
    if (Olfin *chip = Chip())
        (void)chip->GetPLLStatus(&locked, &dropout);  // an unanswered read reads as unlocked
    locked = locked ? 1 : 0;
    dropout = dropout ? 1 : 0;
    if (const int was = lastPLLLocked.exchange(locked); was != locked) {
        // A lock counts only after several clean reads, so the first look
        // always finds the PLL not locked yet: that is for the log; a lock
        // lost later is for the user too.
        auto log = was < 0 && !locked ? &RTXDebug::LogOnly : &RTXDebug::Printf;
        log("PLL is %s locked!\n", locked ? "" : "not");
    }
    if (lastPLLDropout.exchange(dropout) != dropout)
        Printf("PLL reference is %s!\n", dropout ? "dropped-out" : "valid");
    return locked && !dropout ? 1 : 0;
}

// ---- timecode ---------------------------------------------------------------------------------

void SyncMaster::StartChasing()
{
    const int code = settings.SmpteRate();
    const long long rate = (long long)settings.SampleRate();
    switch (settings.TimecodeSource()) {
    case LongitudinalTimecode:
        if (Olfin *chip = Chip())
            chip->StartSMPTEIn();
        thresholdUnit = 16;
        triggerWindow = FramesMicros(2000000, code);
        frameSamples = int(FramesMicros(rate, code));
        break;
    case MIDITimeCode:
        if (Olfin *chip = Chip())
            chip->StartMTCIn();
        thresholdUnit = int(rate / 1000);  // one millisecond
        triggerWindow = FramesMicros(4000000, code);
        frameSamples = 0;
        break;
    case Biphase:
        thresholdUnit = int(rate / 200);  // five milliseconds
        triggerWindow = FramesMicros(4000000, code);
        break;
    default: break;
    }
}

bool SyncMaster::ReadTimecode(SMPTE *time, bool latched, bool *playing)
{
    *playing = false;
    const TimecodeReader *reader = ReaderOf(settings.TimecodeSource());
    if (!reader)
        return true;
    Olfin &chip = *Chip();
    if (latched && !reader->readLatched(chip, time))
        return false;
    if (!latched)
        (void)reader->readCurrent(chip, time);  // the answer says moving or not, not failure
    *playing = reader->playing(chip) != 0;
    return true;
}

SampleNumber SyncMaster::PositionOf(const SMPTE &time, bool counts)
{
    SampleNumber position(counts ? time.GetSample(settings.SampleRate()) : 0);
    if (IsForward())
        position += frameSamples;
    return position;
}

SampleNumber SyncMaster::GetLatchedTime()
{
    SMPTE time;
    time.SetRate(settings.SmpteRate());
    bool playing = false;
    if (!ReadTimecode(&time, true, &playing))
        return SampleNumber(-1);
    return PositionOf(time, playing);
}

SampleNumber SyncMaster::GetCurrentTime()
{
    SMPTE time;
    time.SetRate(settings.SmpteRate());
    bool playing = false;
    (void)ReadTimecode(&time, false, &playing);
    // The current time counts whether or not the reference runs.
    return PositionOf(time, true);
}

int SyncMaster::GetCurrentVelocity()
{
    if (!IsPlaying())
        return 0;
    return IsForward() ? 1 : -1;
}

void SyncMaster::SetTrigger()
{
    if (const TimecodeReader *reader = ReaderOf(settings.TimecodeSource()))
        reader->setTrigger(*Chip());
}

void SyncMaster::ClearTrigger()
{
    if (const TimecodeReader *reader = ReaderOf(settings.TimecodeSource()))
        reader->clearTrigger(*Chip());
}

bool SyncMaster::DidTriggerHit()
{
    const TimecodeReader *reader = ReaderOf(settings.TimecodeSource());
    return reader && reader->triggerHit(*Chip()) != 0;
}

bool SyncMaster::IsPlaying()
{
    const TimecodeReader *reader = ReaderOf(settings.TimecodeSource());
    return reader && reader->playing(*Chip()) != 0;
}

bool SyncMaster::IsForward()
{
    const TimecodeReader *reader = ReaderOf(settings.TimecodeSource());
    return reader && reader->forward(*Chip()) != 0;
}

bool SyncMaster::DidTriggerFail(long long now, long long set)
{
    // One and a half windows after the trigger was set, plus the time the
    // reference may freewheel; the halving truncates towards zero.
    return now > set + settings.MaxFreewheelMicroSecs() + 3 * triggerWindow / 2;
}

int SyncMaster::GetSyncJog(SampleNumber *position, int *velocity)
{
    const int v = GetCurrentVelocity();
    if (position)
        *position = GetCurrentTime();
    if (velocity)
        *velocity = v;
    return v;
}

int SyncMaster::GetSyncError(SampleNumber first, SampleNumber second) const
{
    const unsigned long long difference = (unsigned long long)(long long)first - (unsigned long long)(long long)second;
    return int(uint32_t(difference));
}

// ---- the slave ----------------------------------------------------------------------------------

int SyncMaster::IsSlaveGoing(SyncSlave *slave) { return slave ? slave->IsGoing() : 0; }

void SyncMaster::CueSlaveAndGo(SyncSlave *slave, SampleNumber position, int direction, unsigned long goDelay)
{
    if (slave)
        slave->CueAndGo(position, direction, goDelay);
}

SampleNumber SyncMaster::GetSlaveLatchedTime(SyncSlave *slave)
{
    return slave ? slave->GetLatchedTime() : SampleNumber(0);
}

int SyncMaster::ClaimTrigger(SyncSlave *slave)
{
    const int claimed = slave ? slave->ClaimTrigger() : 0;
    Olfin *chip = Chip();
    if (claimed && chip)
        chip->SelectChaseNMI();
    return claimed;
}

void SyncMaster::ReleaseTrigger(SyncSlave *slave)
{
    if (slave)
        slave->ReleaseTrigger();
    if (Olfin *chip = Chip())
        chip->SelectDefaultNMI();
}

void SyncMaster::LocalLockedStatus(SyncSlave *slave, int pll, int watchdog)
{
    if (slave)
        slave->LocalLockedFlag(pll != 0 && watchdog == 0 ? 1 : 0);
}

// ---- digital inputs -------------------------------------------------------------------------------

void SyncMaster::SetMultiTrackDigitalInFormat(int format)
{
    if (Olfin *chip = Chip())
        chip->MultiTrackDigitalInFormat(format);
}

void SyncMaster::SetDigitalInTracksPref(LogicalChannelMask tracks)
{
    if (Olfin *chip = Chip())
        chip->digitalInTracksPref = tracks;
}

LogicalChannelMask SyncMaster::GetDigitalInTracksPref()
{
    Olfin *chip = Chip();
    return chip ? chip->digitalInTracksPref : LogicalChannelMask();
}
