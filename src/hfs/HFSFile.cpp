// Forks of an open file: block mapping, growth by extents and clumps,
// truncation to the logical length, and the catalog record's write-back.
#include "hfs/HFSFile.h"

#include <cerrno>
#include <cstring>

#include "hfs/HFSBTree.h"
#include "hfs/HFSError.h"
#include "hfs/HFSRecord.h"
#include "hfs/HFSTreeFile.h"

using hfs::Fail;

namespace {

unsigned long AllocSize(const hfsvol *vol)
{
    return vol->mdb.drAlBlkSiz > 0 ? static_cast<unsigned long>(vol->mdb.drAlBlkSiz) : 0;
}

// Puts the fork's first extent record (from the catalog record) back as
// the current one.
void FirstRecord(hfsfile *file)
{
    ExtDescriptor *first = nullptr;
    f_getptrs(file, &first, nullptr, nullptr);
    std::memcpy(file->ext, first, sizeof(ExtDataRec));
    file->fabn = 0;
}

// Makes the overflow record that starts at fork allocation block `fabn`
// the current one. The extents file has none.
int NextRecord(hfsfile *file, unsigned long fabn)
{
    if (file->cat.u.fil.filFlNum == hfs::kExtentsFileCNID || fabn > 0xFFFF)
        return Fail(nullptr, ENOENT);
    ExtDataRec found;
    int r = v_extsearch(file, unsigned(fabn), &found, nullptr);
    if (r <= 0)
        return -1;
    std::memcpy(file->ext, found, sizeof found);
    file->fabn = fabn;
    return 0;
}

// The allocation block that fork allocation block `abnum` is, or -1.
long MapBlock(hfsfile *file, unsigned long abnum)
{
    if (abnum < file->fabn)
        FirstRecord(file);
    bool looked = false;
    for (;;) {
        unsigned long num = file->fabn, start = num;
        for (const ExtDescriptor &e : file->ext) {
            if (abnum < num + e.xdrNumABlks)
                return long(e.xdrStABN + (abnum - num));
            num += e.xdrNumABlks;
        }
        // An overflow record that maps nothing would be found again.
        if (looked && num == start)
            return Fail("empty file extent", EIO);
        if (NextRecord(file, num) == -1)
            return -1;
        looked = true;
    }
}

// Rewrites the current overflow record in place in the extents tree.
int StoreOverflow(hfsfile *file)
{
    ExtKeyRec key;
    r_makeextkey(&key, file->fork, file->cat.u.fil.filFlNum, uint16_t(file->fabn));
    unsigned char pkey[HFS_CATKEY_PACKED] = {};  // the tree code reads a full key buffer
    r_packextkey(&key, pkey, nullptr);
    node n;
    int r = bt_search(&file->vol->ext, pkey, &n);
    if (r <= 0)
        return -1;
    return v_putextrec(&file->ext, &n);
}

// Copies the current record into the catalog record when it is the first one.
void StoreFirst(hfsfile *file)
{
    ExtDescriptor *first = nullptr;
    f_getptrs(file, &first, nullptr, nullptr);
    std::memcpy(first, file->ext, sizeof(ExtDataRec));
}

// Inserts a new overflow record starting at fork allocation block `fabn`
// holding `blocks` alone, and makes it the current record.
int NewOverflow(hfsfile *file, unsigned long fabn, const ExtDescriptor *blocks)
{
    if (file->cat.u.fil.filFlNum == hfs::kExtentsFileCNID || fabn > 0xFFFF)
        return Fail("file extents exceed file physical length", EIO);
    ExtKeyRec key;
    r_makeextkey(&key, file->fork, file->cat.u.fil.filFlNum, uint16_t(fabn));
    ExtDataRec data = {*blocks, {0, 0}, {0, 0}};
    unsigned char record[HFS_EXTREC_LEN];
    unsigned len = 0;
    r_packextrec(&key, &data, record, &len);
    if (bt_space(&file->vol->ext, 1) == -1 || bt_insert(&file->vol->ext, record, len) == -1)
        return -1;
    std::memcpy(file->ext, data, sizeof data);
    file->fabn = fabn;
    return 0;
}

}  // namespace

void f_init(hfsfile *file, hfsvol *vol, uint32_t id, const char *name)
{
    file->vol = vol;
    file->parid = 0;
    std::strncpy(file->name, name, sizeof file->name - 1);
    file->name[sizeof file->name - 1] = 0;
    file->cat = CatDataRec{};
    file->cat.cdrType = cdrFilRec;
    file->cat.u.fil.filFlNum = id;
    f_selectfork(file, HFS_FORK_DATA);
    file->flags = 0;
    file->prev = file->next = nullptr;
}

void f_selectfork(hfsfile *file, int fork)
{
    file->fork = fork == HFS_FORK_RSRC ? HFS_FORK_RSRC : HFS_FORK_DATA;
    FirstRecord(file);
    file->pos = 0;
}

void f_getptrs(hfsfile *file, ExtDescriptor **extrec, int32_t **lglen, int32_t **pylen)
{
    auto &f = file->cat.u.fil;
    bool data = file->fork == HFS_FORK_DATA;
    if (extrec)
        *extrec = data ? f.filExtRec : f.filRExtRec;
    if (lglen)
        *lglen = data ? &f.filLgLen : &f.filRLgLen;
    if (pylen)
        *pylen = data ? &f.filPyLen : &f.filRPyLen;
}

int f_doblock(hfsfile *file, unsigned long block, void *buffer, f_readfunc transfer)
{
    unsigned long lpa = file->vol->lpa;
    if (lpa == 0)
        return Fail("bad volume allocation block size", EINVAL);
    long anum = MapBlock(file, block / lpa);
    return anum == -1 ? -1 : transfer(file->vol, unsigned(anum), unsigned(block % lpa), buffer);
}

int f_doblock(hfsfile *file, unsigned long block, const void *buffer, f_writefunc transfer)
{
    unsigned long lpa = file->vol->lpa;
    if (lpa == 0)
        return Fail("bad volume allocation block size", EINVAL);
    long anum = MapBlock(file, block / lpa);
    return anum == -1 ? -1 : transfer(file->vol, unsigned(anum), unsigned(block % lpa), buffer);
}

int f_addextent(hfsfile *file, const ExtDescriptor *blocks)
{
    hfsvol *vol = file->vol;
    unsigned long alsize = AllocSize(vol);
    if (alsize == 0)
        return Fail("bad volume allocation block size", EINVAL);
    int32_t *pylen = nullptr;
    f_getptrs(file, nullptr, nullptr, &pylen);
    unsigned long end = static_cast<unsigned long>(*pylen > 0 ? *pylen : 0) / alsize;

    // The fork's last extent: the one whose end is the physical end.
    if (file->fabn > end)
        FirstRecord(file);
    int last = -1;
    while (end > 0) {
        unsigned long num = file->fabn;
        for (int i = 0; i < 3; ++i) {
            unsigned n = file->ext[i].xdrNumABlks;
            if (n == 0)
                return Fail("empty file extent", EIO);
            num += n;
            if (num == end) {
                last = i;
                break;
            }
            if (num > end)
                return Fail("file extents exceed file physical length", EIO);
        }
        if (last >= 0)
            break;
        if (NextRecord(file, num) == -1)
            return -1;
    }

    ExtDescriptor *tail = last >= 0 ? &file->ext[last] : nullptr;
    if (tail && tail->xdrStABN + tail->xdrNumABlks == blocks->xdrStABN &&
        unsigned(tail->xdrNumABlks) + blocks->xdrNumABlks <= 0xFFFF) {
        tail->xdrNumABlks = uint16_t(tail->xdrNumABlks + blocks->xdrNumABlks);
    } else if (last < 2) {
        file->ext[last + 1] = *blocks;
    } else {
        if (NewOverflow(file, end, blocks) == -1)
            return -1;
        last = -2;  // stored by the insertion
    }
    if (file->fabn == 0)
        StoreFirst(file);
    else if (last != -2 && StoreOverflow(file) == -1)
        return -1;

    *pylen = int32_t(static_cast<unsigned long>(*pylen) + blocks->xdrNumABlks * alsize);
    file->flags |= HFS_FILE_UPDATE_CATREC;
    return 0;
}

long f_alloc(hfsfile *file)
{
    if (file->blocks)
        return file->blocks->Grow();
    hfsvol *vol = file->vol;
    unsigned long alsize = AllocSize(vol);
    if (alsize == 0)
        return Fail("bad volume allocation block size", EINVAL);
    long clump = file->cat.u.fil.filClpSize;
    if (clump == 0) {
        switch (file->cat.u.fil.filFlNum) {
        case hfs::kExtentsFileCNID: clump = vol->mdb.drXTClpSiz; break;
        case hfs::kCatalogFileCNID: clump = vol->mdb.drCTClpSiz; break;
        default: clump = vol->mdb.drClpSiz; break;
        }
    }
    unsigned long want = clump > 0 ? static_cast<unsigned long>(clump) / alsize : 0;
    ExtDescriptor blocks = {0, uint16_t(want == 0 ? 1 : want > 0xFFFF ? 0xFFFF : want)};
    if (v_allocblocks(vol, &blocks) == -1)
        return -1;
    if (f_addextent(file, &blocks) == -1) {
        int code = errno;
        const char *message = hfs_error;
        v_freeblocks(vol, &blocks);
        hfs_error = message;
        errno = code;
        return -1;
    }
    return blocks.xdrNumABlks;
}

namespace {

// Finds the extent that reaches past fork allocation block `end`; the
// current record then holds it at `*index`, and `*num` is its first fork
// block.
int FindEnd(hfsfile *file, unsigned long end, int *index, unsigned long *num)
{
    if (file->fabn >= end)
        FirstRecord(file);
    for (;;) {
        unsigned long at = file->fabn;
        for (int i = 0; i < 3; ++i) {
            unsigned n = file->ext[i].xdrNumABlks;
            if (n == 0)
                return Fail("empty file extent", EIO);
            if (at + n > end) {
                *index = i;
                *num = at;
                return 0;
            }
            at += n;
        }
        if (NextRecord(file, at) == -1)
            return -1;
    }
}

// The fork allocation block just past the current record.
unsigned long RecordEnd(const hfsfile *file)
{
    unsigned long end = file->fabn;
    for (const ExtDescriptor &x : file->ext)
        end += x.xdrNumABlks;
    return end;
}

// Stores the current record after a truncation: the first record into the
// catalog record, an overflow record in place, or deleted when empty.
int StoreTruncated(hfsfile *file)
{
    if (file->fabn == 0) {
        StoreFirst(file);
        return 0;
    }
    if (file->ext[0].xdrNumABlks)
        return StoreOverflow(file);
    ExtKeyRec key;
    r_makeextkey(&key, file->fork, file->cat.u.fil.filFlNum, uint16_t(file->fabn));
    unsigned char pkey[HFS_CATKEY_PACKED] = {};  // the tree code reads a full key buffer
    r_packextkey(&key, pkey, nullptr);
    return bt_delete(&file->vol->ext, pkey);
}

}  // namespace

int f_trunc(hfsfile *file)
{
    hfsvol *vol = file->vol;
    if (vol->flags & HFS_VOL_READONLY)
        return 0;
    unsigned long alsize = AllocSize(vol);
    if (alsize == 0)
        return Fail("bad volume allocation block size", EINVAL);
    int32_t *lglen = nullptr, *pylen = nullptr;
    f_getptrs(file, nullptr, &lglen, &pylen);
    unsigned long logical = static_cast<unsigned long>(*lglen > 0 ? *lglen : 0);
    unsigned long physical = static_cast<unsigned long>(*pylen > 0 ? *pylen : 0);
    unsigned long newpy = (logical + alsize - 1) / alsize * alsize;
    if (newpy > physical)
        return Fail("file size exceeds physical length", EIO);
    if (newpy == physical)
        return 0;
    unsigned long end = newpy / alsize;
    unsigned long release = (physical - newpy) / alsize;

    int i = 0;
    unsigned long num = 0;
    if (FindEnd(file, end, &i, &num) == -1)
        return -1;
    unsigned long next = RecordEnd(file);  // where the following overflow record starts
    ExtDescriptor &e = file->ext[i];
    if (num < end) {
        unsigned long keep = end - num;
        ExtDescriptor cut = {uint16_t(e.xdrStABN + keep), uint16_t(e.xdrNumABlks - keep)};
        if (cut.xdrNumABlks > release)
            return Fail("file extents exceed physical size", EIO);
        e.xdrNumABlks = uint16_t(keep);
        if (v_freeblocks(vol, &cut) == -1)
            return -1;
        release -= cut.xdrNumABlks;
        ++i;
    }
    *pylen = int32_t(newpy);
    file->flags |= HFS_FILE_UPDATE_CATREC;

    for (;;) {
        for (; i < 3 && release > 0; ++i) {
            ExtDescriptor &x = file->ext[i];
            if (x.xdrNumABlks == 0)
                return Fail("empty file extent", EIO);
            if (x.xdrNumABlks > release)
                return Fail("file extents exceed physical size", EIO);
            if (v_freeblocks(vol, &x) == -1)
                return -1;
            release -= x.xdrNumABlks;
            x = {0, 0};
        }
        if (StoreTruncated(file) == -1)
            return -1;
        if (release == 0)
            break;
        if (NextRecord(file, next) == -1)
            return -1;
        next = RecordEnd(file);
        i = 0;
    }
    // The current record may have been deleted; map from the start again.
    FirstRecord(file);
    return 0;
}

int f_flush(hfsfile *file)
{
    hfsvol *vol = file->vol;
    if ((vol->flags & HFS_VOL_READONLY) || !(file->flags & HFS_FILE_UPDATE_CATREC))
        return 0;
    auto &f = file->cat.u.fil;
    f.filStBlk = f.filExtRec[0].xdrStABN;
    f.filRStBlk = f.filRExtRec[0].xdrStABN;
    node n;
    int r = v_catsearch(vol, file->parid, file->name, nullptr, nullptr, &n);
    if (r <= 0)
        return -1;
    if (v_putcatrec(&file->cat, &n) == -1)
        return -1;
    file->flags &= ~HFS_FILE_UPDATE_CATREC;
    return 0;
}
