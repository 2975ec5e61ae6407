// The main page on the unit's stand-in pictures: the size classes and the
// layout at every resolution of the facade, the skins and their fall-backs,
// the rings of the bevelled panels in the window's pixels, the page's own
// texts, and the facade's pushes reaching the page and its panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "grafix/Grafix.h"
#include "grafix/GrafixResolution.h"
#include "model/Song.h"
#include "platform/view/Picture.h"
#include "remote/Display.h"
#include "rtx/RTXQueue.h"
#include "support/MainPageUnit.h"
#include "support/WaitUntil.h"
#include "views/BitmapView.h"
#include "views/ButtonsViews.h"
#include "views/MessageViews.h"
#include "views/SMetersView.h"
#include "views/StatusControls.h"
#include "views/StatusPanels.h"

namespace views {
namespace {

using morva::test::MainPageUnit;
using platform::view::ColorOf;
using platform::view::PixelWord;
using platform::view::WordOf;

// Reads pixel x of row y by viewing the row as an array of PixelWords, one word per pixel as in
// the RGB32 bitmaps made below. There is no range check, so x and y must lie inside the bitmap.
PixelWord At(const platform::Bitmap &b, int x, int y) { return reinterpret_cast<const PixelWord *>(b.Row(y))[x]; }

// Every panel of the creation table, by name.
const char *const kPanelNames[] = {
    "TrackNamesView",      "DigitalTextView",     "DigitalStatusView",   "InOutTextView",    "InOutArmMiniMeView",
    "MetersBevelView",     "MeterNumbersView",    "CurLocateBevelView",  "CounterBevelView", "TimelineBevelView",
    "TracksBevelView",     "SyncStatusView",      "TransportStatusView", "EditStatusView",   "ProjectInfoView",
    "LocateListBevelView", "AudioDiskStatusView", "SystemStatusView",    "DigitalClockView", "SystemDialogView",
    "TransportView",       "BackgroundTaskView",  "ButtonMessageView",
};

bool Overlap(Rect a, Rect b)
{
    // A Rect's right and bottom edges belong to it, so the comparisons are `<=`. Panels covering
    // columns 0 to 9 and 10 to 19 do not overlap, since 10 <= 9 is false, while two panels that
    // share column 9 do.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Pairs placed over each other on purpose: the clock and the performance
// monitor share a place; both bars sit over the transport bar's right end.
bool MayOverlap(const std::string &a, const std::string &b)
{
    // The names must match the entries of kPanelNames exactly, since pairs are compared as text. A
    // new deliberate overlap has to be entered here, or the layout test reports it at each
    // resolution where it occurs.
    static const std::vector<std::pair<std::string, std::string>> allowed = {
        {"SystemStatusView", "DigitalClockView"},
        {"TransportView", "BackgroundTaskView"},
        {"TransportView", "ButtonMessageView"},
        {"BackgroundTaskView", "ButtonMessageView"},
    };
    // Both orders are tried, so the caller need not know which panel comes first in the creation
    // table.
    for (const auto &[x, y] : allowed)
        if ((a == x && b == y) || (a == y && b == x))
            return true;
    return false;
}

// A flat picture of w x h in the unit's home under `name`; answers the
// recorder path.
std::string WriteFlat(int w, int h, rgb_color colour, const std::string &name)
{
    auto picture = platform::Bitmap::Create(w, h, platform::ColorSpace::RGB32);
    // Filled row by row through Row(y), so nothing depends on how many bytes lie between two rows.
    for (int y = 0; y < h; ++y)
        std::fill_n(reinterpret_cast<PixelWord *>(picture->Row(y)), w, WordOf(colour));
    const std::string path = "/boot/home/" + name;
    // EXPECT rather than ASSERT, because an ASSERT contains a bare return and cannot stand in a
    // function that returns a string. The file is written at the mapped path, but the unmapped one
    // is returned, since that is the form the skin setting takes.
    EXPECT_EQ(platform::view::WriteBmp24(*picture, platform::MapPath(path)), B_OK);
    return path;
}

void UseCustomSkinPath(const std::string &path)
{
    // The path is copied, so the argument may be a temporary; one longer than the buffer is cut
    // short but still terminated. The setting is global and outlives the test that made it, which
    // is why the tests that use it set it back at their end.
    std::snprintf(MORVA_grafixSkinPath, sizeof MORVA_grafixSkinPath, "%s", path.c_str());
}

TEST(MainPageLayout, SizeClassFollowsTheFramesWidthAndHeight)
{
    // The numbers are right and bottom edges, not pixel counts: 1919 by 1199 is the frame of a
    // 1920 x 1200 screen. The cases sit on either side of the limits 1430 and 890. The second and
    // third fail one limit by a single pixel while far above the other, so both must be met for
    // row 1.
    struct Case {
        float w, h;
        int row;
    } cases[] = {{1430, 890, 1}, {1429, 1200, 0}, {1920, 889, 0}, {1919, 1199, 1}, {1023, 599, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(LayoutRowFor({0, 0, c.w, c.h}), c.row) << c.w << " x " << c.h;
}

// The expected figures hang together: the logo has the same inset on both sides, so 13 + 78 + 13
// gives the left column of 104, and 20 + 122 + 20 gives 162. Changing one of them in the layout
// means changing the others too.
TEST(MainPageLayout, TracksAreaLeftColumnAndLogoInBothRows)
{
    struct Case {
        int w, h, row, tracks, leftColumn, logoW, logoH, inset;
    } cases[] = {
        {1024, 600, 0, 384, 104, 78, 58, 13},
        {1920, 1080, 1, 744, 162, 122, 91, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        MainPageUnit unit(c.w, c.h);
        MainPageView &page = unit.Page();
        EXPECT_EQ(page.LayoutRowInUse(), c.row);
        EXPECT_EQ(page.TracksHeight(), c.tracks);
        // Height() is asked without a button at hand, yet its answer follows the layout row, so it
        // is read while this case's page is the one in use.
        EXPECT_EQ(MORVAPictureButton::Height(), c.row ? 59 : 39);
        const Rect logoPanel = page.LogoPanel(), logo = page.LogoRect();
        EXPECT_EQ(logoPanel.right - logoPanel.left, float(c.leftColumn));
        EXPECT_EQ(logo.right - logo.left, float(c.logoW));
        EXPECT_EQ(logo.bottom - logo.top, float(c.logoH));
        EXPECT_EQ(logo.left - logoPanel.left, float(c.inset));
        EXPECT_EQ(logo.top - logoPanel.top, float(c.inset));
        // The tracks area's bevel is the tracks plus two bevels high.
        const Rect tracks = page.Panel("TracksBevelView")->Frame();
        // The minus 1 comes from the inclusive edges: an area of h rows has bottom - top equal to
        // h - 1.
        EXPECT_EQ(int(tracks.bottom - tracks.top), c.tracks + 2 * Layout[c.row].bevel - 1);
    }
}

TEST(MainPageLayout, EveryResolutionPlacesThePanelsInsideAndApart)
{
    // Entries of width 0 in the table describe no screen and are passed over. Each remaining entry
    // gets a page of its own, destroyed at the end of its round before the next one is built.
    for (const grafix::Resolution &size : grafix::validGrafixResolutions) {
        if (size.width == 0)
            continue;
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        MainPageUnit unit(size.width, size.height);
        MainPageView &page = unit.Page();
        const int m = Layout[page.LayoutRowInUse()].margin;
        std::vector<std::pair<std::string, Rect>> frames;
        for (const char *name : kPanelNames) {
            BitmapView *panel = page.Panel(name);
            // A missing panel ends the whole test, not just this round, because the next line
            // would follow a null pointer.
            ASSERT_NE(panel, nullptr) << name;
            const Rect f = panel->Frame();
            // The last usable column and row are width - 1 and height - 1. The strict comparisons
            // also turn down a panel that has shrunk to a single column or row, which would
            // otherwise pass as being inside.
            EXPECT_TRUE(f.left >= 0 && f.top >= 0 && f.right <= size.width - 1 && f.bottom <= size.height - 1 &&
                        f.right > f.left && f.bottom > f.top)
                << name << " (" << f.left << "," << f.top << "," << f.right << "," << f.bottom << ")";
            frames.push_back({name, f});
        }
        // j starts behind i, so a pair is looked at once and no panel is compared with itself.
        // With the 23 names above that makes 253 pairs per resolution.
        for (size_t i = 0; i < frames.size(); ++i)
            for (size_t j = i + 1; j < frames.size(); ++j)
                if (!MayOverlap(frames[i].first, frames[j].first)) {
                    EXPECT_FALSE(Overlap(frames[i].second, frames[j].second))
                        << frames[i].first << " overlaps " << frames[j].first;
                }
        // The right-hand column, top to bottom, one pixel apart.
        const char *column[] = {"SyncStatusView", "TransportStatusView", "EditStatusView", "ProjectInfoView",
                                "LocateListBevelView"};
        EXPECT_EQ(page.Panel(column[0])->Frame().top, float(m));
        // The bottom edge is the last row a panel owns, so bottom + 1 is the very next row: the
        // panels touch without sharing a row or leaving one free.
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(page.Panel(column[i])->Frame().top, page.Panel(column[i - 1])->Frame().bottom + 1) << column[i];
        // The counter is centred between the meters' left edge and the
        // centre's right edge (to the pixel the integer halving allows).
        const Rect meters = page.Panel("MetersBevelView")->Frame();
        const Rect counter = page.Panel("CounterBevelView")->Frame();
        const float leftGap = counter.left - meters.left, rightGap = meters.right - counter.right;
        // An odd amount of room cannot be halved evenly: 101 free pixels become 50 on one side and
        // 51 on the other. A difference of one is therefore accepted, and a larger one means the
        // counter is off centre.
        EXPECT_LE(std::abs(leftGap - rightGap), 1.0f) << leftGap << " / " << rightGap;
        // The title panel, drawn by the page, lies inside the screen and
        // right of the counter.
        EXPECT_EQ(page.TitlePanel().left, counter.right + 1);
        EXPECT_LE(page.TitlePanel().right, float(size.width - 1));
    }
}

TEST(MainPageLayout, WithoutTheFullLogoTheStandInBoundsAreUsed)
{
    // Declared ahead of the unit, so it is destroyed after it and the empty home exists for as
    // long as the page does. The expected 104 and 78 are the ones the small layout gives with its
    // logo picture, so a missing file does not move the panels.
    morva::test::ScopedUnitHome home;  // a home with no pictures at all
    MainPageUnit unit(1024, 600, 0, home.Path());
    EXPECT_EQ(unit.Page().LogoPanel().right - unit.Page().LogoPanel().left, 104.0f);
    EXPECT_EQ(unit.Page().LogoRect().right - unit.Page().LogoRect().left, 78.0f);
}

TEST(MainPageSkin, AMissingOrFailingSkinFallsBackToTheFirst)
{
    morva::test::StandInHome();
    const std::string skins = morva::test::StandInHome() + "/home/morva/resources/Skins/";
    // This is a 1920 x 1200 screen. The comparison pixel by pixel further down holds only while
    // the picture has that same size, because scaling or centring would move its pixels.
    const Rect full{0, 0, 1919, 1199};
    // The decode of "Elegant" at its own size is what every fall-back shows.
    auto elegant = platform::view::ReadPictureFile(skins + "Elegant.jpg");
    ASSERT_NE(elegant, nullptr);
    MainPageUnit unit(1024, 600);  // points MORVA_ROOT at the stand-in home
    struct Case {
        const char *what;
        int skin;
        std::string custom;
    } cases[] = {
        {"skin 0", 0, ""},
        {"skin 2 missing", 2, ""},
        {"custom path missing", 99, "/boot/home/no-such-skin.jpg"},
    };
    const std::string midnight = skins + "Midnight.jpg", aside = skins + "Midnight.aside";
    ASSERT_EQ(std::rename(midnight.c_str(), aside.c_str()), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UseCustomSkinPath(c.custom);
        // Set to a value that none of the cases ends with, so finding 0 afterwards proves that
        // GetSkin wrote the fall-back into the setting.
        MORVA_grafixSkin = 3;
        // GetSkin hands its bitmap over to the caller, so the pointer is put into a unique_ptr at
        // once and is released at the end of the round.
        std::unique_ptr<platform::Bitmap> skin(MainPageView::GetSkin(c.skin, full));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(MORVA_grafixSkin, 0);
        // Two opposite corners, a point near the middle and one off both axes: a picture that was
        // shifted, mirrored or scaled would have to agree at all four to go unnoticed.
        for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1919, 1199}, {960, 600}, {13, 1107}})
            EXPECT_EQ(At(*skin, x, y), At(*elegant, x, y)) << x << "," << y;
    }
    ASSERT_EQ(std::rename(aside.c_str(), midnight.c_str()), 0);
    // A number that is no skin loads nothing and changes nothing.
    MORVA_grafixSkin = 1;
    // An unknown number differs from a skin that fails to load: there is no fall-back, the result
    // is null, and the setting keeps its 1 instead of going to 0. Callers must be ready for the
    // null.
    EXPECT_EQ(MainPageView::GetSkin(7, full), nullptr);
    EXPECT_EQ(MORVA_grafixSkin, 1);
    UseCustomSkinPath("");
}

TEST(MainPageSkin, ASmallPictureIsCentredOnBlackAndALargeOneFillsTheScreen)
{
    MainPageUnit unit(1024, 600);
    const rgb_color grey{90, 140, 200, 255};
    // On the 1024 x 600 screen the picture leaves (1024 - 800) / 2 = 112 columns on each side and
    // (600 - 400) / 2 = 100 rows above and below. It therefore covers columns 112 to 911 and rows
    // 100 to 499.
    UseCustomSkinPath(WriteFlat(800, 400, grey, "small-skin.bmp"));
    std::unique_ptr<platform::Bitmap> small(MainPageView::GetSkin(99, {0, 0, 1023, 599}));
    ASSERT_NE(small, nullptr);
    // The rows are the screen's first and last and the pair on either side of each horizontal
    // edge, 99 and 100, 499 and 500. Together with columns 111, 112, 911 and 912 they catch a
    // shift of one pixel in any direction.
    for (int y : {0, 99, 100, 499, 500, 599}) {
        const bool inside = y >= 100 && y <= 499;
        EXPECT_EQ(At(*small, 111, y), WordOf(NBlack)) << y;
        EXPECT_EQ(At(*small, 112, y), WordOf(inside ? grey : NBlack)) << y;
        EXPECT_EQ(At(*small, 911, y), WordOf(inside ? grey : NBlack)) << y;
        EXPECT_EQ(At(*small, 912, y), WordOf(NBlack)) << y;
    }
    // A larger picture with marked corners: scaled to the screen, its
    // corners land on the screen's corners.
    auto big = platform::Bitmap::Create(1500, 700, platform::ColorSpace::RGB32);
    for (int y = 0; y < 700; ++y)
        std::fill_n(reinterpret_cast<PixelWord *>(big->Row(y)), 1500, WordOf(grey));
    // The three arrays corner, at and screenAt share one index: entry i is the same corner as a
    // colour, as a place in the picture and as a place on the screen.
    const rgb_color corner[4] = {NRed, NGreen, NBlue, NYellow};
    const std::pair<int, int> at[4] = {{0, 0}, {1499, 0}, {0, 699}, {1499, 699}};
    // Each corner marked by a 4 x 4 block, which the nearest-pixel scaling
    // cannot step over.
    for (int i = 0; i < 4; ++i)
        for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx) {
                // The block grows inwards from its corner. At the left x runs 0, 1, 2, 3 and at
                // the right 1499, 1498, 1497, 1496, so no write leaves the picture. The scaling
                // takes about 1500 / 1024 = 1.46 source columns per screen column, well below the
                // 4 that are marked.
                const int x = at[i].first == 0 ? dx : at[i].first - dx;
                const int y = at[i].second == 0 ? dy : at[i].second - dy;
                reinterpret_cast<PixelWord *>(big->Row(y))[x] = WordOf(corner[i]);
            }
    // A BMP keeps the colours exactly, which the comparisons for equality need. A lossy format
    // would blur the small corner blocks.
    ASSERT_EQ(platform::view::WriteBmp24(*big, platform::MapPath("/boot/home/big-skin.bmp")), B_OK);
    UseCustomSkinPath("/boot/home/big-skin.bmp");
    MORVA_grafixSkin = 2;
    std::unique_ptr<platform::Bitmap> scaled(MainPageView::GetSkin(99, {0, 0, 1023, 599}));
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(MORVA_grafixSkin, 2) << "a custom skin that loads leaves the setting";
    const std::pair<int, int> screenAt[4] = {{0, 0}, {1023, 0}, {0, 599}, {1023, 599}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(At(*scaled, screenAt[i].first, screenAt[i].second), WordOf(corner[i])) << i;
    // A point far from the corners shows the body of the picture, so the marks have not been
    // spread and the screen is filled to its middle.
    EXPECT_EQ(At(*scaled, 512, 300), WordOf(grey));
    UseCustomSkinPath("");
}

// On a flat skin the bevelled panels show their rings at their edges: the
// outermost ring lightened on the left and bottom, darkened on the top and
// right, by the amounts of the bevel width's style; the inside is the skin.
TEST(MainPageScreen, BevelledPanelsShowTheirRingsOnAFlatSkin)
{
    // A mid-grey leaves room both ways. On white the lightened ring, and on black the darkened
    // one, could not be told from the skin.
    const rgb_color flat{100, 100, 100, 255};
    struct Case {
        int w, h;
        int outerLight, outerDark;
    } cases[] = {{1024, 600, 80, 50}, {1920, 1080, 80, 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        MainPageUnit unit(c.w, c.h);
        // The picture has exactly the screen's size, so it is neither scaled nor given a black
        // border, and each pixel outside the panels' own drawing has the flat colour.
        UseCustomSkinPath(WriteFlat(c.w, c.h, flat, "flat.bmp"));
        unit.Page().SetSkin(99, grafix::PageRect{});
        // Taken after SetSkin, so that the pixels come from drawing with the new skin.
        const platform::Bitmap &screen = unit.Pixels();
        const int b = Layout[unit.Page().LayoutRowInUse()].bevel;
        const PixelWord light = WordOf(mix_color(flat, NWhite, c.outerLight));
        const PixelWord dark = WordOf(mix_color(flat, NBlack, c.outerDark));
        for (const char *name : {"MetersBevelView", "CurLocateBevelView", "CounterBevelView", "TimelineBevelView",
                                 "TracksBevelView", "LocateListBevelView"}) {
            const Rect f = unit.Page().Panel(name)->Frame();
            const int l = int(f.left), t = int(f.top), r = int(f.right), bo = int(f.bottom);
            // The edges are probed at their midpoints because a light and a dark edge meet at some
            // of the corners, where the expected colour would be in doubt.
            const int mx = (l + r) / 2, my = (t + bo) / 2;
            EXPECT_EQ(At(screen, l, my), light) << name << " left";
            EXPECT_EQ(At(screen, mx, bo), light) << name << " bottom";
            EXPECT_EQ(At(screen, mx, t), dark) << name << " top";
            EXPECT_EQ(At(screen, r, my), dark) << name << " right";
            if (std::string(name) == "TracksBevelView") {
                // Inside the rings: the track rows' empty background.
                const PixelWord inside = At(screen, l + b, my);
                EXPECT_TRUE(inside == WordOf(BlackTrack) || inside == WordOf(BlackTrackAlt)) << name << " inside";
            } else {
                // Inside the rings: the position panels' and meters' black
                // ground.
                EXPECT_EQ(At(screen, l + b, my), WordOf(NBlack)) << name << " inside";
            }
        }
        // A plain panel shows the skin untouched.
        const Rect sync = unit.Page().Panel("SyncStatusView")->Frame();
        // Even the outermost corner pixel has the skin's colour, so this panel has neither a ring
        // nor a ground of its own.
        EXPECT_EQ(At(screen, int(sync.left), int(sync.top)), WordOf(flat));
        UseCustomSkinPath("");
    }
}

// The page's texts as the window's text recorder sees them.
struct Drawn {
    // Find's result points into this vector, so it is valid only while the Drawn object lives and
    // the vector is left alone. The tests therefore keep the object in a local variable.
    std::vector<platform::view::DrawnText> texts;
    const platform::view::DrawnText *Find(const std::string &prefix) const
    {
        // rfind with position 0 can match only at the start of the text, which makes it a test for
        // a prefix. The first match in recorded order wins, and null means that no text starts
        // that way.
        for (const auto &t : texts)
            if (t.text.rfind(prefix, 0) == 0)
                return &t;
        return nullptr;
    }
};

// Records the texts of one full redraw. The recorder goes in first, then the page is marked for
// redrawing under the window's lock, and the recorder comes out before the results are handed
// back. A change of that order would lose texts or leave the window with a recorder that is gone.
Drawn DrawPage(MainPageUnit &unit)
{
    platform::view::TextRecorder recorder;
    unit.Window().SetTextRecorder(&recorder);
    unit.Window().Lock();
    unit.Page().Invalidate();
    unit.Window().Unlock();
    // Called for its effect, not for its result: asking for the pixels gets the pending drawing
    // done while the recorder is still attached.
    unit.Pixels();
    // The recorder is a local object, so the window must let go of it before this function
    // returns.
    unit.Window().SetTextRecorder(nullptr);
    return {recorder.Texts()};
}

// Keeps the six version globals and writes them back when it goes out of scope. An ASSERT that
// fails leaves the test by a return, so the destructor runs then too and later tests see the old
// version.
struct SavedVersion {
    SavedVersion()
        : major(MORVA_majorVer), minor(MORVA_minorVer), build(MORVA_buildVer), type(MORVA_buildType),
          letter(MORVA_buildTypeChar), dev(MORVA_devNum)
    {}
    ~SavedVersion()
    {
        MORVA_majorVer = major, MORVA_minorVer = minor, MORVA_buildVer = build, MORVA_buildType = type;
        MORVA_buildTypeChar = letter, MORVA_devNum = dev;
    }
    uint32_t major, minor, build, type;
    char letter;
    int dev;
};

TEST(MainPageTexts, TitleVersionAndSupportLineInBothRows)
{
    // Must be created before the assignments below, since it stores whatever the globals hold at
    // that moment.
    SavedVersion saved;
    MORVA_majorVer = 6, MORVA_minorVer = 1, MORVA_buildVer = 0, MORVA_buildType = 5, MORVA_buildTypeChar = 'f';
    struct Case {
        int w, h, dev;
        float titleSize;
        std::string version;
    } cases[] = {
        {1024, 600, 0, 21, "Version 6.1"},
        {1920, 1080, 3, 32, "Version 6.1.0f/03"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        // The development number alone decides between the two forms here. With type 5 and build
        // 0, number 0 gives the short "6.1", while number 3 brings in the build, the letter and
        // two digits: "6.1.0f/03". It is set ahead of the page so that the page sees it from the
        // start.
        MORVA_devNum = c.dev;
        MainPageUnit unit(c.w, c.h);
        const Drawn drawn = DrawPage(unit);
        const auto *title = drawn.Find("MORVA");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->family, "MORVA");
        EXPECT_EQ(title->size, c.titleSize);
        EXPECT_EQ(title->baseline.x, unit.Page().TitleOrigin().x);
        EXPECT_EQ(title->baseline.y, unit.Page().TitleOrigin().y);
        const auto *version = drawn.Find("Version");
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text, c.version);
        EXPECT_EQ(version->baseline.x, unit.Page().VersionOrigin().x);
        EXPECT_EQ(version->family, "Bitstream Vera Sans");
        // The support line is centred under the logo, on the meter row's
        // bottom.
        const auto *support = drawn.Find(kSupportLine);
        ASSERT_NE(support, nullptr);
        const Rect logo = unit.Page().LogoPanel();
        // A font of the recorded size is made anew to measure the line, so the width used below
        // belongs to the text as it was drawn, whichever size the page chose.
        platform::view::Font text("Bitstream Vera Sans", "Roman", support->size);
        const float width = text.StringWidth(kSupportLine);
        const float leftGap = support->baseline.x - logo.left;
        const float rightGap = logo.right - (support->baseline.x + width);
        EXPECT_GE(leftGap, 0.0f) << "the line fits under the logo";
        // Centred to the whole pixel: the half of the room left, truncated.
        EXPECT_EQ(leftGap, std::floor((logo.right - logo.left - width) / 2)) << leftGap << " / " << rightGap;
        EXPECT_EQ(support->baseline.y, unit.Page().SupportTextOrigin().y);
    }
    // A build that is not a final release: the long form, three blanks.
    MORVA_devNum = 0, MORVA_buildType = 2, MORVA_buildVer = 4, MORVA_buildTypeChar = 'b';
    // The three blanks take up as many characters as the "/03" of a numbered build. A comparison
    // with trimmed text would not notice if they were dropped.
    EXPECT_EQ(MainPageView::VersionText(), "Version 6.1.4b   ");
}

TEST(MainPageTexts, LabelColourSetsTheTextsAndTheLabels)
{
    // Setting 7 comes right after yellow on purpose: black can then only be the result of the
    // call, not a leftover. An unknown setting thus behaves like 0 and is not ignored.
    MainPageUnit unit(1024, 600);
    struct Case {
        int setting;
        rgb_color colour;
    } cases[] = {{1, NWhite}, {2, NYellow}, {7, NBlack}, {0, NBlack}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        unit.Page().LabelColour(c.setting);
        const Drawn drawn = DrawPage(unit);
        ASSERT_NE(drawn.Find("MORVA"), nullptr);
        EXPECT_EQ(WordOf(drawn.Find("MORVA")->high), WordOf(c.colour));
        EXPECT_EQ(WordOf(drawn.Find("Version")->high), WordOf(c.colour));
        EXPECT_EQ(WordOf(LabelStatusControl::LabelColor()), WordOf(c.colour));
        // The log goes on growing over the cases, so its last entry is the one that belongs to the
        // colour just set.
        const auto names = unit.Page().PanelLogOf("TrackNamesView")->Calls();
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "LabelColor(" + std::to_string(c.colour.red) + "," + std::to_string(c.colour.green) +
                                    "," + std::to_string(c.colour.blue) + ")");
    }
}

TEST(MainPageTexts, WaveFormAndCursorSettings)
{
    MainPageUnit unit(1920, 1080);
    MainPageView &page = unit.Page();
    PanelLog &tracks = *page.PanelLogOf("TracksBevelView");
    // Drops what building the page has logged, so that the counts below are those of this test's
    // calls.
    tracks.Clear();
    // 5 and -1 lie outside the accepted settings on either side, and neither reaches the tracks
    // panel at all.
    page.WaveFormColour(5);
    page.WaveFormColour(-1);
    EXPECT_TRUE(tracks.Calls().empty());
    page.WaveFormColour(3);
    // One accepted setting is handed on once per track, 24 calls with the last for track 23, which
    // shows that the tracks are counted from 0.
    EXPECT_EQ(tracks.Calls().size(), 24u);
    EXPECT_EQ(tracks.Calls().back(), "WaveformColors(23,3)");
    // Settings 0 and 2 choose the two sides, 1 the centre, and an unknown value such as 7 falls
    // back to the centre.
    struct Case {
        int setting, expected;
    } cases[] = {{0, page.CursorPosLeft()},
                 {2, page.CursorPosRight()},
                 {1, page.CursorPosCentre()},
                 {7, page.CursorPosCentre()}};
    for (const Case &c : cases) {
        page.CursorPosition(c.setting);
        EXPECT_EQ(gHorizontalZoom->CursorPosition(), c.expected) << c.setting;
    }
    // If the three positions were equal, the loop above would pass whatever the setting did. These
    // two checks rule out that either side matches the centre.
    EXPECT_NE(page.CursorPosLeft(), page.CursorPosCentre());
    EXPECT_NE(page.CursorPosRight(), page.CursorPosCentre());
}

// ---- the facade's pushes ----

std::string Last(MainPageView &page, const char *panel)
{
    // An empty log gives an empty string, because back() on an empty vector is undefined. A push
    // that never arrived thus shows up as a text that does not match.
    const auto calls = page.PanelLogOf(panel)->Calls();
    return calls.empty() ? "" : calls.back();
}

TEST(MainPagePushes, TheFacadesPushesReachTheirPanels)
{
    MainPageUnit unit(1024, 600);
    MainPageView &page = unit.Page();
    // The facade finds the page through this global. If it pointed to another page, the pushes
    // below would go there and the logs read here would stay as they were.
    ASSERT_EQ(gMainPageView, static_cast<::MainPageView *>(&page));
    Grafix &g = *theGrafix;
    const std::string forty(40, 'x');
    // Some values change on the way to the panel, and the table fixes how. A fourth link value
    // other than -1 turns the third from 0 into 1. A project name loses its trailing blanks and is
    // cut to 19 characters, and a null name becomes an empty one. Macro flags 1,1 arrive as 2 and
    // 1,0 as 1.
    struct Case {
        const char *what;
        std::function<void()> push;
        const char *panel;
        std::string expected;
    } cases[] = {
        {"io", [&] { g.UpdateIOStatus(3, 2); }, "InOutArmMiniMeView", "UpdateRoutingStatus(3)"},
        {"io status", [&] { g.UpdateIOStatus(3, 2); }, "DigitalStatusView", "UpdateStatus(3,2)"},
        {"link", [&] { g.UpdateLinkStatus(1, 2, 0, -1); }, "SyncStatusView", "UpdateLinkStatus(1,2,0,-1)"},
        {"link soloed", [&] { g.UpdateLinkStatus(1, 2, 0, 4); }, "SyncStatusView", "UpdateLinkStatus(1,2,1,4)"},
        {"project, trailing blanks", [&] { g.UpdateProjectInfo(7, "Song  "); }, "ProjectInfoView",
         "ProjectName(7,Song)"},
        {"project, a long name kept to 19", [&] { g.UpdateProjectInfo(8, forty.c_str()); }, "ProjectInfoView",
         "ProjectName(8," + std::string(19, 'x') + ")"},
        {"project, no name", [&] { g.UpdateProjectInfo(9, nullptr); }, "ProjectInfoView", "ProjectName(9,)"},
        {"lcd text", [&] { g.UpdateText("LINE ONE", "LINE TWO"); }, "SystemDialogView",
         "UpdateText(LINE ONE,LINE TWO)"},
        {"lcd cursor", [&] { g.UpdateCursor(3, 1, true); }, "SystemDialogView", "UpdateCursor(3,1,1)"},
        {"macro recording", [&] { g.UpdateMacroStatus(2, 1, 1); }, "TracksBevelView", "UpdateMacroStatus(2,2)"},
        {"macro playing", [&] { g.UpdateMacroStatus(2, 1, 0); }, "TracksBevelView", "UpdateMacroStatus(2,1)"},
        {"peak hold", [&] { g.PeakHoldTime(9); }, "MetersBevelView", "PeakHoldTime(9)"},
        {"reset peaks", [&] { g.ResetPeaks(-1); }, "MetersBevelView", "ClearPeakCounts(-1)"},
        {"clock", [&] { g.ClockDisplayOnFlag(2); }, "DigitalClockView", "ClockMode(2)"},
        {"background message", [&] { g.BackgroundTaskMsg(1, const_cast<char *>("COPY")); }, "BackgroundTaskView",
         "BackgroundTaskMsg(1,COPY)"},
    };
    // The order of the table matters beyond the loop. The panels keep what they were sent last,
    // and the checks further down rely on it: "Soloing ID4", for instance, comes from the second
    // link push.
    for (const Case &c : cases) {
        c.push();
        EXPECT_EQ(Last(page, c.panel), c.expected) << c.what;
    }
    // A level goes to the meters alone (the engine's thread logs nothing).
    g.UpdatePeakLevel(5, 1234);
    EXPECT_EQ(SMetersView::Pending(5), 1234);
    // The built panels show what they were handed.
    auto *lcd = dynamic_cast<SystemDialogView *>(page.Panel("SystemDialogView"));
    ASSERT_NE(lcd, nullptr);
    EXPECT_EQ(lcd->Line1(), "LINE ONE");
    EXPECT_EQ(lcd->Line2(), "LINE TWO");
    EXPECT_TRUE(lcd->CursorOn());
    auto *digital = dynamic_cast<DigitalStatusView *>(page.Panel("DigitalStatusView"));
    ASSERT_NE(digital, nullptr);
    EXPECT_STREQ(digital->StatusText(), "S/PDIF:D");
    auto *sync = dynamic_cast<SyncStatusView *>(page.Panel("SyncStatusView"));
    ASSERT_NE(sync, nullptr);
    EXPECT_STREQ(sync->LinkText(), "Slave ID2");
    EXPECT_STREQ(sync->SoloText(), "Soloing ID4");
    auto *task = dynamic_cast<BackGroundTaskView *>(page.Panel("BackgroundTaskView"));
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(task->Message(1), "COPY");
    // The transport bar's lights: the latched CYCLE key, and the transport
    // keys once the bar shows them.
    TransportView &bar = *page.Transport();
    g.PressButton(70, true);
    EXPECT_EQ(bar.Button(TransportView::kCycle)->GetLightState(), 1);
    // The same push is sent twice, before and after the change of mode. The first must leave the
    // play light dark, so the lights seen later come from the second.
    g.UpdateTransport(1, 0, 1, 0, 1);
    EXPECT_EQ(bar.Button(TransportView::kPlay)->GetLightState(), 0) << "not in transport mode";
    // 567 brings the bar into the mode in which its transport keys are shown and lit.
    page.ChangeTransportViewMode(567);
    g.UpdateTransport(1, 0, 1, 0, 1);
    for (int key : {TransportView::kRewind, TransportView::kPlay, TransportView::kRecord})
        EXPECT_EQ(bar.Button(key)->GetLightState(), 1) << key;
    EXPECT_EQ(bar.Button(TransportView::kStop)->GetLightState(), 0);
}

TEST(MainPagePushes, TrackStatusChoosesTheMaskByPriority)
{
    MainPageUnit unit(1024, 600);
    MainPageView &page = unit.Page();
    // Each mask has a single bit of its own, so the logged hex digits tell which one was chosen:
    // 000080 can only be m7, and 000040 only m6.
    LogicalChannelMask none, m1(0x1, 0), m2(0x2, 0), m3(0x4, 0), m6(0x40, 0), m7(0x80, 0);
    // Marks the mask as not given, which is what lets the choice pass on to the next candidate.
    // The plainly constructed masks in the calls below are left as they are.
    none.MakeInvalid();
    struct Case {
        const char *what;
        LogicalChannelMask m3, m6, m7;
        int flag, mode;
        std::string meters;
    } cases[] = {
        {"m7 over m6", m3, m6, m7, 0, 2, "UpdateTrackStatus(000000:000000,000080:000000)"},
        {"m6 over m3", m3, m6, none, 1, 2, "UpdateTrackStatus(000000:000000,000040:000000)"},
        {"m3 with flag", m3, none, none, 1, 3, "UpdateTrackStatus(000000:000000,000004:000000)"},
        {"m3 without flag", m3, none, none, 0, 2, "UpdateTrackStatus(000000:000000,000004:000000)"},
        {"plain masks", none, none, none, 1, 1, "UpdateTrackStatus(000001:000000,000002:000000)"},
    };
    // The first valid mask of m7, m6 and m3 wins; it takes the second place in the meters' call
    // and the first is emptied. The flag counts only for m3, giving mode 3 instead of 2. With none
    // of the three valid, m1 and m2 pass through unchanged in mode 1.
    for (const Case &c : cases) {
        theGrafix->UpdateTrackStatus(m1, m2, c.m3, LogicalChannelMask(), LogicalChannelMask(), c.m6, c.m7, c.flag);
        EXPECT_EQ(page.TrackStatusMode(), c.mode) << c.what;
        EXPECT_EQ(Last(page, "MetersBevelView"), c.meters) << c.what;
    }
    // The selection mask overlays with value 2; an invalid one is cleared.
    theGrafix->UpdateTrackStatus(m1, m2, m3, LogicalChannelMask(), LogicalChannelMask(), none, none, 1);
    const auto calls = page.PanelLogOf("TracksBevelView")->Calls();
    ASSERT_GE(calls.size(), 2u);
    // The overlay is the last call but one, because another call to the tracks panel follows it.
    // The size is asserted first so that the index cannot wrap around below zero.
    EXPECT_EQ(calls[calls.size() - 2], "UpdateTrackStatus(000000:000000,000004:000000,2,0)");
    theGrafix->UpdateTrackStatus(m1, m2, none, LogicalChannelMask(), LogicalChannelMask(), none, none, 1);
    EXPECT_EQ(Last(page, "TracksBevelView"), "TracksUpdateTrackStatus(000000:000000,000000:000000,000000:000000)");
}

TEST(MainPagePushes, MarkStatusRedrawsTheScaleOnlyWhenChangedOrForced)
{
    MainPageUnit unit(1024, 600);
    MainPageView &page = unit.Page();
    PanelLog &list = *page.PanelLogOf("LocateListBevelView");
    // The first push only sets the points to compare with. Whatever it draws is cleared from the
    // log before counting starts.
    theGrafix->UpdateMarkStatus(100, 200, 300, 400, 500, false);
    list.Clear();
    theGrafix->UpdateMarkStatus(100, 200, 300, 400, 500, false);
    EXPECT_TRUE(list.Calls().empty()) << "unchanged points, no force";
    theGrafix->UpdateMarkStatus(100, 200, 300, 400, 500, true);
    EXPECT_EQ(list.Calls().size(), 1u) << "forced";
    // One point differs by 1, 201 instead of 200, and that alone causes a redraw without force.
    // The count of 2 includes the forced one, since the log was not cleared in between.
    theGrafix->UpdateMarkStatus(100, 201, 300, 400, 500, false);
    EXPECT_EQ(list.Calls().size(), 2u) << "changed";
    EXPECT_EQ(Last(page, "TracksBevelView"), "UpdateMarkStatus(100,201,300,400,500)");
}

TEST(MainPagePushes, SystemDialogFollowsTheArgument)
{
    MainPageUnit unit(1024, 600);
    View *lcd = unit.Page().Panel("SystemDialogView");
    EXPECT_TRUE(lcd->IsHidden());
    // Repeated values show that the argument is a state and not a toggle. They also show that
    // calls do not pile up: after two times on, a single off must hide the panel.
    for (bool on : {true, true, false, false, true}) {
        theGrafix->ShowSystemDialog(on);
        EXPECT_EQ(lcd->IsHidden(), !on);
    }
}

TEST(MainPagePushes, BackgroundBarAndHintsOverTheTransportBar)
{
    MainPageUnit unit(1024, 600);
    MainPageView &page = unit.Page();
    View *bar = page.Panel("BackgroundTaskView");
    TransportView *transport = page.Transport();
    ASSERT_EQ(static_cast<View *>(transport), page.Panel("TransportView"));
    // The full width is noted before the background bar comes up, since showing it shortens the
    // transport bar. It is needed again below to prove that the width returns.
    const float full = page.TransportFrame().right - page.TransportFrame().left;
    theGrafix->BackgroundTaskLCDOnFlag(1);
    // The second, identical call is deliberate. Hides are counted, so hiding the expand key twice
    // would leave it hidden after one show; the count must stay at 1.
    theGrafix->BackgroundTaskLCDOnFlag(1);
    EXPECT_FALSE(bar->IsHidden());
    EXPECT_TRUE(transport->BackgroundTaskVisible());
    EXPECT_EQ(transport->Button(TransportView::kExpandLeft)->HideCount(), 1);
    EXPECT_LT(transport->Frame().right - transport->Frame().left, full);
    EXPECT_LE(transport->Frame().right, bar->Frame().left) << "the bar sits right of the shortened transport bar";
    theGrafix->BackgroundTaskMsg(0, const_cast<char *>("Copying file 1 of 4"));
    theGrafix->BackgroundTaskMsg(1, const_cast<char *>("TAKE01.WAV"));
    theGrafix->BackgroundTaskPercent(40);
    auto *task = dynamic_cast<BackGroundTaskView *>(bar);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->ProgressBar()->Progress(), 0.0) << "the bar moves on the tick";
    // The percentage is merely stored when it is pushed. One tick carries it to the bar, as a
    // fraction: 40 becomes 0.4.
    page.Animate(nullptr);
    EXPECT_DOUBLE_EQ(task->ProgressBar()->Progress(), 0.4);
    // A single off undoes the two on calls: both lines, the percentage, the bar's width and the
    // hidden key all go back to where they were.
    theGrafix->BackgroundTaskLCDOnFlag(0);
    EXPECT_STREQ(task->Message(0), "") << "hiding empties both lines";
    EXPECT_STREQ(task->Message(1), "");
    EXPECT_TRUE(bar->IsHidden());
    EXPECT_EQ(theGrafix->BackgroundTaskPercent(), 0);
    const auto calls = page.PanelLogOf("BackgroundTaskView")->Calls();
    // The log is searched rather than read at its end, so the test does not depend on the order in
    // which the two lines are emptied.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "BackgroundTaskMsg(0,)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "BackgroundTaskMsg(1,)"), calls.end());
    EXPECT_EQ(transport->Frame().right - transport->Frame().left, full);
    EXPECT_FALSE(transport->BackgroundTaskVisible());
    EXPECT_EQ(transport->Button(TransportView::kExpandLeft)->HideCount(), 0);

    // The swipe hints: up for 90 ticks, down at once for a state 0 to 3.
    View *hint = page.Panel("ButtonMessageView");
    theGrafix->ChangeTransportViewState(4);
    EXPECT_FALSE(hint->IsHidden());
    EXPECT_EQ(page.ButtonMessageCountdown(), 90);
    EXPECT_EQ(Last(page, "ButtonMessageView"), "ButtonMessage(1,Swipe track view to shuttle!)");
    EXPECT_STREQ(dynamic_cast<TouchButtonMessageView *>(hint)->Message(1), "Swipe track view to shuttle!");
    theGrafix->ChangeTransportViewState(2);
    EXPECT_TRUE(hint->IsHidden());
    EXPECT_EQ(page.ButtonMessageCountdown(), 0);
    theGrafix->ChangeTransportViewState(5);
    EXPECT_EQ(Last(page, "ButtonMessageView"), "ButtonMessage(1,Swipe track view to jog!)");
    // 89 ticks take the countdown from 90 to 1, so the hint must still be up. The next tick brings
    // it to 0 and hides it, which pins the time to the exact tick.
    for (int tick = 0; tick < 89; ++tick)
        page.Animate(nullptr);
    EXPECT_FALSE(hint->IsHidden());
    page.Animate(nullptr);
    EXPECT_TRUE(hint->IsHidden()) << "the 90th tick takes the hint down";
}

// Pushes from several threads while the window's own thread draws: each
// operation holds the window's lock, so the sanitizers see no race.
TEST(MainPageThreads, PushesFromSeveralThreadsWhileTheWindowDraws)
{
    MainPageUnit unit(1024, 600);
    // From here on the window draws on its own thread, so this thread too must take the lock
    // before it looks at the page's state.
    unit.window->Show();
    std::vector<std::thread> pushers;
    // t is captured by value because the loop goes on changing it while the threads already run.
    // It also varies the pushes: with t added to i, threads 0 and 1 ask for opposite states of the
    // background bar in the same round.
    for (int t = 0; t < 3; ++t)
        pushers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                theGrafix->UpdateTransport(i & 1, 0, t, 0, 0);
                theGrafix->BackgroundTaskLCDOnFlag((i + t) & 1);
                theGrafix->ChangeTransportViewState(i % 6);
                theGrafix->ShowSystemDialog(i & 2);
                theGrafix->UpdatePeakLevel(t, i);
                // The label colour changes four times per thread, at i = 0, 50, 100 and 150, with
                // the settings 0, 2, 1 and 0.
                if (i % 50 == 0)
                    theGrafix->LabelColour(i % 3);
                theGrafix->FlashFlag(i & 1, i & 2, i & 4);
            }
        });
    int ticks = 0;
    // This thread ticks the page at the same time, so the countdown and the progress move while
    // the pushers show and hide the panels.
    for (int i = 0; i < 100; ++i)
        unit.Page().Animate(&ticks);
    // The pushers have to be finished before the end state is read, or it could still change
    // between two checks.
    for (std::thread &pusher : pushers)
        pusher.join();
    unit.Window().Lock();
    // Which push came last depends on the scheduling, so no fixed state can be expected. What must
    // hold is that the panel agrees with the flag the facade keeps.
    const bool barShown = theGrafix->BackgroundTaskLCDOnFlag() != 0;
    EXPECT_EQ(unit.Page().Panel("BackgroundTaskView")->IsHidden(), !barShown);
    // Hides and shows must have stayed paired through all the switching. A second hide without a
    // show between them would leave a count of 2 and a key that does not come back.
    for (int key = 0; key < kTransportButtons; ++key)
        EXPECT_LE(unit.Page().Transport()->Button(key)->HideCount(), 1) << key;
    unit.Window().Unlock();
}

TEST(MainPagePushes, APushAfterThePageIsGoneDoesNothing)
{
    {
        // The inner block ends the unit's life before the checks below, which need the page to be
        // destroyed already.
        MainPageUnit unit(1024, 600);
        EXPECT_NE(gMainPageView, nullptr);
    }
    EXPECT_EQ(gMainPageView, nullptr);
    EXPECT_EQ(gHorizontalZoom, nullptr);
    // The facade outlives the page, so it has to test the global pointer before it passes a push
    // on. Without that test these two calls would go through a null pointer.
    theGrafix->UpdateTransport(1, 1, 1, 1, 1);
    theGrafix->UpdateProjectInfo(1, "gone");
    EXPECT_EQ(theGrafix->BackgroundTaskLCDOnFlag(), 0);
}

}  // namespace
}  // namespace views

// ---- the locate list's lines, edit keys and the logo ----

namespace views {
namespace {

TEST(MainPagePoints, LocateListLines)
{
    const std::string forty = "0123456789012345678901234567890123456789";
    // Three kinds of entry are covered: ids 113 and 114 with a negative type give a numbered IN or
    // OUT line, an id of 0 or more with type 0 shows its name, and a negative id gives a fixed
    // line whatever the name. Names lose trailing blanks and are cut to 30 characters.
    struct Case {
        int id, type;
        const char *name;
        std::string line;
    } cases[] = {
        {113, -1, "", "IN 07"},      {114, -2, "", "OUT 07"},
        {3, 0, "Verse   ", "Verse"}, {4, 0, forty.c_str(), forty.substr(0, 30)},
        {-1, 0, "ignored", "IN"},    {-4, 0, "ignored", "ORIG TIME"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocatePointText(c.id, c.type, c.name), c.line) << c.id << "/" << c.type;
}

// The key events the page queued to the dialog manager, as "press 79",
// "release 79", ...
std::vector<std::string> Queued(DialogManager &manager)
{
    std::vector<std::string> events;
    RTXMessage m;
    // Reads until nothing more is received and so leaves the queue empty. A check therefore sees
    // just the events since the last call, and an event left over from one case cannot slip into
    // the next.
    while (RTXQueue::ReceiveCTMessage(manager.Queue(), manager.TimerQueue(), m, -1) == 0)
        events.push_back(std::string(m.half[0] == DialogManager::kPress ? "press " : "release ") +
                         std::to_string(m.half[1]));
    return events;
}

TEST(MainPageEditKeys, EachKeyTapsItsFrontPanelKeyWithAndWithoutShift)
{
    MainPageUnit unit(1024, 600);
    MainPageView &page = unit.Page();
    // Neither object is handed to the page here, yet the page's answer to SHIFT depends on the
    // display's light and its key events arrive in the manager's queue. Both must therefore live
    // until the end of the test.
    Display display(nullptr);
    DialogManager manager;
    // Most keys change their meaning with SHIFT, while 585 and 586 send the same key either way.
    // Code 581 with SHIFT is the one case that leaves the track selection keys hidden.
    struct Case {
        int code;
        bool shift;
        int key;
        bool selectionKeys;
    } cases[] = {
        {580, false, 79, true}, {580, true, 78, true},  {581, false, 80, true},  {581, true, 95, false},
        {582, false, 75, true}, {582, true, 390, true}, {583, false, 81, true},  {583, true, 76, true},
        {584, false, 77, true}, {584, true, 445, true}, {585, false, 517, true}, {585, true, 517, true},
        {586, false, 74, true}, {586, true, 74, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.shift ? " with SHIFT" : ""));
        // SHIFT is not an argument of the key press. The page takes it from the light of the SHIFT
        // key, so the light must be set beforehand.
        display.Led()->ButtonLight(panelkey::kShift, c.shift ? 1 : 0);
        // Without this reset the edit of the case before would still count as open, and the page
        // would tap CANCEL ahead of the expected key.
        page.EditSelected(false);
        page.EditKeyPressed(c.code);
        const std::string key = std::to_string(c.key);
        EXPECT_EQ(Queued(manager), (std::vector<std::string>{"press " + key, "release " + key}));
        EXPECT_TRUE(page.EditSelected());
        EXPECT_EQ(page.TrackSelectionKeysShown(), c.selectionKeys);
    }
    // A second edit key while the first edit is open: CANCEL first.
    display.Led()->ButtonLight(panelkey::kShift, 0);
    // The last case of the loop left its edit open, which is what brings in the CANCEL, 102,
    // before the 79 of the new key. An edit counts as open as long as EditSelected() is true.
    page.EditKeyPressed(580);
    EXPECT_EQ(Queued(manager), (std::vector<std::string>{"press 102", "release 102", "press 79", "release 79"}));
    // A code that is no edit key taps nothing more than that CANCEL.
    page.EditKeyPressed(600);
    EXPECT_EQ(Queued(manager), (std::vector<std::string>{"press 102", "release 102"}));
    EXPECT_FALSE(page.TrackSelectionKeysShown());
}

TEST(MainPageEditKeys, EditKeyTogglesEditModeAndCancelLeavesIt)
{
    MainPageUnit unit(1024, 600);
    MainPageView &page = unit.Page();
    // The call without an argument toggles the mode and returns the state from before, so the
    // first call answers false although edit mode is on afterwards.
    EXPECT_FALSE(page.EditKeyPressed()) << "was off";
    EXPECT_TRUE(page.TransportEditMode());
    EXPECT_TRUE(page.Transport()->EditMode());
    EXPECT_EQ(page.Transport()->Button(TransportView::kEdit)->GetLightState(), 1);
    // Shown by hand so that the CANCEL below has something to take down besides the edit mode.
    page.ShowTrackSelectionKeys(true);
    page.PressButton(102);  // CANCEL
    EXPECT_FALSE(page.TransportEditMode());
    EXPECT_FALSE(page.TrackSelectionKeysShown());
    // ENTER and MENU clear the edit choice.
    page.EditSelected(true);
    page.PressButton(99);
    EXPECT_FALSE(page.EditSelected());
    // Back to the root dialog: edit mode stays while an edit key was used.
    page.EditKeyPressed();
    page.EditSelected(true);
    page.OutToMainDialog();
    EXPECT_TRUE(page.TransportEditMode());
    page.EditSelected(false);
    page.OutToMainDialog();
    EXPECT_FALSE(page.TransportEditMode());
}

TEST(MainPageEditKeys, TheLockKeyOnALockedScreenOpensTheAlertOnly)
{
    MainPageUnit unit(1024, 600);
    PanelLog &tracks = *unit.Page().PanelLogOf("TracksBevelView");
    unit.window->TouchscreenLock(1);
    // Cleared after locking, so that anything in the log afterwards comes from the key press
    // itself.
    tracks.Clear();
    unit.Page().PressButton(598);
    EXPECT_EQ(unit.window->LockedAlerts(), 1);
    EXPECT_TRUE(tracks.Calls().empty());
    unit.window->TouchscreenLock(0);
    // The same key on the unlocked screen takes the other path: it reaches the tracks panel, and
    // the count of alerts stays at 1.
    unit.Page().PressButton(598);
    EXPECT_EQ(unit.window->LockedAlerts(), 1);
    const auto calls = tracks.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "PressButton(598)"), calls.end());
}

// A click on the logo posts the about page's command to the window, the
// closing one while the about page shows; clicks elsewhere post nothing.
class CommandWindow : public platform::view::Window {
public:
    CommandWindow() : Window({0, 0, 1023, 599}, "MORVA 6") {}
    // Tells the test that the window is being destroyed, since the pointer may not be used to find
    // out. This body runs before the destructor of the Window part, so at that moment the window's
    // views still exist.
    ~CommandWindow() override { gone.set_value(); }
    void MessageReceived(platform::Message *message) override
    {
        // Messages arrive on the window's thread while the test reads from its own, so both sides
        // take the mutex.
        std::lock_guard<std::mutex> g(mutex);
        seen.push_back(message->what);
    }
    std::vector<uint32_t> Seen()
    {
        std::lock_guard<std::mutex> g(mutex);
        // Returns a copy made under the mutex; a reference would be read after the lock is
        // released.
        return seen;
    }
    std::promise<void> gone;

private:
    std::mutex mutex;
    std::vector<uint32_t> seen;  // guarded by mutex
};

TEST(MainPageLogo, AClickOnTheLogoPostsTheAboutCommands)
{
    const char *saved = std::getenv("MORVA_ROOT");
    // The value is copied because the pointer from getenv may become invalid once setenv changes
    // the same variable. Afterwards the pointer serves only to tell a variable that was set from
    // one that was not.
    const std::string old = saved ? saved : "";
    setenv("MORVA_ROOT", morva::test::StandInHome().c_str(), 1);
    Grafix::Create(0);
    // Not owned by a smart pointer: the window is destroyed in the course of Quit(), and a second
    // delete would follow otherwise.
    auto *window = new CommandWindow;
    // Fetched while the window certainly exists. The future keeps its own hold on the shared
    // state, so waiting on it stays valid after the promise has gone with the window.
    auto gone = window->gone.get_future();
    auto *page = new MainPageView({0, 0, 1023, 599}, nullptr);
    window->Lock();
    window->AddChild(page);
    // Lays out the panels, which the test does by hand under the lock; the logo's place is read
    // afterwards.
    page->AllAttached();
    const Rect logo = page->LogoPanel();
    page->MouseDown({logo.left + 2, logo.bottom - 2});
    page->MouseDown({logo.right + 5, logo.top + 2});  // outside the logo
    // Switches to the about page, so that the same click now asks to close it: 564 instead of 563.
    page->TracksAreaView(MainPageView::kAboutView);
    page->MouseDown({logo.left + 2, logo.top + 2});
    window->Unlock();
    window->Show();
    // The commands are handled on the window's thread, so the test waits for two of them. The
    // comparison of the whole list then checks their order, and a command from the click outside
    // the logo would stand between them.
    EXPECT_TRUE(morva::test::WaitUntil([&] { return window->Seen().size() >= 2; }));
    EXPECT_EQ(window->Seen(), (std::vector<uint32_t>{563, 564}));
    window->Quit();
    gone.wait();
    // The window's base part deletes the page after the probe's destructor.
    EXPECT_TRUE(morva::test::WaitUntil([] { return gMainPageView == nullptr; }));
    if (saved)
        setenv("MORVA_ROOT", old.c_str(), 1);
    else
        unsetenv("MORVA_ROOT");
}

// Ticks before the panels are laid out take no lock: one from another
// thread returns while the test holds the window's lock, and counts nothing.
TEST(MainPageTickUnattached, TicksBeforeAllAttachedTakeNoLock)
{
    const char *saved = std::getenv("MORVA_ROOT");
    const std::string old = saved ? saved : "";
    setenv("MORVA_ROOT", morva::test::StandInHome().c_str(), 1);
    Grafix::Create(0);
    auto *window = new CommandWindow;
    auto gone = window->gone.get_future();
    auto *page = new MainPageView({0, 0, 1023, 599}, nullptr);
    window->Lock();
    window->AddChild(page);
    // Written by the animator thread and polled by this one, hence atomic.
    std::atomic<bool> returned{false};
    std::thread animator([&] {
        theGrafix->Animate();
        returned = true;
    });
    // Polled rather than joined: if the tick did want the lock, a join here would wait for ever,
    // as this thread holds it. The poll fails instead, and the unlock below lets the animator
    // finish.
    EXPECT_TRUE(morva::test::WaitUntil([&] { return returned.load(); }));
    EXPECT_EQ(page->TickCount(), 0);
    window->Unlock();
    animator.join();
    window->Lock();
    page->AllAttached();
    window->Unlock();
    // With the panels laid out the tick does count. The total of 1 also confirms that the early
    // tick was dropped and not saved up.
    theGrafix->Animate();
    EXPECT_EQ(page->TickCount(), 1);
    window->Show();
    window->Quit();
    gone.wait();
    EXPECT_TRUE(morva::test::WaitUntil([] { return gMainPageView == nullptr; }));
    if (saved)
        setenv("MORVA_ROOT", old.c_str(), 1);
    else
        unsetenv("MORVA_ROOT");
}

}  // namespace
}  // namespace views
