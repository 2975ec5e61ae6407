// The card driver's status slice: the short and full status polls and the
// level trigger that runs on every full poll.
#include <algorithm>

#include "audio/Tovel.h"

namespace {

// Status block words.
enum : int {
    kTimeLo = 0,
    kTimeHi = 1,
    kSampleLo = 2,
    kSampleHi = 3,
    kClockCounter = 4,
    kTimeCounter = 5,
    kTransportState = 6,
    kIdleCount = 7,
    kRecordingMask = 8,
    kLatchCounter = 9,
    kLatchSampleLo = 10,
    kLatchSampleHi = 11,
    kOlfinStatusA = 12,
    kOlfinStatusB = 13,
    kLevels = 16,
};

// The high word is widened before the shift, because shifting a 32-bit value by 32 is undefined.
long long SysTime(const uint32_t *s) { return (long long)(((uint64_t)s[kTimeHi] << 32) | s[kTimeLo]); }

SampleNumber StatusSample(const uint32_t *s) { return Tovel::SampleNumberHiLo(s[kSampleHi], s[kSampleLo]); }

}  // namespace

// Reads the short block of one card. On failure it returns before writing anything, so the outputs
// and lastStatusSample keep their old values. Any output pointer may be null.
err::Code Tovel::GetStatus(SampleNumber *sample, unsigned long *word4, long long *sysTime, int card)
{
    uint32_t s[kShortStatusWords] = {};
    err::Code rc = Control(card, ReadStatus, s, kShortStatusWords);
    if (rc != 0)
        return rc;
    lastStatusSample = StatusSample(s);
    if (sample)
        *sample = lastStatusSample;
    if (word4)
        *word4 = s[kClockCounter];
    if (sysTime)
        *sysTime = SysTime(s);
    return err::NoError;
}

err::Code Tovel::GetStatus(unsigned short *state, SampleNumber *sample, unsigned short *load, long *levels,
                           unsigned long *word4, unsigned long *word5, PhysicalChannelMask *recording, int)
{
    // Without cards the call succeeds and leaves every output as the caller set it.
    if (tovelCount == 0)
        return err::NoError;
    uint32_t s[kMaxCards][kFullStatusWords] = {};
    // All cards are read before anything is published, so a failure on a later card leaves the
    // members and outputs untouched. Position, time and transport state then come from card 0
    // alone.
    for (int card = 0; card < std::min(tovelCount, int(kMaxCards)); ++card) {
        err::Code rc = Control(card, ReadStatus, s[card], kFullStatusWords);
        if (rc != 0)
            return rc;
    }
    const uint32_t *c0 = s[0];
    lastStatusSample = StatusSample(c0);
    Tovel_getStatusSysTime = SysTime(c0);
    Tovel_latchCounter = c0[kLatchCounter];
    Tovel_latchSample = SampleNumberHiLo(c0[kLatchSampleHi], c0[kLatchSampleLo]);
    Tovel_olfinStatusA = c0[kOlfinStatusA];
    Tovel_olfinStatusB = c0[kOlfinStatusB];
    if (state)
        *state = (unsigned short)c0[kTransportState];
    if (sample)
        *sample = lastStatusSample;
    // Turns the idle count into a load percentage: 0 gives 100, 500 gives 75 and 2000 gives 0. The
    // cap keeps the unsigned subtraction from going below zero.
    if (load)
        *load = (unsigned short)(100 - std::min(c0[kIdleCount], 2000u) / 20);
    if (word4)
        *word4 = c0[kClockCounter];
    if (word5)
        *word5 = c0[kTimeCounter];
    PhysicalChannelMask mask(c0[kRecordingMask] & 0xFFFFFF, tovelCount > 1 ? s[1][kRecordingMask] & 0xFFFFFF : 0);
    if (recording)
        *recording = mask;
    if (levels) {
        for (int t = 0; t < kTracks; ++t) {
            int card = t / kTracksPerCard;
            // Moves the 24-bit level to the top of a 32-bit range, so 0x7FFFFF becomes 0x7FFFFF00.
            // Tracks of a card that is not present read 0.
            levels[t] = card < tovelCount ? long((s[card][kLevels + t % kTracksPerCard] & 0xFFFFFF) << 8) : 0;
        }
        // Runs only when the caller asks for levels, and only over the tracks of the cards
        // present.
        RunLevelTrigger(levels, tovelCount * kTracksPerCard, lastStatusSample);
    }
    return err::NoError;
}

// With a nonzero mode a track triggers on the first poll that reaches the threshold. With mode 0
// it follows the rise and triggers on the first drop, stamped with the peak's position. For a
// threshold of 100 and levels 90, 120, 150, 140, the fourth poll triggers with the third poll's
// sample.
void Tovel::RunLevelTrigger(const long *levels, int tracks, SampleNumber sample)
{
    CheckedLock g(triggerLock);
    for (int t = 0; t < tracks; ++t) {
        uint32_t level = uint32_t(levels[t]);
        // A track that has triggered keeps its sample; later polls pass it by until the value is
        // made invalid again.
        if (!triggerSample[t].IsInvalid())
            continue;
        if (triggerMode != 0) {
            if (level >= thresholdLevel)
                triggerSample[t] = sample;
        } else if (candidateSample[t].IsInvalid()) {
            if (level >= thresholdLevel) {
                candidateSample[t] = sample;
                peakLevel[t] = level;
            }
        } else if (level < peakLevel[t]) {
            triggerSample[t] = candidateSample[t];
        } else {
            // An equal level also lands here, so a flat peak is stamped with its last sample, not
            // its first.
            candidateSample[t] = sample;
            peakLevel[t] = level;
        }
    }
}
