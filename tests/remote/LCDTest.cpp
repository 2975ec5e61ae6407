// The two-line LCD: placement and cutting of text, the cursor glyph in the
// panel text (never in the screen text) through writes, blinks and clears,
// and the pushes to the main screen's page view.
#include <gtest/gtest.h>

#include <string>

#include "grafix/Grafix.h"
#include "remote/LCD.h"
#include "support/RecordingPageView.h"

namespace {

constexpr char kGlyph = LCD::kCursorBlock;

std::string Screen(const LCD &lcd) { return lcd.ScreenLine(0) + lcd.ScreenLine(1); }

TEST(LCD, TextIsPlacedAndCutAtTheLineEnd)
{
    struct Row {
        const char *name;
        void (*write)(LCD &);
        const char *line0;
    } const rows[] = {
        {"PLAY centred at column 6", [](LCD &l) { l.CenterString(0, "PLAY", 1, 1); }, "      PLAY      "},
        {"a 20-character string starts at column 0, cut to 16",
         [](LCD &l) { l.CenterString(0, "ABCDEFGHIJKLMNOPQRST", 1, 1); }, "ABCDEFGHIJKLMNOP"},
        {"seven characters at column 12 write four",
         [](LCD &l) {
             l.WriteString(0, 0, "0123456789abcdef", 0);
             l.WriteString(12, 0, "WXYZ!?*", 1);
         },
         "0123456789abWXYZ"},
        {"centring without clear keeps the rest",
         [](LCD &l) {
             l.WriteString(0, 0, "################", 0);
             l.CenterString(0, "ab", 0, 0);
         },
         "#######ab#######"},
        {"a count past the end clears to the end",
         [](LCD &l) {
             l.WriteString(0, 0, "0123456789abcdef", 0);
             l.Clear(10, 0, 40, 0);
         },
         "0123456789      "},
        {"writes outside the LCD do nothing",
         [](LCD &l) {
             l.WriteString(16, 0, "X", 0);
             l.WriteString(-1, 0, "X", 0);
             l.WriteChar(3, 2, 'X', 0);
             l.Clear(-1, 0, 4, 0);
         },
         "                "},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        LCD lcd;
        r.write(lcd);
        EXPECT_EQ(lcd.Line(0), r.line0);
        EXPECT_EQ(lcd.ScreenLine(0), r.line0);
        EXPECT_EQ(lcd.Line(1), std::string(16, ' '));
    }
}

TEST(LCD, TheCursorGlyphLivesInThePanelTextOnly)
{
    LCD lcd;
    lcd.WriteString(0, 1, "abcdefgh", 0);
    lcd.CursorX(3);
    lcd.CursorY(1);
    lcd.CursorFlag(1, 1);
    EXPECT_EQ(lcd.GetChar(3, 1), kGlyph);
    EXPECT_EQ(lcd.ScreenLine(1), "abcdefgh        ");

    // A write at the cursor goes under the glyph, and shows in the hidden
    // phase (the fifth blink step).
    lcd.WriteChar(3, 1, 'X', 1);
    EXPECT_EQ(lcd.ScreenLine(1)[3], 'X');
    EXPECT_EQ(lcd.GetChar(3, 1), kGlyph);
    for (int i = 0; i < 5; ++i)
        lcd.PulseCursor();
    EXPECT_EQ(lcd.GetChar(3, 1), 'X');
    EXPECT_EQ(lcd.CursorPhase(), 0);

    // Switched off: the panel text equals the screen text again.
    lcd.CursorFlag(1, 1);
    EXPECT_EQ(lcd.GetChar(3, 1), kGlyph);
    lcd.CursorFlag(0, 0);
    EXPECT_EQ(lcd.Text(), Screen(lcd));
}

TEST(LCD, TheBlinkPhaseChangesOnEveryFifthStep)
{
    LCD lcd;
    lcd.WriteString(0, 0, "MENU", 0);
    lcd.CursorX(1);
    lcd.CursorFlag(1, 1);
    std::string changes;
    char last = lcd.GetChar(1, 0);
    for (int step = 1; step <= 20; ++step) {
        lcd.PulseCursor();
        const char now = lcd.GetChar(1, 0);
        if (now != last)
            changes += std::to_string(step) + (now == kGlyph ? "+ " : "- ");
        last = now;
    }
    EXPECT_EQ(changes, "5- 10+ 15- 20+ ");
    EXPECT_EQ(lcd.CursorPulses(), 20);
}

// A clear that ends right at the cursor re-reads the character under the
// glyph from the clean text, so the glyph never takes its own place as the
// character to put back.
TEST(LCD, AClearEndingAtTheCursorNeverLeavesAStuckGlyph)
{
    LCD lcd;
    lcd.WriteString(0, 0, "ABCDEFGHIJKLMNOP", 0);
    lcd.CursorX(5);
    lcd.CursorFlag(1, 1);
    lcd.Clear(2, 0, 3, 0);  // columns 2 to 4; the cursor is at 2 + 3
    EXPECT_EQ(lcd.GetChar(5, 0), kGlyph);
    lcd.CursorFlag(0, 0);
    EXPECT_EQ(lcd.Line(0), "AB   FGHIJKLMNOP");
    EXPECT_EQ(lcd.Text(), Screen(lcd));
}

TEST(LCD, TextAndCursorReachTheMainScreensPage)
{
    Grafix::Create(0);
    {
        morva::test::RecordingScreen screen;
        LCD lcd;
        screen.page.Clear();
        lcd.CenterString(0, "PLAY", 1, 1);
        lcd.CursorX(6);
        lcd.CursorY(0);
        lcd.CursorFlag(1, 1);
        const auto calls = screen.page.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "UpdateText(      PLAY      ,                )");
        EXPECT_EQ(screen.page.Count("UpdateCursor(6,0,1)"), 1);
        EXPECT_EQ(screen.page.Count("UpdateCursor(6,0,0)"), 2) << "each move, reported while still off";
        // The page gets the clean text, never the glyph.
        EXPECT_EQ(calls.back(), "UpdateText(      PLAY      ,                )");
    }
    Grafix::Quit();
}

}  // namespace
