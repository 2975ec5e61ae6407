// The small value types of the view kit: colours as pixel words, drawing
// modes, patterns, resizing modes, view flags and the escapement delta.
//
// Coordinates are `platform::Rect` and `platform::Point` in the inclusive
// convention: the rectangle (0, 0, 99, 99) covers 100 x 100 pixels, its
// width (right - left) is 99, and the pixel (x, y) is the unit square whose
// top-left corner is the point (x, y). A coordinate becomes a pixel index by
// truncation (toward minus infinity, which is truncation for the
// non-negative coordinates the screen uses).
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Message.h"

namespace platform::view {

// An RGB32 pixel as one 32-bit word in memory order blue, green, red and a
// fourth byte: on this little-endian host the word is 0xAARRGGBB, the same
// layout as cairo's RGB24 and ARGB32 formats.
using PixelWord = uint32_t;

constexpr PixelWord WordOf(rgb_color c)
{
    return (PixelWord(c.alpha) << 24) | (PixelWord(c.red) << 16) | (PixelWord(c.green) << 8) | PixelWord(c.blue);
}
constexpr rgb_color ColorOf(PixelWord w)
{
    return rgb_color{uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(w >> 24)};
}
constexpr rgb_color MakeColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
{
    return rgb_color{red, green, blue, alpha};
}
constexpr bool SameColor(rgb_color a, rgb_color b) { return WordOf(a) == WordOf(b); }

// The kit's reserved transparent colour. It is the only pixel word the kit
// ever leaves with a fourth byte other than 255: every pixel drawn in any
// other colour gets 255 there. As a view colour it suppresses erasing; as a
// source pixel in the over mode it leaves the destination alone. Its
// colour components match no named colour of the screen's palette.
constexpr rgb_color kTransparentColor{255, 0, 254, 0};
constexpr PixelWord kTransparentWord = WordOf(kTransparentColor);
constexpr PixelWord kOpaqueBits = 0xFF000000u;

enum class DrawingMode : uint8_t {
    Copy,  // the source replaces the destination
    Over,  // as Copy, except that transparent source pixels leave it alone
};

// Which of the view's colours a fill uses.
enum class Pattern : uint8_t { SolidHigh, SolidLow };

// How a child follows a resize of its parent.
enum class ResizingMode : uint8_t {
    FollowLeftTop,       // keeps its size and its distance to the left and top
    FollowAllSides,      // keeps its distance to all four sides
    FollowLeftRightTop,  // keeps its height, stretches with the width
};

// View flags, or-ed.
enum ViewFlags : uint32_t {
    kWillDraw = 1u << 0,            // Draw is called for updates
    kFullUpdateOnResize = 1u << 1,  // a resize redraws the whole view
    kFrameEvents = 1u << 2,         // FrameResized and FrameMoved are called
    kPulseNeeded = 1u << 3,         // Pulse is called on the window's pulse
};

// Extra advance after each character of a string: `nonspace` after a
// non-blank character, `space` after a blank.
struct EscapementDelta {
    float nonspace = 0;
    float space = 0;
};

// Pixel index of a coordinate.
inline int PixelOf(float coordinate) { return int(std::floor(coordinate)); }

// Integer pixel rectangle, both ends included; empty when right < left or
// bottom < top.
struct PixelRect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left || bottom < top; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

inline PixelRect PixelsOf(Rect r) { return {PixelOf(r.left), PixelOf(r.top), PixelOf(r.right), PixelOf(r.bottom)}; }
inline PixelRect Intersect(PixelRect a, PixelRect b)
{
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
            a.bottom < b.bottom ? a.bottom : b.bottom};
}
inline PixelRect Union(PixelRect a, PixelRect b)
{
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
            a.bottom > b.bottom ? a.bottom : b.bottom};
}
inline PixelRect Offset(PixelRect r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

inline bool RectValid(Rect r) { return r.right >= r.left && r.bottom >= r.top; }
inline Rect OffsetRect(Rect r, float dx, float dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
inline Rect IntersectRect(Rect a, Rect b)
{
    return {std::fmax(a.left, b.left), std::fmax(a.top, b.top), std::fmin(a.right, b.right),
            std::fmin(a.bottom, b.bottom)};
}
inline bool RectContains(Rect r, Point p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

}  // namespace platform::view
