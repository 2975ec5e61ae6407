// One side of a crossfade: a cursor over one region list that moves forward
// one cluster chunk at a time. A chunk is the part of a region that lies in
// one cluster of its audio file, or, in a gap, at most one cluster's worth
// of silence. For every chunk that falls into the fade cluster being
// rendered the stream queues a munge block with the gain ramps that apply
// to it, and tells its Fade how far into that cluster it got.
//
// A stream knows a second seam too: when the chunk it is in crosses the
// point where the crossfade switches (the end of a short new piece), it
// changes role from output (fading out) to input (fading in) or back.
//
// Made and owned by a Fade; controller task only. The list is walked, never
// changed.
#pragma once

#include <memory>

#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class AudioFile;
class Fade;
class Playlist;
class Region;
class RegionList;

// What a stream walks and where: one side of one seam.
struct FadeStreamSetup {
    int track;
    int inputFlag;           // 1: the side that fades in; 0: the side that fades out
    SampleNumber fadeStart;  // the crossfade being rendered
    SampleNumber fadeEnd;
    SampleNumber switchStart;  // the second seam, where the stream changes role
    SampleNumber switchEnd;
    const RegionList *list;        // the material walked; null walks silence
    SampleNumber curSample;        // where the walk starts
    SampleNumber lastFadedSample;  // the last sample of the last fade cluster
    int alignedFlag;               // this side's clusters are aligned with the timeline
};

class FadeStream {
public:
    explicit FadeStream(const FadeStreamSetup &setup);
    ~FadeStream();
    FadeStream(const FadeStream &) = delete;
    FadeStream &operator=(const FadeStream &) = delete;

    // Loads the chunk at the current sample when none is loaded: 0, or
    // err::InvalidCluster for a region whose file is not open or has no
    // first cluster.
    err::Code NextClusterChunk(int initFlag);
    // Queues the chunks that fall into the fade's current cluster. How far
    // into the fade cluster they reach goes to *portion (left alone when
    // nothing was queued). 0 or an error code (the queue's, or
    // err::InvalidCluster for a missing fade file or source file).
    err::Code FadeClusterChunk(Fade *fade, SampleNumber *portion);
    // Samples from `at` to the next chunk boundary of the list.
    SampleNumber NextClusterSize(SampleNumber at) const;
    // True in a gap that reaches silencePoint and leaves no short tail.
    bool IsSilentPast(SampleNumber silencePoint) const;
    // True when the stream can be played from its current sample without a
    // fragment shorter than the minimum cluster fill.
    bool IsCompliant() const;
    // Changes role at the second seam.
    void SwitchContext();
    void Dump(const char *label) const;

    int InputFlag() const { return inputFlag; }
    int AlignedFlag() const { return alignedFlag; }
    int ActiveFlag() const { return activeFlag; }
    SampleNumber CurSample() const { return curSample; }
    SampleNumber ClusterSamples() const { return clusterSamples; }
    SampleNumber Samples() const { return samples; }
    ::Region *Region() const { return region; }
    SampleNumber LastFadedSample() const { return lastFadedSample; }
    const RegionList *List() const { return list; }
    const Playlist *Prev() const { return prev.get(); }
    SampleNumber FadeStart() const { return fadeStart; }
    SampleNumber FadeEnd() const { return fadeEnd; }
    SampleNumber SwitchStart() const { return switchStart; }
    SampleNumber SwitchEnd() const { return switchEnd; }

private:
    // What one chunk of FadeClusterChunk queues, and the step past it.
    err::Code QueueChunk(Fade *fade, SampleNumber fadeOffset, bool updateFlag, bool switchChunk, bool switched,
                         bool *queued);
    err::Code AdvanceChunk(SampleNumber fadeSize, SampleNumber *fadeOffset);
    void PreFadedBounds(unsigned long *inTime, unsigned long *outTime);

    int track;
    const RegionList *list;
    SampleNumber fadeStart;
    SampleNumber fadeEnd;
    SampleNumber switchStart;
    SampleNumber switchEnd;
    SampleNumber lastFadedSample;
    ::Region *region = nullptr;
    void *pos = nullptr;
    SampleNumber samples = 0;
    SampleNumber clusterSamples = 0;
    SampleNumber curSample;
    SampleNumber clusterStart;
    unsigned long cluster = 0;
    AudioFile *audioFile = nullptr;  // the region's, not owned
    int activeFlag = 0;
    int alignedFlag;
    int inputFlag;
    std::unique_ptr<Playlist> prev;
};
