// The edit fields on a field dialog built from a list of fields: one table
// per kind, each row a script of input and what the LCD (both lines, the
// cursor's place and state), the field and the change callbacks show
// after it.
//
// Script words: "k<code>" taps a key (press and release through the dialog
// manager, so the filters act), "w<n>" turns the wheel by n, "s<p>" touches
// the strip at p, "v<n>" is the dialog's own SetValue(n) on field 1, "V<n>"
// its Value(n).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "DialogKeysFixture.h"
#include "FieldDialogBuilder.h"
#include "dialog/TextField.h"
#include "dialog/ValueField.h"
#include "grafix/Grafix.h"
#include "support/RecordingPageView.h"

using namespace panelkey;
using dialogtest::BuiltFieldDialog;
using dialogtest::Screen;

namespace {

constexpr unsigned kStar = 470;

// Scripts run against a dialog from OpenFields, and its Screen() and Calls() are compared with the
// row. Each test pops the dialog before opening the next one where it goes on, so rows don't
// influence each other.
class FieldsTest : public dialogtest::FieldDialogTest {
protected:
    // A plain page under the dialogs of the tests, which the keys after a
    // close reach.
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        Open(new Dialog(0, 0, 0));
    }
    // OpenFields: the first field given is the one the scripts' "v" and
    // "V" words act on when it is a choice field.
    void Run(BuiltFieldDialog *d, const std::string &script)
    {
        // Words are split at blanks, so extra blanks do no harm and scripts can be joined from
        // pieces. The number may carry a sign, as in "w-16"; a word without a number makes stol
        // throw.
        std::istringstream in(script);
        std::string word;
        while (in >> word) {
            const long n = std::stol(word.substr(1));
            switch (word[0]) {
            case 'k': Tap(unsigned(n)); break;
            // The event carries an unsigned value, so a turn of -16 travels wrapped round and
            // becomes -16 again when converted back to int.
            case 'w': manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 0, unsigned(int(n)))); break;
            case 's': manager->HandleEvent(MorvaEvent(DialogManager::kStrip, 1, unsigned(n), 0)); break;
            // The cast is unchecked: "v" and "V" may be used only where the field numbered 1 is a
            // choice field.
            case 'v': static_cast<ValueField *>(d->Field(1))->SetValue(int(n)); break;
            case 'V': static_cast<ValueField *>(d->Field(1))->Value(int(n)); break;
            default: ADD_FAILURE() << "bad script word " << word;
            }
        }
    }
    // The keys of a text, as taps (letters, digits and blanks).
    static std::string Typed(const std::string &text)
    {
        std::string script;
        for (char c : text) {
            // Either case of a letter gives the same key, and no SHIFT is added, so Typed("AB") is
            // " k119 k120" and a text field gets "ab". A row that wants a capital puts k103 in
            // front. The leading blank of each word lets the result follow other script text
            // directly.
            unsigned key = c == ' '               ? kSpace
                           : c >= '0' && c <= '9' ? kDigit0 + unsigned(c - '0')
                                                  : kLetterA + unsigned(std::toupper(c) - 'A');
            script += " k" + std::to_string(key);
        }
        return script;
    }
};

// ---- choice fields ----

TEST_F(FieldsTest, ChoiceFieldRows)
{
    // The index and the LCD are held separately because they can differ: after "V1" the value is 1
    // while the line still reads OFF.
    struct Row {
        const char *name;
        const char *choices;
        int initial;
        const char *script;
        int value;
        const char *screen;
        const char *calls;
    };
    // Three choices come of this: OFF is 0, ON is 1 and AUTO is 2.
    const char *junk = "JUNK&OFF&ON&AUTO";
    // Key codes as the rows use them: 62 UP, 63 DOWN, 100 LEFT, 101 RIGHT, and letters from 119
    // for A, so 133 is O and 144 is Z. The letter search begins behind the current choice: O from
    // OFF finds ON, O from AUTO goes round to OFF. "v9" shows AUTO, the last choice, yet reports
    // 9.
    const Row rows[] = {
        {"text before the first & is not a choice", junk, 0, "", 0, "|LEVEL           |OFF     A       | 7,1 on", ""},
        {"a letter that starts no choice", junk, 0, "k144", 0, "|LEVEL           |OFF     A       | 7,1 on", ""},
        {"a letter that starts only the current one", junk, 2, "k119", 2, "|LEVEL           |AUTO    A       | 7,1 on",
         ""},
        {"a letter finds the next choice it starts", junk, 0, "k119", 2, "|LEVEL           |AUTO    A       | 7,1 on",
         "2"},
        {"the letter search goes round past the last", junk, 2, "k133", 0, "|LEVEL           |OFF     A       | 7,1 on",
         "0"},
        {"the search starts after the current choice", junk, 0, "k133", 1, "|LEVEL           |ON      A       | 7,1 on",
         "1"},
        {"UP on the last choice", junk, 2, "k62", 2, "|LEVEL           |AUTO    A       | 7,1 on", ""},
        {"DOWN on the first choice", junk, 0, "k63", 0, "|LEVEL           |OFF     A       | 7,1 on", ""},
        {"UP and DOWN step without wrap", junk, 0, "k62 k62 k63", 1, "|LEVEL           |ON      A       | 7,1 on",
         "1 2 1"},
        {"RIGHT moves the focus on", junk, 0, "k101", 0, "|LEVEL           |OFF     A       | 15,1 on", ""},
        {"LEFT moves it back, the cursor at the field's start", junk, 0, "k101 k100", 0,
         "|LEVEL           |OFF     A       | 0,1 on", ""},
        {"the dialog's own SetValue of the same choice calls back", junk, 0, "v0", 0,
         "|LEVEL           |OFF     A       | 7,1 on", "0"},
        {"SetValue clamps but calls back with the index asked", junk, 0, "v9", 2,
         "|LEVEL           |AUTO    A       | 7,1 on", "9"},
        {"Value(int) sets the index only", junk, 0, "V1", 1, "|LEVEL           |OFF     A       | 7,1 on", ""},
        {"the first wheel turn goes on from the initial choice", junk, 1, "w-16", 0,
         "|LEVEL           |OFF     A       | 7,1 on", "0"},
        {"a short wheel turn stays within the band", junk, 1, "w7 w-7", 1, "|LEVEL           |ON      A       | 7,1 on",
         ""},
        {"the strip's top is the last choice", junk, 0, "s127", 2, "|LEVEL           |AUTO    A       | 7,1 on", "2"},
        {"the strip's middle", junk, 0, "s64", 1, "|LEVEL           |ON      A       | 7,1 on", "1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // At column 0 and 8 wide, the field rests its cursor on column 7; the second field, from
        // column 8, rests it on 15. Coming back with LEFT is the exception and puts the cursor on
        // column 0.
        auto *field = new ValueField(1, 0, 1, 8, r.choices, r.initial, 1);
        // Set before the dialog opens. The first row expects no calls, so showing the initial
        // choice must not count as a change.
        field->FuncPtr(&BuiltFieldDialog::Changed);
        BuiltFieldDialog *d =
            OpenFields({new StaticField(0, 0, 0, "LEVEL"), field, new ValueField(2, 8, 1, 8, "&A&B", 0, 1)});
        Run(d, r.script);
        EXPECT_EQ(field->Value(), r.value);
        EXPECT_EQ(Screen(), r.screen);
        EXPECT_EQ(d->Calls(), r.calls);
        // The dialog owns the fields it has taken, so the field is read before the pop and not
        // used after it.
        manager->PopDialogs(1);
    }
}

TEST_F(FieldsTest, ChoiceListsLimitsAndSelections)
{
    // Stands alone on the stack without a dialog or a choice string, and is filled through
    // AddValue only.
    ValueField field(1, 0, 0, 8, nullptr, 0, 1);
    for (int i = 0; i < 50; ++i)
        field.AddValue("X");
    EXPECT_EQ(log.Text().find("TOO MANY VALUES"), std::string::npos);
    // The fifty-first value is logged and dropped, so the count stays at 50.
    field.AddValue("Y");
    EXPECT_NE(log.Text().find("ValueField(): TOO MANY VALUES!"), std::string::npos);
    EXPECT_EQ(field.Count(), 50);

    // JUNK is dropped as the text before the first '&', and the doubled '&' makes an empty choice
    // that counts: A is 0, the empty one 1, BEE 2.
    const char *choices = "JUNK&A&&BEE";
    ValueField parsed(1, 0, 0, 8, choices, 0, 1);
    // Called by hand, as no dialog ever opens this field.
    parsed.Initialize(nullptr);
    EXPECT_EQ(parsed.Count(), 3);
    EXPECT_STREQ(parsed.Selection().get(), "A");
    parsed.Value(1);
    // An empty choice gives a null selection rather than an empty string, so a caller has to test
    // for null before using it.
    EXPECT_EQ(parsed.Selection(), nullptr);  // the empty choice
    parsed.Value(2);
    EXPECT_STREQ(parsed.Selection().get(), "BEE");
    EXPECT_STREQ(parsed.Name(), "BEE");
    // Without a choice string there is no selection.
    EXPECT_EQ(field.Selection(), nullptr);
}

TEST_F(FieldsTest, TheUnitsFieldTellsItsListener)
{
    struct Listener : VariSpeedUnits {
        void SetUnits(int units) override { seen += std::to_string(units) + " "; }
        std::string seen;
    } listener;
    // The listener is set on the class and not on one field, so it outlives the dialog. It has to
    // be cleared before the local listener goes out of scope, or a later units field would call
    // into a dead object.
    VariSpeedUnitsField::Listener(&listener);
    auto *units = new VariSpeedUnitsField(1, 0, 1, 8, "&%&SEMI&FRAMES", 0);
    BuiltFieldDialog *d = OpenFields({units});
    // From 0, UP gives 1 and 2, the third UP is already at the last choice and tells the listener
    // nothing, and DOWN gives 1. The opening choice isn't reported either.
    Run(d, "k62 k62 k62 k63");
    VariSpeedUnitsField::Listener(nullptr);
    EXPECT_EQ(listener.seen, "1 2 1 ");
    EXPECT_EQ(Screen(), "|                |SEMI            | 7,1 on");
}

// ---- display fields ----

TEST_F(FieldsTest, ScrollingLabelRows)
{
    struct Row {
        const char *name;
        const char *label;
        const char *script;
        const char *screen;
    };
    // Thirteen characters in a window of eight leave five steps of scrolling, so seven RIGHTs end
    // at "56789ABC". The 'A' after the window belongs to the choice field in column 8, and the
    // cursor stays on column 7 throughout.
    const Row rows[] = {
        {"a label that fits never scrolls, and LEFT and RIGHT keep the focus", "SHORT", "k101 k101 k100",
         "|SHORT   A       |                | 7,0 on"},
        {"RIGHT scrolls a long label up to its last eight characters", "0123456789ABC", "k101 k101",
         "|23456789A       |                | 7,0 on"},
        {"the window stops at the end", "0123456789ABC", "k101 k101 k101 k101 k101 k101 k101",
         "|56789ABCA       |                | 7,0 on"},
        {"LEFT scrolls back and stops at the start", "0123456789ABC", "k101 k101 k100 k100 k100",
         "|01234567A       |                | 7,0 on"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        BuiltFieldDialog *d =
            OpenFields({new ScrollingStaticField(1, 0, 0, 8, r.label, 0), new ValueField(2, 8, 0, 8, "&A&B", 0, 1)});
        Run(d, r.script);
        EXPECT_EQ(Screen(), r.screen);
        // Focus() is the place in the list, counted from 0, and not the field's own number: this
        // label is field 1 but stands first.
        EXPECT_EQ(d->Focus(), 0);
        manager->PopDialogs(1);
    }
}

// ---- text fields ----

TEST_F(FieldsTest, TextFieldRows)
{
    struct Row {
        const char *name;
        const char *initial;
        // A string of its own rather than a literal, as most rows build their script with Typed.
        std::string script;
        const char *text;
        const char *screen;
    };
    // The characters run in a ring in which blank follows '~'. A wheel turn of 16 is one step and
    // starts from blank whatever is under the cursor, so X becomes '!'; after a move to the next
    // column the same turn goes on to '"'. BACKSPACE on column 2 of "ABCD" takes the B and moves
    // to column 1.
    const Row rows[] = {
        {"seven characters stay in the field", "", Typed("ABCDEFG"), "abcdefg ",
         "|NAME            |abcdefg         | 7,1 on"},
        {"the eighth character moves the focus on", "", Typed("ABCDEFGH"), "abcdefgh",
         "|NAME            |abcdefgh        | 8,1 on"},
        {"BACKSPACE in the first column deletes under the cursor", "ABCD", "k107", "BCD     ",
         "|NAME            |BCD             | 0,1 on"},
        {"BACKSPACE further on deletes before the cursor", "ABCD", "k101 k101 k107", "ACD     ",
         "|NAME            |ACD             | 1,1 on"},
        {"UP on ~ gives a blank", "~", "k62", "        ", "|NAME            |                | 0,1 on"},
        {"DOWN on a blank gives ~", "", "k63", "~       ", "|NAME            |~               | 0,1 on"},
        {"UP steps a letter", "a", "k62 k62", "c       ", "|NAME            |c               | 0,1 on"},
        {"a tapped SHIFT makes the next letter upper case", "", "k103" + Typed("AB"), "Ab      ",
         "|NAME            |Ab              | 2,1 on"},
        {"digits and punctuation are never changed", "", "k110 k456 k103 k110", "1.1     ",
         "|NAME            |1.1             | 3,1 on"},
        {"the wheel starts at the blank", "XYZ", "w16", "!YZ     ", "|NAME            |!YZ             | 0,1 on"},
        {"the wheel keeps its place across cursor moves", "", "w16 k101 w16", "!\"      ",
         "|NAME            |!\"              | 1,1 on"},
        {"LEFT in the first column finds no earlier field", "", "k100", "        ",
         "|NAME            |                | 0,1 on"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        auto *field = new TextField(1, 0, 1, 8, r.initial);
        // The second text field gives the focus somewhere to go: after an eighth character the
        // cursor shows on column 8, the start of that field.
        BuiltFieldDialog *d = OpenFields({new StaticField(0, 0, 0, "NAME"), field, new TextField(2, 8, 1, 8, "")});
        Run(d, r.script);
        // Text() comes padded with blanks to the field's width, so the expected texts are all
        // eight characters long.
        EXPECT_STREQ(field->Text(), r.text);
        EXPECT_EQ(Screen(), r.screen);
        manager->PopDialogs(1);
    }
}

TEST_F(FieldsTest, StickyAndProjectNameFields)
{
    auto *sticky = new StickyTextField(1, 0, 0, 4, "");
    auto *project = new ProjectNameField(2, 0, 1, 16, "");
    BuiltFieldDialog *d = OpenFields({sticky, project});
    EXPECT_EQ(Screen(), "|                |UNTITLED        | 0,0 on");
    // UNTITLED is only what the LCD shows for a blank name; the text itself stays blank.
    EXPECT_STREQ(project->Text(), "                ");
    // The sticky field's cursor stays where a character is typed.
    Run(d, Typed("AB") + " k101" + Typed("C"));
    // B replaced A because the cursor had not moved; RIGHT then made room for C in column 1.
    EXPECT_STREQ(sticky->Text(), "bc  ");
    EXPECT_EQ(Screen(), "|bc              |UNTITLED        | 1,0 on");
    // To the project name: a name shows as typed.
    Run(d, "k101 k101 k101" + Typed("X"));
    EXPECT_EQ(Screen(), "|bc              |x               | 1,1 on");
    // The first BACKSPACE removes the x, which brings UNTITLED back, and the second finds nothing
    // to delete.
    Run(d, "k107 k107");
    EXPECT_EQ(Screen(), "|bc              |UNTITLED        | 0,1 on");
}

// The window of a 16-column field over a text of at most 255 characters,
// step by step; a choice field on line 0 is the next editable field.
TEST_F(FieldsTest, ScrollingTextFieldSteps)
{
    // Steps build on each other: each one goes on from the text, window and cursor the step before
    // it left.
    struct Step {
        std::string script;
        const char *line1;
        int column;  // -1: the focus moved to the choice field
    };
    // Runs the steps on one new field and returns its text. The calls are compared once at the
    // end, so the expected list covers all the steps together.
    const auto run = [&](const char *initial, int maxLength, std::initializer_list<Step> steps, const char *calls) {
        auto *field = new ScrollingTextField(1, 0, 1, 16, maxLength, initial, 0, 0, 1);
        field->FuncPtr(&BuiltFieldDialog::Changed);
        BuiltFieldDialog *d =
            OpenFields({new StaticField(0, 0, 0, "NOTE"), field, new ValueField(2, 10, 0, 6, "&X&Y", 0, 1)});
        for (const Step &s : steps) {
            SCOPED_TRACE(s.script);
            Run(d, s.script);
            const std::string screen = Screen();
            EXPECT_EQ(screen.substr(18, 16), s.line1);
            if (s.column < 0)
                EXPECT_EQ(d->Focus(), 2) << screen;
            else
                EXPECT_EQ(screen.substr(36), std::to_string(s.column) + ",1 on");
        }
        EXPECT_EQ(d->Calls(), calls);
        // Copied into a string before the pop, which takes the field away along with its dialog.
        std::string text = field->Text();
        manager->PopDialogs(1);
        return text;
    };
    {
        SCOPED_TRACE("typing a long text: the cursor runs to column 15, then the text scrolls under it");
        // The cursor keeps a free place behind the text: with 20 characters and the cursor in
        // column 15 the window begins at character 5, the f, and ends in a blank.
        const std::string text = run("", 255,
                                     {{Typed("ABCDEFGHIJKLMN"), "abcdefghijklmn  ", 14},
                                      {Typed("O"), "abcdefghijklmno ", 15},
                                      {Typed("P"), "bcdefghijklmnop ", 15},
                                      {Typed("QRST"), "fghijklmnopqrst ", 15}},
                                     "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");
        EXPECT_EQ(text, "abcdefghijklmnopqrst");
    }
    std::string rights14, rights15;
    for (int i = 0; i < 14; ++i)
        rights14 += " k101";
    for (int i = 0; i < 15; ++i)
        rights15 += " k101";
    // Thirty characters. Fourteen RIGHTs reach column 14, and fifteen more scroll the window to
    // begin at character 15, the p, with the cursor on the final 3. One more puts it behind the
    // text in column 15, and the next leaves the field.
    const char *longText = "abcdefghijklmnopqrstuvwxyz0123";
    {
        SCOPED_TRACE("RIGHT over a longer text stops in column 14 and scrolls, then the end, then the next field");
        run(longText, 255,
            {{rights14, "abcdefghijklmnop", 14},
             {"k101", "bcdefghijklmnopq", 14},
             {rights15.substr(5), "pqrstuvwxyz0123 ", 14},
             {"k101", "pqrstuvwxyz0123 ", 15},
             {"k101", "pqrstuvwxyz0123 ", -1}},
            "");
    }
    {
        SCOPED_TRACE("LEFT scrolls back from columns 0 to 3");
        std::string lefts11;
        for (int i = 0; i < 11; ++i)
            lefts11 += " k100";
        // Eleven LEFTs walk from column 14 to 3 without scrolling. From there the cursor stays in
        // column 3 and each LEFT moves the window back by one, first to o and then, after two
        // more, to m.
        run(longText, 255,
            {{rights14 + rights15, "pqrstuvwxyz0123 ", 14},
             {lefts11, "pqrstuvwxyz0123 ", 3},
             {"k100", "opqrstuvwxyz0123", 3},
             {"k100 k100", "mnopqrstuvwxyz01", 3}},
            "");
    }
    {
        SCOPED_TRACE("characters beyond the maximum are dropped; the callback gets each new length");
        // U is over the maximum: it is dropped, the length 20 is reported once more and the focus
        // moves on. V then goes to the choice field, where it starts no choice, so 22 keys make 21
        // calls.
        const std::string text = run(
            "", 20, {{Typed("ABCDEFGHIJKLMNOPQRST"), "fghijklmnopqrst ", 15}, {Typed("UV"), "fghijklmnopqrst ", -1}},
            "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 20");
        EXPECT_EQ(text, "abcdefghijklmnopqrst");
    }
    {
        SCOPED_TRACE("a maximum below the width: the cursor stops after the full text, a ninth is dropped");
        // The ninth character reports 8 again and moves the focus on; LEFT comes back to the field
        // with the cursor at its start and not behind the text.
        const std::string text = run("", 8,
                                     {{Typed("ABCDEFGH"), "abcdefgh        ", 8},
                                      {Typed("I"), "abcdefgh        ", -1},
                                      {"k100", "abcdefgh        ", 0}},
                                     "1 2 3 4 5 6 7 8 8");
        EXPECT_EQ(text, "abcdefgh");
    }
    {
        SCOPED_TRACE("BACKSPACE deletes before the cursor and reports the length");
        // On column 2 the first BACKSPACE takes the b, the next one the a. The last finds the
        // cursor in column 0 and, unlike in a plain text field, deletes nothing and makes no call.
        const std::string text =
            run("abcd", 255, {{"k101 k101 k107", "acd             ", 1}, {"k107 k107", "cd              ", 0}}, "3 2");
        EXPECT_EQ(text, "cd");
    }
}

TEST_F(FieldsTest, AMaskedScrollingTextShowsAtMostItsWidthInAsterisks)
{
    // The next-to-last argument, 1 here and 0 in the other tests, turns on the asterisks. Twelve
    // characters meet a width of nine, and the bar in column 9 shows that none runs past the
    // field.
    auto *masked = new ScrollingTextField(1, 0, 1, 9, 255, "abcdefghijkl", 0, 1, 1);
    BuiltFieldDialog *d = OpenFields({masked, new StaticField(2, 9, 1, "|")});
    EXPECT_EQ(Screen(), "|                |*********|      | 0,1 on");
    // UP and DOWN change nothing in a masked field.
    Run(d, "k62 k63");
    EXPECT_STREQ(masked->Text(), "abcdefghijkl");
    manager->PopDialogs(1);

    // Below the width there is one asterisk for each character, so the length of a short text can
    // be seen.
    auto *shorter = new ScrollingTextField(1, 0, 1, 9, 255, "abc", 0, 1, 1);
    OpenFields({shorter});
    EXPECT_EQ(Screen(), "|                |***             | 0,1 on");
}

TEST_F(FieldsTest, APasswordNeverShowsItsCharactersAndStopsAtTheFirstEmptyPlace)
{
    auto *password = new PasswordTextField(1, 0, 1, 8, "");
    BuiltFieldDialog *d = OpenFields({password, new ValueField(2, 10, 0, 6, "&X&Y", 0, 1)});
    Run(d, Typed("AB") + " k" + std::to_string(kStar));
    // The text is as long as what was typed, without the padding a plain text field has.
    EXPECT_STREQ(password->Text(), "ab*");
    EXPECT_EQ(Screen(), "|          X     |***             | 3,1 on");
    // Back to the start, then RIGHT up to the first empty place and past it.
    Run(d, "k100 k100 k100 k100 k101 k101 k101");
    EXPECT_EQ(Screen(), "|          X     |***             | 3,1 on");
    EXPECT_EQ(d->Focus(), 0);
    Run(d, "k101");
    // The third RIGHT stops at column 3, the first empty place, with the focus still here; only a
    // fourth moves it to the choice field.
    EXPECT_EQ(d->Focus(), 1);
    // UP, DOWN and the wheel do nothing; BACKSPACE deletes.
    Run(d, "k100");
    EXPECT_EQ(d->Focus(), 0);
    Run(d, "k62 k63 w16 k107");
    // LEFT came back to column 0, where BACKSPACE deletes the character under the cursor, the a.
    // The keys and the wheel turn before it left the text alone.
    EXPECT_STREQ(password->Text(), "b*");
    EXPECT_EQ(Screen(), "|          X     |**              | 0,1 on");
}

TEST_F(FieldsTest, EveryTextFieldSwitchesTheKeyboardViewInOrder)
{
    morva::test::RecordingScreen views;
    // No dialog is involved: making and destroying a field is by itself enough to switch the view.
    auto first = std::make_unique<TextField>(1, 0, 0, 8, "");
    EXPECT_EQ(views.page.KeyboardView(), 1);
    auto second = std::make_unique<ScrollingTextField>(2, 0, 1, 16, 20, "", 0, 0, 1);
    auto third = std::make_unique<PasswordTextField>(3, 0, 1, 8, "");
    auto fourth = std::make_unique<ProjectNameField>(4, 0, 1, 8, "");
    EXPECT_EQ(views.page.Count("ShowKeyboardView("), 4);
    EXPECT_EQ(views.page.KeyboardView(), 1);
    first.reset();  // the first destroyed switches it off, though others remain
    EXPECT_EQ(views.page.KeyboardView(), 0);
    auto fifth = std::make_unique<StickyTextField>(5, 0, 1, 8, "");
    // The view follows the latest call and isn't counted per field, so a new field turns it on
    // again after the first one's end had turned it off.
    EXPECT_EQ(views.page.KeyboardView(), 1);
    second.reset();
    third.reset();
    fourth.reset();
    fifth.reset();
    EXPECT_EQ(views.page.KeyboardView(), 0);
    // One call for each of the five fields made and one for each destroyed, including those that
    // change nothing.
    EXPECT_EQ(views.page.Count("ShowKeyboardView("), 10);
}

}  // namespace
