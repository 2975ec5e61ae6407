// The drawing primitives of View. Fills, lines and bitmaps are the kit's
// own loops, so each pixel gets exactly the colour word asked for (the
// over mode skips the transparent colour; nothing is blended); text goes
// through cairo, after which the fourth byte of the touched pixels is set
// to 255 again (cairo leaves it undefined in its RGB24 format).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/view/Bitmap.h"
#include "platform/view/Canvas.h"
#include "platform/view/View.h"

namespace platform::view {

// The transparent colour keeps its fourth byte of 0, so callers can still compare the result with
// kTransparentWord. Any other colour gets 255 there whatever its alpha was: {10, 20, 30, 0}
// becomes 0xFF0A141E.
PixelWord View::WordFor(Pattern pattern) const
{
    const PixelWord word = WordOf(pattern == Pattern::SolidHigh ? high_ : low_);
    return word == kTransparentWord ? word : (word | kOpaqueBits);
}

void View::FillRect(Rect r, Pattern pattern)
{
    if (!canvas_ || !canvas_->Pixels())
        return;
    const PixelWord word = WordFor(pattern);
    if (drawingMode_ == DrawingMode::Over && word == kTransparentWord)
        return;
    // Clipping before the loop keeps the raw row writes below inside DrawClip, with no test per
    // pixel.
    const PixelRect area = Intersect(ToCanvas(r), DrawClip());
    if (area.Empty())
        return;
    // PixelRect includes its right column while std::fill stops before its end pointer, hence the
    // + 1: columns 3 to 5 write three pixels.
    for (int y = area.top; y <= area.bottom; ++y)
        std::fill(canvas_->Row(y) + area.left, canvas_->Row(y) + area.right + 1, word);
    Damage(area);
}

void View::StrokeLine(Point from, Point to)
{
    // The pen moves before the early returns, so a line that draws nothing still leaves it at
    // `to`.
    pen_ = to;
    if (!canvas_ || !canvas_->Pixels())
        return;
    // Logged ahead of the colour and clip tests, so the log also holds strokes that leave no
    // pixel.
    if (DrawLog *log = canvas_->Log())
        log->Stroked({name_, from, to, high_});
    const PixelWord word = WordFor(Pattern::SolidHigh);
    if (drawingMode_ == DrawingMode::Over && word == kTransparentWord)
        return;
    const PixelRect clip = DrawClip();
    if (clip.Empty())
        return;
    // The offset is added before rounding down, so both ends are rounded in canvas coordinates.
    const Point offset = CanvasOffset();
    int x0 = PixelOf(from.x + offset.x), y0 = PixelOf(from.y + offset.y);
    const int x1 = PixelOf(to.x + offset.x), y1 = PixelOf(to.y + offset.y);
    // Bresenham's walk, both end points included.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    // dy is kept negative, so `error` is the sum of both distances. From (0, 0) to (3, 1), dx is
    // 3, dy is -1 and error starts at 2; the walk paints (0, 0), (1, 0), (2, 1) and (3, 1).
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        // The clip is tested for each pixel instead of shortening the line, which could shift the
        // steps: the visible part keeps the same pixels under any clip.
        if (x0 >= clip.left && x0 <= clip.right && y0 >= clip.top && y0 <= clip.bottom)
            canvas_->Row(y0)[x0] = word;
        // Tested after painting, so a line whose ends share a pixel still paints that one.
        if (x0 == x1 && y0 == y1)
            break;
        // Both tests below use this one value, taken before `error` changes, so a single round can
        // step in x and in y for a diagonal move.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
    // The walk has moved x0 and y0 to the end point, so the start pixel is worked out again from
    // `from`.
    const PixelRect ends{std::min(PixelOf(from.x + offset.x), x1), std::min(PixelOf(from.y + offset.y), y1),
                         std::max(PixelOf(from.x + offset.x), x1), std::max(PixelOf(from.y + offset.y), y1)};
    Damage(Intersect(ends, clip));
}

// The pixels of a shape's rectangle and its colour word; empty when
// nothing would be drawn (no pixels, or the transparent colour over).
PixelRect View::ShapeBox(Rect r, Pattern pattern, PixelWord *word) const
{
    // This return leaves *word unset; callers must find the box not empty before they read the
    // word.
    if (!canvas_ || !canvas_->Pixels())
        return {};
    *word = WordFor(pattern);
    if (drawingMode_ == DrawingMode::Over && *word == kTransparentWord)
        return {};
    // Returned unclipped, because the curves are computed from the whole box. Clipping here would
    // change the shape instead of cutting it; FillSpans clips later.
    return ToCanvas(r);
}

// Fills, row by row from bounds.top, the spans [first, last] of pixel
// columns (canvas coordinates), clipped.
void View::FillSpans(PixelRect bounds, const std::vector<std::pair<int, int>> &spans, PixelWord word)
{
    const PixelRect clip = Intersect(bounds, DrawClip());
    if (clip.Empty())
        return;
    // `spans` needs one entry for each row of `bounds`, not of the clip: rows cut off at the top
    // are skipped by the index y - bounds.top.
    for (int y = clip.top; y <= clip.bottom; ++y) {
        const auto &span = spans[size_t(y - bounds.top)];
        const int first = std::max(span.first, clip.left), last = std::min(span.second, clip.right);
        if (first <= last)
            std::fill(canvas_->Row(y) + first, canvas_->Row(y) + last + 1, word);
    }
    Damage(clip);
}

void View::FillEllipse(Rect r, Pattern pattern)
{
    PixelWord word;
    const PixelRect box = ShapeBox(r, pattern, &word);
    if (box.Empty())
        return;
    // The ellipse inscribed in the pixels' outer edges; a pixel is filled
    // when its centre lies inside.
    const double cx = (box.left + box.right + 1) / 2.0, cy = (box.top + box.bottom + 1) / 2.0;
    // The box is not empty here, so both half axes are at least 0.5 and the division by b is
    // sound.
    const double a = box.Width() / 2.0, b = box.Height() / 2.0;
    // {1, 0} is an empty span (first > last), which FillSpans skips, so a row left out below
    // paints nothing.
    std::vector<std::pair<int, int>> spans(size_t(box.Height()), {1, 0});
    for (int y = box.top; y <= box.bottom; ++y) {
        const double t = (y + 0.5 - cy) / b;
        if (std::fabs(t) > 1)
            continue;
        // For a 4 x 4 box at 0, row 0 has t = -0.75 and half = 1.32, which gives columns 1 to 2;
        // row 1 has half = 1.94 and gives 0 to 3.
        const double half = a * std::sqrt(1 - t * t);
        spans[size_t(y - box.top)] = {int(std::ceil(cx - half - 0.5)), int(std::floor(cx + half - 0.5))};
    }
    FillSpans(box, spans, word);
}

void View::FillRoundRect(Rect r, float xRadius, float yRadius, Pattern pattern)
{
    PixelWord word;
    const PixelRect box = ShapeBox(r, pattern, &word);
    if (box.Empty())
        return;
    // Radii are held between 0 and half the box, so opposite corners can meet but not overlap.
    const double rx = std::clamp(double(xRadius), 0.0, box.Width() / 2.0);
    const double ry = std::clamp(double(yRadius), 0.0, box.Height() / 2.0);
    const double top = box.top, bottom = box.bottom + 1.0, left = box.left, right = box.right + 1.0;
    std::vector<std::pair<int, int>> spans(size_t(box.Height()));
    for (int y = box.top; y <= box.bottom; ++y) {
        const double py = y + 0.5;
        double inset = 0;
        double dy = 0;
        if (py < top + ry)
            dy = top + ry - py;
        else if (py > bottom - ry)
            dy = py - (bottom - ry);
        // dy is the row centre's distance into a corner band, 0 for the rows between. In a 10 x 10
        // box at 0 with both radii 4, row 0 has dy = 3.5 and an inset of 2.06, so it fills columns
        // 2 to 7.
        if (dy > 0 && ry > 0 && rx > 0) {
            const double t = std::min(1.0, dy / ry);
            inset = rx - rx * std::sqrt(1 - t * t);
        }
        spans[size_t(y - box.top)] = {int(std::ceil(left + inset - 0.5)), int(std::floor(right - inset - 0.5))};
    }
    FillSpans(box, spans, word);
}

void View::DrawString(const std::string &text, Point where, const EscapementDelta *delta)
{
    pen_ = where;
    float width = 0;
    const std::vector<PlacedGlyph> placed = font_.Layout(text, delta, &width);
    if (canvas_) {
        const Point offset = CanvasOffset();
        const Point start{where.x + offset.x, where.y + offset.y};
        // Recorded before the visibility test, so text that is clipped away or transparent is
        // recorded too.
        if (TextRecorder *recorder = canvas_->Recorder())
            recorder->Record({text, start, font_.Family(), font_.Style(), font_.Size(), high_});
        const PixelRect clip = DrawClip();
        cairo_scaled_font_t *font = font_.MakeScaledFont();
        // Text in the transparent colour is skipped in both drawing modes, unlike FillRect, which
        // writes that colour in Copy mode.
        if (font && !placed.empty() && !clip.Empty() && canvas_->Surface() && WordOf(high_) != kTransparentWord) {
            std::vector<cairo_glyph_t> glyphs;
            for (const PlacedGlyph &g : placed)
                glyphs.push_back({g.index, double(start.x + g.x), double(start.y)});
            cairo_surface_t *surface = canvas_->Surface();
            // The kit's loops write the pixels behind cairo's back, so cairo must be told before
            // it draws; the flush below finishes its drawing before MakeOpaque works on the same
            // memory.
            cairo_surface_mark_dirty(surface);
            cairo_t *cr = cairo_create(surface);
            cairo_rectangle(cr, clip.left, clip.top, clip.Width(), clip.Height());
            cairo_clip(cr);
            cairo_set_source_rgb(cr, high_.red / 255.0, high_.green / 255.0, high_.blue / 255.0);
            cairo_set_scaled_font(cr, font);
            cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            cairo_text_extents_t ink;
            cairo_scaled_font_glyph_extents(font, glyphs.data(), int(glyphs.size()), &ink);
            // Rounded outward with a pixel to spare, so partly covered edge pixels are also made
            // opaque and reported as damage.
            const PixelRect inked{int(std::floor(ink.x_bearing)) - 1, int(std::floor(ink.y_bearing)) - 1,
                                  int(std::ceil(ink.x_bearing + ink.width)) + 1,
                                  int(std::ceil(ink.y_bearing + ink.height)) + 1};
            const PixelRect touched = Intersect(inked, clip);
            canvas_->MakeOpaque(touched);
            Damage(touched);
        }
        if (font)
            cairo_scaled_font_destroy(font);
    }
    pen_ = {where.x + width, where.y};
}

void View::DrawBitmap(const Bitmap *bitmap, Point where)
{
    if (!bitmap)
        return;
    // The far edges are inclusive, hence the - 1: a bitmap 16 wide at x = 5 covers 5 to 20 and is
    // copied without scaling.
    DrawBitmap(bitmap, bitmap->Bounds(),
               {where.x, where.y, where.x + float(bitmap->Width() - 1), where.y + float(bitmap->Height() - 1)});
}

void View::DrawBitmap(const Bitmap *bitmap, Rect dst)
{
    if (bitmap)
        DrawBitmap(bitmap, bitmap->Bounds(), dst);
}

void View::DrawBitmap(const Bitmap *bitmap, Rect src, Rect dst)
{
    if (bitmap && bitmap->IsValid())
        DrawBitmap(bitmap->Pixels(), src, dst);
}

void View::DrawBitmap(const platform::Bitmap *bitmap, Point where)
{
    if (!bitmap)
        return;
    DrawBitmap(bitmap, Rect{0, 0, float(bitmap->Width() - 1), float(bitmap->Height() - 1)},
               {where.x, where.y, where.x + float(bitmap->Width() - 1), where.y + float(bitmap->Height() - 1)});
}

void View::DrawBitmap(const platform::Bitmap *bitmap, Rect src, Rect dst)
{
    if (!bitmap || bitmap->Space() != ColorSpace::RGB32 || !bitmap->Bits() || !canvas_ || !canvas_->Pixels())
        return;
    const PixelRect s = PixelsOf(src), d = ToCanvas(dst);
    // `d` stays unclipped because the scale depends on it; `area` only limits which pixels are
    // written.
    const PixelRect area = Intersect(d, DrawClip());
    if (s.Empty() || area.Empty())
        return;
    const bool over = drawingMode_ == DrawingMode::Over;
    // 64-bit sizes keep the products below from overflowing. With 2 source columns over 5
    // destination columns, the indexes 0 to 4 read columns 0, 0, 0, 1, 1.
    const int64_t sw = s.Width(), sh = s.Height(), dw = d.Width(), dh = d.Height();
    for (int y = area.top; y <= area.bottom; ++y) {
        // Nearest source pixel: the destination pixel's index scaled down.
        const int sy = s.top + int(int64_t(y - d.top) * sh / dh);
        // `src` may reach beyond the bitmap; destination pixels that map outside it are left as
        // they are.
        if (sy < 0 || sy >= bitmap->Height())
            continue;
        const auto *from = reinterpret_cast<const PixelWord *>(bitmap->Row(sy));
        PixelWord *to = canvas_->Row(y);
        for (int x = area.left; x <= area.right; ++x) {
            const int sx = s.left + int(int64_t(x - d.left) * sw / dw);
            if (sx < 0 || sx >= bitmap->Width())
                continue;
            const PixelWord word = from[sx];
            // The whole word is compared, fourth byte included, so the same red, green and blue
            // with a fourth byte of 255 is drawn as an ordinary colour.
            if (word == kTransparentWord) {
                if (!over)
                    to[x] = word;
            } else {
                to[x] = word | kOpaqueBits;
            }
        }
    }
    Damage(area);
}

}  // namespace platform::view
