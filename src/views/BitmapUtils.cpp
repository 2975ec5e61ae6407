/*
 * Loads pictures through one of two readers and edits the pixels of RGB32 pictures in place. The
 * loader logs a failure and returns null, and the editing functions first check their target with
 * HasRgbPixels, so a failed load can be passed straight on to them.
 */
#include "views/BitmapUtils.h"

#include <algorithm>
#include <string>

#include "grafix/BitmapReader.h"
#include "platform/view/Picture.h"
#include "platform/view/ViewTypes.h"
#include "rtx/RTXDebug.h"
#include "views/NamedColors.h"

namespace views {

using platform::ColorSpace;
using platform::view::PixelWord;
using platform::view::WordOf;

bool HasRgbPixels(const platform::Bitmap *bitmap)
{
    return bitmap && bitmap->Space() == ColorSpace::RGB32 && bitmap->Bits() != nullptr;
}

std::unique_ptr<platform::Bitmap> LoadBitmap(const char *path, int flag)
{
    if (!path) {
        RTXDebug::Printf("GRFX: LoadBitmap without a path\n");
        return nullptr;
    }
    std::unique_ptr<platform::Bitmap> picture;
    std::string why;
    // The two readers differ in how they report failure: this one gives no reason, so a fixed text
    // stands in for the log line.
    if (flag != 0) {
        rgb_color scratch[grafix::kPaletteEntries];  // the palette is read and dropped
        picture = grafix::load_bmp(path, scratch);
        if (!picture)
            why = "not a BMP file the screen's reader takes";
    } else {
        picture = platform::view::ReadPictureFile(path, &why);
    }
    if (!picture)
        RTXDebug::Printf("GRFX: can't load the picture %s: %s\n", path, why.c_str());
    return picture;
}

void FadeBitmap(platform::Bitmap *bitmap, rgb_color colour, double keep, const platform::Bitmap *mask)
{
    if (!HasRgbPixels(bitmap))
        return;
    const double fade = 1.0 - keep;
    // The colour's share is the same for the whole picture and is worked out once, in the blue,
    // green, red order of the bytes. With keep 0.25, colour 200 and byte 101 the result is 150 +
    // 25 = 175.
    const uint8_t c0 = uint8_t(int(fade * colour.blue)), c1 = uint8_t(int(fade * colour.green)),
                  c2 = uint8_t(int(fade * colour.red));
    const bool masked = HasRgbPixels(mask);
    const size_t pixels = bitmap->BitsLength() / 4;
    const size_t maskPixels = masked ? mask->BitsLength() / 4 : 0;
    const auto *maskWords = masked ? reinterpret_cast<const PixelWord *>(mask->Bits()) : nullptr;
    const PixelWord black = WordOf(NBlack);
    uint8_t *byte = bitmap->Bits();
    for (size_t i = 0; i < pixels; ++i, byte += 4) {
        if (masked && (i >= maskPixels || maskWords[i] == black))
            continue;
        byte[0] = uint8_t(c0 + int(keep * byte[0]));
        byte[1] = uint8_t(c1 + int(keep * byte[1]));
        byte[2] = uint8_t(c2 + int(keep * byte[2]));
    }
}

void FixTransparentBitmap(platform::Bitmap *bitmap)
{
    if (!HasRgbPixels(bitmap))
        return;
    const PixelWord key = WordOf(transColor);
    auto *word = reinterpret_cast<PixelWord *>(bitmap->Bits());
    std::replace(word, word + bitmap->BitsLength() / 4, key, platform::view::kTransparentWord);
}

void FixScaledTransparentBitmap(platform::Bitmap *bitmap, bool cutCorners)
{
    if (!HasRgbPixels(bitmap) || !cutCorners)
        return;
    const int h = bitmap->Height() - 1;
    // Counted from the row's stride, so the right-hand cut ends at the last word of the row.
    const int w = bitmap->BytesPerRow() / 4;
    for (int y = 0; y <= h; ++y) {
        int cut = 0;
        // Rows are tested from the outside inward, so in a low picture the larger cut wins: four
        // rows get 5, 3, 3 and 5.
        if (y == 0 || y == h)
            cut = 5;
        else if (y == 1 || y == h - 1)
            cut = 3;
        else if (y == 2 || y == h - 2)
            cut = 2;
        else if (y == 3 || y == h - 3)
            cut = 1;
        // Keeps both fills inside the row when the picture is narrower than the cut.
        cut = std::min(cut, w);
        auto *row = reinterpret_cast<PixelWord *>(bitmap->Row(y));
        std::fill(row, row + cut, platform::view::kTransparentWord);
        std::fill(row + w - cut, row + w, platform::view::kTransparentWord);
    }
}

}  // namespace views
