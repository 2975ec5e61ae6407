/*
 * Draws the symbol keys' labels as filled shapes computed from the font size, with no font
 * involved. DrawButtonSymbol turns the size and baseline into a box and picks a recipe of boxes,
 * triangles, arrows and rings inside it. Boxes and triangles go through FillRows, which asks a
 * shape for its extent row by row, while rings test pixel by pixel. Both paths end in FillRect
 * calls on the view and keep no state between calls. Width and drawing share the same formula, so
 * a label can be measured before it is drawn.
 */
#include "views/ButtonSymbols.h"

#include <cmath>
#include <cstring>

namespace views {

namespace {

using platform::view::View;

// Edges are fractional view coordinates with y growing downward. Shapes are rounded to pixels only
// when they are filled.
struct Box {
    float left, top, right, bottom;
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    float CentreX() const { return (left + right) / 2; }
    float CentreY() const { return (top + bottom) / 2; }
};

enum class Towards { Left, Right, Up, Down };

// Fills the pixels whose centres lie inside a shape, row by row: `span`
// answers the shape's extent across a row at height y (false: none).
template <class Span>
void FillRows(View *v, const Box &b, Span span)
{
    // The outward rounding takes in rows the box covers partly. The centre test below then drops
    // those whose middle lies outside.
    const int top = int(std::floor(b.top)), bottom = int(std::ceil(b.bottom));
    for (int py = top; py < bottom; ++py) {
        const float y = float(py) + 0.5f;
        if (y < b.top || y > b.bottom)
            continue;
        float x0 = 0, x1 = 0;
        if (!span(y, &x0, &x1))
            continue;
        // Keeps the pixels whose centres lie within the extent. For 2.3 to 5.6 this gives
        // ceil(1.8) = 2 and floor(5.1) = 5, so pixels 2 to 5 are filled. An extent that holds no
        // centre gives px1 < px0 and draws nothing.
        const int px0 = int(std::ceil(x0 - 0.5f)), px1 = int(std::floor(x1 - 0.5f));
        if (px1 >= px0)
            v->FillRect({float(px0), float(py), float(px1), float(py)});
    }
}

void FillBox(View *v, const Box &b)
{
    FillRows(v, b, [&](float, float *x0, float *x1) {
        *x0 = b.left;
        *x1 = b.right;
        return true;
    });
}

// `to` is where the apex points, and the opposite side of the box is the base.
void FillTriangle(View *v, const Box &b, Towards to)
{
    if (to == Towards::Left || to == Towards::Right) {
        FillRows(v, b, [&](float y, float *x0, float *x1) {
            // The row's length falls linearly from the full width at mid height to nothing at the
            // top and bottom. In a box 20 by 20, a row 5 above the centre is 20 * (1 - 5 / 10) =
            // 10 long.
            const float across = b.Width() * (1 - std::fabs(y - b.CentreY()) / (b.Height() / 2));
            *x0 = to == Towards::Right ? b.left : b.right - across;
            *x1 = to == Towards::Right ? b.left + across : b.right;
            return across > 0;
        });
    } else {
        FillRows(v, b, [&](float y, float *x0, float *x1) {
            // The share of the way from the apex to the base: 0 at the tip, 1 at the base,
            // whichever way the triangle points.
            const float along = to == Towards::Up ? (y - b.top) / b.Height() : (b.bottom - y) / b.Height();
            const float half = b.Width() / 2 * along;
            *x0 = b.CentreX() - half;
            *x1 = b.CentreX() + half;
            return half > 0;
        });
    }
}

// A ring around the box's centre; `keep` may leave out parts of it.
template <class Keep>
void FillRing(View *v, const Box &b, float thickness, Keep keep)
{
    const float cx = b.CentreX(), cy = b.CentreY();
    // The shorter side sets the diameter, so the ring stays round and inside a box that is not
    // square. The thickness grows inward.
    const float outer = std::fmin(b.Width(), b.Height()) / 2, inner = outer - thickness;
    const int top = int(std::floor(cy - outer)), bottom = int(std::ceil(cy + outer));
    const int left = int(std::floor(cx - outer)), right = int(std::ceil(cx + outer));
    for (int py = top; py < bottom; ++py)
        for (int px = left; px < right; ++px) {
            const float dx = float(px) + 0.5f - cx, dy = float(py) + 0.5f - cy;
            const float r = std::sqrt(dx * dx + dy * dy);
            // `keep` gets the pixel centre's offset from the ring's centre; dy is negative above
            // it. A rectangle with equal corners is one pixel.
            if (r <= outer && r >= inner && keep(dx, dy))
                v->FillRect({float(px), float(py), float(px), float(py)});
        }
}
void FillRing(View *v, const Box &b, float thickness)
{
    FillRing(v, b, thickness, [](float, float) { return true; });
}

// An arrow filling the box: a head half as long as the box and a shaft a
// third as wide.
void FillArrow(View *v, const Box &b, Towards to)
{
    const float w = b.Width(), h = b.Height();
    switch (to) {
    case Towards::Left:
        FillTriangle(v, {b.left, b.top, b.left + w / 2, b.bottom}, to);
        // The shaft runs one pixel into the head, so that rounding leaves no seam between them.
        // With a box 20 wide and 18 high at the origin, the head spans x 0 to 10 and the shaft x 9
        // to 20, y 6 to 12.
        FillBox(v, {b.left + w / 2 - 1, b.CentreY() - h / 6, b.right, b.CentreY() + h / 6});
        break;
    case Towards::Right:
        FillTriangle(v, {b.right - w / 2, b.top, b.right, b.bottom}, to);
        FillBox(v, {b.left, b.CentreY() - h / 6, b.right - w / 2 + 1, b.CentreY() + h / 6});
        break;
    case Towards::Up:
        FillTriangle(v, {b.left, b.top, b.right, b.top + h / 2}, to);
        FillBox(v, {b.CentreX() - w / 6, b.top + h / 2 - 1, b.CentreX() + w / 6, b.bottom});
        break;
    case Towards::Down:
        FillTriangle(v, {b.left, b.bottom - h / 2, b.right, b.bottom}, to);
        FillBox(v, {b.CentreX() - w / 6, b.top, b.CentreX() + w / 6, b.bottom - h / 2 + 1});
        break;
    }
}

// A triangle with a bar beside it: the expand and contract marks.
void FillBarred(View *v, const Box &b, Towards to, bool barRight)
{
    // The bar takes 20 percent of the width and the gap 12, which leaves 68 percent for the
    // triangle on either side.
    const float w = b.Width(), bar = w * 0.2f, gap = w * 0.12f;
    if (barRight) {
        FillTriangle(v, {b.left, b.top, b.right - bar - gap, b.bottom}, to);
        FillBox(v, {b.right - bar, b.top, b.right, b.bottom});
    } else {
        FillBox(v, {b.left, b.top, b.left + bar, b.bottom});
        FillTriangle(v, {b.left + bar + gap, b.top, b.right, b.bottom}, to);
    }
}

// Double triangles and barred triangles need more room than the square box of the other symbols.
float WidthFactor(char c)
{
    switch (c) {
    case '7':
    case '8': return 1.6f;
    case 'l':
    case 'i':
    case 'k':
    case 'j': return 1.3f;
    default: return 1.0f;
    }
}

}  // namespace

// strchr also finds the terminating zero, hence the separate test for it. A character added to
// this list needs a case in DrawButtonSymbol too, or it gets a width but no drawing.
bool IsButtonSymbol(char c) { return c != '\0' && std::strchr("4<78356CD[\\pqtlikjuvw", c) != nullptr; }

// Size 30 gives 21 for a plain symbol, 33.6 for a double triangle and 27.3 for a barred one.
float ButtonSymbolWidth(char c, float size) { return IsButtonSymbol(c) ? 0.7f * size * WidthFactor(c) : 0; }

bool DrawButtonSymbol(View *v, char c, float x, float baseline, float size)
{
    if (!IsButtonSymbol(c))
        return false;
    const float h = 0.7f * size, w = ButtonSymbolWidth(c, size);
    const Box b{x, baseline - h, x + w, baseline};
    // Stroke thickness, never under 2 pixels: height 21 gives 3.36, while height 10.5 would give
    // 1.68 and is raised to 2.
    const float line = std::fmax(2.0f, h * 0.16f);
    const Box halfLeft{b.left, b.top, b.CentreX(), b.bottom}, halfRight{b.CentreX(), b.top, b.right, b.bottom};
    switch (c) {
    case '4': FillTriangle(v, b, Towards::Right); break;
    case '<': FillBox(v, {b.left + w * 0.1f, b.top + h * 0.1f, b.right - w * 0.1f, b.bottom - h * 0.1f}); break;
    case '7':
        FillTriangle(v, halfLeft, Towards::Left);
        FillTriangle(v, halfRight, Towards::Left);
        break;
    case '8':
        FillTriangle(v, halfLeft, Towards::Right);
        FillTriangle(v, halfRight, Towards::Right);
        break;
    case '3': FillArrow(v, b, Towards::Left); break;
    case '5':
    case 'C': FillArrow(v, b, Towards::Up); break;
    case '6':
    case 'D': FillArrow(v, b, Towards::Down); break;
    case '[':  // up by five: a bar over the arrow
        FillBox(v, {b.left, b.top, b.right, b.top + line});
        // One extra pixel keeps the arrow's tip clear of the bar.
        FillArrow(v, {b.left, b.top + line + 1, b.right, b.bottom}, Towards::Up);
        break;
    case '\\':  // down by five: a bar under the arrow
        FillArrow(v, {b.left, b.top, b.right, b.bottom - line - 1}, Towards::Down);
        FillBox(v, {b.left, b.bottom - line, b.right, b.bottom});
        break;
    case 'p':
    case 'q': {
        FillRing(v, b, line);
        const float arm = h * 0.24f;
        FillBox(v, {b.CentreX() - arm, b.CentreY() - line / 2, b.CentreX() + arm, b.CentreY() + line / 2});
        // Both signs have the horizontal stroke; the vertical one turns the minus into a plus.
        if (c == 'p')
            FillBox(v, {b.CentreX() - line / 2, b.CentreY() - arm, b.CentreX() + line / 2, b.CentreY() + arm});
        break;
    }
    case 't': {
        // A ring with a gap on each side and a head at each gap: one turning up
        // on the right, one turning down on the left.
        const float head = h * 0.22f;
        FillRing(v, b, line, [&](float, float dy) { return std::fabs(dy) > head; });
        // The radius of the ring's middle line, so that the heads sit centred on the stroke. Size
        // 30 gives 10.5 - 1.68 = 8.82.
        const float r = std::fmin(w, h) / 2 - line / 2;
        FillTriangle(v, {b.CentreX() + r - head, b.CentreY() - head, b.CentreX() + r + head, b.CentreY() + head},
                     Towards::Up);
        FillTriangle(v, {b.CentreX() - r - head, b.CentreY() - head, b.CentreX() - r + head, b.CentreY() + head},
                     Towards::Down);
        break;
    }
    case 'l': FillBarred(v, b, Towards::Left, true); break;
    case 'i': FillBarred(v, b, Towards::Right, false); break;
    case 'k': FillBarred(v, b, Towards::Right, true); break;
    case 'j': FillBarred(v, b, Towards::Left, false); break;
    case 'u':
        // The triangle ends 30 percent above the bottom and the bar takes the last 18, leaving a
        // gap of 12 percent. The 'v' case mirrors this.
        FillTriangle(v, {b.left, b.top, b.right, b.bottom - h * 0.3f}, Towards::Up);
        FillBox(v, {b.left, b.bottom - h * 0.18f, b.right, b.bottom});
        break;
    case 'v':
        FillBox(v, {b.left, b.top, b.right, b.top + h * 0.18f});
        FillTriangle(v, {b.left, b.top + h * 0.3f, b.right, b.bottom}, Towards::Down);
        break;
    case 'w': {
        const float gap = h * 0.2f;
        // Opens the ring at the top only, wide enough for the upright bar to stand free in the
        // opening.
        FillRing(v, b, line, [&](float dx, float dy) { return !(dy < 0 && std::fabs(dx) < gap); });
        FillBox(v, {b.CentreX() - line / 2, b.top, b.CentreX() + line / 2, b.CentreY()});
        break;
    }
    default: return false;
    }
    return true;
}

}  // namespace views
