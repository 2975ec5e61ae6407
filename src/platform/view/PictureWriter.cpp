// The picture writers: BMP of 24 and 8 bits and JPEG (Picture.h).
// jpeglib.h uses FILE and size_t without including their headers.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "platform/view/Picture.h"
#include "platform/view/ReplaceFile.h"

namespace platform::view {

namespace {

// BMP file and Windows information header: one table of offsets.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kTypeAt = 0, kFileSizeAt = 2, kPixelOffsetAt = 10;  // file header
// Offsets count from the start of the file. The compression field at 30 has no name here because
// it keeps the 0 it is created with, which means uncompressed.
constexpr size_t kInfoSizeAt = 14, kWidthAt = 18, kHeightAt = 22, kPlanesAt = 26, kBitCountAt = 28, kSizeImageAt = 34,
                 kXPelsAt = 38, kYPelsAt = 42, kColoursUsedAt = 46, kColoursImportantAt = 50;
// 72 / 0.0254 is 2834.6, rounded up.
constexpr uint32_t kPelsPerMetre = 2835;  // 72 dots an inch

// Stores the low byte first on any host: 2835 is 0x0B13 and becomes 13 0B. There is no bounds
// check, so `at` + 1 must lie inside the vector.
void Put16(std::vector<uint8_t> *bytes, size_t at, uint32_t value)
{
    (*bytes)[at] = uint8_t(value);
    (*bytes)[at + 1] = uint8_t(value >> 8);
}
void Put32(std::vector<uint8_t> *bytes, size_t at, uint32_t value)
{
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// Headers, colour table (`tableEntries` of 4 bytes) and bottom-up rows of
// `rowBytes` (padded to 4) made by `row(y, out)`, handed to `sink` in
// order; false as soon as the sink refuses.
template <typename Row>
bool EncodeBmp(const platform::Bitmap &picture, int bitCount, const rgb_color *table, int tableEntries,
               const BytesSink &sink, Row row)
{
    // Rounds up to a multiple of 4: 5 pixels of 24 bits take 15 bytes and become 16. The division
    // by 8 is exact for the 8 and 24 bits used here.
    const size_t rowBytes = (size_t(picture.Width()) * size_t(bitCount) / 8 + 3) & ~size_t(3);
    const size_t tableBytes = size_t(tableEntries) * 4;
    // 54 for a 24-bit picture, 54 + 1024 = 1078 with a 256-entry table.
    const size_t offset = kFileHeaderSize + kInfoHeaderSize + tableBytes;
    const size_t imageBytes = rowBytes * size_t(picture.Height());
    // The zeros count: the reserved fields, the compression and the fourth byte of each table
    // entry are not written later.
    std::vector<uint8_t> head(offset, 0);
    head[kTypeAt] = 'B';
    head[kTypeAt + 1] = 'M';
    Put32(&head, kFileSizeAt, uint32_t(offset + imageBytes));
    Put32(&head, kPixelOffsetAt, uint32_t(offset));
    Put32(&head, kInfoSizeAt, uint32_t(kInfoHeaderSize));
    Put32(&head, kWidthAt, uint32_t(picture.Width()));
    Put32(&head, kHeightAt, uint32_t(picture.Height()));  // positive: bottom-up rows
    Put16(&head, kPlanesAt, 1);
    Put16(&head, kBitCountAt, uint32_t(bitCount));
    Put32(&head, kSizeImageAt, uint32_t(imageBytes));
    Put32(&head, kXPelsAt, kPelsPerMetre);
    Put32(&head, kYPelsAt, kPelsPerMetre);
    Put32(&head, kColoursUsedAt, uint32_t(tableEntries));
    Put32(&head, kColoursImportantAt, 0);
    // With no entries the loop never touches `table`, so the 24-bit callers may pass null.
    for (int k = 0; k < tableEntries; ++k) {
        uint8_t *entry = head.data() + kFileHeaderSize + kInfoHeaderSize + size_t(k) * 4;
        entry[0] = table[k].blue;
        entry[1] = table[k].green;
        entry[2] = table[k].red;
    }
    if (!sink(head.data(), head.size()))
        return false;
    // One buffer serves every row. The row makers fill only the pixels' bytes, so the padding
    // stays 0 and the output depends on the pixels alone.
    std::vector<uint8_t> out(rowBytes, 0);
    // The last row goes first, as the positive height in the header promises.
    for (int y = picture.Height() - 1; y >= 0; --y) {
        row(y, out.data());
        if (!sink(out.data(), out.size()))
            return false;
    }
    return true;
}

// Borrows the open file, which WriteReplacing closes. A short write counts as a refusal and ends
// the encoding.
BytesSink FileSink(FILE *file)
{
    return [file](const uint8_t *bytes, size_t count) { return std::fwrite(bytes, 1, count, file) == count; };
}

template <typename Row>
status_t WriteBmp(const platform::Bitmap &picture, int bitCount, const rgb_color *table, int tableEntries,
                  const std::string &path, Row row)
{
    // The captures by reference are sound because WriteReplacing runs the callback before it
    // returns; a false from EncodeBmp comes back as B_ERROR.
    return WriteReplacing(
        path, [&](FILE *file) { return EncodeBmp(picture, bitCount, table, tableEntries, FileSink(file), row); });
}

// The 24-bit rows of an RGB32 picture.
auto Rgb24Rows(const platform::Bitmap &picture)
{
    // Holds a reference to the picture, so the result must not outlive it. Stepping 4 bytes in and
    // 3 out drops the filler byte.
    return [&picture](int y, uint8_t *out) {
        const uint8_t *pixel = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x, pixel += 4, out += 3) {
            out[0] = pixel[0];  // blue
            out[1] = pixel[1];  // green
            out[2] = pixel[2];  // red
        }
    };
}

// Tested before a file is opened, so a picture that is turned down leaves no temporary behind.
bool Writable(const platform::Bitmap &picture, ColorSpace space)
{
    return picture.Space() == space && picture.Width() >= 1 && picture.Height() >= 1 && picture.Bits() != nullptr;
}

struct JpegError {
    // Must stay first, since JpegFail casts the manager's address to the whole structure.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// Replaces libjpeg's default handler, which ends the process. The message is not kept, as the
// caller learns only true or false.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError *>(info->err)->back, 1); }

// libjpeg reports errors by longjmp; everything it may skip over is plain
// data owned outside this function.
bool CompressJpeg(const platform::Bitmap &picture, int quality, FILE *file)
{
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    jpeg_create_compress(&info);
    // Reached with 1 when a later libjpeg call fails, a write to a full disk included; the file
    // stays open for WriteReplacing to close.
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(picture.Width());
    info.image_height = JDIMENSION(picture.Height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;  // RGB32 rows as they are
    // The defaults depend on in_color_space, so that is set first. They also load tables for a
    // standard quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but the compressor only reads the row.
        JSAMPROW row = const_cast<uint8_t *>(picture.Row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes what is still buffered and the end marker, so it can fail and jump like the calls
    // before it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

status_t WriteBmp24(const platform::Bitmap &picture, const std::string &path)
{
    if (!Writable(picture, ColorSpace::RGB32))
        return B_BAD_VALUE;
    return WriteBmp(picture, 24, nullptr, 0, path, Rgb24Rows(picture));
}

status_t EncodeBmp24(const platform::Bitmap &picture, const BytesSink &sink)
{
    if (!Writable(picture, ColorSpace::RGB32))
        return B_BAD_VALUE;
    return EncodeBmp(picture, 24, nullptr, 0, sink, Rgb24Rows(picture)) ? B_OK : B_ERROR;
}

status_t WriteBmp8(const platform::Bitmap &picture, const rgb_color *palette256, const std::string &path)
{
    // The table loop reads 256 entries from the palette, so null is refused and a shorter array
    // must not be passed.
    if (!Writable(picture, ColorSpace::CMAP8) || !palette256)
        return B_BAD_VALUE;
    // The indexes are copied unchanged, because the palette is stored in the file in the same
    // order.
    return WriteBmp(picture, 8, palette256, 256, path, [&](int y, uint8_t *out) {
        const uint8_t *index = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x)
            out[x] = index[x];
    });
}

status_t WriteJpeg(const platform::Bitmap &picture, int quality, const std::string &path)
{
    // libjpeg would quietly clamp a quality out of range; here it is refused before a file is
    // made.
    if (!Writable(picture, ColorSpace::RGB32) || quality < 1 || quality > 100)
        return B_BAD_VALUE;
    return WriteReplacing(path, [&](FILE *file) { return CompressJpeg(picture, quality, file); });
}

}  // namespace platform::view
