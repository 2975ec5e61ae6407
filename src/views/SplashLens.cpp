// The splash window's lens: the table of source offsets made once per saver
// start, its motion, and the two ways of drawing the lens square. Every
// function here runs with m_locker held.
//
// The table holds, for each column i and row j of the N x N lens square
// (N = 2(R + g), R the radius, g the margin), the offset from the square's
// top-left corner on the screen of the picture pixel shown at (i, j);
// x = i - g and y = j - g are coordinates in the 2R square around the disc.
// "trunc" below truncates toward zero (a C++ conversion to int).
#include <cmath>
#include <cstdlib>

#include "views/SplashWindow.h"

namespace views {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPyramidStretch = 1.23;
constexpr int kPyramidTop = 50;  // half the side of the raised square
constexpr int kPyramidShift = 5;
constexpr int kSwirl = 0, kRing = 1, kMagnifier = 2, kStrongMagnifier = 4, kPyramid = 5, kRefraction = 6;

}  // namespace

void SplashWindow::AllocateLens()
{
    const int n = 2 * (m_lens_radius + m_lens_margin);
    m_lens.assign(size_t(n) * size_t(n), LensEntry{0, 0});
}

void SplashWindow::DeallocateLens() { m_lens.clear(); }

void SplashWindow::MakeRoundLens(int radius, int circle)
{
    const int g = m_lens_margin, R = radius, n = 2 * (m_lens_radius + g);
    if (m_lens.size() != size_t(n) * size_t(n))
        return;
    const int refractSide = 2 * m_lens_radius;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int x = i - g, y = j - g;
            LensEntry entry{i, j};
            switch (m_effect) {
            case kRefraction:
                // Each pixel shows the picture point v to its right and
                // below, v half the outline picture's byte there.
                if (m_refract_bits && x >= 0 && x < 2 * R && y >= 0 && y < 2 * R) {
                    const int px = (x * 256) / refractSide, py = (y * 256) / refractSide;
                    const int v = m_refract_bits[size_t(py) * size_t(m_refract_bpr) + size_t(px)] >> 1;
                    entry = {std::min(i + v, n), std::min(j + v, n)};
                }
                break;
            case kPyramid:
                if (x >= R - kPyramidTop && x <= R + kPyramidTop && y >= R - kPyramidTop && y <= R + kPyramidTop) {
                    entry = {i + kPyramidShift, j + kPyramidShift};
                } else if (x < 0 || x >= 2 * R || y < 0 || y >= 2 * R) {
                    // unchanged
                } else if (y > x && x < 2 * R - y) {
                    entry = {int(i * kPyramidStretch), j};
                } else if (y > x) {
                    entry = {i, 2 * R - int((2 * R - j) * kPyramidStretch)};
                } else if (x < 2 * R - y) {
                    entry = {i, int(j * kPyramidStretch)};
                } else {
                    entry = {2 * R - int((2 * R - i) * kPyramidStretch), j};
                }
                break;
            case kSwirl:
            case kRing:
            case kMagnifier:
            case kStrongMagnifier: {
                double d = std::sqrt(double(x - R) * (x - R) + double(y - R) * (y - R));
                if (x < 0 || y < 0)
                    d = circle;
                const double t = circle == 0 ? 0.0 : d / circle;
                if (!(d < circle - 1))
                    break;
                if (m_effect == kSwirl) {
                    if (x == R && y == R) {
                        entry = {g + R, g + R};
                    } else {
                        const double a = double(m_lens_power) * (1 - t) * (1 - t);
                        const double theta = std::atan2(double(R - y), double(x - R));
                        entry = {g + int(R + std::cos(a - theta) * d), g + int(R + std::sin(a - theta) * d)};
                    }
                    break;
                }
                double s = std::sin(t * kHalfPi);
                if (m_effect == kRing && s != 0)
                    s = 1 / s;
                else if (m_effect == kStrongMagnifier)
                    s = std::pow(s, double(m_lens_power));
                entry = {int(R + (x - R) * s + g), int(R + (y - R) * s + g)};
                break;
            }
            default: break;
            }
            m_lens[size_t(i) * size_t(n) + size_t(j)] = entry;
        }
}

void SplashWindow::MoveLens()
{
    const int R = m_lens_radius, g = m_lens_margin;
    if (2 * R + m_lens_x + 2 * g >= m_max_x - g)
        m_lens_dx = -std::abs(m_lens_dx);
    if (m_lens_x <= g)
        m_lens_dx = std::abs(m_lens_dx);
    if (2 * R + m_lens_y + 2 * g >= m_max_y - g)
        m_lens_dy = -std::abs(m_lens_dy);
    if (m_lens_y <= g)
        m_lens_dy = std::abs(m_lens_dy);
    m_lens_x += m_lens_dx;
    m_lens_y += m_lens_dy;
}

void SplashWindow::PlainDraw()
{
    if (!m_orig_bits || !m_buffer_bits || m_color_space != platform::ColorSpace::RGB32)
        return;
    const int n = m_buffer_map->Width();
    if (m_lens.size() != size_t(n) * size_t(n))
        return;
    const size_t origStride = size_t(m_orig_map->BytesPerRow()) / 4, bufferStride = size_t(n);
    const int origWidth = m_orig_map->Width(), origHeight = m_orig_map->Height();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const LensEntry &entry = m_lens[size_t(i) * size_t(n) + size_t(j)];
            const int sx = m_lens_x + entry.x, sy = m_lens_y + entry.y;
            const bool on = sx >= 0 && sx < m_max_x && sy >= 0 && sy < m_max_y && sx < origWidth && sy < origHeight;
            m_buffer_bits[size_t(j) * bufferStride + size_t(i)] =
                on ? m_orig_bits[size_t(sy) * origStride + size_t(sx)] : 0;
        }
    m_dirty = true;
}

void SplashWindow::ReflectDraw()
{
    if (!m_orig_bits || !m_buffer_bits || m_color_space != platform::ColorSpace::RGB32)
        return;
    const int n = m_buffer_map->Width();
    const int R = m_lens_radius, c = R + m_lens_margin;
    const int rr = R * R;
    const size_t origStride = size_t(m_orig_map->BytesPerRow()) / 4;
    const int origWidth = m_orig_map->Width(), origHeight = m_orig_map->Height();
    auto source = [&](int sx, int sy) -> uint32_t {
        if (sx < 0 || sx >= m_max_x || sy < 0 || sy >= m_max_y || sx >= origWidth || sy >= origHeight)
            return 0;
        return m_orig_bits[size_t(sy) * origStride + size_t(sx)];
    };
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column) {
            const int dx = column - c, dy = row - c, q = dx * dx + dy * dy;
            uint32_t pixel;
            if (q > rr || std::abs(dx) > R || std::abs(dy) > R)
                pixel = source(m_lens_x + column, m_lens_y + row);
            else if (q == 0)
                pixel = 0;
            else
                pixel = source(c + m_lens_x + (dx * rr) / q, c + m_lens_y + (dy * rr) / q);
            m_buffer_bits[size_t(row) * size_t(n) + size_t(column)] = pixel;
        }
    m_dirty = true;
}

}  // namespace views
