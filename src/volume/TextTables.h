// The code tables of the text converters (generated into TextTables.cpp by
// scripts/gen_text_tables.py). Each table ends with the marker 0xFFFF.
#pragma once

#include <cstdint>

namespace texttables {

constexpr int kSingleCount = 16;
// Single-byte tables (256 entries + marker) and the conversion id of each.
extern const uint16_t *const kSingleTables[kSingleCount];
extern const int kSingleIds[kSingleCount];

// Shift_JIS: single bytes, and 256 trail bytes for each lead 0x81-0x9F
// and 0xE0-0xEF.
extern const uint16_t kSjisSingle[257];
constexpr int kSjis81Leads = 0x1F;
constexpr int kSjisE0Leads = 0x10;
extern const uint16_t kSjis81[kSjis81Leads * 256 + 1];
extern const uint16_t kSjisE0[kSjisE0Leads * 256 + 1];

// KS X 1001 rows of 94 cells (0xA1-0xFE): symbols 0xA1-0xAC, Hangul
// 0xB0-0xC8, Hanja 0xCA-0xFD.
constexpr int kKsCells = 94;
extern const uint16_t kKsSymbols[12 * kKsCells + 1];
extern const uint16_t kKsHangul[25 * kKsCells + 1];
extern const uint16_t kKsHanja[52 * kKsCells + 1];

}  // namespace texttables
