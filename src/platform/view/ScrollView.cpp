/*
 * Frames a target view with optional scroll bars at its right and bottom edges. The constructor
 * adopts the target and builds the bars, and Layout places them all, then and after each
 * FrameResized. A moved bar reaches the target through TargetScrollBar::ValueChanged, which calls
 * ScrollTo. The destructor undoes the links between bars and target.
 */
#include "platform/view/ScrollView.h"

#include <algorithm>

#include "platform/view/ListView.h"

namespace platform::view {

TargetScrollBar::TargetScrollBar(Rect frame, View *target, Orientation orientation)
    : ScrollBar(frame, "", target, 0, 0, orientation)
{}

void TargetScrollBar::ValueChanged(float value)
{
    View *target = Target();
    if (!target)
        return;
    // The other axis keeps its present origin, and a target already at the value is not scrolled
    // again.
    const Point origin = target->ScrollOrigin();
    if (GetOrientation() == Orientation::Vertical) {
        if (origin.y != value)
            target->ScrollTo({origin.x, value});
    } else if (origin.x != value) {
        target->ScrollTo({value, origin.y});
    }
}

namespace {
// The target's frame grown by the bars.
Rect AroundTarget(const View *target, bool horizontal, bool vertical)
{
    const Rect t = target ? target->Frame() : Rect{0, 0, 0, 0};
    return {t.left, t.top, t.right + (vertical ? ScrollView::kBarWidth : 0),
            t.bottom + (horizontal ? ScrollView::kBarWidth : 0)};
}
}  // namespace

// The base is built from the target's frame before the body moves the target to 0, 0, so the view
// takes over the target's old place.
ScrollView::ScrollView(const std::string &name, View *target, ResizingMode mode, uint32_t flags, bool horizontal,
                       bool vertical)
    : View(AroundTarget(target, horizontal, vertical), name, mode, flags | kFrameEvents), target_(target)
{
    if (target) {
        target->MoveTo({0, 0});
        AddChild(target);
    }
    if (vertical) {
        // The length of 10 is provisional; Layout sets the real one.
        vertical_ = new TargetScrollBar({0, 0, kBarWidth - 1, 10}, target, Orientation::Vertical);
        AddChild(vertical_);
        if (auto *list = dynamic_cast<ListView *>(target))
            list->SetScrollBar(vertical_);
    }
    if (horizontal) {
        horizontal_ = new TargetScrollBar({0, 0, 10, kBarWidth - 1}, target, Orientation::Horizontal);
        AddChild(horizontal_);
    }
    Layout();
}

ScrollView::~ScrollView()
{
    // The list is unhooked only if it still uses this view's bar, so one set later by someone else
    // stays.
    if (auto *list = dynamic_cast<ListView *>(target_); list && list->GetScrollBar() == vertical_)
        list->SetScrollBar(nullptr);
    // With a null target, ValueChanged returns without scrolling.
    if (vertical_)
        vertical_->SetTarget(nullptr);
    if (horizontal_)
        horizontal_->SetTarget(nullptr);
}

void ScrollView::FrameResized(float, float) { Layout(); }

void ScrollView::Layout()
{
    const Rect f = Frame();
    // One less than the pixel count, as edges are inclusive. The target spans 0 to `right` and the
    // bar `right` + 1 to `right` + kBarWidth, which is `w` again; a frame narrower than the bar
    // leaves `right` at 0.
    const float w = f.right - f.left, h = f.bottom - f.top;
    const float right = vertical_ ? std::max(0.0f, w - kBarWidth) : w;
    const float bottom = horizontal_ ? std::max(0.0f, h - kBarWidth) : h;
    if (target_) {
        target_->MoveTo({0, 0});
        target_->ResizeTo(right, bottom);
    }
    if (vertical_) {
        vertical_->MoveTo({right + 1, 0});
        vertical_->ResizeTo(kBarWidth - 1, bottom);
    }
    if (horizontal_) {
        horizontal_->MoveTo({0, bottom + 1});
        horizontal_->ResizeTo(right, kBarWidth - 1);
    }
}

}  // namespace platform::view
