// The queue that carries copies of the dialog manager's events to the macro
// and key-log tasks: a menu path's text travels with its own copy, so it
// outlives the dialog that owned it, and every copy is freed whether the
// event is taken, dropped at the limit or still waiting when the queue goes
// (the leak check of the sanitizer build judges the last two).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "panel/MorvaEvent.h"
#include "panel/TaskEventQueue.h"

TEST(TaskEventQueue, AMenuPathKeepsItsTextAfterTheDialogIsGone)
{
    TaskEventQueue queue("Queue::Test", "Test queue too full!\n");
    {
        auto selection = std::make_unique<std::string>("SETUP/PREFS/RECORD MODE");
        ASSERT_EQ(queue.Send(MorvaEvent(6, 0, 0, 0, selection->c_str()), 0), 1);
        ASSERT_EQ(queue.Send(MorvaEvent(1, 97, 0, 0), 0), 1);
        *selection = "OVERWRITTEN BY THE NEXT DIALOG";
    }  // the dialog and its text are gone
    std::unique_ptr<MorvaEvent> path = queue.Receive(-1);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->Type(), 6u);
    ASSERT_NE(path->String(), nullptr);
    EXPECT_STREQ(path->String(), "SETUP/PREFS/RECORD MODE");
    std::unique_ptr<MorvaEvent> key = queue.Receive(-1);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Button(), 97u);
    EXPECT_EQ(key->String(), nullptr);
    EXPECT_EQ(queue.Receive(-1), nullptr);
}

TEST(TaskEventQueue, EveryTextIsFreedWhenDroppedOrLeftWaiting)
{
    TaskEventQueue queue("Queue::Test", "Test queue too full!\n");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(queue.Send(MorvaEvent(6, 0, 0, 0, "A PATH"), 3), 1);
    // The limit drops the fourth, and its copy with it.
    EXPECT_EQ(queue.Send(MorvaEvent(6, 0, 0, 0, "DROPPED PATH"), 3), 0);
    EXPECT_EQ(queue.Waiting(), 3);
}  // three texts still waiting go with the queue
