/*
 * Encodes RGB32 pictures as 24-bit PNG and carries out the replacement of a file through a
 * temporary. WritePng checks the picture and passes WriteRows as the callback of WriteReplacing,
 * which opens, flushes, closes and renames around it. The BMP and JPEG writers hand their own
 * callbacks to the same function, so a callback only writes and reports, and must not close the
 * file.
 */
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/view/Compositor.h"
#include "platform/view/ReplaceFile.h"

namespace platform::view {

namespace {

// libpng reports errors by longjmp; everything it may skip over is plain
// data owned outside this function.
bool WriteRows(FILE *file, const platform::Bitmap &picture)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Made before setjmp, so a jump back does not skip its destructor.
    std::vector<png_byte> row(size_t(picture.Width()) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.Width()), png_uint_32(picture.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t *pixel = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x, pixel += 4) {
            row[size_t(x) * 3 + 0] = pixel[2];  // red
            row[size_t(x) * 3 + 1] = pixel[1];  // green
            row[size_t(x) * 3 + 2] = pixel[0];  // blue
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

status_t WriteReplacing(const std::string &path, const std::function<bool(FILE *file)> &fill)
{
    const std::string temporary = path + ".tmp";
    FILE *file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return B_ERROR;
    bool written = fill(file);
    // The flush and the close stand before `written` in their conditions, so both run even after a
    // failed callback and the file is not left open.
    written = (std::fflush(file) == 0) && written;
    written = (std::fclose(file) == 0) && written;
    // Renaming comes after the close, when all bytes have been handed over; until then the old
    // file at `path` is untouched.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return B_ERROR;
    }
    return B_OK;
}

status_t WritePng(const platform::Bitmap &picture, const std::string &path)
{
    if (picture.Space() != ColorSpace::RGB32 || picture.Width() < 1 || picture.Height() < 1)
        return B_BAD_VALUE;
    return WriteReplacing(path, [&](FILE *file) { return WriteRows(file, picture); });
}

}  // namespace platform::view
