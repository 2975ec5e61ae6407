/*
 * Keeps a value within a range and maps it to and from the place of a knob in a trough. KnobSpan
 * turns the value into pixels for Draw and for the hit test in MouseDown, and MouseMoved does the
 * reverse. Both mouse paths change the value through SetValue, which redraws and calls
 * ValueChanged only when the clamped value differs, so a hook that sets the same value again does
 * not loop.
 */
#include "platform/view/ScrollBar.h"

#include <algorithm>

namespace platform::view {

namespace {
constexpr rgb_color kTrough{96, 96, 96, 255};
constexpr rgb_color kKnob{184, 184, 184, 255};
constexpr rgb_color kKnobEdge{232, 232, 232, 255};
constexpr float kMinKnob = 8;
}  // namespace

// A maximum below the minimum becomes the minimum, an empty range. The value starts at `min`
// without a call of the hook.
ScrollBar::ScrollBar(Rect frame, const std::string &name, View *target, float min, float max, Orientation orientation)
    : View(frame, name, ResizingMode::FollowLeftTop, kWillDraw), target_(target), orientation_(orientation), min_(min),
      max_(std::max(min, max)), value_(min)
{
    SetViewColor(kTrough);
}

void ScrollBar::SetValue(float value)
{
    value = std::clamp(value, min_, max_);
    if (value == value_)
        return;
    // Stored before the hook runs, so a hook that asks for Value() sees the new one.
    value_ = value;
    Invalidate();
    ValueChanged(value_);
}

void ScrollBar::SetRange(float min, float max)
{
    min_ = min;
    max_ = std::max(min, max);
    const float pulled = std::clamp(value_, min_, max_);
    const bool changed = pulled != value_;
    value_ = pulled;
    // Redrawn even when the value stays, because the knob's place depends on the range too.
    Invalidate();
    if (changed)
        ValueChanged(value_);
}

void ScrollBar::GetRange(float *min, float *max) const
{
    if (min)
        *min = min_;
    if (max)
        *max = max_;
}

void ScrollBar::SetProportion(float proportion)
{
    proportion = std::clamp(proportion, 0.0f, 1.0f);
    if (proportion == proportion_)
        return;
    proportion_ = proportion;
    Invalidate();
}

void ScrollBar::SetSteps(float small, float big)
{
    small_ = small;
    big_ = big;
}

void ScrollBar::GetSteps(float *small, float *big) const
{
    if (small)
        *small = small_;
    if (big)
        *big = big_;
}

float ScrollBar::Length() const
{
    const Rect b = Bounds();
    // Edges are inclusive, so 0 to 99 is 100 pixels.
    return (orientation_ == Orientation::Vertical ? b.bottom - b.top : b.right - b.left) + 1;
}

float ScrollBar::KnobLength() const
{
    const float length = Length();
    // A proportion of 0, the initial state, gives a knob that fills the trough.
    const float knob = proportion_ > 0 ? proportion_ * length : length;
    // The inner min keeps the lower bound from passing the upper one on a bar shorter than
    // kMinKnob, which std::clamp does not allow.
    return std::clamp(knob, std::min(kMinKnob, length), length);
}

void ScrollBar::KnobSpan(float *first, float *last) const
{
    const Rect b = Bounds();
    const float start = orientation_ == Orientation::Vertical ? b.top : b.left;
    const float travel = Length() - KnobLength();
    // An empty range would divide by zero; the knob then sits at the start.
    const float share = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    // Cut to whole pixels: length 100 and proportion 0.25 leave a travel of 75, so value 50 of 0
    // to 100 gives 37 and the knob covers 37 to 61.
    const float at = start + float(int(share * travel));
    *first = at;
    *last = at + KnobLength() - 1;
}

void ScrollBar::Draw(Rect)
{
    const Rect b = Bounds();
    SetHighColor(kTrough);
    FillRect(b);
    float first = 0, last = 0;
    KnobSpan(&first, &last);
    const Rect knob = orientation_ == Orientation::Vertical ? Rect{b.left + 1, first, b.right - 1, last}
                                                            : Rect{first, b.top + 1, last, b.bottom - 1};
    SetHighColor(kKnob);
    FillRect(knob);
    SetHighColor(kKnobEdge);
    StrokeLine(Point{knob.left, knob.top}, Point{knob.right, knob.top});
    StrokeLine(Point{knob.left, knob.top}, Point{knob.left, knob.bottom});
}

void ScrollBar::MouseDown(Point where)
{
    float first = 0, last = 0;
    KnobSpan(&first, &last);
    const float at = Along(where);
    if (at < first) {
        SetValue(value_ - big_);
    } else if (at > last) {
        SetValue(value_ + big_);
    } else {
        dragging_ = true;
        // Remembers where the knob was gripped, so it does not jump to the pointer on the first
        // move.
        grab_ = at - first;
    }
}

void ScrollBar::MouseMoved(Point where)
{
    if (!dragging_)
        return;
    const Rect b = Bounds();
    const float start = orientation_ == Orientation::Vertical ? b.top : b.left;
    const float travel = Length() - KnobLength();
    // A knob that fills the trough has nowhere to go, and dividing by the travel would fail.
    if (travel <= 0)
        return;
    const float share = std::clamp((Along(where) - grab_ - start) / travel, 0.0f, 1.0f);
    SetValue(min_ + share * (max_ - min_));
}

void ScrollBar::MouseUp(Point) { dragging_ = false; }

}  // namespace platform::view
