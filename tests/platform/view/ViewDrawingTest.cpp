// Drawing on small off-screen bitmaps, judged pixel by pixel against the
// inclusive rectangle convention.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/view/Bitmap.h"
#include "platform/view/ScrollBar.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

namespace pv = platform::view;
using platform::Point;
using platform::Rect;

namespace {

// Drives views from the drawing calls down to what ends up in a bitmap, and also covers scrolling,
// hiding, resizing, window updates and a scroll bar. The shape, blit and pen tests share Sheet,
// which attaches one view to a locked bitmap with a black ground and a red high colour, so the
// result of a shape is the set of red pixels. Scroll and update tests use views that record the
// rectangles passed to Draw. On a bitmap the tests look straight after a call, while the window
// test first calls UpdateIfNeeded.
constexpr pv::PixelWord kBlack = 0xFF000000u;
constexpr pv::PixelWord kRed = 0xFFFF0000u;
constexpr pv::PixelWord kGreen = 0xFF00FF00u;
constexpr pv::PixelWord kBlue = 0xFF0000FFu;

// The set of pixels of `bitmap` holding `word`.
std::set<std::pair<int, int>> PixelsOf(const pv::Bitmap &bitmap, pv::PixelWord word)
{
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.PixelAt(x, y) == word)
                found.insert({x, y});
    return found;
}

// Both ends count, so Block(10, 10, 20, 12) holds 11 x 3 = 33 pixels. A right smaller than left,
// or a bottom smaller than top, gives an empty set.
std::set<std::pair<int, int>> Block(int left, int top, int right, int bottom)
{
    std::set<std::pair<int, int>> block;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            block.insert({x, y});
    return block;
}

// A bitmap of 32 x 24 with one view covering it, drawn in by `draw`.
struct Sheet {
    pv::Bitmap bitmap{Rect{0, 0, 31, 23}};
    pv::View *view = new pv::View(Rect{0, 0, 31, 23}, "sheet");
    Sheet()
    {
        // The lock is held for the whole life of the Sheet, so tests draw and read pixels without
        // locking. The destructor body lets it go before the bitmap member is destroyed.
        bitmap.Lock();
        // This must come before AddChild: the shape tests ask for no redraw themselves and rely on
        // the erase at attachment to turn all 768 pixels black.
        view->SetViewColor(pv::ColorOf(kBlack));  // views erase to white unless told
        bitmap.AddChild(view);
        view->SetHighColor(pv::ColorOf(kRed));
    }
    ~Sheet() { bitmap.Unlock(); }
};

TEST(ViewDrawing, ShapesCoverExactlyTheirInclusivePixels)
{
    struct Case {
        const char *name;
        std::function<void(pv::View *)> draw;
        std::set<std::pair<int, int>> red;  // exactly these pixels red
    };
    const std::vector<Case> cases = {
        {"FillRect 11 x 3",
         [](pv::View *v) {
             v->FillRect({10, 10, 20, 12});
         },
         Block(10, 10, 20, 12)},
        {"FillRect one pixel",
         [](pv::View *v) {
             v->FillRect({5, 6, 5, 6});
         },
         Block(5, 6, 5, 6)},
        {"FillRect inverted is empty",
         [](pv::View *v) {
             // Right is one less than left, which in inclusive terms is a width of 4 - 5 + 1 = 0.
             v->FillRect({5, 6, 4, 6});
         },
         {}},
        {"FillRect clipped to the view",
         [](pv::View *v) {
             v->FillRect({28, 20, 40, 30});
         },
         Block(28, 20, 31, 23)},
        {"StrokeLine horizontal, ends included",
         [](pv::View *v) {
             v->StrokeLine({3, 4}, {9, 4});
         },
         Block(3, 4, 9, 4)},
        {"StrokeLine vertical backwards",
         [](pv::View *v) {
             v->StrokeLine({7, 9}, {7, 2});
         },
         Block(7, 2, 7, 9)},
        {"StrokeLine diagonal",
         [](pv::View *v) {
             v->StrokeLine({0, 0}, {3, 3});
         },
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"StrokeLine a point",
         [](pv::View *v) {
             v->StrokeLine({2, 2}, {2, 2});
         },
         {{2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        c.draw(sheet.view);
        EXPECT_EQ(PixelsOf(sheet.bitmap, kRed), c.red);
        // Nothing else was touched: every other pixel is still black.
        EXPECT_EQ(PixelsOf(sheet.bitmap, kBlack).size() + c.red.size(), size_t(32 * 24));
    }
}

// The exact curve is left open. What is fixed is that the shape touches all four sides of its
// rectangle, stays out of the two corners looked at and covers its centre.
TEST(ViewDrawing, EllipseAndRoundRectStayInsideAndReachTheirSides)
{
    struct Case {
        const char *name;
        Rect r;
        std::function<void(pv::View *, Rect)> draw;
    };
    // The last case asks for radii of 30 in a rectangle of 9 x 7 pixels, so they have to be cut
    // down to fit while the shape still reaches every side.
    const std::vector<Case> cases = {
        {"ellipse", {4, 3, 20, 13}, [](pv::View *v, Rect r) { v->FillEllipse(r); }},
        {"circle", {2, 2, 12, 12}, [](pv::View *v, Rect r) { v->FillEllipse(r); }},
        {"round rect", {4, 3, 24, 19}, [](pv::View *v, Rect r) { v->FillRoundRect(r, 5, 4); }},
        {"round rect, radii too large", {1, 1, 9, 7}, [](pv::View *v, Rect r) { v->FillRoundRect(r, 30, 30); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        c.draw(sheet.view, c.r);
        const auto red = PixelsOf(sheet.bitmap, kRed);
        // The start values lie outside the 32 x 24 sheet, so a shape that drew nothing keeps 99
        // and -1 and fails the four comparisons.
        int left = 99, top = 99, right = -1, bottom = -1;
        for (auto [x, y] : red) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
        EXPECT_EQ(left, int(c.r.left));
        EXPECT_EQ(top, int(c.r.top));
        EXPECT_EQ(right, int(c.r.right));
        EXPECT_EQ(bottom, int(c.r.bottom));
        // The corners of the rectangle stay unfilled, the centre is filled.
        EXPECT_EQ(red.count({int(c.r.left), int(c.r.top)}), 0u);
        EXPECT_EQ(red.count({int(c.r.right), int(c.r.bottom)}), 0u);
        EXPECT_EQ(red.count({int((c.r.left + c.r.right) / 2), int((c.r.top + c.r.bottom) / 2)}), 1u);
        // Red and black together must make up all 768 pixels, so an edge pixel blended between the
        // two colours would fail here.
        EXPECT_EQ(PixelsOf(sheet.bitmap, kBlack).size() + red.size(), size_t(32 * 24));
    }
}

// A 4 x 2 source: red, green, transparent, blue on top; blue, transparent,
// green, red below.
std::unique_ptr<pv::Bitmap> Source()
{
    auto source = std::make_unique<pv::Bitmap>(4, 2);
    const pv::PixelWord words[2][4] = {{kRed, kGreen, pv::kTransparentWord, kBlue},
                                       {kBlue, pv::kTransparentWord, kGreen, kRed}};
    // Rows are found through BytesPerRow and not as 4 words each, because a row may be padded
    // beyond its pixels.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<pv::PixelWord *>(source->Bits() + y * source->BytesPerRow())[x] = words[y][x];
    return source;
}

TEST(ViewDrawing, BitmapBlitsCopyOverSourceRectanglesAndScales)
{
    auto source = Source();
    struct Case {
        const char *name;
        pv::DrawingMode mode;
        std::function<void(pv::View *, const pv::Bitmap *)> draw;
        std::vector<std::pair<std::pair<int, int>, pv::PixelWord>> expect;
    };
    // G has to differ from every word in the source, or a pixel the blit left alone could be
    // mistaken for a copied one.
    const pv::PixelWord T = pv::kTransparentWord, G = 0xFF102030u;  // G: the ground under the blit
    const std::vector<Case> cases = {
        {"copy keeps transparent words",
         pv::DrawingMode::Copy,
         [](pv::View *v, const pv::Bitmap *b) {
             v->DrawBitmap(b, Point{5, 6});
         },
         {{{5, 6}, kRed}, {{6, 6}, kGreen}, {{7, 6}, T}, {{8, 6}, kBlue}, {{6, 7}, T}, {{9, 6}, G}}},
        {"over leaves the ground under transparent pixels only",
         pv::DrawingMode::Over,
         [](pv::View *v, const pv::Bitmap *b) {
             v->DrawBitmap(b, Point{5, 6});
         },
         {{{5, 6}, kRed}, {{6, 6}, kGreen}, {{7, 6}, G}, {{8, 6}, kBlue}, {{6, 7}, G}, {{7, 7}, kGreen}}},
        {"source rectangle to destination rectangle",
         pv::DrawingMode::Copy,
         [](pv::View *v, const pv::Bitmap *b) {
             v->DrawBitmap(b, Rect{2, 0, 3, 1}, Rect{10, 10, 11, 11});
         },
         {{{10, 10}, T}, {{11, 10}, kBlue}, {{10, 11}, kGreen}, {{11, 11}, kRed}, {{12, 10}, G}}},
        {"scaled twice as large",
         pv::DrawingMode::Copy,
         [](pv::View *v, const pv::Bitmap *b) {
             // The rectangle of 8 x 4 takes the whole 4 x 2 source, so each source pixel becomes a
             // 2 x 2 block. Pixels (6, 2) and (7, 3) both come from source pixel (3, 1), which is
             // red.
             v->DrawBitmap(b, Rect{0, 0, 7, 3});
         },
         {{{0, 0}, kRed}, {{1, 1}, kRed}, {{2, 0}, kGreen}, {{7, 3}, kRed}, {{6, 2}, kRed}, {{8, 0}, G}, {{0, 4}, G}}},
        {"scaled down to one pixel per column pair",
         pv::DrawingMode::Copy,
         [](pv::View *v, const pv::Bitmap *b) {
             // Four columns go into two and two rows into one. Destination column 1 takes source
             // column 1 * 4 / 2 = 2, the transparent word; green and blue are skipped, not
             // averaged in.
             v->DrawBitmap(b, Rect{0, 0, 1, 0});
         },
         {{{0, 0}, kRed}, {{1, 0}, T}, {{2, 0}, G}, {{0, 1}, G}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        sheet.view->SetHighColor(pv::ColorOf(G));
        sheet.view->FillRect(sheet.view->Bounds());
        sheet.view->SetDrawingMode(c.mode);
        c.draw(sheet.view, source.get());
        // Only the listed pixels are compared, so a case has to name a ground pixel itself to
        // prove that the blit stopped there.
        for (auto [at, word] : c.expect)
            EXPECT_EQ(sheet.bitmap.PixelAt(at.first, at.second), word) << at.first << "," << at.second;
    }
}

TEST(ViewDrawing, PenFollowsLinesMovesAndStrings)
{
    Sheet sheet;
    pv::View *v = sheet.view;
    v->MovePenTo({2, 3});
    v->MovePenBy(4, 5);
    EXPECT_EQ(v->PenLocation().x, 6);
    EXPECT_EQ(v->PenLocation().y, 8);
    // With one point the line starts at the pen, so it runs from (6, 8) to (20, 8) and leaves the
    // pen at its end.
    v->StrokeLine({20, 8});
    EXPECT_EQ(v->PenLocation().x, 20);
    EXPECT_EQ(PixelsOf(sheet.bitmap, kRed), Block(6, 8, 20, 8));
    v->StrokeLine({1, 1}, {1, 5});
    EXPECT_EQ(v->PenLocation().y, 5);
    v->SetFont(pv::Font("Swis721 BT", "Roman", 10));
    v->DrawString("ab", Point{3, 20});
    EXPECT_FLOAT_EQ(v->PenLocation().x, 3 + v->StringWidth("ab"));
    EXPECT_EQ(v->PenLocation().y, 20);
    const pv::EscapementDelta delta{2, 5};
    v->DrawString("a b", &delta);
    // The deltas add 2 for each of the two letters and 5 for the space, 9 in all on top of the
    // plain widths.
    EXPECT_FLOAT_EQ(v->PenLocation().x, 3 + v->StringWidth("ab") + v->StringWidth("a b") + 2 + 5 + 2);
}

TEST(ViewDrawing, DrawingModesAndTheTransparentColour)
{
    Sheet sheet;
    pv::View *v = sheet.view;
    v->FillRect({0, 0, 3, 0});
    v->SetHighColor(pv::kTransparentColor);
    v->SetDrawingMode(pv::DrawingMode::Over);
    v->FillRect({0, 0, 1, 0});  // over: nothing changes
    EXPECT_EQ(sheet.bitmap.PixelAt(0, 0), kRed);
    v->SetDrawingMode(pv::DrawingMode::Copy);
    v->FillRect({0, 0, 1, 0});  // copy: the transparent word itself
    EXPECT_EQ(sheet.bitmap.PixelAt(1, 0), pv::kTransparentWord);
    EXPECT_EQ(sheet.bitmap.PixelAt(2, 0), kRed);
    // A colour given with another fourth byte is drawn opaque.
    v->SetHighColor(pv::MakeColor(1, 2, 3, 0));
    v->FillRect({2, 0, 2, 0});
    EXPECT_EQ(sheet.bitmap.PixelAt(2, 0), 0xFF010203u);
}

// A view that records what it is asked to draw and draws rows whose colour
// follows the row's scrolled coordinate, so any frame can be redrawn whole.
class Striped : public pv::View {
public:
    Striped() : View(Rect{2, 2, 21, 17}, "striped", pv::ResizingMode::FollowLeftTop, pv::kWillDraw) {}
    void Draw(Rect update) override
    {
        asked.push_back(update);
        for (int y = int(update.top); y <= int(update.bottom); ++y) {
            // Rows must differ from each other for a misplaced one to show. Row 10 is (70, 225,
            // 110); the rows drawn here go up to 22, where 22 * 11 = 242 still fits a byte.
            SetHighColor(pv::MakeColor(uint8_t(y * 7), uint8_t(255 - y * 3), uint8_t(y * 11)));
            FillRect({update.left, float(y), update.right, float(y)});
            SetHighColor(pv::MakeColor(0, 0, 0));
            // One black pixel per row, a column further right with each row, lets a sideways shift
            // show as well.
            StrokeLine({float(y % 20), float(y)}, {float(y % 20), float(y)});
        }
    }
    std::vector<Rect> asked;
};

TEST(ViewScroll, ScrollDrawsOnlyTheExposedStripAndMatchesAFullRedraw)
{
    pv::Bitmap scrolled(Rect{0, 0, 23, 19}), redrawn(Rect{0, 0, 23, 19});
    scrolled.Lock();
    redrawn.Lock();
    auto *a = new Striped, *b = new Striped;
    scrolled.AddChild(a);
    redrawn.AddChild(b);
    a->asked.clear();
    a->ScrollTo({0, 7});
    ASSERT_EQ(a->asked.size(), 1u);
    EXPECT_EQ(a->asked[0].top, 16);  // bounds 7..22: its last 7 rows are new
    EXPECT_EQ(a->asked[0].bottom, 22);
    EXPECT_EQ(a->asked[0].left, 0);
    EXPECT_EQ(a->asked[0].right, 19);
    EXPECT_EQ(a->Bounds().top, 7);
    b->ScrollTo({0, 7});
    b->Invalidate();  // a whole redraw of the scrolled content
    // All 20 rows of the bitmap are compared, margins included: view rows 7 to 15 were kept and 16
    // to 22 drawn anew, and together they must equal the full redraw.
    EXPECT_EQ(std::memcmp(scrolled.Bits(), redrawn.Bits(), size_t(scrolled.BytesPerRow()) * 20), 0);
    // And back up: the exposed strip is at the top now.
    a->asked.clear();
    a->ScrollTo({0, 4});
    ASSERT_EQ(a->asked.size(), 1u);
    EXPECT_EQ(a->asked[0].top, 4);
    EXPECT_EQ(a->asked[0].bottom, 6);
    b->ScrollTo({0, 4});
    b->Invalidate();
    EXPECT_EQ(std::memcmp(scrolled.Bits(), redrawn.Bits(), size_t(scrolled.BytesPerRow()) * 20), 0);
    redrawn.Unlock();
    scrolled.Unlock();
}

TEST(ViewScroll, HiddenViewsStayHiddenUntilEveryHideIsUndone)
{
    pv::Bitmap bitmap(Rect{0, 0, 9, 9});
    bitmap.Lock();
    auto *back = new pv::View(Rect{0, 0, 9, 9}, "back");
    back->SetViewColor(pv::ColorOf(kBlue));
    auto *front = new pv::View(Rect{2, 2, 5, 5}, "front");
    front->SetViewColor(pv::ColorOf(kGreen));
    bitmap.AddChild(back);
    back->AddChild(front);
    EXPECT_EQ(bitmap.PixelAt(3, 3), kGreen);
    front->Hide();
    // A second Hide is counted, so it takes two calls of Show to bring the view back.
    front->Hide();
    EXPECT_EQ(bitmap.PixelAt(3, 3), kBlue);
    front->Show();
    EXPECT_TRUE(front->IsHidden());
    back->Invalidate();
    EXPECT_EQ(bitmap.PixelAt(3, 3), kBlue);
    front->Show();
    EXPECT_FALSE(front->IsHidden());
    EXPECT_EQ(bitmap.PixelAt(3, 3), kGreen);
    // Hiding the parent hides the child with it.
    back->Hide();
    // front has no Hide of its own left; the answer comes from its parent.
    EXPECT_TRUE(front->IsHidden());
    bitmap.Unlock();
}

TEST(ViewGeometry, ResizingModesAndScreenConversion)
{
    pv::Bitmap bitmap(Rect{0, 0, 99, 99});
    bitmap.Lock();
    auto *parent = new pv::View(Rect{10, 10, 59, 49}, "parent");
    auto *leftTop = new pv::View(Rect{5, 5, 14, 14}, "lt", pv::ResizingMode::FollowLeftTop);
    auto *all = new pv::View(Rect{5, 5, 44, 34}, "all", pv::ResizingMode::FollowAllSides);
    auto *leftRightTop = new pv::View(Rect{5, 5, 44, 14}, "lrt", pv::ResizingMode::FollowLeftRightTop);
    bitmap.AddChild(parent);
    parent->AddChild(leftTop);
    parent->AddChild(all);
    parent->AddChild(leftRightTop);
    // The parent grows from 50 x 40 to 60 x 60. A child following all sides stretches along, from
    // right 44 to 54 and bottom 34 to 54, while lrt stretches in width only.
    parent->ResizeBy(10, 20);
    EXPECT_EQ(leftTop->Frame().right, 14);
    EXPECT_EQ(leftTop->Frame().bottom, 14);
    EXPECT_EQ(all->Frame().right, 54);
    EXPECT_EQ(all->Frame().bottom, 54);
    EXPECT_EQ(leftRightTop->Frame().right, 54);
    EXPECT_EQ(leftRightTop->Frame().bottom, 14);
    parent->ScrollTo({0, 3});
    // Scrolling the parent to 3 moves its children up by 3. Down the chain x is 10 + 5 + 1 = 16
    // and y is 10 - 3 + 5 + 1 = 13, the bitmap itself adding nothing.
    const Point screen = leftTop->ConvertToScreen(Point{1, 1});
    EXPECT_EQ(screen.x, 10 + 5 + 1);
    EXPECT_EQ(screen.y, 10 - 3 + 5 + 1);
    EXPECT_EQ(leftTop->ConvertFromScreen(screen).x, 1);
    EXPECT_EQ(bitmap.FindView("lrt"), leftRightTop);
    bitmap.Unlock();
}

}  // namespace

namespace {

// A view that records what it is asked to draw.
class Asked : public pv::View {
public:
    explicit Asked(Rect frame) : View(frame, "asked", pv::ResizingMode::FollowLeftTop, pv::kWillDraw) {}
    void Draw(Rect update) override { asked.push_back(update); }
    std::vector<Rect> asked;
};

}  // namespace

TEST(ViewUpdate, StripsFarApartAreDrawnWithoutWhatLiesBetween)
{
    pv::Window window(Rect{0, 0, 199, 49}, "strips");
    window.Lock();
    // One unused column at 100 keeps the views apart. In window columns the exposed strips are 97
    // to 99 and 197 to 199; one rectangle around both would cover the whole right view and make it
    // draw everything.
    auto *left = new Asked(Rect{0, 0, 99, 49}), *right = new Asked(Rect{101, 0, 199, 49});
    window.AddChild(left);
    window.AddChild(right);
    window.UpdateIfNeeded();
    left->asked.clear();
    right->asked.clear();
    // Both scroll by three pixels: each exposes a strip at its right edge.
    left->ScrollTo({3, 0});
    right->ScrollTo({3, 0});
    window.UpdateIfNeeded();
    ASSERT_EQ(left->asked.size(), 1u);
    EXPECT_EQ(left->asked[0].left, 100);  // bounds 3..102: the last three columns
    EXPECT_EQ(left->asked[0].right, 102);
    ASSERT_EQ(right->asked.size(), 1u);
    EXPECT_EQ(right->asked[0].right - right->asked[0].left, 2);
    // Areas that touch are drawn as one.
    left->asked.clear();
    left->Invalidate(Rect{3, 0, 12, 9});
    // Column 13 follows column 12 directly, so the two areas touch without sharing a pixel and
    // come out as one, 3 to 20.
    left->Invalidate(Rect{13, 0, 20, 9});
    window.UpdateIfNeeded();
    ASSERT_EQ(left->asked.size(), 1u);
    EXPECT_EQ(left->asked[0].left, 3);
    EXPECT_EQ(left->asked[0].right, 20);
    window.Unlock();
}

TEST(ScrollBar, ValueRangeStepsAndTheHook)
{
    class Bar : public pv::ScrollBar {
    public:
        Bar() : ScrollBar(Rect{0, 0, 13, 99}, "bar", nullptr, 0, 0, pv::Orientation::Vertical) {}
        void ValueChanged(float value) override { seen.push_back(value); }
        std::vector<float> seen;
    };
    pv::Bitmap bitmap(Rect{0, 0, 13, 99});
    bitmap.Lock();
    auto *bar = new Bar;
    bitmap.AddChild(bar);
    bar->SetValue(10);
    EXPECT_EQ(bar->Value(), 0) << "clamped to the empty range";
    EXPECT_TRUE(bar->seen.empty());
    bar->SetRange(0, 300);
    bar->SetProportion(0.25f);
    bar->SetSteps(10, 100);
    bar->SetValue(150);
    EXPECT_EQ(bar->seen, (std::vector<float>{150}));
    float first = 0, last = 0;
    // The trough is 100 pixels, so the knob takes 25 and has 75 to travel. The value 150 of 300
    // puts it at 37.5, cut to 37, and it ends at 61.
    bar->KnobSpan(&first, &last);
    EXPECT_EQ(last - first + 1, 25) << "a quarter of the trough";
    EXPECT_EQ(first, 37) << "half way along the 75-pixel travel";
    // A click below the knob pages down by the big step, above it up.
    bar->MouseDown({5, 90});
    EXPECT_EQ(bar->Value(), 250);
    // At 250 the knob starts around pixel 62, so a click at 2 is above it and takes off the big
    // step of 100.
    bar->MouseDown({5, 2});
    EXPECT_EQ(bar->Value(), 150);
    // Dragging the knob to the end gives the range's end.
    bar->KnobSpan(&first, &last);
    // The press has to land on the knob to start a drag, which is why its span is asked for again
    // after the paging.
    bar->MouseDown({5, first + 1});
    bar->MouseMoved({5, 200});
    bar->MouseUp({5, 200});
    EXPECT_EQ(bar->Value(), 300);
    // A smaller range pulls the value in and says so.
    bar->SetRange(0, 120);
    EXPECT_EQ(bar->Value(), 120);
    EXPECT_EQ(bar->seen.back(), 120);
    // The knob is drawn inside the trough.
    EXPECT_NE(bitmap.PixelAt(6, 99), bitmap.PixelAt(0, 0));
    bitmap.Unlock();
}
