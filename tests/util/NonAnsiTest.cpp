/*
 * Runs the text routines over tables of inputs and expected results, and draws seeded random
 * inputs where a standard function can act as judge: strcasecmp and strncasecmp for the caseless
 * compares, std::to_chars for the number texts. The fixed seeds make a failing input come back on
 * the next run. Compare results pass through Sign first, so only the order they express is tested.
 * The tests build their own buffers and do not depend on one another; the null-text test reads a
 * running assertion count and therefore works with differences.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>

#include "rtx/RTXDebug.h"
#include "support/LogCapture.h"
#include "util/NonAnsi.h"

namespace {
// Two compares can agree on the order and still return different magnitudes. Sign(-32) is 0 - 1 =
// -1.
int Sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(SplitPath, Table)
{
    struct Case {
        const char *path, *drive, *dir, *name, *ext;
    };
    const Case cases[] = {
        {"0:/AUDIO/00000001.SND", "0:", "/AUDIO/", "00000001", ".SND"},
        {"c:\\boot\\home\\x.tar.gz", "c:", "\\boot\\home\\", "x.tar", ".gz"},
        {"file.txt", "", "", "file", ".txt"},
        {".profile", "", "", "", ".profile"},
        {"dir.d/name", "", "dir.d/", "name", ""},
        {"/a/b/", "", "/a/b/", "", ""},
        {"", "", "", "", ""},
        {"x:", "x:", "", "", ""},
        {":", "", "", ":", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The "?" fill exposes a part the call never wrote: a row expecting "" fails if "?" is
        // still there. Three bytes for the drive hold a letter, a colon and the terminator.
        char drive[3] = "?", dir[256] = "?", name[256] = "?", ext[256] = "?";
        _splitpath(c.path, drive, dir, name, ext);
        EXPECT_STREQ(drive, c.drive);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(ext, c.ext);
    }
    // Null outputs are skipped; long parts are cut to 255 bytes.
    std::string longDir = "/" + std::string(400, 'd') + "/";
    // The directory has 402 bytes, the name 300 and the extension 301, so each is too long for its
    // 256-byte buffer.
    std::string path = longDir + std::string(300, 'n') + "." + std::string(300, 'e');
    char dir[256], name[256], ext[256];
    _splitpath(path.c_str(), nullptr, dir, name, ext);
    EXPECT_EQ(std::strlen(dir), 255u);
    // The cut keeps the front: the first slash and 254 letters remain, and the closing slash is
    // lost.
    EXPECT_EQ(std::string(dir), longDir.substr(0, 255));
    EXPECT_EQ(std::strlen(name), 255u);
    EXPECT_EQ(std::strlen(ext), 255u);
    EXPECT_EQ(ext[0], '.');
    _splitpath(path.c_str(), nullptr, nullptr, nullptr, nullptr);
}

TEST(CaseRoutines, OnlyAsciiLettersChange)
{
    // The bytes above 0x7F are a two-byte UTF-8 letter and a lone 0xE9. Neither may change, or
    // multi-byte text would be damaged.
    char text[] = "aBc\xC3\xA1\xE9Z9";
    EXPECT_STREQ(_strupr(text), "ABC\xC3\xA1\xE9Z9");
    EXPECT_STREQ(_strlwr(text), "abc\xC3\xA1\xE9z9");

    EXPECT_LT(_stricmp("ABC", "abd"), 0);
    EXPECT_EQ(_stricmp("Abc", "aBC"), 0);
    EXPECT_EQ(_strcmpi("Abc", "aBC"), 0);
    EXPECT_GT(_stricmp("abc", "ab"), 0);
    EXPECT_EQ(_stricmp("a\xE9", "A\xE9"), 0);
    EXPECT_GT(_stricmp("\xE9", "a"), 0);  // bytes compare as unsigned
    EXPECT_EQ(strnicmp("abcX", "ABCY", 3), 0);
    // A limit of 4 reaches the last pair, where x sorts before y. The limit of 3 above stops short
    // of it.
    EXPECT_LT(strnicmp("abcX", "ABCY", 4), 0);
    EXPECT_EQ(strnicmp("x", "y", 0), 0);

    // On ASCII texts the signs agree with the C library's own compare.
    std::mt19937 random(5);
    // The characters [, _ and ` lie between Z and a in ASCII, so they reveal which way letters are
    // folded: _ sorts before a but after A.
    const char alphabet[] = "aAbBzZ09_[`";
    for (int i = 0; i < 2000; ++i) {
        std::string a, b;
        // Lengths run from 0 to 4, so empty texts and texts that are a prefix of the other come up
        // often.
        for (size_t n = random() % 5; n > 0; --n)
            a += alphabet[random() % (sizeof alphabet - 1)];
        for (size_t n = random() % 5; n > 0; --n)
            b += alphabet[random() % (sizeof alphabet - 1)];
        ASSERT_EQ(Sign(_stricmp(a.c_str(), b.c_str())), Sign(strcasecmp(a.c_str(), b.c_str()))) << a << " " << b;
        ASSERT_EQ(Sign(strnicmp(a.c_str(), b.c_str(), 2)), Sign(strncasecmp(a.c_str(), b.c_str(), 2)));
    }
}

TEST(NaturalOrder, Table)
{
    struct Case {
        const char *a, *b;
        int sign;      // strnatcmp
        int caseSign;  // strnatcasecmp
    };
    // Digit runs compare by value, so "a2" precedes "a10" although the byte 1 is less than 2. With
    // a leading zero they compare digit by digit from the left: "007" precedes "7" because 0 is
    // less than 7.
    const Case cases[] = {
        {"a2", "a10", -1, -1},
        {"a02", "a1", -1, -1},  // a leading zero compares left-aligned
        {"a1", "a1", 0, 0},
        {"A1", "a1", -1, 0},
        {"x 10", "x10", 0, 0},  // white space makes no difference
        {"pic99", "pic100", -1, -1},
        {"1.010", "1.02", -1, -1},
        {"Take 9.SND", "Take 10.SND", -1, -1},
        {"abc", "ab", 1, 1},
        {"", "", 0, 0},
        {"007", "7", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Sign(strnatcmp(c.a, c.b)), c.sign);
        // Swapping the arguments must reverse the order, or a sort using this compare would be
        // inconsistent.
        EXPECT_EQ(Sign(strnatcmp(c.b, c.a)), -c.sign);
        EXPECT_EQ(Sign(strnatcasecmp(c.a, c.b)), c.caseSign);
    }
}

TEST(NaturalOrder, NullTextIsReportedNotFollowed)
{
    morva::test::LogCapture log;
    long before = AssertFailureCount();
    EXPECT_LT(strnatcmp(nullptr, "a"), 0);
    EXPECT_EQ(strnatcasecmp(nullptr, nullptr), 0);
    // One report for each call, even for the second, where both texts are null.
    EXPECT_EQ(AssertFailureCount() - before, 2);
}

TEST(InPlace, ReverseAndReplace)
{
    char text[] = "abcde";
    EXPECT_STREQ(_strrev(text), "edcba");
    char empty[] = "";
    EXPECT_STREQ(_strrev(empty), "");

    char buffer[16] = "abcab";
    char *next = strrepl(buffer, sizeof buffer, const_cast<char *>("ab"), const_cast<char *>("XYZ"));
    EXPECT_STREQ(buffer, "XYZcab");
    // The result points just behind the inserted text, so a following search cannot match inside
    // the replacement.
    EXPECT_EQ(next, buffer + 3);
    next = strrepl(next, sizeof buffer - 3, "ab", "XYZ");  // the following occurrence
    EXPECT_STREQ(buffer, "XYZcXYZ");
    // No match returns the start of the text, which keeps it distinct from the null that means too
    // little room.
    EXPECT_EQ(strrepl(buffer, sizeof buffer, "q", "r"), buffer);

    char tight[7] = "abcab";
    EXPECT_EQ(strrepl(tight, 7, "ab", "XYZW"), nullptr);  // 7 bytes and a terminator: too small
    EXPECT_STREQ(tight, "abcab");
    EXPECT_NE(strrepl(tight, 7, "ab", "XYZ"), nullptr);  // exactly fits
    EXPECT_STREQ(tight, "XYZcab");
}

TEST(NumberTexts, Table)
{
    struct Case {
        std::string got, expected;
    };
    // The rows share this buffer. Each result is copied into a std::string before the next call
    // overwrites it; stored as pointers, they would all show the last row.
    char b[80];
    const Case cases[] = {
        {_itoa(-5, b, 10), "-5"},
        {_itoa(-1, b, 16), "ffffffff"},
        {_itoa(255, b, 2), "11111111"},
        {_itoa(0, b, 10), "0"},
        {_itoa(INT_MIN, b, 10), "-2147483648"},
        {_itoa(35, b, 36), "z"},
        {_ultoa(4000000000UL, b, 10), "4000000000"},
        {_ltoa(-1, b, 16), "ffffffff"},  // a 32-bit long, as stored texts expect
        {_ltoa(-7, b, 10), "-7"},
        {_ltoa(LONG_MIN, b, 10), "0"},  // its low 32 bits
        {_ltoa(0x7fffffffL, b, 10), "2147483647"},
        {_i64toa(-1, b, 16), "ffffffffffffffff"},
        {_i64toa(LLONG_MIN, b, 10), "-9223372036854775808"},
        {_ui64toa(1ULL << 32, b, 10), "4294967296"},
        {_itoa(5, b, 1), ""},  // no usable radix
        {_itoa(5, b, 37), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);

    // Checked against the standard library's conversion in every radix.
    std::mt19937_64 random(9);
    for (int radix = 2; radix <= 36; ++radix) {
        for (int i = 0; i < 200; ++i) {
            // The random shift of 0 to 63 bits varies the magnitude, so short numbers are tried as
            // well as those near 64 bits.
            unsigned long long u = random() >> (random() % 64);
            char ours[80], theirs[80];
            *std::to_chars(theirs, theirs + sizeof theirs, u, radix).ptr = 0;
            ASSERT_STREQ(_ui64toa(u, ours, radix), theirs);
            // The signed form writes a sign only in radix 10.
            long long v = (long long)u;
            // In other radices theirs keeps the unsigned text from above, which is what a negative
            // v must produce there too.
            if (radix == 10)
                *std::to_chars(theirs, theirs + sizeof theirs, v, radix).ptr = 0;
            ASSERT_STREQ(_i64toa(v, ours, radix), theirs);
        }
    }
}

TEST(NumberTexts, BcdAndByteSwap)
{
    // Each decimal digit takes four bits: 5 goes to the high half and 9 to the low half.
    EXPECT_EQ(BinToBCD(59), 0x59);
    EXPECT_EQ(BCDToBin(0x59), 59);
    for (int v = 0; v < 100; ++v)
        EXPECT_EQ(BCDToBin(BinToBCD((unsigned char)v)), v);

    char pair[] = {0x12, 0x34};
    // Source and destination are the same, so both bytes of a pair must be read before either is
    // written.
    _swab(pair, pair, 2);
    EXPECT_EQ(pair[0], 0x34);
    EXPECT_EQ(pair[1], 0x12);

    char src[] = {1, 2, 3, 4, 5};
    char dst[5] = {9, 9, 9, 9, 9};
    _swab(src, dst, 5);  // the odd last byte is not copied
    EXPECT_EQ(std::string(dst, 5), std::string("\x02\x01\x04\x03\x09", 5));
}
