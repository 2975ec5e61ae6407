// Loading picture files and adjusting pictures in place.
//
// LoadBitmap reads a file the caller names by its full host path:
// - flag 0: the picture reader of the view kit (JPEG, PNG, BMP of every
//   depth), an RGB32 picture; the skins, logos, key images and splash
//   pictures, which a user may replace, go this way;
// - any other flag: the screen's own BMP reader (grafix::load_bmp), which
//   keeps an 8-bit file's palette indexes as its pixels (a CMAP8 picture);
//   the saver's outline picture goes this way.
// Null, with one log line saying why, when the file is missing, unreadable
// or refused (a side above 16384 pixels, a header that promises more than
// the file holds, a damaged file); callers test for it.
//
// The adjusting functions change the pixels of an RGB32 picture in place
// and do nothing for a null picture, one without pixels or one of another
// colour space. A caller that changes a picture a view shows does so under
// the window's lock.
#pragma once

#include <memory>

#include "platform/Bitmap.h"

namespace views {

using platform::rgb_color;

std::unique_ptr<platform::Bitmap> LoadBitmap(const char *path, int flag);

// Whether `bitmap` is an RGB32 picture with pixels (the views' "valid").
bool HasRgbPixels(const platform::Bitmap *bitmap);

// Blends pixels toward `colour`, keeping `keep` (0 to 1) of each: byte =
// trunc((1 - keep) x colour) + trunc(keep x byte), per colour channel; the
// fourth byte is left alone. With a mask (RGB32, walked pixel by pixel in
// step with the picture) only the pixels whose mask word is not `NBlack`
// change, and none past the mask's end.
void FadeBitmap(platform::Bitmap *bitmap, rgb_color colour, double keep, const platform::Bitmap *mask);

// Every pixel of exactly `transColor` (119, 116, 119, alpha 255) becomes the
// kit's transparent colour; any other alpha leaves the pixel alone.
void FixTransparentBitmap(platform::Bitmap *bitmap);

// Cuts curved transparent corners into a picture scaled to a new size
// (whose key colour the scaling blurred): 5, 3, 2 and 1 pixels at both ends
// of the first four and last four rows. With `cutCorners` false it changes
// nothing.
void FixScaledTransparentBitmap(platform::Bitmap *bitmap, bool cutCorners);

}  // namespace views
