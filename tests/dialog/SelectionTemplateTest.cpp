// Reading selection templates: the shown lines without the option marks,
// each option's place and letter, its text, the letter search, and the
// track-mask text of the track selection pages.
#include <gtest/gtest.h>

#include <string>

#include "dialog/SelectionTemplate.h"

namespace {

TEST(SelectionTemplate, ScreenCaptureTemplate)
{
    selection::Template t("SCREEN CAPTURE:\n&OFF &ON &FULL-BUFF");
    ASSERT_EQ(t.LineCount(), 2);
    EXPECT_STREQ(t.Line(0), "SCREEN CAPTURE:");
    EXPECT_STREQ(t.Line(1), "OFF ON FULL-BUFF");
    ASSERT_EQ(t.OptionCount(), 3);
    const int columns[] = {0, 4, 7};
    const char letters[] = {'O', 'O', 'F'};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.OptionAt(i).column, columns[i]);
        EXPECT_EQ(t.OptionAt(i).row, 1);
        EXPECT_EQ(t.OptionAt(i).letter, letters[i]);
    }
    EXPECT_EQ(t.LineOptions(0), 0);
    EXPECT_EQ(t.LineOptions(1), 3);
    // The letter search starts after the chosen option and wraps.
    EXPECT_EQ(t.NextWithLetter(1, 'F'), 2);
    EXPECT_EQ(t.NextWithLetter(2, 'O'), 0);
    EXPECT_EQ(t.NextWithLetter(0, 'O'), 1);
    EXPECT_EQ(t.NextWithLetter(0, 'Z'), -1);
    // Only the chosen option itself starts with the letter: no move.
    EXPECT_EQ(t.NextWithLetter(2, 'F'), -1);
}

TEST(SelectionTemplate, OptionTextsRunToTheNextMark)
{
    selection::Template t("&NO &YES");
    char text[selection::kOptionText + 1];
    ASSERT_TRUE(t.OptionText(0, text));
    EXPECT_STREQ(text, "NO ");
    ASSERT_TRUE(t.OptionText(1, text));
    EXPECT_STREQ(text, "YES");
    EXPECT_FALSE(t.OptionText(2, text));
    EXPECT_STREQ(text, "");
    // New lines belong to the text; texts are cut at 19 characters.
    selection::Template u("&A\nB&TWENTY-FIVE CHARACTERS LONG");
    ASSERT_TRUE(u.OptionText(0, text));
    EXPECT_STREQ(text, "A\nB");
    ASSERT_TRUE(u.OptionText(1, text));
    EXPECT_EQ(std::string(text), "TWENTY-FIVE CHARACT");
}

TEST(SelectionTemplate, EleventhMarkIsNeitherOptionNorShownAndLinesAreCut)
{
    selection::Template t("&A&B&C&D&E&F&G&H&I&J&K");
    EXPECT_EQ(t.OptionCount(), 10);
    EXPECT_STREQ(t.Line(0), "ABCDEFGHIJK");
    selection::Template u("A LINE OF MORE THAN SIXTEEN &X");
    EXPECT_STREQ(u.Line(0), "A LINE OF MORE T");
    ASSERT_EQ(u.OptionCount(), 1);
    EXPECT_EQ(u.OptionAt(0).column, 28);
    // No mark at all: no option.
    selection::Template none("JUST A TITLE");
    EXPECT_EQ(none.OptionCount(), 0);
    EXPECT_EQ(none.NextWithLetter(0, 'J'), -1);
}

TEST(SelectionTemplate, LinesBeyondTheLimitAreNotRead)
{
    selection::Template t("TITLE\n&A &B\n&C &D\n&E &F", 2);
    EXPECT_EQ(t.LineCount(), 2);
    EXPECT_EQ(t.OptionCount(), 2);
    selection::Template m("TITLE\n&A &B\n&C &D\n&E &F");
    EXPECT_EQ(m.LineCount(), 4);
    EXPECT_EQ(m.OptionCount(), 6);
    EXPECT_EQ(m.LineOptions(3), 2);
    EXPECT_EQ(m.OptionAt(5).row, 3);
    EXPECT_EQ(m.OptionAt(5).column, 2);
}

TEST(SelectionTemplate, TrackMaskTextNamesTheTracks)
{
    // Tracks 1, 7 and 48 (bits 0 and 6 of word 0, bit 23 of word 1).
    char text[20];
    selection::TrackMaskText(0x41, 0x800000, text);
    EXPECT_STREQ(text, "TrackMask:AA@@@@@`");
    selection::TrackMaskText(0, 0, text);
    EXPECT_STREQ(text, "TrackMask:@@@@@@@@");
    selection::TrackMaskText(0xFFFFFF, 0xFFFFFF, text);
    EXPECT_STREQ(text, "TrackMask:\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f");
}

}  // namespace
