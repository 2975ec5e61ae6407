// Two-line LCD messages posted from any task: at most 16 wait, longer lines
// are cut, and a missing second line reads "PRESS ANY BUTTON".
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "panel/LongOpBlock.h"
#include "panel/MorvaEvent.h"

namespace {

// A page that stays: the bottom of the stack the message pages cover.
class Bottom : public Dialog {
public:
    Bottom() : Dialog(0, 0, 0) {}
};

// The message pages on the stack, top first, as "line0/line1".
std::vector<std::string> Pages(const DialogManager &manager)
{
    std::vector<std::string> pages;
    for (Dialog *d = manager.CurDialog(); d; d = d->PrevDialog())
        if (auto *page = dynamic_cast<TwoLineText *>(d))
            pages.push_back(std::string(page->Line(0)) + "/" + page->Line(1));
    return pages;
}

void Tick(DialogManager &manager) { manager.HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0)); }

}  // namespace

TEST(DialogMessage, ManyTasksPostingKeepAtMostSixteen)
{
    DialogManager manager;
    manager.PushDialog(new Bottom);
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 20; ++i) {
                std::string line = "TASK " + std::to_string(t) + " MSG " + std::to_string(i);
                manager.Message(line.c_str(), "SECOND LINE", 0);
                EXPECT_LE(manager.PendingMessages(), DialogManager::kMaxMessages);
            }
        });
    // The tick runs beside the posters, as the manager's task does.
    std::thread task([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 10; ++i)
            Tick(manager);
    });
    go = true;
    for (auto &p : posters)
        p.join();
    task.join();
    EXPECT_LE(manager.PendingMessages(), DialogManager::kMaxMessages);
    Tick(manager);
    EXPECT_EQ(manager.PendingMessages(), 0);
    const auto shown = Pages(manager);
    EXPECT_LE(shown.size(), 80u);
    for (const auto &page : shown) {
        EXPECT_EQ(page.rfind("TASK ", 0), 0u) << page;
        EXPECT_NE(page.find("/SECOND LINE"), std::string::npos) << page;
    }

    // Without a tick the ring fills to exactly 16, whoever posts.
    std::vector<std::thread> again;
    for (int t = 0; t < 4; ++t)
        again.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                manager.Message("AGAIN", nullptr, 0);
        });
    for (auto &p : again)
        p.join();
    EXPECT_EQ(manager.PendingMessages(), DialogManager::kMaxMessages);
    Tick(manager);
    EXPECT_EQ(Pages(manager).size(), shown.size() + DialogManager::kMaxMessages);
}

TEST(DialogMessage, LinesAreCutAndOrderIsKept)
{
    DialogManager manager;
    manager.PushDialog(new Bottom);
    manager.Message("A LINE MUCH LONGER THAN SIXTEEN", nullptr, 7);
    manager.Message("SECOND", "TWO", 0);
    Tick(manager);
    // The last posted on top; a timed message is a timeout page.
    const std::vector<std::string> expected = {"SECOND/TWO", "A LINE MUCH LONGER /PRESS ANY BUTTON"};
    EXPECT_EQ(Pages(manager), expected);  // 19 characters and the terminator
    EXPECT_NE(dynamic_cast<MessageDialog *>(manager.CurDialog()), nullptr);
    EXPECT_NE(dynamic_cast<MessageTimeoutDialog *>(manager.CurDialog()->PrevDialog()), nullptr);
}

TEST(LongOpBlock, PrintfShowsAtMostSixteenCharactersAndBlocksNest)
{
    LongOpBlock outer;
    EXPECT_EQ(outer.CurrentText(), "    WORKING     ");
    {
        LongOpBlock inner(nullptr, "SAVING");
        EXPECT_EQ(LongOpBlock::Current(), &inner);
        EXPECT_EQ(inner.Outer(), &outer);
        inner.Printf(" P%02d T%02d-%02d %02d%% ", 1, 2, 3, 45);
        EXPECT_EQ(inner.CurrentText(), " P01 T02-03 45% ");
        inner.Printf("%s", "0123456789ABCDEFGHIJ");
        EXPECT_EQ(inner.CurrentText(), "0123456789ABCDEF");
    }
    EXPECT_EQ(LongOpBlock::Current(), &outer);
}
