/*
 * Keeps a pixel buffer, a cairo surface over the same memory and a root view, and decides which
 * areas must be drawn again. Invalidated areas are merged into a short list; Update takes that
 * list and has the view tree draw each one, at once without a window or after a request to the
 * window. Damage is tracked apart from this, as one bounding rectangle that TakeDamage hands over
 * and empties. The recorders are plain lists behind a mutex, read by copy.
 */
#include "platform/view/Canvas.h"

#include <cairo.h>

#include <cstring>

#include "platform/view/View.h"
#include "platform/view/Window.h"

namespace platform::view {

void TextRecorder::Record(DrawnText text)
{
    std::lock_guard<std::mutex> g(mutex_);
    texts_.push_back(std::move(text));
}

std::vector<DrawnText> TextRecorder::Texts() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return texts_;
}

void TextRecorder::Clear()
{
    std::lock_guard<std::mutex> g(mutex_);
    texts_.clear();
}

void DrawLog::Stroked(DrawnLine line)
{
    std::lock_guard<std::mutex> g(mutex_);
    lines_.push_back(std::move(line));
}

void DrawLog::Invalidated(InvalidatedArea area)
{
    std::lock_guard<std::mutex> g(mutex_);
    invalidations_.push_back(std::move(area));
}

std::vector<DrawnLine> DrawLog::Lines() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return lines_;
}

std::vector<InvalidatedArea> DrawLog::Invalidations() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return invalidations_;
}

void DrawLog::Clear()
{
    std::lock_guard<std::mutex> g(mutex_);
    lines_.clear();
    invalidations_.clear();
}

Canvas::Canvas(int width, int height, Window *window) : window_(window)
{
    MakePixels(width, height);
    root_ = std::make_unique<View>(Rect{0, 0, float(width - 1), float(height - 1)}, "root",
                                   ResizingMode::FollowAllSides, 0);
    root_->SetViewColor(kTransparentColor);
    root_->SetCanvas(this);
}

Canvas::~Canvas()
{
    // The views go first, while pixels and surface still exist; reset() empties root_ before it
    // deletes the view, so an Update reached from there returns early. The surface goes before
    // pixels_ because it borrows that memory without owning it.
    root_.reset();
    if (surface_)
        cairo_surface_destroy(surface_);
}

void Canvas::MakePixels(int width, int height)
{
    if (surface_) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    pixels_.reset();
    if (width < 1 || height < 1)
        return;
    pixels_ = platform::Bitmap::Create(width, height, ColorSpace::RGB32);
    if (!pixels_)
        return;
    for (int y = 0; y < height; ++y) {
        PixelWord *row = Row(y);
        for (int x = 0; x < width; ++x)
            row[x] = kOpaqueBits;
    }
    // cairo's stride for RGB24 is the width in words rounded to 4 bytes,
    // the same as the bitmap's rows.
    if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) == pixels_->BytesPerRow()) {
        // When the strides differ or cairo reports an error, surface_ stays null although the
        // pixels exist, so users of the surface must test it.
        surface_ = cairo_image_surface_create_for_data(pixels_->Bits(), CAIRO_FORMAT_RGB24, width, height,
                                                       pixels_->BytesPerRow());
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface_);
            surface_ = nullptr;
        }
    }
    damage_ = Whole();
    invalid_.clear();
    clip_ = Whole();
}

void Canvas::Resize(int width, int height)
{
    MakePixels(width, height);
    if (root_)
        root_->frame_ = {0, 0, float(width - 1), float(height - 1)};
}

void Canvas::MakeOpaque(PixelRect area)
{
    area = Intersect(area, Whole());
    for (int y = area.top; y <= area.bottom; ++y) {
        PixelWord *row = Row(y);
        // cairo leaves the fourth byte of an RGB24 pixel unused, so it is set again here; pixels
        // holding the exact transparent word keep it.
        for (int x = area.left; x <= area.right; ++x)
            if (row[x] != kTransparentWord)
                row[x] |= kOpaqueBits;
    }
}

void Canvas::AddDamage(PixelRect area) { damage_ = Union(damage_, Intersect(area, Whole())); }

PixelRect Canvas::TakeDamage()
{
    PixelRect d = damage_;
    damage_ = {};
    return d;
}

namespace {
// Whether two rectangles overlap or share an edge, so one draw covers both
// without drawing anything else.
bool Touching(PixelRect a, PixelRect b)
{
    // Edges are inclusive, hence the + 1: columns 0..9 and 10..19 touch, 0..9 and 11..19 do not.
    return a.left <= b.right + 1 && b.left <= a.right + 1 && a.top <= b.bottom + 1 && b.top <= a.bottom + 1;
}
}  // namespace

void Canvas::AddInvalid(PixelRect area)
{
    area = Intersect(area, Whole());
    if (area.Empty())
        return;
    // Merge with every rectangle it touches, again until none touches.
    for (bool merged = true; merged;) {
        // The search starts over after each merge because the grown rectangle may reach others.
        // With 0..9 and 20..29 waiting on the same rows, adding 10..19 gives 0..19 and then 0..29.
        merged = false;
        for (size_t i = 0; i < invalid_.size(); ++i) {
            if (Touching(invalid_[i], area)) {
                area = Union(area, invalid_[i]);
                invalid_.erase(invalid_.begin() + long(i));
                merged = true;
                break;
            }
        }
    }
    invalid_.push_back(area);
    if (invalid_.size() > kMaxInvalidRects) {
        PixelRect all;
        for (const PixelRect &r : invalid_)
            all = Union(all, r);
        invalid_.assign(1, all);
    }
}

PixelRect Canvas::TakeInvalid()
{
    PixelRect all;
    for (const PixelRect &r : invalid_)
        all = Union(all, r);
    invalid_.clear();
    return all;
}

void Canvas::ScrollInvalid(PixelRect area, int dx, int dy)
{
    // Works on a copy since AddInvalid changes invalid_. The old places stay invalid too: with dy
    // = -10, waiting rows 50..59 add 40..49, and the two merge into 40..59.
    const std::vector<PixelRect> waiting = invalid_;
    for (const PixelRect &r : waiting) {
        const PixelRect inside = Intersect(r, area);
        if (!inside.Empty())
            AddInvalid(Intersect(Offset(inside, dx, dy), area));
    }
}

void Canvas::Invalidate(PixelRect area)
{
    AddInvalid(area);
    if (window_)
        window_->RequestUpdate();
    else
        Update();
}

void Canvas::Update()
{
    // The list is taken before drawing, so areas invalidated by a view while it draws go into a
    // fresh list and aren't lost or mixed into this loop.
    const std::vector<PixelRect> areas = std::move(invalid_);
    invalid_.clear();
    if (areas.empty() || !pixels_ || !root_)  // no root: the canvas is going
        return;
    for (const PixelRect &area : areas)
        root_->DrawTree(area);
    clip_ = Whole();
}

}  // namespace platform::view
