// The records of one crossfade render operation: a destination cluster and
// the sum of up to eight source clusters, each taken over a sample range and
// shaped by an optional linear fade-in and fade-out ramp. The model's
// crossfade queue (model/Munge.h) fills them; the storage layer renders
// them (StorageDevice::ComputeMungeBlock).
//
// Gain is a 24-bit fraction: 0x7FFFFF is unity, 0 silence. A ramp is a
// start gain and a signed change per sample.
//
// The records are shared with the card driver and the host renderer, which
// read them by field offset: a MungeOp is 540 bytes, a Munge 64 (pinned by
// static_asserts below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/Playlist.h"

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
