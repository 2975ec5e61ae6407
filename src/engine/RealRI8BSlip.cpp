// RealRI8B: slipping tracks. Small slips happen in real time on the
// streaming engine (and, for a slip of every track, on the cards); each
// track keeps an account of the real-time slip it has not yet played out,
// which the heartbeat lets decay, so that a run of small slips cannot add up
// to more than half the controller's largest slip. A track beyond that is
// cued again: ahead of the position while the transport rolls (the cards
// hold it silent until the slip sample, where the heartbeat completes the
// slip), or where it stands when stopped. Controller task only.
#include <cstdlib>

#include "audio/Audio.h"
#include "engine/EngineContext.h"
#include "engine/EngineSleep.h"
#include "engine/RealRI8B.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/EngineGlobals.h"
#include "storage/Storage.h"
#include "util/UtilHooks.h"

namespace {

// The position margin of a slip of every track (on the cards' edit grid).
constexpr long long kSlipMargin = 1600;
// Runtime ticks a slip-and-cue gives the cards before it cues the tracks.
constexpr int kSlipAndCueSettleTicks = 291;
// Heartbeats (in timer periods) after a slip during which streaming errors
// are not counted.
constexpr int kErrorHoldPeriods = 3;

unsigned long Word(PhysicalChannelMask mask, int i) { return mask.Mask(i) & 0xFFFFFF; }

bool SeekingAtSpeed(RI8::StateType state, long speed) { return state == RI8::Seeking && speed != 0; }

int TimerFreq() { return MORVA_timerFreq.load() > 0 ? MORVA_timerFreq.load() : 1; }

bool SongPlaysAsynchronously()
{
    const EngineContext *view = EngineContext::Current();
    return view && view->Song() && view->Song()->AsynchronousPlayback();
}

}  // namespace

int RealRI8B::SlipLimit() const
{
    const EngineContext *view = EngineContext::Current();
    return view ? view->MaxSlipSamples() / 2 : 0;
}

PhysicalChannelMask RealRI8B::CheckSlip(PhysicalChannelMask mask, int count, int *forward, int *reverse)
{
    const PhysicalChannelMask installed = InstalledStorageTracksMask();
    if (installed.IsZero())
        return PhysicalChannelMask::AllTracks();
    if (mask.IsZero())
        mask = installed;
    const int limit = SlipLimit();

    if (mask == installed) {
        const long long margin =
            theAudio ? (long long)theAudio->EditBoundary(SampleNumber(kSlipMargin), 0) : kSlipMargin;
        const long long cur = (long long)CurSample();
        if (cur + count > (long long)LastValidSample() - margin || cur - count < (long long)FirstValidSample() + margin)
            return mask;
    }

    // A master broadcasting to its slaves is one heartbeat's decay behind.
    long decay = 0;
    const EngineContext *view = EngineContext::Current();
    if (theRovazUriz && theRovazUriz->IsMaster() && theRovazUriz->IsBroadcastMode() && view)
        decay = long(view->MaxSlipSamples()) * (1168 / TimerFreq()) / 2730;

    int fwd = limit, rev = limit;
    PhysicalChannelMask result;
    for (int t = 0; t < kTracks; ++t) {
        if (!mask.Track(t))
            continue;
        if (limit - trackSlip[t] < fwd)
            fwd = limit - trackSlip[t];
        if (trackSlip[t] + limit < rev)
            rev = trackSlip[t] + limit;
        const long total = long(count) + trackSlip[t] + decay;
        if (std::labs(long(count)) > limit || std::labs(total) > limit)
            result.SetTrack(t);
    }
    if (forward)
        *forward = fwd;
    if (reverse)
        *reverse = rev;
    return result;
}

err::Code RealRI8B::Slip(PhysicalChannelMask mask, int count)
{
    Printf("Slip: mask=%06lx %06lx sampleCount=%08xH\n", Word(mask, 1), Word(mask, 0), unsigned(count));
    if (count == 0)
        return err::NoError;
    if (SeekingAtSpeed(State(), seekSpeed.Load()))
        AssertFailedLine("( state != SEEK ) || !seekSpeed", __FILE__, __LINE__, 0);
    slipErrorHold = kErrorHoldPeriods * TimerFreq();

    const int limit = SlipLimit();
    const PhysicalChannelMask delayed = DelayedSlipMask();
    PhysicalChannelMask cueSet = delayed;
    PhysicalChannelMask nowSet = mask & ~delayed;
    for (int t = 0; t < kTracks; ++t) {
        if (!mask.Track(t))
            continue;
        trackSlip[t] += count;
        if (std::abs(count) > limit || std::abs(trackSlip[t]) > limit) {
            nowSet.ClearTrack(t);
            cueSet.SetTrack(t);
            trackSlip[t] = 0;
        }
    }

    err::Code result = err::NoError;
    if (!nowSet.IsZero()) {
        Printf("Audio::SlipNow( %06lx %06lx )\n", Word(nowSet, 1), Word(nowSet, 0));
        unsigned short word = 0;
        result = theStorage ? theStorage->Slip(nowSet, count, &word) : err::NoError;
        if (result != 0)
            PrintError(result, "Storage Slip");
    }
    for (int t = 0; t < kTracks; ++t)
        if (mask.Track(t))
            playStreams[t].Slip(count);

    if (cueSet.IsZero())
        return result;
    const bool idle = (cardStatus.Load() != 4 && !DelayedGoFlag()) || (State() == Seeking && seekSpeed.Load() == 0);
    if (idle) {
        const SampleNumber cur = CurSample();
        Printf("Audio::SlipPausedRecue( %06lx %06lx, cur=%09llxH )\n", Word(cueSet, 1), Word(cueSet, 0),
               (long long)cur);
        PrintError(Cue(cur), "Slip: Cue");
        return result;
    }
    SlipAndCue(cueSet);
    return result;
}

void RealRI8B::SlipAndCue(PhysicalChannelMask cueSet)
{
    const EngineContext *view = EngineContext::Current();
    const unsigned long rate = view ? view->SampleRate() : 48000;
    const bool async = SongPlaysAsynchronously();
    long long lead;
    if (async) {
        const ::Prefs *prefs = view->Prefs();
        lead = (long long)rate * (prefs ? prefs->AsyncCueTime() : 0) / 10;
    } else {
        const long long fixed = (long long)FixedCueSamples() + (long long)rate;
        lead = theAudio ? (long long)theAudio->CueBoundary(SampleNumber(fixed), 0) : fixed;
    }
    const long long delay = theAudio ? theAudio->DelayChainSamples() : 0;
    const long long cur = (long long)CurSample();
    long long cue;
    if (curDirection == 1) {
        pendingSlipSample = SampleNumber(cur + lead);
        cue = cur + lead + delay;
    } else {
        pendingSlipSample = SampleNumber(cur - lead);
        cue = cur - lead - delay;
    }
    SampleNumber cueSample(cue);
    if (theAudio)
        cueSample = theAudio->SlipBoundary(theAudio->CueBoundary(cueSample, 0), 0);

    delayedSlipMask = cueSet;
    Printf("Audio::SlipAndCue( %06lx %06lx, cue=%09llxH )\n", Word(cueSet, 1), Word(cueSet, 0),
           (long long)pendingSlipSample);
    err::Code rc = theAudio ? theAudio->SlipAndCue(cueSet, pendingSlipSample) : err::NoError;
    if (rc != 0)
        PrintError(rc, "Audio SlipAndCue");
    if (!async)
        EngineSleep(kSlipAndCueSettleTicks);

    // Only tracks with audio are cued: the cards never ask for the others.
    cuePendingMask.ClearAllTracks();
    rc = err::NoError;
    for (int t = 0; t < kTracks && rc == 0; ++t)
        if (cueSet.Track(t) && IsValidAudioTrack(t))
            rc = playStreams[t].InitCue(cueSample, curDirection);
    for (int t = 0; t < kTracks && rc == 0; ++t)
        if (cueSet.Track(t) && IsValidAudioTrack(t)) {
            rc = playStreams[t].Cue();
            cuePendingMask.SetTrack(t);
        }
    const long long start = RTXSystem::Time();
    while (rc == 0 && !cuePendingMask.IsZero()) {
        M_PollWhileCueingFlag = 1;
        rc = PollWhileWaiting(start);
        M_PollWhileCueingFlag = 0;
    }
    if (rc != 0) {
        Printf("CUEING SLIP TIMEOUT\n");
        return;
    }
    if (curDirection == 0)
        (void)MarkScrubbing(cueSet, "Storage ScrubbingUpdate");  // logs a failure
}

err::Code RealRI8B::SlipDelta(int count, int direction, unsigned short *word)
{
    if (SeekingAtSpeed(State(), seekSpeed.Load()))
        AssertFailedLine("( state != SEEK ) || !seekSpeed", __FILE__, __LINE__, 0);
    if (count == 0)
        return err::NoError;
    int forward = 0, reverse = 0;
    if (!CheckSlip(PhysicalChannelMask(), count, &forward, &reverse).IsZero()) {
        Printf("SlipDelta: CAN'T REALTIME SLIP THAT MUCH! sampleCount=%d fwd=%d rev=%d\n", count, forward, -reverse);
        return kCannotSlip;
    }
    const PhysicalChannelMask installed = InstalledStorageTracksMask();
    for (int t = 0; t < kTracks; ++t)
        if (installed.Track(t))
            trackSlip[t] += count;
    slipErrorHold = kErrorHoldPeriods * TimerFreq();
    (void)RI8::SlipDelta(count, direction, word);  // the base keeps the books: NoError

    const int oldDirection = curDirection;
    const bool idle = State() == Stopped || (State() == Seeking && seekSpeed.Load() == 0);
    const bool switched = idle && (direction ? 1 : 0) != oldDirection;
    if (switched)
        PrintError(SetJogDirection(direction), "SlipDelta: SetJogDirection");

    const PhysicalChannelMask all = PhysicalChannelMask::AllTracks();
    err::Code rc = theAudio ? theAudio->Slip(all, count, word) : err::NoError;
    if (rc != 0)
        PrintError(rc, "Audio Slip for SlipDelta");
    rc = theStorage ? theStorage->Slip(all, count, word) : err::NoError;
    if (rc != 0)
        PrintError(rc, "Storage Slip for SlipDelta");

    if (switched)
        PrintError(SetJogDirection(oldDirection), "SlipDelta: SetJogDirection");
    return rc;
}
