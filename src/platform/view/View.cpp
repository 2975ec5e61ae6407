// The view tree, its geometry, updates and scrolling; the drawing
// primitives are in ViewDrawing.cpp.
#include "platform/view/View.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/view/Canvas.h"
#include "platform/view/Window.h"

namespace platform::view {

View::View(Rect frame, const std::string &name, ResizingMode mode, uint32_t flags)
    : name_(name), frame_(frame), mode_(mode), flags_(flags)
{}

// By now the subclass part is gone, so the DetachedFromWindow that RemoveChild calls is View's
// empty one. A subclass that relies on its own hook has to be removed from its parent before it is
// deleted.
View::~View()
{
    if (parent_)
        parent_->RemoveChild(this);
    while (!children_.empty())
        delete children_.back();  // each child takes itself out of the list
}

// ---- the tree ----

void View::AddChild(View *child)
{
    // A null child, or one that already has a parent, is ignored, and ownership stays where it
    // was.
    if (!child || child->parent_)
        return;
    child->parent_ = this;
    children_.push_back(child);
    // The canvas is handed to the whole subtree before any hook runs, so AttachedToWindow can
    // already use OwnerWindow.
    child->SetCanvas(canvas_);
    if (canvas_ && canvas_->OwnerWindow()) {
        std::vector<View *> attached{child};
        // The list grows while it is walked, so it is indexed; push_back could invalidate an
        // iterator. Parents come before their children.
        for (size_t i = 0; i < attached.size(); ++i) {
            attached[i]->AttachedToWindow();
            for (View *grandchild : attached[i]->children_)
                attached.push_back(grandchild);
        }
    }
    child->Invalidate(child->Bounds());
}

bool View::RemoveChild(View *child)
{
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return false;
    // Taken while the child is still linked: without a canvas its visible area would be empty and
    // nothing would be redrawn.
    const PixelRect was = child->VisiblePixels();
    if (Window *window = OwnerWindow()) {
        window->ForgetView(child);
        child->DetachedFromWindow();
    }
    children_.erase(it);
    child->parent_ = nullptr;
    child->SetCanvas(nullptr);
    // What the child covered is drawn again without it.
    if (canvas_)
        canvas_->Invalidate(was);
    return true;
}

View *View::ChildAt(int index) const
{
    return index >= 0 && index < int(children_.size()) ? children_[size_t(index)] : nullptr;
}

// Searches depth first, the view itself before its children, so with duplicate names the first in
// that order wins.
View *View::FindView(const std::string &name)
{
    if (name_ == name)
        return this;
    for (View *child : children_)
        if (View *found = child->FindView(name))
            return found;
    return nullptr;
}

Window *View::OwnerWindow() const { return canvas_ ? canvas_->OwnerWindow() : nullptr; }

void View::SetCanvas(Canvas *canvas)
{
    canvas_ = canvas;
    for (View *child : children_)
        child->SetCanvas(canvas);
}

void View::MakeFocus(bool focused)
{
    if (Window *window = OwnerWindow())
        window->SetFocus(this, focused);
}

// ---- geometry ----

Rect View::Bounds() const
{
    // Width here is right minus left, one less than the pixels covered. A frame (10, 20, 109, 69)
    // scrolled to (0, 40) has bounds (0, 40, 99, 89).
    return {origin_.x, origin_.y, origin_.x + (frame_.right - frame_.left), origin_.y + (frame_.bottom - frame_.top)};
}

Point View::CanvasOffset() const
{
    // With the frame at (10, 20), the origin at (0, 40) and a parent offset of (5, 5), the result
    // is (15, -15); the view's point (0, 40) then lands on canvas point (15, 25).
    Point offset{frame_.left - origin_.x, frame_.top - origin_.y};
    if (parent_) {
        const Point up = parent_->CanvasOffset();
        offset = {offset.x + up.x, offset.y + up.y};
    }
    return offset;
}

PixelRect View::ToCanvas(Rect r) const
{
    const Point offset = CanvasOffset();
    return PixelsOf(OffsetRect(r, offset.x, offset.y));
}

// Each level clips to its parent's visible area and the root to the canvas, so a hidden ancestor
// empties the result too. The view's own scroll origin plays no part.
PixelRect View::VisiblePixels() const
{
    if (!canvas_ || hidden_ > 0)
        return {};
    if (!parent_)
        return Intersect(PixelsOf(frame_), canvas_->Whole());
    const Point up = parent_->CanvasOffset();
    return Intersect(PixelsOf(OffsetRect(frame_, up.x, up.y)), parent_->VisiblePixels());
}

PixelRect View::DrawClip() const { return canvas_ ? Intersect(VisiblePixels(), canvas_->Clip()) : PixelRect{}; }

void View::Damage(PixelRect area)
{
    if (canvas_)
        canvas_->AddDamage(area);
}

void View::MoveTo(Point where)
{
    if (where.x == frame_.left && where.y == frame_.top)
        return;
    const PixelRect was = VisiblePixels();
    frame_ = OffsetRect(frame_, where.x - frame_.left, where.y - frame_.top);
    if (canvas_) {
        // The union is one rectangle around the old and new places, so whatever lies between them
        // is redrawn as well.
        canvas_->Invalidate(Union(was, VisiblePixels()));
    }
    if (flags_ & kFrameEvents)
        FrameMoved(where);
}

void View::MoveBy(float dx, float dy) { MoveTo({frame_.left + dx, frame_.top + dy}); }

void View::ResizeTo(float width, float height)
{
    const float dx = width - (frame_.right - frame_.left);
    const float dy = height - (frame_.bottom - frame_.top);
    if (dx == 0 && dy == 0)
        return;
    const PixelRect was = VisiblePixels();
    frame_.right = frame_.left + width;
    frame_.bottom = frame_.top + height;
    // Walks a copy, because a child's FrameResized may add or remove children. Such a hook must
    // not delete a sibling, which the copy would still reach. The view's own hook comes after the
    // loop, so it sees its children already laid out.
    for (View *child : std::vector<View *>(children_))
        child->FollowParentResize(dx, dy);
    if (canvas_) {
        canvas_->Invalidate(Union(was, VisiblePixels()));
    }
    CallFrameResized();
}

void View::ResizeBy(float dx, float dy)
{
    ResizeTo((frame_.right - frame_.left) + dx, (frame_.bottom - frame_.top) + dy);
}

void View::CallFrameResized()
{
    if (flags_ & kFrameEvents)
        FrameResized(frame_.right - frame_.left, frame_.bottom - frame_.top);
}

// For a parent growing by (20, 10), FollowAllSides grows by both, FollowLeftRightTop by 20 in
// width alone, and FollowLeftTop not at all. The top-left corner stays put in each mode.
void View::FollowParentResize(float dx, float dy)
{
    switch (mode_) {
    case ResizingMode::FollowLeftTop: break;
    case ResizingMode::FollowAllSides: ResizeBy(dx, dy); break;
    case ResizingMode::FollowLeftRightTop: ResizeBy(dx, 0); break;
    }
}

namespace {

// Moves the pixels of `area` whose source lies inside it by (-dx, -dy):
// rows in the order that never reads a row already written.
void CopyWithin(Canvas *canvas, PixelRect area, int dx, int dy)
{
    // For rows 0 to 99 and dy = 10, the target is rows 0 to 89, each read from 10 rows further
    // down.
    const PixelRect dst = Intersect(area, Offset(area, -dx, -dy));
    if (dst.Empty())
        return;
    const size_t bytes = size_t(dst.Width()) * sizeof(PixelWord);
    // memmove, because in a purely horizontal scroll source and target overlap within the same
    // row.
    auto copyRow = [&](int y) { std::memmove(canvas->Row(y) + dst.left, canvas->Row(y + dy) + dst.left + dx, bytes); };
    if (dy > 0)
        for (int y = dst.top; y <= dst.bottom; ++y)
            copyRow(y);
    else
        for (int y = dst.bottom; y >= dst.top; --y)
            copyRow(y);
    canvas->AddDamage(dst);
}

}  // namespace

void View::ScrollTo(Point where)
{
    // Subtracting the two pixel positions, instead of converting the difference, makes many small
    // scrolls add up to the same shift as one large one.
    const int dx = PixelOf(where.x) - PixelOf(origin_.x);
    const int dy = PixelOf(where.y) - PixelOf(origin_.y);
    const PixelRect visible = VisiblePixels();
    // Set before the early return, so a hidden or detached view still remembers its scroll
    // position.
    origin_ = where;
    if (!canvas_ || visible.Empty() || (dx == 0 && dy == 0) || !canvas_->Pixels())
        return;
    // A shift as large as the visible area leaves no pixel worth copying.
    if (std::abs(dx) >= visible.Width() || std::abs(dy) >= visible.Height()) {
        canvas_->AddInvalid(visible);
    } else {
        CopyWithin(canvas_, visible, dx, dy);
        // Areas still waiting to be redrawn were copied along in their stale state, so their
        // record has to move with them.
        canvas_->ScrollInvalid(visible, -dx, -dy);
        // The strips the copy left behind.
        if (dx > 0)
            canvas_->AddInvalid({visible.right - dx + 1, visible.top, visible.right, visible.bottom});
        else if (dx < 0)
            canvas_->AddInvalid({visible.left, visible.top, visible.left - dx - 1, visible.bottom});
        // For visible rows 0 to 99, dy = 10 exposes rows 90 to 99 and dy = -10 rows 0 to 9. A
        // diagonal scroll adds a strip for each axis.
        if (dy > 0)
            canvas_->AddInvalid({visible.left, visible.bottom - dy + 1, visible.right, visible.bottom});
        else if (dy < 0)
            canvas_->AddInvalid({visible.left, visible.top, visible.right, visible.top - dy - 1});
    }
    canvas_->Invalidate({});
}

void View::ScrollBy(float dx, float dy) { ScrollTo({origin_.x + dx, origin_.y + dy}); }

Point View::ConvertToScreen(Point p) const
{
    const Point offset = CanvasOffset();
    p = {p.x + offset.x, p.y + offset.y};
    // Without a window the result stays in canvas coordinates.
    if (Window *window = OwnerWindow()) {
        const Rect frame = window->Frame();
        p = {p.x + frame.left, p.y + frame.top};
    }
    return p;
}

Rect View::ConvertToScreen(Rect r) const
{
    const Point lt = ConvertToScreen(Point{r.left, r.top});
    return {lt.x, lt.y, lt.x + (r.right - r.left), lt.y + (r.bottom - r.top)};
}

Point View::ConvertFromScreen(Point p) const
{
    // The conversion is a plain shift, so one converted point is enough: if (0, 0) lands on (100,
    // 50), screen point (130, 60) is (30, 10) here.
    const Point zero = ConvertToScreen(Point{0, 0});
    return {p.x - zero.x, p.y - zero.y};
}

void View::GetMouse(Point *where, uint32_t *buttons) const
{
    Window *window = OwnerWindow();
    Point screen{};
    uint32_t held = 0;
    if (window) {
        window->MouseState(&screen, &held);
        // The conversion walks frames and origins up the tree, which need the window's lock when
        // the caller is on another thread. Without a window the point is the default one and no
        // button is held; `buttons` may be null, `where` may not.
        window->Lock();
        *where = ConvertFromScreen(screen);
        window->Unlock();
    } else {
        *where = {};
    }
    if (buttons)
        *buttons = held;
}

// ---- showing ----

void View::Hide()
{
    // Measured before the count goes up, since a hidden view has no visible pixels.
    const PixelRect was = VisiblePixels();
    if (hidden_++ > 0 || !canvas_)
        return;
    canvas_->Invalidate(was);
}

void View::Show()
{
    // A Show without a matching Hide is ignored, which keeps the count from going negative.
    if (hidden_ == 0)
        return;
    if (--hidden_ == 0)
        Invalidate(Bounds());
}

bool View::IsHidden() const
{
    for (const View *v = this; v; v = v->parent_)
        if (v->hidden_ > 0)
            return true;
    return false;
}

void View::Invalidate() { Invalidate(Bounds()); }

void View::Invalidate(Rect area)
{
    if (!canvas_)
        return;
    // Logged before clipping, so a request that turns out to be wholly out of sight is recorded
    // too.
    if (DrawLog *log = canvas_->Log())
        log->Invalidated({name_, area});
    const PixelRect pixels = Intersect(ToCanvas(area), VisiblePixels());
    if (pixels.Empty())
        return;
    canvas_->Invalidate(pixels);
}

// Nothing is invalidated here; the new colour appears at the next redraw.
void View::SetViewColor(rgb_color c) { viewColor_ = c; }

void View::DrawTree(PixelRect area)
{
    // An empty area ends the whole branch, as children can't be seen outside their parent.
    const PixelRect visible = Intersect(VisiblePixels(), area);
    if (visible.Empty())
        return;
    // DrawClip reads this clip, which confines what Draw paints to the area being redrawn.
    canvas_->SetClip(visible);
    // A transparent view colour leaves the pixels beneath as they are; any other is written with
    // its opaque bits forced on.
    const PixelWord erase = WordOf(viewColor_);
    if (erase != kTransparentWord) {
        const PixelWord word = erase | kOpaqueBits;
        for (int y = visible.top; y <= visible.bottom; ++y)
            std::fill(canvas_->Row(y) + visible.left, canvas_->Row(y) + visible.right + 1, word);
        canvas_->AddDamage(visible);
    }
    if (flags_ & kWillDraw) {
        const Point offset = CanvasOffset();
        // The visible canvas area is turned back into the view's scrolled coordinates: with an
        // offset of -15, canvas row 25 becomes 40.
        Draw({float(visible.left) - offset.x, float(visible.top) - offset.y, float(visible.right) - offset.x,
              float(visible.bottom) - offset.y});
    }
    for (View *child : std::vector<View *>(children_))
        child->DrawTree(area);
}

View *View::ViewAt(Point canvasPoint)
{
    if (hidden_ > 0)
        return nullptr;
    // Goes backwards because later children are drawn on top. The view doesn't test the point
    // against its own frame, so it returns itself when no child matches, and null when hidden.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        const PixelRect r = (*it)->VisiblePixels();
        const int x = PixelOf(canvasPoint.x), y = PixelOf(canvasPoint.y);
        if (!r.Empty() && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)
            if (View *found = (*it)->ViewAt(canvasPoint))
                return found;
    }
    return this;
}

// Gathers the views without calling Pulse, parents before children; hidden ones are included.
void View::CollectPulse(std::vector<View *> *views)
{
    if (flags_ & kPulseNeeded)
        views->push_back(this);
    for (View *child : children_)
        child->CollectPulse(views);
}

}  // namespace platform::view
