/*
 * Each timecode interrupt goes through HandleFrameInterrupt, which times the gap since the
 * previous one, decodes the word and drops it if a check fails, so that a refused word leaves the
 * current time and the continuity record as they were. An accepted word becomes the current time
 * first, then passes through continuity, direction and trigger handling in that order, because
 * each later step uses what the earlier one stored. Problems are counted at once in the
 * consecutive-frame counter, while their texts wait as bits and values in DelayedError until its
 * timer tick prints them.
 */
#include "audio/SMPTEIn.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "audio/SyncProcInterface.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RunningAverage.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"

long long (*SMPTEIn::clock)() = &RTXSystem::Time;

namespace {

constexpr int kAverageWindow = 8;

// The pending reports in the order Tick prints them.
constexpr DelayedError::Bit kPrintOrder[] = {
    DelayedError::InvalidInBit,          DelayedError::BankSwapBit,      DelayedError::InvalidForwardSyncBit,
    DelayedError::InvalidReverseSyncBit, DelayedError::MixedDropBitBit,  DelayedError::DirChangeBit,
    DelayedError::OutOfRangeBit,         DelayedError::DiscontinuousBit,
};

// The tens byte is masked because its higher bits carry flags, and the units byte keeps its low
// four bits. A frame tens byte of 0x06 with mask 3 gives 2, and a units byte of 0x09 then makes
// 29; the 0x04 in the tens byte is the drop flag, which Decode reads separately.
int Digit(const unsigned char *word, int tens, int tensMask, int units)
{
    return (word[tens] & tensMask) * 10 + (word[units] & 15);
}

// Microseconds from one interrupt time to the next, for the average: 0 when
// time went backwards, at most INT_MAX, whatever times the card reports.
int Interval(long long from, long long to)
{
    if (to <= from)
        return 0;
    // The subtraction is done unsigned because the difference of two signed 64-bit times can
    // exceed the signed range, which would be undefined behaviour.
    unsigned long long d = (unsigned long long)to - (unsigned long long)from;
    return d > (unsigned long long)INT_MAX ? INT_MAX : int(d);
}

}  // namespace

// ---- deferred errors -----------------------------------------------------------------

DelayedError::DelayedError() : RTXTimer(1, 0) {}

// The timer is taken off before the atomics that Tick reads are destroyed.
DelayedError::~DelayedError() { Unschedule(); }

void DelayedError::Report(unsigned long bits)
{
    // The OR keeps bits that are still waiting, so different reports can share one tick. The same
    // report made twice before the tick is printed once.
    pending.fetch_or(uint32_t(bits));
    Start(1);
}

void DelayedError::InvalidSync(unsigned short sync, unsigned char forward)
{
    // The value is stored before its bit is set, so a Tick that sees the bit finds a word to
    // print. Both directions share this one field, and a later bad word replaces an unprinted one.
    syncWord.store(sync);
    Report(forward ? InvalidForwardSyncBit : InvalidReverseSyncBit);
}

void DelayedError::Discontinuous(unsigned long lastSec, unsigned char lastFr, unsigned long sec, unsigned char fr)
{
    // All four values go in ahead of the bit, for the same reason as in InvalidSync. Of several
    // breaks before one tick, the latest values are printed.
    lastSeconds.store(uint32_t(lastSec));
    lastFrame.store(lastFr);
    seconds.store(uint32_t(sec));
    frame.store(fr);
    Report(DiscontinuousBit);
}

// The texts that are not whole lines get their line end here, so each
// report stands on a line of its own in the debug output.
void DelayedError::Tick()
{
    if (pending.load() == 0)
        return;
    // The flag decides about printing only. The bits are cleared below either way, so reports made
    // while it is off do not pile up and appear when it is switched on.
    int print = MORVA_olfinDebugFlag.load() != 0;
    for (Bit bit : kPrintOrder) {
        // Testing and clearing in one atomic step means that a report arriving after it sets the
        // bit again and is printed on the next tick instead of being lost.
        if (!(pending.fetch_and(~uint32_t(bit)) & bit))
            continue;
        switch (bit) {
        case InvalidInBit: Printf(print, "SMPTE In: Invalid\n"); break;
        case BankSwapBit: Printf(print, "SMPTE In: Discarded SMPTE In Word! Banks were swapped.\n"); break;
        case InvalidForwardSyncBit:
            Printf(print, "SMPTE In: Invalid Forward SMPTE In SYNC Word! %04xH\n", unsigned(syncWord.load()));
            break;
        case InvalidReverseSyncBit:
            Printf(print, "SMPTE In: Invalid Reverse SMPTE In SYNC Word! %04xH\n", unsigned(syncWord.load()));
            break;
        case OutOfRangeBit: Printf(print, "SMPTEIn: The SMPTE time is out of valid range!\n"); break;
        case DiscontinuousBit:
            Printf(print, "*** SMPTE DISCONTINUITY: LAST=%08x:%02xH CUR=%08x:%02xH\n", unsigned(lastSeconds.load()),
                   unsigned(lastFrame.load()), unsigned(seconds.load()), unsigned(frame.load()));
            break;
        case MixedDropBitBit: Printf(print, "SMPTE In: Mixed drop/nondrop code!\n"); break;
        case DirChangeBit: Printf(print, "SMPTE In: Changed directions\n"); break;
        }
    }
}

// ---- reader ----------------------------------------------------------------------------

SMPTEIn::SMPTEIn() : average(new RunningAverage(kAverageWindow)), semaphore(new RTXSemaphore("SMPTEIn")) {}

SMPTEIn::~SMPTEIn()
{
    delete errors;
    delete semaphore;
    delete average;
}

void SMPTEIn::Init()
{
    // A repeated Init replaces the reporter, and reports still pending in the old one go with it.
    delete errors;
    errors = new DelayedError();
    errors->Schedule();
}

// Source 0 selects the timecode input. The call blocks for at least 15 ms, since RestartFreewheel
// waits for the logic to settle.
void SMPTEIn::ResetFreewheel()
{
    if (theSPC)
        theSPC->RestartFreewheel(0, 0);
}

void SMPTEIn::Reset()
{
    ResetFreewheel();
    trigState.store(TrigIdle);
}

// The counter's sign carries its meaning: zero or more counts good frames, below zero counts
// errors. A count of 5 drops straight to -1 on the first error, then to -2 on the next.
void SMPTEIn::AddNonConsecutiveFrame()
{
    int n = consecutive.load();
    consecutive.store(n < 0 ? n - 1 : -1);
}

// A negative count is left alone, so an error stays visible through any number of good frames
// until ResetConsecutiveFramesCount sets it to 0.
void SMPTEIn::AddConsecutiveFrame()
{
    int n = consecutive.load();
    if (n >= 0)
        consecutive.store(n + 1);
}

bool SMPTEIn::GetCurrentSMPTEInTime(Time *t)
{
    if (semaphore->Wait() != 0)
        return false;
    *t = current;
    semaphore->Signal();
    return true;
}

int SMPTEIn::GetAverageInterval() const { return average->Average(); }

// Digits are not checked here: four-bit units allow values such as 3 * 10 + 15 = 45 hours, and
// CheckWord has to refuse them. A time digit in byte i of a forward word is in byte 7 - i of a
// reverse word.
SMPTEIn::Decoded SMPTEIn::Decode(unsigned long status, const unsigned char *w)
{
    Decoded d;
    if (status & kStatusForward) {
        d.time = {(unsigned char)Digit(w, 7, 3, 6), (unsigned char)Digit(w, 5, 7, 4), (unsigned char)Digit(w, 3, 7, 2),
                  (unsigned char)Digit(w, 1, 3, 0)};
        d.drop = w[1] & 0x04;
        d.color = w[1] & 0x08;
        // Forward bytes FC, BF and reverse bytes BF, FC both come out as 0xBFFC, so CheckWord
        // needs a single comparison.
        d.sync = (unsigned short)(w[8] + 256 * w[9]);
    } else {
        d.time = {(unsigned char)Digit(w, 0, 3, 1), (unsigned char)Digit(w, 2, 7, 3), (unsigned char)Digit(w, 4, 7, 5),
                  (unsigned char)Digit(w, 6, 3, 7)};
        d.drop = w[6] & 0x04;
        d.color = w[6] & 0x08;
        d.sync = (unsigned short)(256 * w[8] + w[9]);
    }
    return d;
}

// The reporter is missing until Init has run, but the frame is counted as an error regardless.
void SMPTEIn::Reject(unsigned long bit)
{
    if (errors)
        errors->Report(bit);
    AddNonConsecutiveFrame();
}

void SMPTEIn::DebugLine(bool forward, const Decoded &d)
{
    std::snprintf(MORVA_debugString, kDebugStringSize, "SMPTE IN (%s): %02d:%02d:%02d:%02d (%s) (sync=%04x)",
                  forward ? "FWD" : "REV", d.time.hours, d.time.minutes, d.time.seconds, d.time.frames,
                  d.drop ? "DF" : "ND", unsigned(d.sync));
    if (MORVA_debugFlag[0])
        Printf("%s\n", MORVA_debugString);
    // TrackContinuity has not run yet, so curFrame is still that of the last accepted word. Frame
    // 0 is exempt because it normally follows the last frame of a second.
    if (MORVA_debugFlag[1] && d.time.frames != 0 && d.time.frames != curFrame + 1)
        Printf("***SMPTE IN: lastFrame = %d, curFrame = %d\n", curFrame, int(d.time.frames));
}

// The word's own checks, in order; false (reported, counted) on the first
// that fails. A time out of range is refused before it becomes the current
// time, so the synchroniser never chases an impossible time.
bool SMPTEIn::CheckWord(unsigned long status, const Decoded &d)
{
    bool forward = status & kStatusForward;
    if (!(status & kStatusValid) || (status & kStatusInvalid)) {
        Reject(DelayedError::InvalidInBit);
        return false;
    }
    // Bits 3 and 11 must agree. A status of 0x00B has only bit 3 set and is refused, while 0x80B
    // has both and passes.
    if (((status >> 3) & 1) != ((status >> 11) & 1)) {
        Reject(DelayedError::BankSwapBit);
        return false;
    }
    // This case does not go through Reject because its report carries the sync word itself, so the
    // error is counted here.
    if (d.sync != kSyncWord) {
        if (errors)
            errors->InvalidSync(d.sync, forward);
        AddNonConsecutiveFrame();
        return false;
    }
    // The frame limit is 29 at every rate. A frame 27 on 24-frame code passes here and is left to
    // the continuity checks.
    if (d.time.hours > 23 || d.time.minutes > 59 || d.time.seconds > 59 || d.time.frames > 29) {
        Reject(DelayedError::OutOfRangeBit);
        return false;
    }
    return true;
}

// Whether the frames either side of a second boundary (in forward order)
// break the expected rate's numbering.
bool SMPTEIn::BoundaryBreaks(int expected, int before, int after) const
{
    switch (expected) {
    case 0:
    case 6: return !(before == 23 && after == 0);
    case 1: return !(before == 24 && after == 0);
    case 2:
    case 5: return !(before == 29 && after == 0);
    // Drop-frame numbering skips frames 0 and 1 at the start of most minutes, so both 0 and 2 are
    // accepted after 29.
    case 3:
    case 4: return !(before == 29 && (after == 0 || after == 2));
    default: return false;  // 7 and unknown rates: no test
    }
}

// Continuity and rate detection; true when the frame is discontinuous.
bool SMPTEIn::TrackContinuity(const Decoded &d)
{
    lastFrame = curFrame;
    lastSeconds = curSeconds;
    curFrame = d.time.frames;
    curSeconds = d.time.hours * 3600L + d.time.minutes * 60L + d.time.seconds;
    // Within one second the frame may repeat or move by one either way, and the second itself may
    // move by one. A step from 23:59:59 to 00:00:00 is a change of 86399 seconds and therefore
    // counts as a break.
    bool broken =
        (curSeconds == lastSeconds && std::abs(curFrame - lastFrame) > 1) || std::labs(curSeconds - lastSeconds) > 1;
    bool up = curSeconds == lastSeconds + 1, down = lastSeconds == curSeconds + 1;
    if (up || down) {
        int looked = up ? lastFrame : curFrame;
        // The highest frame number before a second boundary gives the rate: 23 means code 0, 24
        // code 1, and 29 code 4 or 5 depending on the drop flag. Numbering cannot tell 29.97 from
        // 30, so codes 2 and 3 are never detected.
        int rate = looked == 23 ? 0 : looked == 24 ? 1 : looked == 29 ? (d.drop ? 4 : 5) : -1;
        detectedRate.store(rate);
        int expected = expectedRate.load();
        if (expected >= 0 && expected != 7) {
            // The pair is put into forward order so that one test serves both directions: running
            // backwards from frame 0 to frame 29 gives before 29 and after 0.
            int before = up ? lastFrame : curFrame, after = up ? curFrame : lastFrame;
            broken = broken || BoundaryBreaks(expected, before, after);
        }
    }
    return broken;
}

void SMPTEIn::TrackDirection(const Time &t, bool broken)
{
    prevMark = curMark;
    // The fields are packed without overlap, so comparing two marks compares the times. The
    // largest frames and seconds give 59 * 64 + 29 = 3805, below 8192, and with 59 minutes the sum
    // is 487133, below the hour step of 1048576.
    curMark = (long(t.hours) << 20) + t.minutes * 8192L + t.seconds * 64L + t.frames;
    unsigned char dir;
    if (broken)
        dir = Stopped;
    else if (curMark == prevMark) {
        dir = Stopped;
        detectedRate.store(-1);
    } else
        dir = curMark > prevMark ? Forward : Reverse;
    direction.store(dir);
    // The first moving frame after a stop counts as an error, which turns the counter negative and
    // makes the AddConsecutiveFrame below do nothing. Counting good frames therefore needs a reset
    // of the counter once the tape runs steadily.
    if (dir != lastDirection) {
        if (MORVA_olfinDebugFlag.load() && errors)
            errors->DirChange();
        AddNonConsecutiveFrame();
    }
    lastDirection = dir;
    AddConsecutiveFrame();
}

// The trigger moves at most one state per accepted frame. An armed trigger enables the frame line
// on one frame, then latches, reports a hit and goes idle on the next. A hold latches on its first
// frame without a hit, then latches and reports on each further frame until the state is set from
// outside.
void SMPTEIn::RunTrigger()
{
    switch (trigState.load()) {
    case TrigIdle:
        if (theSPC)
            theSPC->DisableSMPTFRM();
        break;
    case TrigArmed:
        if (theSPC)
            theSPC->EnableSMPTFRM();
        trigState.store(TrigLatching);
        break;
    case TrigLatching:
        if (theSPC)
            theSPC->DisableSMPTFRM();
        trigState.store(TrigIdle);
        // The time is stored before the hit flag, so a reader that sees the hit finds the matching
        // time.
        latched.store(Pack(currentCopy));
        trigHit.store(1);
        break;
    case TrigHoldStart:
        if (theSPC)
            theSPC->EnableSMPTFRM();
        trigState.store(TrigHolding);
        latched.store(Pack(currentCopy));
        break;
    case TrigHolding:
        latched.store(Pack(currentCopy));
        trigHit.store(1);
        break;
    default: break;
    }
}

err::Code SMPTEIn::HandleFrameInterrupt(long long time, unsigned long status, const unsigned char *word)
{
    prevFrameTime.store(frameTime.load());
    frameTime.store(time);
    // The interval is measured before the word is checked, so refused words count towards the
    // average speed too.
    average->NewSample(Interval(prevFrameTime.load(), time));
    int avg = average->Average();
    validSpeed.store(avg >= kMinInterval && avg <= kMaxInterval);

    bool forward = status & kStatusForward;
    Decoded d = Decode(status, word);
    DebugLine(forward, d);
    if (!CheckWord(status, d))
        return kRejected;
    // If the semaphore cannot be had, readers keep the older time, but tracking and the trigger go
    // on with currentCopy.
    if (semaphore->Wait() == 0) {
        current = d.time;
        semaphore->Signal();
    }
    currentCopy = d.time;
    dropFrame.store(d.drop);
    colorFrame.store(d.color);

    bool broken = TrackContinuity(d);
    if (broken) {
        if (MORVA_olfinDebugFlag.load() && errors)
            errors->Discontinuous((unsigned long)lastSeconds, (unsigned char)lastFrame, (unsigned long)curSeconds,
                                  (unsigned char)curFrame);
        AddNonConsecutiveFrame();
    }
    int expected = expectedRate.load();
    // An expected rate of 2 or 5 requires the drop flag clear, 3 or 4 requires it set. Other
    // codes, including -1 for no expectation, accept both.
    bool mixed = ((expected == 2 || expected == 5) && d.drop) || ((expected == 3 || expected == 4) && !d.drop);
    if (mixed) {
        if (MORVA_olfinDebugFlag.load() && errors)
            errors->MixedDropBit();
        AddNonConsecutiveFrame();
    }
    // A mixed code counts as broken here, which makes the direction Stopped even if the time moved
    // on normally.
    TrackDirection(d.time, broken || mixed);
    RunTrigger();
    return err::NoError;
}

// ---- writer ------------------------------------------------------------------------------

void SMPTEOut::SetTime(unsigned char h, unsigned char m, unsigned char s, unsigned char f, unsigned short boundary)
{
    if (!theSPC || !theSPC->IsSMPTEOut_Installed())
        return;
    if (boundary)
        theSPC->SetTimeBoundaryReset(h, m, s, f);
    else
        theSPC->SetTimeBuffered(h, m, s, f);
}
