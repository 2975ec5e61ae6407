// Field access, string fields, the name order and Mac time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hfs/HFSData.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace {

// Takes ints so that a table can list values such as 0xFE without casts; each is narrowed to one
// byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

}  // namespace

TEST(HFSData, FieldsAreBigEndian)
{
    // Each width against hand-written bytes: get, put, fetch and store.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        // 64 bits hold both -500 and 0xDEADBEEF unchanged, so signed and unsigned fields can share
        // one table.
        int64_t value;
        int64_t (*get)(const unsigned char *);
        void (*put)(unsigned char *, int64_t);
        void (*fetch)(const unsigned char **, int64_t *);
        void (*store)(unsigned char **, int64_t);
    };
// Expands to four lambdas in the order of Case's last four members. They capture nothing, so they
// convert to plain function pointers. The fetch goes through a local of the exact type because
// d_fetch writes through a pointer to that width; assigning it to int64_t then extends the sign
// where there is one.
#define FIELD(suffix, type)                                                                                            \
    [](const unsigned char *p) { return int64_t(d_get##suffix(p)); },                                                  \
        [](unsigned char *p, int64_t v) { d_put##suffix(p, type(v)); },                                                \
        [](const unsigned char **c, int64_t *v) {                                                                      \
            type t;                                                                                                    \
            d_fetch##suffix(c, &t);                                                                                    \
            *v = t;                                                                                                    \
        },                                                                                                             \
        [](unsigned char **c, int64_t v) { d_store##suffix(c, type(v)); }
    // The same byte 0xFE is read as -2 signed and 254 unsigned. For the wider fields, 0xFF38 is
    // 65336, and 65336 - 65536 = -200.
    const Case cases[] = {
        {"sb", Bytes({0xFE}), -2, FIELD(sb, int8_t)},
        {"ub", Bytes({0xFE}), 254, FIELD(ub, uint8_t)},
        {"sw", Bytes({0xFF, 0x38}), -200, FIELD(sw, int16_t)},
        {"uw", Bytes({0xD2, 0xD7}), 0xD2D7, FIELD(uw, uint16_t)},
        {"sl", Bytes({0xFF, 0xFF, 0xFE, 0x0C}), -500, FIELD(sl, int32_t)},
        {"ul", Bytes({0x7C, 0x25, 0xB0, 0x80}), 2082844800, FIELD(ul, uint32_t)},
        {"ul high", Bytes({0xDE, 0xAD, 0xBE, 0xEF}), 0xDEADBEEF, FIELD(ul, uint32_t)},
    };
#undef FIELD
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.get(c.bytes.data()), c.value);
        // One extra byte serves as a guard behind the field.
        std::vector<uint8_t> out(c.bytes.size() + 1, 0xAA);
        c.put(out.data(), c.value);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes);
        EXPECT_EQ(out.back(), 0xAA) << "nothing written past the field";

        const unsigned char *in = c.bytes.data();
        int64_t v = 0;
        c.fetch(&in, &v);
        EXPECT_EQ(v, c.value);
        // The cursor has to advance by exactly the field's width, because callers decode
        // consecutive fields by calling fetch repeatedly.
        EXPECT_EQ(in, c.bytes.data() + c.bytes.size());
        // Cleared so that the bytes left by put cannot pass for the result of store.
        std::fill(out.begin(), out.end(), 0);
        unsigned char *cursor = out.data();
        c.store(&cursor, c.value);
        EXPECT_EQ(cursor, out.data() + c.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes);
    }
}

// A field of size n is a length byte followed by at most n - 1 characters, so 31 fit in 32 bytes
// and 27 in 28.
TEST(HFSData, StringFields)
{
    // Storing: a name that does not fit is stored empty, never cut.
    struct Store {
        std::string name;
        unsigned size;
        unsigned stored;  // the length byte
    } stores[] = {{std::string(32, 'n'), 32, 0}, {std::string(31, 'n'), 32, 31}, {"", 32, 0},
                  {"Macintosh HD", 28, 12},      {std::string(27, 'v'), 28, 27}, {std::string(28, 'v'), 28, 0}};
    for (const Store &s : stores) {
        SCOPED_TRACE(s.name.size());
        std::vector<uint8_t> field(s.size + 1, 0xAA);
        unsigned char *cursor = field.data();
        d_storestr(&cursor, s.name.c_str(), s.size);
        // The cursor moves by the whole field whatever the name's length, even when the name was
        // refused; otherwise the fields after it would be misplaced.
        EXPECT_EQ(cursor, field.data() + s.size);
        EXPECT_EQ(field[0], s.stored);
        EXPECT_EQ(std::string((const char *)field.data() + 1, s.stored), s.name.substr(0, s.stored));
        for (unsigned i = 1 + s.stored; i < s.size; ++i)
            ASSERT_EQ(field[i], 0) << "zero-filled to the field's end";
        EXPECT_EQ(field[s.size], 0xAA);

        char back[64];
        const unsigned char *in = field.data();
        d_fetchstr(&in, back, s.size);
        EXPECT_EQ(in, field.data() + s.size);
        // A name that did not fit was stored with length 0, so it comes back empty rather than
        // shortened.
        EXPECT_EQ(std::string(back), s.stored ? s.name : "");
    }

    // Fetching: a length byte of 0 or not below the field size is empty.
    for (int len : {0, 16, 17, 255}) {
        // The x filler would show up in the result if a bad length were accepted.
        std::vector<uint8_t> field(16, 'x');
        field[0] = uint8_t(len);
        char back[16];
        // Filled with q so that an empty result can only come from a terminator written by the
        // fetch.
        std::memset(back, 'q', sizeof back);
        const unsigned char *in = field.data();
        d_fetchstr(&in, back, 16);
        EXPECT_STREQ(back, "") << len;
        EXPECT_EQ(in, field.data() + 16) << len;
    }
    // 15 is the largest length a 16-byte field can carry; with the terminator it fills back
    // exactly.
    std::vector<uint8_t> full = {15, 'F', 'i', 'n', 'd', 'e', 'r', 'F', 'i', 'n', 'd', 'e', 'r', 'F', 'i', 'n'};
    char back[16];
    const unsigned char *in = full.data();
    d_fetchstr(&in, back, 16);
    EXPECT_STREQ(back, "FinderFinderFin");
}

TEST(HFSData, NameOrder)
{
    // Names are ordered character by character, not by numeric value: file2 comes after File10
    // because 2 is greater than 1 at the fifth character.
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},      {"ab", "abc", -1},   {"b", "A", 1},         {"", "", 0},
        {"", "a", -1},          {"a", "", 1},        {"Zebra", "apple", 1}, {"\x8A", "a", 1},  // ä after a
        {"\x8A", "b", -1},      {"\x80", "\x8A", 0}, {"\xCA", " ", 0},  // Ä and ä, the two spaces
        {"file2", "File10", 1},
    };
    for (const Case &c : cases) {
        int r = d_relstring(c.a, c.b);
        // Reduces the result to -1, 0 or 1, as only its sign is compared.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        int back = d_relstring(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << "the order is antisymmetric";
    }
}

TEST(HFSData, NameOrderAgreesWithAnIndependentModel)
{
    // 200 pairs of random Mac Roman names (1 to 31 characters, no NUL),
    // many sharing a prefix or differing only in case, judged by a model
    // in python that ranks each character from the same table.
    std::mt19937 rng(1904);
    auto randomName = [&](size_t len) {
        std::string s;
        for (size_t i = 0; i < len; ++i) {
            int pick = int(rng() % 4);
            // Every branch yields a nonzero byte. A NUL would end the name early once it is passed
            // as a C string, and the model would then be judging a different name.
            s += char(pick == 0   ? 1 + rng() % 255
                      : pick == 1 ? 'a' + rng() % 26
                      : pick == 2 ? 'A' + rng() % 26
                                  : 0x80 + rng() % 128);
        }
        return s;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 200; ++i) {
        std::string a = randomName(1 + rng() % 31), b;
        // Four kinds of pair, 50 of each: unrelated, differing in ASCII case only, sharing a
        // prefix, and one a prefix of the other.
        switch (i % 4) {
        case 0: b = randomName(1 + rng() % 31); break;
        case 1:  // the same name in other cases
            b = a;
            for (char &ch : b)
                if (std::isalpha((unsigned char)ch) && rng() % 2)
                    ch = char(ch ^ 0x20);
            break;
        // The kept prefix runs from nothing to all of a, with up to three characters added, so b
        // can be empty or equal to a.
        case 2: b = a.substr(0, rng() % (a.size() + 1)) + randomName(rng() % 4); break;
        // a has at least one character, so size() - 1 cannot wrap; a one-character name leaves b
        // empty.
        default: b = a.substr(0, a.size() - 1); break;
        }
        pairs.emplace_back(a, b);
    }
    morva::test::TempDir dir("hfsorder");
    {
        // The stream is closed at the end of this block, which gets all the pairs into the file
        // before python reads it.
        std::ofstream out(dir / "pairs.txt");
        // Names may contain spaces, newlines and bytes that are not valid text, so they travel as
        // hex.
        auto hex = [](const std::string &s) {
            static const char *digits = "0123456789abcdef";
            std::string h;
            for (unsigned char c : s)
                h += {digits[c >> 4], digits[c & 15]};
            // An empty string would leave a gap in the line, so a dash stands for it.
            return h.empty() ? std::string("-") : h;
        };
        for (auto &[a, b] : pairs)
            out << hex(a) << " " << hex(b) << "\n";
    }
    int status = 0;
    std::string output = morva::test::Shell(
        std::string("python3 ") + MORVA_SOURCE_DIR + "/tests/hfs/macroman_order.py < " + (dir / "pairs.txt"), &status);
    ASSERT_EQ(status, 0) << output;
    std::istringstream in(output);
    int agreed = 0;
    for (auto &[a, b] : pairs) {
        // 2 is not a possible sign, so it cannot agree with a comparison by accident.
        int expected = 2;
        ASSERT_TRUE(in >> expected) << "the model answered fewer pairs";
        int r = d_relstring(a.c_str(), b.c_str());
        EXPECT_EQ((r > 0) - (r < 0), expected) << a << " vs " << b;
        agreed += ((r > 0) - (r < 0)) == expected;
    }
    EXPECT_EQ(agreed, 200);
}

// The expected values are the same under each zone: the offset is the fixed 24107 days from 1904
// to 1970, and 24107 * 86400 = 2082844800.
TEST(HFSData, MacTimeIgnoresTheHostZone)
{
    const char *saved = std::getenv("TZ");
    // Copied because setenv below may invalidate the string getenv returned; afterwards saved is
    // only tested for null.
    std::string keep = saved ? saved : "";
    for (const char *zone : {"UTC0", "America/Los_Angeles", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        tzdiff = -1;  // computed afresh under this zone
        EXPECT_EQ(d_mtime(0), 2082844800u);
        EXPECT_EQ(tzdiff, 0);
        EXPECT_EQ(d_ltime(2082844800u), 0);
        // The Mac value is 3848803200, above the signed 32-bit range but within the unsigned one.
        EXPECT_EQ(d_ltime(d_mtime(1765958400)), 1765958400);  // 2025-12-17
        EXPECT_EQ(d_ltime(0), -2082844800) << "1904 is before the host's epoch";
    }
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library has to reread TZ after it is restored, or later tests in this process would
    // run in the last zone of the loop.
    tzset();
}
