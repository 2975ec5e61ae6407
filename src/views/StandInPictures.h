// The pictures the unit draws for itself: the product's own skins, key
// images, logos and splash picture do not exist here, so a first start
// writes stand-ins of the project's own making, deterministic to the byte,
// with no text but the product's name.
//
// Into `resources` (the unit's "/boot/home/morva/resources"):
// - Skins/: "Elegant.jpg", "Frontier.jpg", "Midnight.jpg", "Azure.jpg",
//   1920 x 1200, JPEG quality 90: a diagonal gradient between two colours
//   (a different pair each) under a faint grid;
// - ZGraphics/: the 18 key images (up and down of the grey, green, red,
//   yellow, blue and purple keys, the expand key and the wide key at the
//   reference size, 73 x 59 and 146 x 59, and the arm key at 14 x 14), 24-bit,
//   with their four corners in `transColor`; the logo mark (rings and a bar)
//   as "KqLogo79x59.bmp", "KqLogo123x92.bmp" and "KqLogo.bmp" (248 x 184);
//   "MORVA6Splash.bmp" (1024 x 600); and "kqoutline8.bmp", 256 x 256 with a
//   rising grey palette (level k * k / 255, so readers take it for a
//   palette picture), an outline figure in high indexes over index 0.
// A file that is there (a user's own picture, or one written before) is
// never replaced; only missing files are written. One log line names the
// two folders when anything was written.
#pragma once

#include <memory>
#include <string>

#include "platform/Bitmap.h"

namespace views {

// How many files were written (0 when all were there); failures are logged
// and leave the others to be written.
int WriteStandInPictures(const std::string &resources);

// The stand-in key cap of image kind `kind` (0 to 8 in the order of the key
// images above), up or down, as written into ZGraphics: an RGB32 picture
// with its corners in `transColor`; null for another kind.
std::unique_ptr<platform::Bitmap> DrawStandInKey(int kind, bool down);

}  // namespace views
