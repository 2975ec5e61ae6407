/*
 * Turns the overlap of an incoming and an outgoing region list into new fade files whose regions
 * go into one of the song's lists. The static Munge builds a Fade, whose constructor fixes the
 * span and makes two streams over the lists, and then runs the render loop. A pass of the loop
 * lets both streams describe one fade cluster, adds the finished region, opens the next file and
 * computes the next fade size. NewFadeFile, NextFadeCluster and AddFade share the open file, its
 * region and the counters, and depend on being called in that order. When the render reaches a
 * second seam, SwitchAll exchanges the streams and the same loop carries on.
 */
#include "model/Fade.h"

#include <new>
#include <utility>

#include "audio/Audio.h"
#include "audio/Playlist.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "model/FadeStream.h"
#include "model/FadeSupport.h"
#include "model/FileMap.h"
#include "model/Munge.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

using namespace fade_support;

namespace {

// Works in signed arithmetic so that a negative n steps back, as in Plus(start, -1).
SampleNumber Plus(SampleNumber s, long long n) { return SampleNumber((long long)s + n); }

// The first (later-first) of two positions that is valid.
SampleNumber EarlierValid(SampleNumber a, SampleNumber b)
{
    // Invalid positions are sorted out before the comparison, so they never take part in it. If
    // both are invalid, the result is invalid too.
    if (a.IsInvalid())
        return b;
    if (b.IsInvalid())
        return a;
    return a < b ? a : b;
}

// Where FindInStart and FindOutStart look forward when the backward scan
// found nothing: past a gap, or the second seam when it comes first.
SampleNumber LookForward(const RegionList *list, SampleNumber result, SampleNumber switchStart)
{
    Region *r = nullptr;
    SampleNumber n = 0;
    void *p = nullptr;
    // With no list, or nothing found ahead, the answer is the second seam, which is itself invalid
    // when there is none.
    if (!list || !list->InitFwdRegion(result, &r, &n, &p))
        return switchStart;
    if (r)
        return result;
    // The position lies in a gap of n samples. With result 1000 and n 500, a second seam at 1200
    // gives 1200, while one at 1800 gives the end of the gap, 1500.
    SampleNumber end = Plus(result, (long long)n);
    if (!switchStart.IsInvalid() && switchStart <= end)
        return switchStart;
    return end;
}

// True when the list's region before `at` ends there on a whole cluster of
// its file: nothing of that cluster is left behind for the render to pick
// up. An aligned search would still go back to that cluster's start; the
// incoming list plays only from its fade-in on, so a render begun inside
// such a region (the first seam's own fade cluster, when the second seam is
// rendered apart) would silence it.
bool EndsOnWholeCluster(const RegionList *list, SampleNumber at)
{
    Region *r = nullptr;
    SampleNumber n = 0;
    void *p = nullptr;
    const SampleNumber last = Plus(at, -1);
    if (!list || !list->InitBwdRegion(last, &r, &n, &p) || !r)
        return false;
    // With at = 4096 the region must end at sample 4095, and the cluster that holds 4095 must end
    // there as well. A region that runs on past at, or one cut inside a cluster, fails the test.
    return r->EndSample() == last && r->ClusterEnd(last) == last;
}

}  // namespace

// ---- entry -------------------------------------------------------------------

err::Code Fade::Munge(const FadeSeam &seam, const FadeSeamResult &result)
{
    RTX_ASSERT(!seam.fade.start.IsInvalid());
    RTX_ASSERT(!seam.fade.end.IsInvalid());
    int switched = 0;
    // Gives the render a place to note the switch when the caller passed none. The local outlives
    // the Fade, which is deleted before this function returns.
    FadeSeamResult report = result;
    if (!report.switched)
        report.switched = &switched;
    Fade *fade = new (std::nothrow) Fade(seam, report);
    err::Code rc;
    // The order of the tests matters: an empty case has no streams either, so testing IsValid
    // first would report it as a lack of memory.
    if (!fade)
        rc = err::NoMemory;
    else if (IsEmptyCase(fade))
        rc = err::NoError;
    else if (!IsValid(fade))
        rc = err::NoMemory;
    else
        rc = fade->Munge(seam.markFlag);
    delete fade;
    return rc;
}

// Does not cover prev, which is allocated separately; the member Munge checks that itself.
bool Fade::IsValid(const Fade *fade) { return fade && fade->inStream && fade->outStream; }

bool Fade::IsEmptyCase(const Fade *fade) { return fade && fade->emptyCase && !fade->inStream && !fade->outStream; }

// ---- construction and span ---------------------------------------------------

Fade::Fade(const FadeSeam &seam, const FadeSeamResult &result)
    : track(seam.track), addList(seam.addList), inList(seam.inList), outList(seam.outList), fadeStart(seam.fade.start),
      fadeEnd(seam.fade.end), fadeTime(uint32_t(seam.fade.time)), switchStart(seam.second.start),
      switchEnd(seam.second.end), switchTime(uint32_t(seam.second.time)), startPtr(result.start), endPtr(result.end),
      switchedPtr(result.switched), alignedFlag(seam.alignedFlag), prev(new (std::nothrow) Playlist())
{
    RTXTraceBlock trace(MORVA_mungeDebug);
    // A failed allocation of prev passes quietly here and comes out as err::NoMemory when the
    // member Munge runs.
    if (prev)
        prev->MakeSilent((unsigned long)Spc());
    if (switchedPtr)
        *switchedPtr = 0;
    SampleNumber in = FindInStart(inList, fadeStart, fadeEnd, this->fadeTime, switchStart);
    SampleNumber out = FindOutStart(outList, fadeStart, fadeEnd, this->fadeTime, switchStart);
    SampleNumber start = EarlierValid(in, out);
    // Either the first material found starts right at the second seam, or neither list has any, in
    // which case both searches hand back switchStart itself. Returning before the streams are
    // made, with the flag set, is what IsEmptyCase recognises.
    if (start == switchStart) {
        Printf(MORVA_mungeDebug, "Skipping empty case FS=%09llx FE=%09llx SS=%09llx\n", U(fadeStart), U(fadeEnd),
               U(switchStart));
        emptyCase = true;
        return;
    }
    start = FindTrueStart(start, outList, alignedFlag);
    // When the fade regions go into the incoming list, that list is cut at start too. It gets its
    // own search when the outgoing list yields nothing before start, unless an aligned region
    // already ends there on a whole cluster.
    if (addList == inList) {
        Region *r = nullptr;
        SampleNumber n = 0;
        void *p = nullptr;
        if ((!outList || !outList->InitBwdRegion(Plus(start, -1), &r, &n, &p)) &&
            !(alignedFlag && EndsOnWholeCluster(addList, start)))
            start = FindTrueStart(start, addList, alignedFlag);
    }
    // fadeEnd is inclusive, so it is turned into an exclusive end for EB and back again. Both
    // streams get the same value, which the render loop asserts.
    SampleNumber last = Plus(EB(Plus(fadeEnd, 1), 1), -1);
    FadeStreamSetup side{.track = track,
                         .inputFlag = 1,
                         .fadeStart = fadeStart,
                         .fadeEnd = fadeEnd,
                         .switchStart = switchStart,
                         .switchEnd = switchEnd,
                         .list = inList,
                         .curSample = start,
                         .lastFadedSample = last,
                         .alignedFlag = alignedFlag && addList == outList};
    inStream.reset(new (std::nothrow) FadeStream(side));
    side.inputFlag = 0;
    side.list = outList;
    // The aligned stream is the one whose list does not receive the fade regions. For exactly one
    // to be aligned, as asserted below, addList must be one of the two lists and the lists must
    // differ.
    side.alignedFlag = alignedFlag && addList == inList;
    outStream.reset(new (std::nothrow) FadeStream(side));
    if (alignedFlag && inStream && outStream)
        RTX_ASSERT((inStream->AlignedFlag() || outStream->AlignedFlag()) &&
                   !(inStream->AlignedFlag() && outStream->AlignedFlag()));
}

Fade::~Fade()
{
    fadeAudioFile.reset();
    // AddFade clears fadeRegion before it hands the region on, so this never deletes one that
    // addList owns.
    delete fadeRegion;
}

// Scans backwards from fadeEnd + 1 for where the incoming material starts.
SampleNumber Fade::FindInStart(const RegionList *list, SampleNumber fadeStart, SampleNumber fadeEnd,
                               unsigned long fadeTime, SampleNumber switchStart)
{
    const SampleNumber after = Plus(fadeEnd, 1);
    SampleNumber result = after;
    SampleNumber position = after;
    Region *r = nullptr;
    SampleNumber n = 0;
    void *p = nullptr;
    int more = list ? list->InitBwdRegion(position, &r, &n, &p) : 0;
    // Regions met on the way back move result to their own start, and gaps leave it alone. With a
    // window of 1000 to 1999, a region starting at 1500 gives 1500; if another before it starts at
    // 800, the result becomes 1000 and the scan ends.
    while (more && position >= fadeStart) {
        if (r) {
            if (r->StartSample() < fadeStart) {
                result = fadeStart;
                break;
            }
            result = r->StartSample();
        }
        position -= (long long)n;
        more = list->BwdRegion(position, p, &r, &n, &p);
    }
    // The value after doubles as the sign that nothing was found. A region that starts exactly
    // there gives the same value, and LookForward then returns it unchanged.
    if (result == after)
        result = LookForward(list, result, switchStart);
    Printf(MORVA_mungeDebug, "FindInStart(%08x): FS=%09llx FE=%09llx FT=%08x SW=%09llx SS=%09llx\n", PtrWord(list),
           U(fadeStart), U(fadeEnd), unsigned(fadeTime), U(switchStart), U(result));
    return result;
}

// As FindInStart, but an outgoing region that starts before the window is
// cut where no fragment shorter than the minimum fill is left before it.
SampleNumber Fade::FindOutStart(const RegionList *list, SampleNumber fadeStart, SampleNumber fadeEnd,
                                unsigned long fadeTime, SampleNumber switchStart)
{
    const SampleNumber after = Plus(fadeEnd, 1);
    // A fade without length does not scan the window: the walk goes on only while position is
    // still at fadeEnd or later.
    const SampleNumber stop = fadeTime != 0 ? fadeStart : fadeEnd;
    const SampleNumber minFill = RegionList::MinSamplesPerCluster();
    SampleNumber result = after;
    SampleNumber position = after;
    Region *r = nullptr;
    SampleNumber n = 0;
    void *p = nullptr;
    int more = list ? list->InitBwdRegion(position, &r, &n, &p) : 0;
    while (more && position >= stop) {
        if (r) {
            const SampleNumber rs = r->StartSample();
            if (rs < fadeStart) {
                result = fadeStart;
                // fadeStart lies in a later cluster of the file than the region's start, so the
                // cut goes to the beginning of that cluster and the clusters before it stay whole.
                if (r->ClusterOffset(fadeStart) != r->ClusterOffset(rs)) {
                    result = r->ClusterStart(fadeStart);
                    break;
                }
                // Both positions share a cluster, so what stays before the cut is fadeStart - rs
                // samples. With a minimum fill of 512 and fadeStart 10000, a region from 9000 is
                // cut at 10000, but one from 9700 would leave 300 samples and is taken in whole
                // from 9700.
                if ((long long)fadeStart - (long long)rs >= (long long)minFill)
                    break;
                result = rs;
            } else {
                result = rs;
            }
        }
        position -= (long long)n;
        more = list->BwdRegion(position, p, &r, &n, &p);
    }
    if (result == after)
        result = LookForward(list, result, switchStart);
    Printf(MORVA_mungeDebug, "FindOutStart(%08x): FS=%09llx FE=%09llx FT=%08x SW=%09llx SS=%09llx\n", PtrWord(list),
           U(fadeStart), U(fadeEnd), unsigned(fadeTime), U(switchStart), U(result));
    return result;
}

// Moves the start back until what lies before it can be played alone: no
// fragment of a cluster shorter than the minimum fill is left behind.
SampleNumber Fade::FindTrueStart(SampleNumber maxStart, const RegionList *list, int alignedFlag)
{
    RTX_ASSERT(!maxStart.IsInvalid());
    const long long minFill = (long long)RegionList::MinSamplesPerCluster();
    SampleNumber start = maxStart;
    // position is the last sample that would stay before the cut; the cases below judge the piece
    // that ends there.
    SampleNumber position = Plus(maxStart, -1);
    Region *r = nullptr;
    SampleNumber n = 0;
    void *p = nullptr;
    int more = list ? list->InitBwdRegion(position, &r, &n, &p) : 0;
    bool done = false;
    while (more && !done) {
        if (r) {
            const SampleNumber rs = r->StartSample();
            // Aligned material is not measured against the minimum fill. The first region met
            // decides the start and ends the search.
            if (alignedFlag) {
                start = r->AudibleClusterStart(position);
                done = true;
            } else if (r->ClusterOffset(position) != r->ClusterOffset(rs)) {
                SampleNumber c = r->ClusterStart(position);
                // The piece left in position's cluster runs from c to position. With a minimum
                // fill of 512 and c = 8192, position 8491 leaves 300 samples, so the cut moves
                // back to 8192; position 8791 leaves 600, so it stays at 8792.
                start = (long long)position - (long long)c + 1 < minFill ? c : Plus(position, 1);
                done = true;
            } else if ((long long)position - (long long)rs + 1 >= minFill) {
                start = Plus(position, 1);
                done = true;
            } else {
                // The whole region is too short to stand alone, so the fade takes it in and the
                // search goes on with what lies before it.
                start = rs;
            }
        } else {
            // Gaps are judged by m, what they hold beyond whole clusters. With 4096 samples per
            // cluster and a minimum fill of 512, a gap of 4396 leaves m = 300, so the start moves
            // back 300 samples and a gap of 4096 remains. A gap of just 300 settles nothing, and
            // the scan goes on past it.
            const long long m = ModSpc((long long)n);
            if (alignedFlag) {
                start = Plus(position, 1 - m);
                done = true;
            } else if (m == 0 || m >= minFill) {
                start = Plus(position, 1);
                done = true;
            } else if ((long long)n > Spc()) {
                start = Plus(position, 1 - m);
                done = true;
            }
        }
        if (done)
            break;
        position -= (long long)n;
        more = list->BwdRegion(position, p, &r, &n, &p);
    }
    // In aligned mode any region or gap ends the loop above, so this is reached only when there
    // was no list or nothing before the start. The start is then moved back to a cluster boundary
    // counted from ZeroBias: with 4096 samples per cluster, a start 10000 past the bias becomes
    // 8192 past it.
    if (!done && alignedFlag) {
        SampleNumber oldStart = start;
        long long offset = ModSpc((long long)start - SampleNumber::ZeroBias());
        start = Plus(position, 1 - offset);
        Printf(MORVA_mungeDebug, "FIND TRUE START FIX: oldStart = %09llx sampleOffset = %08lx startSample = %09llx\n",
               U(oldStart), (unsigned long)offset, U(start));
    }
    Printf(MORVA_mungeDebug, "FindTrueStart(%08x): MS=%09llx SS=%09llx\n", PtrWord(list), U(maxStart), U(start));
    return start;
}

// ---- the render loop -----------------------------------------------------------

void Fade::LogLine(const char *sign, bool withSpan) const
{
    if (!MORVA_mungeDebug)
        return;
    if (withSpan)
        RTXDebug::Printf("Fade(%06x): %s TR%02x IN%p OUT%p ADD%p FS%09llx FE%09llx FT%08x SS=%09llx SE=%09llx ST=%08x "
                         "S%09llx E%09llx\n",
                         PtrWord(addList), sign, unsigned(track), (const void *)inList, (const void *)outList,
                         (const void *)addList, U(fadeStart), U(fadeEnd), unsigned(fadeTime), U(switchStart),
                         U(switchEnd), unsigned(switchTime), U(renderStart), U(renderEnd));
    else
        RTXDebug::Printf("Fade(%06x): %s TR%02x IN%p OUT%p ADD%p FS%09llx FE%09llx FT%08x SS=%09llx SE=%09llx "
                         "ST=%08x\n",
                         PtrWord(addList), sign, unsigned(track), (const void *)inList, (const void *)outList,
                         (const void *)addList, U(fadeStart), U(fadeEnd), unsigned(fadeTime), U(switchStart),
                         U(switchEnd), unsigned(switchTime));
}

err::Code Fade::Munge(bool markFlag)
{
    if (!IsValid(this) || !prev)
        return err::NoMemory;
    LogLine("+++", false);
    RTXTraceBlock trace(MORVA_mungeDebug);
    // fadeCurSample must be set before NewFadeFile, which starts the new region there. renderStart
    // is fixed here and is not touched by a later switch of seams.
    renderStart = fadeCurSample = EB(inStream->CurSample(), 0);
    if (err::Code rc = NewFadeFile(markFlag))
        return rc;
    // Marks the first pass on a seam, for the size search as well as for the streams; it is raised
    // again after SwitchAll.
    int initFlag = 1;
    ComputeFadeSize(1);
    const long long volSpc = FadeVolumeSpc();
    while (inStream->ActiveFlag() || outStream->ActiveFlag()) {
        RTX_ASSERT(!fadeCurSample.IsInvalid() && !fadeSize.IsInvalid());
        // The two streams must stand at the same sample at the top of a pass, since their chunks
        // are laid into the same fade cluster.
        RTX_ASSERT(!inStream->CurSample().IsInvalid() && inStream->CurSample() == outStream->CurSample());
        RTX_ASSERT(!inStream->LastFadedSample().IsInvalid() &&
                   inStream->LastFadedSample() == outStream->LastFadedSample());
        RTX_ASSERT(fadeCurSample == EB(fadeCurSample, 0));
        // With a countdown of 3, two passes keep their computed size and the third is made
        // overlapIncrement samples longer, provided no later search sets the countdown anew. This
        // has to come before the streams fetch their next chunks.
        if (overlapCountdown && --overlapCountdown == 0) {
            fadeSize += overlapIncrement;
            Printf(MORVA_mungeDebug, "OVERLAPPED FADE SIZE=%09llxH\n", U(fadeSize));
        }
        Dump("Fading");
        if (err::Code rc = inStream->NextClusterChunk(initFlag))
            return rc;
        if (err::Code rc = outStream->NextClusterChunk(initFlag))
            return rc;
        initFlag = 0;
        // The silence test looks from the end of this fade cluster, or from just after the last
        // faded sample when the cluster ends short of it, so silence inside the fade itself does
        // not end the render.
        SampleNumber next = Plus(fadeCurSample, (long long)fadeSize);
        if (next < inStream->LastFadedSample())
            next = Plus(inStream->LastFadedSample(), 1);
        // Leaving the loop here, or at either of the breaks below, leaves the file just opened
        // without any length, and Finish then has AddFade discard it.
        if (inStream->IsSilentPast(next) && outStream->IsSilentPast(next)) {
            Printf(MORVA_mungeDebug, "END TRAILER - BOTH STREAMS ARE BIGGLY SILENT!\n");
            break;
        }
        const SampleNumber inCur = inStream->CurSample();
        const SampleNumber clusterEnd = Plus(fadeCurSample, (long long)fadeSize);
        // The incoming audio can go on without a fade cluster when its next sample falls inside
        // this cluster, the last faded sample is behind it and the stream reports itself
        // compliant. The cluster must also end before the second seam, or that seam would be left
        // unrendered.
        if (inCur >= fadeCurSample && inCur < clusterEnd && inStream->LastFadedSample() < inCur &&
            inStream->IsCompliant() && (switchStart.IsInvalid() || clusterEnd < switchStart)) {
            Printf(MORVA_mungeDebug, "END TRAILER - REMAINING IN IS OK\n");
            break;
        }
        RTX_ASSERT((long long)fadeLength % volSpc == 0);
        // Must come before the FadeClusterChunk calls: it sets the cluster they work on and clears
        // mungeCount, which they may raise through IncMungeCount.
        if (err::Code rc = NextFadeCluster())
            return rc;
        SampleNumber fadeOutPortion = 0;
        SampleNumber fadeInPortion = 0;
        if (err::Code rc = outStream->FadeClusterChunk(this, &fadeOutPortion))
            return rc;
        if (err::Code rc = inStream->FadeClusterChunk(this, &fadeInPortion))
            return rc;
        RTX_ASSERT(!fadeInPortion.IsInvalid() && !fadeOutPortion.IsInvalid());
        SampleNumber fadePortion = fadeInPortion > fadeOutPortion ? fadeInPortion : fadeOutPortion;
        RTX_ASSERT(fadePortion <= fadeSize);
        Printf(MORVA_mungeDebug, "fadePortion=%04x fadeInP=%09llx fadeOutP=%09llx\n", unsigned(fadePortion),
               U(fadeInPortion), U(fadeOutPortion));
        if (fadePortion == 0) {
            RTX_ASSERT(mungeCount == 0);
            Printf(MORVA_mungeDebug, "END TRAILER - NOTHING WAS MUNGED\n");
            break;
        }
        // The fade takes up the whole cluster size even when neither side filled it. With a
        // fadeSize of 1024 and portions of 600 and 1000, the larger is 1000 and the step becomes
        // 1024.
        if (fadePortion < fadeSize) {
            RTX_ASSERT(mungeCount);
            fadePortion = fadeSize;
        }
        fadePortion = EB(fadePortion, 1);
        // Both counters move before AddFade and NewFadeFile, because the first takes fadeLength as
        // the region's length and the second starts the next region at fadeCurSample.
        fadeCurSample += (long long)fadePortion;
        fadeLength += (long long)fadePortion;
        RTX_ASSERT(fadeCurSample == EB(fadeCurSample, 0));
        if (err::Code rc = AddFade())
            return rc;
        if (err::Code rc = NewFadeFile(markFlag))
            return rc;
        // A stream whose InputFlag no longer fits the member that holds it shows that the second
        // seam has been reached. The switch must precede ComputeFadeSize, which reads the streams
        // and the seam's limits.
        if (!inStream->InputFlag() || outStream->InputFlag()) {
            SwitchAll();
            initFlag = 1;
        }
        ComputeFadeSize(initFlag);
    }
    return Finish();
}

err::Code Fade::Finish()
{
    // A completed pass opens the next file before it ends, so one is still open here with nothing
    // in it. AddFade deletes that file and its region.
    if (err::Code rc = AddFade())
        return rc;
    RTX_ASSERT(!addList || addList->Integrity());
    RTX_ASSERT(!inList || inList->Integrity());
    RTX_ASSERT(!outList || outList->Integrity());
    // Reached only without an error, so a failed render leaves the caller's variables as they
    // were. If no region was added, renderEnd still has its initial 0.
    if (startPtr)
        *startPtr = renderStart;
    if (endPtr)
        *endPtr = renderEnd;
    LogLine("---", true);
    return err::NoError;
}

// ---- fade size ---------------------------------------------------------------

long long Fade::FadeVolumeSpc() const
{
    FileVolume *volume = fadeAudioFile ? fadeAudioFile->Volume() : nullptr;
    long long spc = volume ? (long long)volume->SamplesPerCluster() : Spc();
    // Kept at 1 or more because the render loop takes a remainder by this value.
    return spc > 0 ? spc : 1;
}

void Fade::ComputeFadeSize(int initFlag)
{
    const long long volSpc = FadeVolumeSpc();
    if (alignedFlag) {
        // The size comes from the stream that is not aligned; the constructor's assertion that
        // exactly one is aligned makes this choice clear-cut.
        const bool inAligned = inStream->AlignedFlag() != 0;
        fadeSize = (inAligned ? outStream : inStream)->NextClusterSize(fadeCurSample);
        Printf(MORVA_mungeDebug, "ComputeFadeSize: ALIGNED %s: fadeSize=%09llx\n", inAligned ? "IN" : "OUT",
               U(fadeSize));
    } else {
        SearchFadeSize(initFlag, volSpc);
    }
    // Whichever way it was found, the size must fit into one cluster of the fade file's volume,
    // and the next assertion but one holds it to the minimum fill.
    RTX_ASSERT(!fadeSize.IsInvalid() && (long long)fadeSize <= volSpc);
    if (initFlag && overlapCountdown)
        RTX_ASSERT(fadeSize <= RegionList::MaxSamplesPerCluster());
    RTX_ASSERT(fadeSize >= RegionList::MinSamplesPerCluster());
    RTX_ASSERT(fadeSize == EB(fadeSize, 0));
}

// The overlap test of the size search: true when the size is postponed.
bool Fade::OverlapPostponed(const FadeStream *stream, SampleNumber next, SampleNumber look, SampleNumber size, int n,
                            const char *kind)
{
    Region *r = nullptr;
    SampleNumber count = 0;
    void *p = nullptr;
    const bool regionAtNext = stream->List() && stream->List()->InitFwdRegion(next, &r, &count, &p) && r;
    const SampleNumber bound = switchEnd.IsInvalid() ? fadeEnd : switchEnd;
    // There is no overlap to deal with when no region lies at next, when the piece ahead fits
    // within the cluster maximum, or when next has not yet passed the end of the last seam. The
    // size is then accepted as it is.
    if (!regionAtNext || look <= RegionList::MaxSamplesPerCluster() || next <= bound)
        return false;
    // A size above the maximum sends the search on to a larger n, which divides the distance into
    // smaller clusters.
    if (size > RegionList::MaxSamplesPerCluster()) {
        Printf(MORVA_mungeDebug, "OverlapCountdown: Postponed since newFadeSize=%05xH\n", unsigned(size));
        return true;
    }
    // Accepting the size also arms the countdown, so that the last of the n clusters is the one
    // the render loop lengthens.
    overlapCountdown = n;
    Printf(MORVA_mungeDebug, "OverlapCountdown( %s ) = %02xH clusters\n", kind, unsigned(n));
    return false;
}

// Divides the distance to the next source cluster boundary of the input
// (or, past the second seam, the output) into n equal fade clusters of at
// least the minimum fill, for the smallest n that fits.
void Fade::SearchFadeSize(int initFlag, long long volSpc)
{
    const long long minFill = (long long)RegionList::MinSamplesPerCluster();
    FadeStream *stream = inStream.get();
    if (initFlag) {
        if (overlapCountdown)
            Printf(MORVA_mungeDebug, "OverlapCountdown[%d] reset\n", overlapCountdown);
        overlapCountdown = 0;
    }
    SampleNumber rem = stream->NextClusterSize(fadeCurSample);
    SampleNumber next = Plus(fadeCurSample, (long long)rem);
    // Past the second seam it is the outgoing list that plays on, so the boundaries ahead are read
    // from its stream.
    if (!switchStart.IsInvalid() && switchStart <= next) {
        stream = outStream.get();
        Printf(MORVA_mungeDebug, "FadeSize: Pre-Switching to OUT stream\n");
    }
    SampleNumber look = stream->NextClusterSize(next);
    Printf(MORVA_mungeDebug, "FadeSize: rem=%09llx look=%09llx next=%09llx fadeSize=%09llx\n", U(rem), U(look), U(next),
           U(fadeSize));
    // Within a seam only n = 1 is tried, and if it does not fit, fadeSize keeps the value of the
    // previous pass. That is how the equal clusters found at the start of a seam are carried
    // through.
    const int limit = initFlag ? 2 * RegionList::MaxClustersCreated() : 2;
    // A look of no samples would keep the search from moving, and lists of
    // many tiny pieces would make it walk them for a very long time; the
    // guard bounds it whatever the lists hold. A search cut short by it
    // ends as one that tried every count: with the minimum fill.
    int n = 1;
    bool fit = false;
    for (int guard = 0; n < limit && guard < 64 * limit; ++n, ++guard) {
        // With a minimum fill of 512, a volume cluster of 4096 and boundaries 300 and then 4096
        // samples ahead, n = 1 fails because 300 is too short. The distance grows to 4396, and n =
        // 2 gives two clusters of 2198 each before EB, so no 300-sample fragment is made.
        if ((long long)rem >= n * minFill && (long long)look >= minFill) {
            SampleNumber size = EB(SampleNumber((long long)rem / n), 0);
            if ((long long)size <= volSpc && !OverlapPostponed(stream, next, look, size, n, "small")) {
                fadeSize = size;
                fit = true;
                break;
            }
        }
        if (look <= 0)
            continue;
        rem += (long long)look;
        next += (long long)look;
        if (!switchStart.IsInvalid() && switchStart <= next && stream != outStream.get()) {
            stream = outStream.get();
            Printf(MORVA_mungeDebug, "FadeSize: Switching to OUT stream after %02xH clusters\n", unsigned(n));
        }
        look = stream->NextClusterSize(next);
        Printf(MORVA_mungeDebug, "FadeSize[%x]: rem=%09llx look=%09llx next=%09llx fadeSize=%09llx\n", unsigned(n),
               U(rem), U(look), U(next), U(fadeSize));
        // Even with the next piece added, the distance cannot hold n clusters of minimum fill.
        // Taking one off n cancels the loop's own step, so the same count is tried again over a
        // longer distance; guard still advances.
        if ((long long)rem < n * minFill) {
            Printf(MORVA_mungeDebug, "FadeSize: Increasing cluster size\n");
            --n;
        } else if (volSpc * n >= (long long)rem && (long long)look >= minFill) {
            SampleNumber size = EB(SampleNumber((long long)rem / n), 1);
            if ((long long)size <= volSpc && !OverlapPostponed(stream, next, look, size, n, "large")) {
                fadeSize = size;
                fit = true;
                break;
            }
        }
    }
    if (!fit && initFlag) {
        fadeSize = SampleNumber(minFill);
        // The song's ratio decides only whether the message is printed; the fallback to the
        // minimum fill applies either way.
        if (!theController || !theController->Song() || theController->Song()->FileFlattenMungeRatio() <= 99)
            RTXDebug::Printf("ComputeFadeSize: Couldn't determine optimal size\n");
    }
    if (initFlag)
        Printf(MORVA_mungeDebug, "Fading %02xH clusters of size %09llxH\n", unsigned(n), U(fadeSize));
}

// ---- fade files ------------------------------------------------------------------

AudioFile *M_GetMungeFile(int track, SampleNumber start, FileID *fadeFilePtr, Region **regionPtr)
{
    *regionPtr = nullptr;
    if (!theRI8)
        return nullptr;
    const int volumeID = theRI8->CurrentVolume(theRI8->Track2Group(track));
    FileVolume *volume = theRI8->Volume(volumeID);
    // Asks for room for 16 clusters, measured by the track's current volume, or by the file
    // system's general cluster size when that volume is not available.
    const unsigned long bytes = (volume ? volume->BytesPerCluster() : FileSystem::BytesPerCluster()) * 16;
    AudioFile *file = theRI8->GetNewFile(fadeFilePtr, track, bytes, 0, 0);
    // The second way of getting a file names the volume explicitly and is tried only when
    // ForceCreateFile allows it.
    if (!file && Fade::ForceCreateFile())
        file = theRI8->GetNewVolumeFile(
            {.volume = volumeID, .fid = fadeFilePtr, .track = track, .bytes = bytes, .start = SampleNumber(0)});
    if (!file)
        return nullptr;
    RTX_ASSERT(fadeFilePtr->ID() != 0);
    if (FileMap *map = Fade::NewFilesMap())
        map->Add(fadeFilePtr->ID(), fadeFilePtr->ID());
    Region *region = new Region(start, *fadeFilePtr, SampleNumber(0), SampleNumber(0));
    if (!region) {
        delete file;
        return nullptr;
    }
    *regionPtr = region;
    return file;
}

err::Code Fade::NewFadeFile(bool markFlag)
{
    // Clears the state of the previous file first. AddFade must already have taken the finished
    // region, because one still held here is deleted, not added.
    fadeLength = 0;
    fadeCluster = 0;
    mungeCount = 0;
    fadeAudioFile.reset();
    delete fadeRegion;
    fadeRegion = nullptr;
    fadeAudioFile.reset(M_GetMungeFile(track, fadeCurSample, &fadeFile, &fadeRegion));
    // Whatever kept the file from being made, including a missing engine, is reported as a full
    // disk.
    if (!fadeAudioFile)
        return err::DiskFull;
    if (markFlag) {
        if (DirEntry *entry = fadeAudioFile->Entry()) {
            entry->Attrib(uint8_t(entry->Attrib() | 0x20));
            // Stores the sample width in bits: 2 bytes per sample, also the value assumed without
            // a controller, gives 16.
            entry->Extra(0, uint8_t((theController ? theController->AudioBytesPerSample() : 2) * 8));
        }
    }
    return err::NoError;
}

err::Code Fade::NextFadeCluster()
{
    if (!fadeAudioFile)
        return err::InvalidCluster;
    // Passes in the previous cluster, which is 0 for a new file because NewFadeFile cleared it. A
    // returned 0 means that the file could not grow.
    fadeCluster = fadeAudioFile->GrowFile(fadeCluster);
    mungeCount = 0;
    if (fadeCluster == 0) {
        FileVolume *volume = fadeAudioFile->Volume();
        RTXDebug::Printf("DISK %d: FULL DURING MUNGE!\n", volume ? volume->VolumeID() : -1);
        return err::DiskFull;
    }
    return err::NoError;
}

err::Code Fade::AddFade()
{
    Region *region = fadeRegion;
    // The member is cleared before anything else happens to the region, so neither the destructor
    // nor NewFadeFile can delete it a second time. A further call finds no region and returns
    // without error.
    fadeRegion = nullptr;
    if (!region) {
        mungeCount = 0;
        return err::NoError;
    }
    RTX_ASSERT(region->Length() == 0);
    RTX_ASSERT(region->FileOffset() == 0);
    region->Length(fadeLength);
    if (fadeLength == 0) {
        RTX_ASSERT(mungeCount == 0);
        Printf(MORVA_mungeDebug, "Ignoring empty fade file F%08lx:S%09llx:L%09llx\n", fadeFile.ID(),
               U(region->StartSample()), U(region->Length()));
        delete region;
        // The file object is closed before the engine is asked to delete the file. A failed
        // deletion is printed but does not fail the render.
        fadeAudioFile.reset();
        if (theRI8)
            PrintError(theRI8->DeleteFile(fadeFile, 0), "Engine DeleteFile");
        mungeCount = 0;
        return err::NoError;
    }
    const unsigned long bytesPerSample = (unsigned long)FileSystem::Samples2Bytes(SampleNumber(1));
    if (fadeAudioFile)
        fadeAudioFile->Size((unsigned long)FileSystem::Samples2Bytes(fadeLength));
    Printf(MORVA_mungeDebug, "Adding fade file F%08lx:S%09llx:O%09llx:L%09llx to ADDLIST=%06x\n", fadeFile.ID(),
           U(region->StartSample()), U(region->FileOffset()), U(region->Length()), PtrWord(addList));
    if (theRI8 && fadeAudioFile)
        (void)theRI8->UpdateFileInfo(fadeAudioFile.get(),  // always NoError
                                     {.length = (unsigned long)(long long)region->Length() * bytesPerSample,
                                      .offset = (unsigned long)(long long)region->FileOffset() * bytesPerSample,
                                      .start = region->StartSample(),
                                      .track = track});
    Printf(MORVA_mungeDebug, "dataLength %ld regionLength %lld bpersamp %d\n",
           long((long long)region->Length() * (long long)bytesPerSample), (long long)region->Length(),
           int(bytesPerSample));
    mungeCount = 0;
    // Read while the region still belongs to this function, before AddRawRegion hands it to the
    // list.
    const SampleNumber end = region->EndSample();
    addList->AddRawRegion(region, nullptr, DelNone);
    // A region that found no place in the list (no node could be made) is
    // not the list's: the fade fails for want of memory.
    if (!addList->Find(region)) {
        delete region;
        return err::NoMemory;
    }
    RTX_ASSERT(addList->Integrity());
    // Regions that were empty or found no place in the list have returned by now, so they do not
    // count towards the reported span.
    renderEnd.Max(end);
    return err::NoError;
}

void Fade::SwitchAll()
{
    Dump("Switch");
    std::swap(inStream, outStream);
    // Tested after the swap, so the call goes to a stream whose flag does not yet fit its new
    // place. If only the old incoming stream had dropped its flag, the one now in inStream still
    // has 0 and gets SwitchContext, while the other is left alone.
    if (!inStream->InputFlag())
        inStream->SwitchContext();
    if (outStream->InputFlag())
        outStream->SwitchContext();
    // The second seam becomes the current fade before its own fields are cleared. From then on the
    // size search and the trailer test see no further seam ahead.
    fadeStart = switchStart;
    fadeEnd = switchEnd;
    fadeTime = switchTime;
    switchStart = SampleNumber::Invalid();
    switchEnd = SampleNumber::Invalid();
    switchTime = kNoFadeTime;
    if (switchedPtr)
        *switchedPtr = 1;
}

void Fade::Dump(const char *label) const
{
    if (!MORVA_mungeDebug)
        return;
    // A stream that does not exist is logged with an invalid position and zero counts.
    auto side = [](const FadeStream *s, SampleNumber *cur, unsigned *region, SampleNumber *samples,
                   SampleNumber *clusterSamples) {
        *cur = s ? s->CurSample() : SampleNumber::Invalid();
        *region = s ? PtrWord(s->Region()) : 0;
        *samples = s ? s->Samples() : SampleNumber(0);
        *clusterSamples = s ? s->ClusterSamples() : SampleNumber(0);
    };
    SampleNumber ic, is, icl, oc, os, ocl;
    unsigned ir, orr;
    side(inStream.get(), &ic, &ir, &is, &icl);
    side(outStream.get(), &oc, &orr, &os, &ocl);
    RTXDebug::Printf("%s: FC%09llx FL%09llx IN[C%09llx:R%08x:S%09llx(%09llx)] OUT[C%09llx:R%08x:S%09llx(%09llx)]\n",
                     label ? label : "", U(fadeCurSample), U(fadeLength), U(ic), ir, U(is), U(icl), U(oc), orr, U(os),
                     U(ocl));
}
