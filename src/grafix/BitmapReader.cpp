#include "grafix/BitmapReader.h"

namespace grafix {

namespace {

// The headers as they stand in the file, read front to back without seeks.
// File header (14 bytes):
constexpr int kType = 0;         // 2: must be kTypeBM (the bytes 'B', 'M')
constexpr int kFileSize = 2;     // 4: read, not used
constexpr int kReserved1 = 6;    // 2: read, not used
constexpr int kReserved2 = 8;    // 2: read, not used
constexpr int kDataOffset = 10;  // 4: where the rows start; gives the table length
constexpr int kInfoSize = 14;    // 4: kWinInfoSize or kOs2InfoSize
// Windows information header (40 bytes counting its size field):
constexpr int kWinWidth = 18;        // 4, signed
constexpr int kWinHeight = 22;       // 4, signed; positive means bottom-up rows
constexpr int kWinPlanes = 26;       // 2: ignored
constexpr int kWinBitCount = 28;     // 2
constexpr int kWinCompression = 30;  // 4: 0 none, 1 and 2 run-length
constexpr int kWinIgnored = 34;      // 20: image size, resolutions, colour counts
constexpr int kWinTable = 54;        // colour table: 4-byte entries
// OS/2 information header (12 bytes counting its size field):
constexpr int kOs2Width = 18;     // 2
constexpr int kOs2Height = 20;    // 2
constexpr int kOs2Planes = 22;    // 2: ignored
constexpr int kOs2BitCount = 24;  // 2
constexpr int kOs2Table = 26;     // colour table: 3-byte entries

constexpr int kTypeBM = 0x4D42;
constexpr int64_t kWinInfoSize = 40;
constexpr int64_t kOs2InfoSize = 12;

static_assert(kFileSize == kType + 2 && kReserved1 == kFileSize + 4 && kReserved2 == kReserved1 + 2 &&
              kDataOffset == kReserved2 + 2 && kInfoSize == kDataOffset + 4);
static_assert(kWinWidth == kInfoSize + 4 && kWinHeight == kWinWidth + 4 && kWinPlanes == kWinHeight + 4 &&
              kWinBitCount == kWinPlanes + 2 && kWinCompression == kWinBitCount + 2 &&
              kWinIgnored == kWinCompression + 4 && kWinTable == kWinIgnored + 20 &&
              kWinTable == kInfoSize + kWinInfoSize);
static_assert(kOs2Width == kInfoSize + 4 && kOs2Height == kOs2Width + 2 && kOs2Planes == kOs2Height + 2 &&
              kOs2BitCount == kOs2Planes + 2 && kOs2Table == kOs2BitCount + 2 && kOs2Table == kInfoSize + kOs2InfoSize);

struct BmFileHeader {
    int type = 0;
    int64_t dataOffset = 0;
};

struct BmInfoHeader {
    int64_t width = 0;
    int64_t height = 0;
    int bitCount = 0;
    int64_t compression = 0;  // as unsigned; -1 only when the file ended
};

// Fields past the information header that select what the rows become.
enum Compression : int64_t { kNone = 0, kRle8 = 1, kRle4 = 2 };

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};

int64_t SignedLong(int64_t v) { return int64_t(int32_t(uint32_t(v))); }

void read_bmfileheader(FILE *f, BmFileHeader *h)
{
    h->type = igetw(f);
    igetl(f);  // file size
    igetw(f);  // reserved 1
    igetw(f);  // reserved 2
    h->dataOffset = igetl(f);
}

void read_win_bminfoheader(FILE *f, BmInfoHeader *h)
{
    h->width = SignedLong(igetl(f));
    h->height = SignedLong(igetl(f));
    igetw(f);  // planes
    h->bitCount = igetw(f);
    h->compression = igetl(f);
    for (int i = 0; i < 5; ++i)
        igetl(f);  // image size, resolutions, colours used and important
}

void read_os2_bminfoheader(FILE *f, BmInfoHeader *h)
{
    h->width = igetw(f);
    h->height = igetw(f);
    igetw(f);  // planes
    h->bitCount = igetw(f);
    h->compression = kNone;
}

// `count` entries of three colour bytes, each followed by one skipped byte
// when `hasPad`; the caller keeps 0 <= count <= kPaletteEntries.
void read_bmicolors(int count, rgb_color *palette, FILE *f, bool hasPad)
{
    for (int k = 0; k < count; ++k) {
        palette[k].red = uint8_t(getc(f));
        palette[k].green = uint8_t(getc(f));
        palette[k].blue = uint8_t(getc(f));
        if (hasPad)
            getc(f);
    }
}

// One file row into one bitmap row; a short read leaves the rest at 0.
// False once the file has ended.
bool read_8bit_line(uint8_t *row, int length, FILE *f) { return fread(row, 1, size_t(length), f) == size_t(length); }

// The file's rows, the first into the bitmap's bottom row.
void read_image(platform::Bitmap *bitmap, FILE *f)
{
    int height = bitmap->Height();
    for (int i = 0; i < height; ++i)
        if (!read_8bit_line(bitmap->Row(height - 1 - i), bitmap->BytesPerRow(), f))
            return;
}

bool SideFits(int64_t side) { return side > 0 && side <= kMaxSide; }

// The information header after its size field and the colour-table shape
// it implies; false for a header size the reader does not know.
bool ReadInfo(FILE *f, int64_t infoSize, const BmFileHeader &file, BmInfoHeader *info, int64_t *colours, bool *hasPad)
{
    if (infoSize == kWinInfoSize) {
        read_win_bminfoheader(f, info);
        *colours = (file.dataOffset - kWinTable) / 4;
        *hasPad = true;
        return true;
    }
    if (infoSize == kOs2InfoSize) {
        read_os2_bminfoheader(f, info);
        *colours = (file.dataOffset - kOs2Table) / 3;
        *hasPad = false;
        return true;
    }
    return false;
}

}  // namespace

int igetw(FILE *file)
{
    int lo = getc(file);
    int hi = getc(file);
    if (lo == EOF || hi == EOF)
        return -1;
    return lo | (hi << 8);
}

int64_t igetl(FILE *file)
{
    int b0 = getc(file);
    int b1 = getc(file);
    int b2 = getc(file);
    int b3 = getc(file);
    if (b0 == EOF || b1 == EOF || b2 == EOF || b3 == EOF)
        return -1;
    return int64_t(uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24);
}

std::unique_ptr<platform::Bitmap> load_bmp_file(FILE *f, rgb_color *palette)
{
    BmFileHeader file;
    read_bmfileheader(f, &file);
    if (file.type != kTypeBM)
        return nullptr;
    BmInfoHeader info;
    int64_t colours = 0;
    bool hasPad = false;
    if (!ReadInfo(f, igetl(f), file, &info, &colours, &hasPad))
        return nullptr;
    // A header cut short reads -1s; sizes the rows cannot hold, a table
    // longer than the caller's palette and top-down rows are refused.
    if (feof(f) || ferror(f) || !SideFits(info.width) || !SideFits(info.height) || colours < 0 ||
        colours > kPaletteEntries)
        return nullptr;
    read_bmicolors(int(colours), palette, f, hasPad);
    if (feof(f) || ferror(f) || info.compression > kRle4)
        return nullptr;
    auto space = info.bitCount == 24 ? platform::ColorSpace::RGB32 : platform::ColorSpace::CMAP8;
    auto bitmap = platform::Bitmap::Create(int(info.width), int(info.height), space);
    if (bitmap && info.compression == kNone && info.bitCount == 8)
        read_image(bitmap.get(), f);
    return bitmap;
}

std::unique_ptr<platform::Bitmap> load_bmp(const char *path, rgb_color *palette)
{
    std::unique_ptr<FILE, FileCloser> f(fopen(path, "r"));
    if (!f)
        return nullptr;
    return load_bmp_file(f.get(), palette);
}

}  // namespace grafix
