/*
 * Paints a running position reading, a list of locate points, the current and next point, and a
 * one-row start list, each set inside a bevel. New values arrive through the Animate calls, which
 * compare them with what is held and invalidate only on a change; the painting itself happens in
 * Draw. The list publishes itself in gLocateListView, and CurLocateView looks its rows up there by
 * index, so both must be driven with indexes into the same list. A mouse click changes nothing
 * here: it queues a remote locate with the dialog manager, and the highlight follows the index
 * later passed to Animate.
 */
#include "views/CounterViews.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "engine/RI8.h"
#include "model/SampleCounter.h"
#include "panel/MorvaEvent.h"
#include "settings/Options.h"
#include "views/NamedColors.h"

namespace views {

using platform::view::FontHeight;
using platform::view::ResizingMode;

// Set by the list's constructor and cleared by its destructor, so it is null while no list exists
// and readers must check it.
LocateListView *gLocateListView = nullptr;

namespace {
constexpr uint32_t kPanelFlags =
    platform::view::kFullUpdateOnResize | platform::view::kWillDraw | platform::view::kFrameEvents;
// Only a placeholder: LocateListBevelView::SetFrame gives the list its real place.
constexpr Rect kNoFrame{0, 0, 99, 99};
constexpr int kCounterStyleFull = 7;   // the reading with its fraction while shown
constexpr int kCounterStyleStart = 8;  // always with the fraction
constexpr int kCounterStylePlain = 2;  // never with the fraction
constexpr unsigned kLocatePointCommand = 1;
constexpr int kNarrowList = 180;

int Whole(double v) { return int(std::trunc(v)); }

// Moves all four edges inwards: {0, 0, 99, 49} with d = 3 becomes {3, 3, 96, 46}.
Rect Inset(Rect r, float d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

void CopyText(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src ? src : ""); }
}  // namespace

// Copies the common prefix of a and b, not a match further along: "00:00:01:05" and "00:00:01:06"
// give "00:00:01:0". The caller must provide room in dst for the shorter string and its
// terminator.
void M_LongestMatchingString(char *dst, const char *a, const char *b)
{
    size_t n = 0;
    while (a[n] != '\0' && b[n] != '\0' && a[n] == b[n]) {
        dst[n] = a[n];
        ++n;
    }
    dst[n] = '\0';
}

// Without a dialog manager the request is dropped, and the queue's result is ignored, so callers
// never learn whether the locate was accepted.
void QueueRemoteLocate(unsigned command, unsigned word3, unsigned word4)
{
    if (DialogManager *manager = theDialogManager)
        (void)manager->QueueEvent(MorvaEvent(DialogManager::kRemote, command, word3, word4, nullptr), 0);
}

// ---- the counter ----

SMPTECounterView::SMPTECounterView(Rect frame, const std::string &name)
    : View(frame, name, ResizingMode::FollowAllSides, kPanelFlags), bigFont("Monospac821 BT", "Bold", 48),
      smallFont("Monospac821 BT", "Bold", 24)
{
    SetViewColor(platform::view::kTransparentColor);
    SetHighColor(NWhite);
    SetLowColor(MedGrey);
    CopyText(counterText, sizeof counterText, "00:00:00:00");
    CopyText(fractionText, sizeof fractionText, ".00");
    // Both texts must be filled before this call, because the layout measures them.
    FrameResized(frame.right - frame.left, frame.bottom - frame.top);
}

SMPTECounterView::~SMPTECounterView() = default;

// Works in a fixed order: the fonts are sized first, since the widths and the ascent measured next
// depend on them, then the offscreen bitmap is rebuilt to the new bounds, and last the reading is
// refreshed.
void SMPTECounterView::FrameResized(float width, float height)
{
    (void)width;
    bigFont.SetSize(float(Whole(height + 1)));
    smallFont.SetSize(float(Whole((height + 1) / 2)));
    const Rect b = Bounds();
    const float w = b.right - b.left;
    FontHeight h;
    bigFont.GetHeight(&h);
    const float counterWidth = bigFont.StringWidth(counterText);
    // Centres counter and fraction as one block: in a width of 400, with texts 300 and 60 wide,
    // the counter starts at 200 - 180 = 20 and the fraction at 320.
    textPoint.x = float(Whole(w / 2 - (counterWidth + smallFont.StringWidth(fractionText)) / 2));
    // The baseline sits a little above the full ascent: an ascent of 40 gives 40 - 4 - 1 = 35.
    textPoint.y = float(Whole(h.ascent - h.ascent * 0.1 - 1));
    fractionPoint.x = float(Whole(counterWidth + textPoint.x));
    fractionPoint.y = float(Whole((b.bottom - b.top) / 2));

    // The view pointer is cleared along with the bitmap its view was added to, so it never
    // outlives it. If the new bitmap is not valid both stay null, and Draw then paints nothing.
    offscreenView = nullptr;
    offscreenBitmap.reset();
    const Rect area{0, 0, b.right - b.left, b.bottom - b.top};
    auto bitmap = std::make_unique<platform::view::Bitmap>(area);
    if (bitmap->IsValid()) {
        auto *view = new View(area, "", ResizingMode::FollowLeftTop, platform::view::kWillDraw);
        view->SetViewColor(platform::view::kTransparentColor);
        bitmap->Lock();
        bitmap->AddChild(view);
        bitmap->Unlock();
        offscreenView = view;
        offscreenBitmap = std::move(bitmap);
    }

    if (Controller *controller = theController) {
        SampleNumber position = controller->CurSample().Unbias();
        if (controller->SyncDisplay() == 128)
            if (RI8 *ri8 = theRI8)
                position = ri8->SubtractSyncOffset(position);
        Animate(position, 0);
    }
    // Needed even after Animate, because Show returns without invalidating when the text is
    // unchanged, although the fonts and positions have just moved.
    Invalidate();
}

// Formats the position and hands it to Show. The flash value counts as an alarm only while
// MORVA_errorFlag is set and the RI8 reports a critical error; otherwise the alarm is 0. Without a
// controller or counter the old reading stays.
void SMPTECounterView::Animate(SampleNumber position, int flash)
{
    Controller *controller = theController;
    const SampleCounter *counter = controller ? controller->Counter() : nullptr;
    if (!counter)
        return;
    char text[SampleCounter::kTextSize] = {};
    counter->Format(text, (long long)position, kCounterStyleFull, 0);
    RI8 *ri8 = theRI8;
    const int newAlarm = MORVA_errorFlag && ri8 && ri8->ErrorCritical() ? flash : 0;
    Show(text, newAlarm);
}

void SMPTECounterView::Show(const char *text, int newAlarm)
{
    char newCounter[kTextSize] = {};
    char newFraction[kTextSize] = {};
    // Splits at the first point, which stays with the fraction: "01:02:03:04.50" becomes
    // "01:02:03:04" and ".50". Without a point the fraction is empty.
    const char *point = std::strchr(text, '.');
    if (point) {
        std::snprintf(newCounter, sizeof newCounter, "%.*s", int(point - text), text);
        CopyText(newFraction, sizeof newFraction, point);
    } else {
        CopyText(newCounter, sizeof newCounter, text);
    }
    // The alarm colours the whole reading, so a change repaints everything. The held texts are
    // left alone on this path and are compared again on the next call.
    if (newAlarm != alarm) {
        alarm = newAlarm;
        Invalidate();
        return;
    }
    if (std::strcmp(newCounter, counterText) == 0 && std::strcmp(newFraction, fractionText) == 0)
        return;
    const Rect b = Bounds();
    const float w = b.right - b.left;
    const float counterWidth = bigFont.StringWidth(newCounter);
    // The fraction is measured as ".00" whatever it holds, so the reading does not shift sideways
    // when the fraction comes or goes.
    const float x = float(Whole(w / 2 - (counterWidth + smallFont.StringWidth(".00")) / 2));
    const float fx = float(Whole(counterWidth + x));
    if (x != textPoint.x || fx != fractionPoint.x) {
        textPoint.x = x;
        fractionPoint.x = fx;
        Invalidate();
    } else {
        char matchString[kTextSize] = {};
        // Must run before counterText is overwritten below. Only the part from the first differing
        // character to the right edge is repainted; if just the fraction changed, the whole
        // counter matches and the area starts at the fraction.
        M_LongestMatchingString(matchString, counterText, newCounter);
        Rect area = b;
        area.left = textPoint.x + bigFont.StringWidth(matchString);
        Invalidate(area);
    }
    CopyText(counterText, sizeof counterText, newCounter);
    CopyText(fractionText, sizeof fractionText, newFraction);
}

// Both texts are drawn into the offscreen bitmap and only the update area is copied to the screen,
// so the black fill is never seen on its own. If the lock fails, the bitmap's earlier contents are
// copied.
void SMPTECounterView::Draw(Rect update)
{
    if (offscreenBitmap && offscreenBitmap->Lock()) {
        View *v = offscreenView;
        v->SetHighColor(NBlack);
        v->FillRect(update);
        v->SetHighColor(alarm ? NRed : NWhite);
        v->SetLowColor(MedGrey);
        v->SetFont(bigFont);
        v->DrawString(counterText, textPoint);
        v->SetFont(smallFont);
        v->DrawString(fractionText, fractionPoint);
        offscreenBitmap->Unlock();
    }
    if (offscreenBitmap)
        DrawBitmap(offscreenBitmap.get(), update, update);
}

CounterBevelView::CounterBevelView(platform::Bitmap *bitmap, Rect frame, int bevelWidth, rgb_color colour,
                                   SMPTECounterView **out, const char *name)
    : BevelBitmapView(bitmap, frame, name, bevelWidth, colour, nullptr),
      counterView(new SMPTECounterView(Inset(Bounds(), float(bevelWidth)), "SMPTECounterView"))
{
    AddChild(counterView);
    m_pContentView = counterView;
    if (out)
        *out = counterView;
}

void CounterBevelView::SetFrame(Rect frame) { BevelBitmapView::SetFrame(frame); }

// ---- the locate rows ----

NLocatePoint::NLocatePoint(SampleNumber position, int id, const char *name, int type, int nameable, int projectStart)
    : position(position), id(id), type(type), nameable(nameable), projectStart(projectStart)
{
    // Name reads nameable and id, so it has to follow the initialisers. In the colour chain below
    // the first match wins: a project start is green whatever its id, and type -1 with id -3 gets
    // LocMultiGrey, not LocPurple.
    Name(name);
    if (projectStart)
        color = NGreen;
    else if (type == -1 || type == -2)
        color = LocMultiGrey;
    else if (id == -1 || id == -2)
        color = LocGrey;
    else if (id == -3)
        color = LocPurple;
    else if (id == -8 || id == -9)
        color = LocRed;
    else
        color = NYellow;
}

// Also rebuilds longName: id 7 with "Verse" gives "007-Verse", and with an empty or null name just
// "007". A point that is not nameable shows its name alone.
void NLocatePoint::Name(const char *newName)
{
    name = newName ? newName : "";
    if (nameable) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", id);
        longName = std::string(number) + (name.empty() ? "" : "-") + name;
    } else {
        longName = name;
    }
}

// The row is as high as the font size, so a font change needs an item update to reach the rows.
void NLocatePoint::Update(View *, const Font *font) { SetHeight(font ? font->Size() : 0); }

void NLocatePoint::DrawItem(View *owner, Rect frame, bool)
{
    const bool selected = IsSelected();
    owner->SetHighColor(selected ? NWhite : NBlack);
    owner->SetLowColor(selected ? NWhite : NBlack);
    owner->FillRect(frame);
    FontHeight h;
    owner->GetFont().GetHeight(&h);
    const float rowHeight = frame.bottom - frame.top;
    // Centres the text line in the row and steps down to its baseline: top 28, row height 20,
    // ascent 11, descent 3 and no leading give 3 + 28 + 14 - 2 = 43.
    const float y = (rowHeight - (h.ascent + h.descent + h.leading)) / 2 + frame.top + (h.ascent + h.descent) - 2;
    const float gap = float(Whole(rowHeight * 0.5));
    float x = gap;
    if (nameable) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", id);
        owner->SetHighColor(selected ? NBlack : NYellow);
        owner->DrawString(number, {x, y});
    }
    // The number column is skipped at full width even when no number was drawn, so positions line
    // up across all rows.
    x += float(Whole(owner->StringWidth("000"))) + gap;
    owner->SetHighColor(selected ? NBlack : NWhite);
    Controller *controller = theController;
    if (const SampleCounter *counter = controller ? controller->Counter() : nullptr) {
        char text[SampleCounter::kTextSize] = {};
        counter->Format(text, (long long)position, projectStart ? kCounterStyleStart : kCounterStylePlain, 0);
        owner->DrawString(text, {x, y});
        x += float(Whole(owner->StringWidth(text))) + gap;
    }
    owner->SetHighColor(selected ? NBlack : color);
    owner->DrawString(name, {x, y});
}

// ---- the locate list ----

LocateListView::LocateListView(Rect frame, const std::string &name)
    : ListView(frame, name, ResizingMode::FollowAllSides, kPanelFlags), font("Monospac821 BT", "Bold", 14)
{
    SetViewColor(NBlack);
    font.SetSpacing(platform::view::Spacing::Bitmap);
    SetFont(font);
    Init();
    gLocateListView = this;
}

// The global is cleared only if it still points here, so a list built later keeps its
// registration.
LocateListView::~LocateListView()
{
    if (gLocateListView == this)
        gLocateListView = nullptr;
    Init();
}

// Empties the list and forgets the last index, so that the next valid index passed to Animate
// selects its row again even if the number is the same as before.
void LocateListView::Init()
{
    DeselectAll();
    DeleteAll();
    selectedIndex = -1;
}

// Selects and scrolls only when the index changes, so repeated ticks cost nothing. An index
// outside the list, such as -1, clears the selection.
void LocateListView::Animate(int index)
{
    if (index == selectedIndex)
        return;
    selectedIndex = index;
    if (index >= 0 && index < CountItems()) {
        Select(index);
        ScrollToSelection();
    } else {
        DeselectAll();
    }
}

// Clicks outside the rows and rows with id 0 are ignored; 0 is the id the START row sends.
// Negative ids are passed on converted to unsigned, so the receiver has to convert them back.
void LocateListView::MouseDown(Point where)
{
    const NLocatePoint *item = Item(IndexOf(where));
    if (!item || item->ID() == 0)
        return;
    QueueRemoteLocate(kLocatePointCommand, unsigned(item->ID()), 0);
}

void LocateListView::Draw(Rect update)
{
    const Rect b = Bounds();
    // Clips the update to the bounds and blacks it out before the rows are drawn, which also
    // covers the space below the last row. An update that misses the bounds gives an inverted
    // rectangle and is not filled.
    const Rect area{std::max(update.left, b.left), std::max(update.top, b.top), std::min(update.right, b.right),
                    std::min(update.bottom, b.bottom)};
    if (area.right >= area.left && area.bottom >= area.top) {
        SetHighColor(NBlack);
        FillRect(area);
    }
    ListView::Draw(update);
}

namespace {
void SizeListFont(platform::view::ListView *list, Font &font, float size)
{
    font.SetSize(size);
    // Antialiasing is turned off below size 10; size 10 itself keeps it.
    font.SetFlags(size < 10 ? uint32_t(platform::view::kDisableAntialiasing) : 0u);
    list->SetFont(font);
}
}  // namespace

void LocateListView::FrameResized(float width, float height)
{
    // A width of 179 gets size 10, and 180 gets 14. The font is set first because the row heights
    // updated below come from it.
    SizeListFont(this, font, width < kNarrowList ? 10 : 14);
    ListView::FrameResized(width, height);
    UpdateItems();
}

// ---- the current and next point ----

CurLocateView::CurLocateView(Rect frame, const std::string &name)
    : View(frame, name, ResizingMode::FollowAllSides, kPanelFlags), bigFont("Monospac821 BT", "Bold", 20),
      smallFont("Monospac821 BT", "Bold", 14), currentColor(NYellow), nextColor(NYellow)
{
    SetViewColor(NBlack);
    SetLowColor(NBlack);
    SetHighColor(NWhite);
    FrameResized(frame.right - frame.left, frame.bottom - frame.top);
}

void CurLocateView::FrameResized(float, float height)
{
    bigFont.SetSize(float(Whole(height * 0.42)));
    smallFont.SetSize(float(Whole(height * 0.3)));
    FontHeight h;
    bigFont.GetHeight(&h);
    const Rect b = Bounds();
    const int d = Whole(h.descent) - 1;
    const int m = Whole((b.bottom - b.top) / 2 + 0.5);
    // Both baselines are raised by the big font's descent less one: with a bounds height of 60 and
    // a descent of 5.3, m is 30 and d is 4, so the current point sits at 26 and the next at 30 +
    // 26 - 4 = 52.
    currentPoint = {float(Whole(height * 0.2)), float(m - d)};
    nextPoint = {currentPoint.x, float(m) + currentPoint.y - float(d)};
    Invalidate();
}

void CurLocateView::Draw(Rect)
{
    SetFont(bigFont);
    SetHighColor(currentColor);
    DrawString(currentText, currentPoint);
    SetFont(smallFont);
    SetHighColor(NWhite);
    DrawString("NEXT: ", nextPoint);
    SetHighColor(nextColor);
    // Given no position, so the text continues after "NEXT: ", in the next point's own colour.
    DrawString(nextText);
}

// Looks up the row at index and the one after it. In a list of five, index 4 has no next row, so
// that text goes empty; index -1 has no current row but shows row 0 as next. locatesChanged forces
// both texts to be rebuilt when the indexes are the same but the rows may differ.
void CurLocateView::Animate(int index)
{
    LocateListView *list = gLocateListView;
    const NLocatePoint *current = list ? list->Item(index) : nullptr;
    const NLocatePoint *next = list ? list->Item(index + 1) : nullptr;
    const int cur = current ? index : -1;
    if (cur != currentIndex || locatesChanged) {
        currentIndex = cur;
        currentColor = current ? current->Color() : NWhite;
        std::snprintf(currentText, sizeof currentText, "%.30s", current ? current->LongName() : "");
        Invalidate();
    }
    const int nxt = next ? index + 1 : -1;
    if (nxt != nextIndex || locatesChanged) {
        nextIndex = nxt;
        nextColor = next ? next->Color() : NWhite;
        std::snprintf(nextText, sizeof nextText, "%.24s", next ? next->LongName() : "");
        Invalidate();
    }
    // Cleared only after both blocks have tested it; clearing it earlier would leave the next
    // point stale.
    locatesChanged = false;
}

CurLocateBevelView::CurLocateBevelView(platform::Bitmap *bitmap, Rect frame, int bevelWidth, rgb_color colour,
                                       CurLocateView **out, const char *name)
    : BevelBitmapView(bitmap, frame, name, bevelWidth, colour, nullptr),
      curLocate(new CurLocateView(Inset(Bounds(), float(bevelWidth)), "CurLocateView"))
{
    AddChild(curLocate);
    m_pContentView = curLocate;
    if (out)
        *out = curLocate;
}

void CurLocateBevelView::SetFrame(Rect frame) { BevelBitmapView::SetFrame(frame); }

// ---- the list's frame ----

LocateListBevelView::LocateListBevelView(platform::Bitmap *bitmap, Rect frame, int bevelWidth, rgb_color colour,
                                         LocateListView **out, const char *name)
    : BevelBitmapView(bitmap, frame, name, bevelWidth, colour, nullptr),
      list(new LocateListView(kNoFrame, "LocateListView")),
      scrollBar(new platform::view::ListScrollBar({0, 0, kScrollBarWidth - 1, 99}, list))
{
    // No content view is set here, because two children share the inside of the bevel and SetFrame
    // places them itself.
    AddChild(list);
    AddChild(scrollBar);
    list->SetScrollBar(scrollBar);
    if (out)
        *out = list;
}

// The children go in the order they were added: the list must forget its
// bar first.
LocateListBevelView::~LocateListBevelView() { list->SetScrollBar(nullptr); }

// The base class goes first so that Bounds gives the new size. With an inside from 3 to 296 and a
// bar width of 14, the list ends at 282 and the bar runs from 283 to 296, a size of 13, as edges
// are inclusive.
void LocateListBevelView::SetFrame(Rect frame)
{
    BevelBitmapView::SetFrame(frame);
    const Rect r = Inset(Bounds(), float(bevel));
    const float listRight = r.right - kScrollBarWidth;
    list->MoveTo({r.left, r.top});
    list->ResizeTo(listRight - r.left, r.bottom - r.top);
    scrollBar->MoveTo({listRight + 1, r.top});
    scrollBar->ResizeTo(r.right - (listRight + 1), r.bottom - r.top);
    scrollBar->Invalidate();
}

// ---- the START row ----

ProjectStartListView::ProjectStartListView(Rect frame, const std::string &name)
    : ListView(frame, name, ResizingMode::FollowAllSides, kPanelFlags), font("Monospac821 BT", "Bold", 14)
{
    font.SetSpacing(platform::view::Spacing::Bitmap);
    SetFont(font);
}

// A click anywhere in the view counts, whatever row it hits, and asks for id 0.
void ProjectStartListView::MouseDown(Point) { QueueRemoteLocate(kLocatePointCommand, 0, 0); }

void ProjectStartListView::FrameResized(float width, float height)
{
    // The font follows the full height of the view, so this single row fills it, unlike the locate
    // list with its two fixed sizes.
    SizeListFont(this, font, height);
    ListView::FrameResized(width, height);
    UpdateItems();
}

ProjectStartBevelView::ProjectStartBevelView(platform::Bitmap *bitmap, Rect frame, int bevelWidth, rgb_color colour,
                                             ProjectStartListView **out, const char *name)
    : BevelBitmapView(bitmap, frame, name, bevelWidth, colour, nullptr),
      list(new ProjectStartListView(Inset(Bounds(), float(bevelWidth)), "ProjectStartView"))
{
    AddChild(list);
    m_pContentView = list;
    if (out)
        *out = list;
}

void ProjectStartBevelView::SetFrame(Rect frame) { BevelBitmapView::SetFrame(frame); }

}  // namespace views
