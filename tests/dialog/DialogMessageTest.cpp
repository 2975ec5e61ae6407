// Two-line LCD messages posted from any task: at most 16 wait, longer lines
// are cut, and a missing second line reads "PRESS ANY BUTTON".
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dialog/DialogManager.h"
#include "panel/LongOpBlock.h"

TEST(DialogMessage, ManyTasksPostingKeepAtMostSixteen)
{
    DialogManager manager;
    std::atomic<bool> go{false};
    std::atomic<int> taken{0};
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
    // A taker runs beside the posters, as the manager's tick does.
    std::thread taker([&] {
        while (!go)
            std::this_thread::yield();
        char a[DialogManager::kLineSize], b[DialogManager::kLineSize];
        int ticks = -1;
        for (int i = 0; i < 10; ++i)
            if (manager.TakeMessage(a, b, &ticks)) {
                EXPECT_EQ(std::strncmp(a, "TASK ", 5), 0);
                EXPECT_STREQ(b, "SECOND LINE");
                ++taken;
            }
    });
    go = true;
    for (auto &p : posters)
        p.join();
    taker.join();
    EXPECT_LE(manager.PendingMessages(), DialogManager::kMaxMessages);
    while (manager.TakeMessage(nullptr, nullptr, nullptr))
        ++taken;
    EXPECT_LE(taken.load(), 80);

    // Without a taker the ring fills to exactly 16, whoever posts.
    std::vector<std::thread> again;
    for (int t = 0; t < 4; ++t)
        again.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                manager.Message("AGAIN", nullptr, 0);
        });
    for (auto &p : again)
        p.join();
    EXPECT_EQ(manager.PendingMessages(), DialogManager::kMaxMessages);
    int drained = 0;
    while (manager.TakeMessage(nullptr, nullptr, nullptr))
        ++drained;
    EXPECT_EQ(drained, DialogManager::kMaxMessages);
}

TEST(DialogMessage, LinesAreCutAndOrderIsKept)
{
    DialogManager manager;
    manager.Message("A LINE MUCH LONGER THAN SIXTEEN", nullptr, 7);
    manager.Message("SECOND", "TWO", 0);
    char a[DialogManager::kLineSize], b[DialogManager::kLineSize];
    int ticks = 0;
    ASSERT_TRUE(manager.TakeMessage(a, b, &ticks));
    EXPECT_STREQ(a, "A LINE MUCH LONGER ");  // 19 characters and the terminator
    EXPECT_STREQ(b, "PRESS ANY BUTTON");
    EXPECT_EQ(ticks, 7);
    ASSERT_TRUE(manager.TakeMessage(a, b, &ticks));
    EXPECT_STREQ(a, "SECOND");
    EXPECT_FALSE(manager.TakeMessage(a, b, &ticks));
}

TEST(LongOpBlock, PrintfShowsAtMostSixteenCharactersAndBlocksNest)
{
    LongOpBlock outer;
    EXPECT_STREQ(outer.Text(), "    WORKING     ");
    {
        LongOpBlock inner(nullptr, "SAVING");
        EXPECT_EQ(LongOpBlock::Current(), &inner);
        EXPECT_EQ(inner.Outer(), &outer);
        inner.Printf(" P%02d T%02d-%02d %02d%% ", 1, 2, 3, 45);
        EXPECT_STREQ(inner.Text(), " P01 T02-03 45% ");
        inner.Printf("%s", "0123456789ABCDEFGHIJ");
        EXPECT_STREQ(inner.Text(), "0123456789ABCDEF");
    }
    EXPECT_EQ(LongOpBlock::Current(), &outer);
}
