// A single-selection list of items, each drawing its own row. Rows are
// stacked from the top in the order the items were added; a row is as tall
// as its item says (the item's Update sets it from the list's font, and the
// list runs Update on every item it is given and again on request). A click
// selects the row under the pointer. The list can keep a vertical scroll bar in step: its range is
// the rows' height past the visible part, and a change of the bar's value
// scrolls the list.
//
// The list does not own its items: RemoveItem gives one back, DeleteAll
// removes and deletes every item.
//
// Threads: as every view, with the owner's lock held.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/view/ScrollBar.h"
#include "platform/view/View.h"

namespace platform::view {

class ListView;

class ListItem {
public:
    ListItem() = default;
    virtual ~ListItem() = default;
    ListItem(const ListItem &) = delete;
    ListItem &operator=(const ListItem &) = delete;

    // Draws the row into `frame` of `owner` (the list); `complete` is true
    // when the background must be drawn too.
    virtual void DrawItem(View *owner, Rect frame, bool complete) = 0;
    // The row's height from the font: ascent + descent + leading, rounded
    // up. Subclasses may set another height.
    virtual void Update(View *owner, const Font *font);

    float Height() const { return height_; }
    void SetHeight(float height) { height_ = height; }
    bool IsSelected() const { return selected_; }

private:
    friend class ListView;
    float height_ = 0;
    bool selected_ = false;
};

// A row of one line of text: drawn in the list's font and high colour on
// its low colour, the baseline one ascent below the row's top, from a
// small indent at the left, control characters as blanks. The item holds
// its own copy of the text.
class StringItem : public ListItem {
public:
    explicit StringItem(std::string text) : text_(std::move(text)) {}
    void DrawItem(View *owner, Rect frame, bool complete) override;
    void Update(View *owner, const Font *font) override;
    const std::string &Text() const { return text_; }

private:
    std::string text_;
    float ascent_ = 0;
};

class ListView : public View {
public:
    ListView(Rect frame, const std::string &name, ResizingMode mode = ResizingMode::FollowLeftTop, uint32_t flags = 0);
    ~ListView() override;

    // Hook: the selection changed (by a click or Select).
    virtual void SelectionChanged() {}

    void Draw(Rect update) override;
    void MouseDown(Point where) override;
    void FrameResized(float width, float height) override;

    // ---- the items ----
    void AddItem(ListItem *item);
    // The item at `index`, removed (null when there is none).
    ListItem *RemoveItem(int index);
    // Removes every item and deletes it.
    void DeleteAll();
    int CountItems() const { return int(items_.size()); }
    ListItem *ItemAt(int index) const;
    // The index of the row under `where` (list coordinates), or -1.
    int IndexOf(Point where) const;
    // The row's rectangle in list coordinates (invalid when there is none).
    Rect ItemFrame(int index) const;
    // Update on every item with the list's font, then the scroll bar.
    void UpdateItems();
    void InvalidateItem(int index);

    // ---- the selection ----
    // Selects that row alone (an index outside the list deselects all).
    void Select(int index);
    void DeselectAll();
    int CurrentSelection() const { return selected_; }
    // Scrolls so that the selected row is wholly in view.
    void ScrollToSelection();

    // ---- the scroll bar ----
    void SetScrollBar(ScrollBar *bar);
    ScrollBar *GetScrollBar() const { return bar_; }
    // The rows' total height.
    float ItemsHeight() const;

private:
    void SetSelection(int index, bool notify);
    void UpdateScrollBar();

    std::vector<ListItem *> items_;
    int selected_ = -1;
    ScrollBar *bar_ = nullptr;
};

// A vertical scroll bar that scrolls its target list.
class ListScrollBar : public ScrollBar {
public:
    ListScrollBar(Rect frame, ListView *list);
    void ValueChanged(float value) override;
};

}  // namespace platform::view
