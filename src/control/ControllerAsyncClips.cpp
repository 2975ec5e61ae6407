// Controller: asynchronous clips and the synchronous tracks. Every slip
// here is a pending slip (AddSlip) that SlipAudio hands to the engine,
// except the reset, which slips the engine's play streams back at once.
#include <cstdint>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/AsyncClipArray.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"

namespace {

// A difference of positions as the 32-bit slip the engine takes.
int Slip32(long long samples) { return int(uint32_t(uint64_t(samples))); }
// Adding as unsigned makes a running total wrap modulo 2^32, where adding two ints past the range
// would be undefined behaviour.
int Add32(int a, int b) { return int(uint32_t(a) + uint32_t(b)); }

// One 24-track word of a mask for the logs: word 0 holds tracks 1 to 24, and the 24 bits kept fit
// the six hex digits of %06lx.
unsigned long Word(PhysicalChannelMask mask, int i) { return mask.Mask(i) & 0xFFFFFF; }

bool AsyncSong(const Song *song) { return song && song->AsynchronousPlayback(); }

}  // namespace

// ---- state and reads -------------------------------------------------------------

SampleNumber Controller::ClipEndSample(int track) const
{
    if (!IsTrackNumber(track))
        return SampleNumber::Invalid();
    return SampleNumber(clipEnds[track].load(std::memory_order_relaxed));
}

// The cue time counts tenths of a second: at 48000 Hz a setting of 5 gives 48000 * 5 / 10 = 24000
// samples. The product is formed in 64 bits before it is narrowed.
int Controller::AsyncCueSamples() const { return int((long long)SampleRate() * Prefs()->AsyncCueTime() / 10); }

int Controller::AsyncClip(int track) const
{
    // The clip mask is kept by physical track while the caller passes a logical one, so the mask
    // is converted before the bit is tested.
    return IsTrackNumber(track) ? Physical2LogicalMask(AsyncClipMask()).Track(track) : 0;
}

// Returns 0 when the logical track has no clip, 1 when a clip is on but its end or the engine is
// not available, and otherwise the samples left. With the end at 224000 and the engine at 200000
// that is 24000. Past the end the value turns negative, so it is nonzero although the clip has run
// out; the track's mask bit, not the position, marks a clip as stopped.
int Controller::AsyncClipPlaying(int track) const
{
    if (!AsyncSong(Song()) || !AsyncClip(track))
        return 0;
    // clipEnds is indexed by physical track, so the first physical track of the logical one stands
    // for the whole.
    const SampleNumber end = ClipEndSample(track * PhysicalTracksPerLogicalTrack(0));
    if (end.IsInvalid() || !theRI8)
        return 1;
    return Slip32(end.Sample() - theRI8->CurSample().Sample());
}

// Works out the offline mask afresh from two pieces of state: with a valid SyncStopSample each
// track without a clip goes offline, with an invalid one the mask is empty and the tracks come
// back. Callers must therefore update SyncStopSample and the clip mask before calling this.
err::Code Controller::SetOfflineTracks()
{
    if (!AsyncSong(song))
        return err::NoError;
    PhysicalChannelMask offline;
    if (!SyncStopSample().IsInvalid())
        offline = PhysicalChannelMask::AllTracks() & ~AsyncClipMask();
    RTXDebug::Printf("   Offline tracks = %06lx\n", Word(offline, 0));
    OfflineMask(offline);
    return theAudio ? theAudio->SlipAndCue(offline, SampleNumber::Invalid()) : err::NoError;
}

// ---- starting and stopping clips ---------------------------------------------------

namespace {

// The clips an array asks for, by physical track (-1: none). Entries come
// from outside (show control, the trigger dialog): a track or clip out of
// range is skipped with a log line before anything is indexed by it.
struct ClipRequest {
    PhysicalChannelMask tracks;
    // Holds a zero-based clip number for the tracks set in the mask above, and -1 elsewhere.
    int clip[48];
};

ClipRequest ReadClipArray(const AsyncClipArray &clips, int perTrack, int logicalTracks)
{
    ClipRequest request;
    for (int &c : request.clip)
        c = -1;
    // Reading ends at the first invalid slot, so entries behind a gap are not seen. When two slots
    // name the same track, the later one wins.
    for (int slot = 0; slot < AsyncClipArray::kSlots && !clips.IsInvalid(slot); ++slot) {
        const int track = clips.Track(slot) - 1;
        const int clip = clips.Clip(slot) - 1;
        RTXDebug::Printf("AsyncPlayback: Start Track %d Clip %d\n", track + 1, clip + 1);
        if (track < 0 || track >= logicalTracks || clip < 0 || clip >= Controller::kAsyncClips) {
            RTXDebug::Printf("   Track or clip out of range: skipped\n");
            continue;
        }
        for (int k = 0; k < perTrack; ++k) {
            // Entries count from 1 and the indices from 0. With two physical tracks per logical
            // track, an entry for track 3 becomes index 2 and fills physical indices 4 and 5.
            const int t = perTrack * track + k;
            if (t < 48) {
                request.tracks.SetTrack(t);
                request.clip[t] = clip;
            }
        }
    }
    return request;
}

}  // namespace

// Starts one clip on a physical track: the track is slipped so that the
// clip's first sample plays one cue time after the engine's position. A
// second clip on the track slips it by the difference only. False when
// the table has no such clip.
bool Controller::StartClipOnTrack(int t, int clip, SampleNumber cur, int cueSamples)
{
    const SampleNumber start = AsyncClipStart(t, clip);
    const SampleNumber end = AsyncClipEnd(t, clip);
    // A zero start or end marks an empty table entry. An invalid end is accepted: the clip starts
    // with an unknown end, and AsyncClipPlaying then reports 1 instead of a sample count.
    if (start.Sample() == 0 || end.Sample() == 0 || start.IsInvalid()) {
        RTXDebug::Printf("   No such clip on this track!\n");
        return false;
    }
    // Taking off the slip already in force leaves the cumulative slip at start - cur - cue. With
    // start 500000, cur 100000 and cue 24000 the first slip is 376000, so at engine position
    // 124000 the track plays 500000. A second clip starting at 700000, asked for at 200000, adds
    // only 100000.
    const int slip = Slip32(start.Sample() - asyncSlipSamples[t] - cur.Sample() - cueSamples);
    asyncSlipSamples[t] = Add32(asyncSlipSamples[t], slip);
    // The clip plays and ends where it does even when it needs no new slip.
    const SampleNumber endsAt = end.IsInvalid() ? end : SampleNumber(end.Sample() - asyncSlipSamples[t]);
    // The end is kept as an engine position: a clip ending at 600000 on a track slipped by 376000
    // ends when the engine reaches 224000.
    clipEnds[t].store(endsAt.Sample(), std::memory_order_relaxed);
    PhysicalChannelMask mask = AsyncClipMask();
    mask.SetTrack(t);
    asyncClipMask.store(mask, std::memory_order_relaxed);
    if (slip != 0) {
        RTXSemaphoreBlock hold(slipSemaphore.get());
        RTXDebug::Printf("   Clip will end at Sample=%09llx (Cur=%09llx)\n", (long long)endsAt, (long long)cur);
        RTXDebug::Printf("   Slip %d samples (cumulative %d)\n", slip, asyncSlipSamples[t]);
        AddSlip(t, slip);
    }
    return true;
}

err::Code Controller::DoStartAsynchronousClip(AsyncClipArray *clips)
{
    if (!theRI8)
        return NoEngine("DoStartAsynchronousClip");
    // Any other state, recording included, refuses the request before a track is slipped.
    if (State() != Stopped && State() != Playing) {
        RTXDebug::Printf("AsyncPlayback: State is not PAUSE or PLAY--can't play clip!\n");
        return err::Failed;
    }
    if (!clips) {
        RTXDebug::Printf("AsyncPlayback: no clip list\n");
        return err::Failed;
    }
    const ClipRequest request = ReadClipArray(*clips, PhysicalTracksPerLogicalTrack(0), NumLogicalTracks(0));
    const SampleNumber cur = theRI8->CurSample();
    const int cueSamples = AsyncCueSamples();
    bool started = false;
    for (int t = 0; t < 48; ++t)
        if (request.tracks.Track(t) && StartClipOnTrack(t, request.clip[t], cur, cueSamples))
            started = true;
    // When no requested clip exists in the table, the transport and the synchronous tracks are
    // left as they were, and this is not reported as an error.
    if (!started)
        return err::NoError;
    // While playing, the transport needs no start. The offline mask is still recomputed, because a
    // track that has just received a clip must not stay offline if the synchronous tracks were
    // stopped earlier.
    if (State() != Stopped) {
        PrintError(SetOfflineTracks(), "SetOfflineTracks");
        return err::NoError;
    }
    // Stopped: the synchronous tracks stay where they are (offline) while
    // the transport starts for the clips.
    SyncStopSample(cur);
    RTXDebug::Printf("   Synchronous tracks stopped at %09llx\n", (long long)cur);
    // Has to follow the setting of SyncStopSample, which it reads, and come before DoPlay, so that
    // the synchronous tracks are already offline when the transport rolls.
    PrintError(SetOfflineTracks(), "SetOfflineTracks");
    // The chase flag is noted before DoPlay, so that it can be switched on again below if it was
    // lost while starting to play.
    const int chased = SlaveChaseFlag();
    // Raised only around this one DoPlay call and lowered before its result is looked at, so a
    // failed start does not leave it set.
    reallyPlayIMeanIt = 1;
    const err::Code played = DoPlay(1, 0xFFFFFFFF);
    reallyPlayIMeanIt = 0;
    PrintError(played, "DoPlay");
    if (chased && !SlaveChaseFlag())
        PrintError(DoQuickSlaveChaseFlag(1), "DoQuickSlaveChaseFlag");
    return err::NoError;
}

err::Code Controller::DoStopAsynchronousClip(PhysicalChannelMask *tracks)
{
    if (!tracks) {
        RTXDebug::Printf("AsyncPlayback: no track mask\n");
        return err::Failed;
    }
    // Used only in the log line below; stopping does not depend on the position.
    const SampleNumber cur = theRI8 ? theRI8->CurSample() : CurSample();
    for (int t = 0; t < 48; ++t) {
        if (!tracks->Track(t))
            continue;
        PhysicalChannelMask mask = AsyncClipMask();
        if (!mask.Track(t)) {
            RTXDebug::Printf("AsyncPlayback: No clip playing on track %d!\n", t + 1);
            continue;
        }
        RTXDebug::Printf("AsyncPlayback: Stop Track %d\n", t + 1);
        // The opposite of the whole cumulative slip puts the track back in its unslipped place: a
        // total of 376000 gives a slip of -376000.
        const int slip = Slip32(-(long long)asyncSlipSamples[t]);
        asyncSlipSamples[t] = 0;
        if (slip != 0) {
            RTXSemaphoreBlock hold(slipSemaphore.get());
            RTXDebug::Printf("   Clip ends at Sample=%09llx (Cur=%09llx)\n", (long long)ClipEndSample(t),
                             (long long)cur);
            RTXDebug::Printf("   Slip %d samples\n", slip);
            AddSlip(t, slip);
        }
        // Cleared only after the log line above has read the old end.
        clipEnds[t].store(SampleNumber::Invalid().Sample(), std::memory_order_relaxed);
        mask.ClearTrack(t);
        asyncClipMask.store(mask, std::memory_order_relaxed);
    }
    // If the synchronous tracks are stopped, the tracks that just lost their clips join them
    // offline.
    PrintError(SetOfflineTracks(), "SetOfflineTracks");
    return err::NoError;
}

// ---- the synchronous tracks -------------------------------------------------------

bool Controller::StopSynchronousTracks(SampleNumber at)
{
    // False means that no clip is on and nothing was changed.
    if (AsyncClipMask().IsZero())
        return false;
    // The stop point is stored without the group's slip: a stop at 300000 with a cumulative slip
    // of 50000 is kept as 250000. An invalid position keeps an earlier stop point, and takes the
    // engine's position only if there is none.
    if (!at.IsInvalid())
        SyncStopSample(SampleNumber(at.Sample() - SyncSlipSamples().Sample()));
    else if (SyncStopSample().IsInvalid() && theRI8)
        SyncStopSample(theRI8->CurSample());
    RTXDebug::Printf("   Synchronous tracks stopped at %09llx\n", (long long)SyncStopSample());
    PrintError(SetOfflineTracks(), "SetOfflineTracks");
    return true;
}

// Slips the valid tracks that carry no clip and returns their mask. The amount is recorded twice:
// per track, so that each slip can be undone, and once for the group in SyncSlipSamples, which the
// stop, chase and reset calculations use.
PhysicalChannelMask Controller::SlipSynchronousTracks(int amount)
{
    const PhysicalChannelMask synchronous = Logical2PhysicalMask(ValidTracks()) & ~AsyncClipMask();
    for (int t = 0; t < 48; ++t) {
        if (!synchronous.Track(t))
            continue;
        RTXSemaphoreBlock hold(slipSemaphore.get());
        asyncSlipSamples[t] = Add32(asyncSlipSamples[t], amount);
        AddSlip(t, amount);
    }
    SyncSlipSamples(SampleNumber(SyncSlipSamples().Sample() + amount));
    return synchronous;
}

bool Controller::StartSynchronousTracks()
{
    const SampleNumber stop = SyncStopSample();
    if (AsyncClipMask().IsZero() || stop.IsInvalid() || !theRI8)
        return false;
    const SampleNumber cur = theRI8->CurSample();
    // The tracks resume one cue time from now, where they stopped. With stop 250000, group slip
    // 50000, cur 400000 and cue 24000 the slip is -174000 and the group total -124000, so at
    // engine position 424000 they play 300000.
    const int slip = Slip32(stop.Sample() - cur.Sample() - AsyncCueSamples());
    SyncStopSample(SampleNumber::Invalid());
    const PhysicalChannelMask synchronous = SlipSynchronousTracks(slip);
    RTXDebug::Printf("   Synchronous tracks started at %09llx: %06lx %06lx\n", (long long)cur, Word(synchronous, 1),
                     Word(synchronous, 0));
    RTXDebug::Printf("   (Slipped by %d samples)\n", slip);
    return true;
}

bool Controller::ChaseSynchronousTracks(int, unsigned long startCounter, SampleNumber cue)
{
    if (AsyncClipMask().IsZero() || cue.IsInvalid() || !theRI8)
        return false;
    // Preset with the engine's position, a usable value should the hardware read below fail, since
    // its error is only printed.
    SampleNumber hardware = theRI8->CurSample();
    unsigned long counter = 0;
    long long sysTime = 0;
    PrintError(theRI8->GetHardwareSample(&hardware, &counter, &sysTime, 0), "Engine GetHardwareSample");
    RTXDebug::Printf("ChaseSynchronouseTracks: cueSample= %09llx  startCount = %08lx\n", (long long)cue, startCounter);
    RTXDebug::Printf("***CurrentSample = %09llx  counter = %08lx\n", (long long)hardware, counter);
    // The counters are 24 bits wide: their signed difference says how far
    // the master is from the cue, across a wrap of the counter too.
    const long ahead = RI8::SubtractCounters(startCounter, counter);
    const SampleNumber master = theRI8->SubtractOffset(cue, SampleNumber(ahead));
    const SampleNumber cur = theRI8->CurSample();
    // Makes the group total master - cur, so the tracks play the master's position right away,
    // with no cue time added as in StartSynchronousTracks. With master 800000, cur 600000 and an
    // old total of 50000 the slip is 150000 and the new total 200000.
    const int slip = Slip32(master.Sample() - SyncSlipSamples().Sample() - cur.Sample());
    RTXDebug::Printf("***RIGHT NOW: H/W is at %09llx, SMPTE is at %09llx, so slip by %d\n", (long long)cur,
                     (long long)master, slip);
    SyncStopSample(SampleNumber::Invalid());
    const PhysicalChannelMask synchronous = SlipSynchronousTracks(slip);
    RTXDebug::Printf("   Synchronous tracks chasing at %09llx: %06lx %06lx\n", (long long)cur, Word(synchronous, 1),
                     Word(synchronous, 0));
    RTXDebug::Printf("   (Slipped by %d samples)\n", slip);
    theRI8->StartSMPTEOut();
    return true;
}

err::Code Controller::ResetSynchronousTracks()
{
    bool changed = false;
    for (int t = 0; t < 48; ++t) {
        if (asyncSlipSamples[t] == 0)
            continue;
        const int undo = Slip32(-(long long)asyncSlipSamples[t]);
        {
            // The inner block releases the semaphore before the engine call below.
            RTXSemaphoreBlock hold(slipSemaphore.get());
            RTXDebug::Printf("***Undo slip for Track %d = %d\n", t, undo);
            asyncSlipSamples[t] = 0;
            if (song)
                song->SlipSample(t, Add32(song->SlipSample(t), undo));
        }
        if (theRI8)
            PrintError(theRI8->SlipPlayStream(t, SampleNumber(undo)), "Engine SlipPlayStream");
        changed = true;
    }
    if (changed)
        PrintError(DoDirtyState(1), "DoDirtyState");
    // Both values are copied here because they are cleared below, before the cue that depends on
    // them.
    const SampleNumber cumulative = SyncSlipSamples();
    const SampleNumber stop = SyncStopSample();
    if (cumulative.Sample() == 0 && stop.IsInvalid())
        return err::NoError;
    const SampleNumber at = !stop.IsInvalid() ? stop : theRI8 ? theRI8->CurSample() : CurSample();
    // Adding the group slip turns the engine position back into the place the listener heard:
    // 250000 with a slip of 50000 recues to 300000.
    const SampleNumber target(at.Sample() + cumulative.Sample());
    RTXDebug::Printf("   STOP: Stopped at %09llx  Cumulative slip = %lld\n", (long long)at, (long long)cumulative);
    RTXDebug::Printf("   Synchronous tracks recued to %09llx\n", (long long)target);
    SyncSlipSamples(SampleNumber(0));
    SyncStopSample(SampleNumber::Invalid());
    // With the stop point just cleared this yields an empty offline mask, so the tracks are back
    // before the engine is cued.
    PrintError(SetOfflineTracks(), "SetOfflineTracks");
    if (theRI8)
        PrintError(theRI8->Cue(target), "Engine Cue");
    return err::NoError;
}

// ---- stress test and seamless tracks ------------------------------------------------

namespace {

// The engine recomputes its channels per disk and the play position is
// reloaded where it stands.
err::Code ReloadChannels(Controller &c)
{
    // The engine pointer is used without a test, so callers must check it first, as both below do.
    // A failed reload of the position is printed but not returned.
    theRI8->SetChannelsPerDisk();
    SampleNumber cur = c.CurSample();
    PrintError(c.DoGotoSample(&cur, 0), "DoGotoSample");
    return err::NoError;
}

}  // namespace

err::Code Controller::DoStressTest(int on)
{
    if (!theRI8)
        return NoEngine("DoStressTest");
    MORVA_stressFlag = on;
    return ReloadChannels(*this);
}

err::Code Controller::DoSeamlessTracks(int tracks)
{
    if (!theRI8)
        return NoEngine("DoSeamlessTracks");
    MORVA_seemlessTracks = tracks;
    return ReloadChannels(*this);
}
