// The engine's slice that locates by waveforms: the next or previous place
// where audible material starts or ends on the searched tracks, judged from
// the overview levels of the regions, and the per-track clip lists built
// from the audible stretches.
//
// Positions here are biased timeline samples, as the region lists hold
// them; the overview cache takes unbiased ones. Every walk is bounded:
// a step that does not move the position ends the search, so levels that
// contradict the region lists cannot hold a caller in a loop.
//
// The searches read the song's region lists and the cache on the calling
// task (the controller or the dialog manager) and take no lock.
#include <algorithm>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/RTXDebug.h"

Shared<int> SLIP_asyncPlaybackTrack{-1};

namespace {

constexpr int kMaxClips = 99;

SampleNumber Min(SampleNumber a, SampleNumber b) { return (long long)a < (long long)b ? a : b; }
SampleNumber Max(SampleNumber a, SampleNumber b) { return (long long)a > (long long)b ? a : b; }
SampleNumber Plus(SampleNumber s, long long n) { return SampleNumber((long long)s + n); }

// The cache's forward or backward search for audible or silent levels
// within a region, from `at` towards `limit`; the hit, biased, lies
// between them.
bool FindIn(SampleNumber at, int track, bool forward, SampleNumber limit, bool audible, SampleNumber *hit)
{
    if (!waveFormCache)
        return audible;
    SampleNumber p = at.Unbias();
    const bool found = audible ? waveFormCache->FindAudible(&p, track, forward ? 1 : 0, limit.Unbias())
                               : waveFormCache->FindSilence(&p, track, forward ? 1 : 0, limit.Unbias());
    if (!found)
        return false;
    const SampleNumber biased = p.Bias();
    if (forward ? (long long)biased > (long long)limit : (long long)biased < (long long)limit)
        return false;
    *hit = forward ? Max(biased, at) : Min(biased, at);
    return true;
}

int AsyncTrack()
{
    const int t = SLIP_asyncPlaybackTrack.Load();
    return t >= 0 && t < RI8::kTracks ? t : -1;
}

}  // namespace

int RI8::IsValidWavesTrack(int track) const
{
    if (!ValidTrack(track))
        return 0;
    const bool cached = !waveFormCache || waveFormCache->IsValidWaveTrack(track);
    const int async = AsyncTrack();
    if (async >= 0)
        return track == async && cached ? 1 : 0;
    if (theController && theController->TrackSoloFlag())
        return theController->Solo(track);
    return cached ? 1 : 0;
}

bool RI8::SearchedTrack(int track) const { return IsValidWavesTrack(track) && RegionList(track); }

bool RI8::AudibleOn(int track, SampleNumber sample) const
{
    const ::RegionList *list = RegionList(track);
    if (!list || !list->FindRegion(sample))
        return false;
    return !waveFormCache || waveFormCache->IsAudible(sample.Unbias(), track);
}

int RI8::IsAudibleWavesSample(SampleNumber sample) const
{
    for (int t = 0; t < kTracks; ++t)
        if (SearchedTrack(t) && AudibleOn(t, sample))
            return 1;
    return 0;
}

// The first audible sample of one track at or after `from`, searched no
// further than `best`; `best` when none comes first.
SampleNumber RI8::NextAudibleOn(int track, SampleNumber from, SampleNumber best) const
{
    const ::RegionList *list = RegionList(track);
    Region *r = nullptr;
    SampleNumber remaining;
    void *next = nullptr;
    SampleNumber pos = from;
    int more = list->InitFwdRegion(pos, &r, &remaining, &next);
    while (more && (long long)pos < (long long)best) {
        if (r) {
            SampleNumber hit;
            if (FindIn(pos, track, true, r->EndSample(), true, &hit))
                return Min(best, hit);
            pos = Plus(r->EndSample(), 1);
        } else {
            if ((long long)remaining <= 0)
                break;
            pos = Plus(pos, (long long)remaining);
        }
        more = list->FwdRegion(pos, next, &r, &remaining, &next);
    }
    return best;
}

// The last audible sample of one track at or before `from`, searched no
// further back than `best`; `best` when none lies after it.
SampleNumber RI8::PrevAudibleOn(int track, SampleNumber from, SampleNumber best) const
{
    const ::RegionList *list = RegionList(track);
    Region *r = nullptr;
    SampleNumber remaining;
    void *next = nullptr;
    SampleNumber pos = from;
    int more = list->InitBwdRegion(pos, &r, &remaining, &next);
    while (more && (long long)pos >= (long long)best) {
        if (r) {
            SampleNumber hit;
            if (FindIn(pos, track, false, r->StartSample(), true, &hit))
                return Max(best, hit);
            pos = Plus(r->StartSample(), -1);
        } else {
            if ((long long)remaining <= 0)
                break;
            pos = Plus(pos, -(long long)remaining);
        }
        more = list->BwdRegion(pos, next, &r, &remaining, &next);
    }
    return best;
}

SampleNumber RI8::CueNextStart(SampleNumber from) const
{
    SampleNumber best = LastValidSample();
    for (int t = 0; t < kTracks; ++t)
        if (SearchedTrack(t))
            best = NextAudibleOn(t, from, best);
    return best;
}

SampleNumber RI8::CuePrevEnd(SampleNumber from) const
{
    SampleNumber best = FirstValidSample();
    for (int t = 0; t < kTracks; ++t)
        if (SearchedTrack(t))
            best = PrevAudibleOn(t, from, best);
    return Plus(Max(best, Plus(FirstValidSample(), -1)), 1);
}

// Moves the candidate over the audible stretch of one track that holds it,
// through adjoining audible regions: forwards to its first silent sample,
// backwards to the sample before its first audible one.
SampleNumber RI8::StretchEdgeOn(int track, SampleNumber candidate, bool forward) const
{
    const ::RegionList *list = RegionList(track);
    Region *r = nullptr;
    SampleNumber remaining;
    void *next = nullptr;
    int more = forward ? list->InitFwdRegion(candidate, &r, &remaining, &next)
                       : list->InitBwdRegion(candidate, &r, &remaining, &next);
    while (more && r && AudibleOn(track, candidate)) {
        SampleNumber hit;
        const SampleNumber edge = forward ? r->EndSample() : r->StartSample();
        if (FindIn(candidate, track, forward, edge, false, &hit))
            return forward ? Max(candidate, hit) : Min(candidate, hit);
        candidate = forward ? Max(candidate, Plus(edge, 1)) : Min(candidate, Plus(edge, -1));
        more = forward ? list->FwdRegion(candidate, next, &r, &remaining, &next)
                       : list->BwdRegion(candidate, next, &r, &remaining, &next);
    }
    return candidate;
}

// Visits the tracks round-robin while some searched track is audible at
// the candidate and the candidate lies inside the timeline. A whole round
// that does not move the candidate ends the walk.
SampleNumber RI8::WalkStretch(SampleNumber from, bool forward) const
{
    SampleNumber candidate = from;
    int track = 0;
    int still = 0;
    auto inside = [&] {
        return forward ? (long long)candidate < (long long)LastValidSample()
                       : (long long)candidate > (long long)FirstValidSample();
    };
    while (inside() && IsAudibleWavesSample(candidate) && still < kTracks) {
        const SampleNumber before = candidate;
        if (SearchedTrack(track) && AudibleOn(track, candidate))
            candidate = StretchEdgeOn(track, candidate, forward);
        still = (long long)candidate == (long long)before ? still + 1 : 0;
        track = (track + 1) % kTracks;
    }
    return candidate;
}

SampleNumber RI8::CueNextEnd(SampleNumber from) const
{
    // A stretch that lasts past the timeline's end ends there.
    const SampleNumber candidate = WalkStretch(from, true);
    return (long long)candidate == (long long)from ? LastValidSample() : Min(candidate, LastValidSample());
}

SampleNumber RI8::CuePrevStart(SampleNumber from) const
{
    const SampleNumber candidate = WalkStretch(from, false);
    if ((long long)candidate == (long long)from || (long long)candidate < (long long)FirstValidSample())
        return FirstValidSample();
    return Plus(candidate, 1);
}

SampleNumber RI8::SearchWavesForwards(SampleNumber sample, int acceptHere) const
{
    if (!IsAudibleWavesSample(sample))
        return CueNextStart(sample);
    return acceptHere ? sample : CueNextEnd(sample);
}

SampleNumber RI8::SearchWavesBackwards(SampleNumber sample) const
{
    const SampleNumber before = Plus(sample, -1);
    const SampleNumber p = theAudio ? theAudio->CueBoundary(before, 0) : before;
    return IsAudibleWavesSample(p) ? CuePrevStart(p) : CuePrevEnd(p);
}

void RI8::CreateClipArray()
{
    for (int t = 0; t < kTracks; ++t) {
        SLIP_asyncPlaybackTrack = t;
        CreateTrackClips(t);
    }
    SLIP_asyncPlaybackTrack = -1;
}

// Alternate positions of the forward search are a clip's start and end.
void RI8::CreateTrackClips(int track)
{
    const SampleNumber last = LastValidSample();
    SampleNumber pos = SearchWavesForwards(FirstValidSample(), 1);
    SampleNumber start;
    bool atStart = true;
    int clips = 0;
    while ((long long)pos < (long long)last) {
        if (atStart) {
            start = pos;
        } else {
            if (theController)
                theController->AddAsyncClip(track, clips, start, pos);
            Printf("Track %02d: Clip[ %d ] START = %09llx\n", track, clips, (long long)start);
            Printf("Track %02d: Clip[ %d ] END = %09llx\n", track, clips, (long long)pos);
            if (++clips >= kMaxClips)
                return;
        }
        atStart = !atStart;
        const SampleNumber next = SearchWavesForwards(pos, 0);
        if ((long long)next <= (long long)pos)
            return;
        pos = next;
    }
}
