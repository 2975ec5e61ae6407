// The classic HFS engine's records: the volume, its two B*-trees with their
// working nodes, and the tree files.
//
// The volume record is in its least form: the fields the block layer, the
// medium routines and the trees read (device id, volume start and length,
// blocks per allocation block, the MDB with its allocation block count and
// first block, the allocation bitmap, the flags, the cache and the two
// trees). The mount, flush and close of a volume, its open files and
// directory listings come with the volume layer, which completes it.
//
// The file record is in its least form too: a tree reaches its nodes
// through a `hfs::TreeFile` (node n is the file's 512-byte block n), which
// the fork layer replaces with the block mapping of the file's extents.
#pragma once

#include <cstdint>
#include <vector>

#include "hfs/HFSRecords.h"

struct bcache;
struct _hfsvol_;

namespace hfs {

// Where a tree file's blocks live until the fork layer maps them through
// the file's extents. Each call returns 0 (Grow: the allocation blocks
// added, at least 1) or -1 with the engine's message set.
class TreeFile {
public:
    virtual ~TreeFile() = default;
    virtual int Read(unsigned long block, unsigned char *data) = 0;
    virtual int Write(unsigned long block, const unsigned char *data) = 0;
    // Grows the file by one clump, or by what the volume can still give.
    virtual long Grow() = 0;
};

}  // namespace hfs

// An open file of the volume; here only what a tree needs of its file.
struct _hfsfile_ {
    _hfsvol_ *vol = nullptr;
    uint32_t parid = 0;
    char name[32] = {};
    CatDataRec cat{};  // type file; u.fil.filFlNum is the file's id (3 extents, 4 catalog)
    hfs::TreeFile *blocks = nullptr;
};
using hfsfile = _hfsfile_;

// Node types.
enum : int8_t { ndIndxNode = 0, ndHdrNode = 1, ndMapNode = 2, ndLeafNode = -1 };

constexpr int HFS_MAX_NRECS = 35;                   // records a node may hold
constexpr unsigned HFS_NODEREC_MAX = 512 - 14 - 4;  // longest record of a node holding one

struct NodeDescriptor {
    uint32_t ndFLink;  // next node of the same level and kind
    uint32_t ndBLink;  // previous one
    int8_t ndType;
    uint8_t ndNHeight;  // 1 for leaves
    uint16_t ndNRecs;
    uint16_t ndResv2;
};

struct _btree_;

// A working copy of one node.
struct _node_ {
    _btree_ *bt = nullptr;
    unsigned long nnum = ~0ul;  // all ones: not yet allocated
    NodeDescriptor nd{};
    int rnum = -1;                          // current record; -1 before the first
    uint16_t roff[HFS_MAX_NRECS + 1] = {};  // record offsets, then the free space's
    unsigned char data[512] = {};
};
using node = _node_;

// The header record of node 0.
struct BTHdrRec {
    uint16_t bthDepth;
    uint32_t bthRoot;   // 0: empty tree
    uint32_t bthNRecs;  // leaf records
    uint32_t bthFNode;  // first leaf
    uint32_t bthLNode;  // last leaf
    uint16_t bthNodeSize;
    uint16_t bthKeyLen;
    uint32_t bthNNodes;
    uint32_t bthFree;
    int8_t bthResv[76];
};

// Key routines of a tree: unpack a packed key into the tree's host key, and
// compare two host keys (negative, 0, positive).
using keyunpackfunc = void (*)(const unsigned char *packed, void *key);
using keycomparefunc = int (*)(const void *a, const void *b);

enum : int { HFS_BT_UPDATE_HDR = 0x01 };

struct _btree_ {
    hfsfile f;
    node hdrnd;
    BTHdrRec hdr{};
    std::vector<unsigned char> map;  // bit n (MSB first) set: node n in use; empty until read
    int flags = 0;
    keyunpackfunc keyunpack = nullptr;
    keycomparefunc keycompare = nullptr;
};
using btree = _btree_;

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
    btree ext;                     // the extents overflow tree
    btree cat;                     // the catalog tree
    int deviceId = 0;              // where every sector of this volume goes
};
using hfsvol = _hfsvol_;

// Marks the volume in use at its first change. Least form: it clears the
// cleanly-unmounted attribute in the record and marks the MDB changed; the
// volume layer writes that mark to the medium.
int v_dirty(hfsvol *vol);
