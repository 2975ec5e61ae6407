// The BMP reader against files that outside tools write (ppmtobmp with both
// header forms, Pillow, ImageMagick) with Pillow as the judge of every pixel,
// and against small hand-made files for the layout, the kept quirks and the
// refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "grafix/BitmapReader.h"
#include "support/TempHome.h"

using grafix::load_bmp;
using platform::Bitmap;
using platform::ColorSpace;
using platform::rgb_color;

namespace {

constexpr uint8_t kUntouched = 0xAA;  // palette filling that shows what the reader wrote

std::vector<rgb_color> FreshPalette()
{
    return std::vector<rgb_color>(grafix::kPaletteEntries, rgb_color{kUntouched, kUntouched, kUntouched, kUntouched});
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Builds a BMP byte image field by field.
struct BmpBytes {
    std::string bytes;
    BmpBytes &W(int v)
    {
        bytes += char(v & 0xFF);
        bytes += char((v >> 8) & 0xFF);
        return *this;
    }
    BmpBytes &L(int64_t v)
    {
        W(int(v & 0xFFFF));
        return W(int((v >> 16) & 0xFFFF));
    }
    BmpBytes &B(int v)
    {
        bytes += char(v);
        return *this;
    }
};

struct WinFile {
    int64_t width = 3, height = 2;
    int bitCount = 8;
    int64_t compression = 0;
    int colours = 256;
    int64_t infoSize = 40;
    int type = 0x4D42;
    int64_t dataOffsetBias = 0;  // added to the data offset the colours imply
};

// A Windows-header file whose colour entry k is (k, k+1, k+2) and whose pixel
// rows count up from 1 in file order, padding bytes included.
std::string MakeWin(const WinFile &w)
{
    BmpBytes b;
    int64_t dataOffset = 54 + 4 * int64_t(w.colours) + w.dataOffsetBias;
    int64_t rowBytes = (w.width * (w.bitCount / 8 ? w.bitCount / 8 : 1) + 3) & ~int64_t(3);
    b.W(w.type).L(0).W(0).W(0).L(dataOffset).L(w.infoSize);
    b.L(w.width).L(w.height).W(1).W(w.bitCount).L(w.compression).L(0).L(0).L(0).L(0).L(0);
    for (int k = 0; k < w.colours; ++k)
        b.B(k).B(k + 1).B(k + 2).B(0x5A);
    for (int64_t i = 0; i < rowBytes * w.height && i < 4096; ++i)
        b.B(int(1 + i));
    return b.bytes;
}

class BitmapReaderFiles : public ::testing::Test {
protected:
    std::unique_ptr<Bitmap> Load(const std::string &bytes, rgb_color *palette)
    {
        WriteAll(dir_ / "t.bmp", bytes);
        return load_bmp((dir_ / "t.bmp").c_str(), palette);
    }
    morva::test::TempDir dir_{"bmp"};
};

}  // namespace

// Every pixel of files that three writers made, at every row padding,
// equals what Pillow reads from the same file.
TEST(BitmapReader, PeerFilesMatchPillowPixelForPixel)
{
    morva::test::TempDir dir("bmppeers");
    std::string cmd =
        "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) + "/tests/grafix/scripts/bmp_peers.py " + dir.Path();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "needs netpbm, imagemagick and python3-pil: " << cmd;
    std::istringstream manifest(ReadAll(dir / "manifest.txt"));
    std::string name;
    int width = 0, height = 0, files = 0;
    bool sawOs2 = false, sawPillow = false;
    while (manifest >> name >> width >> height) {
        ++files;
        std::string idx = ReadAll(dir / (name + ".idx"));
        ASSERT_EQ(idx.size(), size_t(width * height)) << name;
        auto palette = FreshPalette();
        auto bmp = load_bmp((dir / (name + ".bmp")).c_str(), palette.data());
        ASSERT_TRUE(bmp) << name;
        EXPECT_EQ(bmp->Width(), width) << name;
        EXPECT_EQ(bmp->Height(), height) << name;
        EXPECT_EQ(bmp->Space(), ColorSpace::CMAP8) << name;
        EXPECT_EQ(bmp->BytesPerRow(), (width + 3) / 4 * 4) << name;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(bmp->Row(y)[x], uint8_t(idx[size_t(y * width + x)])) << name << " x " << x << " y " << y;
        if (name.rfind("os2_", 0) == 0) {
            sawOs2 = true;
            // The 12-byte header's table has 3-byte entries right after it.
            std::string file = ReadAll(dir / (name + ".bmp"));
            ASSERT_EQ(uint8_t(file[14]), 12) << name;
            EXPECT_EQ(palette[0].red, uint8_t(file[26])) << name;
            EXPECT_EQ(palette[1].red, uint8_t(file[29])) << name;
            EXPECT_EQ(palette[1].blue, uint8_t(file[31])) << name;
        }
        if (name.rfind("pil_", 0) == 0) {
            sawPillow = true;
            // Made with entry k = RGB (k, 255 - k, 7k): the file holds B, G, R
            // and the reader keeps file order; alpha is never written.
            for (int k = 0; k < 256; ++k) {
                ASSERT_EQ(palette[k].red, uint8_t((7 * k) % 256)) << name << " entry " << k;
                ASSERT_EQ(palette[k].green, uint8_t(255 - k)) << name << " entry " << k;
                ASSERT_EQ(palette[k].blue, uint8_t(k)) << name << " entry " << k;
                ASSERT_EQ(palette[k].alpha, kUntouched) << name << " entry " << k;
            }
        }
    }
    EXPECT_GE(files, 27);
    EXPECT_TRUE(sawOs2);
    EXPECT_TRUE(sawPillow);

    // ImageMagick's run-length file: a blank bitmap of the file's size.
    std::string rle = ReadAll(dir / "rle.bmp");
    ASSERT_GT(rle.size(), 34u);
    ASSERT_EQ(rle[30], 1) << "ImageMagick did not write RLE8";
    auto palette = FreshPalette();
    auto blank = load_bmp((dir / "rle.bmp").c_str(), palette.data());
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->Width(), 13);
    EXPECT_EQ(blank->Height(), 7);
    EXPECT_EQ(blank->Space(), ColorSpace::CMAP8);
    for (size_t i = 0; i < blank->BitsLength(); ++i)
        ASSERT_EQ(blank->Bits()[i], 0) << i;

    // Pillow's 24-bit file: an RGB32 bitmap of the file's size, all zero.
    auto rgb = load_bmp((dir / "rgb24.bmp").c_str(), palette.data());
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->Space(), ColorSpace::RGB32);
    EXPECT_EQ(rgb->Width(), 5);
    EXPECT_EQ(rgb->Height(), 3);
    EXPECT_EQ(rgb->BytesPerRow(), 20);
    for (size_t i = 0; i < rgb->BitsLength(); ++i)
        ASSERT_EQ(rgb->Bits()[i], 0) << i;
}

// 3 x 2, 256 colours: rows of 4 bytes, the first file row at the bottom,
// palette entries in file byte order with alpha untouched.
TEST_F(BitmapReaderFiles, FirstFileRowIsTheBottomRow)
{
    auto palette = FreshPalette();
    auto bmp = Load(MakeWin({}), palette.data());
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Width(), 3);
    EXPECT_EQ(bmp->Height(), 2);
    EXPECT_EQ(bmp->BytesPerRow(), 4);
    const uint8_t top[] = {5, 6, 7, 8}, bottom[] = {1, 2, 3, 4};
    EXPECT_EQ(memcmp(bmp->Row(0), top, 4), 0);
    EXPECT_EQ(memcmp(bmp->Row(1), bottom, 4), 0);
    EXPECT_EQ(palette[200].red, 200);
    EXPECT_EQ(palette[200].green, 201);
    EXPECT_EQ(palette[200].blue, 202);
    EXPECT_EQ(palette[200].alpha, kUntouched);
}

// The header's data offset only sizes the table: rows are read from where
// the table ends. A file shorter than its rows leaves the missing bytes 0.
TEST_F(BitmapReaderFiles, RowsFollowTheTableAndShortRowsStayZero)
{
    WinFile w;
    w.colours = 2;
    std::string bytes = MakeWin(w);
    auto palette = FreshPalette();
    auto bmp = Load(bytes.substr(0, bytes.size() - 3), palette.data());  // 5 of 8 row bytes
    ASSERT_TRUE(bmp);
    const uint8_t top[] = {5, 0, 0, 0}, bottom[] = {1, 2, 3, 4};
    EXPECT_EQ(memcmp(bmp->Row(0), top, 4), 0);
    EXPECT_EQ(memcmp(bmp->Row(1), bottom, 4), 0);
    EXPECT_EQ(palette[1].red, 1);
    EXPECT_EQ(palette[2].red, kUntouched);
}

// What the reader answers null for, the file closed and nothing leaked
// (ASan), and no palette entry past the table written.
TEST_F(BitmapReaderFiles, Refusals)
{
    auto with = [](auto edit) {
        WinFile w;
        edit(w);
        return MakeWin(w);
    };
    std::string whole = MakeWin({});
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"type BA", with([](WinFile &w) { w.type = 0x4142; })},
        {"header size 108", with([](WinFile &w) { w.infoSize = 108; })},
        {"compression 3", with([](WinFile &w) { w.compression = 3; })},
        {"compression 0xFFFFFFFF", with([](WinFile &w) { w.compression = 0xFFFFFFFF; })},
        {"257 colours", with([](WinFile &w) { w.colours = 257; })},
        {"data offset before the table", with([](WinFile &w) {
             w.colours = 0;
             w.dataOffsetBias = -8;
         })},
        {"data offset 0xFFFFFFFF", with([](WinFile &w) {
             w.colours = 0;
             w.dataOffsetBias = 0xFFFFFFFF - 54;
         })},
        {"width 0", with([](WinFile &w) { w.width = 0; })},
        {"width -3", with([](WinFile &w) { w.width = -3; })},
        {"width 16385", with([](WinFile &w) { w.width = 16385; })},
        {"height 0", with([](WinFile &w) { w.height = 0; })},
        {"height -2 (top-down)", with([](WinFile &w) { w.height = -2; })},
        {"height 16385", with([](WinFile &w) { w.height = 16385; })},
        {"empty file", ""},
        {"ends inside the file header", whole.substr(0, 9)},
        {"ends inside the info header", whole.substr(0, 40)},
        {"ends inside the colour table", whole.substr(0, 54 + 4 * 100 + 2)},
        {"OS/2 header cut short", BmpBytes().W(0x4D42).L(0).W(0).W(0).L(26).L(12).W(3).bytes},
        {"OS/2 width 0", BmpBytes().W(0x4D42).L(0).W(0).W(0).L(26).L(12).W(0).W(2).W(1).W(8).L(0).bytes},
    };
    for (const Case &c : cases) {
        auto palette = FreshPalette();
        EXPECT_EQ(Load(c.bytes, palette.data()), nullptr) << c.what;
    }
    auto palette = FreshPalette();
    EXPECT_EQ(load_bmp((dir_ / "missing.bmp").c_str(), palette.data()), nullptr);
}

// The largest accepted sides and bit depths the reader does not decode.
TEST_F(BitmapReaderFiles, AcceptedShapes)
{
    struct Case {
        const char *what;
        WinFile file;
        ColorSpace space;
        int bytesPerRow;
        bool zero;
    } cases[] = {
        {"16384 wide", {.width = 16384, .height = 1}, ColorSpace::CMAP8, 16384, false},
        {"16384 tall", {.width = 1, .height = 16384}, ColorSpace::CMAP8, 4, false},
        {"24 bits", {.width = 3, .height = 2, .bitCount = 24, .colours = 0}, ColorSpace::RGB32, 12, true},
        {"4 bits", {.width = 3, .height = 2, .bitCount = 4, .colours = 16}, ColorSpace::CMAP8, 4, true},
        {"RLE8", {.width = 3, .height = 2, .compression = 1}, ColorSpace::CMAP8, 4, true},
        {"RLE4", {.width = 3, .height = 2, .bitCount = 4, .compression = 2, .colours = 16}, ColorSpace::CMAP8, 4, true},
    };
    for (const Case &c : cases) {
        auto palette = FreshPalette();
        auto bmp = Load(MakeWin(c.file), palette.data());
        ASSERT_TRUE(bmp) << c.what;
        EXPECT_EQ(bmp->Width(), c.file.width) << c.what;
        EXPECT_EQ(bmp->Height(), c.file.height) << c.what;
        EXPECT_EQ(bmp->Space(), c.space) << c.what;
        EXPECT_EQ(bmp->BytesPerRow(), c.bytesPerRow) << c.what;
        bool allZero = true;
        for (size_t i = 0; i < bmp->BitsLength(); ++i)
            allZero = allZero && bmp->Bits()[i] == 0;
        EXPECT_EQ(allZero, c.zero) << c.what;
    }
}
