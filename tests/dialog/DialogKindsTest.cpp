// The LCD cursor operations of every dialog and the standard two-line
// kinds: message, progress, timed, warning and paged-text pages on a
// dialog manager run by hand, judged on the LCD.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"

using namespace panelkey;

namespace {

// The page at the bottom of every test's stack; finding it on top again by dynamic_cast shows that
// the page opened over it has closed.
class Bottom : public Dialog {
public:
    Bottom() : Dialog(0, 0, 0) {}
};

// Counts its Finish calls (CursorDialog's Finish turns the cursor off).
class CursorPage : public CursorDialog {
public:
    // The count belongs to the test and is read after the page has closed, so it must outlive the
    // page.
    explicit CursorPage(int *finished) : CursorDialog(0, kCancel, 0), finished(finished) {}
    void Finish() override
    {
        ++*finished;
        CursorDialog::Finish();
    }

private:
    int *finished;
};

class DialogKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A display that already exists is used as it is; `display` then stays empty and TearDown
        // leaves that one alone.
        if (!theDisplay)
            display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
        manager->PushDialog(new Bottom);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the manager and its dialogs go while the display they draw on
        // still exists.
        manager.reset();
        display.reset();
    }
    // Reads through theDisplay, because the `display` member is empty when another display was
    // there first.
    LCD *Lcd() const { return theDisplay->Lcd(); }
    // The text written (without the panel's cursor glyph).
    std::string Line(int n) const { return Lcd()->ScreenLine(n); }
    // Sends the press alone, with no release after it, so the manager goes on counting the key as
    // held.
    void Press(unsigned key) { manager->HandleEvent(MorvaEvent(DialogManager::kPress, key, 0, 0)); }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            manager->HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0));
    }
    Dialog *Top() const { return manager->CurDialog(); }
    // Fills a text to the LCD's 16 columns: "SAVED" gets 11 spaces. The text must not be longer
    // than 16, or the unsigned subtraction wraps and the string constructor throws.
    static std::string Padded(const std::string &s) { return s + std::string(16 - s.size(), ' '); }

    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
};

}  // namespace

TEST_F(DialogKinds, CursorOnOffAndSetCursorKeepTheStateAndBlinkPhase)
{
    Dialog *d = Top();
    d->CursorOff();
    EXPECT_EQ(d->CursorFlag(), 0);
    d->SetCursor(3, 1);  // an off cursor moves and stays off
    EXPECT_EQ(Lcd()->CursorX(), 3);
    EXPECT_EQ(Lcd()->CursorY(), 1);
    EXPECT_EQ(d->CursorFlag(), 0);
    d->CursorOn();
    EXPECT_EQ(d->CursorFlag(), 1);
    EXPECT_EQ(Lcd()->CursorBlockFirst(), 1);
    d->SetCursor(3, 1);  // same place: the character under it first
    EXPECT_EQ(d->CursorFlag(), 1);
    EXPECT_EQ(Lcd()->CursorBlockFirst(), 0);
    d->SetCursor(5, 0);  // moved: the block first
    EXPECT_EQ(d->CursorFlag(), 1);
    EXPECT_EQ(Lcd()->CursorBlockFirst(), 1);
    EXPECT_EQ(Lcd()->CursorX(), 5);
    EXPECT_EQ(Lcd()->CursorY(), 0);
}

TEST_F(DialogKinds, CursorDialogTurnsTheCursorOffWhenItOpensAndClosesItself)
{
    // On beforehand, so that the 0 read after the push can only come from the page opening; it is
    // turned on again below for the same check on closing.
    Top()->CursorOn();
    int finished = 0;
    manager->PushDialog(new CursorPage(&finished));
    EXPECT_EQ(Lcd()->CursorFlag(), 0);
    Top()->CursorOn();
    Press(kCancel);  // its cancel key: Cancel, Complete, Finish
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Lcd()->CursorFlag(), 0);
    EXPECT_NE(dynamic_cast<Bottom *>(Top()), nullptr);
}

TEST_F(DialogKinds, MessageTimeoutClosesOnThe41stTickOrAtOnceOnAKey)
{
    manager->PushDialog(new MessageTimeoutDialog("SAVED", "ALL TRACKS", 0, 40));
    EXPECT_EQ(Line(0), Padded("SAVED"));
    EXPECT_EQ(Line(1), Padded("ALL TRACKS"));
    // The limit is 40: the page outlives ticks 1 to 40 and the next one closes it, so both sides
    // of the boundary are checked.
    Tick(40);
    EXPECT_NE(dynamic_cast<MessageTimeoutDialog *>(Top()), nullptr);
    Tick();
    EXPECT_NE(dynamic_cast<Bottom *>(Top()), nullptr);

    manager->PushDialog(new MessageTimeoutDialog("SAVED", "", 0, 40));
    Press(kStop);
    EXPECT_NE(dynamic_cast<Bottom *>(Top()), nullptr);
}

TEST_F(DialogKinds, MessageClosesWhenAnotherTaskSetsTheCancelFlag)
{
    manager->PushDialog(new MessageDialog("DISK FULL", nullptr, 0));
    EXPECT_EQ(manager->IsMessageDialog(), 1);
    Tick();
    ASSERT_NE(dynamic_cast<MessageDialog *>(Top()), nullptr);
    // The other thread only sets the flag; the page closes in the next tick on the test's thread.
    // Joining first makes sure the flag is set before that tick runs.
    std::thread other([&] { manager->CancelMessageDialogFlag(1); });
    other.join();
    Tick();
    EXPECT_NE(dynamic_cast<Bottom *>(Top()), nullptr);
    // Closing the page also uses up the request, so the flag reads 0 again.
    EXPECT_EQ(manager->CancelMessageDialogFlag(), 0);
    EXPECT_EQ(manager->IsMessageDialog(), 0);
}

TEST_F(DialogKinds, ProgressPageIgnoresEveryKeyAndShowsNewLines)
{
    auto *page = new MessageProgressDialog("CONVERTING", "TRACK 1", 0);
    manager->PushDialog(page);
    // ENTER and CANCEL close a warning page, but this one must stay on top.
    for (unsigned key : {unsigned(kPlay), unsigned(kEnter), unsigned(kCancel), unsigned(kMenuPrev)})
        Press(key);
    Tick(5);
    EXPECT_EQ(Top(), page);
    page->Line1("TRACK 2");
    page->Refresh();
    EXPECT_EQ(Line(1), Padded("TRACK 2"));
}

TEST_F(DialogKinds, WarningAnswersEnterWithOneAndCancelWithMinusOne)
{
    struct Case {
        unsigned key;
        bool closes;
        int result;
    };
    // MENU/PREV leaves both the page and the result of 1 as they were on opening.
    const Case cases[] = {{kEnter, true, 1}, {kCancel, true, -1}, {kMenuPrev, false, 1}};
    for (const Case &c : cases) {
        int result = 0;
        auto *page = new WarningDialog("ERASE ALL?", "ENTER=YES", &result, 0);
        manager->PushDialog(page);
        // Opening the page already changes the result from 0 to 1, so a 1 alone does not prove
        // that ENTER was pressed; `closes` tells the two apart.
        EXPECT_EQ(result, 1);
        Press(c.key);
        // Compares the pointer only, since the page may be gone after the key.
        EXPECT_EQ(Top() != page, c.closes) << c.key;
        EXPECT_EQ(result, c.result) << c.key;
        // A page the key left open is removed here, so the next case starts over Bottom again.
        if (Top() == page)
            manager->PopDialogs(1);
    }
}

TEST_F(DialogKinds, TextPagesDownOnceAndBackAndAnEmptyListShowsNothing)
{
    // The null entry ends the list and is not counted, hence 3 lines.
    const char *three[] = {"FIRST", "SECOND", "THIRD", nullptr};
    auto *page = new TextDialog(three, 99);
    manager->PushDialog(page);
    EXPECT_EQ(page->LineCount(), 3);
    EXPECT_EQ(Line(0), Padded("FIRST"));
    EXPECT_EQ(Line(1), Padded("SECOND"));
    Press(kDown);
    EXPECT_EQ(Line(0), Padded("SECOND"));
    EXPECT_EQ(Line(1), Padded("THIRD"));
    Press(kDown);
    // With three lines on two rows, 1 is the last top line that still fills both rows (3 - 2).
    EXPECT_EQ(page->Top(), 1);
    Press(kUp);
    EXPECT_EQ(Line(0), Padded("FIRST"));
    Press(kCancel);
    EXPECT_NE(dynamic_cast<Bottom *>(Top()), nullptr);

    const char *one[] = {"ONLY", nullptr};
    manager->PushDialog(new TextDialog(one, 1));
    EXPECT_EQ(Line(0), Padded("ONLY"));
    EXPECT_EQ(Line(1), Padded(""));
    manager->PopDialogs(1);

    // The terminator comes first, so there is no line to show: both rows stay blank and the top
    // line stays 0.
    const char *none[] = {nullptr};
    auto *empty = new TextDialog(none, 0);
    manager->PushDialog(empty);
    EXPECT_EQ(Line(0), Padded(""));
    EXPECT_EQ(Line(1), Padded(""));
    Press(kDown);
    Press(kUp);
    EXPECT_EQ(empty->Top(), 0);
    Press(kMenuEscFP);
    EXPECT_NE(dynamic_cast<Bottom *>(Top()), nullptr);
}
