// The modal two-choice questions: the question runs in a nested loop of the
// dialog manager on a thread of its own (as the manager's task would run
// it), the test reads the LCD while it shows and then sends the keys.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialog/ConfirmDialog.h"
#include "dialog/DialogKeysFixture.h"
#include "support/WaitUntil.h"

namespace {

using namespace panelkey;

constexpr unsigned kLetterY = kLetterA + ('Y' - 'A');

// The asking dialog: counts its ticks.
class Asker : public Dialog {
public:
    Asker() : Dialog(0, 0, 0) {}
    int Tick() override
    {
        ++ticks;
        return 0;
    }
    std::atomic<int> ticks{0};
};

struct Asked {
    LCD::Snapshot shown;
    int answer = -99;
    bool returnedEarly = false;
};

class ConfirmDialogTest : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        asker = new Asker;
        Open(asker);
    }
    void QueueKey(unsigned key)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
    }
    void QueueTicks(int n)
    {
        for (int i = 0; i < n; ++i) {
            RTXMessage tick;
            tick.half[0] = DialogManager::kTickEvent;
            EXPECT_EQ(manager->TimerQueue()->SendMessage(tick, -1), 0);
        }
    }
    // Asks on a thread, waits for the question's page with the cursor
    // placed, reads it, then sends `ticks` ticks and the keys. The page
    // shows its cursor before moving it to the first choice, so a test that
    // reads the cursor's column passes `shows`: the read waits (within the
    // limit) for the display it expects, and a page that never shows it
    // still fails on the values read.
    Asked Ask(const std::function<int()> &question, const std::vector<unsigned> &keys, int ticks = 0,
              const std::function<bool(const LCD::Snapshot &)> &shows = {})
    {
        Asked asked;
        std::atomic<bool> done{false};
        std::thread t([&] {
            asked.answer = question();
            done = true;
        });
        const bool shown = morva::test::WaitUntil([&] {
            return dynamic_cast<ConfirmDialog *>(manager->CurDialog()) && theDisplay->Lcd()->CursorFlag() &&
                   theDisplay->Lcd()->CursorY() == 1 && (!shows || shows(theDisplay->Lcd()->Take()));
        });
        EXPECT_TRUE(shown);
        asked.shown = theDisplay->Lcd()->Take();
        QueueTicks(ticks);
        if (ticks) {
            EXPECT_TRUE(morva::test::WaitUntil([&] { return manager->TimerQueue()->MessageCount() == 0; }));
        }
        asked.returnedEarly = done;
        for (unsigned key : keys)
            QueueKey(key);
        if (!shown) {
            for (int i = 0; i < 3; ++i)
                QueueKey(kEnter);
        }
        t.join();
        return asked;
    }
    Asker *asker = nullptr;
};

TEST_F(ConfirmDialogTest, TheQuestionsShowTheirLinesAndCursorAndAnswerAsAsked)
{
    const struct {
        const char *what;
        std::function<int(Dialog &)> question;
        std::vector<unsigned> keys;
        std::string line0, line1;
        int cursorX;
        int answer;
    } cases[] = {
        {"reselect: text then the choices, YES first",
         [](Dialog &d) { return d.Confirm("CAN'T MOUNT DISKS", "RESELECT? ", 1, "NO", "YES"); },
         {kEnter},
         "CAN'T MOUNT DISK",
         "RESELECT? NO YES",
         13,
         1},
        {"the fixed layout; CANCEL does nothing, Y then ENTER",
         [](Dialog &d) { return d.Confirm("ARE YOU SURE?", 0, "NO", "YES"); },
         {kCancel, kLetterY, kEnter},
         "ARE YOU SURE?   ",
         "    NO    YES   ",
         4,
         1},
        {"MENU/ESC (FP) does nothing either",
         [](Dialog &d) { return d.Confirm("ARE YOU SURE?", 0, "NO", "YES"); },
         {kMenuEscFP, kEnter},
         "ARE YOU SURE?   ",
         "    NO    YES   ",
         4,
         0},
        {"the cancelling form",
         [](Dialog &d) { return d.ConfirmCC("MAKE PORTABLE?", 0, "NO", "YES"); },
         {kCancel},
         "MAKE PORTABLE?  ",
         "    NO    YES   ",
         4,
         -1},
        {"the cancelling form answers too",
         [](Dialog &d) { return d.ConfirmCC("MAKE PORTABLE?", 0, "NO", "YES"); },
         {kRight, kEnter},
         "MAKE PORTABLE?  ",
         "    NO    YES   ",
         4,
         1},
        {"a short text: the choices centred in what is left",
         [](Dialog &d) { return d.Confirm("PROJ HAS ERRORS", "VIEW?", 1, "NO", "YES"); },
         {kLeft, kEnter},
         "PROJ HAS ERRORS ",
         "VIEW?   NO YES  ",
         11,
         0},
        {"a text too long for the choices is cut",
         [](Dialog &d) { return d.Confirm("QUESTION", "ABCDEFGHIJKLMNOP", 0, "NO", "YES"); },
         {kEnter},
         "QUESTION        ",
         "ABCDEFGHIJNO YES",
         10,
         0},
        {"MENU/PREV does nothing",
         [](Dialog &d) { return d.Confirm("ARE YOU SURE?", 0, "NO", "YES"); },
         {kMenuPrev, kRight, kEnter},
         "ARE YOU SURE?   ",
         "    NO    YES   ",
         4,
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Asked asked = Ask([&] { return c.question(*asker); }, c.keys, 0,
                                [&](const LCD::Snapshot &lcd) {
                                    return lcd.line[0] == c.line0 && lcd.line[1] == c.line1 && lcd.cursorX == c.cursorX;
                                });
        EXPECT_EQ(asked.shown.line[0], c.line0);
        EXPECT_EQ(asked.shown.line[1], c.line1);
        EXPECT_EQ(asked.shown.cursorX, c.cursorX);
        EXPECT_EQ(asked.shown.cursorY, 1);
        EXPECT_EQ(asked.answer, c.answer);
        // Only the question closed.
        EXPECT_EQ(manager->CurDialog(), asker);
    }
}

TEST_F(ConfirmDialogTest, TheParentTicksWhileAskedAndTheCallerResumesOnlyAfterTheAnswer)
{
    Asked asked = Ask([&] { return asker->Confirm(asker, "GO ON?", nullptr, 0, "NO", "YES"); }, {kRight, kEnter}, 5);
    EXPECT_FALSE(asked.returnedEarly);
    EXPECT_EQ(asker->ticks, 5);
    EXPECT_EQ(asked.answer, 1);
    // Without a parent the asking dialog's tick waits.
    asker->ticks = 0;
    asked = Ask([&] { return asker->Confirm("GO ON?", 0, "NO", "YES"); }, {kEnter}, 4);
    EXPECT_FALSE(asked.returnedEarly);
    EXPECT_EQ(asker->ticks, 0);
    EXPECT_EQ(asked.answer, 0);
}

// A page run modally whose key asks a question and then closes the page:
// the caller waiting on the page gets control back, each time.
class AskingPage : public Dialog {
public:
    AskingPage() : Dialog(0, 0, 0) {}
    int ButtonPress(unsigned key) override
    {
        if (key != kEnter)
            return Continue();
        answers.push_back(Confirm("SURE?", 0, "NO", "YES"));
        return Complete();
    }
    std::vector<int> answers;
};

TEST_F(ConfirmDialogTest, AModalPageThatAsksAndClosesGivesItsCallerBack)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto *page = new AskingPage;
        std::atomic<bool> done{false};
        std::thread t([&] {
            manager->PushDialog(page);
            manager->ProcessDialog();
            done = true;
        });
        ASSERT_TRUE(morva::test::WaitUntil([&] { return manager->CurDialog() == page; }));
        QueueKey(kEnter);
        EXPECT_TRUE(morva::test::WaitUntil(
            [&] { return dynamic_cast<ConfirmDialog *>(manager->CurDialog()) && theDisplay->Lcd()->CursorFlag(); }));
        QueueKey(kRight);
        QueueKey(kEnter);
        // A caller that still waited would keep the thread (and the test)
        // from ending.
        EXPECT_TRUE(morva::test::WaitUntil([&] { return done.load(); })) << "the page closed, its caller waits";
        t.join();
        EXPECT_EQ(manager->CurDialog(), asker);
    }
}

TEST_F(ConfirmDialogTest, ChoicesWiderThanTheLineAreReportedAndStayInsideTheTemplate)
{
    const std::string wide(30, 'W');
    const Asked asked = Ask([&] { return asker->Confirm("Q", "TEXT", 1, wide.c_str(), wide.c_str()); }, {kEnter});
    EXPECT_EQ(asked.answer, 1);
    EXPECT_EQ(asked.shown.line[1], std::string(16, 'W'));
    EXPECT_EQ(log.Count("ASSERT: ConfirmDialog choices"), 1);
}

}  // namespace
