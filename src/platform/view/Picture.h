// Picture files in and out: the reader every picture from outside the
// program goes through (skins, key images, logos, splash pictures, a
// user's own replacements) and the writers of the unit's own pictures.
//
// Reader. The kind is told by the first bytes, never by the name:
// - JPEG (FF D8 FF) through libjpeg-turbo, grey or colour, at the library's
//   default decoding (the same pixels `djpeg -ppm` gives);
// - PNG (89 "PNG") through libpng at 8 bits a channel; a pixel of alpha 0
//   becomes the kit's transparent colour, every other pixel is opaque;
// - BMP ("BM") of 1, 4, 8, 16, 24 or 32 bits, Windows or OS/2 headers,
//   either row order, uncompressed, bit fields or run-length, through
//   SDL2's reader; the fourth byte of a 32-bit file is not read (every
//   pixel opaque).
// Every answer is an RGB32 `platform::Bitmap` (blue, green, red, 255 in
// memory order) or null. Refused with null and a reason: an unknown kind,
// a side of 0 or above kMaxPictureSide, a header that promises more rows
// than the file holds (checked before any pixel memory is taken), a file
// that ends inside its data, and whatever the decoder calls corrupt. No
// read lands outside the caller's bytes.
//
// Writers, each to `path` through `path`.tmp renamed over it, so a failed
// write leaves an existing file as it was (EncodeBmp24 hands the BMP's bytes
// to a sink instead): BMP of 24 bits from an RGB32
// picture, BMP of 8 bits from a CMAP8 picture and its 256-entry palette,
// and JPEG at a quality from 1 to 100. The output is a function of the
// pixels alone (no dates), so the same picture gives the same bytes.
//
// Not thread-bound: each call uses only its own memory and files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Status.h"

namespace platform::view {

constexpr int kMaxPictureSide = 16384;  // widest and tallest picture read

// The picture in `data`; null with the reason in *why (when given).
std::unique_ptr<platform::Bitmap> ReadPicture(const uint8_t *data, size_t size, std::string *why = nullptr);
// The picture in the file at `path`; null when it is missing, unreadable or
// refused as above.
std::unique_ptr<platform::Bitmap> ReadPictureFile(const std::string &path, std::string *why = nullptr);

// B_BAD_VALUE for a picture of the wrong colour space or no pixels,
// B_ERROR when the file cannot be written.
status_t WriteBmp24(const platform::Bitmap &picture, const std::string &path);
status_t WriteBmp8(const platform::Bitmap &picture, const rgb_color *palette256, const std::string &path);
status_t WriteJpeg(const platform::Bitmap &picture, int quality, const std::string &path);

// Takes the next `count` bytes of an encoded picture; false stops the
// encoder.
using BytesSink = std::function<bool(const uint8_t *bytes, size_t count)>;
// The BMP of 24 bits of an RGB32 picture, the bytes WriteBmp24 writes, handed
// to `sink` in order (for writers that do not go through a host file).
// B_BAD_VALUE as WriteBmp24, B_ERROR when the sink refused.
status_t EncodeBmp24(const platform::Bitmap &picture, const BytesSink &sink);

}  // namespace platform::view
