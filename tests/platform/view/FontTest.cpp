// Fonts come from the kit's own fontconfig file and draw where they measure.
#include <gtest/gtest.h>

#include <string>

#include "platform/view/Bitmap.h"
#include "platform/view/View.h"
#include "support/Process.h"

namespace pv = platform::view;
using platform::Rect;

namespace {

// Checks font lookup, drawing and measuring against one another. Family names are resolved by the
// kit and by fontconfig's own fc-match, both from the same configuration file, and must give the
// same path. Text is then drawn on an off-screen bitmap by Drawn and its pixels are held against
// the font's width, ascent and descent. The remaining tests cover the spacing modes and the
// recorder, which logs each string in the bitmap's coordinates.
const std::string kFontsConf = std::string(MORVA_SOURCE_DIR) + "/src/platform/view/fonts.conf";

// A path without a slash comes back whole: rfind gives npos, and npos + 1 wraps to 0.
std::string Basename(const std::string &path) { return path.substr(path.rfind('/') + 1); }

TEST(Fonts, FamiliesResolveToThePinnedFilesAsFcMatchSays)
{
    struct Case {
        const char *family;
        const char *file;
    };
    const Case cases[] = {
        {"Swis721 BT", "LiberationSans-Regular.ttf"},
        {"Monospac821 BT", "DejaVuSansMono.ttf"},
        {"Bitstream Vera Sans", "Vera.ttf"},
        {"Bitstream Vera Sans Mono", "VeraMono.ttf"},
        {"MORVA", "DejaVuSans-Bold.ttf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        int status = 0;
        // The format prints the bare path with no newline, so the output can be compared with
        // FilePath as it is.
        const std::string peer = morva::test::Shell(
            "FONTCONFIG_FILE='" + kFontsConf + "' fc-match -f '%{file}' '" + std::string(c.family) + "'", &status);
        ASSERT_EQ(status, 0) << "needs fontconfig's fc-match: " << peer;
        EXPECT_EQ(Basename(peer), c.file);
        const pv::Font font(c.family, "Roman", 12);
        EXPECT_TRUE(font.Resolved());
        EXPECT_EQ(font.FilePath(), peer);
    }
    // An unknown family still gives a usable object: it measures 0, and only SetFamilyAndStyle
    // reports the error.
    pv::Font none("Webdings", "Regular", 12);
    EXPECT_FALSE(none.Resolved());
    EXPECT_EQ(none.StringWidth("abc"), 0);
    EXPECT_EQ(none.SetFamilyAndStyle("Webdings", "Regular"), B_NAME_NOT_FOUND);
}

// Draws `text` in white on black at (x, baseline) and returns the bitmap.
std::unique_ptr<pv::Bitmap> Drawn(const pv::Font &font, const std::string &text, float x, float baseline)
{
    auto bitmap = std::make_unique<pv::Bitmap>(Rect{0, 0, 119, 39});
    bitmap->Lock();
    // The view joins the bitmap before it draws, and the lock is held from there to the last call.
    auto *view = new pv::View(bitmap->Bounds(), "text");
    view->SetViewColor(pv::MakeColor(0, 0, 0));
    bitmap->AddChild(view);
    view->SetHighColor(pv::MakeColor(255, 255, 255));
    view->SetFont(font);
    view->DrawString(text, {x, baseline});
    bitmap->Unlock();
    return bitmap;
}

TEST(Fonts, InkLiesInsideTheMeasuredBoxAndEveryPixelIsOpaque)
{
    struct Case {
        const char *family;
        uint32_t flags;
    };
    const Case cases[] = {{"Swis721 BT", 0},
                          {"Swis721 BT", pv::kDisableAntialiasing},
                          {"Monospac821 BT", 0},
                          {"Bitstream Vera Sans", pv::kDisableAntialiasing},
                          {"MORVA", 0}};
    const std::string text = "MORVA 48 xoe";  // no glyph overhangs its advance
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.flags ? " aliased" : " smooth"));
        pv::Font font(c.family, "Roman", 14);
        font.SetFlags(c.flags);
        pv::FontHeight height;
        font.GetHeight(&height);
        const float x = 5, baseline = 25, width = font.StringWidth(text);
        // Guards the box checks below, which would mean little for a font that measures next to
        // nothing.
        ASSERT_GT(width, 40);
        auto bitmap = Drawn(font, text, x, baseline);
        int inked = 0;
        for (int py = 0; py < bitmap->Height(); ++py)
            for (int px = 0; px < bitmap->Width(); ++px) {
                const pv::PixelWord word = bitmap->PixelAt(px, py);
                EXPECT_EQ(word >> 24, 0xFFu) << px << "," << py;
                // Only pure black is background; the faintest grey of a smoothed edge counts as
                // ink and must lie in the box.
                if ((word & 0xFFFFFF) == 0)
                    continue;
                ++inked;
                EXPECT_GE(px, int(x));
                // The cast drops the fraction, so a pixel the box only partly covers is allowed: a
                // right edge of 95.4 admits column 95.
                EXPECT_LE(px, int(x + width));
                EXPECT_GE(py, int(baseline - height.ascent));
                EXPECT_LE(py, int(baseline + height.descent));
                if (c.flags & pv::kDisableAntialiasing) {
                    EXPECT_EQ(word, 0xFFFFFFFFu) << "only the high colour and the background";
                }
            }
        // Without this a blank bitmap would pass, as no pixel would reach the box checks.
        EXPECT_GT(inked, 50);
    }
}

TEST(Fonts, SpacingAndEscapementDelta)
{
    pv::Font font("Swis721 BT", "Roman", 13);
    const float natural = font.StringWidth("Wil l");
    font.SetSpacing(pv::Spacing::Bitmap);
    const float bitmap = font.StringWidth("Wil l");
    EXPECT_EQ(bitmap, float(int(bitmap))) << "whole-pixel advances";
    // Rounding moves each of the five advances by at most half a pixel, 2.5 in all.
    EXPECT_NEAR(bitmap, natural, 5 * 0.5f);
    font.SetSpacing(pv::Spacing::Fixed);
    EXPECT_FLOAT_EQ(font.StringWidth("iiii"), font.StringWidth("WWWW"));
    font.SetSpacing(pv::Spacing::Char);
    const pv::EscapementDelta delta{1.5f, 4};
    float widened = 0;
    (void)font.Layout("a b", &delta, &widened);
    // The two letters gain 1.5 each and the space gains 4, so the string grows by 7.
    EXPECT_FLOAT_EQ(widened, font.StringWidth("a b") + 1.5f + 4 + 1.5f);
}

TEST(Fonts, RecorderLogsTextPlaceFontAndColour)
{
    pv::Bitmap bitmap(Rect{0, 0, 99, 29});
    pv::TextRecorder recorder;
    bitmap.SetTextRecorder(&recorder);
    bitmap.Lock();
    auto *view = new pv::View(Rect{10, 5, 89, 24}, "label");
    bitmap.AddChild(view);
    view->SetFont(pv::Font("Monospac821 BT", "Roman", 11));
    view->SetHighColor(pv::MakeColor(255, 255, 0));
    view->DrawString("01:02", {3, 12});
    bitmap.Unlock();
    const auto texts = recorder.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "01:02");
    // The recorded place is in the bitmap's coordinates: the view's corner (10, 5) plus the pen at
    // (3, 12) gives (13, 17).
    EXPECT_EQ(texts[0].baseline.x, 13);
    EXPECT_EQ(texts[0].baseline.y, 17);
    EXPECT_EQ(texts[0].family, "Monospac821 BT");
    EXPECT_EQ(texts[0].size, 11);
    EXPECT_TRUE(pv::SameColor(texts[0].high, pv::MakeColor(255, 255, 0)));
}

}  // namespace
