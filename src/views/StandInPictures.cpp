/*
 * Draws a set of pictures in memory and writes to disk those whose paths are still free. StandIns
 * pairs each folder and file name with a closure that draws and encodes one picture, so nothing is
 * drawn until WriteStandInPictures has found its path empty. Skins are computed straight into
 * pixel rows, keys, logos and the outline are drawn through a Canvas, and the splash picture uses
 * both on the same pixels. DrawStandInKey takes a key cap from the same table and drawing routine
 * without touching the disk. Only constant tables outlive a call.
 */
#include "views/StandInPictures.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "platform/view/Bitmap.h"
#include "platform/view/Picture.h"
#include "rtx/RTXDebug.h"
#include "views/BitmapView.h"
#include "views/NamedColors.h"

namespace views {

namespace fs = std::filesystem;
using platform::Point;
using platform::view::Bitmap;
using platform::view::PixelWord;
using platform::view::WordOf;

namespace {

constexpr int kSkinWidth = 1920, kSkinHeight = 1200, kSkinQuality = 90;
// Gradient lightens rows and columns 0, 64, 128 and so on, so the grid always includes the top and
// left edges.
constexpr int kGridStep = 64;   // the skins' faint grid
constexpr int kGridLight = 18;  // how far a grid line moves toward white
constexpr int kKeyWidth = 73, kKeyHeight = 59, kArmSide = 14;
constexpr int kSplashWidth = 1024, kSplashHeight = 600;
constexpr int kOutlineSide = 256;

// A picture drawn with one view of the kit over all of it.
class Canvas {
public:
    // The frame's right and bottom are inclusive coordinates, hence width - 1 and height - 1 to
    // cover every pixel. The lock is taken before the view is attached and held for the Canvas's
    // whole life, so the drawing routines need no locking of their own.
    Canvas(int width, int height) : bitmap_(width, height)
    {
        bitmap_.Lock();
        view_ = new platform::view::View({0, 0, float(width - 1), float(height - 1)}, "stand-in");
        bitmap_.AddChild(view_);
    }
    // The destructor body runs before the members are destroyed, so bitmap_ is still alive when it
    // is unlocked; it then takes the view with it.
    ~Canvas() { bitmap_.Unlock(); }
    platform::view::View *View() { return view_; }
    platform::Bitmap *Pixels() { return bitmap_.Pixels(); }
    // The constructor has no way to report a failed bitmap, so callers test this before they draw.
    bool Valid() const { return bitmap_.IsValid(); }

private:
    Bitmap bitmap_;
    platform::view::View *view_;  // owned by bitmap_
};

// A diagonal gradient from `from` (top left) to `to` (bottom right) in
// whole-number steps, one colour per diagonal, with every kGridStep-th row
// and column lightened when `grid` is set.
void Gradient(platform::Bitmap *picture, rgb_color from, rgb_color to, bool grid)
{
    const int w = picture->Width(), h = picture->Height();
    // The last diagonal has index w + h - 2, which equals span, so the bottom right corner gets
    // exactly `to`. The max avoids a division by zero for a 1 x 1 picture.
    const int span = std::max(1, w + h - 2);
    std::vector<PixelWord> diagonal(size_t(w + h - 1)), light(diagonal.size());
    for (int d = 0; d < w + h - 1; ++d) {
        // The difference is taken in int because it may be negative, and it is multiplied before
        // the division to keep precision. For a 1920 x 1200 skin span is 3118, so red going from
        // 38 to 112 is 38 + 74 * 1559 / 3118 = 75 at diagonal 1559.
        auto step = [&](uint8_t a, uint8_t b) { return uint8_t(a + (int(b) - int(a)) * d / span); };
        const rgb_color c{step(from.red, to.red), step(from.green, to.green), step(from.blue, to.blue), 255};
        diagonal[size_t(d)] = WordOf(c);
        light[size_t(d)] = WordOf(mix_color(c, NWhite, kGridLight));
    }
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<PixelWord *>(picture->Row(y));
        const std::vector<PixelWord> &colours = grid && y % kGridStep == 0 ? light : diagonal;
        // Row y starts at diagonal y; the last row reads up to index h - 1 + w - 1, the table's
        // final entry.
        std::copy(colours.begin() + y, colours.begin() + y + w, row);
        if (grid)
            for (int x = 0; x < w; x += kGridStep)
                row[x] = light[size_t(x + y)];
    }
}

// The logo mark: two rings and a bar, scaled to the picture.
void DrawMark(platform::view::View *v, int w, int h, rgb_color ring, rgb_color inner, rgb_color bar, rgb_color ground)
{
    const int cx = w * 36 / 100, cy = h / 2;
    auto disc = [&](int r, rgb_color c) {
        v->SetHighColor(c);
        v->FillEllipse({float(cx - r), float(cy - r), float(cx + r - 1), float(cy + r - 1)});
    };
    // The radius follows the height, but cx - 2 caps it so that the ring stays inside the left
    // edge of squarer pictures. The 256 x 256 outline hits that cap: 107 by height, 90 by cx. The
    // minimum of 2 keeps the rings visible in low pictures.
    const int outer = std::min(h * 42 / 100, cx - 2), thick = std::max(2, h / 14);
    disc(outer, ring);
    disc(outer - thick, ground);
    disc(outer - 2 * thick, inner);
    disc(outer - 3 * thick, ground);
    v->SetHighColor(bar);
    // The bar comes last because it starts inside the outer ring's right side and must lie over
    // it: at 79 x 59 it spans x 45 to 74, while the ring reaches x 51. It is 2 * thick rows high,
    // centred on the rings.
    v->FillRect({float(w * 58 / 100), float(cy - thick), float(w * 94 / 100), float(cy + thick - 1)});
}

bool DrawLogo(Canvas *c, int w, int h)
{
    platform::view::View *v = c->View();
    v->SetHighColor(NBlack);
    v->FillRect(v->Bounds());
    DrawMark(v, w, h, KqPurple, NWhite, KqPurple, NBlack);
    return true;
}

// A key cap in its colour on `transColor`: a lighter top edge, the down
// picture darker and one pixel lower; the corners keep the key colour out.
void DrawKey(Canvas *c, int w, int h, rgb_color colour, bool down, bool expand)
{
    platform::view::View *v = c->View();
    v->SetHighColor(transColor);
    v->FillRect(v->Bounds());
    const int d = down ? 1 : 0;
    // The floor of 2 matters for the 14 x 14 arm key, whose face is drawn with radius - 1 and so
    // still gets a radius of 1. A 73 x 59 key gets 9.
    const float radius = float(std::max(2, std::min(w, h) / 6));
    const rgb_color face = down ? mix_color(colour, NBlack, 70) : colour;
    // One pixel of transColor stays free at the left, right and top, and the bottom leaves room
    // for the shift. At 73 x 59 the cap covers rows 1 to 56 when up and 2 to 57 when down, so row
    // 58 is never painted over.
    const platform::Rect cap{1, float(1 + d), float(w - 2), float(h - 3 + d)};
    v->SetHighColor(mix_color(face, NBlack, 60));  // the cap's rim
    v->FillRoundRect(cap, radius, radius);
    v->SetHighColor(face);
    // Inset by one pixel on each side, which leaves the darker fill beneath showing as the rim.
    v->FillRoundRect({cap.left + 1, cap.top + 1, cap.right - 1, cap.bottom - 1}, radius - 1, radius - 1);
    v->SetHighColor(mix_color(face, NWhite, 110));  // the lighter top edge
    v->StrokeLine({cap.left + radius, cap.top + 1}, {cap.right - radius, cap.top + 1});
    if (expand) {  // two chevrons pointing apart
        v->SetHighColor(DarkGrey);
        const float mx = float(w / 2), my = float(h / 2 + d), s = float(h / 6);
        // Each chevron is stroked twice, the second time one pixel further out, to make it
        // thicker. At 73 x 59 in the up state the left one runs from (32, 20) through its tip (23,
        // 29) to (32, 38).
        for (float o : {0.f, 1.f}) {
            v->StrokeLine({mx - 4 - o, my - s}, {mx - 4 - s - o, my});
            v->StrokeLine({mx - 4 - s - o, my}, {mx - 4 - o, my + s});
            v->StrokeLine({mx + 4 + o, my - s}, {mx + 4 + s + o, my});
            v->StrokeLine({mx + 4 + s + o, my}, {mx + 4 + o, my + s});
        }
    }
}

void DrawSplash(Canvas *c)
{
    // The gradient overwrites every pixel, so it has to come before the mark and the title.
    Gradient(c->Pixels(), {12, 14, 40, 255}, {70, 40, 120, 255}, false);
    platform::view::View *v = c->View();
    // Passing a third of the height confines the mark to the top 200 rows: its centre is at y 100
    // and its outer radius is 84. The title's baseline lies below it at y 372.
    DrawMark(v, kSplashWidth, kSplashHeight / 3, KqPurple, NWhite, KqPurple, {12, 14, 40, 255});
    platform::view::Font title("MORVA", "Bold", 140);
    v->SetFont(title);
    v->SetHighColor(NWhite);
    // The width is measured after SetFont, since centring depends on the font in use.
    const float width = v->StringWidth("MORVA");
    v->DrawString("MORVA", Point{float(int((kSplashWidth - width) / 2)), float(kSplashHeight * 62 / 100)});
}

// The outline figure as grey levels; the indexes are the levels.
void DrawOutline(Canvas *c)
{
    platform::view::View *v = c->View();
    v->SetHighColor(NBlack);
    v->FillRect(v->Bounds());
    DrawMark(v, kOutlineSide, kOutlineSide, {255, 255, 255, 255}, {208, 208, 208, 255}, {232, 232, 232, 255}, NBlack);
}

// The key images by kind: file names, colours of the up and down caps,
// size, and whether the cap carries the expand mark.
struct KeyRow {
    const char *up, *down;
    rgb_color upColour, downColour;
    int width, height;
    bool expand;
};
// A row's position is the `kind` that DrawStandInKey accepts, so reordering or inserting rows
// changes which key a caller gets: 6 is the expand key, 7 the arm key and 8 the wide key. The
// table is built on the first call and lives until the program ends, so references to its rows
// stay valid.
const std::vector<KeyRow> &KeyRows()
{
    const rgb_color grey{150, 150, 156, 255};
    static const std::vector<KeyRow> keys = {
        {"button-greyUp.bmp", "button-greyDown.bmp", grey, grey, kKeyWidth, kKeyHeight, false},
        {"button-greenUp.bmp",
         "button-greenDown.bmp",
         {60, 200, 80, 255},
         {60, 200, 80, 255},
         kKeyWidth,
         kKeyHeight,
         false},
        {"button-redUp.bmp",
         "button-redDown.bmp",
         {220, 50, 50, 255},
         {220, 50, 50, 255},
         kKeyWidth,
         kKeyHeight,
         false},
        {"button-yellowUp.bmp",
         "button-yellowDown.bmp",
         {236, 210, 60, 255},
         {236, 210, 60, 255},
         kKeyWidth,
         kKeyHeight,
         false},
        {"button-blueUp.bmp",
         "button-blueDown.bmp",
         {60, 110, 230, 255},
         {60, 110, 230, 255},
         kKeyWidth,
         kKeyHeight,
         false},
        {"button-purpleUp.bmp", "button-purpleDown.bmp", KqPurple, KqPurple, kKeyWidth, kKeyHeight, false},
        {"expandButton-greyUp.bmp", "expandButton-greyDown.bmp", grey, grey, kKeyWidth, kKeyHeight, true},
        {"armButton-greyUp.bmp", "armButton-redDown.bmp", grey, {220, 50, 50, 255}, kArmSide, kArmSide, false},
        {"button-Wide-greyUp.bmp", "button-Wide-greyDown.bmp", grey, grey, 2 * kKeyWidth, kKeyHeight, false},
    };
    return keys;
}

// One file to be made: `write` draws and encodes it at the given path and returns false on
// failure. The closures run after StandIns has returned, so they must own what they capture.
struct StandIn {
    const char *folder;  // "Skins" or "ZGraphics"
    std::string name;
    std::function<bool(const std::string &path)> write;
};

bool WriteSkin(const std::string &path, rgb_color from, rgb_color to)
{
    auto picture = platform::Bitmap::Create(kSkinWidth, kSkinHeight, platform::ColorSpace::RGB32);
    if (!picture)
        return false;
    Gradient(picture.get(), from, to, true);
    return platform::view::WriteJpeg(*picture, kSkinQuality, path) == B_OK;
}

// `draw` runs before this returns, so the callers' inner lambdas may capture by reference.
bool WriteDrawn(const std::string &path, int w, int h, const std::function<void(Canvas *)> &draw)
{
    Canvas canvas(w, h);
    if (!canvas.Valid())
        return false;
    draw(&canvas);
    return platform::view::WriteBmp24(*canvas.Pixels(), path) == B_OK;
}

// Draws in 32-bit colour first, then turns each pixel into a palette index. DrawOutline uses pure
// greys, so the red channel alone carries the level.
bool WriteOutline(const std::string &path)
{
    Canvas canvas(kOutlineSide, kOutlineSide);
    auto indexes = platform::Bitmap::Create(kOutlineSide, kOutlineSide, platform::ColorSpace::CMAP8);
    if (!canvas.Valid() || !indexes)
        return false;
    DrawOutline(&canvas);
    for (int y = 0; y < kOutlineSide; ++y) {
        const auto *from = reinterpret_cast<const PixelWord *>(canvas.Pixels()->Row(y));
        for (int x = 0; x < kOutlineSide; ++x)
            indexes->Row(y)[x] = platform::view::ColorOf(from[x]).red;
    }
    // Greys on a rising curve (level k * k / 255): a palette picture to
    // every reader, where the plain ramp would read as a grey one.
    rgb_color grey[256];
    for (int k = 0; k < 256; ++k) {
        // The index keeps the drawn level and only the displayed grey is bent: index 208 shows as
        // 169 and 232 as 211, while 0 and 255 stay as they are.
        const uint8_t level = uint8_t(k * k / 255);
        grey[k] = {level, level, level, 255};
    }
    return platform::view::WriteBmp8(*indexes, grey, path) == B_OK;
}

std::vector<StandIn> StandIns()
{
    std::vector<StandIn> all;
    struct Skin {
        const char *name;
        rgb_color from, to;
    };
    static const Skin skins[] = {
        {"Elegant", {38, 38, 46, 255}, {112, 112, 128, 255}},
        {"Frontier", {72, 40, 18, 255}, {196, 156, 92, 255}},
        {"Midnight", {4, 8, 30, 255}, {54, 42, 116, 255}},
        {"Azure", {8, 58, 120, 255}, {120, 188, 236, 255}},
    };
    for (const Skin &skin : skins)
        all.push_back({"Skins", std::string(skin.name) + ".jpg",
                       [skin](const std::string &path) { return WriteSkin(path, skin.from, skin.to); }});
    for (const KeyRow &key : KeyRows()) {
        for (bool down : {false, true}) {
            const rgb_color colour = down ? key.downColour : key.upColour;
            // `key` is a reference, but naming it in the capture list copies the row into the
            // closure.
            all.push_back({"ZGraphics", down ? key.down : key.up, [key, colour, down](const std::string &path) {
                               return WriteDrawn(path, key.width, key.height, [&](Canvas *c) {
                                   DrawKey(c, key.width, key.height, colour, down, key.expand);
                               });
                           }});
        }
    }
    struct Logo {
        const char *name;
        int width, height;
    };
    // The braced list lives only as long as this loop, so each closure takes its Logo by value.
    for (const Logo &logo :
         {Logo{"KqLogo79x59.bmp", 79, 59}, Logo{"KqLogo123x92.bmp", 123, 92}, Logo{"KqLogo.bmp", 248, 184}})
        all.push_back({"ZGraphics", logo.name, [logo](const std::string &path) {
                           return WriteDrawn(path, logo.width, logo.height,
                                             [&](Canvas *c) { DrawLogo(c, logo.width, logo.height); });
                       }});
    all.push_back({"ZGraphics", "MORVA6Splash.bmp",
                   [](const std::string &path) { return WriteDrawn(path, kSplashWidth, kSplashHeight, DrawSplash); }});
    all.push_back({"ZGraphics", "kqoutline8.bmp", WriteOutline});
    return all;
}

}  // namespace

int WriteStandInPictures(const std::string &resources)
{
    const std::string skins = resources + "/Skins", graphics = resources + "/ZGraphics";
    std::error_code ec;
    // With an error code these calls do not throw. The result is not tested here; a missing folder
    // shows up below as pictures that can't be written.
    fs::create_directories(skins, ec);
    fs::create_directories(graphics, ec);
    int written = 0;
    for (const StandIn &picture : StandIns()) {
        const std::string path = resources + "/" + picture.folder + "/" + picture.name;
        // symlink_status: a link, even a dangling one, is the user's and stays.
        if (fs::symlink_status(path, ec).type() != fs::file_type::not_found)
            continue;
        // A failure is logged and the loop goes on, so one bad path does not cost the remaining
        // pictures.
        if (picture.write(path))
            ++written;
        else
            RTXDebug::Printf("GRFX: can't write the stand-in picture %s\n", path.c_str());
    }
    if (written > 0)
        RTXDebug::Printf("GRFX: %d stand-in pictures written into %s and %s\n", written, skins.c_str(),
                         graphics.c_str());
    return written;
}

// Also returns null when either bitmap can't be made. The caller owns the result.
std::unique_ptr<platform::Bitmap> DrawStandInKey(int kind, bool down)
{
    const std::vector<KeyRow> &keys = KeyRows();
    if (kind < 0 || size_t(kind) >= keys.size())
        return nullptr;
    const KeyRow &key = keys[size_t(kind)];
    Canvas canvas(key.width, key.height);
    if (!canvas.Valid())
        return nullptr;
    DrawKey(&canvas, key.width, key.height, down ? key.downColour : key.upColour, down, key.expand);
    auto out = platform::Bitmap::Create(key.width, key.height, platform::ColorSpace::RGB32);
    // The canvas and its pixels end with this function, so the picture is copied out. Copying row
    // by row, width * 4 bytes each, leaves the two bitmaps free to have different row lengths in
    // memory.
    if (out)
        for (int y = 0; y < key.height; ++y)
            std::copy_n(canvas.Pixels()->Row(y), size_t(key.width) * 4, out->Row(y));
    return out;
}

}  // namespace views
