// The table taken in from disk: a copy read in pieces, the metacluster
// links built from each piece as it lands, and the backward links.
//
// A large table (64 MiB for a half-terabyte disk) is read a piece at a time
// and the metacluster links of each piece are built as soon as it lands,
// while its bytes may still be cached, instead of in a second walk over
// the whole table. The table is advised to take large pages first: filling
// it then faults once per 2 MiB instead of once per 4 KiB.
//
// Empty stretches (all-zero entries whose links were never stored) are
// passed over in whole 64 KiB pieces; everything else goes entry by entry,
// so the links, the free count and the log lines are the same whatever
// the piece size.
#include "filelib/FAT.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "filelib/BootSector.h"
#include "rtx/RTXDebug.h"
#include "util/AllZero.h"
#include "util/LittleEndian.h"

namespace {

// Bytes of the on-disk table read per request: large enough that the
// calls cost nothing beside the copy, small enough that a piece may still
// be in the processor's cache when its links are built.
constexpr uint64_t kReadPieceBytes = uint64_t(1) << 20;

// Asks for large pages under the whole pages of `bytes` bytes at `p`, which
// the read is about to fill: one fault per 2 MiB instead of one per 4 KiB.
// Only advice: where the system has none to give, nothing changes.
void AdviseLargePages(uint8_t *p, uint64_t bytes)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(p) + page - 1) / page * page, to = (uintptr_t(p) + bytes) / page * page;
    if (to > from)
        // A hint: without huge pages the table still reads
        (void)::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

constexpr uint32_t kEntryMask = 0x0FFFFFFFu;

uint32_t Raw32(const uint8_t *table, uint32_t c) { return le::Get32(table + uint64_t(c) * 4) & kEntryMask; }

}  // namespace

err::Code FAT::ReadCopy(int copy, bool *valid)
{
    *valid = false;
    const unsigned long step = (unsigned long)std::max<uint64_t>(kReadPieceBytes / sectorSize, 1);
    const uint64_t realBytes = uint64_t(realClusters) * 4;
    uint32_t built = 2;  // the first metacluster whose links are not built yet
    if (uint64_t(tableSectors) * sectorSize >= kReadPieceBytes)
        AdviseLargePages(DiskTable(), uint64_t(tableSectors) * sectorSize);
    for (unsigned long s = 0; s < tableSectors; s += step) {
        const unsigned long count = std::min<unsigned long>(step, tableSectors - s);
        if (err::Code rc = ReadSectors(copy, s, count))
            return rc;
        if (s == 0) {
            if (metaClusters > 1) {
                std::memcpy(nextTable.get(), realTable.get(), sectorSize);
                nextPieces.Touch(0);
                nextPieces.Touch(sectorSize - 1);
            }
            *valid = IsValid();
        }
        // Once the first sector shows the copy valid, the metaclusters whose
        // entries have all landed get their links (an invalid copy is still
        // read whole, so a read failure in it is reported as before).
        if (*valid && metaClusters > 1) {
            const uint64_t landed = std::min<uint64_t>(uint64_t(s + count) * sectorSize, realBytes) / 4;
            // Metacluster m holds entries (m-2)M+2 to (m-1)M+1: all in for m below whole.
            const uint32_t whole = uint32_t((landed - 2) / metaClusters + 2);
            if (whole > built) {
                InitNext(built, std::min(whole, numClusters));
                built = std::min(whole, numClusters);
            }
        }
    }
    if (*valid && metaClusters > 1)
        InitNext(built, numClusters);
    return err::NoError;
}

// The backward links of a fresh (zeroed) backward table, built through
// raw 32-bit entries where the table has them.
void FAT::RebuildPrevLinks()
{
    if (bits == 32 && nextTable) {
        const uint8_t *next = nextTable.get();
        uint8_t *prev = prevTable.get();
        RebuildPrev([next](uint32_t c) { return Raw32(next, c); }, [prev](uint32_t c) { return Raw32(prev, c); },
                    [prev](uint32_t c, uint32_t v) {
                        uint8_t *p = prev + uint64_t(c) * 4;
                        le::Put32(p, (le::Get32(p) & ~kEntryMask) | (v & kEntryMask));
                    });
        return;
    }
    RebuildPrev([this](uint32_t c) { return NextCluster(c); }, [this](uint32_t c) { return PrevCluster(c); },
                [this](uint32_t c, uint32_t v) { Put(prevTable.get(), nextCapacity, c, v); });
}

// The walk of InitPrev over link readers `next` and `prev` and the writer
// `setPrev` of backward links. Clusters below numClusters are always
// inside both tables, so the 32-bit readers need no bounds check.
//
// On 16- and 32-bit tables, a 64 KiB piece of forward links never stored
// (all free) whose backward links no walk has entered yet holds only free
// clusters with no links: nothing to do there, so it is passed over whole.
template <class Next, class Prev, class SetPrev>
void FAT::RebuildPrev(Next next, Prev prev, SetPrev setPrev)
{
    const uint32_t width = bits == 12 ? 0 : uint32_t(bits / 8);
    Pieces entered;  // pieces of the backward table a walk has written into
    entered.Size(prevBytes);
    auto link = [&](uint32_t c, uint32_t v) {
        setPrev(c, v);
        if (width)
            entered.Touch(uint64_t(c) * width);
    };
    auto say = [this](uint32_t i, const char *what) {
        RTXDebug::Printf("InitPrev: %04x: NEXT=%04x PREV=%04x (%s)\n", i, NextCluster(i), PrevCluster(i), what);
    };
    auto walk = [&](uint32_t i) {
        link(i, LastValue());
        uint32_t cur = i;
        for (;;) {
            uint32_t nx = next(cur);
            if (IsLast(nx))
                return;
            if (!IsValidCluster(nx)) {
                say(cur, "Bad chain");
                return;
            }
            uint32_t px = prev(nx);
            if (IsFree(px)) {
                link(nx, cur);
                cur = nx;
                continue;
            }
            if (px == LastValue())
                link(nx, cur);  // two pieces of one chain
            else
                say(cur, "odd chain walk");
            return;
        }
    };
    for (uint32_t i = 2; i < numClusters;) {
        uint32_t end = numClusters;
        if (width) {
            const uint64_t byte = uint64_t(i) * width;
            end = uint32_t(std::min<uint64_t>((byte / Pieces::kBytes + 1) * Pieces::kBytes / width, numClusters));
            if (!nextPieces.Touched(byte) && !entered.Touched(byte)) {
                i = end;
                continue;
            }
        }
        for (; i < end; ++i) {
            const uint32_t n = next(i);
            const uint32_t p = prev(i);
            if (IsFree(n)) {
                if (!IsFree(p))
                    say(i, "Weird free");
            } else if (IsBad(n) || IsReserved(n)) {
                if (IsFree(p))
                    link(i, n);
                else
                    say(i, "Weird special");
            } else if (!IsFree(p)) {
                // Already entered from its predecessor.
            } else if (IsValidCluster(n)) {
                walk(i);
            } else if (IsLast(n)) {
                link(i, LastValue());
            } else {
                say(i, "Unknown state");
            }
        }
    }
}

void DOS32FAT::InitNext(uint32_t from, uint32_t to)
{
    if (metaClusters < 2)
        return;
    from = std::max<uint32_t>(from, 2);
    to = std::min(to, numClusters);
    const uint8_t *disk = DiskTable();
    const uint64_t perPiece = Pieces::kBytes / 4;  // metacluster links in a piece of the next table
    for (uint32_t m = from; m < to;) {
        const uint32_t end = uint32_t(std::min<uint64_t>((m / perPiece + 1) * perPiece, to));
        // A stretch of free metaclusters whose links were never stored:
        // nothing to store for any of them.
        const uint64_t r = MetaToRealCluster(m), rEnd = uint64_t(end - 2) * metaClusters + 2;
        if (rEnd <= realCapacity && !nextPieces.Touched(uint64_t(m) * 4) &&
            AllZero(disk + r * 4, size_t(rEnd - r) * 4)) {
            m = end;
            continue;
        }
        for (; m < end; ++m)
            InitNextOne(m);
    }
}

// The forward link of metacluster m from its M on-disk entries.
void DOS32FAT::InitNextOne(uint32_t m)
{
    const uint8_t *disk = DiskTable();
    const uint32_t r = MetaToRealCluster(m);
    // A free metacluster (all its entries zero) links nowhere; its entry is
    // stored only when it holds something else, so the pages of a new
    // table's free space are never touched.
    if (uint64_t(r) + metaClusters <= realCapacity && AllZero(disk + uint64_t(r) * 4, metaClusters * 4)) {
        if (nextPieces.Touched(uint64_t(m) * 4) && Get(nextTable.get(), nextCapacity, m) != 0)
            Put(nextTable.get(), nextCapacity, m, 0);
        return;
    }
    uint32_t value = 0;
    if (Get(disk, realCapacity, r + metaClusters - 1) == LastValue()) {
        value = LastValue();
    } else {
        for (uint32_t k = 0; k < metaClusters; ++k) {
            uint32_t e = Get(disk, realCapacity, r + k);
            if (e == BadValue() || e == ReservedValue() || e == LastValue() || e == RFSReservedValue() ||
                e == 0x0FFFFFFC) {
                value = e;
                break;
            }
            if (e != 0)
                value = uint32_t((uint64_t(e) + metaOffset) / metaClusters);  // the last link wins
        }
    }
    Put(nextTable.get(), nextCapacity, m, value);
}
