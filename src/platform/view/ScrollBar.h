// A scroll bar: a thin view with a trough and a knob whose length shows the
// visible part of the target (the proportion, 0 to 1) and whose place shows
// the value within the range. A click in the trough moves the value by the
// big step toward the click, dragging the knob sets the value from the
// pointer; every change of the value (SetValue, SetRange clamping it, or
// the pointer) calls the ValueChanged hook, which a subclass overrides to
// act on it. The target is kept for the owner; the bar never scrolls it.
//
// Threads: as every view, with the owner's lock held.
#pragma once

#include "platform/view/View.h"

namespace platform::view {

enum class Orientation : uint8_t { Horizontal, Vertical };

class ScrollBar : public View {
public:
    ScrollBar(Rect frame, const std::string &name, View *target, float min, float max, Orientation orientation);

    // Hook: the value is now `value`.
    virtual void ValueChanged(float value) { (void)value; }

    void SetValue(float value);
    float Value() const { return value_; }
    // The range; a value outside it is pulled in (and reported).
    void SetRange(float min, float max);
    void GetRange(float *min, float *max) const;
    // The knob's share of the trough, clamped to 0 to 1.
    void SetProportion(float proportion);
    float Proportion() const { return proportion_; }
    void SetSteps(float small, float big);
    void GetSteps(float *small, float *big) const;
    View *Target() const { return target_; }
    void SetTarget(View *target) { target_ = target; }
    Orientation GetOrientation() const { return orientation_; }

    // The knob's pixels along the bar (first and last), in the bar's
    // coordinates.
    void KnobSpan(float *first, float *last) const;

    void Draw(Rect update) override;
    void MouseDown(Point where) override;
    void MouseMoved(Point where) override;
    void MouseUp(Point where) override;

private:
    float Along(Point p) const { return orientation_ == Orientation::Vertical ? p.y : p.x; }
    float Length() const;
    float KnobLength() const;

    View *target_;
    Orientation orientation_;
    float min_, max_;
    float value_;
    float proportion_ = 0;
    float small_ = 1, big_ = 10;
    bool dragging_ = false;
    float grab_ = 0;  // pointer minus knob start while dragging
};

}  // namespace platform::view
