// The in-memory file allocation table of one mounted FAT volume, with a
// table of backward links so chains can be walked both ways and, on
// metacluster volumes (FAT32 with M > 1 clusters per metacluster), the
// on-disk table of real clusters beside a coarser table of metaclusters.
// DOS12FAT, DOS16FAT and DOS32FAT give the packing of each FAT kind.
//
// The table is read from the first valid of the volume's two copies and
// written back whole (Write) or by runs of changed sectors (Update). Both
// write entry 1 free first and back to the end mark last, so a copy torn
// by a crash is refused on the next Read, which takes the other copy.
//
// Allocation (FATAlloc.cpp) hands out free clusters through a cache of 128
// cluster numbers. A cluster is re-checked free when it is handed out and
// marked taken at once, so no cluster is ever handed out twice, whatever
// else took clusters in between (runs, imports, other tasks).
//
// Every count and link read from disk is bounded: the cluster count never
// exceeds what the table holds, and walks over a damaged table (loops,
// links out of range) end.
//
// Concurrency: every operation that changes the table, the cache, the free
// count or the search position holds the file system semaphore
// (FileSystem::SyncSem, here TableLock) for its whole length; reading links
// is not locked. The allocation state below is GUARDED_BY it, so the
// compiler's thread-safety analysis checks the rule.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filelib/DirtyMask.h"
#include "filelib/FileSystemLock.h"
#include "model/FileID.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"

class FileVolume;
class BootSector;
class ChainCensus;
class DirEntry;
class Fault;

// Asked between the entries of a long dump; a non-zero answer stops it.
class DumpAborter {
public:
    virtual ~DumpAborter() = default;
    virtual int Abort() { return 0; }
};

class FAT {
public:
    static constexpr int kCacheSize = 128;

    virtual ~FAT();
    FAT(const FAT &) = delete;
    FAT &operator=(const FAT &) = delete;

    // False when a table could not be allocated: such a FAT is not used.
    bool IsAllocated() const { return allocated; }

    // --- Entry values -------------------------------------------------------
    uint32_t FreeValue() const { return 0; }
    uint32_t ConsumedValue() const { return 1; }
    uint32_t ReservedValue() const { return reservedBase; }
    uint32_t RFSReservedValue() const { return reservedBase + 3; }
    uint32_t BadValue() const { return reservedBase + 7; }
    uint32_t LastValue() const { return reservedBase + 15; }
    bool IsFree(uint32_t v) const { return v == 0; }
    bool IsConsumed(uint32_t v) const { return v == 1; }
    bool IsUpdate(uint32_t v) const { return v == 1; }
    bool IsReserved(uint32_t v) const { return v >= reservedBase && v <= reservedBase + 6; }
    bool IsRFSReserved(uint32_t v) const { return v == reservedBase + 3; }
    bool IsBad(uint32_t v) const { return v == reservedBase + 7; }
    bool IsLast(uint32_t v) const { return v >= reservedBase + 8 && v <= reservedBase + 15; }
    bool IsData(uint32_t v) const { return IsLast(v) || (v >= 2 && v < numClusters); }
    bool IsValidCluster(uint32_t c) const;

    // --- Reading and writing ------------------------------------------------
    err::Code Read();
    err::Code Write();
    err::Code Update();
    void Initialize();
    void InitPrev();
    bool IsValid() const;
    bool IsDirty() const { return dirty.IsDirty() != 0; }
    // Moves `count` sectors of the on-disk table from or to copy `copy`.
    err::Code ReadSectors(int copy, unsigned long sector, unsigned long count);
    err::Code WriteSectors(int copy, unsigned long sector, unsigned long count) const;
    // Table sectors written to the disk so far, every copy counted.
    unsigned long long SectorsWritten() const { return sectorsWritten.load(std::memory_order_relaxed); }
    // Writes the whole table to one copy: sectors that hold entries in
    // large writes, long runs of empty sectors zeroed through the volume
    // (which may free an image's blocks instead of writing them).
    err::Code WriteWhole(int copy) const;
    int Dump(uint32_t first, uint32_t last, DumpAborter *aborter, int header) const;

    // --- Links --------------------------------------------------------------
    virtual uint32_t NextCluster(uint32_t c) const;
    virtual void SetNextCluster(uint32_t c, uint32_t v);
    virtual uint32_t PrevCluster(uint32_t c) const;
    virtual void SetPrevCluster(uint32_t c, uint32_t v);
    // Follows n links; 0 (and a log line) when one leaves the table.
    uint32_t NextCluster(uint32_t c, uint32_t n) const;
    // Follows n backward links, stopping at a value outside the table.
    uint32_t PrevCluster(uint32_t c, uint32_t n) const;
    virtual uint32_t NextRealCluster(uint32_t, uint32_t) const { return 0; }
    virtual void SetRealClusterValue(uint32_t, uint32_t) {}
    virtual uint32_t RealCluster(uint32_t r) const { return NextCluster(r); }

    // --- First clusters of entries -------------------------------------------
    virtual uint32_t FirstCluster(const DirEntry *entry) const;
    virtual void FirstCluster(DirEntry *entry, uint32_t c);
    virtual uint32_t FirstRealCluster(const DirEntry *entry) const;
    virtual void FirstRealCluster(DirEntry *entry, uint32_t c);
    virtual uint32_t FirstAudioCluster(const DirEntry *) const { return 0; }

    // --- Geometry -----------------------------------------------------------
    uint32_t NumClusters() const { return numClusters; }
    int NibbleCount() const { return nibbleCount; }
    int FATCount() const { return 2; }
    uint8_t IDByte() const { return nextTable ? nextTable[0] : 0; }
    uint32_t MetaClusters() const { return metaClusters; }
    uint32_t MetaToRealCluster(uint32_t m) const;
    uint32_t RealToMetaCluster(uint32_t r) const;
    // Device sector of `sector` sectors into the chain from c; 0 (never a
    // data sector) when the chain does not reach that far.
    uint64_t MapSector(uint32_t c, uint64_t sector) const;
    ClusterID RawRFSCluster(uint32_t c) const;
    // Device sector of on-disk cluster r (a real cluster on metacluster
    // volumes, where MapSector and RawRFSCluster count metaclusters).
    uint64_t MapRealCluster(uint32_t r) const;
    // True when the entry's on-disk chain is laid out as this system lays
    // chains out: each metacluster's clusters in order from its first to
    // its last, so the metacluster links read it. A chain another program
    // wrote cluster by cluster (starting inside a metacluster, leaving one
    // or ending before its last cluster) is not, and is read by its own clusters. True without
    // metaclusters; false for a chain that loops.
    bool HoldsWholeMetaclusters(const DirEntry &entry) const;
    unsigned long LogicalCluster(unsigned long raw) const;
    // Sectors of the on-disk table held and written.
    unsigned long TableSectors() const { return tableSectors; }

    // --- Allocation (FATAlloc.cpp) -------------------------------------------
    uint32_t GetNextFreeCluster(bool peek);
    uint32_t NextFreeCluster() { return GetNextFreeCluster(true); }
    uint32_t GetNextFreeAudioCluster(bool peek) { return GetNextFreeCluster(peek); }
    ClusterID GetRawAudioCluster(uint32_t *cluster, int reserve);
    void FillFreeCache(bool restart);
    void ResetFreeClusters(bool reclaim);
    // Free clusters less those set aside for wave headers. Without `wait`,
    // a count already made is read without the lock; a count not yet made
    // is made under it, and with the lock busy the count cached so far.
    uint32_t FreeClusterCount(bool wait);
    void SetFreeClusterCount(uint32_t n);
    uint32_t BadClusterCount() const;
    void IncrementWaveHDRClusterCount(uint32_t n) { waveHeaderCount += n; }
    void DecrementWaveHDRClusterCount(uint32_t n)
    {
        const uint32_t had = waveHeaderCount.load();
        waveHeaderCount = n > had ? 0 : had - n;
    }
    uint32_t WaveHDRClusterCount() const { return waveHeaderCount; }
    // While locked no allocator hands out a cluster.
    void LockAllocation(bool lock);
    bool IsAllocationLocked() const { return allocationLocked.load(std::memory_order_acquire); }
    // The file system semaphore (FileSystem::SyncSem; null before the file
    // system's Init, when a block on it takes nothing). The analysis knows
    // it as FileSystemLock(), so a block through either name holds what the
    // table, the folders and the volume cache are guarded by.
    static RTXSemaphore *TableLock() RETURN_CAPABILITY(FileSystemLock());
    uint32_t GetContiguous(uint32_t n);
    uint32_t GetContiguous(uint32_t start, uint32_t n);
    uint32_t GetImportNextCluster(uint32_t unused = 0);
    uint32_t GrowChain(DirEntry *entry, uint32_t last);
    uint32_t GrowAudioChain(DirEntry *entry, uint32_t last);
    uint32_t GrowImportChain(DirEntry *entry, uint32_t last);
    uint32_t GrowContiguousChain(DirEntry *entry, uint32_t last, uint32_t n);
    err::Code ExtendChain(DirEntry *entry, uint32_t last, uint32_t n);
    void FreeCluster(uint32_t c);
    // Freeing chains. An entry's chain goes only by its own on-disk
    // clusters: where other programs packed several files into one
    // metacluster, a metacluster stays taken while another chain still
    // holds part of it. The entry itself is not changed (its caller clears
    // its start and size).
    void FreeEntryChain(const DirEntry &entry);
    // Cuts the chain after metacluster `last` (which becomes its end) and
    // frees what followed: the tail of a file this system grew, whose
    // metaclusters after the first are its own as the links it writes say.
    void FreeChainAfter(uint32_t last);
    // Frees a chain this caller took (GetContiguous, GrowChain) and that no
    // entry names yet: every metacluster of it is the caller's alone.
    void FreeUnnamedChain(uint32_t first) { FreeChain(first); }
    uint32_t ChainCount(uint32_t c) const;

    // --- The check (FATAlloc.cpp) --------------------------------------------
    // Claims the chain from c in this (check) table; a cross-link is counted
    // in `fault`, so the claim itself cannot fail.
    void ConsumeChain(uint32_t c, const DirEntry *entry, Fault *fault, int markHead);
    // Whether a chain of the check claimed cluster c. The check's marks are
    // kept beside the table, never in it: no value a damaged disk holds (a
    // 1, a reserved value) reads as one of them.
    bool IsClaimed(uint32_t c) const { return c < checkMarks.size() && checkMarks[c] != 0; }
    // The census of a repairing check (ChainCensus.h), kept by the check
    // copy: made empty here, counted by the folder walk before any repair.
    ChainCensus *StartCensus();
    ChainCensus *Census() const { return census.get(); }
    // Compares this table with the check copy in which every owned chain
    // was claimed: strays are counted, claimed, and with repair kept as
    // found files (through the stray handler) or freed.
    err::Code CheckIntegrity(FAT *check, Fault *fault);
    // Makes the entry that keeps a stray chain; true when one was made.
    using StrayHandler = std::function<bool(uint32_t first, uint32_t count, uint32_t number)>;
    void SetStrayHandler(StrayHandler handler) { strayHandler = std::move(handler); }
    virtual bool IsValidMetaCluster(uint32_t) const { return true; }
    bool IsValidMetaClusterChain(uint32_t m) const;

    // --- Record recovery (FATRecovery.cpp) -----------------------------------
    // A table made with the recovery flag while record recovery is on keeps
    // a copy of the on-disk table (the real clusters on metacluster
    // volumes) that the recovery task mirrors into a ".FAT" file on the
    // system volume: whole at Read and Write, by changed sectors on each
    // tick. Every change of an on-disk entry is posted to the task as
    // CFT_SetNextCluster. The copy and its dirty mask change under one
    // lock, by the task and by Update alike.
    FileVolume *Volume() const { return volume; }
    bool KeepsRecoveryCopy() const { return recoveryTable != nullptr; }
    const std::string &RecoveryFatPath() const { return recoveryPath; }
    // Writes the whole copy into a new file; 0 or the first failure.
    err::Code WriteRecoveryFat();
    // Writes the changed sectors of the copy; 1 when there was work (the
    // mask stays set when a write failed, for the next tick), else 0.
    int UpdateRecoveryFat();
    // Stores an on-disk entry value in the copy (the task's message 1).
    void SetNextRecoveryCluster(unsigned long cluster, unsigned long value);
    // Sectors of the copy not yet written.
    int RecoveryDirtyCount() const;

protected:
    // bits: 12, 16 or 32; reserved: the base R of the special values.
    FAT(FileVolume *volume, int recovery, int bits, uint32_t reserved, const char *name);

    // Raw packed entries of a table of `capacity` entries.
    uint32_t Get(const uint8_t *table, uint64_t capacity, uint32_t c) const;
    void Put(uint8_t *table, uint64_t capacity, uint32_t c, uint32_t v) const;
    // Marks the on-disk sectors that hold entry c (of the on-disk table).
    void MarkDirty(uint32_t c);
    uint8_t *DiskTable() const { return metaClusters > 1 ? realTable.get() : nextTable.get(); }
    bool InCache(uint32_t c) const REQUIRES(TableLock());
    void StoreFreeSpace() REQUIRES(TableLock());
    uint32_t Contiguous(uint32_t start, uint32_t n, bool avoidCache) REQUIRES(TableLock());
    void TakeCluster(uint32_t c) REQUIRES(TableLock());
    const char *Name() const { return name; }
    // Claims the clusters of the chain from c not claimed before (walking
    // stops at the first one that was): how many, the last one claimed,
    // the value the walk stopped on, and the claimed cluster it ran into
    // (0 when none).
    struct Claim {
        uint32_t count = 0;
        uint32_t last = 0;
        uint32_t end = 0;
        uint32_t crossAt = 0;
    };
    Claim ClaimChain(uint32_t c);
    void ReportCross(const Claim &claim, uint32_t c, const DirEntry *entry, Fault *fault) const;

    // Reading in (FATRead.cpp). ReadCopy reads copy `copy` of the on-disk
    // table a piece at a time; `valid` tells whether its first sector holds
    // a valid table, and only then are the metacluster links of each piece
    // built as it lands (InitNext over the metaclusters whose entries are
    // all in). An invalid copy is still read whole: a read failure in it is
    // the status returned.
    err::Code ReadCopy(int copy, bool *valid);
    // Builds the forward links of metaclusters [from, to) from the on-disk
    // table (FAT32 with metaclusters only).
    virtual void InitNext(uint32_t, uint32_t) {}
    // Builds the backward links into the fresh backward table.
    void RebuildPrevLinks();
    template <class Next, class Prev, class SetPrev>
    void RebuildPrev(Next next, Prev prev, SetPrev setPrev);

    // Frees every metacluster of the chain from c as a whole: right only for
    // a chain that holds its metaclusters alone.
    void FreeChain(uint32_t c);
    // Frees the chain whose first on-disk cluster is realFirst (c being its
    // metacluster) by its own on-disk clusters.
    void FreeChain(uint32_t c, uint32_t realFirst);

    // The tables come zeroed: a large one is mapped fresh from the system,
    // so its pages are not touched until an entry in them is set, and a new
    // table costs neither the time to clear it nor resident memory (calloc
    // may hand back a freed heap block and clear it whole); a small one
    // comes from calloc.
    struct FreeTable {
        FreeTable() noexcept : mapped(0) {}
        explicit FreeTable(uint64_t bytes) noexcept : mapped(bytes) {}
        void operator()(uint8_t *p) const;
        uint64_t mapped;  // bytes mapped; 0 for a table from calloc
    };
    using Table = std::unique_ptr<uint8_t[], FreeTable>;
    // A zeroed table of `bytes` bytes, or null (logged, naming `what`).
    static Table NewTable(uint64_t bytes, const char *what, unsigned long sectors);
    // Which 64 KiB pieces of a table an entry was ever stored into (or the
    // disk read into): the others still hold their first zeros, so counting
    // and writing pass over them without reading them, and the table of a
    // new volume on a large disk never becomes resident.
    class Pieces {
    public:
        static constexpr unsigned kShift = 16;
        static constexpr uint64_t kBytes = uint64_t(1) << kShift;
        void Size(uint64_t bytes) { touched.assign(size_t(bytes >> kShift) + 1, 0); }
        void Touch(uint64_t byte)
        {
            if (size_t i = size_t(byte >> kShift); i < touched.size())
                touched[i] = 1;
        }
        void TouchAll() { touched.assign(touched.size(), 1); }
        // True unless the piece holding `byte` is known to be all zeros.
        bool Touched(uint64_t byte) const
        {
            size_t i = size_t(byte >> kShift);
            return i >= touched.size() || touched[i] != 0;
        }

    private:
        std::vector<uint8_t> touched;
    };
    // Marks the piece of `table` (the next or the real table) holding byte.
    void Touch(const uint8_t *table, uint64_t byte) const;
    // Free entries of a table of `bits`-bit entries from `from` below `to`,
    // the untouched pieces counted without being read.
    uint32_t CountFree(const uint8_t *table, const Pieces &pieces, uint64_t capacity, uint32_t from, uint32_t to) const;
    const Pieces &DiskPieces() const { return metaClusters > 1 ? realPieces : nextPieces; }

    FileVolume *volume;
    BootSector *bootSector;
    DirtyMask dirty;
    Table nextTable;
    Table prevTable;
    Table realTable;
    mutable Pieces nextPieces;  // guarded as the tables are (by the file system lock)
    mutable Pieces realPieces;
    uint64_t nextCapacity = 0;  // entries nextTable and prevTable hold
    uint64_t realCapacity = 0;  // entries the on-disk table holds
    uint64_t prevBytes = 0;
    uint32_t numClusters = 0;
    uint32_t realClusters = 0;  // entries of the on-disk table in use
    // Changed only with the table lock held; FreeClusterCount without
    // `wait` reads a counted total without the lock (the heartbeat's
    // disk-full check), so both are atomics.
    std::atomic<uint32_t> freeCount{0};
    std::atomic<bool> freeCounted{false};
    int cacheFill GUARDED_BY(TableLock()) = 0;
    int cacheRead GUARDED_BY(TableLock()) = 0;
    uint32_t searchPos GUARDED_BY(TableLock()) = 2;
    uint32_t reservedBase;
    int bits;
    int nibbleCount = 8;
    uint32_t dumpMask = 0xFFFFFFFF;
    int entriesPerLine = 2;
    int separator = 0;
    unsigned long tableSectors = 0;
    unsigned long sectorSize = 512;
    uint32_t cache[kCacheSize] GUARDED_BY(TableLock()) = {};
    int recoveryFlag;
    uint32_t metaClusters = 1;
    uint32_t metaOffset = 0;  // 2M - 2
    std::atomic<uint32_t> waveHeaderCount{0};
    // Read without the lock by anyone; changed under it.
    std::atomic<bool> allocationLocked{false};
    bool allocated = false;
    const char *name;
    StrayHandler strayHandler;
    std::unique_ptr<ChainCensus> census;
    // The check's mark of each cluster (kClaimed, kClaimedHead), made by
    // the first claim.
    static constexpr uint8_t kClaimed = 1, kClaimedHead = 2;
    std::vector<uint8_t> checkMarks;

    // Record recovery (FATRecovery.cpp).
    void SetUpRecovery();
    // Posts the new value of on-disk entry r to the recovery task.
    void MessageSetNextCluster(uint32_t r);
    // Copies the on-disk table into the recovery copy: whole, or the
    // sectors the dirty mask holds (which the recovery mask then holds too).
    void CopyToRecovery(bool whole);
    err::Code WriteRecoveryFatLocked() REQUIRES(recoveryLock);
    // The copy's memory is guarded by recoveryLock; the pointer is set once,
    // before the table is shared.
    std::unique_ptr<uint8_t[]> recoveryTable;
    DirtyMask recoveryDirty GUARDED_BY(recoveryLock);
    std::string recoveryPath;
    mutable CheckedMutex recoveryLock;
    mutable std::atomic<unsigned long long> sectorsWritten{0};
};

// FAT12 and FAT16: first clusters from the 16-bit start field.
class DOSFAT : public FAT {
protected:
    using FAT::FAT;
};

class DOS12FAT : public DOSFAT {
public:
    DOS12FAT(FileVolume *volume, int recovery);
};

class DOS16FAT : public DOSFAT {
public:
    DOS16FAT(FileVolume *volume, int recovery);
};

class DOS32FAT : public FAT {
public:
    DOS32FAT(FileVolume *volume, int recovery);

    void SetNextCluster(uint32_t c, uint32_t v) override;
    uint32_t NextRealCluster(uint32_t r, uint32_t n) const override;
    void SetRealClusterValue(uint32_t r, uint32_t v) override;
    uint32_t RealCluster(uint32_t r) const override;
    uint32_t FirstCluster(const DirEntry *entry) const override;
    void FirstCluster(DirEntry *entry, uint32_t c) override;
    uint32_t FirstRealCluster(const DirEntry *entry) const override;
    void FirstRealCluster(DirEntry *entry, uint32_t c) override;
    uint32_t FirstAudioCluster(const DirEntry *entry) const override;
    bool IsValidMetaCluster(uint32_t m) const override;

protected:
    void InitNext(uint32_t from, uint32_t to) override;

private:
    void InitNextOne(uint32_t m);
};
