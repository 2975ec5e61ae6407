// The picture reader judged by peers: JPEG files made by cjpeg against
// djpeg's pixels, BMP files of every depth and header (ppmtobmp,
// ImageMagick's run-length files, Pillow, and top-down files) and PNG files
// against what Pillow reads. Then damaged files, and the writers read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/view/Picture.h"
#include "platform/view/ViewTypes.h"
#include "support/TempHome.h"

namespace platform::view {
namespace {

std::vector<uint8_t> Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The peers' files, written once for the suite.
class PictureReader : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new morva::test::TempDir("pictures");
        const std::string cmd = "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                                "/tests/grafix/scripts/bmp_peers.py --pictures " + dir_->Path();
        ok_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ok_) << "needs libjpeg-turbo-progs, netpbm, imagemagick and python3-pil"; }
    static morva::test::TempDir *dir_;
    static bool ok_;
};
morva::test::TempDir *PictureReader::dir_ = nullptr;
bool PictureReader::ok_ = false;

TEST_F(PictureReader, DecodesEveryPeerFileAsItsJudgeDoes)
{
    std::ifstream manifest(*dir_ / "pictures.txt");
    std::string line;
    int files = 0;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name;
        int w = 0, h = 0, tx = -1, ty = -1;
        fields >> name >> w >> h >> tx >> ty;
        SCOPED_TRACE(name);
        std::string why;
        auto picture = ReadPictureFile(*dir_ / name, &why);
        ASSERT_NE(picture, nullptr) << why;
        ASSERT_EQ(picture->Space(), ColorSpace::RGB32);
        ASSERT_EQ(picture->Width(), w);
        ASSERT_EQ(picture->Height(), h);
        const std::vector<uint8_t> judge = Slurp(*dir_ / (name.substr(0, name.rfind('.')) + ".rgb"));
        ASSERT_EQ(judge.size(), size_t(w) * size_t(h) * 3);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const PixelWord word = reinterpret_cast<const PixelWord *>(picture->Row(y))[x];
                if (x == tx && y == ty) {
                    EXPECT_EQ(word, kTransparentWord);
                    continue;
                }
                const uint8_t *rgb = &judge[(size_t(y) * size_t(w) + size_t(x)) * 3];
                const PixelWord expected = WordOf({rgb[0], rgb[1], rgb[2], 255});
                if (word != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << word << " not " << expected;
            }
        EXPECT_EQ(wrong, 0);
        ++files;
    }
    EXPECT_GT(files, 0);
}

// Damaged copies of good files: every cut inside the header or the pixel
// data is refused, never read past. (A PNG cut only in its end chunk still
// holds every pixel.)
TEST_F(PictureReader, RefusesTruncatedFiles)
{
    for (const char *name : {"cj_colour.jpg", "cj_prog.jpg", "nb_24win_13x6.bmp", "nb_8os2_13x6.bmp",
                             "pil_RGBA_7x5.bmp", "td_RGB_17x3.bmp", "im_rle8_40x9.bmp", "pil_RGB.png", "pil_P.png"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> whole = Slurp(*dir_ / name);
        ASSERT_GT(whole.size(), 40u);
        for (size_t cut : {size_t(2), size_t(13), size_t(30), whole.size() / 2, whole.size() - 16}) {
            // An exact-size heap copy, so ASan sees any read past its end.
            std::vector<uint8_t> part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            std::string why;
            EXPECT_EQ(ReadPicture(part.data(), part.size(), &why), nullptr) << "cut at " << cut;
            EXPECT_FALSE(why.empty());
        }
    }
}

// Headers patched to a side of 0, a side above the limit, or more rows than
// the file holds.
TEST_F(PictureReader, RefusesSidesOutOfRange)
{
    struct Case {
        const char *file;
        size_t at;  // little-endian field, or big-endian for JPEG
        int bytes;
        uint32_t value;
        bool bigEndian;
    } cases[] = {
        {"pil_RGB_7x5.bmp", 18, 4, 0, false},      // width 0
        {"pil_RGB_7x5.bmp", 22, 4, 0, false},      // height 0
        {"pil_RGB_7x5.bmp", 18, 4, 16385, false},  // width over the limit
        {"pil_RGB_7x5.bmp", 22, 4, uint32_t(-16385), false},
        {"pil_RGB_7x5.bmp", 22, 4, 6, false},       // one row more than the file holds
        {"nb_8os2_13x6.bmp", 18, 2, 0, false},      // OS/2 width 0
        {"nb_8os2_13x6.bmp", 20, 2, 60000, false},  // OS/2 height over the limit
        {"pil_RGB.png", 16, 4, 16385, true},        // PNG width
        {"pil_RGB.png", 20, 4, 0, true},            // PNG height
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.at) + " = " + std::to_string(c.value));
        std::vector<uint8_t> bytes = Slurp(*dir_ / c.file);
        for (int i = 0; i < c.bytes; ++i)
            bytes[c.at + size_t(i)] = uint8_t(c.value >> (8 * (c.bigEndian ? c.bytes - 1 - i : i)));
        std::string why;
        EXPECT_EQ(ReadPicture(bytes.data(), bytes.size(), &why), nullptr);
        EXPECT_FALSE(why.empty());
    }
    // JPEG: the frame header's width (after FF C0, length, precision, height).
    std::vector<uint8_t> jpeg = Slurp(*dir_ / "cj_colour.jpg");
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            for (uint32_t width : {0u, 16385u}) {
                jpeg[i + 7] = uint8_t(width >> 8);
                jpeg[i + 8] = uint8_t(width);
                EXPECT_EQ(ReadPicture(jpeg.data(), jpeg.size()), nullptr) << width;
            }
            break;
        }
    const uint8_t text[] = "GIF89a not a kind the reader knows";
    EXPECT_EQ(ReadPicture(text, sizeof text), nullptr);
    EXPECT_EQ(ReadPictureFile(*dir_ / "no such file.bmp"), nullptr);
}

TEST_F(PictureReader, TheWritersAreReadBackByTheReaderAndByPillow)
{
    auto picture = platform::Bitmap::Create(9, 4, ColorSpace::RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            reinterpret_cast<PixelWord *>(picture->Row(y))[x] = WordOf({uint8_t(x * 28), uint8_t(y * 60), 77, 255});
    ASSERT_EQ(WriteBmp24(*picture, *dir_ / "w24.bmp"), B_OK);
    auto back = ReadPictureFile(*dir_ / "w24.bmp");
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(reinterpret_cast<PixelWord *>(back->Row(y))[x],
                      reinterpret_cast<PixelWord *>(picture->Row(y))[x]);

    auto indexes = platform::Bitmap::Create(5, 3, ColorSpace::CMAP8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            indexes->Row(y)[x] = uint8_t(y * 5 + x + 240);
    rgb_color palette[256];
    for (int k = 0; k < 256; ++k)
        palette[k] = {uint8_t(k), uint8_t(255 - k), uint8_t(k / 2), 255};
    ASSERT_EQ(WriteBmp8(*indexes, palette, *dir_ / "w8.bmp"), B_OK);
    ASSERT_EQ(WriteJpeg(*picture, 90, *dir_ / "w.jpg"), B_OK);
    // Pillow: the 8-bit file is a palette picture with the indexes and colours
    // written; the JPEG opens at its size.
    const std::string check = "/usr/bin/python3 -c \"from PIL import Image; import sys; d=sys.argv[1]; "
                              "p=Image.open(d+'/w8.bmp'); assert p.mode=='P', p.mode; "
                              "assert list(p.getdata())==[240+i for i in range(15)], list(p.getdata()); "
                              "assert p.getpalette()[3*241:3*241+3]==[241,14,120]; "
                              "j=Image.open(d+'/w.jpg'); assert j.format=='JPEG' and j.size==(9,4)\" " +
                              dir_->Path();
    EXPECT_EQ(std::system(check.c_str()), 0);
    // Wrong colour spaces are refused, and an existing file stays as it was.
    EXPECT_EQ(WriteBmp24(*indexes, *dir_ / "w24.bmp"), B_BAD_VALUE);
    EXPECT_EQ(WriteJpeg(*picture, 0, *dir_ / "w.jpg"), B_BAD_VALUE);
    EXPECT_NE(ReadPictureFile(*dir_ / "w24.bmp"), nullptr);
}

}  // namespace
}  // namespace platform::view
