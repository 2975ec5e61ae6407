// The skin-backed base views of the main screen's panels.
//
// The screen is a tree of views that look like one picture. A BitmapView
// keeps a private copy of the piece of its parent's picture under its frame
// and draws that copy as its background (one bitmap copy, no erasing).
// BevelBitmapView blends light and dark rings into that copy around its
// inset bounds (or a bevel rectangle) and places one content view inside
// them. DividerView is a short bevelled horizontal line.
//
// Layout runs top-down through the virtual SetFrame: a parent's SetFrame
// finishes its own picture (rings included) before its children cut their
// backgrounds from it, so a grandchild shows the rings its parent drew.
// The rings are drawn again on a fresh copy at every SetFrame, never twice
// onto one picture.
//
// Parents: a view's parent counts only when it is itself a BitmapView; a
// view at the top of a window or bitmap (whose parent is the owner's root)
// counts as having none, and keeps its picture at SetFrame.
//
// Ownership: a view owns its picture (`m_pBitmap`, may be null) and deletes
// it when it takes another or is deleted. Pictures are plain RGB32
// bitmaps (they accept no views).
//
// Threads: used on the main window's thread, or by a thread holding the
// window's lock; nothing here takes a lock of its own.
//
// Failures are the views' non-fatal assertions (logged and counted through
// the runtime's assertion hook, the thread goes on): a picture of the wrong
// size given to the constructor, a background copy that cannot be made (the
// view then has none and draws mid grey), and a bevel rectangle not inside
// the inset bounds (the rings then go around the part inside).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Bitmap.h"
#include "platform/view/View.h"

namespace views {

using platform::Rect;
using platform::rgb_color;
using platform::view::View;

class BitmapView : public View {
public:
    // Takes ownership of `bitmap` (null allowed); a picture that has no
    // pixels or whose bounds differ from the view's raises an assertion and
    // is kept all the same.
    BitmapView(platform::Bitmap *bitmap, Rect frame, const std::string &name,
               platform::view::ResizingMode mode = platform::view::ResizingMode::FollowLeftTop, uint32_t flags = 0);
    ~BitmapView() override;

    void AttachedToWindow() override;
    void Draw(Rect update) override;
    void FrameResized(float width, float height) override;

    // Moves and sizes the view and cuts a fresh background from the parent.
    virtual void SetFrame(Rect frame);

    // Nothing when `bitmap` is the current picture; otherwise deletes the
    // current one and keeps `bitmap`. Requests no redraw.
    void SetBitmap(platform::Bitmap *bitmap);
    platform::Bitmap *GetBitmap() const { return m_pBitmap; }
    // A copy of this view's picture at `rect` (this view's coordinates),
    // owned by the caller; null without a picture. What lies outside the
    // picture is filled with this view's view colour.
    std::unique_ptr<platform::Bitmap> GetBackgroundBitmap(Rect rect) const;

protected:
    platform::Bitmap *m_pBitmap = nullptr;
    int32_t m_width;  // the frame's whole width plus 1: the picture's row length in pixels
};

class BevelBitmapView : public BitmapView {
public:
    // `bevel` is the ring count (1 to 3; other values draw none) and the
    // inset of the content area; `bevelRect` (null: none) is the rectangle
    // to ring instead of the inset bounds. `colour` is for the subclasses.
    BevelBitmapView(platform::Bitmap *bitmap, Rect frame, const std::string &name, int bevel, rgb_color colour,
                    const Rect *bevelRect);

    // Background, then rings, then the content view's place.
    void SetFrame(Rect frame) override;
    // Stores the bevel and its rectangle, then runs the virtual SetFrame.
    virtual void SetBevelFrame(Rect frame, int newBevel, const Rect *newBevelFrame);
    // One, two or three rings around `rect` in the picture; pixels only,
    // the caller requests the redraw.
    virtual void BevelBitmapRect3(const Rect *rect);
    virtual void BevelBitmapRect2(const Rect *rect);
    virtual void BevelBitmapRect1(const Rect *rect);

protected:
    int32_t bevel;
    Rect bevelFrame;                 // invalid (right < left) when there is none
    View *m_pContentView = nullptr;  // a child of this view, owned by the tree

private:
    // Rings 1 to `rings` around `rect`, ring k lightened by light[k - 1]
    // on its left and bottom and darkened by dark[k - 1] on its top and right.
    void DrawRings(const Rect &rect, const int *light, const int *dark, int rings);
};

class DividerView : public BevelBitmapView {
public:
    DividerView(platform::Bitmap *bitmap, Rect frame, const std::string &name, int bevel, rgb_color colour);

    void Draw(Rect update) override;
    // 2.5 percent of the width off each end, twice the bevel high.
    void SetFrame(Rect frame) override;
};

// The blend of the rings: `first` moved toward `second` by amount / 255 in
// each of the four channels (truncated toward zero).
rgb_color mix_color(rgb_color first, rgb_color second, int amount);

}  // namespace views
