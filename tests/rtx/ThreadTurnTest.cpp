// A turn threads take one at a time: the holder may enter again, a hand-over
// at a quiet point is no fault, and a second thread entering while the
// first is inside is caught (counted and logged) without blocking it.
#include <gtest/gtest.h>

#include <thread>

#include "rtx/ThreadRole.h"
#include "support/LogCapture.h"

namespace {

TEST(ThreadTurn, HandOversPassAndAnOverlapIsCaughtWithoutWaiting)
{
    morva::test::LogCapture log;
    ThreadTurn turn("Test turn");

    // The holder enters again inside its own turn.
    {
        TurnHold outer(turn);
        TurnHold inner(turn);
    }
    // Another thread takes the turn once this one has left it: a hand-over.
    std::thread([&] { TurnHold hold(turn); }).join();
    {
        TurnHold again(turn);
    }
    EXPECT_EQ(turn.Overlaps(), 0);

    // While this thread is inside, another enters: caught, and it goes on.
    bool ranThrough = false;
    {
        TurnHold hold(turn);
        std::thread([&] {
            TurnHold overlap(turn);
            ranThrough = true;
        }).join();
        EXPECT_TRUE(ranThrough);
        EXPECT_EQ(turn.Overlaps(), 1);
        EXPECT_EQ(log.Count("Test turn: entered by thread"), 1);
        // The overlapping call left the holder's turn as it was.
        TurnHold inner(turn);
    }
    // And the turn is free again afterwards.
    std::thread([&] { TurnHold hold(turn); }).join();
    EXPECT_EQ(turn.Overlaps(), 1);
}

}  // namespace
