// The hardware engine's transport: cueing every play stream and the cards,
// starting them with the end-of-material and automatic-pause stops armed,
// stopping them and waiting for the stop, and forwarding the play lists,
// free clusters and per-track cues the streams produce to the streaming
// engine. Everything here runs on the controller task; the card callbacks
// run on it too, from PollWhileWaiting.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "engine/EngineContext.h"
#include "engine/EngineSleep.h"
#include "engine/RealRI8B.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"

namespace {

// Runtime ticks a cue settles for before it stops the timecode output.
constexpr int kCueSettleTicks = 29;
// A counter argument that gives no counter.
constexpr unsigned long kCounterNone = 0xFFFFFFFFul;

unsigned long Word(PhysicalChannelMask mask, int i) { return mask.Mask(i) & 0xFFFFFF; }

}  // namespace

err::Code RealRI8B::Cue(SampleNumber sample)
{
    const EngineContext *view = EngineContext::Current();
    if (view && view->Song() && view->Song()->AsynchronousPlayback() && theController &&
        theController->StopSynchronousTracks(sample))
        return err::NoError;

    // A stop that could not write what a stalled disk held back: the
    // writes go before any load, which could read their clusters.
    if (!theAudio || !theAudio->CardsRolling())
        WriteHeldClusters(false);

    const int savedDirection = GetDirection();
    err::Code rc = err::NoError;
    if (savedDirection != 1)
        rc = SetDirection(1);

    cueSample = (long long)sample;
    cueStartSample = (long long)(view ? view->CurSample() : CurSample());
    cueStartSysTime = Now();
    cueAndGo = delayedGo.Load();
    cueInProgress = 1;

    if (rc == 0)
        rc = RI8::Cue(sample);
    if (rc == 0)
        rc = ClearCueChannels();
    cuePendingMask.ClearAllTracks();
    if (rc == 0)
        rc = CuePlayStreams(sample);
    if (rc == 0)
        rc = WaitForFirstLists();
    if (rc == 0)
        rc = SetCueSampleCounts(sample);

    Printf("***Check for messages from Audio load...\n");
    if (PollWhileWaiting(RTXSystem::Time()) == 0) {
        Printf("Cue complete\n");
        RI8::CurSample(sample);
    }
    if (rc == 0 && curDirection == 0)
        rc = ScrubAllAfterCue();
    SettleAfterCue();

    if (savedDirection != 1) {
        const err::Code turned = SetDirection(savedDirection);
        if (rc == 0)
            rc = turned;
    }
    cueInProgress = 0;
    return rc;
}

err::Code RealRI8B::ClearCueChannels()
{
    playChannelsMask.ClearAllTracks();
    err::Code rc = err::NoError;
    if (theStorage && (rc = theStorage->AssignChannels(PhysicalChannelMask(), PhysicalChannelMask(), 0)) != 0)
        PrintError(rc, "Storage AssignChannels for Cue");
    if (rc == 0 && theStorage && (rc = theStorage->ResetSCSIQueue()) != 0)
        PrintError(rc, "Storage Reset SCSI Queue");
    return rc;
}

err::Code RealRI8B::CuePlayStreams(SampleNumber sample)
{
    err::Code rc = err::NoError;
    int playback = PlaybackTracks();
    if (playback > kTracks)
        playback = kTracks;
    for (int t = 0; t < playback && rc == 0; ++t) {
        if (!IsValidAudioTrack(t))
            continue;
        cuePendingMask.SetTrack(t);
        rc = playStreams[t].InitCue(sample, curDirection);
    }
    for (int t = 0; t < playback && rc == 0; ++t)
        if (IsValidAudioTrack(t))
            rc = playStreams[t].Cue();
    return rc;
}

// The cards ask for each track's play lists once they hold its first
// batch; MoreLists clears the track from the pending mask.
err::Code RealRI8B::WaitForFirstLists()
{
    err::Code rc = err::NoError;
    const long long start = RTXSystem::Time();
    const PhysicalChannelMask original = cuePendingMask;
    while (rc == 0 && !cuePendingMask.IsZero()) {
        M_PollWhileCueingFlag = 1;
        rc = PollWhileWaiting(start);
        M_PollWhileCueingFlag = 0;
        if (rc != 0)
            Printf("CUEING TIMEOUT: orgMask=%08lxH %08lxH curMask=%08lxH %08lxH\n", Word(original, 0),
                   Word(original, 1), Word(cuePendingMask, 0), Word(cuePendingMask, 1));
    }
    return rc;
}

err::Code RealRI8B::SetCueSampleCounts(SampleNumber sample)
{
    err::Code rc = err::NoError;
    if (theStorage && (rc = theStorage->SetSampleCount(sample, FirstValidSample(), LastValidSample())) != 0)
        PrintError(rc, "Storage SetSampleCount");
    if (theAudio && (rc = theAudio->SetSampleCount(sample, FirstValidSample(), LastValidSample())) != 0)
        PrintError(rc, "Audio SetSampleCount");
    return rc;
}

err::Code RealRI8B::ScrubAllAfterCue()
{
    err::Code rc = err::NoError;
    if (theStorage && (rc = theStorage->ScrubbingUpdate(PhysicalChannelMask::AllTracks())) != 0)
        PrintError(rc, "Storage ScrubbingUpdate");
    if (rc == 0 && theAudio && (rc = theAudio->ScrubbingUpdate(PhysicalChannelMask::AllTracks())) != 0)
        PrintError(rc, "Audio ScrubbingUpdate");
    return rc;
}

void RealRI8B::SettleAfterCue()
{
    EngineSleep(kCueSettleTicks);
    StopSMPTEOut(SampleNumber::Invalid());
    pendingSlipSample = SampleNumber(0);
    delayedSlipMask = PhysicalChannelMask();
    for (int &slip : trackSlip)
        slip = 0;
}

err::Code RealRI8B::Go(int direction, unsigned long counter)
{
    err::Code rc = err::NoError;
    if (GetDirection() != direction)
        rc = SetDirection(direction);
    if (rc == 0)
        rc = GoWithLimits(counter);
    // Cards that refused the start stay stopped: the controller hears the
    // failure instead of entering play with nothing rolling.
    if (rc != 0)
        return rc;
    secondStopCompletions.Store(0);
    BeginRunCounts();
    return RI8::Go(direction, counter);
}

long long RealRI8B::StopLimitMargin() const
{
    if (!theAudio)
        return 0;
    const EngineContext *view = EngineContext::Current();
    const System *system = view ? view->System() : nullptr;
    const NPEData *npe = system ? system->NPE() : nullptr;
    const unsigned long rate = view ? view->SampleRate() : 48000;
    long long crossfade = (long long)(npe ? npe->PlayXfadeTime() : 0) * (long long)rate / 1000;
    const long long least = (long long)theAudio->EditBoundary(SampleNumber(160), 0);
    if (crossfade <= least)
        crossfade = least;
    return (long long)theAudio->EditBoundary(SampleNumber(crossfade + 1200), 0);
}

err::Code RealRI8B::GoWithLimits(unsigned long counter)
{
    if (!theAudio)
        return err::NoError;
    const long long margin = StopLimitMargin();

    const long long cur = (long long)CurSample();
    const long long first = (long long)FirstValidSample(), last = (long long)LastValidSample();
    if (curDirection == 1) {
        if (cur >= last - margin) {
            if (cur == (long long)theAudio->CueBoundary(SampleNumber(last), 0)) {
                if (theController)
                    theController->AsyncReady();
            } else {
                SetEndOfTapeMode(Wait4Tick, "GoForward SLAM!");
            }
            return err::NoError;
        }
    } else if (cur <= first + margin) {
        if (cur == first) {
            if (theController)
                theController->AsyncReady();
        } else {
            SetEndOfTapeMode(Wait4Tick, "GoReverse SLAM!");
        }
        return err::NoError;
    }

    err::Code rc;
    if (autoPauseSample.Load() != -1) {
        if ((rc = theAudio->Pause(SampleNumber(autoPauseSample.Load()))) != 0)
            PrintError(rc, "Audio Pause( delayed )");
    } else {
        SampleNumber limit(curDirection == 1 ? last - margin : first + margin);
        if ((rc = theAudio->Pause(limit)) != 0)
            PrintError(rc, "Audio Pause( limit )");
    }
    if (rc == 0) {
        StartSMPTEOut();
        // A start counter the cards have already passed would never fire.
        // A counter that cannot be read is logged; the start keeps its count.
        (void)CheckCounterHeadroom(&counter, "GO", nullptr);
        if ((rc = theAudio->Go(counter)) != 0)
            PrintError(rc, "Audio Go");
    }
    if (rc == 0) {
        delayedGoDirection = GetDirection();
        delayedGoCount = int(counter);
        delayedGo = 1;
    }
    return rc;
}

err::Code RealRI8B::Pause(SampleNumber sample, int flag)
{
    // The engine's own bookkeeping follows in every case; the cards'
    // failure (a refused delayed pause, a stop that never completed) is
    // what the caller hears.
    err::Code rc = err::NoError;
    if (!sample.IsImmediate() && flag == 0) {
        rc = theAudio ? theAudio->Pause(sample) : err::NoError;
        if (rc != 0)
            PrintError(rc, "Audio Pause( delayed )");
    } else {
        if (State() == Seeking) {
            seekSpeed = 0;
            PrintError(SetVCO(0xFFFFFFFFul), "Pause: SetVCO");
        }
        rc = PauseAndWait(sample);
    }
    const err::Code kept = RI8::Pause(sample, flag);
    return rc != 0 ? rc : kept;
}

err::Code RealRI8B::PauseAndWait(SampleNumber sample)
{
    smpteOutDelay.Store(0);
    if (sample.IsImmediate() || !delayedGo.Load())
        sample = SampleNumber::Immediate();
    else
        CheckSampleHeadroom(&sample, "PAUSE-n-WAIT");

    // The cards stopped at a limit and the flush of that stop has not
    // completed yet: the cards answer this stop at once, the flush later.
    const bool flushDue = pausingMode.Load() == Wait4Done && endOfTapeMode.Load() == Wait4Done;
    err::Code rc = theAudio ? theAudio->Pause(sample) : err::NoError;
    if (rc != 0)
        PrintError(rc, "Audio Pause");
    else if (flushDue && theAudio)
        secondStopCompletions.Add(1);

    const long long start = RTXSystem::Time();
    pauseEventWanted = 1;
    SetPausingMode(Wait4Done, "Start PauseAndWait");
    while (rc == 0 && pausingMode.Load() == Wait4Done) {
        rc = PollWhileWaiting(start);
        if (rc != 0) {
            Printf("PAUSING TIMEOUT\n");
            SetPausingMode(NoPausing, "PauseAndWait timeout");
            pauseEventWanted = 0;
        }
    }
    if (rc == 0) {
        if (MORVA_pauseDebugFlag)
            Printf("Waiting for pauseEvent\n");
        // A card that never finishes its stop must not hang the controller
        // task: the timer routine signals well inside this limit.
        if (pauseEvent->Wait(M_CardWaitLimitUs.Load()) != 0) {
            Printf("PAUSING TIMEOUT\n");
            SetPausingMode(NoPausing, "PauseAndWait timeout");
            pauseEventWanted = 0;
            rc = err::Failed;
        } else if (MORVA_pauseDebugFlag) {
            Printf("pauseEvent signal is received\n");
        }
    }

    // The takes this stop ends: their last clusters and punch-outs come
    // with the record of the stop's period, after the cards have stopped.
    if (rc == 0)
        WaitForClosingTakes();
    // The takes are reported whole: what a stalled disk held back of them
    // is written now, not left for a quit that might never queue it. A
    // stop that timed out has waited for the disk long enough: one try,
    // and the takes still short are named.
    WriteHeldClusters(false, rc == 0 ? -1 : 0);
    LogRunCounts(false);
    if (endOfTapeMode.Load() == Wait4Tick) {
        SetEndOfTapeMode(NoPausing, "PauseAndWait normal completion");
        // The cards stopped at the end of the material before the heartbeat
        // could report it: the transport stands where that report would
        // have put it, at the first or last valid sample, so that the
        // position shown is the end and a go from there meets it at once.
        // A stop at the automatic pause sample stays where it stopped.
        if (AutoPauseSample().IsInvalid()) {
            const long long margin = theAudio ? (long long)theAudio->EditBoundary(SampleNumber(1600), 0) : 1600;
            const SampleNumber end = MaterialEnd(std::max(margin, StopLimitMargin()));
            if (end != CurSample())
                Printf("STOP: end of material, position %09llx\n", (unsigned long long)(long long)end);
            CurSample(end);
        }
        if (theController) {
            theController->State(Controller::Stopped, 1);
            theController->AsyncNewRegions();
            theController->CurSample(CurSample());
        }
    }
    if (!punchOutDoneMask.IsZero()) {
        const int ac =
            theStorage && theAudio ? theStorage->AssignChannels(theAudio->PlayTracks(), PhysicalChannelMask(), 0) : 0;
        if (ac != 0)
            PrintError(ac, "Storage AssignChannels for PauseAndWait");
        punchOutDoneMask.ClearAllTracks();
    }
    if (rc == 0)
        StopSMPTEOut(SampleNumber::Invalid());
    cueAndGo = 0;
    delayedGo = 0;
    if ((long long)pendingSlipSample != 0)
        PrintError(Cue(CurSample()), "PauseAndWait: Cue for the pending slip");
    return rc;
}

err::Code RealRI8B::FakeCue(SampleNumber sample, int flag)
{
    if (cardStatus.Load() != 4 && pausingMode.Load() == NoPausing)
        return RI8::FakeCue(sample, flag);
    return err::NoError;
}

long long RealRI8B::FixedCueMicroSecs() const
{
    // Large clusters take longer to load: the user's chase cue time then.
    const FileVolume *save = SaveVolume();
    const EngineContext *view = EngineContext::Current();
    const ::Prefs *prefs = view ? view->Prefs() : nullptr;
    if (save && prefs && save->BytesPerCluster() > 65535)
        return (long long)prefs->ChaseCueTimeFine() * 10000;
    return 1100000;
}

err::Code RealRI8B::GetFrameBoundary(const FrameBoundaryRequest &request, unsigned long *startCount)
{
    const int direction = request.direction, frameDelay = request.frameDelay;
    const SampleNumber startSample = request.startSample;
    const unsigned long commandCount = request.commandCount;
    unsigned long frameReference = request.frameReference;
    if (frameReference == kCounterNone) {
        unsigned long latched = 0;
        if (err::Code rc = ReadSyncTime(&latched, nullptr)) {
            PrintError(rc, "GetFrameBoundary: Audio GetSyncTime");
            return rc;
        }
        frameReference = latched;
    }
    const EngineContext *view = EngineContext::Current();
    const int code = view ? view->SyncTimecodeRate() : 0;
    const unsigned long rate = view ? view->SampleRate() : 48000;
    const double frameLength =
        double(SMPTE(0, 0, 0, 1, 0, code).GetExactSample(rate) - SMPTE(0, 0, 0, 0, 0, code).GetExactSample(rate));

    if (commandCount != kCounterNone) {
        const long distance = SubtractCounters(commandCount, frameReference);
        if (std::labs(distance) > 0xFFFFF) {
            Printf("GetFrameBoundary: ERROR: latchDistance=%08x too large (frame reference=%08x, command count=%08x)\n",
                   unsigned(distance), unsigned(frameReference), unsigned(commandCount));
            return kFrameReferenceTooFar;
        }
        const double frames = double(distance) / frameLength;
        const double remainder = (frames - std::trunc(frames)) * frameLength;
        double adjusted = remainder;
        if (remainder < 0)
            adjusted = remainder + frameLength;
        else if (remainder > 0.95 * frameLength)
            adjusted = remainder - frameLength;
        const long adjustment = long(adjusted);
        const unsigned long was = frameReference;
        frameReference = (unsigned long)SubtractCounters(commandCount, (unsigned long)adjustment) & 0xFFFFFF;
        Printf("GetFrameBoundary: Command count=%08x is %xh frames, %08x samples from frame (adjust by %08x)\n",
               unsigned(commandCount), unsigned(long(frames)), unsigned(long(remainder)), unsigned(adjustment));
        Printf("                  New frame reference=%08x (was %08x)\n", unsigned(frameReference), unsigned(was));
    }

    const long long start = (long long)startSample.Unbias();
    SMPTE boundary(code, rate, start, 0);
    const int subframes = boundary.GetSubFrames();
    boundary.SetSubFrames(0);
    long long distance;
    if (direction == 0) {
        if (subframes != 0)
            boundary.IncFrame();
        distance = boundary.GetSample(rate) - start;
    } else {
        distance = start - boundary.GetSample(rate);
    }
    const long long offset = distance + (long long)(double(frameDelay) * frameLength);
    const unsigned long count = (unsigned long)AddCounters(frameReference, (unsigned long)offset) & 0xFFFFFF;
    if (startCount)
        *startCount = count;
    Printf("GetFrameBoundary: Start sample=%09llx, frame boundary=%09llx\n", start, boundary.GetSample(rate));
    Printf("                  Distance is %09llx (plus %d frame delay)\n", distance, frameDelay);
    Printf("                  Start count = %08x (adjust frame reference=%08x by %08x)\n", unsigned(count),
           unsigned(frameReference), unsigned(offset));
    return err::NoError;
}

long long RealRI8B::SaveStateMicroSecs() const { return 2000000; }

err::Code RealRI8B::Reload(PhysicalChannelMask mask)
{
    int playback = PlaybackTracks();
    if (playback > kTracks)
        playback = kTracks;
    for (int t = 0; t < playback; ++t)
        if (mask.Track(t) && IsValidTrack(t))
            playStreams[t].Reload();
    return err::NoError;
}

err::Code RealRI8B::SetRegionList(int track, ::RegionList *list)
{
    (void)RI8::SetRegionList(track, list);  // the base keeps the books: NoError
    if (track >= 0 && track < kTracks)
        playStreams[track].RegionList(list);
    return err::NoError;
}

err::Code RealRI8B::SendMorePlaylists(int track, const Playlist *entries, int count)
{
    if (track < 0 || track >= kTracks || !entries)
        return err::NoError;
    bool audible = false;
    for (int i = 0; i < Playlist::NumPlaylists(); ++i)
        audible = audible || !entries[i].IsSilent();
    if (audible && !playChannelsMask.Track(track)) {
        playChannelsMask.SetTrack(track);
        if (theStorage && theAudio) {
            err::Code rc = theStorage->AssignChannels(playChannelsMask & ~muteTracks.Load(), theAudio->RecordTracks(),
                                                      autoPunchInSample.Load() != -1 ? 1 : 0);
            if (rc != 0)
                PrintError(rc, "Storage AssignChannels for MorePlaylists");
        }
    }
    err::Code rc = theStorage ? theStorage->MorePlaylists((unsigned char)track, entries, count) : err::NoError;
    if (rc != 0)
        PrintError(rc, "Storage MorePlaylists");
    return rc;
}

err::Code RealRI8B::SendMoreClusters(int group, const ClusterID *clusters, int count)
{
    err::Code rc = theStorage ? theStorage->MoreClusters((unsigned char)group, clusters, count) : err::NoError;
    if (rc != 0)
        PrintError(rc, "Storage MoreClusters");
    return rc;
}

err::Code RealRI8B::CuePlayStream(int track, unsigned char index, unsigned long offset)
{
    err::Code rc = theStorage ? theStorage->Cue((unsigned char)track, index, offset) : err::NoError;
    if (rc != 0) {
        char text[80];
        snprintf(text, sizeof text, "Storage Cue( track=%02xH, index=%02xH, offset=%06lxH )", unsigned(track),
                 unsigned(index), offset);
        PrintError(rc, text);
    }
    return rc;
}

err::Code RealRI8B::SlipPlayStream(int track, SampleNumber amount)
{
    if (track >= 0 && track < kTracks)
        playStreams[track].Slip(int((long long)amount & 0xFFFFFFFF));
    return err::NoError;
}

err::Code RealRI8B::SeamlessCycle(SampleNumber start, SampleNumber end)
{
    const int on = !start.IsInvalid() && !end.IsInvalid() ? 1 : 0;
    M_SeamlessCycleFlag = on;
    if (on) {
        long long moved = ((long long)end & ~63LL) | ((long long)start & 63);
        if (moved != (long long)end) {
            Printf("***SeamlessCycle: Adjust end sample from %09llx to %09llx\n", (long long)end, moved);
            end = SampleNumber(moved);
        }
    }
    int stillSent = 0;
    int playback = PlaybackTracks();
    if (playback > kTracks)
        playback = kTracks;
    for (int t = 0; t < playback; ++t)
        if (IsValidAudioTrack(t))
            stillSent |= playStreams[t].Cycle(on, start, end);
    if (theAudio) {
        if (err::Code rc = theAudio->SeamlessCycle(start, end)) {
            char text[96];
            snprintf(text, sizeof text, "Audio SeamlessCycle( cycleStartSample=%09llxH, cycleEndSample=%09llxH )",
                     (long long)start, (long long)end);
            PrintError(rc, text);
            return err::Failed;
        }
    }
    return stillSent ? kWrapStillSent : err::NoError;
}

int RealRI8B::OpenRecordStreams()
{
    int open = 0;
    for (const RecordStream &stream : recordStreams)
        open += stream.IsOpen() ? 1 : 0;
    return open;
}

bool RealRI8B::IsRecordingInto(FileID file)
{
    for (const RecordStream &stream : recordStreams)
        if (stream.IsOpen() && stream.Fid().ID() == file.ID())
            return true;
    return false;
}

void RealRI8B::SetSMPTEOut(SampleNumber sample)
{
    const long long s = (long long)sample;
    const EngineContext *view = EngineContext::Current();
    const long long cur = (long long)(view ? view->CurSample() : CurSample());
    const bool ahead = curDirection == 1 ? s > cur : s < cur;
    if (!(ahead || s == -1 || s == -2) || !theAudio)
        return;
    if (err::Code rc = theAudio->StartSMPTEOut(sample))
        PrintError(rc, "Audio StartSMPTEOut");
}
