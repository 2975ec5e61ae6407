// An off-screen RGB32 bitmap that accepts views: the landed
// platform::Bitmap's rows (blue, green, red and a fourth byte per pixel,
// rows a multiple of 4 bytes) with a lock and a root view. A view added to
// it draws into its pixels from any thread that holds its lock; Invalidate
// runs Draw at once on that thread. Pixels start opaque black.
#pragma once

#include <memory>

#include "platform/view/Canvas.h"
#include "platform/view/View.h"

namespace platform::view {

class Bitmap {
public:
    // A bitmap of `bounds`' size ((0, 0, 99, 49) is 100 x 50 pixels).
    explicit Bitmap(Rect bounds);
    Bitmap(int width, int height);
    ~Bitmap() = default;
    Bitmap(const Bitmap &) = delete;
    Bitmap &operator=(const Bitmap &) = delete;

    // False when the pixels could not be had (nothing then draws).
    bool IsValid() const { return canvas_.Pixels() != nullptr; }
    Rect Bounds() const { return {0, 0, float(Width() - 1), float(Height() - 1)}; }
    int Width() const { return canvas_.Width(); }
    int Height() const { return canvas_.Height(); }
    int BytesPerRow() const { return IsValid() ? canvas_.Pixels()->BytesPerRow() : 0; }
    ColorSpace Space() const { return ColorSpace::RGB32; }
    uint8_t *Bits() { return IsValid() ? canvas_.Pixels()->Bits() : nullptr; }
    const uint8_t *Bits() const { return IsValid() ? canvas_.Pixels()->Bits() : nullptr; }
    const platform::Bitmap *Pixels() const { return canvas_.Pixels(); }
    platform::Bitmap *Pixels() { return canvas_.Pixels(); }
    // The pixel word at (x, y); the caller keeps it inside.
    PixelWord PixelAt(int x, int y) const { return reinterpret_cast<const PixelWord *>(canvas_.Pixels()->Row(y))[x]; }

    bool Lock() { return canvas_.Lock().Lock(); }
    void Unlock() { canvas_.Lock().Unlock(); }
    bool IsLocked() const { return const_cast<Canvas &>(canvas_).Lock().IsLocked(); }

    void AddChild(View *view) { canvas_.Root()->AddChild(view); }
    bool RemoveChild(View *view) { return canvas_.Root()->RemoveChild(view); }
    int CountChildren() const { return const_cast<Canvas &>(canvas_).Root()->CountChildren(); }
    View *ChildAt(int index) const { return const_cast<Canvas &>(canvas_).Root()->ChildAt(index); }
    View *FindView(const std::string &name) { return canvas_.Root()->FindView(name); }

    void SetTextRecorder(TextRecorder *recorder) { canvas_.SetTextRecorder(recorder); }
    void SetDrawLog(DrawLog *log) { canvas_.SetDrawLog(log); }

private:
    Canvas canvas_;
};

}  // namespace platform::view
