// A view: a rectangle of a window or an off-screen bitmap that draws
// itself and takes input. Views form a tree; a parent draws before its
// children, and children draw in the order they were added.
//
// Geometry: the frame is in the parent's coordinates; the bounds are the
// frame's size at the view's scroll origin, so a view scrolled to (0, 40)
// has bounds (0, 40, w, 40 + h) and the rectangle handed to Draw is in those
// scrolled coordinates. Rectangles are inclusive (see ViewTypes.h).
//
// Threads: every call but GetMouse is made with the owner's lock held
// (the window's or the bitmap's); GetMouse may be called from any thread.
// Draw runs on the window's thread for Invalidate, or at once on the
// calling thread for a view of an off-screen bitmap.
//
// Ownership: a view owns the children added to it and deletes those still
// attached when it is deleted; RemoveChild gives a child back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Message.h"
#include "platform/view/Font.h"
#include "platform/view/ViewTypes.h"

namespace platform::view {

class Bitmap;
class Canvas;
class Window;

// Something messages are delivered to.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void MessageReceived(Message *message) { (void)message; }
};

class View : public Handler {
public:
    View(Rect frame, const std::string &name, ResizingMode mode = ResizingMode::FollowLeftTop, uint32_t flags = 0);
    ~View() override;
    View(const View &) = delete;
    View &operator=(const View &) = delete;

    // ---- hooks ----
    virtual void Draw(Rect update) { (void)update; }
    virtual void AttachedToWindow() {}
    virtual void DetachedFromWindow() {}
    virtual void FrameMoved(Point where) { (void)where; }
    virtual void FrameResized(float width, float height) { (void)width, (void)height; }
    virtual void Pulse() {}
    virtual void MouseDown(Point where) { (void)where; }
    virtual void MouseUp(Point where) { (void)where; }
    virtual void MouseMoved(Point where) { (void)where; }
    // Key messages carry the raw key in the int32 field "key".
    virtual void KeyDown(Message *message) { (void)message; }
    virtual void KeyUp(Message *message) { (void)message; }
    virtual void MakeFocus(bool focused = true);

    // ---- the tree ----
    void AddChild(View *child);
    bool RemoveChild(View *child);
    View *Parent() const { return parent_; }
    int CountChildren() const { return int(children_.size()); }
    View *ChildAt(int index) const;
    View *FindView(const std::string &name);
    const std::string &Name() const { return name_; }
    Window *OwnerWindow() const;
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    ResizingMode Resizing() const { return mode_; }

    // ---- geometry ----
    Rect Frame() const { return frame_; }
    Rect Bounds() const;
    void MoveTo(Point where);
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dx, float dy);
    // Scrolls so that `where` is the bounds' top-left: what stays visible is
    // copied and only the exposed strips are drawn again.
    void ScrollTo(Point where);
    void ScrollBy(float dx, float dy);
    Point ScrollOrigin() const { return origin_; }
    Point ConvertToScreen(Point p) const;
    Rect ConvertToScreen(Rect r) const;
    Point ConvertFromScreen(Point p) const;
    // The pointer in this view's coordinates and the buttons held; any thread.
    void GetMouse(Point *where, uint32_t *buttons) const;

    // ---- showing ----
    // Hide and Show nest: a view hidden twice shows after two Shows.
    void Hide();
    void Show();
    bool IsHidden() const;  // hidden itself or through a parent
    // The view's own hides not yet undone by Shows (0: not hidden itself).
    int HideCount() const { return hidden_; }
    void Invalidate();
    void Invalidate(Rect area);

    // ---- drawing state ----
    void SetViewColor(rgb_color c);
    rgb_color ViewColor() const { return viewColor_; }
    void SetHighColor(rgb_color c) { high_ = c; }
    rgb_color HighColor() const { return high_; }
    void SetLowColor(rgb_color c) { low_ = c; }
    rgb_color LowColor() const { return low_; }
    void SetDrawingMode(DrawingMode mode) { drawingMode_ = mode; }
    DrawingMode GetDrawingMode() const { return drawingMode_; }
    void SetFont(const Font &font) { font_ = font; }
    const Font &GetFont() const { return font_; }
    float StringWidth(const std::string &text) const { return font_.StringWidth(text); }
    void MovePenTo(Point where) { pen_ = where; }
    void MovePenBy(float dx, float dy) { pen_ = {pen_.x + dx, pen_.y + dy}; }
    Point PenLocation() const { return pen_; }

    // ---- drawing (into the owner's pixels at once) ----
    void FillRect(Rect r, Pattern pattern = Pattern::SolidHigh);
    // A one-pixel line, both end points included; the pen moves to `to`.
    void StrokeLine(Point from, Point to);
    void StrokeLine(Point to) { StrokeLine(pen_, to); }
    void FillEllipse(Rect r, Pattern pattern = Pattern::SolidHigh);
    void FillRoundRect(Rect r, float xRadius, float yRadius, Pattern pattern = Pattern::SolidHigh);
    // The string with its baseline starting at `where` (or at the pen); the
    // pen moves to the end of its advance.
    void DrawString(const std::string &text, Point where, const EscapementDelta *delta = nullptr);
    void DrawString(const std::string &text, const EscapementDelta *delta = nullptr) { DrawString(text, pen_, delta); }
    // The whole bitmap with its top-left at `where`; scaled into `dst`; or
    // its part `src` scaled into `dst` (nearest pixel).
    void DrawBitmap(const Bitmap *bitmap, Point where);
    void DrawBitmap(const Bitmap *bitmap, Rect dst);
    void DrawBitmap(const Bitmap *bitmap, Rect src, Rect dst);
    // The same for a plain picture (one that accepts no views), such as
    // the picture reader's; only an RGB32 picture draws.
    void DrawBitmap(const platform::Bitmap *bitmap, Point where);
    void DrawBitmap(const platform::Bitmap *bitmap, Rect src, Rect dst);

private:
    friend class Canvas;
    friend class Window;
    friend class Bitmap;
    void SetCanvas(Canvas *canvas);
    Canvas *OwnerCanvas() const { return canvas_; }
    // Offset from this view's coordinates to the canvas's.
    Point CanvasOffset() const;
    // The view's frame on the canvas, clipped by its parents (empty when hidden).
    PixelRect VisiblePixels() const;
    // Where drawing may land now: visible area and the canvas's clip.
    PixelRect DrawClip() const;
    PixelRect ToCanvas(Rect r) const;
    void Damage(PixelRect area);
    void FillSpans(PixelRect bounds, const std::vector<std::pair<int, int>> &spans, PixelWord word);
    PixelWord WordFor(Pattern pattern) const;
    PixelRect ShapeBox(Rect r, Pattern pattern, PixelWord *word) const;
    void FollowParentResize(float dx, float dy);
    void CallFrameResized();
    void DrawTree(PixelRect area);
    View *ViewAt(Point canvasPoint);
    void CollectPulse(std::vector<View *> *views);

    std::string name_;
    Rect frame_;
    Point origin_;
    ResizingMode mode_;
    uint32_t flags_;
    View *parent_ = nullptr;
    std::vector<View *> children_;
    Canvas *canvas_ = nullptr;
    int hidden_ = 0;
    rgb_color viewColor_{255, 255, 255, 255};
    rgb_color high_{0, 0, 0, 255};
    rgb_color low_{255, 255, 255, 255};
    DrawingMode drawingMode_ = DrawingMode::Copy;
    Point pen_;
    Font font_;
};

}  // namespace platform::view
