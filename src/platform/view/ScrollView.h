// A scroll view: a target view framed by a vertical scroll bar along its
// right edge and a horizontal one along its bottom, each optional and
// kBarWidth pixels thick. Made around the target, it takes the target's
// place in the parent (its frame is the target's grown by the bars) and
// holds the target at its own top-left; every resize of the scroll view
// lays the target and the bars out again, so the target always fills what
// the bars leave.
//
// A change of a bar's value scrolls the target along that bar's axis. A
// list view target keeps the vertical bar in step itself (its range from
// the rows' height, ListView::SetScrollBar); the horizontal range is the
// owner's to set, as only it knows how wide its contents are.
//
// Threads: as every view, with the owner's lock held.
#pragma once

#include "platform/view/ScrollBar.h"
#include "platform/view/View.h"

namespace platform::view {

// A bar that scrolls its target along its own axis.
class TargetScrollBar : public ScrollBar {
public:
    TargetScrollBar(Rect frame, View *target, Orientation orientation);
    void ValueChanged(float value) override;
};

class ScrollView : public View {
public:
    static constexpr float kBarWidth = 14;

    // `target` is not yet a child of anything; the scroll view adopts it.
    ScrollView(const std::string &name, View *target, ResizingMode mode, uint32_t flags, bool horizontal,
               bool vertical);
    // The bars go before the target, so the target forgets them first.
    ~ScrollView() override;

    void FrameResized(float width, float height) override;

    View *Target() const { return target_; }
    // The bar of that axis, or null when the view has none.
    ScrollBar *ScrollBarFor(Orientation orientation) const
    {
        return orientation == Orientation::Horizontal ? horizontal_ : vertical_;
    }

private:
    void Layout();

    View *target_;
    TargetScrollBar *horizontal_ = nullptr;
    TargetScrollBar *vertical_ = nullptr;
};

}  // namespace platform::view
