// Block access and the write-back block cache.
#include "hfs/HFSBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "hfs/HFSError.h"
#include "scsi/SCSI.h"

namespace {

constexpr unsigned short kSectorSize = 512;
constexpr int kReadAhead = 7;  // blocks read after a missed one

int ScsiRead(int device, void *buffer, unsigned long sector, unsigned int count)
{
    return SCSI::ReadSectors(unsigned(device), buffer, sector, kSectorSize, int(count)) == err::NoError ? 0 : -1;
}

int ScsiWrite(int device, const void *data, unsigned long sector, unsigned int count)
{
    return SCSI::WriteSectors(unsigned(device), data, sector, kSectorSize, int(count)) == err::NoError ? 0 : -1;
}

const hfs::SectorIO kScsiIO = {ScsiRead, ScsiWrite};
const hfs::SectorIO *sectorIO = &kScsiIO;

bool InUse(const _bucket_ *b) { return b->flags & HFS_BUCKET_INUSE; }
bool Dirty(const _bucket_ *b) { return b->flags & HFS_BUCKET_DIRTY; }
bool Cached(const hfsvol *vol) { return (vol->flags & HFS_VOL_USINGCACHE) && vol->cache; }

_bucket_ *Head(bcache *cache) { return cache->tail->cnext; }

_bucket_ *FindBucket(bcache *cache, uint32_t bnum)
{
    for (_bucket_ *b = cache->hash[bnum & (HFS_HASHSZ - 1)]; b; b = b->hnext)
        if (InUse(b) && b->bnum == bnum)
            return b;
    return nullptr;
}

// Moves the bucket to the front of the hash chain of its block.
void HashFront(bcache *cache, _bucket_ *b)
{
    if (b->hprev) {
        *b->hprev = b->hnext;
        if (b->hnext)
            b->hnext->hprev = b->hprev;
    }
    _bucket_ **head = &cache->hash[b->bnum & (HFS_HASHSZ - 1)];
    b->hnext = *head;
    if (b->hnext)
        b->hnext->hprev = &b->hnext;
    b->hprev = head;
    *head = b;
}

void Unlink(bcache *cache, _bucket_ *b)
{
    if (cache->tail == b)
        cache->tail = b->cprev;
    b->cprev->cnext = b->cnext;
    b->cnext->cprev = b->cprev;
}

void LinkBefore(_bucket_ *b, _bucket_ *at)
{
    b->cnext = at;
    b->cprev = at->cprev;
    at->cprev->cnext = b;
    at->cprev = b;
}

// A run of a batch: a prefix of the sorted list is consumed (*used), and
// the run's buckets transferred in one device call.
using RunFn = int (*)(hfsvol *vol, _bucket_ **list, int n, int *used);

// Gathers up to 16 buckets the run may take (eligible) with consecutive
// block numbers; passed-over buckets are consumed, the first eligible one
// that breaks the sequence stays. The run's length.
int Gather(_bucket_ **list, int n, bool (*eligible)(const _bucket_ *), _bucket_ **run, int *used)
{
    int len = 0, i = 0;
    for (; i < n && len < HFS_BLOCKBUFSZ; ++i) {
        _bucket_ *b = list[i];
        if (!eligible(b))
            continue;
        if (len > 0 && b->bnum != run[len - 1]->bnum + 1)
            break;
        run[len++] = b;
    }
    *used = i;
    return len;
}

// Moves a run of buckets with consecutive blocks in one device call: one
// bucket straight to or from its block, a longer run through the volume's
// transfer buffer. Only a run the device took changes the buckets' flags:
// a filled run is in use and clean, a flushed one clean; a failed run stays
// as it was (a dirty bucket stays dirty).
int TransferRun(hfsvol *vol, _bucket_ **run, int len, bool write)
{
    if (len == 0)
        return 0;
    const unsigned long first = vol->vstart + run[0]->bnum;
    block *xfer = vol->cache->xfer;
    if (len == 1) {
        if ((write ? b_writepb(vol, first, *run[0]->data, 1) : b_readpb(vol, first, *run[0]->data, 1)) == -1)
            return -1;
    } else if (write) {
        for (int i = 0; i < len; ++i)
            std::memcpy(xfer[i], *run[i]->data, sizeof(block));
        if (b_writepb(vol, first, xfer, unsigned(len)) == -1)
            return -1;
    } else {
        if (b_readpb(vol, first, xfer, unsigned(len)) == -1)
            return -1;
        for (int i = 0; i < len; ++i)
            std::memcpy(*run[i]->data, xfer[i], sizeof(block));
    }
    for (int i = 0; i < len; ++i)
        run[i]->flags = write ? run[i]->flags & ~HFS_BUCKET_DIRTY : HFS_BUCKET_INUSE;
    return 0;
}

// The fill run takes buckets not in use, the flush run dirty ones.
int FillChain(hfsvol *vol, _bucket_ **list, int n, int *used)
{
    _bucket_ *run[HFS_BLOCKBUFSZ];
    int len = Gather(
        list, n, [](const _bucket_ *b) { return !InUse(b); }, run, used);
    return TransferRun(vol, run, len, false);
}

int FlushChain(hfsvol *vol, _bucket_ **list, int n, int *used)
{
    _bucket_ *run[HFS_BLOCKBUFSZ];
    int len = Gather(
        list, n, [](const _bucket_ *b) { return InUse(b) && Dirty(b); }, run, used);
    return TransferRun(vol, run, len, true);
}

// Sorts the buckets by block number and hands the list to the run routine
// until it is used up; a failed run makes the result -1, later runs are
// still tried.
int DoBuckets(hfsvol *vol, _bucket_ **list, int n, RunFn run)
{
    std::sort(list, list + n, [](const _bucket_ *a, const _bucket_ *b) { return a->bnum < b->bnum; });
    int result = 0;
    while (n > 0) {
        int used = 0;
        if (run(vol, list, n, &used) == -1)
            result = -1;
        list += used;
        n -= used;
    }
    return result;
}

// Makes the bucket hold block bnum (not yet in use, count 1). A dirty one
// is first written with the 15 buckets before it in chain order; when that
// fails, the bucket keeps its block and the call fails.
int Reuse(hfsvol *vol, _bucket_ *b, uint32_t bnum)
{
    if (InUse(b) && Dirty(b)) {
        _bucket_ *batch[HFS_BLOCKBUFSZ];
        _bucket_ *p = b;
        for (int i = 0; i < HFS_BLOCKBUFSZ; ++i, p = p->cprev)
            batch[i] = p;
        if (DoBuckets(vol, batch, HFS_BLOCKBUFSZ, FlushChain) == -1 || Dirty(b))
            return -1;
    }
    b->flags &= ~HFS_BUCKET_INUSE;
    b->count = 1;
    b->bnum = bnum;
    return 0;
}

// The placing rule: walking from the head, every bucket counted above 1 is
// aged by one, and the placed bucket goes just before the first bucket
// counted 1 or less.
void Place(bcache *cache, _bucket_ *b)
{
    _bucket_ *p = Head(cache);
    while (p->count > 1) {
        --p->count;
        p = p->cnext;
    }
    if (p == b)
        return;
    // Before the head is after the tail: b is then the new head.
    Unlink(cache, b);
    LinkBefore(b, p);
}

// A hit: one more count, and a step toward the head when the bucket now
// passes its predecessor.
void Promote(bcache *cache, _bucket_ *b)
{
    ++b->count;
    if (b == Head(cache) || b->count <= b->cprev->count)
        return;
    _bucket_ *p = b->cprev;
    if (cache->tail == b)
        cache->tail = p;
    // Unlink b without the tail rule (handled above), then link it before p.
    b->cprev->cnext = b->cnext;
    b->cnext->cprev = b->cprev;
    LinkBefore(b, p);
}

// A miss: the tail for bnum and, when reading, up to seven following blocks
// ahead in the buckets before it, read in one batch, then placed.
_bucket_ *Miss(hfsvol *vol, uint32_t bnum, bool fill)
{
    bcache *cache = vol->cache;
    _bucket_ *victim = cache->tail;
    if (Reuse(vol, victim, bnum) == -1)
        return nullptr;
    _bucket_ *chain[1 + kReadAhead] = {victim};
    int n = 1;
    if (fill) {
        for (uint32_t next = bnum + 1; n < 1 + kReadAhead; ++next) {
            if ((vol->vlen && next >= vol->vlen) || FindBucket(cache, next))
                break;
            _bucket_ *b = chain[n - 1]->cprev;
            if (Reuse(vol, b, next) == -1)
                return nullptr;
            chain[n++] = b;
        }
        _bucket_ *sorted[1 + kReadAhead];
        std::copy(chain, chain + n, sorted);
        if (DoBuckets(vol, sorted, n, FillChain) == -1)
            return nullptr;
        for (int i = n - 1; i > 0; --i) {
            Place(cache, chain[i]);
            HashFront(cache, chain[i]);
        }
    }
    Place(cache, victim);
    return victim;
}

_bucket_ *GetBucket(hfsvol *vol, uint32_t bnum, bool fill)
{
    bcache *cache = vol->cache;
    _bucket_ *b = FindBucket(cache, bnum);
    if (b)
        Promote(cache, b);
    else if (!(b = Miss(vol, bnum, fill)))
        return nullptr;
    HashFront(cache, b);
    return b;
}

int CheckLogical(const hfsvol *vol, unsigned long bnum, const char *message)
{
    if (vol->vlen && bnum >= vol->vlen)
        return hfs::Fail(message, EIO);
    return 0;
}

// The logical block of an allocation block's index-th block, or -1.
long AllocLogical(const hfsvol *vol, unsigned int anum, unsigned int index, bool write)
{
    if (anum >= vol->mdb.drNmAlBlks)
        return hfs::Fail(write ? "write nonexistent allocation block" : "read nonexistent allocation block", EIO);
    if (vol->vbm && !(vol->vbm[anum >> 3] & (0x80 >> (anum & 7))))
        return hfs::Fail(write ? "write unallocated block" : "read unallocated block", EIO);
    return long(vol->mdb.drAlBlSt + anum * vol->lpa + index);
}

}  // namespace

void hfs::SetSectorIO(const SectorIO *io) { sectorIO = io ? io : &kScsiIO; }

int b_init(hfsvol *vol)
{
    bcache *cache = new (std::nothrow) bcache;
    if (!cache) {
        hfs_error = nullptr;
        errno = ENOMEM;
        return -1;
    }
    cache->vol = vol;
    for (int i = 0; i < HFS_CACHESZ; ++i) {
        _bucket_ &b = cache->chain[i];
        b.data = &cache->pool[i];
        b.cnext = &cache->chain[(i + 1) % HFS_CACHESZ];
        b.cprev = &cache->chain[(i + HFS_CACHESZ - 1) % HFS_CACHESZ];
    }
    cache->tail = &cache->chain[HFS_CACHESZ - 1];
    vol->cache = cache;
    return 0;
}

int b_flush(hfsvol *vol)
{
    if (!vol->cache || (vol->flags & HFS_VOL_READONLY))
        return 0;
    _bucket_ *all[HFS_CACHESZ];
    for (int i = 0; i < HFS_CACHESZ; ++i)
        all[i] = &vol->cache->chain[i];
    return DoBuckets(vol, all, HFS_CACHESZ, FlushChain);
}

int b_finish(hfsvol *vol)
{
    if (!vol->cache)
        return 0;
    int result = b_flush(vol);
    delete vol->cache;
    vol->cache = nullptr;
    return result;
}

int b_readpb(hfsvol *vol, unsigned long bnum, void *buffer, unsigned int count)
{
    if (sectorIO->read(vol->deviceId, buffer, bnum, count) != 0)
        return hfs::Fail("incomplete block read", EIO);
    return 0;
}

int b_writepb(hfsvol *vol, unsigned long bnum, const void *buffer, unsigned int count)
{
    if (sectorIO->write(vol->deviceId, buffer, bnum, count) != 0)
        return hfs::Fail("incomplete block write", EIO);
    return 0;
}

int b_readlb(hfsvol *vol, unsigned long bnum, void *buffer)
{
    if (CheckLogical(vol, bnum, "read nonexistent logical block") == -1)
        return -1;
    if (!Cached(vol))
        return b_readpb(vol, vol->vstart + bnum, buffer, 1);
    _bucket_ *b = GetBucket(vol, uint32_t(bnum), true);
    if (!b)
        return -1;
    std::memcpy(buffer, *b->data, sizeof(block));
    return 0;
}

int b_writelb(hfsvol *vol, unsigned long bnum, const void *buffer)
{
    if (CheckLogical(vol, bnum, "write nonexistent logical block") == -1)
        return -1;
    if (!Cached(vol))
        return b_writepb(vol, vol->vstart + bnum, buffer, 1);
    _bucket_ *b = GetBucket(vol, uint32_t(bnum), false);
    if (!b)
        return -1;
    if (!InUse(b) || std::memcmp(*b->data, buffer, sizeof(block)) != 0) {
        std::memcpy(*b->data, buffer, sizeof(block));
        b->flags |= HFS_BUCKET_INUSE | HFS_BUCKET_DIRTY;
    }
    return 0;
}

int b_readab(hfsvol *vol, unsigned int anum, unsigned int index, void *buffer)
{
    long lb = AllocLogical(vol, anum, index, false);
    return lb == -1 ? -1 : b_readlb(vol, unsigned(lb), buffer);
}

int b_writeab(hfsvol *vol, unsigned int anum, unsigned int index, const void *buffer)
{
    long lb = AllocLogical(vol, anum, index, true);
    if (lb == -1 || v_dirty(vol) == -1)
        return -1;
    return b_writelb(vol, unsigned(lb), buffer);
}

unsigned long b_size(hfsvol *vol)
{
    block probe;
    if (b_readpb(vol, 0, probe, 1) == -1) {
        hfs::Fail("size of medium indeterminable or empty", EIO);
        return 0;
    }
    uint32_t low = 0, high = 2880;
    while (high && b_readpb(vol, high - 1, probe, 1) == 0) {
        low = high - 1;
        high <<= 1;
    }
    if (high == 0) {
        hfs::Fail("size of medium indeterminable or too large", EIO);
        return 0;
    }
    // A 1440 KB floppy needs no search.
    if (low == 2879 && b_readpb(vol, 2880, probe, 1) == -1)
        return 2880;
    while (low < high - 1) {
        uint32_t mid = uint32_t((uint64_t(low) + high) / 2);
        if (b_readpb(vol, mid, probe, 1) == 0)
            low = mid;
        else
            high = mid;
    }
    return low + 1;
}
