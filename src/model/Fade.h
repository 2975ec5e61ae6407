// One crossfade seam of one track, rendered into fade files.
//
// The recorder plays each track as one stream of clusters, so a crossfade
// cannot be mixed while playing: it is rendered once, at edit time, into
// new one-cluster audio files (fade files) whose regions replace the
// material over the span of the crossfade. A Fade is given three lists:
// addList receives the fade regions, inList fades in, outList fades out.
// It widens the window backwards to where the outgoing audio can be cut
// without leaving a fragment shorter than the minimum cluster fill, walks
// both lists forward chunk by chunk (FadeStream), describes every fade
// cluster as a munge operation of the render queue, and appends each
// rendered cluster to addList as a region of its own fade file, until the
// incoming material can go on alone or both sides are silent. When the new
// material is shorter than the crossfade allows, the same Fade renders the
// second seam too, where the old material comes back: it switches roles.
//
// A Fade lives for one call of the static Munge. Controller task only; the
// lists are the song's and are changed without a lock (the caller holds the
// edit). The queued operations are rendered later, in bulk, by the queue;
// every fade file made is entered in the queue's fade-file map.
//
// Failure: the render stops at the first error. The fade regions added so
// far stay in addList, the current fade file stays on disk and in the
// fade-file map, and nothing is written through startPtr and endPtr.
#pragma once

#include <cstdint>
#include <memory>

#include "model/FileID.h"
#include "model/Munge.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class AudioFile;
class FadeStream;
class Region;
class RegionList;

// One seam to render: the three lists, the seam's crossfade and, when the
// new material is shorter than the crossfade allows, the second seam (where
// the old material comes back) that the same render may run on into.
struct FadeSeam {
    int track;
    RegionList *addList;        // receives the fade regions
    const RegionList *inList;   // the material that fades in
    const RegionList *outList;  // the material that fades out
    FadeSpan fade;              // this seam's crossfade
    FadeSpan second;            // the second seam; FadeSpan::None() when there is none
    bool markFlag;              // fade files get the archive bit and the sample width in their entries
    int alignedFlag;            // punch-in: the new material's clusters are aligned with the timeline
};

// Where a render reports; each may be null.
struct FadeSeamResult {
    SampleNumber *start;  // the rendered span, written on success only
    SampleNumber *end;
    int *switched;  // 0 at the start, 1 once the render switched to the second seam
};

// The queue's operations (InitMunge, PerformMunge, MungeIn, NewFilesMap,
// ...) are reached through the base as Fade::X.
class Fade : public MungeQueue {
public:
    // A fade time meaning "no such fade" (the second seam's when there is
    // none).
    static constexpr unsigned long kNoFadeTime = FadeSpan::kNoTime;

    // Renders one seam. 0 when done or when there was nothing to do,
    // err::NoMemory when the streams cannot be made, else the render's
    // error (err::InvalidCluster, err::DiskFull, or the queue's). On success
    // the rendered span goes to *result.start and *result.end;
    // *result.switched becomes 1 when the fade switched to the second seam.
    static err::Code Munge(const FadeSeam &seam, const FadeSeamResult &result);

    // Finds the span and makes the streams (none for an empty case).
    Fade(const FadeSeam &seam, const FadeSeamResult &result);
    // Closes the fade file object (the file stays on disk); a fade region
    // not yet added to addList is deleted.
    ~Fade();
    Fade(const Fade &) = delete;
    Fade &operator=(const Fade &) = delete;

    // Both streams exist / there was nothing to render (no streams were
    // made for want of material, not of memory); false for null.
    static bool IsValid(const Fade *fade);
    static bool IsEmptyCase(const Fade *fade);

    // The render loop: 0 or an error code.
    err::Code Munge(bool markFlag);
    void ComputeFadeSize(int initFlag);
    err::Code NextFadeCluster();
    err::Code NewFadeFile(bool markFlag);
    // 0, or err::NoMemory when the region finds no place in addList.
    err::Code AddFade();
    void SwitchAll();
    void Dump(const char *label) const;

    // The geometry of the span.
    static SampleNumber FindInStart(const RegionList *list, SampleNumber fadeStart, SampleNumber fadeEnd,
                                    unsigned long fadeTime, SampleNumber switchStart);
    static SampleNumber FindOutStart(const RegionList *list, SampleNumber fadeStart, SampleNumber fadeEnd,
                                     unsigned long fadeTime, SampleNumber switchStart);
    static SampleNumber FindTrueStart(SampleNumber maxStart, const RegionList *list, int alignedFlag);

    // Accessors the streams use.
    unsigned long FadeTime() const { return fadeTime; }
    unsigned long SwitchTime() const { return switchTime; }
    SampleNumber FadeSize() const { return fadeSize; }
    SampleNumber FadeCurSample() const { return fadeCurSample; }
    AudioFile *FadeAudioFile() const { return fadeAudioFile.get(); }
    unsigned long FadeCluster() const { return fadeCluster; }
    const Playlist *Prev() const { return prev.get(); }
    void IncMungeCount() { ++mungeCount; }

    // Read by tests and the edit code.
    FadeStream *InStream() const { return inStream.get(); }
    FadeStream *OutStream() const { return outStream.get(); }
    SampleNumber RenderStart() const { return renderStart; }
    SampleNumber RenderEnd() const { return renderEnd; }
    SampleNumber FadeStart() const { return fadeStart; }
    SampleNumber FadeEnd() const { return fadeEnd; }

private:
    // ComputeFadeSize's search when the streams are not aligned.
    void SearchFadeSize(int initFlag, long long volSpc);
    long long FadeVolumeSpc() const;
    bool OverlapPostponed(const FadeStream *stream, SampleNumber next, SampleNumber look, SampleNumber size, int n,
                          const char *kind);
    // The render loop's last step: the open fade file, the checks, the span.
    err::Code Finish();
    void LogLine(const char *sign, bool withSpan) const;

    int track;
    RegionList *addList;
    const RegionList *inList;
    const RegionList *outList;
    SampleNumber fadeStart;
    SampleNumber fadeEnd;
    unsigned long fadeTime;
    SampleNumber fadeSize = 0;
    SampleNumber switchStart;
    SampleNumber switchEnd;
    unsigned long switchTime;
    SampleNumber *startPtr;
    SampleNumber *endPtr;
    int *switchedPtr;
    int alignedFlag;
    std::unique_ptr<FadeStream> inStream;
    std::unique_ptr<FadeStream> outStream;
    SampleNumber renderStart = 0;
    SampleNumber renderEnd = 0;
    FileID fadeFile;
    std::unique_ptr<AudioFile> fadeAudioFile;
    Region *fadeRegion = nullptr;
    unsigned long fadeCluster = 0;
    SampleNumber fadeCurSample = 0;
    SampleNumber fadeLength = 0;
    int overlapCountdown = 0;
    int overlapIncrement = 16;
    int mungeCount = 0;
    bool emptyCase = false;
    std::unique_ptr<Playlist> prev;
};

// A new fade file on the track's current volume and its region (start,
// that file, offset 0, length 0) through *regionPtr; the file is entered in
// the edit's fade-file map. The open file, owned by the caller, or null
// when no file (or no region) could be made.
AudioFile *M_GetMungeFile(int track, SampleNumber start, FileID *fadeFilePtr, Region **regionPtr);
