// The text converters against python3's codecs, code by code, and the
// short-name rules.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "platform/Status.h"
#include "support/TempHome.h"
#include "volume/TextEncoding.h"

namespace {

// Built independently of the converters under test, to give the expected text. It writes one to
// three bytes, so code points above U+FFFF are beyond it, and it does not refuse surrogates.
std::string Utf8(uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        // For U+00E9 the top bits are 3 and the low six 0x29, which gives C3 A9.
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        // For U+3042 the three parts are 3, 1 and 2, which gives E3 81 82.
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// Two digits make one byte, so "8160" gives 81 60; an odd last digit is ignored.
std::string FromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The lengths go in as sizes and come back as bytes consumed and bytes written. The converter's
// return code is dropped, so a failure shows up as wrong text. Pass a state for an encoding that
// switches character sets, and consumed when the input may be cut.
std::string ToUtf8(unsigned long id, const std::string &in, long *state = nullptr, long *consumed = nullptr)
{
    std::vector<char> out(in.size() * 4 + 16);
    long inLen = long(in.size()), outLen = long(out.size());
    convert_to_utf8(id, in.data(), &inLen, out.data(), &outLen, state, '?');
    if (consumed)
        *consumed = inLen;
    return std::string(out.data(), size_t(outLen));
}

// `room` -1: room for the longest writing of `in` (an escape sequence and a
// character per input byte), not a fixed large buffer: the table tests
// convert thousands of single characters.
std::string FromUtf8(unsigned long id, const std::string &in, long *state = nullptr, long room = -1)
{
    if (room < 0)
        room = long(in.size()) * 4 + 16;
    // One byte more than the converter is told of, so there is storage to point at even when room
    // is 0.
    std::vector<char> out(size_t(room) + 1);
    long inLen = long(in.size()), outLen = room;
    convert_from_utf8(id, in.data(), &inLen, out.data(), &outLen, state, '?');
    return std::string(out.data(), size_t(outLen));
}

// One row of a reference table. Reading and writing are kept apart because two codes may read as
// the same character, of which python writes one.
struct Code {
    std::string bytes;
    long cp;           // -1 undefined
    std::string back;  // python's encoding of cp, "" when it has none
};

// The reference script runs once for the suite and its files are shared by the tests, which only
// read them. It needs python3 at the path below and the source tree.
class TextEncodingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new morva::test::TempDir("codecs");
        std::string cmd = "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                          "/tests/file/scripts/codec_reference.py " + dir->Path();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // Each line holds the code's bytes, its code point and the bytes python writes for it, all in
    // hex, with "-" for none. A missing file gives an empty list without an error, so callers
    // check the size.
    static std::vector<Code> Load(const std::string &codec)
    {
        std::ifstream f(dir->Path() + "/" + codec + ".txt");
        std::vector<Code> codes;
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream w(line);
            std::string hex, cp, back;
            w >> hex >> cp >> back;
            codes.push_back({FromHex(hex), cp == "-" ? -1 : std::stol(cp, nullptr, 16),
                             back.empty() || back == "-" ? std::string() : FromHex(back)});
        }
        return codes;
    }
    // Binary mode keeps the escape bytes and line ends as they are. A missing file reads as an
    // empty string.
    static std::string Read(const std::string &name)
    {
        std::ifstream f(dir->Path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static morva::test::TempDir *dir;
};
morva::test::TempDir *TextEncodingTest::dir = nullptr;

TEST_F(TextEncodingTest, SingleByteTablesMatchPython)
{
    // The numbers are the converter's encoding ids, the names python's codecs for the same tables.
    // The two-byte encodings and ids 13 and 15 have tests of their own.
    const std::pair<unsigned long, const char *> codecs[] = {
        {0, "iso8859_1"}, {1, "iso8859_2"}, {2, "iso8859_3"}, {3, "iso8859_4"},  {4, "iso8859_5"},  {5, "iso8859_6"},
        {6, "iso8859_7"}, {7, "iso8859_8"}, {8, "iso8859_9"}, {9, "iso8859_10"}, {10, "mac_roman"}, {14, "cp1252"},
        {16, "koi8_r"},   {17, "cp1251"},   {18, "cp866"},    {19, "cp437"},
    };
    for (const auto &[id, name] : codecs) {
        SCOPED_TRACE(name);
        std::vector<Code> codes = Load(name);
        // Fatal, because the list is indexed by byte value below: row 0x41 has to be byte 0x41.
        ASSERT_EQ(codes.size(), 256u);
        // Defined bytes read as python reads them. An undefined byte reads
        // as the code point of its own value, or U+FFFD when a defined byte
        // holds that code point: no two bytes read as one character.
        std::set<long> defined;
        // Collected before any byte is checked, as an undefined byte's reading depends on the
        // whole table, including rows after it.
        for (const Code &c : codes)
            if (c.cp >= 0)
                defined.insert(c.cp);
        std::map<long, int> readers;
        for (int b = 0; b < 256; ++b) {
            const Code &c = codes[size_t(b)];
            long cp = c.cp >= 0 ? c.cp : defined.count(b) ? 0xFFFD : b;
            EXPECT_EQ(ToUtf8(id, std::string(1, char(b))), Utf8(uint32_t(cp))) << "byte " << b;
            // The increment returns the old count, so it is 0 for the first byte that reads as
            // this character. U+FFFD is exempt, since several undefined bytes may share it.
            if (cp != 0xFFFD) {
                EXPECT_EQ(readers[cp]++, 0) << "U+" << std::hex << cp << " read from two bytes";
            }
        }
        // Every character python writes is written as python writes it;
        // U+FFFD is written by no byte of the table.
        for (const Code &c : codes) {
            if (c.cp >= 0 && !c.back.empty()) {
                EXPECT_EQ(FromUtf8(id, Utf8(uint32_t(c.cp))), c.back) << "U+" << std::hex << c.cp;
            }
        }
        // The '?' is the substitute that the helper hands to the converter.
        EXPECT_EQ(FromUtf8(id, Utf8(0xFFFD)), "?");
    }
    // The five bytes that cp1252 leaves undefined, each read as the code point of its own value:
    // 0x81 gives U+0081.
    EXPECT_EQ(ToUtf8(14, "\x81\x8D\x8F\x90\x9D"), Utf8(0x81) + Utf8(0x8D) + Utf8(0x8F) + Utf8(0x90) + Utf8(0x9D));
}

TEST_F(TextEncodingTest, TwoByteTablesMatchPython)
{
    const std::pair<unsigned long, const char *> codecs[] = {{11, "shift_jis"}, {12, "euc_jp"}, {20, "euc_kr"}};
    for (const auto &[id, name] : codecs) {
        SCOPED_TRACE(name);
        // The whole table goes through each converter in one call (these
        // encodings keep no state between characters, so the codes read
        // and write alike run together); only a table that differs is
        // walked code by code to name the codes that do.
        std::vector<Code> defined;
        std::string bytes, utf8, backUtf8, back;
        for (Code &c : Load(name)) {
            if (c.cp < 0)
                continue;
            // The two pairs of strings grow in step. The writing pair leaves out codes that python
            // does not write, so it may be the shorter.
            bytes += c.bytes;
            utf8 += Utf8(uint32_t(c.cp));
            if (!c.back.empty()) {
                backUtf8 += Utf8(uint32_t(c.cp));
                back += c.back;
            }
            // Moved last, because the lines above still read the strings of c.
            defined.push_back(std::move(c));
        }
        // Without this an empty table would pass, as both comparisons would be between empty
        // strings.
        EXPECT_GT(defined.size(), 6000u);
        // Kept as plain booleans, so a mismatch does not print whole tables; the loop below then
        // names the codes.
        const bool read = ToUtf8(id, bytes) == utf8;
        const bool written = FromUtf8(id, backUtf8) == back;
        EXPECT_TRUE(read) << name << " reads differently from python";
        EXPECT_TRUE(written) << name << " writes differently from python";
        for (const Code &c : defined) {
            if (!read) {
                EXPECT_EQ(ToUtf8(id, c.bytes), Utf8(uint32_t(c.cp))) << name << " " << std::hex << c.cp;
            }
            if (!written && !c.back.empty()) {
                EXPECT_EQ(FromUtf8(id, Utf8(uint32_t(c.cp))), c.back) << name << " U+" << std::hex << c.cp;
            }
        }
    }
    // Shift_JIS choices: 0x8160 is the wave dash, 0x5C and 0x7E stay ASCII,
    // the undefined single bytes keep their value.
    EXPECT_EQ(ToUtf8(11, "\x81\x60"), Utf8(0x301C));
    EXPECT_EQ(ToUtf8(11, "\\~"), "\\~");
    EXPECT_EQ(ToUtf8(11, std::string("\x80\xA0\xFD\xFE\xFF", 5)),
              Utf8(0x80) + Utf8(0xA0) + Utf8(0xFD) + Utf8(0xFE) + Utf8(0xFF));
    EXPECT_EQ(FromUtf8(11, Utf8(0xF7)), "\x81\x80") << "never a lone lead byte";
    // The lead byte has no second byte after it, so one substitute stands for it.
    EXPECT_EQ(ToUtf8(11, "\xF0"), "?") << "a user-defined lead alone";
    EXPECT_EQ(ToUtf8(11, "\xB1"), Utf8(0xFF71)) << "half-width katakana";
}

TEST_F(TextEncodingTest, Ucs2AndIso2022JP)
{
    std::string all, be;
    // Every code point of the Basic Multilingual Plane except 0 and the surrogates, which UTF-8
    // may not encode: 63487 characters, so 126974 bytes in the two-byte form, high byte first.
    for (uint32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        all += Utf8(cp);
        be += char(cp >> 8);
        be += char(cp);
    }
    // The room is exactly the expected size, so the converter has to fill it to the last byte
    // without stopping early.
    EXPECT_TRUE(FromUtf8(15, all, nullptr, long(be.size())) == be);
    EXPECT_TRUE(ToUtf8(15, be) == all);
    // D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. It takes four bytes in UTF-8, which
    // Utf8() cannot write, hence the literal. The explicit length keeps the zero byte at the end.
    EXPECT_EQ(ToUtf8(15, std::string("\xD8\x3D\xDE\x00", 4)), "\xF0\x9F\x98\x80") << "a surrogate pair";

    // Python's ISO-2022-JP text, decoded in two halves with the state
    // passed back, gives python's text.
    std::string jis = Read("jis_text.jis"), text = Read("jis_text.utf8");
    long state = 0, used = 0;
    // The middle may fall inside a character or an escape sequence. The second half therefore
    // starts at the bytes consumed, not at half, and the state carries over the character set in
    // force at the cut.
    size_t half = jis.size() / 2;
    std::string first = ToUtf8(13, jis.substr(0, half), &state, &used);
    std::string second = ToUtf8(13, jis.substr(size_t(used)), &state);
    EXPECT_TRUE(first + second == text);
    // Ours decodes back to the same text.
    long out = 0;
    // The bytes need not equal python's, since several escape sequences can lead to the same text.
    // That is why the result is checked by decoding it again, with a state of its own that starts
    // at 0.
    std::string mine = FromUtf8(13, text, &out);
    long in = 0;
    EXPECT_TRUE(ToUtf8(13, mine, &in) == text);
    // ESC $ B switches to the two-byte JIS set and ESC ( J to the single-byte JIS Roman set; both
    // have to occur in the output.
    EXPECT_NE(mine.find("\x1b$B"), std::string::npos);
    EXPECT_NE(mine.find("\x1b(J"), std::string::npos);
}

// A malformed sequence is replaced as a whole, not byte by byte: C0 AF gives one substitute. The
// first literal is split because a "b" right after \xAF would be read as another hex digit.
TEST_F(TextEncodingTest, MalformedUtf8AndCutCharacters)
{
    // C0 AF (an overlong '/'), a surrogate, a value above U+10FFFF, a stray
    // continuation byte: each U+FFFD, which Latin-1 lacks.
    EXPECT_EQ(FromUtf8(0, "a\xC0\xAF"
                          "b"),
              "a?b");
    EXPECT_EQ(FromUtf8(15, "\xC0\xAF"), "\xFF\xFD");
    EXPECT_EQ(FromUtf8(15, "\xED\xA0\x80"), "\xFF\xFD");
    // These four bytes would decode to 0x110000, the first value past the end of Unicode.
    EXPECT_EQ(FromUtf8(15, "\xF4\x90\x80\x80"), "\xFF\xFD");
    EXPECT_EQ(FromUtf8(15, "\x80"), "\xFF\xFD");
    // Decoded without the length check, this would be 0x2F, the '/' again.
    EXPECT_EQ(FromUtf8(15, "\xE0\x80\xAF"), "\xFF\xFD") << "three-byte overlong";

    // A buffer cut inside a three-byte character: the characters before it.
    std::string s = "ab" + Utf8(0x3042);
    char out[16];
    // The string is 2 + 3 bytes long. Cutting one leaves two of the last character's three, so the
    // converter succeeds, reports 2 consumed, and a caller can send the rest again with more data.
    long inLen = long(s.size()) - 1, outLen = sizeof out;
    EXPECT_EQ(convert_from_utf8(11, s.data(), &inLen, out, &outLen, nullptr, '?'), 0);
    EXPECT_EQ(inLen, 2);
    EXPECT_EQ(outLen, 2);
    // No room for a two-byte code: it stops before it.
    inLen = long(s.size());
    // The letters take two of the three bytes and the Shift_JIS code needs two more. Half a code
    // is not written, and the input count stops before the character too.
    outLen = 3;
    convert_from_utf8(11, s.data(), &inLen, out, &outLen, nullptr, '?');
    EXPECT_EQ(inLen, 2);
    EXPECT_EQ(outLen, 2);
    // Refusals.
    inLen = 1;
    outLen = 4;
    // Id 21 is one past the highest id the tables above use. An unknown id and a null input both
    // return -1.
    EXPECT_EQ(convert_from_utf8(21, "a", &inLen, out, &outLen, nullptr, '?'), -1);
    EXPECT_EQ(convert_to_utf8(0, nullptr, &inLen, out, &outLen, nullptr, '?'), -1);
}

TEST(ConvertFromUTF8Test, MacRomanOnceAndLengthLimits)
{
    char dst[64];
    // The length is the room on entry and the bytes written on return. The five input bytes give
    // four, as the accented letter is the single byte 0x8A in Mac Roman.
    long len = sizeof dst;
    EXPECT_EQ(FileSystem::ConvertFromUTF8("K\xC3\xA4se", dst, &len), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::string(dst, 4), "K\x8A"
                                   "se");
    len = sizeof dst;
    // Mac Roman has no U+3042. This function puts 'x' in its place, where the helpers above ask
    // for '?'.
    EXPECT_EQ(FileSystem::ConvertFromUTF8("\xE3\x81\x82!", dst, &len), 0);
    EXPECT_EQ(std::string(dst, size_t(len)), "x!");

    // The room is ample, so the refusal is for the length of the source. The length comes back as
    // 0 and the buffer is not written.
    std::string big(1025, 'a');
    std::vector<char> room(4096, 'Q');
    len = long(room.size());
    EXPECT_EQ(FileSystem::ConvertFromUTF8(big.c_str(), room.data(), &len), B_BAD_VALUE);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(room[0], 'Q') << "untouched";
    // Four characters into three bytes are refused, not cut short.
    len = 3;
    EXPECT_EQ(FileSystem::ConvertFromUTF8("abcd", room.data(), &len), B_BAD_VALUE);
}

// ---------------------------------------------------------------------------
// Short names.

std::vector<unsigned char> Unicode(const std::string &utf8)
{
    // ASCII is the widest case, with two bytes for each byte of UTF-8; the four extra leave room
    // beyond the characters.
    std::vector<unsigned char> u(utf8.size() * 2 + 4);
    int n = utf8_to_unicode(utf8.c_str(), u.data(), (unsigned long)u.size());
    EXPECT_GT(n, 0);
    // A failed conversion is recorded by the check above and gives an empty vector here, so a
    // negative count never becomes a size.
    u.resize(size_t(n > 0 ? n : 0));
    return u;
}

// What generate_short_name gives back: its status, the 11 bytes of the name and the id of the
// encoding chosen. The name has a meaning only when rc is 0.
struct Short {
    err::Code rc;
    std::string name;
    int encoding;
};

Short Generate(const std::string &utf8)
{
    std::vector<unsigned char> u = Unicode(utf8);
    unsigned char sn[11];
    int encoding = 0;
    err::Code rc = generate_short_name(reinterpret_cast<const unsigned char *>(utf8.c_str()), u.data(),
                                       (unsigned long)u.size(), sn, &encoding);
    // The name is 11 bytes without a terminator, so the length has to be given.
    return {rc, std::string(reinterpret_cast<char *>(sn), 11), encoding};
}

TEST(ShortNameTest, GenerationTable)
{
    // shortName is the stored form: eight bytes of base and three of extension, padded with spaces
    // and without the dot.
    struct Case {
        const char *name;
        std::string in;
        int rc;
        std::string shortName;
        int encoding;
        bool longName;
    };
    // Spaces are dropped, so "Take One Of Many" becomes TAKEONEO after the cut to eight. Brackets
    // and plus become '_', and the accented letter is upper-cased to 0x90 in cp437 (id 19).
    // Characters the encoding lacks are dropped, and a base left empty becomes a single '_'. The
    // Japanese name does not fit cp437 and falls to Shift_JIS (id 11).
    const Case cases[] = {
        {"lower case", "readme.txt", 0, "README  TXT", 19, true},
        {"plain 8.3", "README.TXT", 0, "README  TXT", 19, false},
        {"leading dots", "..hidden.tx", 0, "HIDDEN  TX ", 19, true},
        {"several dots", "a.b.c", 0, "A       C  ", 19, true},
        {"question mark", "what?.txt", B_BAD_VALUE, "", 19, true},
        {"long base", "Take One Of Many.wav", 0, "TAKEONEOWAV", 19, true},
        {"mapped and dropped", "b[1]+c\xC3\xA9.w", 0, "B_1__C\x90 W  ", 19, true},
        {"upper-cased accent",
         "\xC3\xBC"
         "ber",
         0,
         "\x9A"
         "BER    "
         "   ",
         19, true},
        {"only unmappable", "\xE2\x82\xAC\xE2\x82\xAC", 0, "_          ", 19, true},
        {"Japanese", "\xE3\x83\x86\xE3\x82\xAF.wav", 0, "\x83\x65\x83\x4E    WAV", 11, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Short s = Generate(c.in);
        EXPECT_EQ(s.rc, c.rc);
        // A refused name has no short form to compare, but its encoding is still checked below.
        if (c.rc == 0) {
            EXPECT_EQ(s.name, c.shortName);
        }
        EXPECT_EQ(s.encoding, c.encoding);
        std::vector<unsigned char> u = Unicode(c.in);
        // Only README.TXT does without a long name. Lower case alone is enough to need one,
        // although readme.txt gives the same 11 bytes.
        EXPECT_EQ(requires_long_name(c.in.c_str(), u.data()), c.longName);
    }
}

TEST(ShortNameTest, TailsAndBackToUtf8)
{
    // Twelve bytes: the 11 of the name and the literal's terminator. The tail "~1" takes two of
    // the eight base bytes, so six letters stay; the extension is not touched.
    unsigned char a[12] = "LONGFILETXT";
    ASSERT_EQ(munge_short_name1(a, 1, 19), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a), 11), "LONGFI~1TXT");
    // A short base keeps all its letters, and the tail follows the last one instead of standing at
    // the end of the field.
    unsigned char b[12] = "AB      TXT";
    ASSERT_EQ(munge_short_name1(b, 1, 19), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 11), "AB~1    TXT");
    unsigned char c[12] = "LONGFILETXT";
    // The tail grows with the number: "~12345" takes six bytes and leaves two letters.
    ASSERT_EQ(munge_short_name1(c, 12345, 19), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c), 11), "LO~12345TXT");
    // Shift_JIS: a two-byte character is never split by the tail.
    unsigned char j[12] = "\x83\x65\x83\x4E\x83\x65\x83\x4EWAV";
    // Four two-byte characters fill the base. The two bytes of the tail replace the fourth one
    // whole, and three remain.
    ASSERT_EQ(munge_short_name1(j, 1, 11), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(j), 11), "\x83\x65\x83\x4E\x83\x65~1WAV");
    // Id 5 is a valid text encoding in the tables above, yet it is refused for short names.
    EXPECT_EQ(munge_short_name1(j, 1, 5), err::BadValue);
    unsigned char t[12] = "TAKE    WAV";
    // No number is passed here, so the test asks only for a '~' somewhere in the base and an
    // unchanged extension.
    ASSERT_EQ(munge_short_name2(t, 19), 0);
    std::string base(reinterpret_cast<char *>(t), 8);
    EXPECT_NE(base.find('~'), std::string::npos) << base;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t) + 8, 3), "WAV");

    unsigned char out[32];
    // The literal is split because "BC" right after \x05 would be read as hex digits. The padding
    // is dropped and a dot put before the extension.
    ASSERT_EQ(msdos_to_utf8(reinterpret_cast<const unsigned char *>("\x05"
                                                                    "BC     TXT"),
                            out, sizeof out),
              0);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "\xCF\x83"
                                                "BC.TXT")
        << "0x05 stands for 0xE5 (sigma)";
    // A blank extension gives no dot.
    ASSERT_EQ(msdos_to_utf8(reinterpret_cast<const unsigned char *>("AUDIO      "), out, sizeof out), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "AUDIO");

    unsigned char u[8];
    // Six characters need twelve bytes and there are eight.
    EXPECT_EQ(utf8_to_unicode("abcdef", u, sizeof u), -1) << "too long";
    unsigned char le[16];
    // Two characters take four bytes, so the returned count covers two bytes more than the
    // characters themselves. The low byte comes first, as the checks below show.
    ASSERT_EQ(utf8_to_unicode("A\xC3\xA9", le, sizeof le), 6);
    EXPECT_EQ(le[0], 'A');
    EXPECT_EQ(le[1], 0);
    EXPECT_EQ(le[2], 0xE9);
    // Here the high byte comes first, the opposite of what utf8_to_unicode writes, so the output
    // of one cannot go straight into the other.
    unsigned char be[] = {0, 'O', 0, 'K'};
    unsigned char txt[8] = {};
    EXPECT_EQ(unicode_to_utf8(be, 4, txt, sizeof txt), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(txt), "OK");
}

}  // namespace
