// The picture reader: JPEG, PNG and BMP into RGB32 bitmaps (Picture.h).
// jpeglib.h uses FILE and size_t without including their headers.
#include <cstddef>
#include <cstdio>

#include <SDL2/SDL.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/view/Picture.h"
#include "platform/view/ViewTypes.h"

namespace platform::view {

namespace {

using Picture = std::unique_ptr<platform::Bitmap>;

// Lets a refusal be a single return statement: the reason is stored only when the caller gave a
// place for it, and null is the answer either way.
Picture Refuse(std::string *why, const std::string &reason)
{
    if (why)
        *why = reason;
    return nullptr;
}

// Takes 64 bits so that the unsigned sides of a JPEG or PNG and the signed ones of a BMP compare
// without wrapping. 0 and 16385 fail, 1 and 16384 pass; a side that passes also fits the int casts
// made for Bitmap::Create.
bool SideFits(int64_t side) { return side >= 1 && side <= kMaxPictureSide; }

// ---- JPEG ----

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the reader. A premature end of the data is only a
// warning to libjpeg (it pads with grey); here it refuses the picture.
struct JpegError {
    // Must stay the first member: libjpeg hands the callbacks only a pointer to this manager, and
    // they cast it to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    // Set by JpegMessage during any libjpeg call, tested by DecodeJpeg between calls.
    bool truncated = false;
    char message[JMSG_LENGTH_MAX] = "";
};

// The message is formatted before the jump, into a buffer in DecodeJpeg's own frame, so it can
// still be read after the jump lands.
void JpegFail(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->back, 1);
}

void JpegMessage(j_common_ptr info, int level)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    // libjpeg gives warnings a level of -1 and trace messages 0 or more, so only the warning about
    // missing data raises the flag.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        error->truncated = true;
}

// Everything the jump may skip over is plain data or owned by `picture`,
// which lives in the caller.
bool DecodeJpeg(const uint8_t *data, size_t size, Picture *picture, std::string *reason)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    // The two callbacks go in after jpeg_std_error, which fills the whole table with its defaults
    // and would overwrite them.
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegMessage;
    jpeg_create_decompress(&info);
    // Answers 0 when first passed and 1 when JpegFail jumps back, so this block is the one way out
    // for a fatal error in the calls below. It gives back libjpeg's memory and drops a picture
    // that may be half filled.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        picture->reset();
        *reason = std::string("JPEG: ") + error.message;
        return false;
    }
    // libjpeg reads straight from the caller's bytes, which must stay in place until the decoder
    // is destroyed.
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The sides are known once the header is read. Testing them here comes before
    // jpeg_start_decompress and Bitmap::Create take memory that grows with them.
    if (!SideFits(info.image_width) || !SideFits(info.image_height)) {
        jpeg_destroy_decompress(&info);
        *reason = "JPEG: a side of " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                  " pixels is out of range";
        return false;
    }
    // The decoder writes blue, green, red and a filler byte: RGB32 rows.
    info.out_color_space = JCS_EXT_BGRX;
    // The colour space has to be chosen before this call, and output_width and output_height are
    // settled by it. A CMYK picture has no conversion to BGRX, so libjpeg jumps to the error
    // block.
    jpeg_start_decompress(&info);
    *picture = platform::Bitmap::Create(int(info.output_width), int(info.output_height), ColorSpace::RGB32);
    if (!*picture) {
        jpeg_destroy_decompress(&info);
        *reason = "JPEG: no memory for the picture";
        return false;
    }
    // Each call decodes one row directly into the bitmap and moves output_scanline on. The flag
    // may be up before the first row, since the header and a progressive picture's scans are read
    // earlier; the loop then does not run.
    while (info.output_scanline < info.output_height && !error.truncated) {
        JSAMPROW row = (*picture)->Row(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Finishing before all rows are read is a fatal error in libjpeg, so a cut-off picture skips
    // it. The call itself reads on to the end marker and can still raise the flag, which is why
    // the flag is tested again below.
    if (!error.truncated)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (error.truncated) {
        picture->reset();
        *reason = "JPEG: the file ends inside the picture";
        return false;
    }
    return true;
}

// ---- PNG ----

bool DecodePng(const uint8_t *data, size_t size, Picture *picture, std::string *reason)
{
    png_image image;
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // On failure libpng has already released its own state, so there is nothing to free here; the
    // message stays in the structure.
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        *reason = std::string("PNG: ") + image.message;
        return false;
    }
    if (!SideFits(image.width) || !SideFits(image.height)) {
        // After a successful begin, libpng holds memory until the read finishes or this call is
        // made. The sides stay readable afterwards for the message.
        png_image_free(&image);
        *reason = "PNG: a side of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                  " pixels is out of range";
        return false;
    }
    // With this format libpng converts palette, grey and 16-bit files itself, so one loop below
    // serves them all.
    image.format = PNG_FORMAT_BGRA;  // memory order blue, green, red, alpha: RGB32 with alpha
    *picture = platform::Bitmap::Create(int(image.width), int(image.height), ColorSpace::RGB32);
    if (!*picture) {
        png_image_free(&image);
        *reason = "PNG: no memory for the picture";
        return false;
    }
    // The stride counts components, which are single bytes in this format, so BytesPerRow fits as
    // it is. A positive stride puts the top row first.
    if (!png_image_finish_read(&image, nullptr, (*picture)->Bits(), (*picture)->BytesPerRow(), nullptr)) {
        *reason = std::string("PNG: ") + image.message;
        png_image_free(&image);
        picture->reset();
        return false;
    }
    // Alpha is the top byte of each word. 0x80102030 becomes 0xFF102030, while 0x00102030 becomes
    // kTransparentWord whatever its colour.
    for (int y = 0; y < (*picture)->Height(); ++y) {
        auto *word = reinterpret_cast<PixelWord *>((*picture)->Row(y));
        for (int x = 0; x < (*picture)->Width(); ++x)
            word[x] = (word[x] >> 24) == 0 ? kTransparentWord : (word[x] | kOpaqueBits);
    }
    return true;
}

// ---- BMP ----

uint32_t Le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Put together from single bytes, so neither alignment nor the host's byte order matters: 28 00 00
// 00 gives 40.
uint32_t Le32(const uint8_t *p) { return Le16(p) | Le16(p + 2) << 16; }

// The BMP headers' fields this check reads.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kPixelOffset = 10;  // file header: where the pixel rows start
// Counted from the start of the file, like the field offsets below. This length tells which of the
// two layouts follows.
constexpr size_t kInfoSize = 14;     // information header's own length
constexpr size_t kOs2InfoSize = 12;
constexpr size_t kOs2Width = 18, kOs2Height = 20, kOs2BitCount = 24;  // 16-bit fields
constexpr size_t kWinWidth = 18, kWinHeight = 22, kWinBitCount = 28, kWinCompression = 30,
                 kWinSizeImage = 34;  // 32-bit fields (bit count 16-bit)
constexpr uint32_t kCompressionRgb = 0, kCompressionRle8 = 1, kCompressionRle4 = 2, kCompressionBitFields = 3;

// What SDL would be asked to read, checked against the bytes there are
// before SDL takes memory for the rows.
bool CheckBmpHeader(const uint8_t *data, size_t size, std::string *reason)
{
    // 18 bytes are the least that let the header length at offset 14 be read.
    if (size < kFileHeaderSize + 4) {
        *reason = "BMP: the file ends inside its header";
        return false;
    }
    const uint32_t infoSize = Le32(data + kInfoSize);
    // The end of the last field read below: 26 bytes for the OS/2 header, 38 for the others. Any
    // length above 12 is read with the Windows layout.
    const size_t needed = infoSize == kOs2InfoSize ? kOs2BitCount + 2 : kWinSizeImage + 4;
    if (infoSize < kOs2InfoSize || size < needed) {
        *reason = "BMP: the file ends inside its header";
        return false;
    }
    // 64 bits, so that negating a height of -2147483648 below does not overflow.
    int64_t width, height;
    uint32_t bits, compression = kCompressionRgb, sizeImage = 0;
    if (infoSize == kOs2InfoSize) {
        width = Le16(data + kOs2Width);
        height = Le16(data + kOs2Height);
        bits = Le16(data + kOs2BitCount);
    } else {
        // The cast brings back the sign: a negative height is legal and turned round below, a
        // negative width stays negative and fails SideFits.
        width = int32_t(Le32(data + kWinWidth));
        height = int32_t(Le32(data + kWinHeight));
        bits = Le16(data + kWinBitCount);
        compression = Le32(data + kWinCompression);
        sizeImage = Le32(data + kWinSizeImage);
    }
    if (height < 0)
        height = -height;  // top-down rows
    if (!SideFits(width) || !SideFits(height)) {
        *reason =
            "BMP: a side of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is out of range";
        return false;
    }
    const uint64_t offset = Le32(data + kPixelOffset);
    uint64_t promised = 0;
    if (compression == kCompressionRgb || compression == kCompressionBitFields) {
        if (bits == 0 || bits > 32) {
            *reason = "BMP: " + std::to_string(bits) + " bits a pixel";
            return false;
        }
        // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
        // 16 bytes a row. The sides are already limited, so the product cannot overflow.
        promised = ((uint64_t(width) * bits + 31) / 32) * 4 * uint64_t(height);
    } else if (compression == kCompressionRle8 || compression == kCompressionRle4) {
        // Run-length rows have no fixed size, so the header's own figure is used; a 0 there leaves
        // only the offset to be checked.
        promised = sizeImage;
    } else {
        *reason = "BMP: compression " + std::to_string(compression) + " is not read";
        return false;
    }
    // The offset is compared first so that size - offset cannot wrap. With 100 bytes and rows at
    // 54, 46 are left, and a promise of 48 is refused.
    if (offset > size || promised > size - offset) {
        *reason = "BMP: the header promises " + std::to_string(promised) + " bytes of rows at " +
                  std::to_string(offset) + ", the file holds " + std::to_string(size);
        return false;
    }
    return true;
}

bool DecodeBmp(const uint8_t *data, size_t size, Picture *picture, std::string *reason)
{
    if (!CheckBmpHeader(data, size, reason))
        return false;
    // SDL takes the length as an int, so a larger size would not survive the cast below.
    if (size > size_t(INT32_MAX)) {
        *reason = "BMP: the file is larger than 2 GB";
        return false;
    }
    SDL_RWops *source = SDL_RWFromConstMem(data, int(size));
    // The 1 makes SDL close the source whether or not the load succeeds.
    SDL_Surface *read = source ? SDL_LoadBMP_RW(source, 1) : nullptr;
    if (!read) {
        *reason = std::string("BMP: ") + SDL_GetError();
        return false;
    }
    // Converted straight into the picture's rows: ARGB8888 is blue, green,
    // red, alpha in memory on this host, the RGB32 layout.
    *picture = platform::Bitmap::Create(read->w, read->h, ColorSpace::RGB32);
    // This surface only borrows the bitmap's memory, so freeing it leaves the pixels with the
    // picture.
    SDL_Surface *rows = *picture
                            ? SDL_CreateRGBSurfaceWithFormatFrom((*picture)->Bits(), read->w, read->h, 32,
                                                                 (*picture)->BytesPerRow(), SDL_PIXELFORMAT_ARGB8888)
                            : nullptr;
    bool copied = false;
    if (rows) {
        // A surface with alpha blends by default, which would mix its colours with the new rows;
        // without blending the blit copies them.
        SDL_SetSurfaceBlendMode(read, SDL_BLENDMODE_NONE);
        copied = SDL_BlitSurface(read, nullptr, rows, nullptr) == 0;
        SDL_FreeSurface(rows);
    }
    // A null picture means Bitmap::Create failed; otherwise SDL has the reason, fetched before
    // further SDL calls.
    if (!copied)
        *reason = std::string("BMP: ") + (*picture ? SDL_GetError() : "no memory for the picture");
    SDL_FreeSurface(read);
    if (!copied) {
        picture->reset();
        return false;
    }
    // Whatever alpha the blit left is overwritten, so unlike in a PNG an alpha of 0 does not make
    // a pixel transparent.
    for (int y = 0; y < (*picture)->Height(); ++y) {
        auto *word = reinterpret_cast<PixelWord *>((*picture)->Row(y));
        for (int x = 0; x < (*picture)->Width(); ++x)
            word[x] |= kOpaqueBits;
    }
    return true;
}

}  // namespace

std::unique_ptr<platform::Bitmap> ReadPicture(const uint8_t *data, size_t size, std::string *why)
{
    // 8 bytes is the longest signature compared below, so no comparison reads past the data.
    if (!data || size < 8)
        return Refuse(why, "too short to be a picture");
    Picture picture;
    std::string reason;
    bool read = false;
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        read = DecodeJpeg(data, size, &picture, &reason);
    else if (std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        read = DecodePng(data, size, &picture, &reason);
    else if (data[0] == 'B' && data[1] == 'M')
        read = DecodeBmp(data, size, &picture, &reason);
    else
        return Refuse(why, "not a JPEG, PNG or BMP picture");
    if (!read)
        return Refuse(why, reason);
    return picture;
}

std::unique_ptr<platform::Bitmap> ReadPictureFile(const std::string &path, std::string *why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Refuse(why, "can't open the file");
    // The extra parentheses keep this from being parsed as a function declaration. Reaching the
    // end of the file is normal here, so bad() is tested afterwards and not fail().
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return Refuse(why, "can't read the file");
    // An empty file arrives with size 0 and is refused there as too short.
    return ReadPicture(bytes.data(), bytes.size(), why);
}

}  // namespace platform::view
