// RealRI8B: the two periodic routines and what they read. TimerThread runs
// on every firing of the controller's queue timer (the runtime's timer
// thread): the status poll follows the position, measures the real output
// rate, feeds the meters and the overview of recording tracks and ends a
// requested stop. Tick runs on every heartbeat of the controller task: slip
// decay, timecode start, stops at limits, card messages, punch-out
// channels, full disks and the periodic streaming-error report. Also the
// counter readers and the checks that keep a command's counter or sample
// far enough ahead of the cards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "engine/EngineContext.h"
#include "engine/RealRI8B.h"
#include "engine/WaveRecords.h"
#include "grafix/WaveFormCache.h"
#include "remote/Display.h"
#include "remote/TrackMeters.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTime.h"
#include "rtx/RunningAverage.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "sync/Synchronize.h"

// On the timer side, one card reading is fetched per firing and passed by reference through
// GetStatus, so position, rate, meters and recording overview all work from the same moment.
// Status must be stored before the rate and the meters are worked out, because both ask about the
// transport state. The heartbeat side then acts on modes, masks and counts held in members, such
// as a finished end-of-tape stop or a pending slip. Zero stands for "nothing pending" in several
// of these, including recInSamples and pendingSlipSample. The headroom checks are called with a
// command's target and move it forward in the direction of travel when it is too close.
int M_SeamlessCycleFlag = 0;

namespace {

// The rolling status once kBusyBit is masked off; cardStatus is stored without that bit, so it can
// be compared with this value directly.
constexpr unsigned short kGoing = 4;
constexpr unsigned short kBusyBit = 0x80;
constexpr long kCounterWrap = 0x1000000;
constexpr unsigned long kCounterMask = 0xFFFFFF;
// Rate measurement: windows of 128 intervals, intervals longer than this
// (card time units, microseconds) only, and the highest rate taken.
constexpr int kRateWindow = 128;
constexpr long kMinInterval = 50000;
constexpr long kMaxRate = 249999;
// Skipped overview indexes the poll fills at most.
constexpr int kMaxGapFill = 21;
// The synchroniser selection of a video reference, and the least time
// between two reads of its latched sync time.
constexpr int kVideoSynchronizer = 3;
constexpr long long kSyncReadIntervalUs = 16666;
// Heartbeats between two error reports.
constexpr int kErrorReportHold = 360;
// A counter equal to this, compared as 32 bits, passes CheckCounterHeadroom untouched and reports
// a headroom of 0.
constexpr unsigned long kCounterNow = 0xFFFFFFFFul;
// Two cards may disagree by this much while stopped.
constexpr long kAllowedCounterSkew = 800;
// System-time distance between the reads of the two cards, 25 ms; beyond it a sample mismatch no
// longer raises the alignment assertion.
constexpr long kAllowedTimeSkew = 25000;

// While null, error reports take their date from the runtime's real-time clock.
long (*reportClock)() = nullptr;

long SignedAbs(long v) { return v < 0 ? -v : v; }

// The unsigned distance of two 24-bit card words, wrapping at 2^24.
long Wrapped24(unsigned long now, unsigned long before)
{
    // Example: now 0x000010 and before 0xFFFFF0 give a negative difference, and adding 2^24 turns
    // it into 0x20, the 32 counts that really passed. More than one wrap between the two words
    // cannot be seen.
    long d = long(now & kCounterMask) - long(before & kCounterMask);
    return d < 0 ? d + kCounterWrap : d;
}

}  // namespace

void RealRI8B::ReportClock(long (*clock)()) { reportClock = clock; }

void RealRI8B::M_ResetErrors()
{
    for (int g = 0; g < kGroups; ++g)
        M_ErrorList[g] = M_ErrorClust[g] = M_ErrorRead[g] = M_ErrorWrite[g] = 0;
}

// ---- timer thread -----------------------------------------------------------

void RealRI8B::TimerThread()
{
    // Taken before GetStatus, which may overwrite the stored position; comparing both values is
    // how a jump back at a cycle's end is noticed.
    SampleNumber before = CurSample();
    // After a failed read the stop below is not completed, because cardStatus would be stale; the
    // next firing tries again.
    if (GetStatus() != 0)
        return;
    SampleNumber now = CurSample();
    if (M_SeamlessCycleFlag && now < before) {
        Printf("***RI8 TIMER THREAD: Seamless Cycle => curSample from %09llx to %09llx\n",
               (unsigned long long)before.Sample(), (unsigned long long)now.Sample());
        for (int t = 0; t < PlaybackTracks() && t < kTracks; ++t)
            if (IsValidAudioTrack(t))
                playStreams[t].Cycled();
    }
    // A requested stop ends here once the fresh status shows the cards no longer rolling. The mode
    // goes back to NoPausing before the event is signalled, so a waiter that wakes at once finds
    // the stop finished.
    if (pausingMode.Load() == Wait4Tick && cardStatus.Load() != kGoing) {
        SetPausingMode(NoPausing, "Final TimerThread tick");
        if (pauseEventWanted.Load()) {
            if (MORVA_pauseDebugFlag)
                Printf("Signaling pauseEvent\n");
            pauseEvent->Signal(2, 1);
            pauseEventWanted = 0;
        }
    }
}

bool RealRI8B::PollNeeded() const
{
    // True while the cards roll or something is still unfinished: a stop, an end of tape, a waiter
    // on the pause event, a timecode start or a delayed go.
    return cardStatus.Load() == kGoing || pausingMode.Load() != NoPausing || endOfTapeMode.Load() != NoPausing ||
           pauseEventWanted.Load() != 0 || smpteOutDelay.Load() != 0 || DelayedGoFlag() != 0;
}

err::Code RealRI8B::GetStatus()
{
    CardReading r;
    // Nothing has been stored yet, so a failed read leaves the status, position and rate of the
    // last good one.
    if (err::Code rc = ReadCardStatus(&r))
        return rc;
    if (M_BusyStatus) {
        // Busy polls count as 100 and idle ones as 0, so the average is a percentage: one busy
        // poll in four gives 25.
        M_BusyStatus->NewSample((r.status & kBusyBit) ? 100 : 0);
        diskTach = M_BusyStatus->Average();
    }
    // Must be read before the next line replaces cardStatus, otherwise the moment of stopping
    // would be lost.
    const bool wasGoing = cardStatus.Load() == kGoing;
    cardStatus = (unsigned short)(r.status & ~kBusyBit);
    dspTach = r.load;
    MeasureOutputRate(r.counter, r.cardTime);
    // The read that first sees the cards stopped takes where they stopped:
    // a stop the cards made on their own (at a limit) is reported by this
    // very read, before any pausing mode is set, and whatever follows (the
    // stop that answers it, the end-of-material report) must start from the
    // stop position, not from the last read while rolling.
    if (cardStatus.Load() == kGoing || wasGoing || pausingMode.Load() != NoPausing || smpteOutDelay.Load() != 0)
        CurSample(r.sample);
    // The meters get the reading itself rather than the stored position, which the condition above
    // may have left alone.
    FeedMeters(r);
    return err::NoError;
}

err::Code RealRI8B::ReadCardStatus(CardReading *r)
{
    err::Code rc = theAudio ? theAudio->GetStatus(&r->status, &r->sample, &r->load, r->levels, &r->counter,
                                                  &r->cardTime, &r->recording, 0)
                            : err::NoError;
    if (rc != 0 || !theStorage)
        return rc;
    int busy = 0;
    // The storage side is asked with the busy bit masked off the status. Its own busy answer is
    // then merged into that same bit, so GetStatus sees one flag for cards and disks.
    rc = theStorage->GetStatus((r->status & ~kBusyBit) == kGoing, &busy);
    if (rc != 0)
        return rc;
    if (busy)
        r->status |= kBusyBit;
    return err::NoError;
}

// The measured output rate: counted samples over elapsed card time.
void RealRI8B::MeasureOutputRate(unsigned long counter, unsigned long cardTime)
{
    long long sysNow = RTXSystem::Time();
    // The first call just records a starting point, since a rate needs two readings. A lastSysTime
    // of 0 means "not started", which is why a real time of 0 is stored as 1.
    if (lastSysTime == 0 || !timeAvg) {
        timeAvg = std::make_unique<RunningAverage>(kRateWindow);
        freqAvg = std::make_unique<RunningAverage>(kRateWindow);
        M_LastDSPSampleClockCounter = counter;
        lastSysTime = sysNow == 0 ? 1 : sysNow;
        lastDSPTime = cardTime;
        return;
    }
    // Card time is a 24-bit microsecond count that wraps after about 16.8 seconds, hence the
    // correction for a negative difference. When the card time reads 0 and the previous one was 0
    // too, the system clock supplies the interval.
    long elapsed = long(cardTime & kCounterMask) - long(lastDSPTime & kCounterMask);
    if (elapsed < 0)
        elapsed += kCounterWrap;
    else if (cardTime == 0)
        elapsed = long(int32_t(uint32_t(uint64_t(sysNow - lastSysTime))));
    // The starting point is left where it was, so short intervals add up. With firings 20 ms
    // apart, 20,000 and 40,000 are passed over and 60,000 is taken.
    if (elapsed <= kMinInterval)
        return;
    long counted = Wrapped24(counter, M_LastDSPSampleClockCounter);
    timeAvg->NewSample(int(elapsed));
    freqAvg->NewSample(int(counted));
    long long adjust = theAudio ? theAudio->CounterFrequencyAdjustment() : 1000;
    // The rate comes from the sums of both windows, which smooths the jitter of single polls.
    // Example: 128 intervals of 60,000 microseconds make 7,680 ms; with 2,880 samples counted in
    // each, 368,640 x 1000 / 7,680 gives 48,000. An adjustment of 1000 is therefore neutral.
    long long millis = timeAvg->Total() / 1000;
    long long rate = millis > 0 ? (long long)freqAvg->Total() * adjust / millis : 0;
    if (rate < 0)
        rate = 0;
    if (rate > kMaxRate)
        rate = kMaxRate;
    outputSpeed = (unsigned long)rate;
    RI8_outputSpeed = int32_t(rate);
    // While seeking, the displayed speed is scaled by jogRate, a fraction of 2^24: 0x800000 turns
    // 48,000 into 24,000. outputSpeed keeps the unscaled rate.
    long long shown = rate;
    if (State() == Seeking)
        shown = rate * (long long)jogRate / (1LL << 24);
    RI8_interSpeed = int32_t(shown);
    // All three starting points move together, and just for an accepted interval, so that the next
    // sample count and elapsed time cover the same span.
    M_LastDSPSampleClockCounter = counter;
    lastSysTime = sysNow == 0 ? 1 : sysNow;
    lastDSPTime = cardTime;
}

void RealRI8B::FeedMeters(const CardReading &r)
{
    TrackMeters *meters = theDisplay ? theDisplay->Meters() : nullptr;
    if (!meters || !meters->BallisticsFlag())
        return;
    const SampleNumber cur = r.sample;
    unsigned int waveIndex = (unsigned int)WaveFormCache::SampleToIndex(cur.Unbias(), 0);
    const EngineContext *view = EngineContext::Current();
    const int arrangement = view ? view->PhysicalTracksPerLogicalTrack(0) : 1;
    int perLogical = arrangement;
    // The value divides track numbers in the loop below, so it must not be 0; SendLevels still
    // gets the unclamped arrangement.
    if (perLogical < 1)
        perLogical = 1;
    bool rolling = IsRolling() != 0;
    bool overview = waveFormCache && waveFormCache->Active();
    const PhysicalChannelMask installed = InstalledAudioTracksMask();
    for (int t = 0; t < kTracks; ++t) {
        short level = short((unsigned long)r.levels[t] >> 16);
        // A track outside the installed audio tracks reads as silence.
        if (!installed.Track(t))
            level = 0;
        powerLevel[t] = level;
        peakLevel[t] = level;
        bool records = r.recording.Track(t) != 0;
        // Must run before FillOverview, which relies on the in sample: on the poll where recording
        // starts it equals cur, and no gap is filled.
        NoteRecordEdges(t, records, cur);
        // Finished in/out pairs are kept while the transport rolls or is still stopping, and
        // dropped once it is at rest.
        if (!rolling && !recInOutSamples[t].isEmpty())
            ClearRecInOutSamples(t);
        // The overview takes the high 16 bits as the magnitude they are
        // (0 to 32768): a full-scale negative peak is 0x8000, the loudest
        // level, which the signed meter value would turn into silence.
        if (overview && records)
            FillOverview(t, int(((unsigned long)r.levels[t] >> 16) & 0xFFFF), waveIndex, cur);
        // One physical track stands for its logical track: with two per logical track, tracks 0, 2
        // and 4 fill slots 0, 1 and 2.
        if (t % perLogical == 0)
            RI8_PeakLevel[t / perLogical] = int32_t(r.levels[t]);
    }
    // Updated after the loop, because every track's gap filling needs the index of the previous
    // poll.
    lastWaveIndex = waveIndex;
    SendLevels(arrangement);
}

void RealRI8B::NoteRecordEdges(int t, bool records, SampleNumber cur)
{
    // An in sample of 0 means the track was not recording at the last poll. When recording ends,
    // the in/out pair is filed before both values are cleared for the next take.
    if (!records && recInSamples[t] != 0) {
        recOutSamples[t] = cur;
        AddRecInOutSample(t, SampleNumber(recInSamples[t].Load()), recOutSamples[t]);
        recInSamples[t] = 0;
        recOutSamples[t] = SampleNumber(0);
    } else if (records && recInSamples[t] == 0) {
        recInSamples[t] = (long long)cur;
    }
}

void RealRI8B::FillOverview(int t, int magnitude, unsigned int waveIndex, SampleNumber cur)
{
    waveFormCache->SetWaveAmp(magnitude, waveIndex, t);
    // Nothing is filled on the first poll of a recording, since the gap lies before it, nor when
    // the index stayed or moved by one. Going from 10 to 14 fills 11, 12 and 13 with the current
    // level.
    if (recInSamples[t] == 0 || recInSamples[t] == cur || waveIndex - lastWaveIndex <= 1)
        return;
    int filled = 0;
    for (unsigned int gap = lastWaveIndex + 1; gap != waveIndex; ++gap) {
        // A position that jumped backwards makes the unsigned distance huge; the limit of 21
        // indexes keeps the poll from looping over it.
        if (++filled > kMaxGapFill) {
            Printf("Filling more than %d gaps???\n", kMaxGapFill);
            Printf("gapIndex %ud lastWaveIndex %ud waveIndex %ud\n", gap, lastWaveIndex, waveIndex);
            break;
        }
        waveFormCache->SetWaveAmp(magnitude, gap, t);
    }
}

// ---- heartbeat --------------------------------------------------------------

err::Code RealRI8B::Tick()
{
    (void)RI8::Tick();  // the base keeps the books: NoError
    if (slipErrorHold != 0)
        --slipErrorHold;
    if (smpteOutDelay.CountDown())
        StartSMPTEOut();
    ReadVideoSyncTime();
    DecaySlips();
    CheckPendingSlip();
    if (endOfTapeMode.Load() == Wait4Tick)
        FinishEndOfTape();
    // A failing step is logged and the heartbeat goes on, so a disk error does not hold up card
    // messages or punch-outs.
    PrintError(UpdateDiskFull(0), "Tick: UpdateDiskFull");
    if (theAudio)
        PrintError(theAudio->ReadCommandBuffer(), "Tick: ReadCommandBuffer");
    if (!punchOutDoneMask.IsZero())
        ReleasePunchOutChannels();
    // Space is reported while rolling, and when a full group overlaps the armed tracks; a full
    // disk that no armed track uses stays quiet.
    if (State() == Going && !(fullGroupsMask & ArmMask()).IsZero() && theController)
        theController->AsyncOutOfSpace();
    ReportErrors();
    return err::NoError;
}

void RealRI8B::ReadVideoSyncTime()
{
    const EngineContext *view = EngineContext::Current();
    if (view && GetSynchronizer() == kVideoSynchronizer && !view->SlaveChaseFlag() && !view->TimecodeReference() &&
        Now() - lastSyncReadSysTime > kSyncReadIntervalUs) {
        // With null for both results, the call serves to refresh the latched and previous sync
        // counters inside ReadSyncTime.
        PrintError(ReadSyncTime(nullptr, nullptr), "Tick: Audio GetSyncTime");
        lastSyncReadSysTime = Now();
    }
}

void RealRI8B::DecaySlips()
{
    const EngineContext *view = EngineContext::Current();
    if (cardStatus.Load() != kGoing || !view)
        return;
    int freq = MORVA_timerFreq.load() > 0 ? MORVA_timerFreq.load() : 1;
    // Samples removed per heartbeat, scaled so that a slower timer takes larger steps. The inner
    // division is done in integers first: a maximum slip of 2,730 at a frequency of 100 gives
    // 2,730 x 11 / 2,730 = 11.
    long step = long(view->MaxSlipSamples()) * (1168 / freq) / 2730;
    for (int &slip : trackSlip) {
        if (slip == 0)
            continue;
        // A remainder smaller than one step goes straight to 0 instead of swinging across it. With
        // a step of 11, a slip of 25 becomes 14, then 3, then 0.
        if (SignedAbs(slip) < step)
            slip = 0;
        else
            slip += slip > 0 ? -step : step;
    }
}

void RealRI8B::CheckPendingSlip()
{
    if (pendingSlipSample == 0)
        return;
    SampleNumber cur = CurSample();
    // The transport may pass the sample between two heartbeats, so reaching it means at or beyond
    // it in the direction of travel, not equal to it.
    bool reached = curDirection ? cur >= pendingSlipSample : cur <= pendingSlipSample;
    if (!reached)
        return;
    Printf("Delayed SLIP-N-CUE detected\n");
    // The controller is told while the pending sample and mask are still set; both are cleared
    // afterwards, so the completion is reported once.
    if (theController)
        theController->SlipComplete();
    pendingSlipSample = SampleNumber(0);
    delayedSlipMask = PhysicalChannelMask();
}

void RealRI8B::FinishEndOfTape()
{
    // Cleared before the controller is called, so that a mode set in response is not overwritten.
    SetEndOfTapeMode(NoPausing, "Tick() received");
    // With a valid auto-pause sample the stop was a planned one: the controller hears that the
    // transport is ready, not that the material ended.
    if (!AutoPauseSample().IsInvalid()) {
        CurSample(CurSample());
        if (theController)
            theController->AsyncReady();
        return;
    }
    const long long margin = theAudio ? (long long)theAudio->EditBoundary(SampleNumber(1600), 0) : 1600;
    CurSample(MaterialEnd(margin));
    if (theController)
        theController->AsyncEndOfTape(State() != Seeking ? 1 : 0);
}

SampleNumber RealRI8B::MaterialEnd(long long margin)
{
    const SampleNumber cur = CurSample();
    const SampleNumber first = FirstValidSample();
    const SampleNumber last = LastValidSample();
    // Snaps a stop near either end exactly onto it. With a margin of 1,600 and material from 0 to
    // 100,000, 98,500 becomes 100,000, 1,000 becomes 0 and 50,000 stays. The end is tested first,
    // so it wins when the material is shorter than both margins.
    if ((long long)cur >= (long long)last - margin)
        return last;
    if ((long long)cur <= (long long)first + margin)
        return first;
    return cur;
}

void RealRI8B::ReleasePunchOutChannels()
{
    // The time of 48,000 samples at the project's own rate: when tracks
    // interleave, the controller's rate is one channel's.
    long long rate = 48000;
    if (const EngineContext *view = EngineContext::Current()) {
        int perLogical = view->PhysicalTracksPerLogicalTrack(0);
        rate = (long long)view->SampleRate() * (perLogical > 1 ? perLogical : 1);
    }
    if (rate <= 0)
        rate = 48000;
    // The wait in microseconds: one second at a rate of 48,000, half a second at 96,000. Until it
    // has passed, the punched-out tracks keep their record channels.
    if (Now() - punchOutDoneTime <= 48000000000LL / rate)
        return;
    if (theStorage && theAudio) {
        err::Code rc =
            theStorage->AssignChannels(theAudio->PlayTracks(), theAudio->RecordTracks() & ~punchOutDoneMask, 0);
        PrintError(rc, "Storage AssignChannels for PunchOut");
    }
    // Cleared whether or not the assignment worked; a failure is logged and not repeated on later
    // heartbeats.
    punchOutDoneMask = PhysicalChannelMask();
}

void RealRI8B::ReportErrors()
{
    // During the hold the totals are not compared, so errors arriving meanwhile are gathered into
    // one later report.
    if (errorTimeout > 0) {
        --errorTimeout;
        return;
    }
    int total = ErrorTotal();
    // An unchanged total after the hold means no new errors, and the controller's slow-disk flag
    // is taken down.
    if (total == lastErrorCount) {
        if (theController)
            theController->SlowDiskFlag(0);
        return;
    }
    char timecode[40] = "";
    if (const EngineContext *view = EngineContext::Current()) {
        SMPTE tc(view->SyncTimecodeRate(), view->SampleRate(), view->CurSample().Unbias().Sample(), 0);
        std::snprintf(timecode, sizeof timecode, "%02d:%02d:%02d:%02d.%02d  ", tc.GetHours(), tc.GetMinutes(),
                      tc.GetSeconds(), tc.GetFrames(), tc.GetSubFrames());
    }
    time_t when = time_t(reportClock ? reportClock() : RTXTime::RealTimeClock());
    tm local{};
    localtime_r(&when, &local);
    char date[40] = "";
    std::strftime(date, sizeof date, "%Y-%b-%d %H:%M:%S", &local);
    Printf("ERRORS DETECTED AT %s [%s]\n", timecode, date);
    // R stands twice in this line: the first is the disk read count, the second the host record
    // count.
    Printf("T%06x R%06x W%06x P%06x R%06x H%06x A%06x\n", unsigned(total), unsigned(ErrorDiskRead()),
           unsigned(ErrorDiskWrite()), unsigned(ErrorHostPlay()), unsigned(ErrorHostRecord()),
           unsigned(ErrorHostSlow()), unsigned(ErrorAssert()));
    for (int g = 0; g < kGroups; ++g) {
        if (M_ErrorRead[g])
            Printf("R[%02x]:%06x\n", unsigned(g), unsigned(M_ErrorRead[g]));
        if (M_ErrorWrite[g])
            Printf("W[%02x]:%06x\n", unsigned(g), unsigned(M_ErrorWrite[g]));
        if (M_ErrorList[g])
            Printf("L[%02x]:%06x\n", unsigned(g), unsigned(M_ErrorList[g]));
        if (M_ErrorClust[g])
            Printf("C[%02x]:%06x\n", unsigned(g), unsigned(M_ErrorClust[g]));
    }
    // The group counts start afresh so that the next report shows new errors alone, while the
    // total read above becomes the value to compare with.
    M_ResetErrors();
    lastErrorCount = total;
    errorTimeout = kErrorReportHold;
}

// ---- transport readings -------------------------------------------------------

int RealRI8B::IsRolling() const
{
    // Also true while a stop is under way or the synchroniser is playing, even if the cards
    // themselves are not rolling.
    return cardStatus.Load() == kGoing || pausingMode.Load() != NoPausing ||
           (theSynchronizer && theSynchronizer->IsPlaying());
}

long RealRI8B::CurrentVelocity()
{
    const EngineContext *view = EngineContext::Current();
    long speed;
    switch (State()) {
    case Stopped: return 0;
    case Going: speed = view ? long(view->SampleRate()) : 0; break;
    // jogRate is a fraction of 2^24, so 0x400000 at 48,000 gives 12,000 samples per second, or
    // -12,000 when moving backwards. The product is formed in 64 bits because it exceeds 32.
    case Seeking: speed = view ? long((long long)jogRate * (long long)view->SampleRate() / (1LL << 24)) : 0; break;
    default: Printf("RI8::CurrentVelocity Unknown state\n"); return 0;
    }
    return curDirection ? speed : -speed;
}

err::Code RealRI8B::ReadCounter(unsigned long *counter)
{
    unsigned long value = 0;
    err::Code rc = theAudio ? theAudio->ReadCounter(&value) : err::NoError;
    // Written even when the read failed, so a caller must check the returned code before using the
    // counter.
    if (counter)
        *counter = value;
    return rc;
}

err::Code RealRI8B::ReadLastCounter(unsigned long *counter)
{
    // Does not touch the cards. The value dates from the last interval accepted by
    // MeasureOutputRate, so it can be older than the latest poll.
    if (counter)
        *counter = M_LastDSPSampleClockCounter;
    return err::NoError;
}

err::Code RealRI8B::ReadSyncTime(unsigned long *counter, SampleNumber *sample)
{
    unsigned long value = 0;
    SampleNumber at(0);
    err::Code rc = theAudio ? theAudio->GetSyncTime(&value, &at) : err::NoError;
    // Reading the same latch again changes nothing, so previousSyncCounter holds the last
    // different value rather than a copy of the current one.
    if (value != latchedSyncCounter) {
        previousSyncCounter = latchedSyncCounter;
        latchedSyncCounter = value;
    }
    if (counter)
        *counter = value;
    if (sample)
        *sample = at;
    return rc;
}

err::Code RealRI8B::GetHardwareSample(SampleNumber *sample, unsigned long *counter, long long *sysTime, int card)
{
    // Without audio the results are left as the caller set them, which is why the callers here
    // start them at zero.
    return theAudio ? theAudio->GetStatus(sample, counter, sysTime, card) : err::NoError;
}

SampleNumber RealRI8B::RecStreamInSample(int track) const
{
    return ValidTrack(track) ? SampleNumber(recInSamples[track].Load()) : SampleNumber(0);
}

SampleNumber RealRI8B::GetThresholdSample(int track)
{
    return theAudio ? theAudio->GetThresholdSample(track) : SampleNumber(0);
}

err::Code RealRI8B::SetThresholdLevel(unsigned long level)
{
    return theAudio ? theAudio->SetThresholdLevel(level) : err::NoError;
}

void RealRI8B::SetSyncMarkTriggerMode(int mode)
{
    if (theAudio)
        theAudio->SetSyncMarkTriggerMode(mode);
}

// ---- headroom ---------------------------------------------------------------

unsigned long RealRI8B::CounterHeadroom() const
{
    return (unsigned long)(long long)(theAudio ? theAudio->EditBoundary(SampleNumber(144), 0) : SampleNumber(144));
}

err::Code RealRI8B::CheckCounterHeadroom(unsigned long *counter, const char *who, long *headroom)
{
    long distance = 0;
    // Without a counter, or with the "now" value, there is nothing to check and the reported
    // headroom is 0.
    if (counter && uint32_t(*counter) != uint32_t(kCounterNow)) {
        unsigned long current = 0;
        // Without the cards' counter there is nothing to measure against:
        // the command keeps its counter rather than move relative to 0.
        if (err::Code rc = ReadCounter(&current)) {
            PrintError(rc, who);
            return rc;
        }
        distance = SubtractCounters(*counter, current);
        long least = long(CounterHeadroom());
        if (distance < least) {
            Printf("%s ERROR: Current=%08lxH Change=%08lxH Error=%08xH\n", who, current, *counter, unsigned(distance));
            if (const EngineContext *view = EngineContext::Current(); view && view->RovazUrizFlag() && theRovazUriz)
                theRovazUriz->RealignFlag(1);
            // The earliest allowed counter is masked to 24 bits, since it may pass the wrap:
            // 0xFFFFF0 plus 144 becomes 0x000080. The boundary adjustment comes last, and the
            // headroom reported is the minimum itself.
            unsigned long safe = (current + (unsigned long)least) & kCounterMask;
            *counter = theAudio ? theAudio->GoBoundary(safe, 0) : safe;
            distance = least;
        } else if ((unsigned long)distance < maxCounterHeadroom) {
            // Despite its name this holds the smallest sufficient headroom seen so far; a command
            // is logged when it comes closer than all before it.
            maxCounterHeadroom = (unsigned long)distance;
            Printf("%s: Max Headroom = %d\n", who, int(distance));
        }
    }
    if (headroom)
        *headroom = distance;
    return err::NoError;
}

void RealRI8B::CheckSampleHeadroom(SampleNumber *sample, const char *who)
{
    // A stopped transport cannot overtake the sample, and an invalid sample has no position to
    // measure.
    if (!sample || State() == Stopped || sample->IsInvalid())
        return;
    long long least = theAudio ? (long long)theAudio->EditBoundary(SampleNumber(1024), 0) : 1024;
    long long current = CurSample().Sample();
    long long wanted = sample->Sample();
    bool forward = curDirection != 0;
    long long ahead = forward ? wanted - current : current - wanted;
    // A target already behind is given least - 1 so that it fails the test below, and a very
    // distant one is capped to 31 bits. Moving forward at 10,000 with a target of 9,000, the
    // distance becomes 1,023 against 1,024, and the sample moves to 11,024 before the cue boundary
    // is applied.
    long long distance = ahead < 0 ? least - 1 : ahead <= 0x7FFFFFFFLL ? ahead : 0x7FFFFFFFLL;
    if (distance < least) {
        Printf("%s ERROR: Current=%09llxH Change=%09llxH Error=%08xH\n", who, (unsigned long long)current,
               (unsigned long long)wanted, unsigned(distance));
        if (const EngineContext *view = EngineContext::Current(); view && view->RovazUrizFlag() && theRovazUriz)
            theRovazUriz->RealignFlag(1);
        SampleNumber target(forward ? current + least : current - least);
        *sample = theAudio ? theAudio->CueBoundary(target, 0) : target;
    } else if ((unsigned long)distance < maxSampleHeadroom) {
        // As with the counter, the smallest sufficient distance is kept here.
        maxSampleHeadroom = (unsigned long)distance;
        Printf("%s: Max Headroom = %d\n", who, int(distance));
    }
}

// ---- two-card checks ----------------------------------------------------------

int RealRI8B::IsMultiProcessorUnaligned()
{
    // The cards are read one after the other, so their positions can be compared exactly only
    // while nothing moves.
    if (!IsMultiProcessor() || State() != Stopped)
        return 0;
    SampleNumber s0(0), s1(0);
    unsigned long c0 = 0, c1 = 0;
    long long t0 = 0, t1 = 0;
    // A card that cannot be read counts as unaligned through its zeroes.
    PrintError(GetHardwareSample(&s0, &c0, &t0, 0), "IsMultiProcessorUnaligned: DSPA");
    PrintError(GetHardwareSample(&s1, &c1, &t1, 1), "IsMultiProcessorUnaligned: DSPB");
    long long timeSkew = t0 - t1;
    if (timeSkew < 0)
        timeSkew = -timeSkew;
    long long allowed = kAllowedCounterSkew;
    long long speed = (long long)PlaySpeed();
    // The counters keep running between the two reads, so the tolerance grows with the time
    // between them: at 48,000, a skew of 999 microseconds allows 48 counts. Speeds below 32,000
    // use the fixed 800.
    if (speed > 31999)
        allowed = (timeSkew + 1) * speed / 1000000;
    long counterSkew = SignedAbs(SubtractCounters(c0, c1));
    int bits = 0;
    // Result bits: 1 for differing samples, 2 for counters too far apart, 4 for reads too far
    // apart in time. A time skew alone is returned but not printed.
    if (timeSkew > kAllowedTimeSkew)
        bits |= 4;
    if (s0 != s1)
        bits |= 1;
    if (counterSkew > allowed)
        bits |= 2;
    if (bits & 3) {
        long long sampleSkew = s0.Sample() - s1.Sample();
        if (sampleSkew < 0)
            sampleSkew = -sampleSkew;
        Printf("SAMPLE:%d  COUNT:%d  TIME:%d\n", bits & 1 ? 1 : 0, bits & 2 ? 1 : 0, bits & 4 ? 1 : 0);
        Printf("sample24:  %09llx  48:%09llx  d:%08x\n", (unsigned long long)s0.Sample(),
               (unsigned long long)s1.Sample(), unsigned(sampleSkew));
        Printf("counter24: %08lx  48:%08lx  d:%08lx  min:%08llx\n", c0, c1, (unsigned long)counterSkew,
               (unsigned long long)allowed);
        Printf("time24:    %08x  48:%08x  d:%08llx  min:%08lx\n", unsigned(t0), unsigned(t1),
               (unsigned long long)timeSkew, (unsigned long)kAllowedTimeSkew);
    }
    // Differing samples raise the assertion only when the two reads were close in time; a counter
    // difference by itself does not.
    if (!(bits & 4) && (bits & 1))
        AssertFailedLine("MultiProcessorAlignment", __FILE__, __LINE__, 0);
    return bits;
}

void RealRI8B::ShowDebugStatus()
{
    if (IsMultiProcessor()) {
        const char *names[2] = {"DSPA", "DSPB"};
        for (int card = 0; card < 2; ++card) {
            SampleNumber s(0);
            unsigned long counter = 0;
            long long t = 0;
            PrintError(GetHardwareSample(&s, &counter, &t, card), names[card]);
            Printf("Current sample %s: %09llx [DSP:%06lx] [RTX:%08x]\n", names[card], (unsigned long long)s.Sample(),
                   counter, unsigned(t));
        }
    }
    if (MORVA_ioDebugFlag) {
        unsigned long counter = 0;
        SampleNumber sample(0);
        // This debug read also updates the latched sync counters, just as the periodic one does.
        PrintError(ReadSyncTime(&counter, &sample), "SYNC TIME");
        Printf("\n");
        Printf("SYNC TIME: counterValue=%08lx sampleValue=%09llx\n", counter, (unsigned long long)sample.Sample());
        Printf("\n");
        if (theAudio)
            theAudio->DebugHardwareRegisters();
    }
}
