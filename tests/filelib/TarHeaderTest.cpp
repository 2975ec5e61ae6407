// Tar headers: the fields of a header built from a directory entry, the
// checksum, octal fields read within their bytes, the dump, and GNU tar as
// the judge of an archive made of our headers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "NativeImage.h"
#include "file/TarHeader.h"
#include "filelib/DirEntry.h"
#include "rtx/RTXTime.h"
#include "support/LogCapture.h"
#include "support/ScopedZone.h"
#include "support/TempHome.h"

namespace {

using PinnedZone = morva::test::ScopedZone;

DirEntry Entry(const char *name, const char *ext, uint32_t size, uint32_t dosDateTime)
{
    DirEntry e{};
    e.Name(name);
    e.Ext(ext);
    e.Size(size);
    e.DateTime(dosDateTime);
    return e;
}

// 2024-03-15 13:45:58 as a DOS stamp.
constexpr uint32_t kStamp = (uint32_t((2024 - 1980) << 9 | 3 << 5 | 15) << 16) | (13 << 11 | 45 << 5 | 29);

// The explicit length keeps zero bytes in the string, so comparisons cover a field's padding and
// terminators as well as its digits.
std::string Field(const TarHeader &h, int offset, int length)
{
    return std::string(reinterpret_cast<const char *>(h.Buffer()) + offset, size_t(length));
}

TEST(TarHeader, HeaderOfAFileCarriesItsNameSizeModeAndChecksum)
{
    PinnedZone zone("UTC");
    DirEntry e = Entry("SONG", "TXT", 1000, kStamp);
    TarHeader h;
    // A flag of 1 puts the name in lower case; the second Update with 0 keeps the entry's
    // capitals.
    h.Update(&e, 1);
    EXPECT_STREQ(h.Name(), "song.txt");
    // 1000 is octal 1750 (512 + 448 + 40), padded to eleven digits and closed by a space, which
    // fills all 12 bytes without a zero byte.
    EXPECT_EQ(Field(h, TarHeader::kSize, 12), std::string("00000001750 "));
    // The count of 8 keeps the trailing zero byte, which a plain literal would lose. Octal 1777 is
    // rwx for all plus the sticky bit.
    EXPECT_EQ(Field(h, TarHeader::kMode, 8), std::string("001777 \0", 8));
    EXPECT_EQ(Field(h, TarHeader::kUid, 8), std::string("000000 \0", 8));
    EXPECT_EQ(Field(h, TarHeader::kTypeflag, 1), "0");
    EXPECT_EQ(h.Size(), 1000u);
    EXPECT_EQ(h.Mtime(), 1710510358u);
    EXPECT_TRUE(h.IsValid());
    EXPECT_FALSE(h.IsBlank());
    EXPECT_EQ(h.BlockCount(), 2u);
    // A DOS stamp counts seconds in twos (29 stands for 58), so this even second survives the trip
    // to Unix time and back.
    EXPECT_EQ(h.DateTime(), kStamp);
    // Nothing past the typeflag but zeros: no magic, no version.
    for (int i = TarHeader::kLinkname; i < TarHeader::kBlockSize; ++i)
        ASSERT_EQ(h.Buffer()[i], 0) << i;

    h.Update(&e, 0);
    EXPECT_STREQ(h.Name(), "SONG.TXT");
    // Flipping one bit turns 'S' (0x53) into 's' (0x73): the byte sum grows by 32 while the stored
    // checksum stays put.
    h.Buffer()[TarHeader::kName] ^= 0x20;
    EXPECT_FALSE(h.IsValid());
}

TEST(TarHeader, StampsGoThroughLocalTime)
{
    // CET-1 means one hour ahead of UTC. Summer time starts on the last Sunday of March, the 31st
    // in 2024, so the 15th is still on winter time.
    PinnedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    DirEntry e = Entry("A", "", 0, kStamp);  // 13:45:58 local, winter: 12:45:58 UTC
    TarHeader h;
    h.Update(&e, 0);
    EXPECT_EQ(h.Mtime(), 1710510358u - 3600);
    EXPECT_EQ(h.DateTime(), kStamp);
}

TEST(TarHeader, BlankBlockIsNotValidAndCountsFollowTheSize)
{
    TarHeader h;
    EXPECT_TRUE(h.IsBlank());
    EXPECT_EQ(h.CheckSum(), 0u);
    // The sum takes the eight checksum bytes as spaces, so an all-zero block yields 8 * 32 = 256.
    // The stored 0 differs from it, which is why a blank block fails IsValid.
    EXPECT_EQ(h.ComputeCheckSum(), 256u);
    EXPECT_FALSE(h.IsValid());
    struct {
        unsigned long size, blocks;
    } cases[] = {{0, 0}, {1, 1}, {512, 1}, {513, 2}, {0x7FFFFFFF, 0x400000}};
    for (auto c : cases) {
        // Blocks are the size divided by 512, rounded up: 513 needs 2, and 0x7FFFFFFF fills
        // 0x400000 but for one byte.
        h.Size(c.size);
        EXPECT_EQ(h.Size(), c.size);
        EXPECT_EQ(h.BlockCount(), c.blocks) << c.size;
    }
}

TEST(TarHeader, FieldsFromOtherWritersReadWithinTheirBytes)
{
    TarHeader h;
    // A size of 12 digits without a space or zero byte, followed at once by
    // the mtime: only the field's own 12 bytes count.
    std::memcpy(h.Buffer() + TarHeader::kSize, "777777777777", 12);
    std::memcpy(h.Buffer() + TarHeader::kMtime, "  17", 4);
    EXPECT_EQ(h.Size(), 68719476735ul);
    EXPECT_EQ(h.Mtime(), 017u);
    // Only spaces come before the x, so the value is 0; the sevens still lying behind it are not
    // picked up.
    std::memcpy(h.Buffer() + TarHeader::kSize, "   x", 4);
    EXPECT_EQ(h.Size(), 0u);
    // A 100-character name has no zero byte; its text stops at the field.
    std::string hundred(100, 'N');
    h.Name((hundred + "overflow").c_str());
    char text[200];
    h.NameText(text, sizeof text);
    EXPECT_EQ(std::string(text), hundred);
    h.NameText(text, 5);
    EXPECT_STREQ(text, "NNNN");
}

TEST(TarHeader, DumpNamesEveryField)
{
    DirEntry e = Entry("SONG", "TXT", 1000, kStamp);
    TarHeader h;
    h.Update(&e, 1);
    morva::test::LogCapture log;
    h.Dump();
    EXPECT_EQ(log.Count("name       [  8:song.txt]"), 1);
    EXPECT_EQ(log.Count("size       00000001750          1000 000000001750 000003e8"), 1);
    // Plain "name" is not in this list because "linkname ", "uname " and "gname " contain it too.
    for (const char *f : {"mode", "uid", "gid", "mtime", "chksum", "typeflag", "linkname", "magic", "version", "uname",
                          "gname", "devmajor", "devminor", "prefix"})
        EXPECT_EQ(log.Count(std::string(f) + " "), 1) << f;
}

TEST(TarHeader, GnuTarListsAndExtractsAnArchiveOfOurHeaders)
{
    PinnedZone zone("UTC");
    morva::test::ScopedUnitHome home;
    std::string dir = home.Path();
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    DirEntry e = Entry("SONG", "TXT", 1000, kStamp);
    TarHeader h;
    h.Update(&e, 1);
    std::string archive(reinterpret_cast<const char *>(h.Buffer()), 512);
    archive += data;
    // Data is padded to whole blocks, here 2 * 512 - 1000 = 24 bytes; the 1024 zeros after it are
    // the two blocks that end an archive.
    archive.append(512 * h.BlockCount() - data.size(), '\0');
    archive.append(1024, '\0');
    // The temporary stream closes at the end of this statement, so the file is complete before tar
    // reads it.
    std::ofstream(dir + "/a.tar", std::ios::binary) << archive;

    int status = -1;
    std::string list = nativetest::Run("TZ=UTC tar -tvf '" + dir + "/a.tar' 2>&1", &status);
    EXPECT_EQ(status, 0) << list;
    EXPECT_NE(list.find("-rwxrwxrwt 0/0"), std::string::npos) << list;
    EXPECT_NE(list.find(" 1000 2024-03-15 13:45 song.txt"), std::string::npos) << list;
    EXPECT_EQ(nativetest::Run("tar -xOf '" + dir + "/a.tar' song.txt", &status), data);
    EXPECT_EQ(status, 0);
}

}  // namespace

namespace {

TEST(TarHeader, OnlyPlain83NamesComeFromTape)
{
    struct {
        const char *text;
        const char *entry;  // the 11 bytes, or null when refused
    } cases[] = {
        {"song.txt", "SONG    TXT"},
        {"A", "A          "},
        {"take_1.w", "TAKE_1  W  "},
        {"12345678.abc", "12345678ABC"},
        {"", nullptr},
        {".txt", nullptr},
        {"song.", nullptr},
        {"../x.txt", nullptr},
        {"a/b", nullptr},
        {"toolongname", nullptr},
        {"a.text", nullptr},
        {"a b.txt", nullptr},
        {"bad*.txt", nullptr},
        {"a.b.c", nullptr},
        {"caf\xc3\xa9.txt", nullptr},
    };
    for (auto c : cases) {
        uint8_t out[11];
        // The '#' filling shows up a byte of the 11 that the parser leaves unwritten, such as a
        // padding space.
        std::memset(out, '#', sizeof out);
        bool ok = DirEntry::ParseShortName(c.text, out);
        EXPECT_EQ(ok, c.entry != nullptr) << c.text;
        if (ok && c.entry) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 11), c.entry) << c.text;
        }
        if (c.entry) {
            EXPECT_TRUE(DirEntry::IsShortName(reinterpret_cast<const uint8_t *>(c.entry))) << c.text;
        }
    }
    // In turn: no name at all, a space inside the name, one inside the extension, a small letter,
    // a control byte.
    for (const char *raw : {"           ", "A B     TXT", "A       T X", "a       TXT", "A\x01      TXT"})
        EXPECT_FALSE(DirEntry::IsShortName(reinterpret_cast<const uint8_t *>(raw))) << raw;
}

}  // namespace
