// MainPageView, the layout slice: the layout table, the size class, the
// skin, the panels' rectangles, what the page draws itself and the colours.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "grafix/Grafix.h"
#include "grafix/GrafixSkins.h"
#include "platform/Folders.h"
#include "platform/view/Bitmap.h"
#include "platform/view/Window.h"
#include "rtx/RTXDebug.h"
#include "rtx/ThreadSafety.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "views/BitmapUtils.h"
#include "views/MainPageChildren.h"
#include "views/NamedColors.h"
#include "views/WaveformColors.h"

namespace views {

// clang-format off
const LayoutRow Layout[3] = {
    {21.0f, 32.0f, 8.0f, 3, 2, 52, 39, 10, 80, 20, 12, 77, 56, 109, 51, 82, 167, 80},
    {32.0f, 48.0f, 10.0f, 4, 3, 73, 59, 15, 125, 30, 19, 118, 85, 161, 77, 96, 235, 56},
    {32.0f, 48.0f, 10.0f, 4, 3, 73, 59, 15, 125, 30, 19, 118, 85, 161, 77, 96, 235, 56},
};
// clang-format on

const char *const kSupportLine = "www.example.org";

namespace {

constexpr int kSmallWidth = 1430;
constexpr int kSmallHeight = 890;
constexpr int kCustomSkin = kGrafixCustomSkin;
// The full logo's bounds (right - left, bottom - top) that the layout uses
// when the file cannot be read: those of the stand-in master (248 x 184).
constexpr float kStandInLogoWidth = 247;
constexpr float kStandInLogoHeight = 183;

// The three logo pictures, loaded once by GetSkin and shared by every page;
// freed when the page goes.
struct Logos {
    // Held by whoever uses a picture, not just while loading, so that FreeLogos cannot delete one
    // that another page is drawing or measuring.
    CheckedMutex mutex;
    std::unique_ptr<platform::Bitmap> full GUARDED_BY(mutex);
    std::unique_ptr<platform::Bitmap> small GUARDED_BY(mutex);
    std::unique_ptr<platform::Bitmap> large GUARDED_BY(mutex);
};
// Built on the first call, so it does not depend on the order in which static objects are
// initialised.
Logos &TheLogos()
{
    static Logos logos;
    return logos;
}

std::string ResourcePath(const char *folder, const std::string &file)
{
    return platform::MapPath(std::string("/boot/home/morva/resources/") + folder + "/" + file);
}

void LoadLogos()
{
    Logos &logos = TheLogos();
    CheckedLock<> g(logos.mutex);
    // Each picture is loaded only while its pointer is null, so one that failed is tried again at
    // the next GetSkin.
    if (!logos.full) {
        logos.full = LoadBitmap(ResourcePath("ZGraphics", "KqLogo.bmp").c_str(), 0);
        // The key images are prepared after every try of the full logo.
        MORVAPictureButton::InitButtons();
    }
    if (!logos.small)
        logos.small = LoadBitmap(ResourcePath("ZGraphics", "KqLogo79x59.bmp").c_str(), 0);
    if (!logos.large)
        logos.large = LoadBitmap(ResourcePath("ZGraphics", "KqLogo123x92.bmp").c_str(), 0);
}

// The number indexes GRAFIX_skinTypes unchecked; GetSkin passes only 0 to 3.
std::unique_ptr<platform::Bitmap> LoadSkinPicture(int skin)
{
    return LoadBitmap(ResourcePath("Skins", std::string(GRAFIX_skinTypes[skin]) + ".jpg").c_str(), 0);
}

// The picture composed on black: scaled into the whole frame when it is
// wider or taller, else centred at its own size.
platform::Bitmap *Compose(const platform::Bitmap &image, Rect frame)
{
    // Right and bottom belong to the rectangle, hence the 1: a frame from 0 to 1279 is 1280 pixels
    // wide.
    const int w = int(frame.right - frame.left) + 1;
    const int h = int(frame.bottom - frame.top) + 1;
    if (w < 1 || h < 1)
        return nullptr;
    platform::view::Bitmap canvas(w, h);
    if (!canvas.IsValid() || !canvas.Lock())
        return nullptr;
    auto *skinView = new View(canvas.Bounds(), "SkinView", platform::view::ResizingMode::FollowAllSides);
    canvas.AddChild(skinView);
    skinView->SetHighColor(NBlack);
    skinView->FillRect(canvas.Bounds());
    // Sizes less one, to match the inclusive bounds used for drawing.
    const int iw = image.Width() - 1, ih = image.Height() - 1;
    const int fw = w - 1, fh = h - 1;
    // One side too large is enough for scaling, and both axes are then fitted separately, so the
    // picture's proportions can change. An 800 pixel wide picture in a 1280 pixel frame that also
    // fits in height is drawn at x = (1279 - 799) / 2 = 240.
    if (iw > fw || ih > fh) {
        skinView->DrawBitmap(&image, Rect{0, 0, float(iw), float(ih)}, canvas.Bounds());
    } else {
        const float x = float((fw - iw) / 2), y = float((fh - ih) / 2);
        skinView->DrawBitmap(&image, Point{x, y});
    }
    // The canvas is local and goes with its pixels, so the result is copied into a bitmap of its
    // own. Without that bitmap the function still unlocks the canvas and returns null.
    auto out = platform::Bitmap::Create(w, h, platform::ColorSpace::RGB32);
    if (out) {
        const platform::Bitmap *pixels = canvas.Pixels();
        // Copied row by row through Row, so the two bitmaps need not have the same row length in
        // memory; an RGB32 pixel takes 4 bytes.
        for (int row = 0; row < h; ++row)
            std::memcpy(out->Row(row), pixels->Row(row), size_t(w) * 4);
    }
    canvas.Unlock();
    // Ownership leaves with the raw pointer; SetSkin passes it on to SetBitmap.
    return out.release();
}

// Cuts towards zero and does not round, so 94.48 becomes 94.
int Trunc(float v) { return int(v); }

}  // namespace

void FreeLogos()
{
    Logos &logos = TheLogos();
    CheckedLock<> g(logos.mutex);
    logos.full.reset();
    logos.small.reset();
    logos.large.reset();
}

// One side below its limit is enough for the small row. The sizes are differences of inclusive
// edges: 1440 x 900 pixels give 1439 and 899 and take row 1, while 1280 x 1024 gives 1279 and
// takes row 0.
int LayoutRowFor(Rect frame)
{
    const float w = frame.right - frame.left, h = frame.bottom - frame.top;
    return (w < kSmallWidth || h < kSmallHeight) ? 0 : 1;
}

platform::Bitmap *MainPageView::GetSkin(int skin, Rect frame)
{
    LoadLogos();
    std::unique_ptr<platform::Bitmap> image;
    if (skin == kCustomSkin) {
        RTXDebug::Printf("GetSkin: Loading custom skin '%s'\n", MORVA_grafixSkinPath);
        image = LoadBitmap(platform::MapPath(MORVA_grafixSkinPath).c_str(), 0);
        // A custom picture that does not load falls back to skin 0 in the block below.
        if (!image)
            skin = 0;
    }
    // MORVA_grafixSkin gets the number finally tried: if picture 2 cannot be read, picture 0 is
    // loaded and 0 is stored. A number that is neither the custom skin nor within 0 to 3 yields
    // null.
    if (skin >= 0 && skin <= 3) {
        image = LoadSkinPicture(skin);
        if (!image && skin != 0) {
            image = LoadSkinPicture(0);
            skin = 0;
        }
        MORVA_grafixSkin = skin;
    }
    if (!image)
        return nullptr;
    return Compose(*image, frame);
}

// A skin of -1 means the current one, and an invalid rect means the page's present frame. If
// GetSkin gives no picture, the old background and the old frame both stay.
void MainPageView::SetSkin(int skin, grafix::PageRect rect)
{
    WindowLock lock(this);
    if (skin == -1)
        skin = MORVA_grafixSkin;
    const Rect frame =
        rect.IsValid() ? Rect{float(rect.left), float(rect.top), float(rect.right), float(rect.bottom)} : Frame();
    if (platform::Bitmap *bitmap = GetSkin(skin, frame)) {
        SetBitmap(bitmap);
        SetFrame(frame);
    }
}

// Has to run before PlacePanels, which reads the key height and measures text in the two fonts set
// here.
void MainPageView::SetSizeClass(Rect frame)
{
    layoutRow = LayoutRowFor(frame);
    const LayoutRow &row = Layout[layoutRow];
    MORVAPictureButton::SetButtonSize(row.buttonWidth, row.buttonHeight);
    LabelStatusControlsView::SetControlSize(row.controlSize);
    titleFont.SetSize(row.titleFontSize);
    textFont.SetSize(float(row.meterHeight / 8));
}

void MainPageView::SetFrame(Rect frame)
{
    WindowLock lock(this);
    BitmapView::SetFrame(frame);
    SetSizeClass(frame);
    // W and H are the last coordinates inside the page, one less than its size in pixels;
    // PlacePanels measures its right and bottom margins from them.
    PlacePanels(Layout[layoutRow], Trunc(frame.right - frame.left), Trunc(frame.bottom - frame.top));
    Invalidate();
}

// The layout proper: every name is the value of the same name in the
// layout's description (m margin, b bevel, F the row's fields).
void MainPageView::PlacePanels(const LayoutRow &F, int W, int H)
{
    Children &c = *children;
    const int m = F.margin, b = F.bevel;
    auto R = [](int l, int t, int r, int bo) { return Rect{float(l), float(t), float(r), float(bo)}; };

    // Logo and the left column.
    float logoBoundsW = kStandInLogoWidth, logoBoundsH = kStandInLogoHeight;
    {
        Logos &logos = TheLogos();
        CheckedLock<> g(logos.mutex);
        if (logos.full) {
            logoBoundsW = float(logos.full->Width() - 1);
            logoBoundsH = float(logos.full->Height() - 1);
        }
    }
    const int meterRowH = 2 * b + F.meterHeight;
    const int logoH = Trunc(0.7f * float(meterRowH));
    const int logoW = Trunc(logoBoundsW * float(logoH) / logoBoundsH);
    const int inset = (meterRowH - logoH) / 2;
    const int leftColW = logoW + 2 * inset;

    // Columns.
    const int x0 = m, x1 = leftColW + m, x2 = x1 + m + 1, x3 = x2 + F.miniMeterWidth + m + 1;
    const int xR1 = W - m, xR0 = xR1 - F.rightColumnWidth, xC1 = xR0 - (2 * m + 1);
    // The left width carries the edge at x2 out to the left margin, the right one carries xC1 out
    // to the right margin. SetTracksViewWidth and TrackSelectionKeysViewWidth use these values
    // until the next layout.
    leftExpandWidth = x2 - m;
    rightExpandWidth = xR1 - xC1;
    // The present expansion is taken into account here, so a resize or a new skin keeps the sides
    // as wide as they were.
    const int xMini = expandedLeft ? x2 - leftExpandWidth : x2;
    const int xT0 = expandedLeft ? x3 - leftExpandWidth : x3;
    const int xT1 = expandedRight ? xC1 + rightExpandWidth : xC1;

    // Cursor positions.
    cursorPosCentre = (xC1 - x3) / 2;
    // The three positions count from the left edge of the area without the left widening, which is
    // why that shift is passed on separately.
    cursorPosLeft = EditKeysView::ViewWidth() + F.cursorInset;
    cursorPosRight = F.rightColumnWidth + (xC1 - x3) - 14 - TrackSelectionKeysView::ViewWidth() - F.cursorInset;
    const int cursor = MORVA_grafixCursorPos == 0   ? cursorPosLeft
                       : MORVA_grafixCursorPos == 2 ? cursorPosRight
                                                    : cursorPosCentre;
    c.log[kTracksBevel]->Note("InitCursorPosition", cursor);
    c.tracks->Tracks()->InitCursorPosition(cursor);
    if (gHorizontalZoom)
        gHorizontalZoom->CursorPosition(cursor);
    // A cursor at the left stays where it is when the left side widens.
    const int leftAdjust = expandedLeft && cursor != cursorPosLeft ? -leftExpandWidth : 0;
    // Sent even when it is 0, so that a shift from an earlier layout is cleared; only the log
    // lines depend on the value.
    c.tracks->Tracks()->AdjustCursorExpandedLeft(leftAdjust);
    c.timeline->AdjustCursorExpandedLeft(leftAdjust);
    if (leftAdjust != 0) {
        c.log[kTracksBevel]->Note("AdjustCursorExpandedLeft", leftAdjust);
        c.log[kTimelineBevel]->Note("AdjustCursorExpandedLeft", leftAdjust);
    }

    // Rows.
    const int meterNumbersH = Trunc(F.meterNumbers + 1);
    const int counterRowH = 2 * b + Trunc(F.counterInner);
    const int timelineRowH = 2 * b + F.timelineHeight;
    const int btnH = MORVAPictureButton::Height();
    // The height left over is cut to a multiple of 24, giving the 24 track rows equal whole
    // heights: 610 left over becomes 600, or 25 a row.
    int tracksH = ((H - (timelineRowH + meterRowH + meterNumbersH + counterRowH + btnH + 4 * m)) / 24) * 24;
    // Takes one pixel from each row, 600 becoming 576. As the rows are stacked from the bottom up,
    // the 24 pixels go to the gap for the counter row.
    if (H > 900)
        tracksH -= 24;
    tracksHeight = tracksH;
    const int yB1 = H - m, yB0 = yB1 - btnH;
    // Both edges count, so the - 1 leaves exactly tracksH pixels between the bevels.
    const int yT1 = yB0 - (m + 1), yT0 = yT1 - (tracksH + 2 * b - 1);
    const int yL1 = yT0 - (m + 1), yL0 = yL1 - timelineRowH;
    int yC1 = yL0 - 1;
    const int y0 = m, yM1 = meterRowH + m, yN0 = yM1 + 1, yN1 = yN0 + meterNumbersH;
    int yC0 = yN1 + 1;
    // The counter row is centred when the gap is larger than it needs, else it fills the gap. With
    // yC0 at 200, yC1 at 300 and a row of 60, it runs from 220 to 280.
    if (counterRowH < yC1 - yC0) {
        yC0 = (yC1 + yC0 - counterRowH) / 2;
        yC1 = yC0 + counterRowH;
    }

    // Zoom models.
    if (gHorizontalZoom)
        gHorizontalZoom->ViewWidth(Trunc(float(xT1 - xT0) - float(2 * b - 1) - 14));
    if (gVerticalZoom)
        gVerticalZoom->ViewHeight(tracksH);

    // The logo panel and the support line.
    logoPanel = R(x0, y0, x1, yN1);
    // The small and large logos are drawn at this rectangle's top left in their own size; only the
    // full one is scaled into it.
    logoRect = R(int(logoPanel.left) + inset, int(logoPanel.top) + inset, int(logoPanel.left) + inset + logoW,
                 int(logoPanel.top) + inset + logoH);
    supportTextOrigin = {logoPanel.left +
                             float(Trunc((logoPanel.right - logoPanel.left - textFont.StringWidth(kSupportLine)) / 2)),
                         float(yM1)};

    // The panels.
    auto place = [&](int id, Rect r) {
        // The bevel frame needs both a panel of the bevel class and the flag in kPanels; any other
        // panel gets the plain frame.
        auto *bevel = dynamic_cast<BevelBitmapView *>(c.panel[id]);
        if (bevel && kPanels[id].bevelled)
            bevel->SetBevelFrame(r, b, nullptr);
        else
            c.panel[id]->SetFrame(r);
    };
    place(kTrackNames, R(x0, yT0 + b, x1, yT1 - b));
    place(kInOutArmMiniMe, R(xMini, yT0 + b, xMini + F.miniMeterWidth, yT1 - b));
    {
        const int w = Trunc(0.45f * float(F.miniMeterWidth));
        place(kDigitalText, R(x2 - w, yL0 + b, x2 - 1, yL0 + b + F.digitalLineHeight));
    }
    place(kDigitalStatus, R(xMini, yL0 + b, xMini + F.miniMeterWidth, yL0 + b + F.digitalLineHeight));
    place(kInOutText, R(xMini + 3, yT0 + b - 1 - (F.digitalLineHeight - m), xMini + F.miniMeterWidth, yT0 + b - 1));
    place(kMetersBevel, R(x2, y0, xC1, yM1));
    place(kMeterNumbers, R(x2 + b, yN0, xC1 - b, yN1));
    place(kCurLocateBevel, R(x2, yC0, x2 + Trunc(3.6f * float(counterRowH)), yC1));
    const int counterW = Trunc(7.25f * float(counterRowH));
    const int cx = (xC1 + x2 - counterW) / 2;
    place(kCounterBevel, R(cx, yC0, cx + counterW, yC1));
    // What remains between the counter and the right column; the LCD is centred in it, over the
    // product name and the version.
    titlePanel = R(cx + counterW + 1, yC0, xR0 - 1, yC1);
    {
        const int w = Trunc(3.6f * float(counterRowH));
        const int cxs = (xR0 + int(titlePanel.left) - w) / 2;
        place(kSystemDialog, R(cxs, yC0, cxs + w, yC1));
    }
    place(kTimelineBevel, R(xT0, yL0, xT1, yL1));
    // The tracks area is laid out at its widest, then takes the part the
    // current expansion shows.
    place(kTracksBevel, R(x3 - leftExpandWidth, yT0, xC1 + rightExpandWidth, yT1));
    c.log[kTracksBevel]->Note("SetExpandableFrame", xT0, yT0, xT1, yT1);
    // Replaces the widest frame by the visible part, with the same edges as the timeline above it.
    c.tracks->SetExpandableFrame(R(xT0, yT0, xT1, yT1));
    int top = m;
    const int heights[] = {F.syncHeight, F.transportHeight, F.editHeight, F.projectHeight};
    const int stacked[] = {kSyncStatus, kTransportStatus, kEditStatus, kProjectInfo};
    for (int i = 0; i < 4; ++i) {
        place(stacked[i], R(xR0, top, xR1, top + heights[i]));
        // The extra 1 keeps neighbours from sharing a pixel line, since a rectangle includes its
        // bottom edge.
        top += heights[i] + 1;
    }
    // The list takes what the four panels above leave, down to the bottom of the tracks area.
    place(kLocateListBevel, R(xR0, top, xR1, yT1));
    place(kAudioDiskStatus, R(xR0, yB0, xR1, yB1));
    place(kSystemStatus, R(x0, yC0, x1, yC1));
    place(kDigitalClock, R(x0, yC0, x1, yC1));
    transportFrame = R(x0, yB0, xC1 - m, yB1);
    place(kTransport, transportFrame);
    // Both message panels cover the bar's expand keys at its right end and stay hidden until
    // needed.
    const int barLeft = (xC1 - m) - c.transport->ExpandButtonsWidth();
    place(kBackgroundTask, R(barLeft, yB0, xC1, yB1));
    place(kButtonMessage, R(barLeft, yB0, xC1, yB1));

    // The product name and the version.
    const float titleSize = titleFont.Size(), textSize = textFont.Size();
    // Adding 0.5 before the cut rounds to the nearest whole number. Title size 32 and text size 15
    // give a = 24 and t = 15; in a panel 100 high the title's baseline is at 24 + (100 - 41) / 2,
    // cut to 53, and the version's 17 lower at 70.
    const int a = Trunc(0.5f + 0.75f * titleSize);
    const int t = Trunc(0.5f + textSize);
    const float titleW = titlePanel.right - titlePanel.left, titleH = titlePanel.bottom - titlePanel.top;
    titleOrigin = {titlePanel.left + float(Trunc((titleW - titleFont.StringWidth("MORVA")) / 2)),
                   titlePanel.top + float(Trunc(float(a) + (titleH - float(a + t + 2)) / 2))};
    versionOrigin = {titleOrigin.x + 5, titleOrigin.y + float(t + 2)};
}

std::string MainPageView::VersionText()
{
    char text[64];
    // The short form needs all three conditions. For example, 6.1 with build 3, type character b
    // and development number 7 reads "Version 6.1.3b/07".
    if (MORVA_buildType == 5 && MORVA_buildVer == 0 && MORVA_devNum == 0) {
        std::snprintf(text, sizeof text, "Version %d.%d", int(MORVA_majorVer), int(MORVA_minorVer));
    } else {
        // Three blanks take the place of a suffix such as "/07", so the text keeps its number of
        // characters without one.
        char suffix[16] = "   ";
        if (MORVA_devNum != 0)
            std::snprintf(suffix, sizeof suffix, "/%02d", MORVA_devNum);
        std::snprintf(text, sizeof text, "Version %d.%d.%d%c%s", int(MORVA_majorVer), int(MORVA_minorVer),
                      int(MORVA_buildVer), MORVA_buildTypeChar, suffix);
    }
    return text;
}

namespace {
bool Intersects(Rect a, Rect b)
{
    // Touching edges count as overlap, because the edges belong to the rectangles.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
}  // namespace

void MainPageView::Draw(Rect update)
{
    // The background has to come first, or it would cover the logo and the text.
    BitmapView::Draw(update);
    WindowLock lock(this);
    if (Intersects(update, logoPanel)) {
        SetHighColor(labelColour);
        SetLowColor(MedGrey);
        {
            Logos &logos = TheLogos();
            CheckedLock<> g(logos.mutex);
            // When the picture for this size is not loaded the full logo is scaled instead, and
            // without that only the support line is drawn. The mutex is held until the drawing is
            // done.
            const platform::Bitmap *logo = layoutRow == 0 ? logos.small.get() : logos.large.get();
            if (logo) {
                DrawBitmap(logo, Point{logoRect.left, logoRect.top});
            } else if (logos.full) {
                const Rect all{0, 0, float(logos.full->Width() - 1), float(logos.full->Height() - 1)};
                DrawBitmap(logos.full.get(), all, logoRect);
            }
        }
        SetFont(textFont);
        DrawString(kSupportLine, supportTextOrigin);
    }
    if (Intersects(update, titlePanel)) {
        SetHighColor(labelColour);
        SetLowColor(MedGrey);
        SetFont(titleFont);
        DrawString("MORVA", titleOrigin);
        SetFont(textFont);
        DrawString(VersionText(), versionOrigin);
    }
}

void MainPageView::AllAttached()
{
    WindowLock lock(this);
    Children &c = *children;
    // The layout comes before the ShowView and the colours below, so the widths and cursor
    // positions are set by then.
    SetFrame(Frame());
    if (!MORVA_grafixPerfFlag)
        c.panel[kSystemStatus]->Hide();
    // One Hide for each panel brings its count to what a single later Show undoes.
    c.panel[kSystemDialog]->Hide();
    c.panel[kBackgroundTask]->Hide();
    c.panel[kButtonMessage]->Hide();
    debugViewShown = 0;
    tracksAreaView = 0;
    c.log[kTracksBevel]->Note("ShowView", 0);
    c.tracks->ShowView(0);
    LabelColour(MORVA_grafixLabelColour);
    WaveFormColour(MORVA_grafixWaveColour);
    // Set last: Animate returns at once until then, so no tick reaches panels that are only half
    // prepared.
    attached = true;
}

void MainPageView::LabelColour(int setting)
{
    WindowLock lock(this);
    Children &c = *children;
    // 1 is white, 2 is yellow and every other setting is black.
    labelColour = setting == 1 ? NWhite : setting == 2 ? NYellow : NBlack;
    LabelStatusControl::LabelColor(labelColour);
    for (int id : {kTrackNames, kMeterNumbers, kProjectInfo, kDigitalClock})
        c.log[id]->Note("LabelColor", int(labelColour.red), int(labelColour.green), int(labelColour.blue));
    c.trackNames->LabelColor(labelColour);
    c.meterNumbers->LabelColor(labelColour);
    c.projectInfo->LabelColor(labelColour);
    c.clock->LabelColor(labelColour);
    Redraw();
}

void MainPageView::WaveFormColour(int index)
{
    WindowLock lock(this);
    // The index selects a row of WaveformColorScheme, so anything outside 0 to 4 is dropped and
    // the present colours stay.
    if (index < 0 || index > 4)
        return;
    PanelLog &tracks = *children->log[kTracksBevel];
    for (int row = 0; row < 24; ++row) {
        tracks.Note("WaveformColors", row, index);
        Tracks()->WaveformColors(row, WaveformColorScheme[index]);
    }
    // One repaint after the loop covers all 24 rows.
    Tracks()->Invalidate();
}

// Uses the positions worked out by the last PlacePanels and maps the setting the same way. The
// setting itself is not stored here; the next layout reads MORVA_grafixCursorPos.
void MainPageView::CursorPosition(int setting)
{
    WindowLock lock(this);
    const int x = setting == 0 ? cursorPosLeft : setting == 2 ? cursorPosRight : cursorPosCentre;
    if (gHorizontalZoom)
        gHorizontalZoom->CursorPosition(x);
    children->log[kTracksBevel]->Note("CursorPosition", x);
    Tracks()->CursorPosition(x);
}

}  // namespace views
