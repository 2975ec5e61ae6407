// The field dialog's own handling (taking fields, the focus, the cursor
// while a key repeats, the transport keys beside the fields) and the name
// page's checks, with the message pages it waits for read off the LCD.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DialogKeysFixture.h"
#include "FieldDialogBuilder.h"
#include "dialog/TextField.h"
#include "dialog/ValueField.h"
#include "support/WaitUntil.h"

using namespace panelkey;
using dialogtest::BuiltFieldDialog;
using dialogtest::Screen;

namespace {

// The codes that LongNameTest::Type taps for '*', '?' and ':', which are outside the run of letter
// keys it reaches by adding to kLetterA.
constexpr unsigned kRewindFPKey = 59, kFastFwdFPKey = 60, kStopFPKey = 58, kStar = 470, kQuestion = 458, kColon = 461;

// A plain page under the dialogs of the tests, which the keys after a close
// reach.
class FloorTest : public dialogtest::DialogKeysTest {
protected:
    // The floor page is opened last and remembered, so a test can tell that the page it opened has
    // closed by finding CurDialog() equal to floor again.
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        Open(new Dialog(0, 0, 0));
        floor = manager->CurDialog();
    }
    Dialog *floor = nullptr;
};

using FieldDialogTest = FloorTest;

TEST_F(FieldDialogTest, ANullAndAnEleventhFieldAreRefused)
{
    std::vector<::Field *> eleven;
    // Twelve entries, one null and eleven real fields. The first constructor argument of a field
    // is the number Field() looks it up by, so J is Field(9) and K is Field(10).
    auto *d = new BuiltFieldDialog(
        {nullptr, new StaticField(0, 0, 0, "A"), new StaticField(1, 0, 0, "B"), new StaticField(2, 0, 0, "C"),
         new StaticField(3, 0, 0, "D"), new StaticField(4, 0, 0, "E"), new StaticField(5, 0, 0, "F"),
         new StaticField(6, 0, 0, "G"), new StaticField(7, 0, 0, "H"), new StaticField(8, 0, 0, "I"),
         new StaticField(9, 0, 0, "J"), new StaticField(10, 0, 0, "K")});
    Open(d);
    // The null uses up no place: A to J fill the ten and K is the one turned away. Had the null
    // been counted, J would be missing as well.
    EXPECT_EQ(d->FieldCount(), 10);
    EXPECT_EQ(d->Field(10), nullptr);
    EXPECT_NE(d->Field(9), nullptr);
    // Two separate occurrences are needed, though the list holds a single null; the second search
    // starts one character after the first hit so that it can't find the same one again.
    size_t at = log.Text().find("NULL FIELD!");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.Text().find("NULL FIELD!", at + 1), std::string::npos);
}

TEST_F(FieldDialogTest, OnlyTheThirdFieldIsEditableSoItKeepsTheFocus)
{
    // The choice field before it is made with a last argument of 0, which keeps the focus off it.
    // It still shows TWO, as its initial index 1 counts from 0 after the first '&'.
    auto *third = new TextField(2, 0, 1, 8, "ABC");
    auto *d =
        new BuiltFieldDialog({new StaticField(0, 0, 0, "TITLE"), new ValueField(1, 8, 0, 8, "&ONE&TWO", 1, 0), third});
    Open(d);
    EXPECT_EQ(d->CurField(), third);
    EXPECT_EQ(Screen(), "|TITLE   TWO     |ABC             | 0,1 on");
    Tap(kFastFwdFPKey);
    Tap(kRewindFPKey);
    EXPECT_EQ(d->CurField(), third);
    // LEFT and RIGHT at the field's ends find no other field either.
    Tap(kLeft);
    EXPECT_EQ(d->CurField(), third);
    // FASTFWD (FP) moves on when there is somewhere to go.
    manager->PopDialogs(1);
    // Two editable fields with a static one between them: the focus has to step over the dash in
    // both directions.
    auto *first = new TextField(1, 0, 1, 4, "");
    auto *second = new TextField(2, 8, 1, 4, "");
    d = new BuiltFieldDialog({first, new StaticField(9, 5, 1, "-"), second});
    Open(d);
    Tap(kRight);
    // Both LCD lines and their bars take the first 36 characters of Screen(), so the rest is the
    // cursor's part alone.
    EXPECT_EQ(Screen().substr(36), "1,1 on");
    Tap(kFastFwdFPKey);
    EXPECT_EQ(d->CurField(), second);
    // Leaving a field puts its own cursor back to 0, although RIGHT had moved it to 1. CursorX()
    // counts within the field, while Screen() gives LCD columns, so the second field's start reads
    // 8.
    EXPECT_EQ(first->CursorX(), 0);
    EXPECT_EQ(Screen().substr(36), "8,1 on");
    Tap(kFastFwdFPKey);  // no wrap
    EXPECT_EQ(d->CurField(), second);
    Tap(kRewindFPKey);
    EXPECT_EQ(d->CurField(), first);
}

TEST_F(FieldDialogTest, ARepeatingKeyHidesTheCursorUntilItsRelease)
{
    auto *d = new BuiltFieldDialog({new TextField(1, 0, 1, 8, "A")});
    Open(d);
    // The press itself steps A to B with the cursor still on. Only the repeats hide it: the first
    // comes after 15 ticks and gives C, the next after 2 more and gives D.
    Press(kUp);
    EXPECT_EQ(Screen(), "|                |B               | 0,1 on");
    Tick(15);  // the first repeat
    EXPECT_EQ(Screen(), "|                |C               | 0,1 off");
    Tick(2);
    EXPECT_EQ(Screen(), "|                |D               | 0,1 off");
    Release(kUp);
    EXPECT_EQ(Screen(), "|                |D               | 0,1 on");
}

TEST_F(FieldDialogTest, TheTransportKeysWorkBesideTheFields)
{
    auto *d = new BuiltFieldDialog({new TextField(1, 0, 1, 8, "")});
    Open(d);
    Tap(kPlay);
    Tick(3);
    EXPECT_TRUE(Went(1));
    // The field still holds its eight blanks, the empty text padded to the width, so PLAY reached
    // the transport without being typed into the field.
    EXPECT_STREQ(static_cast<TextField *>(d->Field(1))->Text(), "        ");
}

TEST_F(FieldDialogTest, ADialogOfStaticFieldsHasNoFocusAndKeepsTheTransportKeys)
{
    auto *d = new BuiltFieldDialog({new StaticField(0, 0, 0, "ONLY"), new StaticField(1, 0, 1, "TEXT")});
    Open(d);
    EXPECT_EQ(d->CurField(), nullptr);
    EXPECT_EQ(d->Focus(), -1);
    Tap(kFastFwdFPKey);
    Tap(kRight);
    // The wheel and the strip are sent with no field to receive them: the dialog must take both
    // without a focus and leave its lines as they were.
    manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 0, 10));
    manager->HandleEvent(MorvaEvent(DialogManager::kStrip, 1, 100, 0));
    EXPECT_EQ(d->Focus(), -1);
    // The first 35 characters are the two lines with their bars; the cursor is left out of the
    // comparison.
    EXPECT_EQ(Screen().substr(0, 35), "|ONLY            |TEXT            |");
    Tap(kPlay);
    Tick(3);
    EXPECT_TRUE(Went(1));
    // ENTER still accepts.
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), floor);
}

// ---- the name page ----

class LongNameTest : public FloorTest {
protected:
    // Presses `key` on the name page on a thread of its own (the page waits
    // for each message in a nested event loop, as the task would), reads
    // each message page off the LCD and closes it with CANCEL; the lines 1
    // of the messages shown.
    std::vector<std::string> PressThroughMessages(unsigned key, int messages)
    {
        std::vector<std::string> shown;
        // Press returns only after the page's nested loops have ended, so it can't run on this
        // thread, which has to read the messages and answer them meanwhile.
        std::thread page([&] { Press(key); });
        std::string last;
        for (int i = 0; i < messages; ++i) {
            const bool came = morva::test::WaitUntil([&] {
                const std::string line1 = theDisplay->Lcd()->ScreenLine(1);
                return line1.rfind("CAN", 0) == 0 && line1 != last;
            });
            if (!came)
                break;
            last = theDisplay->Lcd()->ScreenLine(1);
            shown.push_back(theDisplay->Lcd()->ScreenLine(0) + "/" + last);
            // Queued rather than tapped, so that the nested loop on the page's thread takes the
            // key itself.
            Queue(kCancel);
        }
        if (int(shown.size()) != messages)
            for (int i = 0; i < 4; ++i)
                Queue(kCancel);  // lets a page that still waits go
        // The release may only follow once the press has come back, or the two would run in the
        // dialog manager at the same time.
        page.join();
        Release(key);
        RunQueued();
        return shown;
    }
    void Queue(unsigned key)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
    }
    void Type(const std::string &text)
    {
        // Takes capitals, blanks and the three signs only: any other character would be turned
        // into a wrong key by the subtraction of 'A'. SHIFT is tapped anew for each letter because
        // a tap holds for just the next one.
        for (char c : text) {
            if (c == ' ')
                Tap(kSpace);
            else if (c == '*')
                Tap(kStar);
            else if (c == '?')
                Tap(kQuestion);
            else if (c == ':')
                Tap(kColon);
            else {
                Tap(kShift);  // upper case
                Tap(kLetterA + unsigned(c - 'A'));
            }
        }
    }
};

TEST_F(LongNameTest, NamesAreCheckedBeforeThePageCloses)
{
    struct Row {
        const char *name;
        const char *typed;
        unsigned key;
        std::vector<std::string> messages;
        int result;
        const char *buffer;
        bool open;
        const char *screen;  // while still open
    };
    const std::string title = "NAME            ";
    // In each message the two LCD lines are joined by a slash. The STOP row closes with result 0
    // and still leaves the refused name in the buffer, while ENTER on a refused name keeps the
    // page open with the cursor on the bad character, column 2 for "AB*C".
    const std::vector<Row> rows = {
        {"blanks only",
         "   ",
         kEnter,
         {title + "/CAN'T BE BLANK  "},
         0,
         "",
         true,
         "|NAME            |                | 3,1 on"},
        {"a refused character: the cursor on it",
         "AB*C",
         kEnter,
         {title + "/CANT CONTAIN '*'"},
         0,
         "AB*C",
         true,
         "|NAME            |AB*C            | 2,1 on"},
        {"an accept by STOP (FP) shows every refused character, then closes",
         "A?B:",
         kStopFPKey,
         {title + "/CANT CONTAIN '?'", title + "/CANT CONTAIN ':'"},
         0,
         "A?B:",
         false,
         ""},
        {"a good name closes with its trailing blanks stripped", "NAME  ", kEnter, {}, 1, "NAME", false, ""},
        {"twelve characters keep the first eight", "ABCDEFGHIJKL", kEnter, {}, 1, "ABCDEFGH", false, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        char buffer[9] = "";
        // No row expects -7, so a page that never writes its result is noticed.
        int result = -7;
        // The page writes through the buffer and result pointers, so both are declared before it
        // and must outlive it. The buffer's 9 bytes are eight characters and the terminator, which
        // is why twelve typed characters end as ABCDEFGH.
        auto *page = new LongNameDialog("NAME", buffer, sizeof buffer, &result, 0, 0, 0);
        Open(page);
        Type(r.typed);
        EXPECT_EQ(PressThroughMessages(r.key, int(r.messages.size())), r.messages);
        EXPECT_EQ(result, r.result);
        EXPECT_STREQ(buffer, r.buffer);
        // After a close the page pointer is only compared, not followed, as the dialog may be gone
        // by then.
        EXPECT_EQ(manager->CurDialog() == page, r.open);
        EXPECT_EQ(manager->CurDialog() == floor, !r.open);
        if (r.open) {
            EXPECT_EQ(Screen(), r.screen);
            // A page left open is taken down before its buffer and result go out of scope, and the
            // next row starts from the floor page again.
            manager->PopDialogs(1);
        }
    }
    // The log gathers over all the rows, so it is searched once at the end. ENTER and STOP word
    // their lines differently, "Can't use" against "can't use", and STOP logs one line for each
    // refused character.
    EXPECT_NE(log.Text().find("Can't create blank file name\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Can't use '*' in file name AB*C\n"), std::string::npos);
    EXPECT_NE(log.Text().find("can't use '?' in file name A?B:\n"), std::string::npos);
    EXPECT_NE(log.Text().find("can't use ':' in file name A?B:\n"), std::string::npos);
}

TEST_F(LongNameTest, ThePageStartsFromTheBuffersText)
{
    char buffer[9] = "OLD";
    int result = 0;
    auto *page = new LongNameDialog("RENAME", buffer, sizeof buffer, &result, 0, 0, 0);
    Open(page);
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(0), "RENAME          ");
    EXPECT_EQ(theDisplay->Lcd()->ScreenLine(1), "OLD             ");
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), floor);
    // CANCEL leaves the caller's text as it was.
    EXPECT_STREQ(buffer, "OLD");
}

}  // namespace
