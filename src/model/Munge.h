// The crossfade render queue: every cluster of a fade file is described as
// one munge operation, the sum of up to eight source clusters, each taken
// over a sample range and shaped by an optional linear fade-in and fade-out
// ramp. The crossfade computation queues operations here and never touches
// samples; the queue is handed to the engine in bulk (RI8::MungeClusters),
// whose streaming layer reads the sources, mixes them and writes the
// destination clusters.
//
// Gain is a 24-bit fraction: kUnityGain (0x7FFFFF) is unity, 0 silence. A
// ramp is a start gain and a signed change per sample.
//
// The records are shared with the card driver and the host renderer, which
// read them by field offset: a MungeOp is 540 bytes, a Munge 64 (pinned by
// static_asserts below).
//
// The queue, its count and the fade-file map are process-wide and have one
// owner: the thread that started the current edit (InitMunge) or undo
// (ResetNewFiles), in practice the controller task. Every other entry checks
// its caller is that thread and fails an assertion (logged and counted)
// otherwise; taking the queue over while operations are pending fails one
// too. The two switches are settings any thread may read.
//
// Results: every operation that may render the queue (a full queue, a
// source that is itself a pending destination, a flush) returns 0 or the
// render's error code; the rendered operations leave the queue either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Playlist.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class AudioFile;
class FileMap;
class FileVolume;

// One gain ramp of a source block.
struct FadePoint {
    static constexpr int32_t kNone = -1;

    int32_t start;  // offset of the ramp's first sample from the block's in sample; -1 no ramp
    uint32_t gain;  // gain at the ramp's first sample, 0 to 0x7FFFFF
    int32_t step;   // gain change per sample: positive fades in, negative fades out

    bool Present() const { return start != kNone; }
};

// One source block of a munge operation.
struct Munge {
    Playlist src;      // source cluster (raw), in sample, out sample (on the edit grid)
    Playlist srcPrev;  // the source stream's previous entry; a silent entry one cluster long
    Playlist srcNext;  // all zero
    int32_t offset;    // minus the destination sample where the in sample lands; only <= 0 is rendered
    FadePoint in;      // fade-in ramp
    FadePoint out;     // fade-out ramp
};

// One destination cluster and the blocks mixed into it.
class MungeOp {
public:
    static constexpr int MAX_SRC_CLUSTERS = 8;

    Playlist dest;      // destination cluster (raw), in 0, out = the fade size on the edit grid
    Playlist destPrev;  // the crossfade's previous entry; a silent entry one cluster long
    uint16_t blockCount;
    Munge blocks[MAX_SRC_CLUSTERS];
};

static_assert(sizeof(FadePoint) == 12, "a ramp is three 32-bit words");
static_assert(sizeof(Munge) == 64, "a source block is 64 bytes");
static_assert(offsetof(Munge, offset) == 36 && offsetof(Munge, in) == 40 && offsetof(Munge, out) == 52,
              "the renderer reads the shift and the ramps at fixed offsets");
static_assert(sizeof(MungeOp) == 540, "a munge operation is 540 bytes");
static_assert(offsetof(MungeOp, destPrev) == 12 && offsetof(MungeOp, blockCount) == 24 &&
                  offsetof(MungeOp, blocks) == 28,
              "the renderer reads the source count and the blocks at fixed offsets");

// One crossfade on the timeline: its first and last sample (inclusive)
// and its length in samples. A seam that is not there has invalid samples
// and the time kNoTime.
struct FadeSpan {
    static constexpr unsigned long kNoTime = 0xFFFFFFFFul;

    SampleNumber start;
    SampleNumber end;
    unsigned long time;

    static FadeSpan None() { return FadeSpan{SampleNumber::Invalid(), SampleNumber::Invalid(), kNoTime}; }
};

// The fade cluster a chunk is mixed into. Cluster numbers are those of the
// audio file (not raw).
struct MungeDest {
    AudioFile *audioFile;   // the fade file
    unsigned long cluster;  // its cluster being rendered
    const Playlist *prev;   // the crossfade's previous entry
    SampleNumber fadeSize;  // samples of the fade cluster
};

// One chunk of a source cluster and the two fades that may shape it.
// Positions are timeline samples; startSample..endSample (inclusive) is the
// part of the source cluster that falls into the destination cluster, which
// it enters destOffset samples in.
struct MungeChunk {
    AudioFile *audioFile;       // the source file
    unsigned long cluster;      // its cluster
    const Playlist *prev;       // the source stream's previous entry
    unsigned long destOffset;   // where the chunk enters the fade cluster
    SampleNumber clusterStart;  // timeline sample of the source cluster's first sample
    SampleNumber startSample;   // the chunk's first sample
    SampleNumber endSample;     // the chunk's last sample
    FadeSpan in;                // the fade-in that may shape the chunk
    FadeSpan out;               // the fade-out that may shape the chunk
};

// The queue's static operations. The crossfade class (Fade) derives from it,
// so they are called as Fade::InitMunge(), Fade::PerformMunge() and so on.
class MungeQueue {
public:
    static constexpr unsigned int kQueueSize = 256;
    static constexpr uint32_t kUnityGain = 0x7FFFFF;

    // Allocates the queue on the first call, empties it and the fade-file
    // map. Called at the start of every edit that may crossfade.
    static void InitMunge();
    // Makes the fade-file map on the first call and empties it.
    static void ResetNewFiles();
    // The fade files made during the current edit, each as the pair (its
    // file ID, the same ID); null before the first ResetNewFiles.
    static FileMap *NewFilesMap();

    // Renders every pending operation. PerformMunge is the end-of-edit
    // flush. Both return 0 or the render's error code.
    static err::Code FlushMunge();
    static err::Code PerformMunge();
    // Renders the first count pending operations and removes them from the
    // queue (whether or not the render succeeded); returns the render's
    // result, 0 when nothing was pending.
    static err::Code BulkMunge(unsigned int count);

    // Queue one chunk of a source that fades out (and, when its range also
    // holds the start of its fade-in, that fade-in as a second block).
    // Returns 0, a render failure of the queue, or err::AudioOverlaps for a
    // ninth source of one destination.
    static err::Code MungeOut(const MungeDest &dest, const MungeChunk &chunk);
    // The same for a source that fades in (and, when the chunk reaches its
    // fade-out, that ramp in the same block).
    static err::Code MungeIn(const MungeDest &dest, const MungeChunk &chunk);
    // Makes sure a destination cluster has an operation even when nothing
    // is mixed into it (it is then written as silence).
    static err::Code MungeSilence(const MungeDest &dest);

    // Kilobytes of fade files that count crossfades of an edit of length
    // samples may need on the volume.
    static long MungeSpaceRequired(int count, FileVolume *volume, SampleNumber length);

    // Switches (default 1). A setter returns the value set.
    static int ForceCreateFile();
    static int ForceCreateFile(int on);
    static int HandleWaveClusters();
    static int HandleWaveClusters(int on);

    // The pending operations, oldest first (for the renderer's callers and
    // for inspection).
    static unsigned int PendingMunges();
    static const MungeOp *PendingMunge(unsigned int index);
};

// The pending operation of a destination cluster (raw), made when there is
// none; the queue is rendered first when it is full. Null when that render
// failed (its code in *result) or the cluster is 0 (err::InvalidCluster).
MungeOp *M_FindMunge(ClusterID destCluster, const Playlist *destPrev, SampleNumber fadeSize,
                     err::Code *result = nullptr);

// A new source block in the operation of a destination cluster. When the
// source is itself a pending destination the queue is rendered first. Null
// when a render failed, a cluster is 0, or the operation already holds
// MAX_SRC_CLUSTERS blocks (err::AudioOverlaps); the code goes to *result.
Munge *M_FindBlock(ClusterID destCluster, const Playlist *destPrev, SampleNumber fadeSize, ClusterID srcCluster,
                   const Playlist *srcPrev, SampleNumber srcStart, SampleNumber srcEnd, err::Code *result = nullptr);
