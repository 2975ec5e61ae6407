// The selection pages on the dialog manager with the front-panel display:
// cursor places, the letter search, the choice bounds, option texts, the
// multi-line page's line moves and scroll marks, and the track page's keys,
// lights, limits and track-mask text.
#include <gtest/gtest.h>

#include <string>

#include "dialog/DialogKeysFixture.h"
#include "dialog/SelectionDialog.h"

namespace {

using namespace panelkey;

// Works for 'A' to 'Z' only, whose key codes follow each other: 'F' gives kLetterA + 5.
constexpr unsigned Letter(char c) { return kLetterA + unsigned(c - 'A'); }

// A selection page with a given template and first choice. The base class gets both through the
// virtual functions, which have nothing to return until its own constructor has finished. The text
// is kept as a pointer, so it must outlive the page; the tests pass literals.
class Page : public SelectionDialog {
public:
    Page(const char *text, int initial) : SelectionDialog(0, 0, 0), text(text), initial(initial) {}
    const char *FormatString() override { return text; }
    int InitialValue() override { return initial; }

private:
    const char *text;
    int initial;
};

class MultiPage : public MultiSelectionDialog {
public:
    MultiPage(const char *text, int initial) : MultiSelectionDialog(0, 0, 0), text(text), initial(initial) {}
    const char *FormatString() override { return text; }
    int InitialValue() override { return initial; }

private:
    const char *text;
    int initial;
};

// Option 0 stands for the mask given to the constructor and option 1 for tracks picked by hand.
// The tests vary the mask, the first option and the limits on the number of tracks.
class TrackPage : public MultiTrackSelectDialog {
public:
    TrackPage(LogicalChannelMask mask0, int initial, int minTracks, int maxTracks)
        : MultiTrackSelectDialog(mask0, LogicalChannelMask(), LogicalChannelMask(), 0, initial, minTracks, maxTracks, 0,
                                 0, 0)
    {}
    const char *FormatString() override { return "TRACKS:\n&ALL &TRACK ARM"; }
};

class SelectionDialogTest : public dialogtest::DialogKeysTest {
protected:
    LCD *lcd() const { return theDisplay->Lcd(); }
    // Column first, then row, the order of the expected pairs below.
    std::pair<int, int> Cursor() const { return {lcd()->CursorX(), lcd()->CursorY()}; }
    int Light(unsigned code) const { return theDisplay->Led()->ButtonLight(code); }
};

TEST_F(SelectionDialogTest, ScreenCapturePageCursorAndLetters)
{
    auto *page = new Page("SCREEN CAPTURE:\n&OFF &ON &FULL-BUFF", 1);
    Open(page);
    EXPECT_EQ(Lcd(0), "SCREEN CAPTURE: ");
    EXPECT_EQ(Lcd(1), "OFF ON FULL-BUFF");
    EXPECT_EQ(lcd()->CursorFlag(), 1);
    // The steps build on each other, and key 0 checks the place on opening. From FULL-BUFF the
    // letter O wraps to OFF, and a second O goes on to ON. LEFT and RIGHT stop at the ends, a
    // letter without an option moves nothing, and DOWN goes back one option on this page.
    struct Step {
        unsigned key;
        int column;
    } steps[] = {
        {0, 4},      {kLeft, 0},  {kLeft, 0},       {Letter('F'), 7}, {Letter('O'), 0}, {Letter('O'), 4},
        {kRight, 7}, {kRight, 7}, {Letter('Z'), 7}, {kDown, 4},       {kFastFwdFP, 7},
    };
    for (const auto &s : steps) {
        if (s.key)
            Tap(s.key);
        EXPECT_EQ(Cursor(), std::make_pair(s.column, 1)) << s.key;
    }
    EXPECT_STREQ(page->Selection(), "FULL-BUFF");
    Tap(kEnter);
    EXPECT_NE(manager->CurDialog(), page);
}

TEST_F(SelectionDialogTest, WheelAndStripMoveTheChoice)
{
    auto *page = new Page("SCREEN CAPTURE:\n&OFF &ON &FULL-BUFF", 0);
    Open(page);
    // One option takes a band of 16 wheel steps; the first turn goes on
    // from the initial choice.
    page->Wheel(8, 0);
    // Eight steps are half a band and already reach option 1, so the count starts no lower than
    // the middle of the band of option 0.
    EXPECT_EQ(page->Choice(), 1);
    EXPECT_EQ(Cursor(), std::make_pair(4, 1));
    // Three options take 48 steps in all, so 100 runs far past the end and the choice stops at the
    // last one.
    page->Wheel(100, 0);
    EXPECT_EQ(page->Choice(), 2);
    page->Strip(0, 0);
    EXPECT_EQ(page->Choice(), 0);
    EXPECT_EQ(Cursor(), std::make_pair(0, 1));
    page->Strip(0, 127);
    EXPECT_EQ(page->Choice(), 2);
    Tap(kCancel);

    // The multi-line page's wheel moves one line at a time.
    auto *multi = new MultiPage("TITLE\n&AA &BB\n&CC &DD\n&EE &FF", 1);
    Open(multi);
    multi->Wheel(200, 0);
    EXPECT_EQ(multi->CurrentLine(), 2);
    EXPECT_EQ(multi->Choice(), 3);
    multi->Wheel(16, 0);
    EXPECT_EQ(multi->Choice(), 5);
    // The strip is not held to one line per move: its lower end goes straight from the last line
    // to the first option, and the display follows.
    multi->Strip(0, 0);
    EXPECT_EQ(multi->Choice(), 0);
    EXPECT_EQ(Lcd(1), "AA BB           ");
    EXPECT_EQ(Cursor(), std::make_pair(0, 1));
}

TEST_F(SelectionDialogTest, SelectionTextsAndMarksBeyondTen)
{
    auto *page = new Page("&NO &YES", 0);
    Open(page);
    // The text runs up to the next mark, so it includes the space between the options.
    EXPECT_STREQ(page->Selection(), "NO ");
    Tap(kRight);
    EXPECT_STREQ(page->Selection(), "YES");
    Tap(kCancel);

    auto *many = new Page("&A&B&C&D&E&F&G&H&I&J&K", 9);
    Open(many);
    // Ten options are the limit. The eleventh letter is shown, but neither RIGHT nor its own
    // letter key can reach it, so the choice stays at 9, the J.
    EXPECT_EQ(many->OptionCount(), 10);
    EXPECT_EQ(Lcd(0), "ABCDEFGHIJK     ");
    Tap(kRight);
    EXPECT_EQ(many->Choice(), 9);
    Tap(Letter('K'));
    EXPECT_EQ(many->Choice(), 9);
    Tap(kCancel);

    // No "&": no choice, and the keys move nothing.
    auto *none = new Page("NOTHING TO PICK", 0);
    Open(none);
    Tap(kRight);
    Tap(Letter('N'));
    none->Wheel(40, 0);
    none->Strip(0, 127);
    // With no options the choice still reads 0, so it takes the null selection to tell this page
    // from one whose first option is chosen.
    EXPECT_EQ(none->Choice(), 0);
    EXPECT_EQ(none->Selection(), nullptr);
}

TEST_F(SelectionDialogTest, MultiLinePageMovesALineAtATime)
{
    auto *page = new MultiPage("TITLE\n&AA &BB\n&CC &DD\n&EE &FF", 1);
    Open(page);
    EXPECT_EQ(page->CurrentLine(), 1);
    // The last two columns of the title row show where more lines lie: "^" in column 14 for lines
    // above, "v" in column 15 for lines below. The middle line has both and the last line only
    // "^".
    EXPECT_EQ(Lcd(0), "TITLE          v");
    EXPECT_EQ(Lcd(1), "AA BB           ");
    EXPECT_EQ(Cursor(), std::make_pair(3, 1));
    Tap(kDown);
    EXPECT_EQ(page->Choice(), 3);
    EXPECT_EQ(Lcd(0), "TITLE         ^v");
    EXPECT_EQ(Lcd(1), "CC DD           ");
    EXPECT_EQ(Cursor(), std::make_pair(3, 1));
    Tap(kDown);
    EXPECT_EQ(page->Choice(), 5);
    EXPECT_EQ(Lcd(0), "TITLE         ^ ");
    // On the last line DOWN changes nothing, and UP does the same on the first line of options;
    // neither wraps.
    Tap(kDown);
    EXPECT_EQ(page->Choice(), 5);
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(page->Choice(), 1);
    Tap(kUp);
    EXPECT_EQ(page->Choice(), 1);
    Tap(kLeft);
    Tap(kLeft);
    EXPECT_EQ(page->Choice(), 0);
    EXPECT_STREQ(page->Selection(), "AA ");
    // The letter search looks beyond the line on display and brings the line it finds into view.
    Tap(Letter('E'));
    EXPECT_EQ(page->CurrentLine(), 3);
    EXPECT_EQ(Lcd(1), "EE FF           ");
}

TEST_F(SelectionDialogTest, TrackPageKeysLimitsAndLights)
{
    LogicalChannelMask all = LogicalChannelMask::AllTracks();
    auto *page = new TrackPage(all, 0, 0, 2);
    Open(page);
    EXPECT_EQ(page->Current(), all);
    // A track key on option 0 switches to the hand-picked option with that
    // track only.
    Tap(1);
    EXPECT_EQ(page->Choice(), 1);
    // The mask holds 24 tracks in each word: track 1 is bit 0 of the first, track 7 bit 6 (0x40),
    // and track 48 bit 23 of the second (0x800000).
    EXPECT_EQ(page->Current(), LogicalChannelMask(0x1, 0));
    EXPECT_EQ(Light(1), 1);
    // A track has a second light 331 above the code of its key, and both follow the choice.
    EXPECT_EQ(Light(1 + 331), 1);
    EXPECT_EQ(Light(2), 0);
    Tap(7);
    // maxTracks 2: a third track is ignored.
    Tap(48);
    EXPECT_EQ(page->Current(), LogicalChannelMask(0x41, 0));
    EXPECT_EQ(Light(48), 0);
    Tap(7);  // track 7 again: taken out
    // Taking track 7 out left room for one more, so track 48 is accepted now. With two tracks
    // chosen again, the next tap on 7 is ignored.
    Tap(48);
    EXPECT_EQ(page->Current(), LogicalChannelMask(0x1, 0x800000));
    Tap(7);
    EXPECT_EQ(page->Current(), LogicalChannelMask(0x1, 0x800000));
    // The controller's mask already matches the page although ENTER has not been pressed.
    EXPECT_EQ(theController->TrackSelectMask(), page->Current());
}

TEST_F(SelectionDialogTest, TrackPageMinimumBlinkAndMaskText)
{
    // The page opens on the hand-picked option with no track at all, although the minimum is 1;
    // the minimum comes into play when a track is taken out. A maximum of 0 sets no limit of zero:
    // three tracks get in below.
    auto *page = new TrackPage(LogicalChannelMask(), 1, 1, 0);
    Open(page);
    Tap(1);
    EXPECT_EQ(page->Current(), LogicalChannelMask(0x1, 0));
    // minTracks 1: the last track stays.
    Tap(1);
    EXPECT_EQ(page->Current(), LogicalChannelMask(0x1, 0));
    Tap(7);
    Tap(48);
    // Each character is "@" plus six bits of the mask, lowest bits first. Tracks 1 and 7 are the
    // lowest bits of the first two groups and give "A" twice. Track 48 is the highest bit of the
    // eighth group, and "@" plus 32 is "`".
    EXPECT_STREQ(page->Selection(), "TrackMask:AA@@@@@`");
    // The chosen tracks change their lights every second tick.
    std::string phases;
    // The blink may be at any point of its cycle when the loop starts, so the check accepts the
    // four ways in which two ticks on and two off can begin.
    for (int i = 0; i < 6; ++i) {
        Tick();
        phases += char('0' + Light(7));
        // Tracks 7 and 48 are both chosen, so a key light and a second light must change in the
        // same tick.
        EXPECT_EQ(Light(7), Light(48 + 331));
        EXPECT_EQ(Light(2), 0);
    }
    EXPECT_TRUE(phases == "001100" || phases == "110011" || phases == "011001" || phases == "100110") << phases;
    Tap(kEnter);
    // Closing the page turns the lights off, whichever half of the blink it was in.
    EXPECT_EQ(Light(7), 0);
    EXPECT_EQ(Light(1 + 331), 0);
}

}  // namespace
