// The classic HFS engine's volume record, in its least form: the fields the
// block layer and the medium routines read (device id, volume start and
// length, blocks per allocation block, the MDB with its allocation block
// count and first block, the allocation bitmap, the flags and the cache).
// The mount, flush and close of a volume, its trees, files and directory
// listings come with the volume layer, which completes this record.
#pragma once

#include <cstdint>

#include "hfs/HFSRecords.h"

struct bcache;

// Volume flags (low byte: state; high byte: the caller's options).
enum : int {
    HFS_VOL_OPEN = 0x0001,
    HFS_VOL_MOUNTED = 0x0002,
    HFS_VOL_READONLY = 0x0004,
    HFS_VOL_USINGCACHE = 0x0008,
    HFS_VOL_UPDATE_MDB = 0x0010,
    HFS_VOL_UPDATE_ALTMDB = 0x0020,
    HFS_VOL_UPDATE_VBM = 0x0040,
    HFS_OPT_NOCACHE = 0x0100,
    HFS_OPT_2048 = 0x0200,
    HFS_OPT_ZERO = 0x0400,
};

// MDB attribute bits.
enum : int16_t { HFS_ATRB_UMOUNTED = 0x0100, HFS_ATRB_SLOCKED = 0x0080 };

struct _hfsvol_ {
    int flags = 0;
    int pnum = -1;                 // partition: -1 unset, 0 whole medium, n the n-th "Apple_HFS"
    unsigned long vstart = 0;      // physical block of logical block 0
    unsigned long vlen = 0;        // volume length in blocks; 0 until the geometry is set
    unsigned long lpa = 0;         // logical blocks per allocation block
    bcache *cache = nullptr;       // the block cache, or none
    MDB mdb{};                     // drNmAlBlks and drAlBlSt place the allocation blocks
    unsigned char *vbm = nullptr;  // allocation bitmap (bit n, MSB first, set = in use), or none
    unsigned short vbmsz = 0;      // its size in blocks
    int deviceId = 0;              // where every sector of this volume goes
};
using hfsvol = _hfsvol_;

// Marks the volume in use at its first change. Least form: it clears the
// cleanly-unmounted attribute in the record and marks the MDB changed; the
// volume layer writes that mark to the medium.
int v_dirty(hfsvol *vol);
