/*
 * Draws views from pictures they own, and blends bevels into those pictures rather than painting
 * them at draw time. When a view with a picture-view parent gets a new frame, it cuts its
 * background out of the parent's picture, and a bevelled view then blends light and dark rings
 * into that copy. A parent therefore has to have its final picture before its children are framed.
 * The divider builds on this with a thin strip whose middle is filled with the high colour.
 */
#include "views/BitmapView.h"

#include <algorithm>

#include "platform/view/Picture.h"
#include "rtx/RTXDebug.h"
#include "views/BitmapUtils.h"
#include "views/NamedColors.h"

namespace views {

using platform::ColorSpace;
using platform::view::PixelWord;
using platform::view::WordOf;

namespace {

float WidthOf(const Rect &r) { return r.right - r.left; }
float HeightOf(const Rect &r) { return r.bottom - r.top; }
Rect Inset(const Rect &r, float by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }
// Edges are inclusive, so a rectangle whose right equals its left is one pixel wide and still
// valid.
bool Valid(const Rect &r) { return r.right >= r.left && r.bottom >= r.top; }
bool Contains(const Rect &outer, const Rect &inner)
{
    return Valid(inner) && inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// The parent as a picture view; null for none or the owner's own root.
const BitmapView *BitmapParent(const View *view) { return dynamic_cast<const BitmapView *>(view->Parent()); }

}  // namespace

rgb_color mix_color(rgb_color first, rgb_color second, int amount)
{
    // Amount 0 gives the first colour and 255 the second. The subtraction is done in int because
    // it may be negative: 100 toward 255 by 140 is 100 + 155 x 140 / 255 = 185, and 100 toward 0
    // by 110 is 100 - 43 = 57.
    auto mix = [amount](uint8_t a, uint8_t b) { return uint8_t(int(a) + (int(b) - int(a)) * amount / 255); };
    return {mix(first.red, second.red), mix(first.green, second.green), mix(first.blue, second.blue),
            mix(first.alpha, second.alpha)};
}

// ---- BitmapView ----

BitmapView::BitmapView(platform::Bitmap *bitmap, Rect frame, const std::string &name, platform::view::ResizingMode mode,
                       uint32_t flags)
    : View(frame, name, mode, flags), m_pBitmap(bitmap), m_width(int32_t(WidthOf(frame)) + 1)
{
    if (m_pBitmap) {
        const Rect bounds = Bounds();
        // Bounds hold the last pixel's position, so a picture 100 pixels wide matches bounds whose
        // width is 99.
        const bool sameBounds =
            float(m_pBitmap->Width() - 1) == WidthOf(bounds) && float(m_pBitmap->Height() - 1) == HeightOf(bounds);
        if (!(HasRgbPixels(m_pBitmap) && sameBounds))
            AssertFailedLine("m_pBitmap->IsValid() && ( m_pBitmap->Bounds() == Bounds() )", __FILE__, __LINE__, 0);
    }
}

// The view owns its picture, whether it came from the constructor or from SetBitmap.
BitmapView::~BitmapView() { delete m_pBitmap; }

// The platform never erases a picture view before Draw: it takes its
// parent's view colour, or the transparent colour at the top of a window.
void BitmapView::AttachedToWindow()
{
    SetViewColor(Parent() ? Parent()->ViewColor() : platform::view::kTransparentColor);
}

void BitmapView::Draw(Rect update)
{
    if (m_pBitmap) {
        SetDrawingMode(platform::view::DrawingMode::Over);
        // The update rectangle is both source and target, so the picture is drawn unscaled and
        // just the part asked for. The Over mode set before it lets transparent pixels show what
        // lies behind.
        DrawBitmap(m_pBitmap, update, update);
    } else {
        SetHighColor(MedGrey);
        FillRect(update, platform::view::Pattern::SolidHigh);
    }
}

// Turns the inclusive width into a pixel count, which DrawRings uses as its right limit.
void BitmapView::FrameResized(float width, float /*height*/) { m_width = int32_t(width) + 1; }

void BitmapView::SetFrame(Rect frame)
{
    // Moving and resizing come first because Frame() below must already give the new place in the
    // parent.
    MoveTo({frame.left, frame.top});
    ResizeTo(WidthOf(frame), HeightOf(frame));
    // The copy's ownership passes to SetBitmap, which deletes the old picture. A parent without a
    // picture yields null, and this view then falls back to the grey fill; under another kind of
    // parent the present picture is kept.
    if (const BitmapView *parent = BitmapParent(this))
        SetBitmap(parent->GetBackgroundBitmap(Frame()).release());
    m_width = int32_t(WidthOf(frame)) + 1;
    Invalidate();
}

void BitmapView::SetBitmap(platform::Bitmap *bitmap)
{
    // Without this test, setting the picture the view already has would delete it and keep the
    // dangling pointer.
    if (bitmap == m_pBitmap)
        return;
    delete m_pBitmap;
    m_pBitmap = bitmap;
}

std::unique_ptr<platform::Bitmap> BitmapView::GetBackgroundBitmap(Rect rect) const
{
    if (!m_pBitmap)
        return nullptr;
    // Sizes stay in 64 bits until they have passed the range test, and are narrowed to int only
    // for the call that creates the picture.
    const int64_t width = int64_t(WidthOf(rect)) + 1, height = int64_t(HeightOf(rect)) + 1;
    std::unique_ptr<platform::Bitmap> bitmap;
    if (width >= 1 && height >= 1 && width <= platform::view::kMaxPictureSide &&
        height <= platform::view::kMaxPictureSide)
        bitmap = platform::Bitmap::Create(int(width), int(height), ColorSpace::RGB32);
    // Covers a size out of range, a failed creation and a source that is not RGB32, as the copy
    // below moves whole 32-bit words.
    if (!HasRgbPixels(bitmap.get()) || !HasRgbPixels(m_pBitmap)) {
        AssertFailedLine("bitmap && bitmap->IsValid()", __FILE__, __LINE__, 0);
        const Rect parentBounds{0, 0, float(m_pBitmap->Width() - 1), float(m_pBitmap->Height() - 1)};
        RTXDebug::Printf("***GBB: BURP!  bitmap = %p  bits = %p  bitslength = %ld colorSpace = %x (orig = %x)\n",
                         static_cast<void *>(bitmap.get()), bitmap ? static_cast<void *>(bitmap->Bits()) : nullptr,
                         bitmap ? long(bitmap->BitsLength()) : 0L, bitmap ? unsigned(bitmap->Space()) : 0u,
                         unsigned(m_pBitmap->Space()));
        RTXDebug::Printf("***   : bounds = %f,%f-%f,%f\n", 0.0, 0.0, double(width - 1), double(height - 1));
        RTXDebug::Printf("***GBB (POST): NOT VALID\n");
        RTXDebug::Printf("***   : parStride = %ld  viewStride = %ld  bounds = %f,%f-%f,%f  frame = %f,%f-%f,%f  "
                         "bmpRect = %f,%f-%f,%f\n",
                         long(m_pBitmap->BytesPerRow()), bitmap ? long(bitmap->BytesPerRow()) : 0L,
                         double(parentBounds.left), double(parentBounds.top), double(parentBounds.right),
                         double(parentBounds.bottom), double(rect.left), double(rect.top), double(rect.right),
                         double(rect.bottom), 0.0, 0.0, double(width - 1), double(height - 1));
        return nullptr;
    }
    // Row by row from trunc(top), trunc(left); what lies outside this
    // view's picture gets the view colour instead of being read.
    const PixelWord outside = WordOf(ViewColor()) == platform::view::kTransparentWord
                                  ? platform::view::kTransparentWord
                                  : (WordOf(ViewColor()) | platform::view::kOpaqueBits);
    const int left = int(rect.left), top = int(rect.top);
    for (int i = 0; i < int(height); ++i) {
        auto *to = reinterpret_cast<PixelWord *>(bitmap->Row(i));
        // The whole row is filled first and the overlap copied over it, so rows above or below the
        // source need no further work.
        std::fill(to, to + width, outside);
        const int y = top + i;
        if (y < 0 || y >= m_pBitmap->Height())
            continue;
        const auto *from = reinterpret_cast<const PixelWord *>(m_pBitmap->Row(y));
        // `first` and `last` are target columns. With left = -3, width 10 and a source 100 wide
        // they are 3 and 10, so source columns 0 to 6 land in 3 to 9; with left = 95 they are 0
        // and 5, and the other five columns keep the outside colour.
        const int first = std::max(0, -left), last = std::min(int(width), m_pBitmap->Width() - left);
        if (first < last)
            std::copy(from + left + first, from + left + last, to + first);
    }
    return bitmap;
}

// ---- BevelBitmapView ----

BevelBitmapView::BevelBitmapView(platform::Bitmap *bitmap, Rect frame, const std::string &name, int bevel,
                                 rgb_color /*colour*/, const Rect *bevelRect)
    : BitmapView(bitmap, frame, name, platform::view::ResizingMode::FollowLeftTop,
                 platform::view::kFullUpdateOnResize | platform::view::kWillDraw | platform::view::kFrameEvents),
      bevel(bevel), bevelFrame(bevelRect ? *bevelRect : Rect{})
{
    // Rings and background are prepared at construction, so the view needs no later call to be
    // ready to draw.
    BevelBitmapView::SetFrame(frame);
}

void BevelBitmapView::SetFrame(Rect frame)
{
    // Has to come first: it may replace the picture, and rings blended earlier would be lost with
    // the old one.
    BitmapView::SetFrame(frame);
    if (m_pBitmap) {
        // Shrinking by the bevel leaves room for exactly that many rings between this rectangle
        // and the view's edge.
        Rect r = Inset(Bounds(), float(bevel));
        if (Valid(bevelFrame)) {
            if (!Contains(r, bevelFrame)) {
                AssertFailedLine("viewRect.Contains( newBevelFrame )", __FILE__, __LINE__, 0);
                RTXDebug::Printf("***BBV NOT CONTAINED: bevel = %d  viewRect = %f,%f-%f,%f  bevelFrame = %f,%f-%f,%f\n",
                                 int(bevel), double(r.left), double(r.top), double(r.right), double(r.bottom),
                                 double(bevelFrame.left), double(bevelFrame.top), double(bevelFrame.right),
                                 double(bevelFrame.bottom));
            }
            // The part of the bevel rectangle that sticks out is cut off, so the rings still fit
            // in the view.
            r = platform::view::IntersectRect(r, bevelFrame);
        }
        // An empty rectangle (a bevel rectangle wholly outside) gets no rings.
        if (Valid(r)) {
            // Widths other than 1, 2 and 3 draw no rings, though they still shrink the content
            // view below.
            if (bevel == 1)
                BevelBitmapRect1(&r);
            else if (bevel == 2)
                BevelBitmapRect2(&r);
            else if (bevel == 3)
                BevelBitmapRect3(&r);
        }
    }
    if (m_pContentView) {
        // The content view fills the area inside the bevel and does not follow bevelFrame.
        const Rect q = Inset(Bounds(), float(bevel));
        m_pContentView->MoveTo({q.left, q.top});
        m_pContentView->ResizeTo(WidthOf(q), HeightOf(q));
    }
}

void BevelBitmapView::SetBevelFrame(Rect frame, int newBevel, const Rect *newBevelFrame)
{
    // SetFrame reads both fields, so they are stored before it is called.
    bevel = newBevel;
    bevelFrame = newBevelFrame ? *newBevelFrame : Rect{};
    SetFrame(frame);
}

// The amounts fall by 60 from each ring to the next one outward.
void BevelBitmapView::BevelBitmapRect1(const Rect *rect)
{
    // Index 0 is the ring touching the rectangle, which gets the strongest blend.
    static constexpr int light[] = {100}, dark[] = {80};
    DrawRings(*rect, light, dark, 1);
}

void BevelBitmapView::BevelBitmapRect2(const Rect *rect)
{
    static constexpr int light[] = {140, 80}, dark[] = {110, 50};
    DrawRings(*rect, light, dark, 2);
}

void BevelBitmapView::BevelBitmapRect3(const Rect *rect)
{
    static constexpr int light[] = {200, 140, 80}, dark[] = {170, 110, 50};
    DrawRings(*rect, light, dark, 3);
}

// Ring k (1 next to the rectangle) is a left column x = L - k and a right
// column x = R + k over rows T - (k - 1) to T + H + k - 2, and a top row
// y = T - k and a bottom row y = B + k over columns L - k to L - k + W + 2k;
// the columns stop short of the ring's corner rows, so each pixel is
// blended once. Left columns and bottom rows move toward white, right
// columns and top rows toward black. Pixels outside the picture are left
// out (a ring may reach past it when a subclass rings its own rectangle).
void BevelBitmapView::DrawRings(const Rect &rect, const int *light, const int *dark, int rings)
{
    if (!HasRgbPixels(m_pBitmap))
        return;
    const int T = int(rect.top), L = int(rect.left), R = int(rect.right), B = int(rect.bottom);
    // H is a count of pixels and W a distance between edges, which is why the loops below treat
    // them differently. For a rectangle 10,10-19,14, H is 5 and W is 9: ring 1 has columns 9 and
    // 20 over rows 10 to 14, and rows 9 and 15 over columns 9 to 20.
    const int H = int(HeightOf(rect)) + 1, W = int(WidthOf(rect));
    auto blend = [this](int x, int y, rgb_color toward, int amount) {
        // Tests the view's width as well as the picture's, since the two may differ; the
        // coordinates are checked before the row is addressed.
        if (x < 0 || y < 0 || x >= m_width || x >= m_pBitmap->Width() || y >= m_pBitmap->Height())
            return;
        auto *pixel = reinterpret_cast<PixelWord *>(m_pBitmap->Row(y)) + x;
        *pixel = WordOf(mix_color(platform::view::ColorOf(*pixel), toward, amount));
    };
    auto column = [&](int x, int k, rgb_color toward, int amount) {
        for (int y = T - (k - 1); y <= T + H + k - 2; ++y)
            blend(x, y, toward, amount);
    };
    auto row = [&](int y, int k, rgb_color toward, int amount) {
        // The rows take the corners: ring 2 of the example above runs from column 8 to 21, while
        // its columns cover rows 9 to 15.
        for (int x = L - k; x <= L - k + W + 2 * k; ++x)
            blend(x, y, toward, amount);
    };
    for (int k = 1; k <= rings; ++k)
        column(L - k, k, NWhite, light[k - 1]);
    for (int k = 1; k <= rings; ++k)
        column(R + k, k, NBlack, dark[k - 1]);
    for (int k = 1; k <= rings; ++k)
        row(T - k, k, NBlack, dark[k - 1]);
    for (int k = 1; k <= rings; ++k)
        row(B + k, k, NWhite, light[k - 1]);
}

// ---- DividerView ----

DividerView::DividerView(platform::Bitmap *bitmap, Rect frame, const std::string &name, int bevel, rgb_color colour)
    : BevelBitmapView(bitmap, Rect{frame.left, frame.top, frame.right, frame.top + 4}, name, bevel, colour, nullptr)
{}

void DividerView::Draw(Rect update)
{
    BitmapView::Draw(update);
    // Fills what the rings leave free, which after SetFrame is a line one pixel high.
    FillRect(Inset(Bounds(), float(bevel)), platform::view::Pattern::SolidHigh);
}

void DividerView::SetFrame(Rect frame)
{
    // A margin of 2.5 percent on both sides, cut to whole pixels: a frame 410 wide gets 10.
    const float margin = float(int(double(WidthOf(frame)) * 0.025));
    // The height comes from the bevel and the frame's bottom is ignored. With bevel 2 the view
    // spans top to top + 4, five rows, and two rings above and below leave one for the line.
    BevelBitmapView::SetFrame(Rect{frame.left + margin, frame.top, frame.right - margin, frame.top + 2 * float(bevel)});
}

}  // namespace views
