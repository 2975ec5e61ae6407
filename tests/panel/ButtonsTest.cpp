/*
 * Checks the panel's key table: code to name and back, the character and macro number a code
 * gives, and the range tests that sort codes into classes. The tests that look up names call
 * Buttons::Init() first; those for characters and ranges do not. The last test walks the same
 * table, folds its names into Markdown rows, and compares them with the section between two
 * markers in the front panel document, so a renamed key fails until the document follows.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "panel/Buttons.h"

TEST(Buttons, NamesByCodeAndCodeByName)
{
    Buttons::Init();
    struct {
        uint32_t code;
        const char *name;
    } cases[] = {
        {0, "NULL"},
        {1, "TRACK 1"},
        {48, "TRACK 48"},
        {49, "PLAY"},
        {109, "0"},
        {118, "9"},
        {119, "A"},
        {144, "Z"},
        {154, "SEG A0"},
        {161, "SEG ADOT"},
        {162, "SEG B0"},
        {169, "SEG BDOT"},
        {188, "INPUT 1"},
        {235, "INPUT 48"},
        {283, "SOLO 48"},
        {331, "ARM 48"},
        {379, "EDIT 48"},
        {395, "MACRO 1"},
        {410, "RECORD MACRO 8"},
        {464, "RIGHT BRACKET"},
        {465, "LEFT BRACKET"},
        {548, "SHIFT (2)"},
        {434, "?UNKNOWN?"},
        {600, "?UNKNOWN?"},
        {601, "?UNKNOWN?"},
        {602, "?UNKNOWN?"},
        {0xFFFFFFFF, "?UNKNOWN?"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(Buttons::Name(c.code), c.name) << c.code;
    EXPECT_EQ(Buttons::ButtonValue("PLAY"), 49u);
    // Lookup is case-sensitive, and 0 is the answer for an unknown name or a null pointer. Code 0
    // is also the key named "NULL", so the value alone does not tell the two apart.
    EXPECT_EQ(Buttons::ButtonValue("play"), 0u);
    // Code 434 is a gap inside the table that carries the placeholder as its name, so looking up
    // the placeholder finds that gap rather than giving 0.
    EXPECT_EQ(Buttons::ButtonValue("?UNKNOWN?"), 434u);
    EXPECT_EQ(Buttons::ButtonValue("RECORD MACRO 3"), 405u);
    EXPECT_EQ(Buttons::ButtonValue(nullptr), 0u);

    // Every named code round-trips through its name, and there are 478.
    std::set<std::string> names;
    int named = 0;
    for (uint32_t c = 0; c < Buttons::kCodes; ++c) {
        // Codes without a name share the placeholder, which leads back to 434 alone, so the gaps
        // cannot round-trip and are left out.
        if (std::strcmp(Buttons::Name(c), "?UNKNOWN?") == 0)
            continue;
        ++named;
        EXPECT_EQ(Buttons::ButtonValue(Buttons::Name(c)), c) << Buttons::Name(c);
        EXPECT_TRUE(names.insert(Buttons::Name(c)).second) << "duplicate " << Buttons::Name(c);
    }
    EXPECT_EQ(named, 478);
}

TEST(Buttons, CharactersRepeatsAndMacros)
{
    EXPECT_EQ(Buttons::ToAscii(107), 8);
    EXPECT_TRUE(Buttons::IsRepeat(107));
    EXPECT_EQ(Buttons::ToAscii(49), 0);
    EXPECT_FALSE(Buttons::IsRepeat(49));
    EXPECT_EQ(Buttons::ToAscii(464), '(');
    EXPECT_EQ(Buttons::ToAscii(465), ')');
    EXPECT_EQ(Buttons::ToAscii(119), 'A');
    EXPECT_EQ(Buttons::ToAscii(118), '9');
    EXPECT_EQ(Buttons::ToAscii(546), '}');
    for (uint32_t c : {59u, 60u, 62u, 63u, 100u, 101u, 108u, 546u})
        EXPECT_TRUE(Buttons::IsRepeat(c)) << c;
    int typing = 0;
    for (uint32_t c = 0; c < Buttons::kCodes; ++c)
        typing += Buttons::ToAscii(c) != 0;
    EXPECT_EQ(typing, 70);
    EXPECT_EQ(Buttons::WhichMacro(395), 1);
    EXPECT_EQ(Buttons::WhichMacro(402), 8);
    // The play range 395-402 and the record range 403-410 both number from 1, so 410 gives 410 -
    // 403 + 1 = 8. The codes just outside, 394 and 411, give 0.
    EXPECT_EQ(Buttons::WhichMacro(403), 1);
    EXPECT_EQ(Buttons::WhichMacro(410), 8);
    EXPECT_EQ(Buttons::WhichMacro(411), 0);
    EXPECT_EQ(Buttons::WhichMacro(394), 0);
}

TEST(Buttons, ClassTestsByRange)
{
    struct {
        bool (*test)(uint32_t);
        uint32_t low, high;
    } ranges[] = {
        {Buttons::IsTrack, 1, 48},         {Buttons::IsTransport, 49, 60},     {Buttons::Is2ndFunc, 69, 73},
        {Buttons::IsFootSwitch, 104, 106}, {Buttons::IsNumeric, 109, 118},     {Buttons::IsAlpha, 119, 144},
        {Buttons::IsAlphaNum, 109, 144},   {Buttons::IsSpecial, 175, 187},     {Buttons::IsMacro, 395, 410},
        {Buttons::IsPlayMacro, 395, 402},  {Buttons::IsRecordMacro, 403, 410},
    };
    // Each test must fail one below low and one above high, which catches a bound moved by one:
    // IsPlayMacro holds at 402 and fails at 403, where IsRecordMacro starts. The smallest low is
    // 1, so low - 1 does not wrap.
    for (auto &r : ranges) {
        EXPECT_FALSE(r.test(r.low - 1)) << r.low;
        EXPECT_TRUE(r.test(r.low)) << r.low;
        EXPECT_TRUE(r.test(r.high)) << r.high;
        EXPECT_FALSE(r.test(r.high + 1)) << r.high;
    }
    // IsPrint is not one range: it holds at 471, fails at 472 and holds again at 535, so its edges
    // are checked one by one. Code 107 gives the character 8, a backspace, and does not count as
    // printing.
    EXPECT_FALSE(Buttons::IsPrint(107));
    EXPECT_TRUE(Buttons::IsPrint(108));
    EXPECT_TRUE(Buttons::IsPrint(471));
    EXPECT_FALSE(Buttons::IsPrint(472));
    EXPECT_TRUE(Buttons::IsPrint(535));
    EXPECT_FALSE(Buttons::IsPrint(547));
}

namespace {

// A name as a run member: the text before its trailing number and the
// number (-1 without one), or for a single letter the letter as the number.
struct RunKey {
    std::string stem;
    int number = -1;
};

RunKey RunKeyOf(const std::string &name)
{
    // "A" becomes {"letter", 65} and "B" {"letter", 66}, so letters count up as numbers do. The
    // cast keeps isupper defined for a negative char.
    if (name.size() == 1 && std::isupper(static_cast<unsigned char>(name[0])))
        return {"letter", name[0]};
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    // Without trailing digits, or with more than three, the name stands alone; the limit also
    // keeps stoi within range. "TRACK 48" splits into "TRACK " and 48, "0" into an empty stem and
    // 0.
    if (digits == name.size() || name.size() - digits > 3)
        return {name, -1};
    return {name.substr(0, digits), std::stoi(name.substr(digits))};
}

// The key-name table of docs/front-panel.md, made from the key table: one
// row per named code, a run of three or more codes whose names count up
// (TRACK 1 ... TRACK 48, the digits, the letters) in one row.
std::string KeyNameTable()
{
    std::vector<std::pair<uint32_t, std::string>> named;
    for (uint32_t c = 0; c < Buttons::kCodes; ++c)
        if (std::string name = Buttons::Name(c); name != Buttons::Name(Buttons::kCodes))
            named.emplace_back(c, name);
    std::ostringstream out;
    out << "| codes | names |\n|---|---|\n";
    for (size_t i = 0; i < named.size();) {
        size_t end = i + 1;
        const RunKey first = RunKeyOf(named[i].second);
        // A run goes on only while codes and numbers both rise by one under the same stem. From
        // TRACK 1 at code 1 it reaches TRACK 48 and stops at PLAY, which has no number.
        while (first.number >= 0 && end < named.size() && named[end].first == named[i].first + (end - i)) {
            const RunKey next = RunKeyOf(named[end].second);
            if (next.stem != first.stem || next.number != first.number + int(end - i))
                break;
            ++end;
        }
        // Two in a row are not folded: end goes back, so the first gets its own row and the next
        // pass starts at the second.
        if (end - i < 3)
            end = i + 1;
        if (end == i + 1)
            out << "| " << named[i].first << " | `" << named[i].second << "` |\n";
        else
            out << "| " << named[i].first << "-" << named[end - 1].first << " | `" << named[i].second << "` ... `"
                << named[end - 1].second << "` |\n";
        i = end;
    }
    return out.str();
}

}  // namespace

// Every name a panel line may use is in the front panel's document, and
// nothing else is: the document's table is the one made from the key table
// here (a failure prints the table to put in its place).
TEST(Buttons, TheFrontPanelDocumentListsEveryKeyName)
{
    Buttons::Init();
    std::ifstream doc(MORVA_SOURCE_DIR "/docs/front-panel.md");
    ASSERT_TRUE(doc.good());
    std::stringstream text;
    text << doc.rdbuf();
    const std::string all = text.str();
    const std::string begin = "<!-- key names: made from the key table -->\n";
    const std::string end = "<!-- end of key names -->";
    const size_t from = all.find(begin);
    const size_t to = all.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string expected = KeyNameTable();
    EXPECT_EQ(all.substr(from + begin.size(), to - from - begin.size()), expected) << "the table:\n" << expected;
    // The table's runs stand for names the key table has.
    for (const char *name : {"TRACK 48", "0", "9", "A", "Z", "SEG ADOT", "RECORD MACRO 8", "#", "SHIFT (2)"})
        EXPECT_NE(Buttons::ButtonValue(name), 0u) << name;
}
