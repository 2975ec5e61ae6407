/*
 * Walks one side of a crossfade forward through a region list and queues munge blocks for the
 * pieces that have to be rendered. FadeClusterChunk drives it: load a chunk, queue it, advance,
 * and swap roles after a chunk that reaches the second seam. samples is what is left of the
 * current region or gap, clusterSamples what is left of the loaded chunk, and both shrink as
 * curSample grows. A clusterSamples of 0 means that nothing is loaded, a null region means a gap.
 * This state outlasts a call, so the next fade cluster continues where the last one stopped.
 */
#include "model/FadeStream.h"

#include "audio/Audio.h"
#include "audio/Playlist.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "model/Fade.h"
#include "model/FadeSupport.h"
#include "model/Munge.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

using namespace fade_support;

namespace {

// The walk past the end of a list, as the list's own walks report it.
SampleNumber EndSilence() { return SampleNumber(16LL * (long long)RegionList::MaxSamplesPerCluster()); }

}  // namespace

// No chunk is loaded here: clusterSamples keeps its 0, so the first NextClusterChunk does that.
FadeStream::FadeStream(const FadeStreamSetup &setup)
    : track(setup.track), list(setup.list), fadeStart(setup.fadeStart), fadeEnd(setup.fadeEnd),
      switchStart(setup.switchStart), switchEnd(setup.switchEnd), lastFadedSample(setup.lastFadedSample),
      curSample(setup.curSample), clusterStart(setup.curSample), alignedFlag(setup.alignedFlag),
      inputFlag(setup.inputFlag), prev(std::make_unique<Playlist>())
{
    prev->MakeSilent((unsigned long)Spc());
    if (list) {
        activeFlag = list->InitFwdRegion(curSample, &region, &samples, &pos);
    } else {
        samples = EndSilence();
        activeFlag = 0;
    }
}

// Defined here because the header only forward-declares Playlist, and destroying the unique_ptr
// needs the complete type.
FadeStream::~FadeStream() = default;

err::Code FadeStream::NextClusterChunk(int)
{
    // Either the rest of a split chunk is left or AdvanceChunk has already loaded the next one;
    // reloading is needed only at 0.
    if (clusterSamples != 0)
        return err::NoError;
    if (!region) {
        // A gap is handed out in pieces of at most one cluster: at 100 samples per cluster, 250
        // samples of silence become 100, 100 and 50.
        clusterSamples = samples;
        clusterSamples.Min(SampleNumber(Spc()));
        return clusterSamples > 0 ? err::NoError : err::InvalidCluster;
    }
    clusterStart = region->ClusterStart(curSample);
    clusterSamples = region->ClusterSamples(curSample);
    audioFile = region->AudioFile();
    // A region whose file is missing is an ordinary state of a song: the
    // crossfade over it fails, the program goes on.
    if (!audioFile) {
        RTXDebug::Printf("FadeStream(%06x): no audio file F%08lx at %09llx\n", PtrWord(list), region->File().ID(),
                         U(curSample));
        return err::InvalidCluster;
    }
    cluster = audioFile->FirstAudioCluster();
    if (cluster == 0)
        return err::InvalidCluster;
    // The chain is followed from the file's first cluster; later chunks of the same region need
    // just one more link, taken in AdvanceChunk.
    cluster = audioFile->NextCluster(cluster, (unsigned long)(long long)region->ClusterOffset(curSample));
    // A region reaching past its file's chain is damaged: nothing to read.
    if (!audioFile->IsValidCluster(cluster) || clusterSamples <= 0)
        return err::InvalidCluster;
    return err::NoError;
}

// Looks the list up afresh and keeps the results in locals, so the stream's own walk does not
// move.
SampleNumber FadeStream::NextClusterSize(SampleNumber at) const
{
    ::Region *r = nullptr;
    SampleNumber count = EndSilence();
    void *p = nullptr;
    if (list)
        list->InitFwdRegion(at, &r, &count, &p);
    RTX_ASSERT(!count.IsInvalid());
    if (r)
        return r->ClusterSamples(at);
    // In a gap the odd remainder comes first, so boundaries count back from the gap's end: at 100
    // samples per cluster, 250 samples give 50, then 100 and 100.
    long long m = ModSpc(count);
    if (m != 0)
        return SampleNumber(m);
    SampleNumber n = count;
    n.Min(SampleNumber(Spc()));
    return n;
}

bool FadeStream::IsSilentPast(SampleNumber silencePoint) const
{
    RTX_ASSERT(!curSample.IsInvalid() && !samples.IsInvalid() && !silencePoint.IsInvalid());
    if (region)
        return false;
    // Reaching silencePoint exactly is enough: 500 samples left from 1000 pass for 1500 and fail
    // for 1501.
    if ((long long)curSample + (long long)samples < (long long)silencePoint)
        return false;
    // If a cluster held 100 samples and the minimum were 40, a rest of 230 would fail on its tail
    // of 30, and 240 would pass.
    long long m = ModSpc(samples);
    return m == 0 || m >= (long long)RegionList::MinSamplesPerCluster();
}

bool FadeStream::IsCompliant() const
{
    RTX_ASSERT(!clusterSamples.IsInvalid() && !samples.IsInvalid());
    // In a region only the loaded chunk is judged, so one must be loaded first; in a gap the tail
    // of the whole rest decides.
    if (region)
        return clusterSamples >= RegionList::MinSamplesPerCluster();
    long long m = ModSpc(samples);
    return m == 0 || m >= (long long)RegionList::MinSamplesPerCluster();
}

void FadeStream::SwitchContext()
{
    inputFlag = !inputFlag;
    fadeStart = switchStart;
    fadeEnd = switchEnd;
    switchStart = SampleNumber::Invalid();
    switchEnd = SampleNumber::Invalid();
    // Fading runs to the last sample before the edit boundary found from fadeEnd + 1. Without
    // audio hardware that is fadeEnd itself: 999 gives 1000 - 1. An invalid fadeEnd stays invalid
    // here, which FadeClusterChunk reads as no limit.
    lastFadedSample = fadeEnd;
    if (!fadeEnd.IsInvalid())
        lastFadedSample = SampleNumber((long long)EB(SampleNumber((long long)fadeEnd + 1), 1) - 1);
}

// An aligned stream on a card that pre-fades non-seamless punches is not
// faded: its ramps become cuts, the bounds moved so that nothing fades.
void FadeStream::PreFadedBounds(unsigned long *inTime, unsigned long *outTime)
{
    Printf(MORVA_mungeDebug, "Stream is aligned and pre-faded\n");
    const bool outFades = *outTime != 0 && *outTime != Fade::kNoFadeTime;
    if (inputFlag) {
        if (*inTime != 0) {
            RTX_ASSERT(!fadeStart.IsInvalid());
            *inTime = 0;
            // The start is kept and the end put before it, which makes the span empty: start 1000
            // gives end 999.
            fadeEnd = SampleNumber((long long)fadeStart - 1);
        }
        if (outFades) {
            RTX_ASSERT(!switchEnd.IsInvalid());
            *outTime = 0;
            switchStart = SampleNumber((long long)switchEnd + 1);
        }
    } else {
        if (*inTime != 0) {
            RTX_ASSERT(!fadeEnd.IsInvalid());
            *inTime = 0;
            // The output side keeps the other bound: end 1999 gives start 2000. The bounds are
            // members and stay moved, but a repeat for the next chunk computes the same values
            // from the bound that was kept.
            fadeStart = SampleNumber((long long)fadeEnd + 1);
        }
        if (outFades) {
            RTX_ASSERT(!switchStart.IsInvalid());
            *outTime = 0;
            switchEnd = SampleNumber((long long)switchStart - 1);
        }
    }
}

err::Code FadeStream::FadeClusterChunk(Fade *fade, SampleNumber *portion)
{
    const SampleNumber F = fade->FadeCurSample();
    const SampleNumber S = fade->FadeSize();
    RTX_ASSERT(!curSample.IsInvalid() && !F.IsInvalid());
    // Counts from the start of the fade cluster, while curSample runs along the timeline: with F
    // at 1000 and curSample at 1200 it is 200.
    SampleNumber fadeOffset((long long)curSample - (long long)F);
    const bool switchCluster = !switchStart.IsInvalid() && switchStart < (long long)F + (long long)S;
    bool switched = false;
    while (curSample >= F && curSample < (long long)F + (long long)S) {
        // An input stream renders all its chunks, an output stream only those that begin no later
        // than lastFadedSample.
        const bool updateFlag = inputFlag || lastFadedSample.IsInvalid() || curSample <= lastFadedSample;
        if (err::Code rc = NextClusterChunk(0))
            return rc;
        // Once switched the stream has no second seam left.
        const bool switchChunk =
            switchCluster && !switchStart.IsInvalid() && switchStart < (long long)curSample + (long long)clusterSamples;
        if (MORVA_mungeDebug) {
            RTXDebug::Printf("(%6x): fadeSize=%09llx fadeOffset=%09llx updateFlag=%d switchCluster=%d switchChunk=%d\n",
                             PtrWord(this), U(S), U(fadeOffset), int(updateFlag), int(switchCluster), int(switchChunk));
            Dump("FadeClusterChunk");
        }
        bool queued = false;
        if (err::Code rc = QueueChunk(fade, fadeOffset, updateFlag, switchChunk, switched, &queued))
            return rc;
        if (err::Code rc = AdvanceChunk(S, &fadeOffset))
            return rc;
        // Taken after the advance, so it marks the end of the queued chunk; skipped chunks behind
        // it are not counted.
        if (queued)
            *portion = fadeOffset;
        // The roles change only after queueing, because SwitchContext overwrites the bounds from
        // which the crossing chunk's ramps are built.
        if (switchChunk) {
            SwitchContext();
            switched = true;
        }
    }
    return err::NoError;
}

err::Code FadeStream::QueueChunk(Fade *fade, SampleNumber fadeOffset, bool updateFlag, bool switchChunk, bool switched,
                                 bool *queued)
{
    // A stream that has switched to the second seam earlier in this fade
    // cluster fades with the second seam's time: the Fade itself switches
    // only once the cluster is done.
    unsigned long inTime = switched ? fade->SwitchTime() : fade->FadeTime();
    unsigned long outTime = switched ? Fade::kNoFadeTime : fade->SwitchTime();
    if (alignedFlag && theAudio && theAudio->PreFadeNonSeamlessPunch())
        PreFadedBounds(&inTime, &outTime);
    const MungeDest dest{fade->FadeAudioFile(), fade->FadeCluster(), fade->Prev(), fade->FadeSize()};
    if (!dest.audioFile)
        return err::InvalidCluster;
    if (!region) {
        // Silence of an output stream past its fade needs no block, unless the second seam starts
        // in it.
        if (!(inputFlag || updateFlag || switchChunk)) {
            Printf(MORVA_mungeDebug, "Skipping silence...\n");
            return err::NoError;
        }
        fade->IncMungeCount();
        *queued = true;
        return Fade::MungeSilence(dest);
    }
    // NextClusterChunk sets clusterSamples before it finds the file missing, so a repeated call
    // returns early without an error; this test still stops the chunk.
    if (!audioFile)
        return err::InvalidCluster;
    // The first seam's fade shapes an input stream's chunk as its fade-in
    // and an output stream's as its fade-out; the second seam's is the other.
    const FadeSpan first{fadeStart, fadeEnd, inTime};
    const FadeSpan second{switchStart, switchEnd, outTime};
    // The last sample is inclusive: 256 samples from 1000 end at 1255. clusterStart goes along
    // because after a split curSample no longer sits where the chunk began.
    MungeChunk chunk{audioFile,
                     cluster,
                     prev.get(),
                     (unsigned long)(long long)fadeOffset,
                     clusterStart,
                     curSample,
                     SampleNumber((long long)curSample + (long long)clusterSamples - 1),
                     first,
                     second};
    if (inputFlag) {
        fade->IncMungeCount();
        *queued = true;
        return Fade::MungeIn(dest, chunk);
    }
    if (updateFlag) {
        fade->IncMungeCount();
        *queued = true;
        chunk.in = second;
        chunk.out = first;
        return Fade::MungeOut(dest, chunk);
    }
    // The fade-out is over but the second seam starts in this chunk, so it is queued with that
    // seam's fade-in alone.
    if (switchChunk) {
        fade->IncMungeCount();
        *queued = true;
        chunk.in = second;
        chunk.out = FadeSpan::None();
        return Fade::MungeIn(dest, chunk);
    }
    Printf(MORVA_mungeDebug, "Skipping region...\n");
    return err::NoError;
}

// Moves past the chunk, or past the part of it that fits the fade cluster
// of S samples; the rest of a split chunk keeps its source position.
err::Code FadeStream::AdvanceChunk(SampleNumber S, SampleNumber *fadeOffset)
{
    RTX_ASSERT(!clusterSamples.IsInvalid() && !fadeOffset->IsInvalid() && !S.IsInvalid() && !samples.IsInvalid());
    // With S = 1000, an offset of 900 and a chunk of 300, 100 samples are used and 200 stay loaded
    // for the next fade cluster.
    if ((long long)*fadeOffset + (long long)clusterSamples > (long long)S) {
        SampleNumber part((long long)S - (long long)*fadeOffset);
        RTX_ASSERT(part < clusterSamples);
        *fadeOffset += part;
        curSample += part;
        clusterSamples -= part;
        samples -= part;
        return err::NoError;
    }
    *fadeOffset += clusterSamples;
    curSample += clusterSamples;
    samples -= clusterSamples;
    if (samples > 0) {
        if (region) {
            // The file's chain and the timeline start of the cluster must step together, or the
            // chunk would be read from the wrong place.
            cluster = audioFile->NextCluster(cluster, 1);
            clusterStart += (long long)region->SamplesPerCluster();
        }
        clusterSamples = samples;
        clusterSamples.Min(SampleNumber(Spc()));
        return err::NoError;
    }
    if (list) {
        activeFlag = list->FwdRegion(curSample, pos, &region, &samples, &pos);
    } else {
        region = nullptr;
        samples = EndSilence();
        activeFlag = 0;
    }
    // Without this 0 NextClusterChunk would return at once and keep the finished region's cluster.
    clusterSamples = 0;
    return NextClusterChunk(0);
}

void FadeStream::Dump(const char *label) const
{
    if (!MORVA_mungeDebug)
        return;
    if (!label)
        label = "";
    // The bracketed pointer is the list and THIS the stream; FadeClusterChunk's own line has the
    // stream in the brackets.
    RTXDebug::Printf("%s(%6x): TR=%02x INPUT=%d ACTIVE=%d ALIGNED=%d THIS=%08x\n", label, PtrWord(list),
                     unsigned(track), inputFlag, activeFlag, alignedFlag, PtrWord(this));
    RTXDebug::Printf("%s(%6x): FS=%09llx FE=%09llx SS=%09llx SE=%09llx LASTFADED=%09llx\n", label, PtrWord(list),
                     U(fadeStart), U(fadeEnd), U(switchStart), U(switchEnd), U(lastFadedSample));
    RTXDebug::Printf("%s(%6x): CUR=%09llx #S=%09llx #C=%09llx CS=%09llx RP=%08x\n", label, PtrWord(list), U(curSample),
                     U(samples), U(clusterSamples), U(clusterStart), PtrWord(region));
}
