// Cluster allocation, chain building and freeing, and the table check.
#include <algorithm>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/ChainCensus.h"
#include "filelib/DirEntry.h"
#include "filelib/FAT.h"
#include "filelib/Fault.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

namespace {

// How long FreeClusterCount(false) waits for the lock, in microseconds.
constexpr int kCountLockWait = 100;

}  // namespace

// ---------------------------------------------------------------------------
// The free-cluster cache.

bool FAT::InCache(uint32_t c) const
{
    // Only the unread part counts: entries before cacheRead have been handed out or skipped, so
    // they no longer keep a cluster out of other searches.
    for (int i = cacheRead; i < cacheFill; ++i)
        if (cache[i] == c)
            return true;
    return false;
}

// Refills the cache with up to kCacheSize free clusters, going round the table once from
// searchPos. With 10 clusters and searchPos 8 the order is 8, 9, 2, 3 and so on to 7. Caching does
// not mark a cluster taken, so whoever reads the cache must test it again.
void FAT::FillFreeCache(bool restart)
{
    // GetNextFreeCluster and others call in with this lock held, so it has to be one that the same
    // thread can take again.
    RTXSemaphoreBlock lock(TableLock());
    cacheFill = 0;
    cacheRead = 0;
    if (restart || searchPos < 2 || searchPos >= numClusters)
        searchPos = 2;
    if (numClusters > 2) {
        uint32_t start = searchPos;
        uint32_t c = start;
        do {
            if (IsFree(NextCluster(c))) {
                cache[cacheFill++] = c;
                if (cacheFill == kCacheSize) {
                    // The next refill goes on behind the last cached cluster; the position wraps
                    // to 2 because 0 and 1 are not data clusters.
                    searchPos = c + 1 >= numClusters ? 2 : c + 1;
                    break;
                }
            }
            c = c + 1 >= numClusters ? 2 : c + 1;
        } while (c != start);
    }
    if (restart) {
        // The flag is dropped first, otherwise FreeClusterCount would return the old count instead
        // of walking the table.
        freeCounted = false;
        FreeClusterCount(true);
    }
}

// Marks a cluster taken and counts it off the free clusters.
void FAT::TakeCluster(uint32_t c)
{
    SetNextCluster(c, LastValue());
    if (freeCounted && freeCount > 0)
        --freeCount;
}

// Returns 0 when allocation is locked or nothing is free; 0 can stand for failure because data
// clusters start at 2. With peek set the cluster is neither marked nor consumed, so the next call
// can return the same one.
uint32_t FAT::GetNextFreeCluster(bool peek)
{
    RTXSemaphoreBlock lock(TableLock());
    if (allocationLocked)
        return 0;
    for (;;) {
        if (cacheRead >= cacheFill) {
            FillFreeCache(false);
            // A refill that finds nothing has looked at the whole table, so this is a full disk
            // and also what ends the loop.
            if (cacheFill == 0)
                return 0;
        }
        uint32_t c = cache[cacheRead];
        if (!IsFree(NextCluster(c))) {
            ++cacheRead;  // taken since it was cached
            continue;
        }
        if (peek)
            return c;
        ++cacheRead;
        TakeCluster(c);
        return c;
    }
}

ClusterID FAT::GetRawAudioCluster(uint32_t *cluster, int reserve)
{
    RTXSemaphoreBlock lock(TableLock());
    uint32_t c = GetNextFreeAudioCluster(false);
    // Stored before the failure test, so a caller that passes a pointer reads 0 there when nothing
    // was found.
    if (cluster)
        *cluster = c;
    if (c == 0)
        return ClusterID();
    if (reserve)
        SetNextCluster(c, RFSReservedValue());
    return RawRFSCluster(c);
}

// Reports free clusters less waveHeaderCount, held at 0 so the unsigned difference cannot wrap: 5
// free and 7 headers give 0, not a huge number.
uint32_t FAT::FreeClusterCount(bool wait)
{
    // Every change of a made count is a whole store under the lock: a
    // reader that need not wait takes the latest without a lock round trip.
    if (!wait && freeCounted.load()) {
        const uint32_t known = freeCount.load(), headers = waveHeaderCount.load();
        return known > headers ? known - headers : 0;
    }
    RTXSemaphoreBlock lock(TableLock(), wait ? 0 : kCountLockWait);
    if (lock.NotLockedFlag()) {
        // Busy: the count kept so far, never a "disk full" 0 made up here.
        const uint32_t known = freeCount.load(), headers = waveHeaderCount.load();
        return known > headers ? known - headers : 0;
    }
    if (!freeCounted) {
        // The count is stored before the flag. The lock-free path above tests the flag first, so
        // in the other order it could pair a set flag with a stale count.
        freeCount = numClusters > 2 ? CountFree(nextTable.get(), nextPieces, nextCapacity, 2, numClusters) : 0;
        freeCounted = true;
    }
    const uint32_t known = freeCount.load(), headers = waveHeaderCount.load();
    return known > headers ? known - headers : 0;
}

void FAT::SetFreeClusterCount(uint32_t n)
{
    RTXSemaphoreBlock lock(TableLock());
    freeCount = n;
    // A count of 0 is taken as unknown, so the next FreeClusterCount that gets the lock counts the
    // table itself.
    freeCounted = n != 0;
}

void FAT::ResetFreeClusters(bool reclaim)
{
    RTXSemaphoreBlock lock(TableLock());
    if (reclaim) {
        // These stores bypass the free count; that is sound only because the restart below
        // recounts the whole table.
        for (uint32_t c = 2; c < numClusters; ++c)
            if (IsRFSReserved(NextCluster(c)))
                SetNextCluster(c, FreeValue());
    }
    FillFreeCache(true);
}

void FAT::LockAllocation(bool lock)
{
    RTXSemaphoreBlock block(TableLock());
    allocationLocked = lock;
}

uint32_t FAT::BadClusterCount() const
{
    uint32_t n = 0;
    for (uint32_t c = 2; c < numClusters; ++c)
        n += IsBad(NextCluster(c)) ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// Runs and imports.

uint32_t FAT::Contiguous(uint32_t start, uint32_t n, bool avoidCache)
{
    // Finds the first run of n free clusters at or after start, links it both ways and returns its
    // first cluster, or 0. The table lock must be held by the caller, since the search and the
    // marking have to be one step.
    if (allocationLocked || n == 0)
        return 0;
    auto usable = [&](uint32_t c)
                      REQUIRES(TableLock()) { return IsFree(NextCluster(c)) && !(avoidCache && InCache(c)); };
    // GrowContiguousChain passes its last cluster as start, which is 0 for a new chain, so low
    // values are raised to the first data cluster.
    uint32_t s = start > 2 ? start : 2;
    while (s < numClusters) {
        if (!usable(s)) {
            ++s;
            continue;
        }
        uint32_t k = 1;
        // The sum is widened to 64 bits so that a start near the top of the 32-bit range cannot
        // wrap past the bound.
        while (k < n && uint64_t(s) + k < numClusters && usable(s + k))
            ++k;
        if (k == n)
            break;
        // The run reached the end of the table while still too short, and a later start could only
        // give a shorter one.
        if (uint64_t(s) + k >= numClusters)
            return 0;
        // No start inside the broken run can work, as it would meet the same cluster. With n = 4,
        // 10 and 11 free and 12 taken, k is 2 and the search resumes at 13.
        s += k + 1;  // after the cluster that broke the run
    }
    if (s >= numClusters)
        return 0;
    for (uint32_t k = 0; k < n; ++k) {
        // For s = 20 and n = 3 the forward links are 21, 22, last and the backward links last, 20,
        // 21.
        SetNextCluster(s + k, k + 1 < n ? s + k + 1 : LastValue());
        SetPrevCluster(s + k, k == 0 ? LastValue() : s + k - 1);
    }
    // The run was marked without TakeCluster, so its n clusters come off the count here in one go.
    if (freeCounted) {
        const uint32_t had = freeCount.load();
        freeCount = had > n ? had - n : 0;
    }
    return s;
}

uint32_t FAT::GetContiguous(uint32_t n)
{
    RTXSemaphoreBlock lock(TableLock());
    uint32_t s = Contiguous(2, n, false);
    // This search may take cached clusters, so the cache is rebuilt; the restart also moves
    // searchPos back to 2 and recounts.
    if (s)
        FillFreeCache(true);
    return s;
}

uint32_t FAT::GetContiguous(uint32_t start, uint32_t n)
{
    RTXSemaphoreBlock lock(TableLock());
    // Forward from `start` first, past the cached clusters; then anywhere
    // on the disk, cached clusters too (a cached cluster is checked free
    // again when it is handed out), before the disk counts as full.
    uint32_t s = Contiguous(start, n, true);
    if (s == 0)
        s = Contiguous(2, n, false);
    return s;
}

// Takes the next free cluster that is not waiting in the cache, starting from the searchPos it
// shares with FillFreeCache. The argument is ignored. A return of 0 means no free cluster outside
// the cache, or allocation locked.
uint32_t FAT::GetImportNextCluster(uint32_t)
{
    RTXSemaphoreBlock lock(TableLock());
    if (allocationLocked || numClusters <= 2)
        return 0;
    if (searchPos < 2 || searchPos >= numClusters)
        searchPos = 2;
    uint32_t start = searchPos;
    uint32_t c = start;
    do {
        if (IsFree(NextCluster(c)) && !InCache(c)) {
            searchPos = c + 1 >= numClusters ? 2 : c + 1;
            TakeCluster(c);
            return c;
        }
        c = c + 1 >= numClusters ? 2 : c + 1;
    } while (c != start);
    return 0;
}

// ---------------------------------------------------------------------------
// Chains.

namespace {

// Shared body of the single-cluster growers: take picks the cluster, and the lock spans taking and
// linking so that other holders of the lock do not see it taken but unattached. A last of 0 starts
// a new chain in entry; otherwise last must be the chain's end, because its forward link is
// overwritten.
template <typename Take>
uint32_t Grow(FAT *fat, DirEntry *entry, uint32_t last, Take take)
{
    RTXSemaphoreBlock lock(FAT::TableLock());
    uint32_t c = take();
    // Nothing has been linked yet, so on failure the entry and its chain are unchanged.
    if (c == 0)
        return 0;
    if (last) {
        fat->SetNextCluster(last, c);
        fat->SetPrevCluster(c, last);
    } else {
        fat->FirstCluster(entry, c);
        fat->SetPrevCluster(c, fat->LastValue());
    }
    fat->SetNextCluster(c, fat->LastValue());
    return c;
}

}  // namespace

uint32_t FAT::GrowChain(DirEntry *entry, uint32_t last)
{
    return Grow(this, entry, last, [this] { return GetNextFreeCluster(false); });
}

uint32_t FAT::GrowAudioChain(DirEntry *entry, uint32_t last)
{
    return Grow(this, entry, last, [this] { return GetNextFreeAudioCluster(false); });
}

uint32_t FAT::GrowImportChain(DirEntry *entry, uint32_t last)
{
    return Grow(this, entry, last, [this] { return GetImportNextCluster(0); });
}

// Adds n adjacent clusters at once. Contiguous has already linked the run inside and ended it, so
// only the joint to the old chain, or the entry's first cluster, is left to set.
uint32_t FAT::GrowContiguousChain(DirEntry *entry, uint32_t last, uint32_t n)
{
    RTXSemaphoreBlock lock(TableLock());
    // Searching from last places the run behind the chain's present end when there is room, and
    // elsewhere on the disk otherwise.
    uint32_t s = GetContiguous(last, n);
    if (s == 0)
        return 0;
    if (last) {
        SetNextCluster(last, s);
        SetPrevCluster(s, last);
    } else {
        FirstCluster(entry, s);
    }
    return s;
}

// Adds n clusters one by one; last may be any cluster of the chain, as the walk below moves to its
// end. On DiskFull the clusters added so far stay linked, so the chain may have grown by fewer
// than n.
err::Code FAT::ExtendChain(DirEntry *entry, uint32_t last, uint32_t n)
{
    RTXSemaphoreBlock lock(TableLock());
    if (n == 0)
        return err::NoError;
    if (last == 0) {
        last = GrowChain(entry, 0);
        if (last == 0)
            return err::DiskFull;
        // The cluster that started the chain counts towards n: a request for 3 leaves 2 for the
        // loop.
        --n;
    }
    // To the chain's end, at most one step per cluster.
    for (uint32_t steps = 0; steps < numClusters && IsValidCluster(NextCluster(last)); ++steps)
        last = NextCluster(last);
    for (; n > 0; --n) {
        uint32_t c = GrowChain(entry, last);
        if (c == 0)
            return err::DiskFull;
        last = c;
    }
    return err::NoError;
}

void FAT::FreeCluster(uint32_t c)
{
    RTXSemaphoreBlock lock(TableLock());
    if (c < 2 || c >= numClusters)
        return;
    // Read before the store below, so that freeing a cluster twice does not raise the free count
    // twice.
    bool wasFree = IsFree(NextCluster(c));
    SetNextCluster(c, FreeValue());
    SetPrevCluster(c, FreeValue());
    if (freeCounted && !wasFree)
        ++freeCount;
}

void FAT::FreeChain(uint32_t c)
{
    RTXSemaphoreBlock lock(TableLock());
    // Each step frees the cluster it stands on, so a loop ends where it
    // comes back to a freed cluster.
    while (IsValidCluster(c)) {
        // The link must be read first, since FreeCluster overwrites it.
        uint32_t next = NextCluster(c);
        FreeCluster(c);
        c = next;
    }
}

// Frees a chain by its on-disk entries when several of them make up one metacluster, so that a
// metacluster shared with another chain is not lost to it. It works in two passes: claim this
// chain's entries, then free by metacluster.
void FAT::FreeChain(uint32_t c, uint32_t realFirst)
{
    RTXSemaphoreBlock lock(TableLock());
    // Without metaclusters, or when realFirst is out of range or does not lie in c, the on-disk
    // walk has no sound start and the plain chain is freed.
    if (metaClusters < 2 || realFirst < 2 || realFirst >= realClusters || !IsValidCluster(c) ||
        RealToMetaCluster(realFirst) != c) {
        FreeChain(c);
        return;
    }
    // Walk the on-disk chain and mark each entry it stands on as claimed
    // (so a loop ends where it comes back), noting the metaclusters it
    // passes through.
    std::vector<uint32_t> metas;
    uint32_t r = realFirst;
    while (r >= 2 && r < realClusters) {
        uint32_t next = Get(realTable.get(), realCapacity, r);
        if (IsFree(next) || IsConsumed(next))
            break;
        // A temporary mark in memory only, with no MarkDirty; the second pass relies on it to tell
        // this chain's entries from others.
        Put(realTable.get(), realCapacity, r, ConsumedValue());
        uint32_t m = RealToMetaCluster(r);
        // Only neighbouring repeats are dropped. With four entries each, a chain 6, 7, 10, 8 lists
        // metaclusters 3, 4, 3; the second visit to 3 does no harm, as FreeCluster does not count
        // a free cluster again and no claimed entries are left.
        if (metas.empty() || metas.back() != m)
            metas.push_back(m);
        // Tested after the entry was claimed, so the chain's final cluster is freed with the rest.
        if (IsBad(next) || IsReserved(next) || IsLast(next))
            break;
        r = next;
    }
    // A metacluster this chain holds alone (its other entries free) is freed
    // as a whole and counted, as FreeChain(c) does; in one another chain
    // still uses, only this chain's entries are freed and it stays taken.
    for (uint32_t m : metas) {
        // With four entries per metacluster, number 3 covers entries 6 to 9; the end is cut off at
        // realClusters for a partial last one.
        uint32_t first = MetaToRealCluster(m);
        uint32_t end = std::min(first + metaClusters, realClusters);
        bool alone = true;
        for (uint32_t k = first; k < end && alone; ++k) {
            uint32_t v = Get(realTable.get(), realCapacity, k);
            alone = IsFree(v) || IsConsumed(v);
        }
        if (alone && m < numClusters) {
            FreeCluster(m);
            continue;
        }
        for (uint32_t k = first; k < end; ++k) {
            if (!IsConsumed(Get(realTable.get(), realCapacity, k)))
                continue;
            Put(realTable.get(), realCapacity, k, FreeValue());
            MarkDirty(k);
            MessageSetNextCluster(k);
        }
    }
}

// The entry is const and still names its first cluster afterwards, so the caller must deal with
// that.
void FAT::FreeEntryChain(const DirEntry &entry)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    uint32_t c = FirstCluster(&entry);
    if (IsValidCluster(c))
        FreeChain(c, FirstRealCluster(&entry));
}

void FAT::FreeChainAfter(uint32_t last)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!IsValidCluster(last))
        return;
    uint32_t rest = NextCluster(last);
    // The chain is ended before its tail is freed, so last does not point at free clusters.
    SetNextCluster(last, LastValue());
    if (IsValidCluster(rest))
        FreeChain(rest);
}

// Counts the clusters from c on, c included: 5, 6, 9, last gives 3. A chain broken by an invalid
// value yields the count up to there, while a bad start or a loop yields 0.
uint32_t FAT::ChainCount(uint32_t c) const
{
    if (!IsData(c) || IsLast(c)) {
        RTXDebug::Printf("FAT::ChainCount( cluster=%08xH ) is invalid, assume zero chain count\n", c);
        return 0;
    }
    uint32_t count = 1;
    uint32_t cur = c;
    // A chain without repeats cannot have more links than the table has clusters, so running out
    // of steps proves a loop.
    for (uint64_t links = 0; links <= numClusters; ++links) {
        uint32_t v = NextCluster(cur);
        if (IsLast(v))
            return count;
        if (!IsData(v)) {
            RTXDebug::Printf("FAT::ChainCount( cluster=%08xH ) hit invalid ID=%08x after %04xH clusters\n", c, v,
                             count);
            return count;
        }
        ++count;
        cur = v;
    }
    if (FILESYS_DebugFlag >= 1)
        RTXDebug::Printf("FAT::ChainCount( %08lxH ) = CIRCULAR!\n", (unsigned long)c);
    return 0;
}

// ---------------------------------------------------------------------------
// The check.

FAT::Claim FAT::ClaimChain(uint32_t c)
{
    Claim claim;
    // Marks last from one call to the next, which is how a later chain is seen to run into an
    // earlier one; a change of table size clears them.
    if (checkMarks.size() != numClusters)
        checkMarks.assign(numClusters, 0);
    uint32_t cur = c;
    // Each claimed cluster is marked, so the walk ends, loops included: a
    // loop runs into its own first claimed cluster. The head of a wave file
    // takes one more walk that ends in it (its header cluster, linked in
    // front of a chain another entry names) without a cross-link.
    while (IsValidCluster(cur)) {
        if (checkMarks[cur] == kClaimedHead) {
            checkMarks[cur] = kClaimed;
            ++claim.count;
            claim.last = cur;
            claim.end = ReservedValue();
            return claim;
        }
        if (checkMarks[cur] != 0) {
            // If 5, 6, 7 are claimed and a second chain runs 10, 6, its claim has count 1, last
            // 10, and both crossAt and end 6.
            claim.crossAt = cur;
            break;
        }
        checkMarks[cur] = kClaimed;
        ++claim.count;
        claim.last = cur;
        cur = NextCluster(cur);
    }
    claim.end = cur;
    return claim;
}

void FAT::ReportCross(const Claim &claim, uint32_t c, const DirEntry *entry, Fault *fault) const
{
    if (claim.crossAt == 0)
        return;
    if (fault)
        fault->IncCrossCount();
    RTXDebug::Printf("ConsumeChain( %05lxH, %s ): Cross-linked at cluster %05lxH\n", (unsigned long)c,
                     entry ? "entry" : "Unused", (unsigned long)claim.crossAt);
}

void FAT::ConsumeChain(uint32_t c, const DirEntry *entry, Fault *fault, int markHead)
{
    RTXSemaphoreBlock lock(TableLock());
    Claim claim = ClaimChain(c);
    if (markHead) {
        // A walk of at most one cluster that ends in a reserved value gets no head mark. This
        // includes a start that was itself a marked head: ClaimChain has just used up its one
        // permitted join, and marking it again would allow another.
        if (claim.count <= 1 && claim.crossAt == 0 && IsReserved(claim.end))
            return;
        // Set after the walk, because ClaimChain has written its ordinary mark over the first
        // cluster.
        if (IsValidCluster(c) && c < checkMarks.size())
            checkMarks[c] = kClaimedHead;
    }
    ReportCross(claim, c, entry, fault);
}

// The table owns the census; starting another destroys the old one, so pointers from earlier calls
// go stale.
ChainCensus *FAT::StartCensus()
{
    census = std::make_unique<ChainCensus>(numClusters);
    return census.get();
}

// Looks for clusters in use that no chain has claimed. The check table carries the claims, so the
// known chains must be consumed on it beforehand; this table is changed only when fault asks for
// repair.
err::Code FAT::CheckIntegrity(FAT *check, Fault *fault)
{
    RTXSemaphoreBlock lock(TableLock());
    if (!check)
        return err::InvalidFAT;
    bool repair = fault && fault->RepairFlag();
    bool audio = volume && volume->IsAudioVolume();
    uint32_t strays = 0;
    uint32_t end = std::min(numClusters, check->NumClusters());
    // The check table is always updated, the real one only in repair.
    auto release = [&](uint32_t i) {
        check->FreeCluster(i);
        if (repair)
            FreeCluster(i);
    };
    for (uint32_t i = 2; i < end; ++i) {
        if (check->IsClaimed(i))
            continue;
        uint32_t v = check->NextCluster(i);
        // Unclaimed clusters with these values are in order, except RFS-reserved ones on an audio
        // volume, which are given back.
        if (IsFree(v) || IsBad(v) || IsReserved(v)) {
            if (audio && IsRFSReserved(v))
                release(i);
            continue;
        }
        if (check->IsData(v)) {
            if (fault)
                fault->IncStrayCount();
            // The stray's own clusters: up to a cluster claimed already (an
            // owned chain, another stray, or a loop back into itself) or a
            // value that is no cluster.
            Claim claim = check->ClaimChain(i);
            RTXDebug::Printf("FAT::Check(): %05lx: STRAY CHAIN of %04x units\n", (unsigned long)i, claim.count);
            check->ReportCross(claim, i, nullptr, fault);
            if (repair && claim.count != 0) {
                // What is kept ends at its last own cluster, so the found
                // file's size fits its chain and freeing it frees nothing
                // another chain holds.
                if (!IsLast(NextCluster(claim.last)))
                    SetNextCluster(claim.last, LastValue());
                // The scan meets a stray at its lowest cluster, not its head. For 30, 12, 40 it
                // claims 12 and 40 first, and 12 must lose its backward link to 30; later 30 is
                // claimed alone, cross-linked at 12, and is ended at itself above.
                SetPrevCluster(i, LastValue());
                ++strays;
                // The handler keeps the chain by returning true; with no handler, or on false, it
                // is freed.
                if (!(strayHandler && strayHandler(i, claim.count, strays)))
                    FreeChain(i);
            }
            continue;
        }
        if (fault)
            fault->IncStrayCount();
        RTXDebug::Printf("FAT::Check(): %05lx: %05lx (INVALID)\n", (unsigned long)i, (unsigned long)v);
        release(i);
    }
    return err::NoError;
}

// Checks that the on-disk entries of m run on without a gap. With four entries, metacluster 3
// starts at 6, so 6, 7 and 8 must link to 7, 8 and 9, while 9 may link to any cluster in range or
// end the chain.
bool DOS32FAT::IsValidMetaCluster(uint32_t m) const
{
    if (metaClusters < 2 || m < 2)
        return true;
    uint32_t r = MetaToRealCluster(m);
    // Widened before multiplying, since the product can exceed 32 bits.
    uint64_t bound = uint64_t(numClusters) * metaClusters;
    auto say = [&](const char *what) {
        if (FILESYS_DebugFlag >= 1)
            RTXDebug::Printf("FAT::IsValidMetaCluster( %08xH ): %s [%08x %08x %08x]", r, what, RealCluster(r),
                             RealCluster(r + 1), RealCluster(r + 2));
        return false;
    };
    for (uint32_t k = 0; k < metaClusters; ++k) {
        uint32_t e = RealCluster(r + k);
        bool lastPos = k + 1 == metaClusters;
        if (e < 2 || e >= bound) {
            if (IsLast(e) && lastPos)
                continue;
            return say(IsLast(e) ? "Early end" : "Invalid chain");
        }
        if (!lastPos && e != r + k + 1)
            return say("Non-contiguous");
    }
    return true;
}

// Follows the metacluster links from m and checks each one's inner entries with
// IsValidMetaCluster. Only a chain that reaches an end value passes; a loop fails once the steps
// run out.
bool FAT::IsValidMetaClusterChain(uint32_t m) const
{
    if (metaClusters < 2 || m < 2)
        return true;
    if (!IsValidCluster(m) || !IsValidMetaCluster(m)) {
        RTXDebug::Printf("FAT::IsValidMetaClusterChain( %08xH ): Invalid chain at first metacluster", m);
        return false;
    }
    uint32_t cur = m;
    for (uint64_t links = 0; links <= numClusters; ++links) {
        uint32_t v = NextCluster(cur);
        if (IsLast(v))
            return true;
        if (!IsData(v)) {
            RTXDebug::Printf("FAT::IsValidMetaClusterChain( %08xH ): Invalid ID=%08x after %04xH clusters", m, v,
                             unsigned(links + 1));
            return false;
        }
        if (!IsValidMetaCluster(v)) {
            RTXDebug::Printf("FAT::IsValidMetaClusterChain( %08xH ): Invalid chain after %04xH metaclusters", m,
                             unsigned(links + 1));
            return false;
        }
        cur = v;
    }
    if (FILESYS_DebugFlag >= 1)
        RTXDebug::Printf("FAT::IsValidMetaClusterChain( %08lxH ) = CIRCULAR!\n", (unsigned long)m);
    return false;
}
