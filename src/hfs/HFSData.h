// The bottom of the classic HFS engine: big-endian field access over raw
// on-disk bytes, length-prefixed string fields, the HFS name order and the
// conversion between Mac time and host time.
//
// Field access takes raw byte pointers and checks no bounds: the caller
// owns the buffers and knows their layout (the layout tables of HFSLow.h).
// The get/put pairs read and write at a pointer; the fetch/store pairs read
// into or write from a host field at a cursor and advance the cursor by the
// field's width. Every access goes through util/BigEndian.h.
#pragma once

#include <cstdint>
#include <ctime>

// Signed and unsigned 8, 16 and 32-bit values at a pointer.
int8_t d_getsb(const unsigned char *p);
uint8_t d_getub(const unsigned char *p);
int16_t d_getsw(const unsigned char *p);
uint16_t d_getuw(const unsigned char *p);
int32_t d_getsl(const unsigned char *p);
uint32_t d_getul(const unsigned char *p);

void d_putsb(unsigned char *p, int8_t v);
void d_putub(unsigned char *p, uint8_t v);
void d_putsw(unsigned char *p, int16_t v);
void d_putuw(unsigned char *p, uint16_t v);
void d_putsl(unsigned char *p, int32_t v);
void d_putul(unsigned char *p, uint32_t v);

// At a cursor, advancing it.
void d_fetchsb(const unsigned char **cursor, int8_t *dest);
void d_fetchub(const unsigned char **cursor, uint8_t *dest);
void d_fetchsw(const unsigned char **cursor, int16_t *dest);
void d_fetchuw(const unsigned char **cursor, uint16_t *dest);
void d_fetchsl(const unsigned char **cursor, int32_t *dest);
void d_fetchul(const unsigned char **cursor, uint32_t *dest);

void d_storesb(unsigned char **cursor, int8_t v);
void d_storeub(unsigned char **cursor, uint8_t v);
void d_storesw(unsigned char **cursor, int16_t v);
void d_storeuw(unsigned char **cursor, uint16_t v);
void d_storesl(unsigned char **cursor, int32_t v);
void d_storeul(unsigned char **cursor, uint32_t v);

// A length-prefixed string in a field of `size` bytes (size >= 1; `dest`
// holds size bytes). A length byte of 1 to size - 1 gives that many
// characters; any other gives the empty string. The result is NUL-terminated
// and the cursor advances by `size` whatever the length byte said.
void d_fetchstr(const unsigned char **cursor, char *dest, unsigned size);
// Writes `src` as a length-prefixed string, zero-filled to `size` bytes. A
// string longer than size - 1 characters is written as the empty string,
// never cut: a cut name would name another file.
void d_storestr(unsigned char **cursor, const char *src, unsigned size);

// The rank of each Mac Roman character in the HFS name order: letters rank
// the same in both cases, several accented letters next to their base.
extern const unsigned char hfs_charorder[256];

// The HFS name order of two NUL-terminated names: at the first position
// whose ranks differ, rank(a) - rank(b); else -1 when `a` ends first, 1 when
// `b` does, 0 for the same name. Callers use the sign only.
int d_relstring(const char *a, const char *b);

// The engine's time-zone difference in seconds: -1 until `calctzdiff` has
// run, then 0. The engine treats Mac local time as UTC, so a volume's dates
// do not move with the host's zone.
extern int32_t tzdiff;
void calctzdiff();

// Seconds between 1904-01-01 (Mac time) and 1970-01-01 (host time).
constexpr uint32_t kMacEpochOffset = 2082844800u;

// Host time to Mac time (32-bit unsigned arithmetic) and back.
uint32_t d_mtime(time_t t);
time_t d_ltime(uint32_t m);
