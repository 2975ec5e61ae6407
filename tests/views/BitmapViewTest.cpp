// The skin-backed views on a flat mid-grey parent: background copies, the
// bevel rings with their amounts, content placement, dividers, and the
// picture functions that adjust pixels in place.
#include <gtest/gtest.h>

#include <vector>

#include "platform/view/Bitmap.h"
#include "support/LogCapture.h"
#include "views/BitmapUtils.h"
#include "views/BitmapView.h"
#include "views/NamedColors.h"

namespace views {
namespace {

using platform::view::PixelWord;
using platform::view::WordOf;

// The caller owns the returned picture, since release() gives up the smart pointer. Tests hand it
// to a BitmapView or wrap it in a unique_ptr.
platform::Bitmap *Flat(int w, int h, rgb_color colour)
{
    auto bitmap = platform::Bitmap::Create(w, h, platform::ColorSpace::RGB32);
    auto *words = reinterpret_cast<PixelWord *>(bitmap->Bits());
    // The fill treats the pixels as one run of w * h words, so it relies on rows of exactly w
    // 32-bit pixels with no padding between them.
    std::fill(words, words + w * h, WordOf(colour));
    return bitmap.release();
}

// No range check is made here: x counts whole 32-bit pixels from the start of the row, and both
// coordinates must lie inside the picture.
PixelWord At(const platform::Bitmap *bitmap, int x, int y)
{
    return reinterpret_cast<const PixelWord *>(bitmap->Row(y))[x];
}
// One channel is enough for the bevel checks, because they start from a grey and compare with
// another grey.
int Red(const platform::Bitmap *bitmap, int x, int y) { return platform::view::ColorOf(At(bitmap, x, y)).red; }

// A flat 128-grey parent of w x h with `child` placed at `frame`.
struct Flat128 {
    // Frames include their right and bottom edges, so a 40 x 30 picture goes with the frame (0,
    // 0)-(39, 29). Without the - 1 the picture and the frame would differ in size, which
    // BitmapView reports as an assertion.
    explicit Flat128(int w = 40, int h = 30) : parent(Flat(w, h, MedGrey), {0, 0, float(w - 1), float(h - 1)}, "p") {}
    BitmapView parent;
};

// The grey after ring amount `a`: lighter toward white, darker toward black.
int Light(int a) { return 128 + 127 * a / 255; }
// The integer division truncates the change, not the final grey. Dark(80) is 128 - 40 = 88 and
// Light(100) is 128 + 49 = 177, the two literals used in the style-one test.
int Dark(int a) { return 128 - 128 * a / 255; }

// The ring lies outside the given rectangle: for (10, 10)-(20, 12) it takes columns 9 and 21 and
// rows 9 and 13. The rows run the full width from 9 to 21 and so own the corners, while the
// columns cover just y 10 to 12.
TEST(Bevel, StyleOneRingsTheRectangleWithItsAmounts)
{
    Flat128 flat;
    const Rect ring{10, 10, 20, 12};
    auto *view = new BevelBitmapView(nullptr, {0, 0, 39, 29}, "bevel", 1, NBlack, &ring);
    flat.parent.AddChild(view);
    // The view was built without a picture, so it needs its parent first and then a frame. The
    // frame is the same as before, yet the call must still leave a picture copied from the parent
    // with the ring on it.
    view->SetFrame({0, 0, 39, 29});
    const platform::Bitmap *b = view->GetBitmap();
    ASSERT_NE(b, nullptr);
    for (int y = 10; y <= 12; ++y) {
        EXPECT_EQ(Red(b, 9, y), 177) << "left column, y " << y;
        EXPECT_EQ(Red(b, 21, y), 88) << "right column, y " << y;
    }
    for (int x = 9; x <= 21; ++x) {
        EXPECT_EQ(Red(b, x, 9), 88) << "top row, x " << x;
        EXPECT_EQ(Red(b, x, 13), 177) << "bottom row, x " << x;
    }
    // Inside and one pixel beyond the ring: untouched, and still opaque.
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {10, 10}, {20, 12}, {15, 11}, {8, 11}, {22, 11}, {15, 8}, {15, 14}, {8, 8}, {22, 14}})
        EXPECT_EQ(At(b, x, y), WordOf(MedGrey)) << x << "," << y;
}

// The style is also the number of rings, and the strongest amount sits next to the rectangle. For
// style 2 the left column at x = 9 is Light(140) = 197 and the one at x = 8 is Light(80) = 167.
TEST(Bevel, EveryStyleGivesItsRingAmountsOutward)
{
    struct Case {
        int style;
        std::vector<int> light, dark;
    } cases[] = {{1, {100}, {80}}, {2, {140, 80}, {110, 50}}, {3, {200, 140, 80}, {170, 110, 50}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        Flat128 flat;
        const Rect ring{10, 10, 20, 14};  // T 10, L 10, R 20, B 14
        auto *view = new BevelBitmapView(nullptr, {0, 0, 39, 29}, "bevel", c.style, NBlack, &ring);
        flat.parent.AddChild(view);
        view->SetFrame({0, 0, 39, 29});
        const platform::Bitmap *b = view->GetBitmap();
        // k is the distance in pixels from the rectangle, so entry k - 1 of each list belongs to
        // ring k.
        for (int k = 1; k <= c.style; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(Red(b, 10 - k, 12), Light(c.light[k - 1]));  // left column
            EXPECT_EQ(Red(b, 15, 14 + k), Light(c.light[k - 1]));  // bottom row
            EXPECT_EQ(Red(b, 20 + k, 12), Dark(c.dark[k - 1]));    // right column
            EXPECT_EQ(Red(b, 15, 10 - k), Dark(c.dark[k - 1]));    // top row
            // The corners belong to the rows: top row dark, bottom row light.
            EXPECT_EQ(Red(b, 10 - k, 10 - k), Dark(c.dark[k - 1]));
            EXPECT_EQ(Red(b, 20 + k, 14 + k), Light(c.light[k - 1]));
        }
        // One pixel past the outermost ring must still be the parent's grey; for style 3 that is x
        // = 6 on the left and y = 18 below.
        EXPECT_EQ(Red(b, 10 - c.style - 1, 12), 128);
        EXPECT_EQ(Red(b, 15, 14 + c.style + 1), 128);
    }
}

TEST(Bevel, AGrandchildShowsTheRingsItsParentDrew)
{
    Flat128 flat;
    auto *child = new BevelBitmapView(nullptr, {0, 0, 99, 99}, "child", 2, NBlack, nullptr);
    flat.parent.AddChild(child);
    // The child must have its frame, and with it its rings, before the grandchild copies from it.
    // Counting out from (2, 2)-(27, 17), the left rings are at x = 1 and x = 0 and the first right
    // one at x = 28.
    child->SetFrame({5, 5, 34, 24});  // 30 x 20; rings around the inset bounds (2, 2)-(27, 17)
    auto *grandchild = new BitmapView(nullptr, {0, 0, 99, 99}, "grandchild");
    child->AddChild(grandchild);
    // The grandchild covers the whole child, so both pictures share coordinates and can be
    // compared pixel by pixel. A copy taken from the flat grandparent would show 128 where the
    // rings are.
    grandchild->SetFrame({0, 0, 29, 19});
    const platform::Bitmap *rings = child->GetBitmap();
    const platform::Bitmap *copy = grandchild->GetBitmap();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Red(copy, 1, 5), Light(140));
    EXPECT_EQ(Red(copy, 0, 5), Light(80));
    EXPECT_EQ(Red(copy, 28, 5), Dark(110));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(At(copy, x, y), At(rings, x, y)) << x << "," << y;
}

// Bevel 1 insets the 40 x 30 bounds to (1, 1)-(38, 28), so a left edge of -5 falls outside. The
// capture is declared before the view so that a report from any step of its setup is counted, and
// the counts are lower bounds because the report may repeat.
TEST(Bevel, ARectangleOutsideTheInsetBoundsIsLoggedAndTheIntersectionRinged)
{
    morva::test::LogCapture log;
    Flat128 flat;
    const Rect ring{-5, 10, 20, 12};
    auto *view = new BevelBitmapView(nullptr, {0, 0, 39, 29}, "bevel", 1, NBlack, &ring);
    flat.parent.AddChild(view);
    view->SetFrame({0, 0, 39, 29});
    EXPECT_GE(log.Count("***BBV NOT CONTAINED: bevel = 1  viewRect = 1.000000,1.000000-38.000000,28.000000  "
                        "bevelFrame = -5.000000,10.000000-20.000000,12.000000"),
              1)
        << log.Text();
    EXPECT_GE(log.Count("ASSERT! [viewRect.Contains( newBevelFrame )]"), 1) << log.Text();
    // Rings around (1, 10)-(20, 12): the left column at x = 0.
    EXPECT_EQ(Red(view->GetBitmap(), 0, 11), 177);
    EXPECT_EQ(Red(view->GetBitmap(), 21, 11), 88);
}

// A bevel view with a content child, as the panels make them.
class Framed : public BevelBitmapView {
public:
    // The base constructor runs before the content view exists, so it cannot place it. The
    // placement checked below comes from the later SetBevelFrame call.
    explicit Framed(int bevelStyle) : BevelBitmapView(nullptr, {0, 0, 39, 29}, "framed", bevelStyle, NBlack, nullptr)
    {
        m_pContentView = new View({0, 0, 9, 9}, "content");
        AddChild(m_pContentView);
    }
    View *Content() const { return m_pContentView; }
};

TEST(Bevel, TheContentViewSitsInsideTheBevel)
{
    struct Case {
        int bevel;
        Rect content;
    } cases[] = {{0, {0, 0, 39, 29}}, {1, {1, 1, 38, 28}}, {3, {3, 3, 36, 26}}, {4, {4, 4, 35, 25}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bevel);
        Flat128 flat;
        auto *view = new Framed(1);
        flat.parent.AddChild(view);
        // The view was built with style 1, so the expected insets show that the bevel passed here
        // replaces the constructor's.
        view->SetBevelFrame({0, 0, 39, 29}, c.bevel, nullptr);
        const Rect f = view->Content()->Frame();
        EXPECT_EQ(f.left, c.content.left);
        EXPECT_EQ(f.top, c.content.top);
        EXPECT_EQ(f.right, c.content.right);
        EXPECT_EQ(f.bottom, c.content.bottom);
        // Style 4 still insets the content by four pixels although it draws no rings, so the inset
        // and the rings have to be checked separately.
        if (c.bevel == 0 || c.bevel == 4) {  // no rings at all
            const platform::Bitmap *b = view->GetBitmap();
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(At(b, x, y), WordOf(MedGrey)) << x << "," << y;
        }
    }
}

// The margin is taken from right minus left, not from the pixel count. For 199 it is 4.975, cut to
// 4, giving 4 to 195; for 200 it is exactly 5, giving 5 to 195. The bottom edge passed in is
// ignored, as the height follows from the bevel.
TEST(Divider, MarginsAreTwoAndAHalfPercentTruncated)
{
    struct Case {
        float right;
        float left, newRight;
    } cases[] = {{199, 4, 195}, {200, 5, 195}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.right);
        Flat128 flat(240, 20);
        auto *divider = new DividerView(nullptr, {0, 0, 99, 10}, "divider", 2, NBlack);
        flat.parent.AddChild(divider);
        divider->SetFrame({0, 3, c.right, 10});
        const Rect f = divider->Frame();
        EXPECT_EQ(f.left, c.left);
        EXPECT_EQ(f.right, c.newRight);
        EXPECT_EQ(f.top, 3);
        EXPECT_EQ(f.bottom, 3 + 2 * 2);  // twice the bevel high
    }
}

TEST(BitmapViewDraw, NoParentPictureDrawsMidGreyAndAPictureDrawsItself)
{
    platform::view::Bitmap canvas(60, 40);
    // The canvas stays locked while its views are changed, drawn and read back, until the Unlock
    // at the end.
    ASSERT_TRUE(canvas.Lock());
    // The top view has no picture; its child starts with a red one that
    // SetFrame drops, as the parent has nothing to copy.
    auto *top = new BitmapView(nullptr, {0, 0, 59, 39}, "top", platform::view::ResizingMode::FollowLeftTop,
                               platform::view::kWillDraw);
    canvas.AddChild(top);
    auto *child = new BitmapView(Flat(10, 10, NRed), {0, 0, 9, 9}, "child", platform::view::ResizingMode::FollowLeftTop,
                                 platform::view::kWillDraw);
    top->AddChild(child);
    child->SetFrame({5, 5, 14, 14});
    EXPECT_EQ(child->GetBitmap(), nullptr);
    // The pixels are read straight after this call, so the test relies on the drawing being
    // finished when Invalidate returns.
    child->Invalidate();
    for (int y = 5; y <= 14; ++y)
        for (int x = 5; x <= 14; ++x)
            ASSERT_EQ(canvas.PixelAt(x, y), WordOf(MedGrey)) << x << "," << y;
    // A picture with a transparent pixel, drawn over: the pixel under it stays.
    platform::Bitmap *own = Flat(10, 10, NBlue);
    // With the child at (5, 5), its pixel (4, 4) lands on canvas pixel (9, 9), the one checked
    // below for not being blue.
    reinterpret_cast<PixelWord *>(own->Row(4))[4] = platform::view::kTransparentWord;
    child->SetBitmap(own);
    child->Invalidate();
    EXPECT_EQ(canvas.PixelAt(5, 5), WordOf(NBlue));
    EXPECT_NE(canvas.PixelAt(9, 9), WordOf(NBlue));
    canvas.Unlock();
}

TEST(BitmapViewOwnership, SettingTheCurrentPictureKeepsIt)
{
    BitmapView view(Flat(10, 10, NRed), {0, 0, 9, 9}, "v");
    platform::Bitmap *current = view.GetBitmap();
    // The view owns its picture and deletes the old one when given another. Passing the current
    // pointer must skip that deletion, or the view would be left holding freed memory.
    view.SetBitmap(current);
    ASSERT_EQ(view.GetBitmap(), current);
    EXPECT_EQ(At(view.GetBitmap(), 3, 3), WordOf(NRed));  // still alive (ASan)
    view.SetBitmap(Flat(10, 10, NBlue));                  // the red one is deleted here
    EXPECT_EQ(At(view.GetBitmap(), 3, 3), WordOf(NBlue));
}

TEST(BitmapViewOwnership, APictureOfTheWrongSizeIsReportedAndKept)
{
    morva::test::LogCapture log;
    BitmapView right(Flat(20, 20, NRed), {0, 0, 19, 19}, "right");
    // This check has to come before the second view is built, because both write to the same
    // capture.
    EXPECT_EQ(log.Count("ASSERT! [m_pBitmap->IsValid()"), 0) << log.Text();
    BitmapView wrong(Flat(10, 10, NRed), {0, 0, 19, 19}, "wrong");
    EXPECT_EQ(log.Count("ASSERT! [m_pBitmap->IsValid() && ( m_pBitmap->"), 1) << log.Text();
    EXPECT_NE(wrong.GetBitmap(), nullptr);
}

TEST(BitmapViewBackground, ARectangleReachingOutsideIsClippedAndFilled)
{
    BitmapView view(Flat(20, 10, NRed), {0, 0, 19, 9}, "v");
    view.SetViewColor(NBlue);
    // Pixel (x, y) of the piece is pixel (15 + x, y - 2) of the view. The picture therefore fills
    // columns 0 to 4 and rows 2 to 11 of the 10 x 14 piece, and the view colour fills the rest.
    auto piece = view.GetBackgroundBitmap({15, -2, 24, 11});
    ASSERT_NE(piece, nullptr);
    ASSERT_EQ(piece->Width(), 10);
    ASSERT_EQ(piece->Height(), 14);
    EXPECT_EQ(At(piece.get(), 0, 0), WordOf(NBlue));   // above the picture
    EXPECT_EQ(At(piece.get(), 4, 2), WordOf(NRed));    // (19, 0)
    EXPECT_EQ(At(piece.get(), 5, 2), WordOf(NBlue));   // (20, 0): right of it
    EXPECT_EQ(At(piece.get(), 0, 11), WordOf(NRed));   // (15, 9)
    EXPECT_EQ(At(piece.get(), 0, 12), WordOf(NBlue));  // below it
    // A rectangle with no pixels: the assertion and its lines, and null.
    morva::test::LogCapture log;
    // The right edge 2 lies left of the left edge 5, so the width would be 2 - 5 + 1 = -2 and no
    // picture can be made.
    EXPECT_EQ(view.GetBackgroundBitmap({5, 5, 2, 8}), nullptr);
    EXPECT_EQ(log.Count("ASSERT! [bitmap && bitmap->IsValid()]"), 1) << log.Text();
    EXPECT_EQ(log.Count("***GBB (POST): NOT VALID"), 1) << log.Text();
}

// ---- the picture functions ----

TEST(FadeBitmap, KeepsItsShareOfEachPixel)
{
    struct Case {
        const char *name;
        rgb_color colour;
        double keep;
        bool blackMask;
        int expected;  // every channel of a pixel that was 100
    } cases[] = {
        {"keep 1.0 leaves it", NWhite, 1.0, false, 100},  {"keep 0.0 takes the colour", NWhite, 0.0, false, 255},
        {"keep 0.0 toward black", NBlack, 0.0, false, 0}, {"an all-black mask leaves it", NWhite, 0.0, true, 100},
        {"white at 0.35", NWhite, 0.35, false, 165 + 35}, {"black at 0.3", NBlack, 0.3, false, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<platform::Bitmap> b(Flat(7, 3, {100, 100, 100, 255}));
        std::unique_ptr<platform::Bitmap> mask(Flat(7, 3, NBlack));
        FadeBitmap(b.get(), c.colour, c.keep, c.blackMask ? mask.get() : nullptr);
        // The last pixel of an odd-sized picture is read, so a loop that stopped short of the end
        // would show here.
        const rgb_color got = platform::view::ColorOf(At(b.get(), 6, 2));
        EXPECT_EQ(got.red, c.expected);
        EXPECT_EQ(got.green, c.expected);
        EXPECT_EQ(got.blue, c.expected);
        EXPECT_EQ(got.alpha, 255);
    }
    // A mask changes only where it is not black.
    std::unique_ptr<platform::Bitmap> b(Flat(4, 2, {100, 100, 100, 255}));
    std::unique_ptr<platform::Bitmap> mask(Flat(4, 2, NBlack));
    reinterpret_cast<PixelWord *>(mask->Row(1))[2] = WordOf(NWhite);
    // With keep 0.0 a changed pixel turns fully white, so the neighbours to the left and above
    // show at once whether the mask is read at the right row and column.
    FadeBitmap(b.get(), NWhite, 0.0, mask.get());
    EXPECT_EQ(Red(b.get(), 2, 1), 255);
    EXPECT_EQ(Red(b.get(), 1, 1), 100);
    EXPECT_EQ(Red(b.get(), 2, 0), 100);
}

TEST(FixTransparentBitmap, OnlyTheExactKeyColourTurnsTransparent)
{
    std::unique_ptr<platform::Bitmap> b(Flat(3, 1, transColor));
    // These two pixels miss the key colour by one step, in alpha and in blue, so a comparison that
    // ignored alpha or allowed a tolerance would fail.
    reinterpret_cast<PixelWord *>(b->Row(0))[1] = WordOf({119, 116, 119, 254});
    reinterpret_cast<PixelWord *>(b->Row(0))[2] = WordOf({119, 116, 118, 255});
    FixTransparentBitmap(b.get());
    EXPECT_EQ(At(b.get(), 0, 0), platform::view::kTransparentWord);
    EXPECT_EQ(At(b.get(), 1, 0), WordOf({119, 116, 119, 254}));
    EXPECT_EQ(At(b.get(), 2, 0), WordOf({119, 116, 118, 255}));
    FixTransparentBitmap(nullptr);  // nothing for no picture
}

TEST(FixScaledTransparentBitmap, CutsTheCornersRowByRow)
{
    std::unique_ptr<platform::Bitmap> b(Flat(40, 20, NRed));
    FixScaledTransparentBitmap(b.get(), false);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(At(b.get(), x, y), WordOf(NRed));
    FixScaledTransparentBitmap(b.get(), true);
    // Each entry is the number of pixels cleared at both ends of that row. Row 0 loses x 0 to 4
    // and 35 to 39, and rows 4 to 15 lose nothing.
    const int cut[20] = {5, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 5};
    for (int y = 0; y < 20; ++y) {
        SCOPED_TRACE(y);
        for (int x = 0; x < 40; ++x) {
            const bool cleared = x < cut[y] || x >= 40 - cut[y];
            EXPECT_EQ(At(b.get(), x, y) == platform::view::kTransparentWord, cleared) << x;
        }
    }
}

}  // namespace
}  // namespace views
