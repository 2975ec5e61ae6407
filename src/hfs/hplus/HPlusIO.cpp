/*
 * Turns requests counted in 512-byte units or allocation blocks into device sector calls, and
 * converts big-endian fields. Block requests are scaled to 512-byte units and then take the same
 * path as sector requests, ending in ReadAbsoluteSector and WriteAbsoluteSector. The volume start
 * and sector size come from the mount record and must be set before a call, as nothing here fills
 * them in. The field helpers stand apart from that path and keep no state.
 */
#include "hfs/hplus/HPlusIO.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "hfs/hplus/HPlusMount.h"
#include "util/BigEndian.h"

namespace hplus {

namespace {

// The device sectors of a transfer, from the volume start.
struct Span {
    unsigned long first;   // device sector of the first 512-byte sector
    unsigned long k;       // 512-byte sectors a device sector
    unsigned long offset;  // 512-byte sectors into the first device sector
};

// A cleared record has size 0 and fails here, which also keeps the later divisions by k from
// dividing by zero.
bool UsableSectorSize(const HMNT_RECORD *m) { return m->sectorSize >= 512 && m->sectorSize % 512 == 0; }

// Splits a transfer into head, whole sectors and tail. With 2048-byte device sectors k is 4, so
// sector 2 with count 9 moves 2 units from the end of the first device sector, 4 as one whole
// sector and 3 from the start of the next.
template <bool Write>
int Transfer(HMNT_RECORD *m, unsigned long sector, unsigned long count, uint8_t *buffer, unsigned long *done)
{
    unsigned long moved = 0;
    if (done != nullptr)
        *done = 0;
    if (m == nullptr || buffer == nullptr || !UsableSectorSize(m))
        return cInvalidValue;
    if (count == 0)
        return 0;
    auto device = [&](unsigned long dsector, unsigned long n, uint8_t *data) {
        unsigned long got = 0;
        return Write ? WriteAbsoluteSector(m->adapter, m->device, dsector, n, data, &got)
                     : ReadAbsoluteSector(m->adapter, m->device, dsector, n, data, &got);
    };
    // The bounce buffer is always filled by a read, also when writing.
    auto readDevice = [&](unsigned long dsector, uint8_t *data) {
        unsigned long got = 0;
        return ReadAbsoluteSector(m->adapter, m->device, dsector, 1, data, &got);
    };
    if (m->sectorSize == 512) {
        int rc = device(m->volumeStart + sector, count, buffer);
        if (rc == 0 && done != nullptr)
            *done = count;
        return rc;
    }
    const unsigned long k = m->sectorSize / 512;
    // volumeStart already counts device sectors, so only the sector within the volume is divided
    // by k.
    unsigned long dsector = m->volumeStart + sector / k;
    unsigned long offset = sector % k;
    std::unique_ptr<uint8_t[]> bounce;
    // A part of one device sector through the bounce buffer: read it, move
    // `n` units at `offset` and, when writing, write the sector back.
    auto partial = [&](unsigned long off, unsigned long n) -> int {
        // The buffer is made on first use and kept for the tail, so an aligned transfer allocates
        // nothing.
        if (!bounce) {
            bounce.reset(new (std::nothrow) uint8_t[m->sectorSize]());
            if (!bounce)
                return cNoBounceBuffer;
        }
        int rc = readDevice(dsector, bounce.get());
        if (rc != 0)
            return rc;
        uint8_t *at = bounce.get() + off * 512;
        if (Write) {
            std::memcpy(at, buffer + moved * 512, n * 512);
            rc = device(dsector, 1, bounce.get());
            if (rc != 0)
                return rc;
        } else {
            std::memcpy(buffer + moved * 512, at, n * 512);
        }
        moved += n;
        if (done != nullptr)
            *done = moved;
        return 0;
    };
    if (offset != 0) {
        // The minimum matters when the request ends inside the first device sector: sector 1 with
        // count 2 and k 4 moves 2 units, not 3. dsector then stays put, and neither the
        // whole-sector step nor the tail has anything left to do.
        unsigned long n = std::min(k - offset, count);
        int rc = partial(offset, n);
        if (rc != 0)
            return rc;
        if (offset + n == k)
            ++dsector;
    }
    unsigned long whole = (count - moved) / k;
    if (whole > 0) {
        int rc = device(dsector, whole, buffer + moved * 512);
        if (rc != 0)
            return rc;
        moved += whole * k;
        dsector += whole;
        if (done != nullptr)
            *done = moved;
    }
    if (moved < count) {
        int rc = partial(0, count - moved);
        if (rc != 0)
            return rc;
    }
    if (done != nullptr)
        *done = count;
    return 0;
}

// Scales blocks to 512-byte units: with 4096-byte blocks, block 10 with count 3 becomes sector 80
// with count 24.
template <bool Write>
int BlockTransfer(HMNT_RECORD *m, unsigned long block, unsigned long count, uint8_t *buffer, unsigned long *done)
{
    if (done != nullptr)
        *done = 0;
    if (m == nullptr)
        return cInvalidValue;
    uint32_t size = AllocationBlockSize(m);
    if (size < 512 || size % 512 != 0)
        return cInvalidValue;
    unsigned long units = size / 512;
    // The sector routine's count goes into a local, because `done` counts blocks here and has to
    // stay 0 when a transfer stops midway.
    unsigned long moved = 0;
    int rc = Transfer<Write>(m, block * units, count * units, buffer, &moved);
    if (rc == 0 && done != nullptr)
        *done = count;
    return rc;
}

}  // namespace

int MacReadSector(HMNT_RECORD *mount, unsigned long sector, unsigned long count, void *buffer, unsigned long *done)
{
    return Transfer<false>(mount, sector, count, static_cast<uint8_t *>(buffer), done);
}

int MacWriteSector(HMNT_RECORD *mount, unsigned long sector, unsigned long count, const void *buffer,
                   unsigned long *done)
{
    // The device layer only reads a buffer it writes from.
    return Transfer<true>(mount, sector, count, static_cast<uint8_t *>(const_cast<void *>(buffer)), done);
}

int ReadAllocationBlock(HMNT_RECORD *mount, unsigned long block, unsigned long count, void *buffer, unsigned long *done)
{
    return BlockTransfer<false>(mount, block, count, static_cast<uint8_t *>(buffer), done);
}

int WriteAllocationBlock(HMNT_RECORD *mount, unsigned long block, unsigned long count, const void *buffer,
                         unsigned long *done)
{
    return BlockTransfer<true>(mount, block, count, static_cast<uint8_t *>(const_cast<void *>(buffer)), done);
}

uint16_t Get16BitWord(const uint8_t *p) { return be::Get16(p); }
uint32_t Get32BitWord(const uint8_t *p) { return be::Get32(p); }
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Get64BitWord(const uint8_t *p) { return (uint64_t(be::Get32(p)) << 32) | be::Get32(p + 4); }
uint8_t GetByte(const uint8_t *p) { return be::Get8(p); }
uint32_t GetDate(const uint8_t *p) { return be::Get32(p); }
// These take the value first and the pointer second, the reverse of the be:: functions they call.
void Put16BitWord(uint16_t value, uint8_t *p) { be::Put16(p, value); }
void Put32BitWord(uint32_t value, uint8_t *p) { be::Put32(p, value); }
void Put64BitWord(uint64_t value, uint8_t *p)
{
    be::Put32(p, uint32_t(value >> 32));
    be::Put32(p + 4, uint32_t(value));
}
void PutByte(uint8_t value, uint8_t *p) { be::Put8(p, value); }

void GetString(const uint8_t *p, char *cstring)
{
    if (p == nullptr || cstring == nullptr)
        return;
    // Up to 255 bytes are copied and a terminator follows, so a length byte of 255 fills all 256
    // bytes of `cstring`.
    std::memcpy(cstring, p + 1, p[0]);
    cstring[p[0]] = 0;
}

void PutString(const char *cstring, uint8_t *p)
{
    if (cstring == nullptr || p == nullptr)
        return;
    // A length byte cannot hold more than 255, so a 300-character string is stored as its first 44
    // characters and one of 256 as an empty string.
    size_t length = std::strlen(cstring) % 256;
    p[0] = uint8_t(length);
    std::memcpy(p + 1, cstring, length);
}

void GetLogicalSize(const uint8_t *p, uint32_t *high, uint32_t *low)
{
    if (p == nullptr || high == nullptr || low == nullptr)
        return;
    *high = be::Get32(p);
    *low = be::Get32(p + 4);
}

void PutLogicalSize(uint32_t high, uint32_t low, uint8_t *p)
{
    if (p == nullptr)
        return;
    be::Put32(p, high);
    be::Put32(p + 4, low);
}

uint64_t ReorderUint64(const uint8_t *p) { return Get64BitWord(p); }

void ReorderUint32sInto64BitBuf(uint8_t *p, const uint32_t *high, const uint32_t *low)
{
    if (p == nullptr || high == nullptr || low == nullptr)
        return;
    PutLogicalSize(*high, *low, p);
}

void ReorderUint64IntoBuf(const uint8_t *source, uint8_t *destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    // The copy lets source and destination be the same buffer; without it the second half would be
    // built from bytes already overwritten.
    uint8_t copy[8];
    std::memcpy(copy, source, 8);
    for (int i = 0; i < 8; ++i)
        destination[i] = copy[7 - i];
}

}  // namespace hplus
