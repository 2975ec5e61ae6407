// HFS+ names: Mac OS Roman to decomposed Unicode and back against Python's
// mac_roman codec and unicodedata (tests/hfs/scripts/hfsplus_names.py), the
// case folding table against one built in Python from the folding runs, the
// wildcard match, and the entries a search adds to a file list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "HPlusDisk.h"
#include "hfs/hplus/HPlusNames.h"
#include "zu2424rt/MacFileList.h"

using namespace hplus;

namespace {

std::string Python(const std::string &what)
{
    int status = 0;
    std::string out =
        morva::test::Shell("/usr/bin/python3 " + hplustest::Script("hfsplus_names.py") + " " + what, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// `length` doubles as the write index and nothing checks it against the array, so callers must
// stay within the 255 units a UniStr holds.
UniStr Uni(std::initializer_list<uint16_t> units)
{
    UniStr s{};
    for (uint16_t u : units)
        s.unicode[s.length++] = u;
    return s;
}

// Bytes are widened one for one without the Mac OS Roman conversion. Going through uint8_t keeps a
// byte such as 0x8E from being sign-extended to 0xFF8E.
UniStr Ascii(const char *text)
{
    UniStr s{};
    for (const char *p = text; *p; ++p)
        s.unicode[s.length++] = uint8_t(*p);
    return s;
}

// Only the first `length` units are copied, so comparisons ignore whatever lies behind them in the
// array.
std::vector<uint16_t> Units(const UniStr &s) { return std::vector<uint16_t>(s.unicode, s.unicode + s.length); }

}  // namespace

TEST(HPlusNames, EveryMacRomanByteIsItsDecomposedFormAndBack)
{
    // Each line holds a byte and then its expected units, all in hex. For 0x8E these are 0065
    // 0301, which must come back as the single byte 0x8E.
    std::istringstream in(Python("unicode"));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        unsigned byte = 0;
        fields >> std::hex >> byte;
        std::vector<uint16_t> expected;
        unsigned unit = 0;
        while (fields >> std::hex >> unit)
            expected.push_back(uint16_t(unit));
        SCOPED_TRACE(line);
        ++lines;
        // The line has been counted already, so the total still reaches 256 although byte 0 is
        // never converted.
        if (byte == 0)
            continue;  // the terminator of a C string
        char text[2] = {char(byte), 0};
        UniStr u = ConvertToUnicode(text);
        EXPECT_EQ(Units(u), expected);
        char back[8] = {};
        ASSERT_EQ(ConvertToASCII(&u, back, sizeof back), back);
        EXPECT_EQ(std::strlen(back), 1u);
        EXPECT_EQ(uint8_t(back[0]), byte);
    }
    // Without this count, a script that printed too few lines would pass.
    EXPECT_EQ(lines, 256);
}

TEST(HPlusNames, NamedCases)
{
    UniStr cafe = ConvertToUnicode("Caf\x8E");
    EXPECT_EQ(Units(cafe), (std::vector<uint16_t>{'C', 'a', 'f', 'e', 0x0301}));
    char out[16];
    EXPECT_STREQ(ConvertToASCII(&cafe, out, sizeof out), "Caf\x8E");

    struct Case {
        UniStr in;
        const char *out;
    } cases[] = {
        {Uni({'A', 0x0327}), "A"},             // no composed form in Mac OS Roman
        {Uni({'c', 0x0327}), "\x8D"},          // the cedilla after c
        {Uni({0x0301, 'a'}), "a"},             // a lone mark at the start is dropped
        {Uni({'x', 0x4E00, 'y'}), "x"},        // the low byte 0x00 ends the string
        {Uni({'a', 0x0101, 'b'}), "ab"},       // another letter of a dropped page
        {Uni({0x2122, 0x20AC}), "\xAA\xDB"},   // characters of other pages
        {Uni({'e', 0x0301, 0x0301}), "\x8E"},  // a second mark leaves the letter
        {Uni({0x0416}), "\x16"},               // the low byte of any other page
    };
    // The way back loses information: a letter with an unknown mark, or with a second mark, gives
    // the same bytes as the plainer name. Only names made of Mac OS Roman characters survive the
    // round trip.
    for (const Case &c : cases) {
        char text[16];
        EXPECT_STREQ(ConvertToASCII(&c.in, text, sizeof text), c.out);
    }
    // Truncation and refusals.
    UniStr abc = Ascii("abcdef");
    // The size includes the terminator, so four bytes hold three characters. With a null buffer or
    // a size of 0 there is no room even for that, and the result is null.
    char small[4];
    EXPECT_STREQ(ConvertToASCII(&abc, small, sizeof small), "abc");
    EXPECT_EQ(ConvertToASCII(&abc, nullptr, 4), nullptr);
    EXPECT_EQ(ConvertToASCII(&abc, small, 0), nullptr);
}

TEST(HPlusNames, NamesThatDoNotFitAUniStrAreRefused)
{
    std::string plain(255, 'a');
    int status = -1;
    EXPECT_EQ(ConvertToUnicode(plain.c_str(), &status).length, 255);
    EXPECT_EQ(status, 0);
    // The limit applies after decomposition: 127 accented letters would make 254 units and fit,
    // while 128 make 256. The name is refused whole, with length 0, not cut short.
    std::string accented(128, '\x8E');  // 256 units decomposed
    UniStr u = ConvertToUnicode(accented.c_str(), &status);
    EXPECT_EQ(status, cNameTooLong);
    EXPECT_EQ(u.length, 0);

    // A name on disk is a big-endian 16-bit length followed by big-endian units. The buffer has
    // room for 300 units, so the refusal of 256 rests on the length word, not on the end of the
    // data.
    uint8_t disk[2 + 2 * 300] = {};
    disk[0] = 0x01;  // length 256
    disk[1] = 0x00;
    UniStr d = PhysicToUnicode(disk, &status);
    EXPECT_EQ(status, cBadKey);
    EXPECT_EQ(d.length, 0);
    disk[0] = 0;
    disk[1] = 2;
    disk[2] = 0x00;
    disk[3] = 'h';
    disk[4] = 0x4E;
    disk[5] = 0x00;
    d = PhysicToUnicode(disk, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Units(d), (std::vector<uint16_t>{'h', 0x4E00}));
}

TEST(HPlusNames, CaseFoldingTableEqualsTheRuns)
{
    std::map<uint16_t, uint16_t> folds;
    std::istringstream in(Python("lower"));
    unsigned c = 0, f = 0;
    while (in >> std::hex >> c >> f)
        folds[uint16_t(c)] = uint16_t(f);
    EXPECT_EQ(folds.size(), 705u);
    int folded = 0;
    // The counter is 32 bits wide because a 16-bit one would wrap at 0xFFFF and never end the
    // loop.
    for (uint32_t ch = 0; ch <= 0xFFFF; ++ch) {
        auto it = folds.find(uint16_t(ch));
        uint16_t expected = it == folds.end() ? uint16_t(ch) : it->second;
        // A character missing from Python's list must fold to itself. ASSERT stops at the first
        // difference instead of reporting thousands.
        ASSERT_EQ(GetLowerCase(uint16_t(ch)), expected) << std::hex << ch;
        folded += GetLowerCase(uint16_t(ch)) != ch ? 1 : 0;
    }
    // As many characters change as there are pairs in the list, so no pair maps a character to
    // itself.
    EXPECT_EQ(folded, 705);
    EXPECT_EQ(GetLowerCase(0x0130), 0x0069);
    // Folding is one unit to one unit, so the sharp s stays as it is and does not become "ss".
    EXPECT_EQ(GetLowerCase(0x00DF), 0x00DF);
    EXPECT_EQ(GetLowerCase(0xFF21), 0xFF41);
    // Twelve pages have rows; the others none.
    int rows = 0;
    // The table's first 256 entries are an index by high byte, in which 0xFFFF marks a page
    // without a row.
    for (int page = 0; page < 256; ++page)
        rows += LowerCaseTable[0][page] != 0xFFFF ? 1 : 0;
    EXPECT_EQ(rows, 12);
    UniStr mixed = Uni({'A', 0x00C9, 0x0391, 'z'});
    EXPECT_EQ(Units(ConvertUniCodeToLowerCase(&mixed)), (std::vector<uint16_t>{'a', 0x00E9, 0x03B1, 'z'}));
}

TEST(HPlusNames, WildcardTable)
{
    // The rows fix a simple matcher, not a full one. For "a*c" against "abcc" the star gives way
    // at the first c and the second is left over, so the result is 0. "*abc" fails on "xabcabc" in
    // the same way. A dot in the pattern may also match the end of the name, so "a." and "a.*"
    // both accept "a".
    struct Case {
        const char *pattern, *name;
        int match;
    } cases[] = {
        {"*", "", 1},         {"*", "anything.wav", 1}, {"*.*", "abc", 1},        {"*.*", "a.b", 1},
        {"a.*", "a", 1},      {"a.*", "a.txt", 1},      {"a.*", "ab", 0},         {"a.", "a", 1},
        {"ab", "a", 0},       {"a", "ab", 0},           {"ab", "ab", 1},          {"*abc", "xabcabc", 0},
        {"*abc", "xxabc", 1}, {"a*c", "abxc", 1},       {"a*c", "abcc", 0},       {"", "", 1},
        {"", "a", 0},         {"*b", "abb", 0},         {"*.wav", "take.wav", 1}, {"*.wav", "take.aif", 0},
        {"t**e", "take", 1},  {"*a*", "xyz", 0},
    };
    for (const Case &c : cases) {
        UniStr p = Ascii(c.pattern), n = Ascii(c.name);
        EXPECT_EQ(WildcardCompare(&p, &n), c.match) << "'" << c.pattern << "' against '" << c.name << "'";
    }
}

TEST(HPlusNames, AddListEntryHandsTheEntryToTheList)
{
    MacFileList list;
    EXPECT_EQ(AddListEntry(&list, "Take 1.wav", 16, "WAVE"), 1);
    EXPECT_EQ(AddListEntry(&list, "Mix", 2, nullptr), 1);
    EXPECT_EQ(list.Size(), 2u);
    // Entries keep the order in which they were added: Head is the first and LastAdded the newest.
    MacFileEntry *e = list.Head();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->GetFileName(), "Take 1.wav");
    EXPECT_EQ(e->GetParentId(), 16u);
    EXPECT_STREQ(e->GetFileType(), "WAVE");
    MacFileEntry *second = list.GetNext(e);
    ASSERT_NE(second, nullptr);
    // A null type stays null in the entry and does not become an empty string, so readers must
    // test it before use.
    EXPECT_EQ(second->GetFileType(), nullptr);
    EXPECT_EQ(list.LastAdded(), second);
    EXPECT_EQ(AddListEntry(nullptr, "lost", 1, "TEXT"), 0);  // made and freed (ASan watches)
}
