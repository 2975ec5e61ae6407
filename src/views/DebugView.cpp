/*
 * Carries debug output from the printing threads to a scrolling list on the debug page. A printed
 * line or character goes through the sink's Queue, which holds it under the sink's own mutex and
 * posts one wake message; DrainDebugLines later hands the queue to Drain, which replays it into
 * the list. The two global pointers join the halves, and nothing is queued until the list has
 * entered a window and Attach has recorded it. DebugView builds the list, the scroll view and the
 * keys, creates the sink if there is none, and lays them out in SetFrame.
 */
#include "views/DebugView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/view/Window.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "views/NamedColors.h"

namespace views {

std::atomic<DebugListView *> g_DebugView{nullptr};
std::atomic<RTXMORVADebugView *> g_MORVADebugView{nullptr};

namespace {
constexpr int32_t kYellow = kYellowKey, kPlain = kPlainButton;
// Steps of the horizontal bar, in its range units; ScrollLeft and ScrollRight move by the small
// one.
constexpr float kSmallAcross = 25, kBigAcross = 1000;
constexpr int kLeastTextSize = 12;

Rect KeyAt(float x, float y, int w, int h) { return {x, y, x + float(w), y + float(h)}; }
}  // namespace

// clang-format off
const MORVAButtonType debug_buttons[kDebugKeys] = {
    {kYellow, 2, "Page", "Up", 590, "PAGE_UP", 0, 15, kPlain},
    {kYellow, 1, "5", "", 591, "LINE_UP", 1, 30, kPlain},
    {kYellow, 1, "6", "", 592, "LINE_DOWN", 1, 30, kPlain},
    {kYellow, 2, "Page", "Down", 593, "PAGE_DOWN", 0, 15, kPlain},
    {kYellow, 2, "Save", "Debug", 595, "SAVE_DEBUG", 0, 15, kPlain},
    {kYellow, 1, "Tracks", "", 555, "SHOW_TRACKS", 0, 15, kPlain},
};
// clang-format on

// ---- DebugListView ----

DebugListView::DebugListView(Rect frame, const std::string &name)
    : ListView(frame, name, platform::view::ResizingMode::FollowAllSides,
               platform::view::kWillDraw | platform::view::kFrameEvents),
      lineFont("Swis721 BT", "Bold", 14)
{
    SetViewColor(NBlack);
    SetHighColor(NWhite);
    SetLowColor(NBlack);
    SetFont(lineFont);
}

// The exchange clears the global only while it still names this list, so a list registered later
// stays registered.
DebugListView::~DebugListView()
{
    DebugListView *self = this;
    g_DebugView.compare_exchange_strong(self, nullptr);
    // The window may have let the page go already (the list is then told
    // nothing): the sink forgets the window the list last entered.
    if (RTXMORVADebugView *sink = g_MORVADebugView; sink && attachedTo)
        sink->Attach(attachedTo, false);
    DeleteAll();
}

void DebugListView::AttachedToWindow()
{
    // Kept because leaving has to name the window that was entered, and the destructor may run
    // when the list is no longer in it.
    attachedTo = OwnerWindow();
    // Only the list registered in g_DebugView may open the sink. Attaching the same window twice
    // is harmless, as Attach then stores the same pointer again.
    if (RTXMORVADebugView *sink = g_MORVADebugView; sink && g_DebugView.load() == this)
        sink->Attach(attachedTo, true);
}

void DebugListView::DetachedFromWindow()
{
    if (RTXMORVADebugView *sink = g_MORVADebugView; sink && attachedTo)
        sink->Attach(attachedTo, false);
    // Cleared after the sink was told, so the destructor does not report the same departure again.
    attachedTo = nullptr;
}

platform::view::ScrollBar *DebugListView::HorizontalBar() const
{
    auto *scroll = dynamic_cast<platform::view::ScrollView *>(Parent());
    return scroll ? scroll->ScrollBarFor(platform::view::Orientation::Horizontal) : nullptr;
}

// True without a window means the caller goes on with no lock taken, and UnlockOwner then releases
// none. After false the caller must return without calling UnlockOwner.
bool DebugListView::LockOwner()
{
    platform::view::Window *w = OwnerWindow();
    return !w || w->Lock();
}

void DebugListView::UnlockOwner()
{
    if (platform::view::Window *w = OwnerWindow())
        w->Unlock();
}

void DebugListView::FrameResized(float width, float height)
{
    // Whether the view showed the end, from the bar's range before the new
    // size changes it: a list that followed the end still follows it.
    const bool atEnd = AtEnd();
    ListView::FrameResized(width, height);
    // The text size is 2.5% of the height, rounded, but at least 12: a height of 800 gives 20,
    // while 400 gives 10 and is raised to 12.
    const int size = std::max(kLeastTextSize, int(height * 0.025f + 0.5f));
    lineFont.SetSize(float(size));
    SetFont(lineFont);
    if (platform::view::ScrollBar *bar = HorizontalBar()) {
        // The proportion is the visible share of the widest line and the range is what remains
        // hidden: a width of 500 with a widest line of 2000 gives 0.25 and a range of 0 to 1500.
        bar->SetProportion(maxLineWidth <= 0 || maxLineWidth < width ? 1.0f : width / maxLineWidth);
        bar->SetRange(0, std::max(0.0f, maxLineWidth - width));
        bar->SetSteps(kSmallAcross, kBigAcross);
    }
    UpdateItems();  // the rows' heights follow the new size; redraws
    if (atEnd)
        ScrollToEnd();
}

// Must be asked before rows are added or resized: a bar at 300 of 300 is at the end, but once a
// row extends the range to 315 the same value no longer is. Without a bar the list counts as being
// at the end.
bool DebugListView::AtEnd() const
{
    const platform::view::ScrollBar *bar = VerticalBar();
    if (!bar)
        return true;
    float min = 0, max = 0;
    bar->GetRange(&min, &max);
    return bar->Value() == max;
}

void DebugListView::AddLine(std::string text) { AddItem(new platform::view::StringItem(std::move(text))); }

void DebugListView::ShowString(const char *text)
{
    if (!text || !LockOwner())
        return;
    // Trimming comes before the new line is added, so the list can hold one line more than the
    // limit: with a limit of 100 and 103 rows, three go and the new one makes 101.
    const int limit = std::max(0, int(MORVA_debugLines));
    const int surplus = CountItems() - limit;
    for (int i = 0; i < surplus; ++i)
        delete RemoveItem(0);
    const bool atEnd = AtEnd();
    // strnlen bounds the read as well as the line, so no terminator is looked for past
    // kMaxLineText characters.
    std::string line(text, strnlen(text, kMaxLineText));
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += "  ";
    const float w = StringWidth(line);
    // The bar changes only when a line is wider than any before it. The width is a running maximum
    // and does not shrink when the widest line is trimmed or cleared.
    if (w > maxLineWidth) {
        maxLineWidth = w;
        if (platform::view::ScrollBar *bar = HorizontalBar()) {
            const float width = Frame().right - Frame().left;
            bar->SetProportion(width / w);
            bar->SetRange(0, std::max(0.0f, w - width));
        }
    }
    AddLine(std::move(line));
    if (atEnd)
        ScrollToEnd();
    UnlockOwner();
}

void DebugListView::ShowChar(char c)
{
    if (!LockOwner())
        return;
    // A lone character's line keeps a list that showed the end following
    // it: otherwise the first one (the line end a message starts with)
    // would leave every later line below the view.
    const bool atEnd = AtEnd();
    AddLine(std::string(1, c));
    if (atEnd)
        ScrollToEnd();
    UnlockOwner();
}

void DebugListView::ClearLines(int mode)
{
    if (mode != 0 || !LockOwner())
        return;
    // Rows go from the last towards the first, which leaves row 0 in place. RemoveItem hands the
    // row back, so it is deleted here.
    while (CountItems() > 1)
        delete RemoveItem(CountItems() - 1);
    UnlockOwner();
}

void DebugListView::ScrollToEnd()
{
    if (platform::view::ScrollBar *bar = VerticalBar()) {
        float min = 0, max = 0;
        bar->GetRange(&min, &max);
        bar->SetValue(max);
    }
}

void DebugListView::ScrollUp(bool page)
{
    if (platform::view::ScrollBar *bar = VerticalBar()) {
        float small = 0, big = 0;
        bar->GetSteps(&small, &big);
        bar->SetValue(bar->Value() - (page ? big : small));
    }
}

void DebugListView::ScrollDown(bool page)
{
    if (platform::view::ScrollBar *bar = VerticalBar()) {
        float small = 0, big = 0;
        bar->GetSteps(&small, &big);
        bar->SetValue(bar->Value() + (page ? big : small));
    }
}

void DebugListView::ScrollLeft()
{
    if (platform::view::ScrollBar *bar = HorizontalBar()) {
        float small = 0, big = 0;
        bar->GetSteps(&small, &big);
        bar->SetValue(bar->Value() - small);
    }
}

void DebugListView::ScrollRight()
{
    if (platform::view::ScrollBar *bar = HorizontalBar()) {
        float small = 0, big = 0;
        bar->GetSteps(&small, &big);
        bar->SetValue(bar->Value() + small);
    }
}

void DebugListView::ScrollTo(float x, float y)
{
    platform::view::ScrollBar *across = HorizontalBar();
    platform::view::ScrollBar *down = VerticalBar();
    if (across)
        across->SetValue(x);
    if (down)
        down->SetValue(y);
    // An axis with a bar was already moved through it. The direct scroll serves the axis without
    // one and passes the current origin for the other, so that one stays where its bar put it.
    if (!across || !down) {
        const Point origin = ScrollOrigin();
        ListView::ScrollTo(Point{across ? origin.x : x, down ? origin.y : y});
    }
}

std::string DebugListView::LineAt(int index) const
{
    // A null item or a row of another type fails the cast and reads as an empty string.
    const auto *item = dynamic_cast<const platform::view::StringItem *>(ItemAt(index));
    return item ? item->Text() : std::string();
}

std::vector<std::string> DebugListView::Lines() const
{
    std::vector<std::string> lines;
    for (int i = 0; i < CountItems(); ++i)
        lines.push_back(LineAt(i));
    return lines;
}

// ---- RTXMORVADebugView ----

bool RTXMORVADebugView::IsActive()
{
    // The answer can be outdated as soon as the lock is released, so Queue tests the window again
    // for itself.
    CheckedLock g(mutex);
    return window != nullptr;
}

void RTXMORVADebugView::ClearLines(int mode) { Queue({Item::kClear, mode, {}}); }

void RTXMORVADebugView::ShowChar(char c) { Queue({Item::kChar, c, {}}); }

void RTXMORVADebugView::ShowString(const char *text)
{
    // The text is copied now because the list reads it only at the drain, after this call has
    // returned. Cutting it here also bounds the memory each queued item takes.
    if (text)
        Queue({Item::kString, 0, std::string(text, strnlen(text, DebugListView::kMaxLineText))});
}

void RTXMORVADebugView::Queue(Item item)
{
    // One lock covers the window test, the insertion and the post, so Attach cannot withdraw the
    // window between them.
    CheckedLock g(mutex);
    if (!window)
        return;
    while (queue.size() >= kQueueLimit) {
        // A dropped clear request is not counted, since the count is reported as lines.
        if (queue.front().kind != Item::kClear) {
            ++droppedUnreported;
            ++droppedTotal;
        }
        queue.pop_front();
    }
    queue.push_back(std::move(item));
    // One message is enough for everything queued until the next drain; Drain and a detach reset
    // the flag so that a later item posts again.
    if (!wakePosted) {
        wakePosted = true;
        (void)window->PostMessage(kDebugLinesMessage);
    }
}

void RTXMORVADebugView::Attach(platform::view::Window *to, bool attached)
{
    CheckedLock g(mutex);
    if (attached) {
        // Only the recorded window can close the sink: a late departure from an earlier window
        // leaves the newer one and its queue untouched.
        window = to;
    } else if (window == to) {
        window = nullptr;
        queue.clear();
        wakePosted = false;
    }
}

uint64_t RTXMORVADebugView::Dropped()
{
    CheckedLock g(mutex);
    return droppedTotal;
}

void RTXMORVADebugView::Drain(DebugListView *list)
{
    std::deque<Item> taken;
    uint64_t dropped = 0;
    {
        // The queue is swapped out under the mutex and replayed after it is released, so printing
        // threads do not wait while rows are added. Resetting wakePosted in the same step makes an
        // item that arrives after the swap post its own message.
        CheckedLock g(mutex);
        taken.swap(queue);
        wakePosted = false;
        dropped = droppedUnreported;
        droppedUnreported = 0;
    }
    // With no list the items taken and the pending drop count are discarded; droppedTotal keeps
    // its value.
    if (!list)
        return;
    // The note goes in first because the dropped lines were older than those still in the queue.
    if (dropped != 0) {
        const std::string note =
            "*** " + std::to_string(dropped) + " debug lines were dropped from the screen; the debug log keeps them";
        list->ShowString(note.c_str());
    }
    for (const Item &item : taken) {
        switch (item.kind) {
        case Item::kString: list->ShowString(item.text.c_str()); break;
        case Item::kChar: list->ShowChar(char(item.arg)); break;
        case Item::kClear: list->ClearLines(item.arg); break;
        }
    }
}

void DrainDebugLines()
{
    if (RTXMORVADebugView *sink = g_MORVADebugView)
        sink->Drain(g_DebugView);
}

// ---- DebugView ----

DebugView::DebugView(platform::Bitmap *bitmap, Rect frame, const std::string &name)
    : CommonToolsView(bitmap, frame, name)
{
    SetLowColor(platform::view::kTransparentColor);
    // Room for the two scroll bars is taken off before the list is made with this rectangle.
    contentRect.right -= platform::view::ScrollView::kBarWidth;
    contentRect.bottom -= platform::view::ScrollView::kBarWidth;
    list = new DebugListView(contentRect, "DebugListView");
    // Registered before AddChild, because AttachedToWindow opens the sink only for the list that
    // g_DebugView names.
    g_DebugView = list;
    scrollView = new platform::view::ScrollView("", list, platform::view::ResizingMode::FollowLeftTop,
                                                platform::view::kWillDraw, true, true);
    AddChild(scrollView);
    RTXMORVADebugView *sink = g_MORVADebugView;
    if (!sink) {
        sink = new RTXMORVADebugView;  // never deleted: the runtime keeps it
        g_MORVADebugView = sink;
    }
    if (OwnerWindow())
        list->AttachedToWindow();  // it entered the window before the sink existed
    RTXTextDebug::SetDebugView(sink);
    for (int i = 0; i < kDebugKeys; ++i) {
        // All keys start on the same rectangle; SetFrame gives each its own place.
        debugKeys[size_t(i)] = MORVAPictureButton::CreateButton(buttonRect, debug_buttons[i]);
        AddChild(debugKeys[size_t(i)]);
    }
    buttonCount = kDebugKeys;
    // The base gets a pointer into this object's own array, so the array must stay in place as
    // long as the base uses it.
    buttons = debugKeys.data();
}

void DebugView::SetFrame(Rect frame)
{
    // The base goes first, because the content rectangle, corner point, margins and button sizes
    // are read after it.
    CommonToolsView::SetFrame(frame);
    scrollView->MoveTo({contentRect.left, contentRect.top});
    scrollView->ResizeTo(contentRect.right - contentRect.left, contentRect.bottom - contentRect.top);
    const float vm = float(vMargin), vs = float(vStep);
    for (int i = 0; i < 4; ++i)
        debugKeys[size_t(i)]->SetFrame(KeyAt(cornerPoint.x, 1.5f * vm + float(i) * vs, buttonWidth, buttonHeight));
    // Here t is the top of the slot below the four scrolling keys, and key 4 is centred between it
    // and the corner key. With vMargin 10, vStep 50 and a corner at 415, t is 215 and the key's
    // top is 290, leaving 75 above its slot and 75 below.
    const float t = 1.5f * vm + 4 * vs;
    debugKeys[4]->SetFrame(KeyAt(cornerPoint.x, t + (cornerPoint.y - t - vs) / 2, buttonWidth, buttonHeight));
    debugKeys[5]->SetFrame(KeyAt(cornerPoint.x, cornerPoint.y, buttonWidth, buttonHeight));
}

void DebugView::ScrollAcross(int direction)
{
    if (direction < 0)
        list->ScrollLeft();
    else
        list->ScrollRight();
}

void DebugView::ScrollBack(int amount)
{
    // 999 is special only when positive: -999 falls to the default and moves one page up, just as
    // 5 moves one page down.
    switch (amount) {
    case 0: return;
    case -1: list->ScrollUp(false); return;
    case 1: list->ScrollDown(false); return;
    case 999: list->ScrollToEnd(); return;
    default:
        if (amount < 0)
            list->ScrollUp(true);
        else
            list->ScrollDown(true);
    }
}

}  // namespace views
