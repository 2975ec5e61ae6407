// The table itself: construction, packing, links, reading and writing.
#include "filelib/FAT.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/CFTManager.h"
#include "filelib/ChainCensus.h"
#include "filelib/DirEntry.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "util/AllZero.h"
#include "util/LittleEndian.h"
#include "volume/FileVolume.h"

// The table shares the file system's one semaphore. Write and Update hold it while they call
// SetNextCluster, which takes it again, so its holder must be able to enter more than once.
RTXSemaphore *FAT::TableLock() { return FileSystem::SyncSem(); }

namespace {

// Tables of this size and more are mapped rather than taken from calloc.
constexpr uint64_t kMappedTableBytes = uint64_t(1) << 20;

}  // namespace

// Both sources give zeroed memory, so a new table reads as all free entries. The result is null
// when memory runs out, and the caller has to check for it.
FAT::Table FAT::NewTable(uint64_t bytes, const char *what, unsigned long sectors)
{
    Table table;
    if (bytes >= kMappedTableBytes) {
        void *p = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The deleter carries the length because munmap needs it; a nonzero length also tells
        // FreeTable to unmap rather than free.
        if (p != MAP_FAILED)
            table = Table(static_cast<uint8_t *>(p), FreeTable{bytes});
    } else {
        table.reset(static_cast<uint8_t *>(std::calloc(size_t(bytes), 1)));
    }
    if (!table)
        RTXDebug::Printf("FAT: Can't allocate %s [%04lxH sectors]\n", what, sectors);
    return table;
}

void FAT::FreeTable::operator()(uint8_t *p) const
{
    if (mapped)
        (void)::munmap(p, size_t(mapped));  // a failed unmap has nobody to tell in a deleter
    else
        std::free(p);
}

// Works out how much of the table is needed and how many clusters it can describe, then allocates
// the tables. Without a usable boot sector it stops before any table exists.
FAT::FAT(FileVolume *volume, int recovery, int bits, uint32_t reserved, const char *name)
    : volume(volume), bootSector(volume ? volume->BootSector() : nullptr), reservedBase(reserved), bits(bits),
      recoveryFlag(recovery), name(name)
{
    if (!bootSector || bootSector->BytesPerSector() == 0 || bootSector->SectorsPerFAT() == 0)
        return;
    sectorSize = bootSector->BytesPerSector();
    metaClusters = bits == 32 ? std::max<uint32_t>(bootSector->MetaClusters(), 1) : 1;
    // Chosen so that metacluster 2 starts at real cluster 2: 2 * M - (2 * M - 2) = 2.
    metaOffset = 2 * metaClusters - 2;

    // Hold only as much of the on-disk table as the clusters need, and never
    // count more clusters than the table holds or than the kind can number.
    uint64_t bootClusters = bootSector->NumClusters();
    uint64_t bytesNeeded = (bootClusters * uint64_t(bits) + 7) / 8;
    // At 16 bits, 5000 clusters need 10000 bytes, which is 20 sectors of 512 bytes. Those sectors
    // have room for 5120 entries, so realClusters stays at 5000.
    uint64_t sectorsNeeded = std::max<uint64_t>((bytesNeeded + sectorSize - 1) / sectorSize, 1);
    tableSectors = (unsigned long)std::min<uint64_t>(bootSector->SectorsPerFAT(), sectorsNeeded);
    realCapacity = uint64_t(tableSectors) * sectorSize * 8 / uint64_t(bits);
    realClusters = uint32_t(std::min<uint64_t>({bootClusters, realCapacity, reserved}));
    numClusters = realClusters / metaClusters;
    dirty = DirtyMask(tableSectors);

    uint64_t diskBytes = (uint64_t(tableSectors) + 1) * sectorSize;
    Table disk = NewTable(diskBytes, metaClusters > 1 ? "realTable" : "nextTable", tableSectors);
    uint64_t nextBytes = diskBytes;
    // With metaclusters there are two forward tables: realTable mirrors the disk, one entry per
    // real cluster, and nextTable holds one link per metacluster. Without them nextTable is itself
    // the disk's table, and realTable stays empty.
    if (metaClusters > 1) {
        uint64_t sectors = (uint64_t(numClusters) * 4 + sectorSize - 1) / sectorSize + 1;
        nextBytes = sectors * sectorSize;
        nextCapacity = numClusters;
        realTable = std::move(disk);
        realPieces.Size(diskBytes);
        nextTable = NewTable(nextBytes, "nextTable", (unsigned long)sectors);
    } else {
        nextCapacity = realCapacity;
        nextTable = std::move(disk);
    }
    // The backward links have the layout and size of the forward ones, so nextCapacity bounds
    // both.
    prevTable = NewTable(nextBytes, "prevTable", (unsigned long)(nextBytes / sectorSize));
    prevBytes = nextBytes;
    nextPieces.Size(nextBytes);

    uint32_t n = numClusters;
    // The number of hexadecimal digits Dump prints per cluster: 4000 clusters need 3 and 5000 need
    // 4. Eight digits get their mask separately, because shifting a 32-bit value by 32 is
    // undefined.
    nibbleCount = n <= 0xFF0 ? 3 : n <= 0xFFF0 ? 4 : n <= 0xFFFF0 ? 5 : n <= 0xFFFFF0 ? 6 : n <= 0xFFFFFF0 ? 7 : 8;
    dumpMask = nibbleCount >= 8 ? 0xFFFFFFFFu : (1u << (4 * nibbleCount)) - 1;
    entriesPerLine = nibbleCount <= 5 ? 8 : nibbleCount <= 7 ? 4 : 2;
    separator = nibbleCount <= 5 ? 4 : 0;
    // Set only when each table this volume needs could be allocated; Read refuses to run
    // otherwise.
    allocated = nextTable && prevTable && (metaClusters == 1 || realTable);
    if (allocated && recoveryFlag && volume)
        SetUpRecovery();
}

DOS12FAT::DOS12FAT(FileVolume *volume, int recovery) : DOSFAT(volume, recovery, 12, 0xFF0, "FAT") {}
DOS16FAT::DOS16FAT(FileVolume *volume, int recovery) : DOSFAT(volume, recovery, 16, 0xFFF0, "FAT16") {}
DOS32FAT::DOS32FAT(FileVolume *volume, int recovery) : FAT(volume, recovery, 32, 0x0FFFFFF0, "FAT32") {}

// ---------------------------------------------------------------------------
// Packing.

uint32_t FAT::Get(const uint8_t *table, uint64_t capacity, uint32_t c) const
{
    // An index past the table reads as bad, which IsValidCluster refuses, so chain walks that use
    // it end here instead of leaving the table.
    if (!table || c >= capacity)
        return BadValue();
    switch (bits) {
    case 12: {
        // Two 12-bit entries share three bytes. Entry 4 starts at byte 6 and takes the low 12 bits
        // of the two bytes there; entry 5 starts at byte 7 and takes the high 12.
        uint64_t off = uint64_t(c) * 3 / 2;
        uint32_t w = le::Get16(table + off);
        return (c & 1) ? w >> 4 : w & 0xFFF;
    }
    case 16: return le::Get16(table + uint64_t(c) * 2);
    // Only 28 bits of a FAT32 entry are the link; the top four are masked off.
    default: return le::Get32(table + uint64_t(c) * 4) & 0x0FFFFFFF;
    }
}

// Writes one entry without disturbing its neighbours and records which piece of the table was
// written. An index past the table is ignored.
void FAT::Put(uint8_t *table, uint64_t capacity, uint32_t c, uint32_t v) const
{
    if (!table || c >= capacity)
        return;
    switch (bits) {
    case 12: {
        uint8_t *p = table + uint64_t(c) * 3 / 2;
        uint32_t w = le::Get16(p);
        // Keeps the four bits that belong to the neighbouring entry: the low four for an odd
        // entry, the high four for an even one.
        w = (c & 1) ? (w & 0x000F) | ((v & 0xFFF) << 4) : (w & 0xF000) | (v & 0xFFF);
        le::Put16(p, w);
        // The two bytes of a 12-bit entry can lie in different pieces, so each is recorded.
        Touch(table, uint64_t(c) * 3 / 2);
        Touch(table, uint64_t(c) * 3 / 2 + 1);
        break;
    }
    case 16:
        le::Put16(table + uint64_t(c) * 2, v);
        Touch(table, uint64_t(c) * 2);
        break;
    default: {
        uint8_t *p = table + uint64_t(c) * 4;
        // The top four bits are reserved in FAT32 and are carried over as they were.
        le::Put32(p, (le::Get32(p) & 0xF0000000u) | (v & 0x0FFFFFFFu));
        Touch(table, uint64_t(c) * 4);
        break;
    }
    }
}

// A piece never recorded here is still zero from its allocation, and CountFree and WriteWhole rely
// on that to pass over it unread. Code that fills a forward table other than through Put has to
// record it too, as ReadSectors does. prevTable is not tracked.
void FAT::Touch(const uint8_t *table, uint64_t byte) const
{
    if (table == nextTable.get())
        nextPieces.Touch(byte);
    else if (table == realTable.get())
        realPieces.Touch(byte);
}

// Counts free entries from `from` up to but not including `to`. Untouched pieces are counted as
// free without reading them, which matters on a large, mostly empty table.
uint32_t FAT::CountFree(const uint8_t *table, const Pieces &pieces, uint64_t capacity, uint32_t from, uint32_t to) const
{
    uint32_t n = 0;
    const uint32_t width = uint32_t(bits / 8);  // 12-bit entries straddle pieces: always read
    for (uint32_t c = from; c < to;) {
        if (bits != 12) {
            // The first entry after the piece that holds entry c. Were a piece 4096 bytes, 32-bit
            // entry 1500 would lie at byte 6000, in the second piece, which ends before entry
            // 2048.
            uint64_t pieceEnd = (uint64_t(c) * width / Pieces::kBytes + 1) * Pieces::kBytes / width;
            // When c is past the capacity, `end` does not exceed c; both shortcuts are skipped,
            // and Get answers with the bad value.
            uint32_t end = uint32_t(std::min<uint64_t>({pieceEnd, to, capacity}));
            if (end > c && !pieces.Touched(uint64_t(c) * width)) {
                n += end - c;
                c = end;
                continue;
            }
            if (end > c && bits == 32) {
                // The rest of a piece in one tight loop.
                const uint8_t *p = table + uint64_t(c) * 4;
                uint32_t free = 0;
                for (uint32_t k = 0; k < end - c; ++k)
                    free += (le::Get32(p + uint64_t(k) * 4) & 0x0FFFFFFFu) == 0 ? 1 : 0;
                n += free;
                c = end;
                continue;
            }
        }
        n += IsFree(Get(table, capacity, c)) ? 1 : 0;
        ++c;
    }
    return n;
}

// Marks the disk sector that holds entry c. The index is one of the disk's table, so on a
// metacluster volume it must be a real cluster.
void FAT::MarkDirty(uint32_t c)
{
    uint64_t byte = bits == 12 ? uint64_t(c) * 3 / 2 : uint64_t(c) * uint64_t(bits / 8);
    uint64_t sector = byte / sectorSize;
    if (sector < tableSectors)
        dirty.Set((unsigned long)sector);
    // A 12-bit entry that starts on a sector's last byte ends in the next sector. With 512-byte
    // sectors, entry 341 starts at byte 511, so sectors 0 and 1 are both marked.
    if (bits == 12 && byte % sectorSize == sectorSize - 1 && sector + 1 < tableSectors)
        dirty.Set((unsigned long)sector + 1);
}

bool FAT::IsValidCluster(uint32_t c) const
{
    // Entries 0 and 1 are not data clusters but are counted in numClusters, so the highest valid
    // number is numClusters - 1.
    return c != 0 && c != 1 && !IsBad(c) && !IsReserved(c) && !IsLast(c) && c < numClusters;
}

// ---------------------------------------------------------------------------
// Links.

uint32_t FAT::NextCluster(uint32_t c) const { return Get(nextTable.get(), nextCapacity, c); }
uint32_t FAT::PrevCluster(uint32_t c) const { return Get(prevTable.get(), nextCapacity, c); }

void FAT::SetNextCluster(uint32_t c, uint32_t v)
{
    RTXSemaphoreBlock lock(TableLock());
    // Stores the forward link alone; the backward link of the target is set separately through
    // SetPrevCluster.
    Put(nextTable.get(), nextCapacity, c, v);
    MarkDirty(c);
    MessageSetNextCluster(c);
}

// Nothing is marked dirty, because backward links live only in memory; Read rebuilds them through
// InitPrev.
void FAT::SetPrevCluster(uint32_t c, uint32_t v)
{
    RTXSemaphoreBlock lock(TableLock());
    Put(prevTable.get(), nextCapacity, c, v);
}

uint32_t FAT::NextCluster(uint32_t c, uint32_t n) const
{
    uint32_t cur = c;
    for (uint32_t k = 0; k < n; ++k) {
        // The check comes before each step and not after the last one, so the result can be an end
        // mark or another special value. Only a walk that must go on from such a value gives 0.
        if (cur < 2 || cur >= numClusters) {
            RTXDebug::Printf("%s::NextCluster( ID=%08xH, #=%04x ): Invalid=%08xH after %04xH loops", name, c, n, cur,
                             k);
            return 0;
        }
        cur = NextCluster(cur);
    }
    return cur;
}

uint32_t FAT::PrevCluster(uint32_t c, uint32_t n) const
{
    uint32_t cur = c;
    // Stops early at a number outside the table and returns that number.
    for (uint32_t k = 0; k < n && cur < nextCapacity; ++k)
        cur = PrevCluster(cur);
    return cur;
}

uint32_t FAT::FirstCluster(const DirEntry *entry) const { return entry ? entry->DosCluster() : 0; }
void FAT::FirstCluster(DirEntry *entry, uint32_t c)
{
    if (entry)
        entry->DosCluster(c);
}
// Here the entry's 16-bit field is the whole cluster number and real clusters are the table's own.
// DOS32FAT adds the high half and the conversion.
uint32_t FAT::FirstRealCluster(const DirEntry *entry) const { return FirstCluster(entry); }
void FAT::FirstRealCluster(DirEntry *entry, uint32_t c) { FirstCluster(entry, c); }

// ---------------------------------------------------------------------------
// Geometry.

uint32_t FAT::MetaToRealCluster(uint32_t m) const
{
    // With 4 clusters to a metacluster metaOffset is 6, so metacluster 2 starts at real cluster 2
    // and metacluster 3 at 6. Numbers below 2 stay as they are. End marks must be sorted out
    // beforehand, as DOS32FAT::SetNextCluster does, because they would be multiplied like a
    // cluster number.
    if (metaClusters == 1 || m < 2)
        return m;
    return m * metaClusters - metaOffset;
}

uint32_t FAT::RealToMetaCluster(uint32_t r) const
{
    if (metaClusters == 1 || r < 2)
        return r;
    // The division rounds down, so each real cluster of a metacluster gives the same number: with
    // M = 4, 6 and 9 both give 3.
    return uint32_t((uint64_t(r) + metaOffset) / metaClusters);
}

// Turns a sector offset within a file into a volume sector, following the chain from cluster c.
// With 8 sectors to a cluster and 4 clusters to a metacluster, a unit is 32 sectors, so sector 70
// lies two links on, at sector 6 of that unit.
uint64_t FAT::MapSector(uint32_t c, uint64_t sector) const
{
    uint64_t unit = uint64_t(bootSector->SectorsPerCluster()) * metaClusters;
    uint64_t links = sector / unit;
    uint32_t reached = links ? NextCluster(c, uint32_t(std::min<uint64_t>(links, 0xFFFFFFFFu))) : c;
    if (reached < 2 || reached >= numClusters)
        return 0;  // not a data sector: the chain is too short or broken
    return bootSector->MapCluster(reached) + sector % unit;
}

ClusterID FAT::RawRFSCluster(uint32_t c) const
{
    // Only the low four bits of the device number go into the cluster ID.
    unsigned long disk = volume ? (unsigned long)volume->DeviceID() & 0x0F : 0;
    return ClusterID(disk, (unsigned long)(bootSector->FirstRFSDataCluster() + c - 2));
}

uint64_t FAT::MapRealCluster(uint32_t r) const
{
    // Data begins with cluster 2, so r must be at least 2; a smaller number would wrap around in
    // the unsigned subtraction.
    return bootSector->FirstDataSector() + uint64_t(r - 2) * bootSector->SectorsPerCluster();
}

// Walks the real chain and accepts it only if each group of M clusters starts on a metacluster
// boundary and runs without a gap. With M = 4, the chain 2, 3, 4, 5, 6, 7 fails at 7, because its
// next link is not 8. An empty file passes.
bool FAT::HoldsWholeMetaclusters(const DirEntry &entry) const
{
    if (metaClusters < 2)
        return true;
    uint32_t r = FirstRealCluster(&entry);
    for (uint32_t i = 0; r >= 2 && r < realClusters; ++i) {
        if (i >= realClusters)
            return false;  // longer than the table: a loop
        const bool opensUnit = i % metaClusters == 0;
        if (opensUnit && MetaToRealCluster(RealToMetaCluster(r)) != r)
            return false;
        const uint32_t next = RealCluster(r);
        const bool closesUnit = (i + 1) % metaClusters == 0;
        if (!closesUnit && next != r + 1)
            return false;  // leaves the metacluster, or ends, before its last cluster
        r = next;
    }
    return true;
}

unsigned long FAT::LogicalCluster(unsigned long raw) const
{
    // Undoes the cluster part of RawRFSCluster: if the data starts at raw cluster 100, raw 103 is
    // logical 5. The number must come without the device part.
    return raw - (unsigned long)bootSector->FirstRFSDataCluster() + 2;
}

// ---------------------------------------------------------------------------
// Reading and writing.

err::Code FAT::ReadSectors(int copy, unsigned long sector, unsigned long count)
{
    if (!volume || !DiskTable() || sector + count > tableSectors)
        return err::InvalidFAT;
    // The disk read may fill any byte of these sectors.
    Pieces &pieces = metaClusters > 1 ? realPieces : nextPieces;
    const uint64_t end = uint64_t(sector + count) * sectorSize;
    for (uint64_t b = uint64_t(sector) * sectorSize; b < end; b += Pieces::kBytes)
        pieces.Touch(b);
    // Steps from an unaligned start can miss the last piece. Were a piece 4096 bytes, sectors 1 to
    // 8 of 512 bytes would record only byte 512, though they end in the second piece.
    if (end > 0)
        pieces.Touch(end - 1);
    return volume->ReadSectors(DiskTable() + uint64_t(sector) * sectorSize,
                               (unsigned long)(bootSector->FirstFATSector(copy) + sector), (unsigned int)count);
}

err::Code FAT::WriteSectors(int copy, unsigned long sector, unsigned long count) const
{
    if (!volume || !DiskTable() || sector + count > tableSectors)
        return err::InvalidFAT;
    // Counted before the write, so sectors of a failed write are included. It is a plain tally
    // that orders nothing else, hence the relaxed access.
    sectorsWritten.fetch_add(count, std::memory_order_relaxed);
    return volume->WriteSectors(DiskTable() + uint64_t(sector) * sectorSize,
                                (unsigned long)(bootSector->FirstFATSector(copy) + sector), (unsigned int)count);
}

namespace {

// Empty sectors shorter than this run (32 KiB of 512-byte sectors) go out
// with the written sectors around them.
constexpr unsigned long kMinZeroRun = 64;

}  // namespace

// Writes one full copy of the table. Long stretches of empty sectors go through ZeroSectors, and
// everything else is written from memory.
err::Code FAT::WriteWhole(int copy) const
{
    if (!volume || !DiskTable())
        return err::InvalidFAT;
    const uint8_t *table = DiskTable();
    const uint64_t first = bootSector->FirstFATSector(copy);
    const Pieces &pieces = DiskPieces();
    auto zero = [&](unsigned long k) {
        uint64_t at = uint64_t(k) * sectorSize;
        // Looking at the first and last byte is enough only while a sector spans at most two
        // pieces; a piece in the middle would go unnoticed.
        return (!pieces.Touched(at) && !pieces.Touched(at + sectorSize - 1)) || AllZero(table + at, sectorSize);
    };
    unsigned long s = 0;
    while (s < tableSectors) {
        // The next run of empty sectors long enough to zero on its own.
        unsigned long runStart = s, runLength = 0, e = s;
        // Stops as soon as the run is long enough. With sectors 0 to 9 in use and 10 to 99 empty,
        // it ends at e = 74 with runStart 10; sectors 0 to 9 are written, e then moves on to 100,
        // and 90 sectors are zeroed.
        for (; e < tableSectors && runLength < kMinZeroRun; ++e) {
            if (!zero(e))
                runLength = 0;
            else if (runLength++ == 0)
                runStart = e;
        }
        // No long run is left, so the rest goes out in one write, shorter empty runs included.
        if (runLength < kMinZeroRun)
            return WriteSectors(copy, s, tableSectors - s);
        if (runStart > s)
            if (err::Code rc = WriteSectors(copy, s, runStart - s))
                return rc;
        while (e < tableSectors && zero(e))
            ++e;
        if (err::Code rc = volume->ZeroSectors((unsigned long)(first + runStart), e - runStart, sectorSize))
            return rc;
        s = e;
    }
    return err::NoError;
}

// Write and Update set entry 1 to free while a copy is being written. A copy whose writing was cut
// short therefore fails this test, and Read goes on to the next one.
bool FAT::IsValid() const
{
    uint32_t one = NextCluster(1);
    if (IDByte() >= 0xF0 && (one == LastValue() || one == LastValue() / 2))
        return true;
    RTXDebug::Printf("InvalidFAT: NextCluster( VALID_CLUSTER=%xH )=%08xH Last=%08xH IDByte=%02xH\n", 1u, one,
                     LastValue(), unsigned(IDByte()));
    return false;
}

namespace {

// The copies a read or write goes to: both when mirrored, else the active one.
int Copies(const BootSector *bs, int out[2])
{
    if (bs->IsFATMirrored()) {
        out[0] = 0;
        out[1] = 1;
        return 2;
    }
    out[0] = bs->ActiveFAT();
    // An active copy number of 2 or more yields no copy at all, which Read, Write and Update
    // report as InvalidFAT.
    return out[0] < 2 ? 1 : 0;
}

}  // namespace

// Takes the first copy that can be read and passes the check, then rebuilds what is derived from
// it: backward links, dirty marks, free space cache and recovery copy.
err::Code FAT::Read()
{
    if (!allocated)
        return err::NoMemory;
    int copies[2];
    int n = Copies(bootSector, copies);
    err::Code lastError = err::NoError;
    bool taken = false;
    for (int i = 0; i < n && !taken; ++i) {
        bool valid = false;
        err::Code rc = ReadCopy(copies[i], &valid);  // builds the metacluster links too
        if (rc != 0) {
            lastError = rc;
            continue;
        }
        if (valid) {
            taken = true;
        } else if (FILESYS_DebugFlag >= 1) {
            RTXDebug::Printf("FAT copy %d is invalid\n", copies[i]);
        }
    }
    // A read error is reported in preference to InvalidFAT, since it tells more.
    if (!taken)
        return lastError ? lastError : err::InvalidFAT;
    InitPrev();
    dirty.Reset();
    FillFreeCache(true);
    if (recoveryTable) {
        CopyToRecovery(true);
        if (WriteRecoveryFat() != 0) {
            RTXDebug::Printf("CFT: Error writing recovery fat closing CFT");
            // A recovery table that cannot be written is switched off, and the read itself still
            // succeeds.
            CFTManager::SwitchOff();
        }
    }
    return err::NoError;
}

err::Code FAT::Write()
{
    RTXSemaphoreBlock lock(TableLock());
    int copies[2];
    int n = Copies(bootSector, copies);
    err::Code rc = n ? err::NoError : err::InvalidFAT;
    for (int i = 0; i < n && rc == 0; ++i) {
        // Entry 1 is free on the disk while the copy goes out. The end mark returns in memory
        // afterwards even on failure, but reaches the disk only when the whole copy was written,
        // through the extra write of sector 0, which holds entry 1.
        SetNextCluster(1, FreeValue());
        rc = WriteWhole(copies[i]);
        SetNextCluster(1, LastValue());
        if (rc == 0)
            rc = WriteSectors(copies[i], 0, 1);
    }
    if (rc != 0)
        return rc;
    FillFreeCache(true);
    StoreFreeSpace();
    // Has to follow the loop, because each SetNextCluster call above marks sector 0 dirty again.
    dirty.Reset();
    // The disk holds the table now; a recovery copy that cannot be written
    // is logged but does not make the table's write fail.
    if (recoveryTable) {
        CopyToRecovery(true);
        if (int recoveryStatus = WriteRecoveryFat())
            RTXDebug::Printf("CFT: Error %d writing recovery fat %s", recoveryStatus, recoveryPath.c_str());
    }
    return err::NoError;
}

// Writes only the marked sectors to each copy, joining neighbours into one write. With sectors 4,
// 5 and 9 marked, the writes are 0, 4 to 5 and 9, since changing entry 1 marks sector 0 too, and
// then sector 0 once more with the end mark restored.
err::Code FAT::Update()
{
    RTXSemaphoreBlock lock(TableLock());
    if (!dirty.IsDirty())
        return err::NoError;
    if (recoveryTable)
        CopyToRecovery(false);
    int copies[2];
    int n = Copies(bootSector, copies);
    err::Code rc = n ? err::NoError : err::InvalidFAT;
    for (int i = 0; i < n && rc == 0; ++i) {
        SetNextCluster(1, FreeValue());
        for (unsigned long s = 0; s < tableSectors && rc == 0;) {
            if (!dirty.IsSet(s)) {
                ++s;
                continue;
            }
            unsigned long e = s;
            while (e < tableSectors && dirty.IsSet(e))
                ++e;
            rc = WriteSectors(copies[i], s, e - s);
            s = e;
        }
        SetNextCluster(1, LastValue());
        if (rc == 0)
            rc = WriteSectors(copies[i], 0, 1);
    }
    if (rc != 0)
        return rc;
    // Reached only when each copy was written. After a failure the marks remain, so the next
    // Update writes those sectors again.
    dirty.Reset();
    if (!freeCounted)
        FreeClusterCount(true);
    StoreFreeSpace();
    return err::NoError;
}

// The FSInfo record counts real clusters. On a metacluster volume the real
// clusters past the last whole metacluster are free too, so the record gets
// the exact count of free real entries (other systems' checks compare it
// with the table), not the metacluster count times M.
void FAT::StoreFreeSpace()
{
    // The counts are a hint for the next mount; a failed write leaves the
    // old hint, and the caller has nothing else to report it through.
    if (metaClusters < 2) {
        (void)bootSector->UpdateFreeSpace(freeCount, NextFreeCluster());  // see above
        return;
    }
    uint32_t realFree = realClusters > 2 ? CountFree(realTable.get(), realPieces, realCapacity, 2, realClusters) : 0;
    (void)bootSector->StoreFreeSpace(realFree, MetaToRealCluster(NextFreeCluster()));  // a hint, as above
}

// Sets up only the first two entries. The others are not cleared, so they must already be zero, as
// they are in newly allocated tables.
void FAT::Initialize()
{
    RTXSemaphoreBlock lock(TableLock());
    for (uint32_t c = 0; c < 2; ++c) {
        Put(nextTable.get(), nextCapacity, c, LastValue());
        Put(prevTable.get(), nextCapacity, c, LastValue());
        if (realTable)
            Put(realTable.get(), realCapacity, c, LastValue());
        MarkDirty(c);
    }
    // In the FAT format the table's first byte repeats the media descriptor. It is stored
    // directly, without Touch, because the Put calls above have already recorded that piece.
    uint8_t media = bootSector->MediaDescriptor();
    if (nextTable)
        nextTable[0] = media;
    if (realTable)
        realTable[0] = media;
    if (recoveryTable) {
        CheckedLock hold(recoveryLock);
        recoveryTable[0] = media;
    }
    FillFreeCache(true);
}

// Rebuilds the backward links from the forward ones. Each walk only enters
// clusters not seen before, so the whole rebuild is linear and ends on any
// table, loops and cross-links included (FATRead.cpp).
void FAT::InitPrev()
{
    if (!prevTable)
        return;
    // A fresh zeroed table costs nothing until entries are set (a large
    // one comes straight from the system); clearing the old one in place
    // would touch every page of it.
    if (Table fresh = NewTable(prevBytes, "prevTable", (unsigned long)(prevBytes / sectorSize)))
        prevTable = std::move(fresh);
    else
        std::memset(prevTable.get(), 0, size_t(prevBytes));
    RebuildPrevLinks();
}

int FAT::Dump(uint32_t first, uint32_t last, DumpAborter *aborter, int header) const
{
    if (header) {
        RTXDebug::Printf("\nFAT\n");
        RTXDebug::Printf("%-20s = %04xH\n", "FATCount", unsigned(FATCount()));
        RTXDebug::Printf("%-20s = %04lxH\n", "SectorCount", tableSectors);
        RTXDebug::Printf("%-20s = %04xH\n", "NumClusters", numClusters);
    }
    last = std::min(last, numClusters);
    const int w = nibbleCount;
    // Starts on a line boundary: with 8 entries to a line, a first cluster of 13 begins the dump
    // at 8.
    uint32_t c = first - first % uint32_t(entriesPerLine);
    bool inFreeRun = false;
    while (c < last) {
        uint32_t lineEnd = std::min<uint32_t>(c + uint32_t(entriesPerLine), last);
        bool allFree = true;
        for (uint32_t k = c; k < lineEnd; ++k)
            allFree = allFree && IsFree(NextCluster(k)) && IsFree(PrevCluster(k));
        // Consecutive lines with no links in either direction shrink to a single line ending in
        // dots.
        if (allFree) {
            if (!inFreeRun)
                RTXDebug::Printf("%0*x: %0*x.%0*x ...\n", w, c, w, 0u, w, 0u);
            inFreeRun = true;
        } else {
            inFreeRun = false;
            char line[RTXDebug::kLineSize];
            int len = std::snprintf(line, sizeof line, "%0*x: ", w, c);
            // The 24 characters kept back are enough for one more entry: a separator of up to 3,
            // two numbers of up to 8 digits, the dot and the terminator.
            for (uint32_t k = c; k < lineEnd && len < int(sizeof line) - 24; ++k) {
                int pos = int(k - c);
                const char *sep = header ? (separator && pos == separator ? " - " : " ") : " ";
                len += std::snprintf(line + len, sizeof line - size_t(len), "%s%0*x.%0*x", pos ? sep : "", w,
                                     NextCluster(k) & dumpMask, w, PrevCluster(k) & dumpMask);
            }
            RTXDebug::Printf("%s\n", line);
        }
        for (uint32_t k = c; k < lineEnd; ++k)
            if (aborter) {
                // Asked once per cluster, after its line is printed. A nonzero answer becomes the
                // return value in place of the cluster where the dump ended.
                int stop = aborter->Abort();
                if (stop)
                    return stop;
            }
        c = lineEnd;
    }
    return int(c);
}

// ---------------------------------------------------------------------------
// FAT32 with metaclusters.

void DOS32FAT::SetNextCluster(uint32_t c, uint32_t v)
{
    // Stores the link per metacluster in nextTable and spells it out in realTable. With M = 4,
    // linking metacluster 2 to 5 writes the real links 2 to 3, 3 to 4, 4 to 5, and 5 to 14, which
    // is the first real cluster of metacluster 5.
    RTXSemaphoreBlock lock(TableLock());
    Put(nextTable.get(), nextCapacity, c, v);
    if (metaClusters == 1) {
        MarkDirty(c);
        MessageSetNextCluster(c);
        return;
    }
    auto real = [this](uint32_t r, uint32_t value) {
        Put(realTable.get(), realCapacity, r, value);
        MarkDirty(r);
        MessageSetNextCluster(r);
    };
    // Entries 0 and 1 belong to no metacluster and exist just once in the disk's table.
    if (c < 2) {
        real(c, v);
        return;
    }
    uint32_t r = MetaToRealCluster(c);
    // These marks describe clusters outside a chain, so each real cluster of the metacluster gets
    // the mark itself.
    if (v == BadValue() || v == ReservedValue() || v == RFSReservedValue() || IsFree(v)) {
        for (uint32_t k = 0; k < metaClusters; ++k)
            real(r + k, v);
        return;
    }
    for (uint32_t k = 0; k + 1 < metaClusters; ++k)
        real(r + k, r + k + 1);
    // The end mark is written as it is; the conversion would turn it into a meaningless cluster
    // number.
    real(r + metaClusters - 1, IsLast(v) ? LastValue() : MetaToRealCluster(v));
}

// Changes the disk's table alone. On a metacluster volume nextTable does not follow, so the caller
// has to keep the two in agreement.
void DOS32FAT::SetRealClusterValue(uint32_t r, uint32_t v)
{
    RTXSemaphoreBlock lock(TableLock());
    Put(DiskTable(), realCapacity, r, v);
    MarkDirty(r);
}

uint32_t DOS32FAT::RealCluster(uint32_t r) const { return Get(DiskTable(), realCapacity, r); }

uint32_t DOS32FAT::NextRealCluster(uint32_t r, uint32_t n) const
{
    uint32_t cur = r;
    uint64_t bound = uint64_t(numClusters) * metaClusters;
    for (uint32_t k = 0; k < n; ++k) {
        // As in FAT::NextCluster with a count, the last number reached is returned unchecked and
        // may be an end mark.
        if (cur < 2 || cur >= bound) {
            RTXDebug::Printf("FAT32::NextRealCluster( ID=%08xH, #=%04x ): Invalid=%08xH after %04xH loops", r, n, cur,
                             k);
            return 0;
        }
        cur = RealCluster(cur);
    }
    return cur;
}

uint32_t DOS32FAT::FirstRealCluster(const DirEntry *entry) const
{
    // The entry keeps the number in two 16-bit halves: high 0001H and low 86A0H make cluster
    // 100000.
    return entry ? (uint32_t(entry->Fat32HighCluster()) << 16) | entry->DosCluster() : 0;
}

void DOS32FAT::FirstRealCluster(DirEntry *entry, uint32_t c)
{
    if (!entry)
        return;
    entry->Fat32HighCluster(c >> 16);
    entry->DosCluster(c & 0xFFFF);
}

uint32_t DOS32FAT::FirstCluster(const DirEntry *entry) const
{
    uint32_t start = FirstRealCluster(entry);
    return (metaClusters != 1 && start > 1) ? RealToMetaCluster(start) : start;
}

// Directory entries hold real cluster numbers, so a metacluster is converted before it is stored.
void DOS32FAT::FirstCluster(DirEntry *entry, uint32_t c) { FirstRealCluster(entry, MetaToRealCluster(c)); }

// Follows M links from the file's start, which passes over its first metacluster. The result is 0
// for an empty file or a chain that breaks off sooner, and an end mark when the file is exactly
// one metacluster long.
uint32_t DOS32FAT::FirstAudioCluster(const DirEntry *entry) const
{
    uint32_t x = FirstRealCluster(entry);
    for (uint32_t k = 0; k < metaClusters && x; ++k)
        x = NextRealCluster(x, 1);
    return x;
}
