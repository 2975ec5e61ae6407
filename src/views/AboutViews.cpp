/*
 * Draws two pages by hand, laying text out in columns whose widths are measured from the fonts at
 * every Draw. ConfigView's data comes from its own thread: Animate sets a flag, Run sees it and
 * calls Gather, and Draw works from a copy of the result. The mutex of the page guards the flags,
 * the copy and the window pointer shared by the two threads. AboutView has no thread, but its Draw
 * also places the tap area that MouseDown tests, so the area follows the text. The tap state is
 * file-wide and has a mutex of its own.
 */
#include "views/AboutViews.h"

#include <algorithm>
#include <cstring>

#include "file/FileSystem.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/view/Window.h"
#include "settings/Options.h"
#include "views/BitmapUtils.h"
#include "views/NamedColors.h"

namespace views {

namespace {
constexpr int32_t kYellow = kYellowKey, kPlain = kPlainButton;
// Letter spacing of both pages: 0.7 pixel after every character but a blank.
constexpr platform::view::EscapementDelta kSpacing{0.7f, 0};

Rect KeyAt(float x, float y, int w, int h) { return {x, y, x + float(w), y + float(h)}; }

std::string Resource(const char *file)
{
    return platform::MapPath(std::string("/boot/home/morva/resources/ZGraphics/") + file);
}

// A picture of the unit's resources, darkened to `keep` of itself; null
// when it cannot be had (the page is drawn on plain black then).
std::unique_ptr<platform::Bitmap> Darkened(const char *file, double keep)
{
    std::unique_ptr<platform::Bitmap> bitmap = LoadBitmap(Resource(file).c_str(), 0);
    if (!bitmap || !HasRgbPixels(bitmap.get()))
        return nullptr;
    FadeBitmap(bitmap.get(), NBlack, keep, nullptr);
    return bitmap;
}

// Measures the text without kSpacing, which is handed only to DrawString. Where columns are sized
// from real lines, AboutView::Draw adds an allowance for the spacing itself.
float Width(const platform::view::Font &font, const std::string &text) { return font.StringWidth(text); }

// ---- the maker's texts: the project's own placeholders ----
constexpr const char *kMakerName = "Kq Recording Systems (Example) Ltd";
constexpr const char *kProducts[] = {"Makers of multitrack hard disk recorders", "and audio interchange tools"};
// The first line sets the width of the page's first column, so a longer line further down would
// run towards the telephone column.
constexpr const char *kDescription[] = {
    "Kq designs and builds dedicated recorders", "for music, film and broadcast work,",
    "with the reliability of tape machines",     "and the speed of random access editing.",
    "Founded by engineers, for engineers.",
};
// AboutView::Draw places the tap area from the first word of the second line and counts back two
// line heights from the last line. Changing the number of lines or that word moves the area.
constexpr const char *kMission[] = {"Our mission is simple: record every", "take safely, play it back exactly,",
                                    "and never get in the way of the music."};
// The telephone lines: groups separated by empty lines.
constexpr const char *kTelephone[] = {"Main Office:", "+00 000 000 0000", "", "Support Line:", "+00 000 000 0001", "",
                                      "Sales Line:",  "+00 000 000 0002"};
constexpr const char *kWebSite = "www.example.org";
constexpr const char *kSupport[] = {"support@example.org", "help.example.com"};
constexpr const char *kSales = "sales@example.org";
constexpr const char *kAddress[] = {"1 Example Street", "Example Town EX0 0XX", "Nowhere"};
}  // namespace

// clang-format off
const MORVAButtonType about_buttons[kAboutKeys] = {
    {kYellow, 1, "Manual", "", 596, "MANUAL", 0, 14, kPlain},
    {kYellow, 2, "Release", "Notes", 597, "REL_NOTES", 0, 14, kPlain},
    {kYellow, 2, "Debug", "Log", 556, "SHOW_DEBUG", 0, 14, kPlain},
    {kYellow, 2, "Lock", "Touch", 598, "LOCK_TOUCH", 0, 14, kPlain},
    {kYellow, 1, "Expert", "", 565, "SHOW_DIAG", 0, 14, kPlain},
    {kYellow, 1, "Main", "", 557, "SHOW_CONTROLS", 0, 15, kPlain},
};
// clang-format on

// ---- ConfigView ----

ConfigView::ConfigView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonToolsView(bitmap, frame, name)
{
    SetViewColor(platform::view::kTransparentColor);
    SetLowColor(platform::view::kTransparentColor);
    returnKey = MORVAPictureButton::CreateButton(buttonRect, return_buttons[0]);
    AddChild(returnKey);
    splashBitmap = Darkened("MORVA6Splash.bmp", 0.3);
    buttonCount = 1;
    // The page has a single key, so the member itself serves as an array of one.
    buttons = &returnKey;
    SetLowColor(NBlack);
    SetHighColor(NWhite);
    // Started last, when the key and the picture are in place. The thread sleeps until the first
    // Animate, so a page that is never shown gathers nothing.
    gatherer = std::thread([this] { Run(); });
}

// Stops the thread before the members it uses go away. The flag is set under the mutex so that Run
// cannot miss it between testing and sleeping. The join comes after the lock is released, because
// Run needs the mutex to see the flag; it waits for a Gather in progress to finish.
ConfigView::~ConfigView()
{
    {
        std::lock_guard<std::mutex> g(mutex);
        stopping = true;
        window = nullptr;
    }
    wake.notify_all();
    gatherer.join();
}

// Run reads the pointer on its own thread, hence the lock. While it is null, copies are still
// gathered but no redraw is posted.
void ConfigView::AttachedToWindow()
{
    std::lock_guard<std::mutex> g(mutex);
    window = OwnerWindow();
}

void ConfigView::Animate(int phase)
{
    {
        std::lock_guard<std::mutex> g(mutex);
        // A flag, not a count: ticks that come during a gather or the pause after it merge into
        // one further copy.
        wanted = true;
    }
    wake.notify_all();
    CommonToolsView::Animate(phase);
}

void ConfigView::Gather()
{
    // The slow part runs without the mutex, so Draw waits at most for the move below.
    ScreenSystemConfig fresh = Peers().SystemConfig();
    std::lock_guard<std::mutex> g(mutex);
    config = std::move(fresh);
}

// The page's thread: a copy when the tick asks, at most one a second, and
// a redraw posted for it.
void ConfigView::Run()
{
    std::unique_lock<std::mutex> g(mutex);
    for (;;) {
        wake.wait(g, [this] { return stopping || wanted; });
        if (stopping)
            return;
        // Cleared before gathering, so a tick that arrives meanwhile asks for another copy instead
        // of being lost.
        wanted = false;
        // Gather locks the same mutex, which is not recursive; calling it with the lock held would
        // deadlock.
        g.unlock();
        Gather();
        g.lock();
        // Posted with the mutex held, so the destructor cannot clear the pointer between the test
        // and the call.
        if (window)
            (void)window->PostMessage(kConfigGatheredMessage);
        // Only stopping ends this pause early. A tick wakes the thread too, but the predicate
        // sends it back to sleep; the wish stays in wanted and is met once the second is over.
        if (wake.wait_for(g, std::chrono::seconds(1), [this] { return stopping; }))
            return;
    }
}

void ConfigView::SetFrame(Rect frame)
{
    CommonToolsView::SetFrame(frame);
    returnKey->SetFrame(KeyAt(cornerPoint.x, cornerPoint.y, buttonWidth, buttonHeight));
}

void ConfigView::Draw(Rect update)
{
    CommonToolsView::Draw(update);
    ScreenSystemConfig c;
    {
        std::lock_guard<std::mutex> g(mutex);
        // Copied so that the drawing below runs without the mutex and takes its entries and disks
        // from the same gather.
        c = config;
    }
    const auto &entries = c.entries;
    SetHighColor(NBlack);
    FillRect(contentRect);
    SetHighColor(NWhite);
    const float cw = contentRect.right - contentRect.left, ch = contentRect.bottom - contentRect.top;
    if (splashBitmap) {
        // Extents are the last pixel's coordinate, not the count: a picture 101 pixels wide spans
        // 0 to 100.
        const float bw = float(splashBitmap->Width() - 1), bh = float(splashBitmap->Height() - 1);
        DrawBitmap(splashBitmap.get(), Point{(cw - bw) / 2, (ch - bh) / 2});
    }
    const platform::view::Font &text = pageTextFont;
    auto entryValue = [&](size_t i) { return i < entries.size() ? entries[i].value : std::string(); };
    // Column widths come from sample strings, so they follow the font and not the data, except for
    // cV, the real width of the second entry's value.
    const int c1 = int(Width(text, "Recording Engine:      "));
    const int c2 = int(Width(text, "WDC WD3000WWWW-0000000      "));
    const int cV = int(Width(text, entryValue(1)) + Width(text, "      "));
    const int c3 = int(Width(text, "GENERAL      "));
    const int c4 = int(Width(text, "DVD      "));
    const int c5 = int(Width(text, "Analogue I/O 0:      "));
    const int c6 = int(Width(text, "000GB"));
    const int c7 = int(Width(text, "      000GB"));
    const int x0 = int((cw - float(c1 + c2 + c3 + c4 + c5 + c6 + c7)) / 2);
    const int x1 = x0 + c1, x2 = x1 + c2, x3 = x2 + c3;
    // A long value in the second entry pushes the right-hand columns over. With x1 = 100, x3 =
    // 380, c4 = 40 and cV = 350, x4 is max(420, 450) = 450. x0 was computed from the samples alone
    // and stays put.
    const int x4 = std::max(x3 + c4, x1 + cV);
    const int x5 = x4 + c5, x6 = x5 + c6, x7 = x6 + c7;
    const float yT = float(int(pageTitleFont.Size())), y0 = float(int(2 * pageTitleFont.Size()));
    const float gap = float(int(1.1 * lineHeight));
    const float lh = float(lineHeight);
    auto put = [&](const platform::view::Font &font, const std::string &s, float x, float y) {
        SetFont(font);
        DrawString(s, Point{x, y}, &kSpacing);
    };
    auto putRight = [&](const platform::view::Font &font, const std::string &s, float right, float y) {
        put(font, s, right - Width(font, s), y);
    };
    put(pageTitleFont, "System Configuration", float(int((cw - Width(pageTitleFont, "System Configuration")) / 2)), yT);
    // Entries are told apart by position alone: 0 to 8 are system, 9 to 11 analogue, 12 to 15
    // digital, and from 16 on they label the disks. A change in the order or number of gathered
    // entries must be matched here. Each loop also stops at the end of the list, so a short or
    // empty one is harmless.
    constexpr size_t kSystem = 9, kAnalogue = 3, kDigital = 4;
    put(pageHeadingFont, "System:", float(x0), y0);
    float y = y0 + gap;
    for (size_t i = 0; i < kSystem && i < entries.size(); ++i, y += lh) {
        put(text, entries[i].label, float(x0), y);
        put(text, entries[i].value, float(x1), y);
    }
    const float yS = float(int(y));
    put(pageHeadingFont, "Analogue I/O:", float(x4), y0);
    y = y0 + gap;
    for (size_t i = kSystem; i < kSystem + kAnalogue && i < entries.size(); ++i, y += lh) {
        put(text, entries[i].label, float(x4), y);
        put(text, entries[i].value, float(x5), y);
    }
    y += lh;
    put(pageHeadingFont, "Digital I/O:", float(x4), y);
    y += gap;
    for (size_t i = kSystem + kAnalogue; i < kSystem + kAnalogue + kDigital && i < entries.size(); ++i, y += lh) {
        put(text, entries[i].label, float(x4), y);
        put(text, entries[i].value, float(x5), y);
    }
    y = yS + float(int(0.5 * lineHeight));
    put(pageHeadingFont, "Storage:", float(x0), y);
    put(pageBoldFont, "Device", float(x1), y);
    put(pageBoldFont, "Type", float(x2), y);
    put(pageBoldFont, "ID", float(x3), y);
    put(pageBoldFont, "Volume Name", float(x4), y);
    putRight(pageBoldFont, "Size", float(x6), y);
    putRight(pageBoldFont, "Free", float(x7), y);
    y += gap;
    const float idWidth = Width(text, "ID");
    constexpr size_t kFirstDisk = kSystem + kAnalogue + kDigital;
    // Row k joins the label of entry 16 + k with disk k and ends with the shorter list: 18 entries
    // and 3 disks give two rows.
    for (size_t k = 0; kFirstDisk + k < entries.size() && k < c.disks.size(); ++k, y += lh) {
        const DiskDeviceInfo &d = c.disks[k];
        put(text, entries[kFirstDisk + k].label, float(x0), y);
        // One byte longer than the field and zeroed, so a product text that fills its field still
        // ends in a terminator.
        char product[sizeof d.vendorProduct + 1] = {};
        memcpy(product, d.vendorProduct, sizeof d.vendorProduct);
        FileSystem::StripLeadingBlanks(product, int(strnlen(product, sizeof product)));
        put(text, product, float(x1), y);
        // The field may be filled without a terminator, so strnlen bounds the read by its size.
        put(text, std::string(d.kind, strnlen(d.kind, sizeof d.kind)), float(x2), y);
        put(text, std::string(d.volumeName, strnlen(d.volumeName, 12)), float(x4), y);
        const std::string label(d.driveLabel, strnlen(d.driveLabel, sizeof d.driveLabel));
        // Centred under the "ID" heading: with a heading 20 wide and a label 10 wide, the label
        // starts 5 further right.
        put(text, label, float(x3) + (idWidth - Width(text, label)) / 2, y);
        char size[64] = {};
        if (d.size != 0) {
            FileSystem::SizeString(size, d.size);
            putRight(text, size, float(x6), y);
        }
        // A full disk has a size but no free space and still gets its figure; the column stays
        // blank only when both are 0.
        if (d.freeSpace != 0 || d.size != 0) {
            FileSystem::SizeString(size, d.freeSpace);
            putRight(text, size, float(x7), y);
        }
    }
    SetFont(pageTextFont);
}

// ---- AboutView ----

namespace {
// These outlive any one AboutView, so a press is remembered even if the page is destroyed and
// built again.
std::mutex gTapMutex;
std::function<int64_t()> gTapClock;      // guarded by gTapMutex
std::function<void(uint32_t)> gTapPost;  // guarded by gTapMutex
int64_t startTime = 0;                   // guarded by gTapMutex: the last press in the tap area
bool tapped = false;                     // guarded by gTapMutex: whether it made a double tap
bool pressed = false;                    // guarded by gTapMutex: a press since start-up
}  // namespace

// MouseDown calls this clock while holding gTapMutex, so the function must not call SetClock,
// SetPost or ResetTaps, which would deadlock.
void AboutView::SetClock(std::function<int64_t()> now)
{
    std::lock_guard<std::mutex> g(gTapMutex);
    gTapClock = std::move(now);
}

// MouseDown copies the function and calls it after releasing gTapMutex, so unlike the clock it may
// use these setters.
void AboutView::SetPost(std::function<void(uint32_t)> post)
{
    std::lock_guard<std::mutex> g(gTapMutex);
    gTapPost = std::move(post);
}

void AboutView::ResetTaps()
{
    std::lock_guard<std::mutex> g(gTapMutex);
    startTime = 0;
    tapped = false;
    pressed = false;
}

AboutView::AboutView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonToolsView(bitmap, frame, name)
{
    tapRect = buttonRect;
    SetViewColor(platform::view::kTransparentColor);
    SetLowColor(platform::view::kTransparentColor);
    for (int i = 0; i < kAboutKeys; ++i) {
        // Keys keep the order of about_buttons, which kExpertKey and the index 5 in SetFrame rely
        // on.
        aboutKeys[size_t(i)] = MORVAPictureButton::CreateButton(buttonRect, about_buttons[i]);
        AddChild(aboutKeys[size_t(i)]);
    }
    // Starts hidden; Animate shows it once MORVA_expertFlag is set.
    aboutKeys[kExpertKey]->Hide();
    logoBitmap = Darkened("KqLogo.bmp", 0.35);
    buttonCount = kAboutKeys;
    // Points into this object's own array, so it holds for as long as the view does.
    buttons = aboutKeys.data();
    SetLowColor(NBlack);
    SetHighColor(NWhite);
}

void AboutView::SetFrame(Rect frame)
{
    CommonToolsView::SetFrame(frame);
    // The first five keys, up to and including the expert key, are stacked from the top: with
    // vMargin 10 and vStep 50 they start at y = 15, 65, 115, 165 and 215. The sixth goes to the
    // corner.
    for (int i = 0; i < kExpertKey + 1; ++i)
        aboutKeys[size_t(i)]->SetFrame(
            KeyAt(cornerPoint.x, 1.5f * float(vMargin) + float(i * vStep), buttonWidth, buttonHeight));
    aboutKeys[5]->SetFrame(KeyAt(cornerPoint.x, cornerPoint.y, buttonWidth, buttonHeight));
    // Holds only until the next Draw, which moves the area to the mission text.
    tapRect = {0, 0, float(buttonWidth), float(buttonHeight)};
}

void AboutView::Draw(Rect update)
{
    CommonToolsView::Draw(update);
    SetHighColor(NBlack);
    FillRect(contentRect);
    SetHighColor(NWhite);
    const float cw = contentRect.right - contentRect.left, ch = contentRect.bottom - contentRect.top;
    logoRect = {0, 0, -1, -1};
    if (logoBitmap) {
        const float lw = float(logoBitmap->Width() - 1), lh = float(logoBitmap->Height() - 1);
        if (lw <= cw && lh <= ch) {
            const Point at{(cw - lw) / 2, (ch - lh) / 2};
            DrawBitmap(logoBitmap.get(), at);
            logoRect = {at.x, at.y, at.x + lw, at.y + lh};
        } else {
            // Too large for the page: the height is fitted to contentRect and the width keeps the
            // proportions. A logo of 1000 by 500 on a page 800 by 250 becomes 500 wide and starts
            // at x = 150.
            const float dw = lw * ch / lh;
            const Rect src{0, 0, lw, lh};
            logoRect = {(cw - dw) / 2, contentRect.top, (cw - dw) / 2 + dw, contentRect.bottom};
            DrawBitmap(logoBitmap.get(), src, logoRect);
        }
    }
    const platform::view::Font &text = pageTextFont;
    auto put = [&](const platform::view::Font &font, const std::string &s, float x, float y) {
        SetFont(font);
        DrawString(s, Point{x, y}, &kSpacing);
    };
    // Each column is as wide as one chosen line plus a fixed allowance for letter spacing, 38 *
    // 0.7 = 26.6 pixels for the first two and 24 * 0.7 = 16.8 for the third. The four blanks keep
    // neighbouring columns apart.
    const int c1 = int(38 * 0.7 + Width(text, std::string(kDescription[0]) + "    "));
    const int c2 = int(38 * 0.7 + Width(text, std::string(std::end(kTelephone)[-1]) + "    "));
    const int c3 = int(24 * 0.7 + Width(text, kSupport[0]));
    const int x0 = int((cw - float(c1 + c2 + c3)) / 2), x1 = x0 + c1, x2 = x1 + c2;
    const float lh = float(lineHeight);
    const float yH = float(int(3 * pageTitleFont.Size()));
    const float gapH = float(int(1.5 * lineHeight));
    put(pageTitleFont, kMakerName, float(int((cw - Width(pageTitleFont, kMakerName)) / 2)),
        float(int(1.5 * pageTitleFont.Size())));
    // Column 1: about, mission.
    put(pageHeadingFont, "About Kq", float(x0), yH);
    float y = yH + gapH;
    for (const char *line : kProducts) {
        put(text, line, float(x0), y);
        y += lh;
    }
    y += lh;  // after two line heights from the last product line
    for (const char *line : kDescription) {
        put(text, line, float(x0), y);
        y += lh;
    }
    y += 2 * lh;
    put(pageHeadingFont, "Mission", float(x0), y);
    y += gapH;
    for (size_t i = 0; i < std::size(kMission); ++i) {
        put(text, kMission[i], float(x0), y);
        // No step after the last line, so y stays on it; the tap area below is measured back from
        // there.
        if (i + 1 < std::size(kMission))
            y += lh;
    }
    // The hidden tap area: after the first word of the mission's second line.
    const std::string second = kMission[1];
    // The blank is included. Without any blank, npos + 1 wraps to 0 and the word is empty, which
    // puts the area at the start of the line.
    const std::string firstWord = second.substr(0, second.find(' ') + 1);
    const int wq = buttonWidth / 4, hq = buttonHeight / 4;
    const float left = float(int(float(x0) + Width(text, firstWord) - float(wq)));
    const float top = float(int(y - 2 * lh - float(hq)));
    // The area has the size of a key. With y = 500, lh = 20 and buttonHeight = 60, the mission
    // lines stand at 460, 480 and 500, and the area runs from 460 - 15 = 445 to 505.
    tapRect = {left, top, left + float(buttonWidth), top + float(buttonHeight)};
    // Column 2: the telephone lines.
    put(pageHeadingFont, "Telephone Contact", float(x1), yH);
    y = yH + gapH;
    for (const char *line : kTelephone) {
        if (*line)
            put(text, line, float(x1), y);
        // Empty entries draw nothing but still take a line, which separates the groups.
        y += lh;
    }
    // Column 3: internet and location.
    put(pageHeadingFont, "Internet Contact", float(x2), yH);
    y = yH + gapH;
    put(pageBoldFont, "Web Site:", float(x2), y);
    // The step is made inside the argument, so y is left on the line just drawn and the next step
    // counts from there.
    put(text, kWebSite, float(x2), y += lh);
    put(pageBoldFont, "Technical Support:", float(x2), y += 2 * lh);
    for (const char *line : kSupport)
        put(text, line, float(x2), y += lh);
    put(pageBoldFont, "Sales Enquiries:", float(x2), y += 2 * lh);
    put(text, kSales, float(x2), y += lh);
    put(pageHeadingFont, "Location", float(x2), y += 2 * lh);
    y += gapH;
    for (size_t i = 0; i < std::size(kAddress); ++i)
        put(text, kAddress[i], float(x2), y + float(i) * lh);
    SetFont(pageTextFont);
}

void AboutView::MouseDown(Point where)
{
    // All four edges belong to the area. Presses outside leave the tap state untouched, so they do
    // not break up a double tap.
    if (where.x < tapRect.left || where.x > tapRect.right || where.y < tapRect.top || where.y > tapRect.bottom)
        return;
    std::function<void(uint32_t)> post;
    bool doubleTap = false;
    {
        std::lock_guard<std::mutex> g(gTapMutex);
        const int64_t now = gTapClock ? gTapClock() : platform::MonotonicMicros();
        // The first press after start-up is never a double tap.
        tapped = pressed && now - startTime < kDoubleTapMicros;
        // Stored after a double tap as well, so a third quick press counts again: presses at 1.0,
        // 1.2 and 1.4 s post twice. Presses exactly 0.3 s apart do not count as a double tap.
        startTime = now;
        pressed = true;
        doubleTap = tapped;
        post = gTapPost;
    }
    if (!doubleTap)
        return;
    // A function set by SetPost replaces the window's queue. With neither, the double tap has no
    // effect.
    if (post)
        post(600);
    else if (platform::view::Window *w = OwnerWindow())
        (void)w->PostMessage(600);
}

void AboutView::Animate(int phase)
{
    // The flag is read at every tick, so the key follows a change made elsewhere. The hide count
    // is tested first so that repeated ticks do not pile up Hide calls that a single Show could
    // not undo.
    MORVAPictureButton *expert = aboutKeys[kExpertKey];
    if (MORVA_expertFlag == 0) {
        if (expert->HideCount() == 0)
            expert->Hide();
    } else if (expert->HideCount() > 0) {
        expert->Show();
    }
    CommonToolsView::Animate(phase);
}

}  // namespace views
