// Long-operation blocks on the stepped 291 Hz tick: the timer task runs the
// blink while the test thread, as the dialog task, waits inside a dialog's
// handler for a "command" that takes a given number of ticks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "dialog/DialogKeysFixture.h"
#include "panel/BlinkOpBlock.h"
#include "panel/LongOpBlock.h"

using namespace panelkey;

namespace {

// A page that runs its work inside a blink block on "ENTER", with the
// cursor on, and counts its redraws.
class WorkPage : public Dialog {
public:
    explicit WorkPage(std::function<void(BlinkOpBlock &)> work) : Dialog(0, 0, 0), work(std::move(work)) {}
    int ButtonPress(unsigned key) override
    {
        if (key != kEnter)
            return Dialog::ButtonPress(key);
        CursorOn();
        BlinkOpBlock blink(this);
        work(blink);
        return Continue();
    }
    void Refresh() override
    {
        ++refreshes;
        Dialog::Refresh();
    }
    int refreshes = 0;

private:
    std::function<void(BlinkOpBlock &)> work;
};

class LongOps : public dialogtest::DialogKeysTest {
protected:
    unsigned long Mask() const { return controller->UpdateMask(); }
    static constexpr unsigned long kLine2 = Controller::kUpdateLine2;
};

TEST_F(LongOps, ShortCallLeavesTheLcdAloneAndHidesTheCursorOnlyDuringIt)
{
    bool cursorDuring = true;
    std::string lineDuring;
    auto *page = new WorkPage([&](BlinkOpBlock &) {
        Ticks(87);  // 0.3 s
        cursorDuring = theDisplay->Lcd()->CursorFlag() != 0;
        lineDuring = Lcd(1);
    });
    Open(page);
    const unsigned long before = Mask();
    Press(kEnter);
    EXPECT_FALSE(cursorDuring);
    EXPECT_EQ(lineDuring.find("WORKING"), std::string::npos) << lineDuring;
    EXPECT_EQ(theDisplay->Lcd()->CursorFlag(), 1);
    EXPECT_EQ(Mask(), before);
    EXPECT_EQ(page->refreshes, 0);
}

TEST_F(LongOps, LongCallBlinksWorkingThenHandsTheMaskBackAndRedraws)
{
    std::string at145, at290;
    unsigned long maskDuring = 0;
    bool showingDuring = false;
    auto *page = new WorkPage([&](BlinkOpBlock &) {
        Ticks(144);
        EXPECT_EQ(Lcd(1).find("WORKING"), std::string::npos) << "not before tick 145";
        Ticks(1);
        at145 = Lcd(1);
        maskDuring = Mask();
        showingDuring = LongOpBlock::TimerShowing();
        Ticks(145);
        at290 = Lcd(1);
        Ticks(60);  // 350 in all
    });
    Open(page);
    const unsigned long before = Mask();
    ASSERT_NE(before & kLine2, 0u);
    Press(kEnter);
    EXPECT_EQ(at145, "+   WORKING    +");
    EXPECT_EQ(at290, "    WORKING     ");
    EXPECT_EQ(maskDuring & kLine2, 0u);
    EXPECT_TRUE(showingDuring);
    EXPECT_FALSE(LongOpBlock::TimerShowing());
    EXPECT_EQ(Mask(), before);
    EXPECT_EQ(page->refreshes, 1);
    EXPECT_EQ(LongOpBlock::Current(), nullptr);
}

TEST_F(LongOps, TextFromAnotherTaskShowsAtTheNextStep)
{
    std::string shown;
    Open(new WorkPage([&](BlinkOpBlock &) {
        Ticks(145);
        std::thread other([] { EXPECT_TRUE(LongOpBlock::PrintfCurrent("    TRACK%2d     ", 3)); });
        other.join();
        EXPECT_EQ(Lcd(1), "+   WORKING    +");  // not before the next step
        Ticks(145);
        shown = Lcd(1);
    }));
    Press(kEnter);
    EXPECT_EQ(shown, "    TRACK 3     ");
    EXPECT_FALSE(LongOpBlock::PrintfCurrent("%s", "none runs"));
}

TEST_F(LongOps, DialogPushedDuringABlockRestoresTheMaskFromBeforeIt)
{
    const unsigned long before = Mask();
    Open(new WorkPage([&](BlinkOpBlock &) {
        Ticks(145);  // the blink has cleared the status line's bit
        ASSERT_EQ(Mask() & kLine2, 0u);
        Open(new Dialog(0, 0, 0));
        EXPECT_EQ(manager->CurDialog()->Mask(), before);
        manager->PopDialogs(1);
        EXPECT_EQ(Mask(), before);
    }));
    Press(kEnter);
    EXPECT_EQ(Mask(), before);
}

TEST_F(LongOps, NestedBlocksKeepTheOuterCurrentAndItsMask)
{
    const unsigned long before = Mask();
    BlinkOpBlock outer(nullptr, "    MOUNTING    ");
    Ticks(145);
    ASSERT_EQ(Mask() & kLine2, 0u);
    {
        LongOpBlock inner;
        EXPECT_EQ(LongOpBlock::Current(), &inner);
        EXPECT_EQ(inner.Outer(), &outer);
        EXPECT_EQ(inner.OldMask(), before);  // the outer block's, not the reduced one
    }
    EXPECT_EQ(LongOpBlock::Current(), &outer);
    outer.Printf("    TRACK%2d     ", 7);
    Ticks(145);
    EXPECT_EQ(Lcd(1), "    TRACK 7     ");
}

}  // namespace
