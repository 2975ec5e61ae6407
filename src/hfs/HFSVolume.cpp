// The classic HFS volume: setup, geometry, MDB and bitmap, mount with
// repair, flush and close, catalog and extents lookups, allocation, path
// resolution, counts and new directories.
#include "hfs/HFSVolume.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hfs/HFSBTree.h"
#include "hfs/HFSBlock.h"
#include "hfs/HFSData.h"
#include "hfs/HFSError.h"
#include "hfs/HFSFile.h"
#include "hfs/HFSLow.h"
#include "hfs/HFSMedium.h"
#include "hfs/HFSRecord.h"

using hfs::Fail;

hfsvol *hfs_mounts = nullptr;

namespace {

constexpr unsigned long kMinBlocks = 1600;  // 800 KB
constexpr unsigned kMaxVolNameLen = 27;
constexpr unsigned kMaxNameLen = 31;

uint32_t Now() { return d_mtime(std::time(nullptr)); }

bool Readonly(const hfsvol *vol) { return (vol->flags & HFS_VOL_READONLY) != 0; }

int Refuse() { return Fail(nullptr, EROFS); }

// The highest bit of a byte stands for the lowest block number: block 10 is byte 1, mask 0x80 >> 2
// = 0x20. There is no bounds check here or in the two setters, so callers must keep `n` below
// `drNmAlBlks` and have a bitmap loaded.
bool Bit(const hfsvol *vol, unsigned long n) { return (vol->vbm[n >> 3] & (0x80 >> (n & 7))) != 0; }
void SetBit(hfsvol *vol, unsigned long n) { vol->vbm[n >> 3] |= uint8_t(0x80 >> (n & 7)); }
void ClearBit(hfsvol *vol, unsigned long n) { vol->vbm[n >> 3] &= uint8_t(~(0x80 >> (n & 7))); }

// True when the extent lies inside the volume's allocation blocks.
bool InVolume(const hfsvol *vol, const ExtDescriptor &e)
{
    // The sum is formed in unsigned long, so an extent starting at 65535 with 1 block gives 65536
    // and does not wrap to 0. An unused extent with a count of 0 passes, and loops over it do
    // nothing.
    return static_cast<unsigned long>(e.xdrStABN) + e.xdrNumABlks <= vol->mdb.drNmAlBlks;
}

// Sets the bits of every extent of a record that lies inside the volume;
// an extent reaching outside is left to the checks of its users.
void MarkExtents(hfsvol *vol, const ExtDataRec &rec)
{
    // Setting a bit twice is harmless, so extents that overlap or are met again need no special
    // handling.
    for (const ExtDescriptor &e : rec)
        if (InVolume(vol, e))
            for (unsigned long b = e.xdrStABN; b < static_cast<unsigned long>(e.xdrStABN) + e.xdrNumABlks; ++b)
                SetBit(vol, b);
}

// Sets up a tree file's catalog-style record from the MDB's fields.
void TreeFileFromMDB(hfsvol *vol, btree *bt, int32_t size, const ExtDataRec &rec)
{
    auto &f = bt->f.cat.u.fil;
    // Both lengths take the MDB's size; `v_writemdb` later copies `filPyLen` and `filExtRec` back,
    // so growth of a tree file reaches the MDB through this record.
    f.filLgLen = f.filPyLen = size;
    f.filStBlk = rec[0].xdrStABN;
    f.filCrDat = vol->mdb.drCrDate;
    f.filMdDat = vol->mdb.drLsMod;
    std::memcpy(f.filExtRec, rec, sizeof(ExtDataRec));
    // The fork is selected last, once the record holds its length and extents.
    f_selectfork(&bt->f, HFS_FORK_DATA);
}

// A found record's key and data, copied into zero-filled buffers no longer
// than the record, so a short or corrupt record never reads past itself.
struct FoundRecord {
    unsigned char key[HFS_CATKEY_PACKED] = {};
    unsigned char data[HFS_MAX_RECLEN] = {};
};

void CopyRecord(const node *np, FoundRecord *out)
{
    const unsigned char *rec = hfs::NodeRecord(np, np->rnum);
    // The copy is bounded by the record's own length. The key part may take in some data bytes
    // when the key is short, and the data part stays all zero when the key fills the whole record.
    unsigned len = hfs::NodeRecordLength(np, np->rnum);
    unsigned skip = hfs::KeySkip(rec);
    std::memcpy(out->key, rec, len < sizeof out->key ? len : sizeof out->key);
    if (skip < len)
        std::memcpy(out->data, rec + skip, len - skip);
}

int PutRecordData(node *np, const unsigned char *data, unsigned len)
{
    // The node must still stand on the record a search found; a node left at -1 or past its last
    // record is refused before any offset is used.
    if (np->rnum < 0 || np->rnum >= np->nd.ndNRecs)
        return Fail("b*-tree record not found", EIO);
    unsigned char *rec = hfs::NodeRecord(np, np->rnum);
    unsigned skip = hfs::KeySkip(rec);
    // The rewrite happens in place and cannot grow a record: key and new data together must fit in
    // the length the record already has.
    if (skip + len > hfs::NodeRecordLength(np, np->rnum))
        return Fail("malformed b*-tree record", EIO);
    std::memcpy(rec + skip, data, len);
    return bt_putnode(np);
}

}  // namespace

// ---- Setup, geometry, MDB, bitmap ----

void v_init(hfsvol *vol, int mode, int device)
{
    *vol = hfsvol{};
    // Only the option bits survive, so state bits such as HFS_VOL_READONLY must be set after this
    // call. The whole record has just been overwritten without freeing anything, so it must not
    // own a bitmap or cache at this point.
    vol->flags = mode & 0xFF00;
    vol->pnum = -1;
    f_init(&vol->ext.f, vol, hfs::kExtentsFileCNID, "extents overflow");
    f_init(&vol->cat.f, vol, hfs::kCatalogFileCNID, "catalog");
    // Both trees share the same search code; these routines are what make it order keys as extents
    // keys or as catalog keys.
    vol->ext.keyunpack = hfs::kExtentsKeys.unpack;
    vol->ext.keycompare = hfs::kExtentsKeys.compare;
    vol->cat.keyunpack = hfs::kCatalogKeys.unpack;
    vol->cat.keycompare = hfs::kCatalogKeys.compare;
    vol->cwd = hfs::kRootCNID;
    vol->deviceId = device;
}

int v_open(hfsvol *vol, const char *, int)
{
    if (vol->flags & HFS_VOL_OPEN)
        return Fail("volume already open", EINVAL);
    vol->flags |= HFS_VOL_OPEN;
    // A failed `b_init` is not an error here: the flag simply stays clear and the open still
    // succeeds.
    if (!(vol->flags & HFS_OPT_NOCACHE) && b_init(vol) == 0)
        vol->flags |= HFS_VOL_USINGCACHE;
    return 0;
}

int v_geometry(hfsvol *vol, int partition)
{
    unsigned long start = 0, length = 0;
    if (partition <= 0) {
        length = b_size(vol);
        if (length == 0)
            return -1;
    } else {
        HFSPartition map{};
        unsigned long at = 0;
        // `at` carries the search position from one call to the next, so the n-th pass finds the
        // n-th matching entry. Running out of entries ends with -1.
        for (int i = 0; i < partition; ++i) {
            int r = m_findpmentry(vol, "Apple_HFS", &map, &at);
            if (r <= 0)
                return -1;
        }
        start = map.pmPyPartStart;
        length = map.pmPartBlkCnt;
        if (map.pmDataCnt) {
            // The data area is given relative to the partition, so it has to end within the
            // partition's own block count before it may replace start and length. With a start of
            // 1000, a data start of 16 and a count of 2000, the volume begins at 1016 and is 2000
            // blocks long.
            if (static_cast<unsigned long>(map.pmLgDataStart) + map.pmDataCnt > map.pmPartBlkCnt)
                return Fail("partition data overflows partition", EINVAL);
            start += map.pmLgDataStart;
            length = map.pmDataCnt;
        }
        if (length == 0)
            return Fail("volume partition is empty", EINVAL);
    }
    if (length < kMinBlocks)
        return Fail("volume is smaller than 800K", EINVAL);
    // The geometry is stored only after every check has passed, so a failure leaves the earlier
    // values alone. A negative partition is treated like 0, the whole medium.
    vol->pnum = partition < 0 ? 0 : partition;
    vol->vstart = start;
    vol->vlen = length;
    return 0;
}

int v_readmdb(hfsvol *vol)
{
    if (l_getmdb(vol, &vol->mdb, 0) == -1)
        return -1;
    const MDB &m = vol->mdb;
    // The cast keeps the comparison in the unsigned 16-bit range, as 0xD2D7 lies above 0x7FFF.
    if (uint16_t(m.drSigWord) == 0xD2D7)
        return Fail("MFS volume format not supported", EINVAL);
    if (m.drSigWord != hfs::kHFSSignature)
        return Fail("not a Macintosh HFS volume", EINVAL);
    if (m.drAlBlkSiz <= 0 || m.drAlBlkSiz % 512 != 0)
        return Fail("bad volume allocation block size", EINVAL);
    // The size was just checked to be a positive multiple of 512, so this is exact and at least 1:
    // 4096 bytes give 8 logical blocks per allocation block.
    vol->lpa = static_cast<unsigned long>(m.drAlBlkSiz) / 512;
    TreeFileFromMDB(vol, &vol->ext, m.drXTFlSize, m.drXTExtRec);
    TreeFileFromMDB(vol, &vol->cat, m.drCTFlSize, m.drCTExtRec);
    return 0;
}

int v_writemdb(hfsvol *vol)
{
    MDB &m = vol->mdb;
    m.drLsMod = Now();
    // The tree files' current sizes and extents live in their own records while mounted, so they
    // are gathered here before the MDB is written.
    m.drXTFlSize = vol->ext.f.cat.u.fil.filPyLen;
    std::memcpy(m.drXTExtRec, vol->ext.f.cat.u.fil.filExtRec, sizeof(ExtDataRec));
    m.drCTFlSize = vol->cat.f.cat.u.fil.filPyLen;
    std::memcpy(m.drCTExtRec, vol->cat.f.cat.u.fil.filExtRec, sizeof(ExtDataRec));
    if (l_putmdb(vol, &m, (vol->flags & HFS_VOL_UPDATE_ALTMDB) != 0) == -1)
        return -1;
    // The flags are cleared only after a successful write, so a failed one is tried again at the
    // next flush.
    vol->flags &= ~(HFS_VOL_UPDATE_MDB | HFS_VOL_UPDATE_ALTMDB);
    return 0;
}

int v_readvbm(hfsvol *vol)
{
    unsigned long vbmst = vol->mdb.drVBMSt;
    // One 512-byte block holds 4096 bits, rounded up: 5000 allocation blocks need (5000 + 4095) /
    // 4096 = 2 bitmap blocks.
    unsigned long vbmsz = (static_cast<unsigned long>(vol->mdb.drNmAlBlks) + 4095) / 4096;
    // The bitmap must end at or before the first allocation block; otherwise writing it back would
    // overwrite file data.
    if (vbmst + vbmsz > vol->mdb.drAlBlSt)
        return Fail("volume bitmap collides with volume data", EIO);
    std::free(vol->vbm);
    vol->vbm = nullptr;
    // At least one block, so an empty volume still has a bitmap to point at.
    auto *bitmap = static_cast<unsigned char *>(std::calloc(vbmsz ? vbmsz : 1, 512));
    if (!bitmap)
        return Fail(nullptr, ENOMEM);
    for (unsigned long i = 0; i < vbmsz; ++i) {
        if (b_readlb(vol, vbmst + i, bitmap + i * 512) == -1) {
            std::free(bitmap);
            return -1;
        }
    }
    // The volume takes ownership only when every block has been read; until then `vbm` stays null,
    // which the allocation routines test for. `v_close` frees it.
    vol->vbm = bitmap;
    vol->vbmsz = uint16_t(vbmsz);
    return 0;
}

int v_writevbm(hfsvol *vol)
{
    for (unsigned long i = 0; i < vol->vbmsz; ++i)
        if (b_writelb(vol, vol->mdb.drVBMSt + i, vol->vbm + i * 512) == -1)
            return -1;
    // Reached only when all blocks were written; after a failure the flag stays set and the next
    // flush writes the whole bitmap again.
    vol->flags &= ~HFS_VOL_UPDATE_VBM;
    return 0;
}

// ---- Mount, first change, flush, close ----

int v_mount(hfsvol *vol)
{
    // The order matters: the MDB supplies the bitmap's place and size and the extents of both tree
    // files, and the tree headers are read through those extents.
    if (v_readmdb(vol) == -1 || v_readvbm(vol) == -1 || bt_readhdr(&vol->ext) == -1 || bt_readhdr(&vol->cat) == -1)
        return -1;
    // A missing cleanly-unmounted attribute means the last user did not finish. The repair comes
    // after the reads above because it walks both trees and adds to the loaded bitmap.
    if (!(vol->mdb.drAtrb & HFS_ATRB_UMOUNTED) && !Readonly(vol) && v_scavenge(vol) == -1)
        return -1;
    // The attribute is changed in memory only. On a read-only volume it never reaches the medium
    // through a flush, as `flushvol` returns at once.
    if (Readonly(vol))
        vol->mdb.drAtrb = int16_t(vol->mdb.drAtrb | HFS_ATRB_SLOCKED);
    else
        vol->mdb.drAtrb = int16_t(vol->mdb.drAtrb & ~HFS_ATRB_SLOCKED);
    vol->flags |= HFS_VOL_MOUNTED;
    return 0;
}

int v_dirty(hfsvol *vol)
{
    if (Readonly(vol))
        return Refuse();
    // Only the first change after a clean state does any work; once the attribute is cleared,
    // later calls return 0 straight away.
    if (vol->mdb.drAtrb & HFS_ATRB_UMOUNTED) {
        vol->mdb.drAtrb = int16_t(vol->mdb.drAtrb & ~HFS_ATRB_UMOUNTED);
        ++vol->mdb.drWrCnt;
        // The flush pushes the in-use mark out of the cache before the caller goes on to change
        // anything. If the session is then cut short, the next writable mount sees the mark and
        // scavenges.
        if (v_writemdb(vol) == -1 || b_flush(vol) == -1)
            return -1;
    }
    return 0;
}

int flushvol(hfsvol *vol, int unmounting)
{
    if (Readonly(vol))
        return 0;
    // Tree headers and bitmap go first and the MDB last, so the MDB describes structures that have
    // already been handed on for writing.
    if ((vol->ext.flags & HFS_BT_UPDATE_HDR) && bt_writehdr(&vol->ext) == -1)
        return -1;
    if ((vol->cat.flags & HFS_BT_UPDATE_HDR) && bt_writehdr(&vol->cat) == -1)
        return -1;
    if ((vol->flags & HFS_VOL_UPDATE_VBM) && v_writevbm(vol) == -1)
        return -1;
    if (unmounting) {
        // The clean attribute is set only after the writes above succeeded. If one of them failed,
        // this point is not reached and the volume stays marked as in use.
        vol->mdb.drAtrb = int16_t(vol->mdb.drAtrb | HFS_ATRB_UMOUNTED);
        vol->flags |= HFS_VOL_UPDATE_MDB;
    }
    if ((vol->flags & (HFS_VOL_UPDATE_MDB | HFS_VOL_UPDATE_ALTMDB)) && v_writemdb(vol) == -1)
        return -1;
    return 0;
}

int v_flush(hfsvol *vol)
{
    if (flushvol(vol, 0) == -1)
        return -1;
    // `flushvol` writes through the block layer, so the cache is flushed after it, not before.
    return b_flush(vol);
}

int v_close(hfsvol *vol)
{
    if (!(vol->flags & HFS_VOL_OPEN))
        return 0;
    int result = 0;
    // A failure is remembered, not returned, so that the cache and memory are still released.
    if ((vol->flags & HFS_VOL_MOUNTED) && flushvol(vol, 1) == -1)
        result = -1;
    // The cache has to outlive the flush above, whose writes may still sit in it.
    if (vol->cache && b_finish(vol) == -1)
        result = -1;
    vol->flags &= ~(HFS_VOL_OPEN | HFS_VOL_MOUNTED | HFS_VOL_USINGCACHE);
    std::free(vol->vbm);
    vol->vbm = nullptr;
    vol->vbmsz = 0;
    // An empty map means "not read yet", so a later mount cannot work with the node map of this
    // session.
    vol->ext.map.clear();
    vol->cat.map.clear();
    return result;
}

int v_same(hfsvol *, const char *) { return 0; }

// ---- Lookups and in-place rewrites ----

int v_catsearch(hfsvol *vol, uint32_t parid, const char *name, CatDataRec *data, char *cname, node *np)
{
    CatKeyRec key;
    r_makecatkey(&key, parid, name);
    unsigned char pkey[HFS_CATKEY_PACKED];
    r_packcatkey(&key, pkey, nullptr);
    node local;
    // Without a caller's node the search uses a local one; with one, the node is left on the found
    // record, ready for `v_putcatrec`.
    if (!np)
        np = &local;
    int r = bt_search(&vol->cat, pkey, np);
    if (r <= 0)
        return r;
    FoundRecord found;
    CopyRecord(np, &found);
    // The name comes from the stored key, not from the argument, so the caller gets the spelling
    // kept in the catalog. The buffer must hold 31 characters and the terminator.
    if (cname) {
        CatKeyRec k;
        r_unpackcatkey(found.key, &k);
        std::strcpy(cname, k.ckrCName);
    }
    if (data)
        r_unpackcatdata(found.data, data);
    return 1;
}

int v_extsearch(hfsfile *file, unsigned int fabn, ExtDataRec *data, node *np)
{
    ExtKeyRec key;
    r_makeextkey(&key, file->fork, file->cat.u.fil.filFlNum, uint16_t(fabn));
    unsigned char pkey[HFS_CATKEY_PACKED] = {};  // the tree code reads a full key buffer
    r_packextkey(&key, pkey, nullptr);

    // The search may read the extents file through its own mapping.
    ExtDataRec saved;
    // The extent record and `fabn` describe one mapping and must be saved and restored together.
    // They are put back before the result is looked at, so a failed search keeps them as well.
    std::memcpy(saved, file->ext, sizeof saved);
    unsigned long savedFabn = file->fabn;
    node local;
    if (!np)
        np = &local;
    int r = bt_search(&file->vol->ext, pkey, np);
    std::memcpy(file->ext, saved, sizeof saved);
    file->fabn = savedFabn;
    if (r <= 0)
        return r;
    if (data) {
        FoundRecord found;
        CopyRecord(np, &found);
        r_unpackextdata(found.data, data);
    }
    return 1;
}

int v_getthread(hfsvol *vol, uint32_t id, CatDataRec *thread, node *np, int type)
{
    CatDataRec rec;
    // A thread record is keyed by the item's own id in the place of the parent id, which allows a
    // lookup by id alone.
    int r = v_catsearch(vol, id, "", &rec, nullptr, np);
    if (r <= 0)
        return r;
    // Directory and file threads share the same key form, so the type has to be checked before the
    // caller reads the matching union member.
    if (rec.cdrType != type)
        return Fail("bad thread record", EIO);
    if (thread)
        *thread = rec;
    return 1;
}

int v_putcatrec(const CatDataRec *data, node *np)
{
    unsigned char pdata[HFS_FILREC_LEN];
    unsigned len = 0;
    r_packcatdata(data, pdata, &len);
    return PutRecordData(np, pdata, len);
}

int v_putextrec(const ExtDataRec *data, node *np)
{
    unsigned char pdata[HFS_EXTDATA_LEN];
    unsigned len = 0;
    r_packextdata(data, pdata, &len);
    return PutRecordData(np, pdata, len);
}

// ---- Allocation ----

int v_allocblocks(hfsvol *vol, ExtDescriptor *blocks)
{
    // A refused call leaves the volume untouched.
    if (Readonly(vol))
        return Refuse();
    MDB &m = vol->mdb;
    if (m.drFreeBks == 0)
        return Fail("volume full", ENOSPC);
    // A request for 0 blocks is treated as a request for 1.
    unsigned long total = m.drNmAlBlks, want = blocks->xdrNumABlks ? blocks->xdrNumABlks : 1;
    if (!vol->vbm || total == 0)
        return Fail("bad volume bitmap or free block count", EIO);

    // Start at the allocation pointer, moved back to the beginning of the
    // free stretch it lies in.
    unsigned long start = m.drAllocPtr < total ? m.drAllocPtr : 0;
    // Example: blocks 40 to 60 are free and the pointer is at 50, so the scan starts at 40 and can
    // use the whole stretch.
    if (!Bit(vol, start))
        while (start > 0 && !Bit(vol, start - 1))
            --start;

    // The longest free run up to `want`, the first of equal runs winning;
    // one wrap to block 0, then up to the start.
    unsigned long pt = start, bestStart = 0, bestLen = 0;
    // Set after the scan has passed the last block; from then on `start` is the end of the search,
    // so each block is visited at most once.
    bool wrapped = false;
    for (;;) {
        if (pt >= total) {
            if (wrapped)
                break;
            wrapped = true;
            pt = 0;
        }
        if (wrapped && pt >= start)
            break;
        if (Bit(vol, pt)) {
            ++pt;
            continue;
        }
        unsigned long runStart = pt, len = 0;
        // A run stops at the volume's end and is not joined to block 0, since an extent must be
        // contiguous. After the wrap it also stops at `start`.
        while (pt < total && !(wrapped && pt >= start) && !Bit(vol, pt) && len < want)
            ++pt, ++len;
        // The strict comparison keeps the earliest of equally long runs.
        if (len > bestLen)
            bestStart = runStart, bestLen = len;
        if (len == want)
            break;
    }
    // The MDB claimed free blocks, so finding none, or a run longer than the claimed total, means
    // bitmap and count disagree; nothing is allocated on such a volume.
    if (bestLen == 0 || bestLen > m.drFreeBks)
        return Fail("bad volume bitmap or free block count", EIO);

    blocks->xdrStABN = uint16_t(bestStart);
    blocks->xdrNumABlks = uint16_t(bestLen);
    // This must come before the bitmap and counts change, so that the medium is marked in use
    // first.
    if (v_dirty(vol) == -1)
        return -1;
    // The next search goes on where this one stopped. Example: of 100 blocks only 20 to 22 and 60
    // to 64 are free, 8 are wanted and the pointer is 20. The scan sees runs of 3 and 5, wraps and
    // stops at 20, giving start 60, length 5 and pointer 20.
    m.drAllocPtr = uint16_t(pt);
    m.drFreeBks = uint16_t(m.drFreeBks - bestLen);
    for (unsigned long b = bestStart; b < bestStart + bestLen; ++b)
        SetBit(vol, b);
    vol->flags |= HFS_VOL_UPDATE_MDB | HFS_VOL_UPDATE_VBM;

    // Zeroing writes every logical block of the new extent, `lpa` of them for each allocation
    // block.
    if (vol->flags & HFS_OPT_ZERO) {
        static const unsigned char zeros[512] = {};
        for (unsigned long b = bestStart; b < bestStart + bestLen; ++b)
            for (unsigned long i = 0; i < vol->lpa; ++i)
                if (b_writeab(vol, unsigned(b), unsigned(i), zeros) == -1)
                    return -1;
    }
    return 0;
}

int v_freeblocks(hfsvol *vol, const ExtDescriptor *blocks)
{
    // An extent outside the volume is refused before the bitmap is touched.
    if (!vol->vbm || !InVolume(vol, *blocks))
        return Fail("bad volume bitmap or free block count", EIO);
    if (v_dirty(vol) == -1)
        return -1;
    // The count rises by the full length without looking at the bits, so callers must pass only
    // blocks that are in use.
    vol->mdb.drFreeBks = uint16_t(vol->mdb.drFreeBks + blocks->xdrNumABlks);
    for (unsigned long b = blocks->xdrStABN; b < static_cast<unsigned long>(blocks->xdrStABN) + blocks->xdrNumABlks;
         ++b)
        ClearBit(vol, b);
    vol->flags |= HFS_VOL_UPDATE_MDB | HFS_VOL_UPDATE_VBM;
    return 0;
}

// ---- Paths ----

namespace {

// The directory `dirid` itself: its record found through its thread.
int NameDirectory(hfsvol *vol, uint32_t dirid, CatDataRec *data, uint32_t *parid, char *fname, node *np)
{
    CatDataRec thread;
    // The thread is read without the caller's node, so `np` ends up on the directory's record from
    // the second lookup.
    int r = v_getthread(vol, dirid, &thread, nullptr, cdrThdRec);
    if (r <= 0)
        return r;
    if (parid)
        *parid = thread.u.dthd.thdParID;
    if (fname)
        std::strcpy(fname, thread.u.dthd.thdCName);
    return v_catsearch(vol, thread.u.dthd.thdParID, thread.u.dthd.thdCName, data, fname, np);
}

// The volume of the engine's mount list named `name`, or null.
hfsvol *MountedNamed(const char *name)
{
    // The first match in list order wins when two mounted volumes have the same name.
    for (hfsvol *v = hfs_mounts; v; v = v->next)
        if (d_relstring(v->mdb.drVN, name) == 0)
            return v;
    return nullptr;
}

}  // namespace

int v_resolve(hfsvol **vol, const char *path, CatDataRec *data, uint32_t *parid, char *fname, node *np)
{
    if (parid)
        *parid = 0;
    if (!*path)
        return Fail("empty path", ENOENT);

    uint32_t dirid;
    const char *p = path;
    const char *colon = std::strchr(path, ':');
    // A colon after the first character makes the path absolute. "Disk:a" starts at a volume name,
    // while ":a" and "a" both start at the current directory.
    if (colon && colon != path) {
        size_t len = size_t(colon - path);
        if (len > kMaxVolNameLen)
            return Fail(nullptr, ENAMETOOLONG);
        char vname[kMaxVolNameLen + 1];
        std::memcpy(vname, path, len);
        vname[len] = 0;
        if (hfsvol *named = MountedNamed(vname))
            *vol = named;
        // The volume name is not skipped: it is looked up as the first element below the root's
        // parent, where the root directory's record is found. If no mounted volume matched, the
        // same lookup runs in the volume passed in.
        dirid = hfs::kRootParentCNID;
    } else {
        dirid = (*vol)->cwd;
        // One leading colon only marks the path as relative and is no step upwards, so ":" names
        // the current directory and "::" its parent.
        if (*p == ':')
            ++p;
    }

    CatDataRec rec;
    for (;;) {
        // Each colon here is one step to the parent.
        for (; *p == ':'; ++p) {
            CatDataRec thread;
            int r = v_getthread(*vol, dirid, &thread, nullptr, cdrThdRec);
            if (r <= 0)
                return r;
            dirid = thread.u.dthd.thdParID;
        }
        // The path ended in a colon or in parent steps. For "Disk:" the loop has already moved to
        // the root directory, and its own record is now returned.
        if (!*p)
            return NameDirectory(*vol, dirid, data, parid, fname, np);

        const char *q = std::strchr(p, ':');
        size_t len = q ? size_t(q - p) : std::strlen(p);
        if (len > kMaxNameLen)
            return Fail(nullptr, ENAMETOOLONG);
        char name[kMaxNameLen + 1];
        std::memcpy(name, p, len);
        name[len] = 0;
        int r = v_catsearch(*vol, dirid, name, &rec, fname, np);
        // Overwritten at every element, so after the last one it holds the directory that element
        // was looked up in, found or not.
        if (parid)
            *parid = dirid;
        if (r == -1)
            return -1;
        if (r == 0) {
            // A missing middle element resets `parid` to 0, while a missing last one keeps it, so
            // a caller can tell whether the item could be created there.
            if (q) {
                if (parid)
                    *parid = 0;
            } else if (fname) {
                // Nothing was found to take a stored name from, so the name as typed is handed
                // back.
                std::strcpy(fname, name);
            }
            return 0;
        }
        if (rec.cdrType == cdrDirRec) {
            if (!q) {
                if (data)
                    *data = rec;
                return 1;
            }
            dirid = rec.u.dir.dirDirID;
            p = q + 1;
        } else if (rec.cdrType == cdrFilRec) {
            // A file can only be the last element; even a single trailing colon after it is an
            // error.
            if (q)
                return Fail("invalid pathname", ENOTDIR);
            if (data)
                *data = rec;
            return 1;
        } else {
            return Fail("unexpected catalog record", EIO);
        }
    }
}

// ---- Counts and directories ----

int v_adjvalence(hfsvol *vol, uint32_t parid, int isdir, int adj)
{
    MDB &m = vol->mdb;
    if (isdir)
        m.drDirCnt += adj;
    else
        m.drFilCnt += adj;
    vol->flags |= HFS_VOL_UPDATE_MDB;
    // The MDB also counts the items directly in the root, apart from the volume totals. The root's
    // own record is still updated below.
    if (parid == hfs::kRootCNID) {
        if (isdir)
            m.drNmRtDirs = uint16_t(m.drNmRtDirs + adj);
        else
            m.drNmFls = uint16_t(m.drNmFls + adj);
    } else if (parid == hfs::kRootParentCNID) {
        // The root directory itself has this id as parent, and there is no directory record for it
        // whose valence could change.
        return 0;
    }
    CatDataRec thread, dir;
    node n;
    // The thread gives the parent's name and its own parent, which form the key of its record; the
    // second search leaves `n` on that record for the rewrite.
    if (v_getthread(vol, parid, &thread, nullptr, cdrThdRec) <= 0 ||
        v_catsearch(vol, thread.u.dthd.thdParID, thread.u.dthd.thdCName, &dir, nullptr, &n) <= 0 ||
        dir.cdrType != cdrDirRec)
        return Fail("can't find parent directory", EIO);
    // `adj` may be negative: a valence of 5 with -1 is stored as 4.
    dir.u.dir.dirVal = uint16_t(dir.u.dir.dirVal + adj);
    dir.u.dir.dirMdDat = Now();
    return v_putcatrec(&dir, &n);
}

int v_mkdir(hfsvol *vol, uint32_t parid, const char *name)
{
    if (Readonly(vol))
        return Refuse();
    // Room for both records is secured before the id is taken or anything is inserted.
    if (bt_space(&vol->cat, 2) == -1)
        return -1;
    // The id is used up even when an insert fails later, so it is not handed out twice.
    uint32_t id = vol->mdb.drNxtCNID++;
    vol->flags |= HFS_VOL_UPDATE_MDB;

    CatKeyRec key;
    CatDataRec data{};
    unsigned char record[HFS_MAX_CATRECLEN];
    unsigned len = 0;
    r_makecatkey(&key, parid, name);
    data.cdrType = cdrDirRec;
    data.u.dir.dirDirID = id;
    data.u.dir.dirCrDat = data.u.dir.dirMdDat = Now();
    r_packcatrec(&key, &data, record, &len);
    if (bt_insert(&vol->cat, record, len) == -1)
        return -1;

    // The second record is the thread: it is keyed by the new id and its data point back to
    // `parid` and `name`, which is how `v_getthread` and parent steps in paths find the directory.
    r_makecatkey(&key, id, "");
    data = CatDataRec{};
    data.cdrType = cdrThdRec;
    data.u.dthd.thdParID = parid;
    // The record was just zero-filled and the last byte is left out of the copy, so the name stays
    // terminated.
    std::strncpy(data.u.dthd.thdCName, name, sizeof data.u.dthd.thdCName - 1);
    len = 0;
    r_packcatrec(&key, &data, record, &len);
    if (bt_insert(&vol->cat, record, len) == -1)
        return -1;
    return v_adjvalence(vol, parid, 1, 1);
}

// ---- Repair ----

namespace {

// Walks a tree's leaves along the forward links from the first leaf,
// calling `visit` with each live record's key and data; at most as many
// nodes as the tree has, so a looping chain ends.
template <class Visit>
int WalkLeaves(btree *bt, Visit visit)
{
    node n;
    unsigned long seen = 0;
    // An empty tree, with first leaf 0, makes no pass and counts as success.
    for (uint32_t nnum = bt->hdr.bthFNode; nnum; nnum = n.nd.ndFLink) {
        if (++seen > bt->hdr.bthNNodes)
            return Fail("malformed b*-tree leaf chain", EIO);
        if (bt_getnode(&n, bt, nnum) == -1)
            return -1;
        if (n.nd.ndType != ndLeafNode)
            return Fail("malformed b*-tree leaf chain", EIO);
        for (int i = 0; i < n.nd.ndNRecs; ++i) {
            n.rnum = i;
            // A key length byte of 0 marks a record as deleted; its old contents must not mark
            // extents or raise the highest id.
            if (hfs::NodeRecord(&n, i)[0] == 0)
                continue;  // deleted
            FoundRecord found;
            CopyRecord(&n, &found);
            visit(found);
        }
    }
    return 0;
}

}  // namespace

int v_scavenge(hfsvol *vol)
{
    if (Readonly(vol))
        return 0;
    MDB &m = vol->mdb;
    // The attribute is set only so that `v_dirty` takes its full path: it clears it again, raises
    // the write count and writes the MDB before the repair changes anything.
    m.drAtrb = int16_t(m.drAtrb | HFS_ATRB_UMOUNTED);
    if (v_dirty(vol) == -1)
        return -1;

    // Bits are only added to the loaded bitmap, never cleared. Blocks marked in use without an
    // owner stay so, but blocks that a record claims can no longer be given out.
    MarkExtents(vol, m.drXTExtRec);
    MarkExtents(vol, m.drCTExtRec);
    int r = WalkLeaves(&vol->ext, [&](const FoundRecord &rec) {
        ExtDataRec ext;
        r_unpackextdata(rec.data, &ext);
        MarkExtents(vol, ext);
    });
    if (r == -1)
        return -1;
    // Starts just below the first user id, so a volume without user items leaves the next id at
    // the first user id or higher.
    uint32_t maxid = hfs::kFirstUserCNID - 1;
    r = WalkLeaves(&vol->cat, [&](const FoundRecord &rec) {
        CatDataRec data;
        r_unpackcatdata(rec.data, &data);
        if (data.cdrType == cdrFilRec) {
            MarkExtents(vol, data.u.fil.filExtRec);
            // Both forks' first extents are in the file record; further ones were already covered
            // by the walk over the extents tree.
            MarkExtents(vol, data.u.fil.filRExtRec);
            if (data.u.fil.filFlNum > maxid)
                maxid = data.u.fil.filFlNum;
        } else if (data.cdrType == cdrDirRec && data.u.dir.dirDirID > maxid) {
            maxid = data.u.dir.dirDirID;
        }
    });
    if (r == -1)
        return -1;

    // Counted after all extents are marked, so the free count agrees with the bitmap that the next
    // flush writes.
    unsigned long free = 0;
    for (unsigned long b = 0; b < m.drNmAlBlks; ++b)
        if (!Bit(vol, b))
            ++free;
    if (free != m.drFreeBks)
        m.drFreeBks = uint16_t(free);
    // The next id is only ever raised: with a highest id of 120, a stored 100 becomes 121 and a
    // stored 200 stays. The upper limit keeps `maxid + 1` from wrapping to 0.
    if (m.drNxtCNID <= maxid && maxid < 0xFFFFFFFFu)
        m.drNxtCNID = maxid + 1;
    vol->flags |= HFS_VOL_UPDATE_MDB | HFS_VOL_UPDATE_VBM;
    return 0;
}
