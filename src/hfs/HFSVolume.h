// The classic HFS engine's records: the volume, its two B*-trees with their
// working nodes, and the tree files.
//
// The volume record holds everything a mounted volume needs: the device,
// the geometry, the cache, the MDB and the bitmap in host form, both trees,
// the current directory and the lists of open files and listings; the
// volume routines declared at the end of this header set it up, mount,
// flush and close it.
//
// The file record is an open fork: its catalog record in memory and the
// extent record that maps the part of the selected fork last reached
// (HFSFile.h). The two tree files of a volume are file records too and
// reach their nodes through the same block mapping. A test or a harness
// may give a tree file a `hfs::TreeFile` instead: its nodes then live
// there and the block mapping is not used.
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

// File flags.
enum : int { HFS_FILE_UPDATE_CATREC = 0x01 };

// Fork types, as the extents keys name them.
enum : int { HFS_FORK_DATA = 0x00, HFS_FORK_RSRC = 0xFF };

// An open file of the volume.
struct _hfsfile_ {
    _hfsvol_ *vol = nullptr;
    uint32_t parid = 0;         // parent directory id
    char name[32] = {};         // 31 characters at most
    CatDataRec cat{};           // type file; u.fil.filFlNum is the file's id (3 extents, 4 catalog)
    ExtDataRec ext{};           // the selected fork's current extent record
    unsigned long fabn = 0;     // the fork's first allocation block that `ext` maps
    int fork = HFS_FORK_DATA;   // the selected fork
    uint32_t pos = 0;           // position in the selected fork (bytes)
    int flags = 0;              // HFS_FILE_UPDATE_CATREC
    _hfsfile_ *prev = nullptr;  // the volume's open files, newest first
    _hfsfile_ *next = nullptr;
    hfs::TreeFile *blocks = nullptr;  // a tree file's stand-in store, or none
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

struct _hfsdir_;  // an open directory listing of the interface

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
    uint32_t cwd = 2;              // the current directory (the root after setup)
    _hfsfile_ *files = nullptr;    // open files, newest first
    _hfsdir_ *dirs = nullptr;      // open directory listings, newest first
    _hfsvol_ *prev = nullptr;      // the engine's mount list
    _hfsvol_ *next = nullptr;
    int deviceId = 0;  // where every sector of this volume goes
};
using hfsvol = _hfsvol_;

// Marks the volume in use at its first change: while the MDB carries the
// cleanly-unmounted attribute, it is cleared, the write count raised, and
// the MDB written to the medium at once with the block cache flushed. A
// read-only volume refuses (EROFS).
int v_dirty(hfsvol *vol);

// ---- The volume routines ----
//
// Every routine returns 0 or -1 with the engine's message and errno
// (HFSError.h); the lookups return 1 found, 0 not found (ENOENT), -1 error.
// In the lookups the data, found-name and node arguments may each be null;
// a given node is left on the found record so that `v_putcatrec` or
// `v_putextrec` can rewrite it in place.
//
// A volume read from a medium is untrusted: extents outside the volume's
// allocation blocks, leaf chains that loop and records shorter than their
// type give errors, never a write outside the bitmap or an endless walk.

// The engine's mounted volumes, kept by the interface; a path's volume
// name is looked up here.
extern hfsvol *hfs_mounts;

// A fresh record on `device`; only the option bits of `mode` (0xFF00) are kept.
void v_init(hfsvol *vol, int mode, int device);
// Attaches the block cache unless the no-cache option was given; a cache
// that cannot be set up leaves the volume uncached. The device was fixed
// at setup, so `path` and `mode` are not used.
int v_open(hfsvol *vol, const char *path, int mode);
// Partition 0: the whole medium; n: the n-th "Apple_HFS" entry's data area.
int v_geometry(hfsvol *vol, int partition);
int v_readmdb(hfsvol *vol);
int v_writemdb(hfsvol *vol);
int v_readvbm(hfsvol *vol);
int v_writevbm(hfsvol *vol);
// Reads the MDB, the bitmap and both tree headers; a writable volume that
// was not cleanly unmounted is scavenged. Set HFS_VOL_READONLY first for a
// read-only mount, which writes nothing.
int v_mount(hfsvol *vol);
int flushvol(hfsvol *vol, int unmounting);
int v_flush(hfsvol *vol);
// Flushes as for unmounting and frees; every step is done, -1 when any failed.
int v_close(hfsvol *vol);
// A mounted volume is never taken for the given medium: always 0.
int v_same(hfsvol *vol, const char *path);

int v_catsearch(hfsvol *vol, uint32_t parid, const char *name, CatDataRec *data, char *cname, node *np);
// Looks up the extents overflow record of the file's selected fork that
// starts at fork allocation block `fabn`; the file's current record is kept.
int v_extsearch(_hfsfile_ *file, unsigned int fabn, ExtDataRec *data, node *np);
// The thread record of directory (type cdrThdRec) or file (cdrFThdRec) `id`.
int v_getthread(hfsvol *vol, uint32_t id, CatDataRec *thread, node *np, int type);
int v_putcatrec(const CatDataRec *data, node *np);
int v_putextrec(const ExtDataRec *data, node *np);

// `blocks->xdrNumABlks` holds the wanted count; the extent found may be shorter.
int v_allocblocks(hfsvol *vol, ExtDescriptor *blocks);
int v_freeblocks(hfsvol *vol, const ExtDescriptor *blocks);

// Resolves a colon-separated path; `*vol` may become another mounted
// volume named by the path. `parid` gets the directory the last element
// was looked up in (0 when an intermediate directory is missing); `fname`
// (32 bytes) the last element's name, also when it is not found.
int v_resolve(hfsvol **vol, const char *path, CatDataRec *data, uint32_t *parid, char *fname, node *np);

int v_adjvalence(hfsvol *vol, uint32_t parid, int isdir, int adj);
int v_mkdir(hfsvol *vol, uint32_t parid, const char *name);
int v_scavenge(hfsvol *vol);
