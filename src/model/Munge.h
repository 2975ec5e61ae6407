// The crossfade render queue: every cluster of a fade file is described as
// one munge operation, the sum of up to eight source clusters, each taken
// over a sample range and shaped by an optional linear fade-in and fade-out
// ramp. The crossfade computation queues operations here and never touches
// samples; the queue is handed to the engine in bulk (RI8::MungeClusters),
// whose streaming layer reads the sources, mixes them and writes the
// destination clusters.
//
// Gain is a 24-bit fraction: kUnityGain (0x7FFFFF) is unity, 0 silence. The
// operation records (MungeOp, Munge, FadePoint) are those the storage
// layer renders; they live with it (storage/MungeOp.h).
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

#include <cstdint>

#include "audio/MungeOp.h"
#include "audio/Playlist.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class AudioFile;
class FileMap;
class FileVolume;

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
