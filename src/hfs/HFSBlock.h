// Block access of the classic HFS engine: physical blocks (512-byte sectors
// from the start of the device), logical blocks (from the start of the
// volume) and allocation blocks (the volume's allocation units), and the
// per-volume write-back cache of 128 logical blocks.
//
// The cache: 128 buckets on one circular replacement chain ordered from
// the most valued bucket (the head, after the tail) to the next victim (the
// tail), 32 hash chains (block & 31) and a pool of one block per bucket. A
// hit raises a bucket's count and moves it a step toward the head when it
// passes its predecessor; a miss reuses the tail, reads up to seven following
// blocks ahead into the buckets before it, and places each new block just
// after the run of buckets hit more than once, ageing that run by one
// (`cplace`). Transfers are batched: up to 16 consecutive blocks per device
// call, through one 8 KB transfer buffer per volume allocated with the cache.
//
// Writes: a logical write only changes the bucket (identical data leaves a
// clean bucket clean); dirty buckets reach the device at a flush or when a
// dirty victim is reused (it and the 15 buckets before it are written
// first). A failed write leaves its buckets dirty, so a later flush tries
// again, and the failure is reported (-1, "incomplete block write").
//
// All calls return 0 or -1 (see HFSError.h), `b_size` a block count or 0.
#pragma once

#include <cstdint>

#include "hfs/HFSVolume.h"

constexpr int HFS_CACHESZ = 128;    // buckets
constexpr int HFS_HASHSZ = 32;      // hash chains
constexpr int HFS_BLOCKBUFSZ = 16;  // blocks per batched transfer

using block = unsigned char[512];

enum : int { HFS_BUCKET_INUSE = 0x01, HFS_BUCKET_DIRTY = 0x02 };

struct _bucket_ {
    int flags = 0;
    unsigned int count = 0;                       // how valued the bucket is in the replacement chain
    uint32_t bnum = 0;                            // the logical block it holds
    block *data = nullptr;                        // its block in the pool
    _bucket_ *cnext = nullptr, *cprev = nullptr;  // replacement chain
    _bucket_ *hnext = nullptr;                    // hash chain
    _bucket_ **hprev = nullptr;                   // the link that points to it
};

struct bcache {
    hfsvol *vol = nullptr;
    _bucket_ *tail = nullptr;  // the next victim; tail->cnext is the head
    _bucket_ chain[HFS_CACHESZ];
    _bucket_ *hash[HFS_HASHSZ] = {};
    block pool[HFS_CACHESZ];
    block xfer[HFS_BLOCKBUFSZ];  // the volume's transfer buffer
};

int b_init(hfsvol *vol);
int b_flush(hfsvol *vol);
// Flushes and frees the cache, also after a failed flush; the flush's result.
int b_finish(hfsvol *vol);

int b_readpb(hfsvol *vol, unsigned long bnum, void *buffer, unsigned int count);
int b_writepb(hfsvol *vol, unsigned long bnum, const void *buffer, unsigned int count);
int b_readlb(hfsvol *vol, unsigned long bnum, void *buffer);
int b_writelb(hfsvol *vol, unsigned long bnum, const void *buffer);
int b_readab(hfsvol *vol, unsigned int anum, unsigned int index, void *buffer);
int b_writeab(hfsvol *vol, unsigned int anum, unsigned int index, const void *buffer);

// Blocks on a medium that has no partition map, found by probing reads
// (about 2·log2(n) of them); 0 on failure.
unsigned long b_size(hfsvol *vol);

namespace hfs {

// Where the engine's sector transfers go: the SCSI layer (sector size 512)
// unless a harness installs a stand-in device. Each returns 0 on success.
struct SectorIO {
    int (*read)(int device, void *buffer, unsigned long sector, unsigned int count);
    int (*write)(int device, const void *data, unsigned long sector, unsigned int count);
};
// Null puts the SCSI layer back.
void SetSectorIO(const SectorIO *io);

}  // namespace hfs
