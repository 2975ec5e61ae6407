// The floor of the HFS+ engine: 512-byte sectors and allocation blocks of a
// mounted volume on a device of any sector size (a multiple of 512), and the
// big-endian field access of the on-disk structures.
#pragma once

#include <cstdint>

#include "hfs/hplus/HPlus.h"

namespace hplus {

// `count` 512-byte sectors at `sector` of the volume. Whole device sectors
// move in one device call straight to or from `buffer`; a partial device
// sector at the head or the tail goes through a one-sector bounce buffer
// (read, change, write when writing). 0 on success, cNoBounceBuffer without
// a bounce buffer, cInvalidValue for a record without a usable sector size,
// else the device's status; `done` gets the sectors moved before a failure.
int MacReadSector(HMNT_RECORD *mount, unsigned long sector, unsigned long count, void *buffer, unsigned long *done);
int MacWriteSector(HMNT_RECORD *mount, unsigned long sector, unsigned long count, const void *buffer,
                   unsigned long *done);

// `count` allocation blocks at `block` through the sector routines; `done`
// gets count on success, 0 on failure. A volume without a block size is
// cInvalidValue.
int ReadAllocationBlock(HMNT_RECORD *mount, unsigned long block, unsigned long count, void *buffer,
                        unsigned long *done);
int WriteAllocationBlock(HMNT_RECORD *mount, unsigned long block, unsigned long count, const void *buffer,
                         unsigned long *done);

// Big-endian fields on unaligned bytes.
uint16_t Get16BitWord(const uint8_t *p);
uint32_t Get32BitWord(const uint8_t *p);
uint64_t Get64BitWord(const uint8_t *p);
uint8_t GetByte(const uint8_t *p);
// An HFS+ date (seconds since 1904), as stored.
uint32_t GetDate(const uint8_t *p);
void Put16BitWord(uint16_t value, uint8_t *p);
void Put32BitWord(uint32_t value, uint8_t *p);
void Put64BitWord(uint64_t value, uint8_t *p);
void PutByte(uint8_t value, uint8_t *p);

// A length-prefixed string to a C string (`cstring` holds 256 bytes) and
// back; PutString stores the length modulo 256 and that many bytes.
void GetString(const uint8_t *p, char *cstring);
void PutString(const char *cstring, uint8_t *p);

// An 8-byte big-endian size to and from two 32-bit halves; nothing happens
// when a pointer is null.
void GetLogicalSize(const uint8_t *p, uint32_t *high, uint32_t *low);
void PutLogicalSize(uint32_t high, uint32_t low, uint8_t *p);

uint64_t ReorderUint64(const uint8_t *p);
void ReorderUint32sInto64BitBuf(uint8_t *p, const uint32_t *high, const uint32_t *low);
// The eight bytes of `source` into `destination` in reverse order.
void ReorderUint64IntoBuf(const uint8_t *source, uint8_t *destination);

}  // namespace hplus
