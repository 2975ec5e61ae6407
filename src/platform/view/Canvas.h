// What views draw into: the RGB32 pixels of a window's backing store or of
// an off-screen bitmap, seen by cairo as an RGB24 image surface of the same
// bytes (nothing is copied), with the owner's lock, the root view the
// owner's views hang from, the region drawn since the screen last took it,
// the rectangle waiting for an update, and the recorder of drawn text.
//
// Every pixel of a canvas has 255 as its fourth byte from the start (the
// pixels start opaque black), and every pixel the kit draws keeps it so;
// only the kit's transparent colour has another fourth byte. Views draw only
// while the caller holds the owner's lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/view/OwnerLock.h"
#include "platform/view/ViewTypes.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::view {

class View;
class Window;

// One string as drawn: the text, its baseline start in the owner's
// coordinates, the font and the high colour.
struct DrawnText {
    std::string text;
    Point baseline;
    std::string family;
    std::string style;
    float size = 0;
    rgb_color high;
};

// Collects the strings drawn on the canvases it is given to; for tests,
// which judge texts by string and place rather than by glyph pixels.
class TextRecorder {
public:
    void Record(DrawnText text);
    std::vector<DrawnText> Texts() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<DrawnText> texts_;  // guarded by mutex_
};

// One line as stroked, or one area as invalidated, in the coordinates of
// the view that asked (its scroll origin included), with the view's name.
struct DrawnLine {
    std::string view;
    Point from;
    Point to;
    rgb_color high;
};
struct InvalidatedArea {
    std::string view;
    Rect area;
};

// Collects the lines stroked and the areas invalidated on the canvases it
// is given to; for tests, which judge rulers and redraws by these rather
// than by pixels.
class DrawLog {
public:
    void Stroked(DrawnLine line);
    void Invalidated(InvalidatedArea area);
    std::vector<DrawnLine> Lines() const;
    std::vector<InvalidatedArea> Invalidations() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<DrawnLine> lines_;                // guarded by mutex_
    std::vector<InvalidatedArea> invalidations_;  // guarded by mutex_
};

class Canvas {
public:
    // `window` is null for an off-screen bitmap. Pixels are null when the
    // memory cannot be had (then nothing draws).
    Canvas(int width, int height, Window *window);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    platform::Bitmap *Pixels() { return pixels_.get(); }
    const platform::Bitmap *Pixels() const { return pixels_.get(); }
    int Width() const { return pixels_ ? pixels_->Width() : 0; }
    int Height() const { return pixels_ ? pixels_->Height() : 0; }
    PixelRect Whole() const { return {0, 0, Width() - 1, Height() - 1}; }
    cairo_surface_t *Surface() { return surface_; }
    OwnerLock &Lock() { return lock_; }
    Window *OwnerWindow() const { return window_; }
    View *Root() { return root_.get(); }

    // New pixels of another size (opaque black); the old are dropped.
    void Resize(int width, int height);

    // Pixel access; the callers clip.
    PixelWord *Row(int y) { return reinterpret_cast<PixelWord *>(pixels_->Row(y)); }
    // Sets the fourth byte of every pixel of `area` (clipped) to 255 but of
    // the transparent colour: after cairo drew there.
    void MakeOpaque(PixelRect area);

    // Drawn since the last TakeDamage (what the screen must copy again).
    void AddDamage(PixelRect area);
    PixelRect TakeDamage();

    // What waits for Draw: a few disjoint rectangles (a rectangle merges
    // with every one it overlaps or touches; past kMaxInvalidRects they
    // become their bounding rectangle), so two strips far apart, such as
    // the two ends a scroll exposes, are drawn without what lies between.
    // Invalidate adds to it; TakeInvalid answers the bounding rectangle.
    static constexpr size_t kMaxInvalidRects = 8;
    void AddInvalid(PixelRect area);
    PixelRect TakeInvalid();
    // Moves the waiting rectangle's part inside `area` by (dx, dy) (a
    // scroll carries what still waits with the content).
    void ScrollInvalid(PixelRect area, int dx, int dy);
    // Runs Draw over each waiting rectangle now (the caller holds the lock).
    void Update();
    // Adds `area` to the waiting rectangle and has it drawn: by the
    // window's thread for a window, at once for a bitmap.
    void Invalidate(PixelRect area);

    // The clip of drawing outside an update is the whole canvas.
    PixelRect Clip() const { return clip_; }
    void SetClip(PixelRect clip) { clip_ = clip; }

    void SetTextRecorder(TextRecorder *recorder) { recorder_ = recorder; }
    TextRecorder *Recorder() const { return recorder_; }
    void SetDrawLog(DrawLog *log) { drawLog_ = log; }
    DrawLog *Log() const { return drawLog_; }

private:
    void MakePixels(int width, int height);
    std::unique_ptr<platform::Bitmap> pixels_;
    cairo_surface_t *surface_ = nullptr;
    OwnerLock lock_;
    Window *window_;
    std::unique_ptr<View> root_;
    PixelRect damage_;                // guarded by lock_
    std::vector<PixelRect> invalid_;  // guarded by lock_
    PixelRect clip_;                  // guarded by lock_
    TextRecorder *recorder_ = nullptr;
    DrawLog *drawLog_ = nullptr;
};

}  // namespace platform::view
