/*
 * Stacks rows by adding up item heights from the top, and uses that same sum to draw, hit-test,
 * invalidate and size the scroll bar. The selection is kept twice, as an index in the list and a
 * flag in the item, and both must change together. Items get their height from Update, which
 * therefore runs before their rows are placed. Scrolling to the selection goes through the bar
 * when there is one, and the bar's value change then scrolls the list.
 */
#include "platform/view/ListView.h"

#include <algorithm>
#include <cmath>

namespace platform::view {

namespace {
// The gap between a row's left edge and its text.
constexpr float kTextIndent = 2;
}  // namespace

// Without a font the height is 0, and Draw skips such a row. Rounding up keeps row edges on whole
// pixels: 11.2 + 2.4 + 0.5 gives 15.
void ListItem::Update(View *, const Font *font)
{
    FontHeight h;
    if (font)
        font->GetHeight(&h);
    height_ = std::ceil(h.ascent + h.descent + h.leading);
}

void StringItem::Update(View *owner, const Font *font)
{
    ListItem::Update(owner, font);
    FontHeight h;
    if (font)
        font->GetHeight(&h);
    ascent_ = h.ascent;
}

void StringItem::DrawItem(View *owner, Rect frame, bool complete)
{
    if (complete) {
        const rgb_color high = owner->HighColor();
        // The fill uses the high colour, so the low colour stands in for it and the old one is put
        // back before the text is drawn.
        owner->SetHighColor(owner->LowColor());
        owner->FillRect(frame);
        owner->SetHighColor(high);
    }
    // A row is one line: control characters (a line end) show as blanks.
    std::string shown = text_;
    // Bytes of multi-byte characters are negative where char is signed; the `c >= 0` test leaves
    // them alone.
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c >= 0 && c < ' '; }, ' ');
    owner->DrawString(shown, Point{frame.left + kTextIndent, frame.top + std::floor(ascent_ + 0.5f)});
}

ListView::ListView(Rect frame, const std::string &name, ResizingMode mode, uint32_t flags)
    : View(frame, name, mode, flags)
{}

ListView::~ListView() = default;

void ListView::Draw(Rect update)
{
    float top = 0;
    for (ListItem *item : items_) {
        const Rect row{0, top, Bounds().right, top + item->Height() - 1};
        // Advanced before the skip below, so rows outside the update still push later rows down.
        top += item->Height();
        if (row.bottom < update.top || row.top > update.bottom || item->Height() <= 0)
            continue;
        item->DrawItem(this, row, true);
    }
}

void ListView::MouseDown(Point where)
{
    // A click below the last row gives -1 and leaves the selection as it is.
    const int index = IndexOf(where);
    if (index >= 0)
        SetSelection(index, true);
}

void ListView::FrameResized(float, float) { UpdateScrollBar(); }

void ListView::AddItem(ListItem *item)
{
    if (!item)
        return;
    // The height must be known before the row is invalidated, as a row of height 0 has no area to
    // redraw.
    item->Update(this, &GetFont());
    item->selected_ = false;
    items_.push_back(item);
    InvalidateItem(int(items_.size()) - 1);
    UpdateScrollBar();
}

ListItem *ListView::RemoveItem(int index)
{
    ListItem *item = ItemAt(index);
    if (!item)
        return nullptr;
    // The whole view is redrawn because the rows below the removed one move up.
    Invalidate();
    items_.erase(items_.begin() + index);
    item->selected_ = false;
    // Keeps the index on the same item: with row 3 selected, removing row 1 makes it 2.
    // SelectionChanged is not called here.
    if (selected_ == index)
        selected_ = -1;
    else if (selected_ > index)
        --selected_;
    UpdateScrollBar();
    return item;
}

void ListView::DeleteAll()
{
    std::vector<ListItem *> gone;
    // The list is emptied before the items are deleted, so it holds no pointer to a deleted item
    // at any moment.
    gone.swap(items_);
    selected_ = -1;
    for (ListItem *item : gone)
        delete item;
    Invalidate();
    UpdateScrollBar();
}

ListItem *ListView::ItemAt(int index) const
{
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)] : nullptr;
}

int ListView::IndexOf(Point where) const
{
    if (where.y < 0)
        return -1;
    float top = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        const float bottom = top + items_[i]->Height();
        // The bottom is excluded here, while ItemFrame's is the last pixel: rows of height 14 have
        // frames 0 to 13 and 14 to 27, and y = 13.5 still hits the first.
        if (where.y >= top && where.y < bottom)
            return int(i);
        top = bottom;
    }
    return -1;
}

Rect ListView::ItemFrame(int index) const
{
    if (!ItemAt(index))
        return {0, 0, -1, -1};
    float top = 0;
    for (int i = 0; i < index; ++i)
        top += items_[size_t(i)]->Height();
    return {0, top, Bounds().right, top + items_[size_t(index)]->Height() - 1};
}

void ListView::UpdateItems()
{
    for (ListItem *item : items_)
        item->Update(this, &GetFont());
    UpdateScrollBar();
    Invalidate();
}

void ListView::InvalidateItem(int index)
{
    const Rect r = ItemFrame(index);
    if (r.right >= r.left && r.bottom >= r.top)
        Invalidate(r);
}

void ListView::Select(int index) { SetSelection(index, true); }

void ListView::DeselectAll() { SetSelection(-1, true); }

// An index outside the list means none, and choosing the current selection again does nothing, so
// the hook hears real changes only. It runs last, when index and flags already agree.
void ListView::SetSelection(int index, bool notify)
{
    if (!ItemAt(index))
        index = -1;
    if (index == selected_)
        return;
    if (ListItem *old = ItemAt(selected_)) {
        old->selected_ = false;
        InvalidateItem(selected_);
    }
    selected_ = index;
    if (ListItem *now = ItemAt(selected_)) {
        now->selected_ = true;
        InvalidateItem(selected_);
    }
    if (notify)
        SelectionChanged();
}

void ListView::ScrollToSelection()
{
    const Rect row = ItemFrame(selected_);
    if (row.bottom < row.top)
        return;
    const Rect b = Bounds();
    // Moves no further than needed. With bounds 0 to 99 and a row at 112 to 125, y is 125 - 99 =
    // 26, which puts the row's bottom on the view's last pixel.
    float y = b.top;
    if (row.top < b.top)
        y = row.top;
    else if (row.bottom > b.bottom)
        y = row.bottom - (b.bottom - b.top);
    if (y == b.top)
        return;
    if (bar_)
        bar_->SetValue(y);  // the bar scrolls the list
    else
        ScrollTo({b.left, y});
}

void ListView::SetScrollBar(ScrollBar *bar)
{
    bar_ = bar;
    UpdateScrollBar();
}

float ListView::ItemsHeight() const
{
    float total = 0;
    for (const ListItem *item : items_)
        total += item->Height();
    return total;
}

// Runs after every change to the rows or the view's size. With 100 pixels visible of 140, the
// range is 0 to 40 and the proportion about 0.71; rows of 14 give steps of 14 and 86.
void ListView::UpdateScrollBar()
{
    if (!bar_)
        return;
    const Rect b = Bounds();
    // Bounds include their last pixel, hence the + 1.
    const float visible = b.bottom - b.top + 1;
    const float total = ItemsHeight();
    bar_->SetRange(0, std::max(0.0f, total - visible));
    bar_->SetProportion(total > 0 ? visible / total : 1.0f);
    const float row = items_.empty() ? 1.0f : std::max(1.0f, items_.front()->Height());
    bar_->SetSteps(row, std::max(row, visible - row));
}

// The range starts as 0 to 0; the list sets the real one when the bar is passed to SetScrollBar.
ListScrollBar::ListScrollBar(Rect frame, ListView *list) : ScrollBar(frame, "", list, 0, 0, Orientation::Vertical) {}

void ListScrollBar::ValueChanged(float value)
{
    if (View *list = Target()) {
        const Point origin = list->ScrollOrigin();
        // Skips the scroll when the list is already there, and keeps its horizontal position
        // otherwise.
        if (origin.y != value)
            list->ScrollTo({origin.x, value});
    }
}

}  // namespace platform::view
