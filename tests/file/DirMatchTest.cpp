/*
 * Checks how DirMatch turns a pattern into blank-padded upper-case fields of eight and three
 * characters beside a long name, and how WildMatch compares texts. The last test covers
 * HFSDirMatch, which steps through a list its caller fills and does not filter it by pattern.
 */
#include "volume/DirMatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hfs/HFSDirMatch.h"
#include "platform/Status.h"

namespace {

// The fields are padded to a fixed width, so they are read by length and not up to a terminator.
std::string Field(const char *field, int width) { return std::string(field, size_t(width)); }

bool Match(const char *pattern, const char *text, bool exact = false)
{
    return DirMatch::WildMatch(pattern, int(strlen(pattern)), text, int(strlen(text)), exact);
}

}  // namespace

TEST(DirMatch, PatternFields)
{
    // The split is at the first dot, so "a.b.c" gives "A" and "B.C", while "." and ".." stay whole
    // in the name. Parts that are too long are cut: "LONGERNAME.WAVE" gives "LONGERNA" and "WAV".
    const struct {
        const char *pattern;
        const char *name;
        const char *ext;
    } cases[] = {
        {"..", "..      ", "   "},        {".", ".       ", "   "},   {"a.b.c", "A       ", "B.C"},
        {"take1.wav", "TAKE1   ", "WAV"}, {"*.*", "*       ", "*  "}, {"LONGERNAME.WAVE", "LONGERNA", "WAV"},
        {"noext", "NOEXT   ", "   "},
    };
    for (const auto &c : cases) {
        DirMatch m(nullptr, c.pattern, 0, true);
        EXPECT_EQ(Field(m.Name(), 8), c.name) << c.pattern;
        EXPECT_EQ(Field(m.Ext(), 3), c.ext) << c.pattern;
        EXPECT_STREQ(m.LongName(), c.pattern);
        EXPECT_EQ(m.Index(), -1);
    }

    DirMatch parts;
    EXPECT_STREQ(parts.LongName(), "*.*");
    // Setting the parts one by one rebuilds the long name in the case given. The leading dot of
    // ".wav" does not enter the field.
    parts.Name("abc");
    parts.Ext(".wav");
    EXPECT_STREQ(parts.LongName(), "abc.wav");
    EXPECT_EQ(Field(parts.Name(), 8), "ABC     ");
    EXPECT_EQ(Field(parts.Ext(), 3), "WAV");
    EXPECT_FALSE(parts.IsWildMatch());
    EXPECT_TRUE(DirMatch(nullptr, "TAKE?.WAV", 0, true).IsWildMatch());
    EXPECT_TRUE(DirMatch(nullptr, "TAKE.W*", 0, true).IsWildMatch());

    // A pattern longer than the long field is cut to 255 characters.
    std::string huge(400, 'x');
    DirMatch longOne(nullptr, huge.c_str(), 0, true);
    EXPECT_EQ(strlen(longOne.LongName()), 255u);
}

TEST(DirMatch, WildcardComparison)
{
    // The results fit a star that ends at the first occurrence of the character after it. In "*X"
    // against "AXBX" it stops before the first X, and "BX" is left over. A question mark needs a
    // character other than a blank, and "TAKE.*" also accepts a name without an extension.
    const struct {
        const char *pattern;
        const char *text;
        bool match;
    } cases[] = {
        {"*", "ANYTHING", true},
        {"*", "", true},
        {"*.*", "NOEXT", true},
        {"*.*", "A.B", true},
        {"PROJ*.TXT", "PROJ12.TXT", true},
        {"PROJ*.TXT", "PROJ1.TXT.BAK", false},
        {"*.SND", "A.SND", true},
        {"*.SND", "A.B.SND", false},
        {"??????.SND", "ABCDEF.SND", true},
        {"??????.SND", "ABCDE.SND", false},
        {"A?C", "A C", false},
        {"TAKE.*", "TAKE", true},
        {"TAKE.*", "TAKE.WAV", true},
        {"TAKE.*", "TAKES.WAV", true},
        {"take*.wav", "TAKE1.WAV", true},
        {"ABC", "ABCD", false},
        {"*X", "AXBX", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;

    // The host twin compares bytes exactly.
    EXPECT_TRUE(Match("/a/PROJ*.TXT", "/a/PROJ1.TXT", true));
    EXPECT_FALSE(Match("/a/PROJ*.TXT", "/a/proj1.txt", true));
    EXPECT_FALSE(Match("*.wav", "A.WAV", true));
}

TEST(HFSDirMatch, WalksTheListAsFilledWithoutWrapping)
{
    HFSDirMatch m(nullptr, "*.*", 0x80, true);
    EXPECT_EQ(m.FindFirst(0), nullptr);
    EXPECT_EQ(m.FindNext(1), nullptr);
    for (const char *name : {"Song", "Audio Files", "Fades"}) {
        // The entry is zeroed and one byte less than the field is copied, so the name stays
        // terminated. Names are read after this local is gone, so each HFSDirEntry must hold its
        // own copy.
        hfsdirent e{};
        strncpy(e.name, name, sizeof e.name - 1);
        m.List().addToTail(new HFSDirEntry(&e));
    }
    // The earlier searches on the empty list do not spoil this one: FindFirst starts at the head
    // again.
    HFSDirEntry *first = m.FindFirst(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Name(), "Song");
    ASSERT_NE(m.FindNext(1), nullptr);
    HFSDirEntry *last = m.FindNext(1);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->Name(), "Fades");
    EXPECT_EQ(m.FindNext(1), nullptr);  // never wraps
    EXPECT_EQ(m.FindNext(1), nullptr);
    // After running off the end, one step back gives the last entry again.
    EXPECT_EQ(m.FindPrev(0), last);
    // The patterns are kept but not applied.
    EXPECT_EQ(Field(m.Name(), 8), "*       ");
    // Unlike in DirMatch above, setting the extension changes the field but leaves the long name
    // alone.
    m.Ext(".aif");
    EXPECT_STREQ(m.LongName(), "*.*");
    EXPECT_EQ(Field(m.Ext(), 3), "AIF");
    // "Song" has no extension, yet it matches with "AIF" set.
    EXPECT_TRUE(m.IsMatch(&first->Entry()));
    EXPECT_FALSE(m.IsNameMatch(&first->Entry()));
    EXPECT_EQ(m.Entry(), nullptr);
    EXPECT_EQ(m.MakeLongFileName(nullptr, nullptr), B_ENTRY_NOT_FOUND);
}
