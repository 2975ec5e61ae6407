// The screen's own reader of BMP files: a file header, a 40-byte Windows or
// 12-byte OS/2 information header, a colour table and uncompressed 8-bit
// rows, stored bottom-up in the file and answered top-down.
//
// What it answers, by file:
// - 8 bits per pixel, no compression: a CMAP8 bitmap holding the indices.
//   The file's row padding equals the bitmap's (rows rounded up to 4
//   bytes), so each file row is read whole into one bitmap row. Missing
//   bytes at the end of a short file stay 0.
// - 24 bits per pixel: an RGB32 bitmap of the file's size, all zero (the
//   rows are not decoded). 1 or 4 bits: a CMAP8 bitmap, all zero.
// - compression 1 or 2 (run-length): a blank bitmap of the file's size;
//   above 2: null.
// - null as well for a type other than "BM", an information-header size
//   other than 40 or 12, a file that ends inside its headers or its colour
//   table, a colour table of more than 256 or fewer than 0 entries, and a
//   width or height of 0, below 0 (top-down rows) or above kMaxSide.
//
// The colour table goes into the caller's 256 palette entries: the three
// colour bytes of entry k, in the order they stand in the file (blue, green,
// red), into palette[k]'s red, green and blue; alpha is not written. Pixel
// rows are read from where the colour table ends; the header's pixel data
// offset only gives the table's length.
//
// Every answer closes the file it opened; no write lands outside the bitmap
// or past palette[255]. Not thread-bound: each call uses its own file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/Bitmap.h"

namespace grafix {

using platform::rgb_color;

constexpr int kPaletteEntries = 256;  // room the caller gives the colour table
constexpr int kMaxSide = 16384;       // widest and tallest bitmap accepted

// Reads the file at `path`; a new bitmap the caller owns, or null.
std::unique_ptr<platform::Bitmap> load_bmp(const char *path, rgb_color *palette);

// The same from an open file at its first byte; the caller closes `file`.
std::unique_ptr<platform::Bitmap> load_bmp_file(FILE *file, rgb_color *palette);

// Little-endian 16- and 32-bit reads; -1 when the file ends first.
int igetw(FILE *file);
int64_t igetl(FILE *file);

}  // namespace grafix
