/*
 * Gives the canvas a null window, which makes Canvas::Invalidate draw in the calling thread.
 */
#include "platform/view/Bitmap.h"

namespace platform::view {

Bitmap::Bitmap(Rect bounds)
    : Bitmap(PixelOf(bounds.right) - PixelOf(bounds.left) + 1, PixelOf(bounds.bottom) - PixelOf(bounds.top) + 1)
{}

Bitmap::Bitmap(int width, int height) : canvas_(width, height, nullptr) {}

}  // namespace platform::view
