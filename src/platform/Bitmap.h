// A picture in memory as the screen's views draw it: a frame of width x
// height pixels in one colour space, rows top-down, each row `bytesPerRow`
// bytes (a multiple of 4). The bytes are owned and start all zero; they are
// taken from the host zeroed and lazily, so a large bitmap costs memory only
// where rows are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform {

enum class ColorSpace : uint8_t {
    CMAP8,  // one byte per pixel, an index into a palette
    RGB32,  // four bytes per pixel
};

inline const char *ColorSpaceName(ColorSpace space) { return space == ColorSpace::CMAP8 ? "CMAP8" : "RGB32"; }

// One palette entry: three colour components and an alpha the readers of
// colour tables leave alone.
struct rgb_color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
};

class Bitmap {
public:
    // A cleared bitmap, or null when the bytes cannot be had. The caller
    // keeps width and height positive and small enough for an int row count.
    static std::unique_ptr<Bitmap> Create(int width, int height, ColorSpace space)
    {
        int bytesPerPixel = space == ColorSpace::CMAP8 ? 1 : 4;
        size_t bytesPerRow = (size_t(width) * size_t(bytesPerPixel) + 3) & ~size_t(3);
        void *bits = std::calloc(bytesPerRow, size_t(height));
        if (bits == nullptr)
            return nullptr;
        return std::unique_ptr<Bitmap>(
            new Bitmap(width, height, space, int(bytesPerRow), static_cast<uint8_t *>(bits)));
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    ColorSpace Space() const { return space_; }
    int BytesPerRow() const { return bytesPerRow_; }
    size_t BitsLength() const { return size_t(bytesPerRow_) * size_t(height_); }
    uint8_t *Bits() { return bits_.get(); }
    const uint8_t *Bits() const { return bits_.get(); }
    // Row `y` counted from the top; the caller keeps 0 <= y < Height().
    uint8_t *Row(int y) { return bits_.get() + size_t(y) * size_t(bytesPerRow_); }
    const uint8_t *Row(int y) const { return bits_.get() + size_t(y) * size_t(bytesPerRow_); }

private:
    struct FreeBits {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    Bitmap(int width, int height, ColorSpace space, int bytesPerRow, uint8_t *bits)
        : width_(width), height_(height), space_(space), bytesPerRow_(bytesPerRow), bits_(bits)
    {}
    int width_;
    int height_;
    ColorSpace space_;
    int bytesPerRow_;
    std::unique_ptr<uint8_t, FreeBits> bits_;
};

}  // namespace platform
