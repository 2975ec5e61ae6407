// The link task's 20 Hz tick on a unit with the link off: the task stops
// the tick's timer, serves nothing until there is work, and ticks again,
// in step, as soon as the link is switched on or the transmitter gives up
// on a slave. Judged on the hand-stepped tick device; the task's own
// progress is waited for by condition, never by time.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LinkFixture.h"
#include "platform/Thread.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

using namespace linktest;

class LinkTickParkTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        link->Schedule();
        ASSERT_TRUE(morva::test::WaitUntil([&] { return link->TickParked(); }));
    }
    void TearDown() override
    {
        // The task first, so it never waits on queues that are gone.
        link->StopFlag(1);
        platform::Interrupt(link->ID());
        platform::Join(link->ID(), platform::kWaitForever);
        LinkTest::TearDown();
    }
    // One period of the 20 Hz tick (15 ticks of the 291 Hz clock): a
    // running tick runs out once in it, wherever its phase.
    void OnePeriod() { Ticks(15); }
};

TEST_F(LinkTickParkTest, AParkedTickSeesNoTicksUntilWorkComesAndParksAgainOnceItIsDone)
{
    struct Case {
        const char *what;
        std::function<void()> give;    // the work, as the program gives it
        std::function<bool()> ticked;  // a tick has run on it
        std::function<void()> finish;  // ends the work
        const char *logged;            // a line the ticks log (or "")
    };
    const Case cases[] = {
        {"the link switched on (a master with slaves to realign)",
         [&] {
             link->SlaveModeFlag(false);
             link->SoloMode(false, 1);
             link->RealignFlag(1);
             link->LinkFlag(true);
         },
         [&] { return link->RealignCountdown() == 6; }, [&] { link->LinkFlag(false); }, "Realignment aborted"},
        {"the transmitter gave up on a slave",
         [&] {
             tx->PollTimeoutID(3);
             link->WakeTick();
         },
         [&] { return tx->PollTimeoutID() == -1; }, [] {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        morva::test::LogCapture log;
        ASSERT_TRUE(morva::test::WaitUntil([&] { return link->TickParked(); }));
        // Parked: a whole second of ticks runs no tick of the link's.
        tx->PollTimeoutID(5);
        Ticks(291);
        EXPECT_EQ(tx->PollTimeoutID(), 5);
        tx->PollTimeoutID(-1);

        c.give();
        EXPECT_FALSE(link->TickParked());
        OnePeriod();
        EXPECT_TRUE(morva::test::WaitUntil(c.ticked));
        c.finish();
        // The tick that finds the work done parks the task again.
        OnePeriod();
        EXPECT_TRUE(morva::test::WaitUntil([&] { return link->TickParked(); }));
        if (*c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1);
        }
        EXPECT_EQ(link->RealignCountdown(), 0);
    }
}

}  // namespace
