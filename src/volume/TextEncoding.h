// Text conversion between UTF-8 (the recorder's own text) and a fixed list
// of encodings chosen by conversion id, and the 8.3 short names of FAT
// folders: generating one for a long name (with numeric tails that make it
// unique), telling whether a name needs a long-name entry, and turning a
// stored short name back into UTF-8.
//
// Conversion ids: 0-9 ISO 8859-1 to -10, 10 Mac OS Roman, 11 Shift_JIS,
// 12 EUC-JP, 13 ISO-2022-JP, 14 Windows-1252, 15 UCS-2 big-endian,
// 16 KOI8-R, 17 Windows-1251, 18 code page 866, 19 code page 437,
// 20 EUC-KR.
//
// Both converters take the bytes available in *srcLen and *dstLen and
// return the bytes consumed and written there. A character whose output does
// not fit stops the conversion before it; a character cut off at the end of
// the source is not consumed. Malformed UTF-8 (bad continuation bytes,
// overlong forms, surrogate code points, values above U+10FFFF, stray
// continuation bytes) reads as U+FFFD, so it can never turn into a
// character such as '/'. Characters the target lacks become `substitute`.
// All functions keep no state of their own and may run on any thread.
#pragma once

#include <cstdint>

#include "rtx/ErrorCodes.h"

namespace textenc {

constexpr unsigned long kMacRoman = 10;
constexpr unsigned long kShiftJIS = 11;
constexpr unsigned long kEUCJP = 12;
constexpr unsigned long kISO2022JP = 13;
constexpr unsigned long kUCS2 = 15;
constexpr unsigned long kCP437 = 19;
constexpr unsigned long kEUCKR = 20;
// ISO-2022-JP state: two-byte mode ("kanj" read as one 32-bit value).
constexpr long kKanjiState = 0x6B616E6A;

}  // namespace textenc

int convert_to_utf8(unsigned long id, const char *src, long *srcLen, char *dst, long *dstLen, long *state,
                    char substitute);
int convert_from_utf8(unsigned long id, const char *src, long *srcLen, char *dst, long *dstLen, long *state,
                      char substitute);

// True for the code points a short name stores in Shift_JIS.
bool is_unicode_japanese(uint16_t c);
// Fills the 11 bytes of a short name for the name given both as UTF-8 and
// as little-endian UCS-2; *encoding gets 19 (code page 437) or 11
// (Shift_JIS). err::BadValue for a forbidden character.
err::Code generate_short_name(const unsigned char *utf8, const unsigned char *unicode, unsigned long unicodeLen,
                              unsigned char *shortName, int *encoding);
// Puts the tail "~value" into the base name; err::BadValue for an
// encoding other than those two or a tail longer than seven characters.
err::Code munge_short_name1(unsigned char *shortName, unsigned long value, int encoding);
// The same with a tail from the clock.
err::Code munge_short_name2(unsigned char *shortName, int encoding);
bool requires_long_name(const char *utf8, const unsigned char *unicode);
int msdos_to_utf8(const unsigned char *shortName, unsigned char *utf8, unsigned long utf8Len);
int unicode_to_utf8(const unsigned char *unicode, unsigned long unicodeLen, unsigned char *utf8, unsigned long utf8Len);
// Little-endian UCS-2 with its terminator, as long-name entries store it:
// the bytes written, or -1.
int utf8_to_unicode(const char *utf8, unsigned char *unicode, unsigned long unicodeLen);
