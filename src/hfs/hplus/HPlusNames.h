// Names of the HFS+ engine: Mac OS Roman C strings to and from the
// decomposed Unicode that HFS+ stores (TN1150), the case folding and the
// wildcard match of the name searches, and the entry a search adds to a
// found-file list.
#pragma once

#include <cstdint>

#include "hfs/hplus/HPlus.h"

class MacFileList;

namespace hplus {

// Case-folding table: row 0 by the high byte gives the row of a page (0xFFFF
// none), rows 1 to 12 by the low byte the folded character (0xFFFF itself).
extern const uint16_t (&LowerCaseTable)[13][256];
// Per Mac OS Roman byte: 0 the same code, below 0x3000 or from 0x8000 the
// one character, else base letter (high byte) and combining mark U+0300+n.
extern const uint16_t cAsciiToUnicodeSpecial[256];
extern const uint8_t cUnicodeToAsciiSingleCharMap[256];

// An on-disk HFSUniStr255 (big-endian) to a UniStr. A length above 255 is a
// damaged name: an empty string, with cBadKey in *status when given.
UniStr PhysicToUnicode(const uint8_t *p, int *status = nullptr);

// A Mac OS Roman C string, accented letters decomposed. A name whose
// decomposed form needs more than 255 units is refused: an empty string,
// with cNameTooLong in *status when given.
UniStr ConvertToUnicode(const char *cstring, int *status = nullptr);
// A UniStr to Mac OS Roman, at most size - 1 bytes and a terminating zero;
// destination, or null for a null destination or a size of 0.
char *ConvertToASCII(const UniStr *unistr, char *destination, int size);

uint16_t GetLowerCase(uint16_t character);
UniStr ConvertUniCodeToLowerCase(const UniStr *unistr);

// 1 when the name matches the pattern (star: any run; a trailing dot and
// stars also match a name without an extension), else 0.
int WildcardCompare(const UniStr *pattern, const UniStr *name);

// Adds a found file to the list (which owns it then); 1 when added, 0 with a
// null list.
int AddListEntry(MacFileList *list, const char *name, unsigned long folderId, const char *type);

}  // namespace hplus
