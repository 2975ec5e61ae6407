// The remote-bus watchdog on the virtual clock and the hand-stepped tick:
// a panel that stops reading until the pseudo-terminal is full hangs the
// transmitter's write, and the tick device must count a bus reset within
// the tick after 66.6 ms; each bus watches its own writes, and a bus whose
// writes end in time is never looked at: the watchdog runs only while a
// write is open.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "RemoteBusFixture.h"
#include "remote/rembus/RemoteBusWatchdogTimer.h"
#include "rtx/RTXClock.h"
#include "rtx/TickFixture.h"
#include "settings/MorvaGlobals.h"
#include "support/VirtualClock.h"

namespace {

using morva::test::RemoteBus;

// Fills the pseudo-terminal behind the panel (which must have stopped
// reading) until a write would block, and stays blocked a moment later
// (the terminal layer moves bytes on behind the writer's back).
void FillLineOnce(const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char chunk[4096] = {};
    for (int full = 0; full < 3;) {
        if (write(fd, chunk, sizeof chunk) > 0) {
            full = 0;
            continue;
        }
        ++full;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
}

// Fills the line twice: a panel told to stop reading may still take one
// last chunk after the first fill, which would leave room for the block.
void FillLine(const std::string &path)
{
    FillLineOnce(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FillLineOnce(path);
}

// A block larger than any room the terminal may still find.
const std::string kBlock(400, 'x');

// Waits (real time) until the transmitter's write has begun.
bool WriteBegun(const RemoteBusTransmitter &tx)
{
    for (int i = 0; i < 10'000 && tx.WriteStart() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return tx.WriteStart() != 0;
}

class RemoteBusWatchdog : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        saved = MORVA_rbusWatchdogFlag;
    }
    void TearDown() override
    {
        MORVA_rbusWatchdogFlag = saved;
        TickTest::TearDown();
    }
    int32_t saved = 0;
};

TEST_F(RemoteBusWatchdog, AHungWriteResetsTheBusWithinTheTickAfterTheLimit)
{
    MORVA_rbusWatchdogFlag = 1;
    morva::test::VirtualClock clock;
    RemoteBus bus;
    ASSERT_TRUE(bus.started);
    ASSERT_TRUE(bus.tx->WatchdogScheduled());
    bus.panel.Reading(false);
    FillLine(bus.panel.Path());

    std::jthread writer([&] { bus.tx->SendData(kBlock.data(), unsigned(kBlock.size())); });
    ASSERT_TRUE(WriteBegun(*bus.tx));
    const long long began = bus.tx->WriteStart();
    const int resetsBefore = tick->RemoteBusResets();
    long long firstReset = 0;
    for (int i = 0; i < 40 && firstReset == 0; ++i) {
        ASSERT_TRUE(tick->Advance(1));
        if (tick->RemoteBusResets() > resetsBefore)
            firstReset = RTXClock::Now() - began;
    }
    EXPECT_GT(firstReset, RemoteBusTransmitter::kWatchdogLimitUs);
    EXPECT_LE(firstReset, RemoteBusTransmitter::kWatchdogLimitUs + RTXClock::kTickMicros);
    EXPECT_EQ(tick->RemoteBusResets() - resetsBefore, 1);
    EXPECT_EQ(bus.tx->WatchdogResets(), 1);

    // The panel reads again: the write ends, and no further reset comes.
    bus.panel.Reading(true);
    writer.join();
    EXPECT_EQ(bus.tx->WriteStart(), 0);
    const int after = tick->RemoteBusResets();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(tick->Advance(1));
    EXPECT_EQ(tick->RemoteBusResets(), after);
}

// Two buses, only the second hung: the first bus's writes go on, and the
// second bus's own watchdog still sees its hang.
TEST_F(RemoteBusWatchdog, EachBusWatchesItsOwnWrites)
{
    MORVA_rbusWatchdogFlag = 1;
    morva::test::VirtualClock clock;
    RemoteBus bus0, bus1;
    ASSERT_TRUE(bus0.started && bus1.started);
    bus1.panel.Reading(false);
    FillLine(bus1.panel.Path());

    std::jthread hung([&] { bus1.tx->SendData(kBlock.data(), unsigned(kBlock.size())); });
    ASSERT_TRUE(WriteBegun(*bus1.tx));
    // Bus 0 writes between every two ticks, each write begun and ended:
    // with one write-start time for both buses these would clear bus 1's.
    const int resetsBefore = tick->RemoteBusResets();
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(bus0.tx->SendData("0123456789", 10), 0);
        ASSERT_TRUE(tick->Advance(1));
    }
    EXPECT_GE(bus1.tx->WatchdogResets(), 1);
    EXPECT_EQ(bus0.tx->WatchdogResets(), 0);
    // Bus 0's writes all ended within their tick: its watchdog was armed
    // and stopped with each and never ran out.
    EXPECT_EQ(bus0.tx->WatchdogChecks(), 0);
    EXPECT_EQ(bus0.tx->Watchdog()->CountDown(), 0);
    EXPECT_EQ(tick->RemoteBusResets() - resetsBefore, bus1.tx->WatchdogResets());
    EXPECT_EQ(bus0.Line(30 * 10).size() >= 300u, true);
    bus1.panel.Reading(true);
    hung.join();
}

TEST_F(RemoteBusWatchdog, WithTheFlagOffTheTimerNeverRuns)
{
    MORVA_rbusWatchdogFlag = 0;
    morva::test::VirtualClock clock;
    RemoteBus bus;
    ASSERT_TRUE(bus.started);
    ASSERT_NE(bus.tx->Watchdog(), nullptr);
    EXPECT_FALSE(bus.tx->WatchdogScheduled());
    bus.panel.Reading(false);
    FillLine(bus.panel.Path());
    std::jthread writer([&] { bus.tx->SendData(kBlock.data(), unsigned(kBlock.size())); });
    ASSERT_TRUE(WriteBegun(*bus.tx));
    const int resetsBefore = tick->RemoteBusResets();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(tick->Advance(1));
    EXPECT_EQ(tick->RemoteBusResets(), resetsBefore);
    EXPECT_EQ(bus.tx->WatchdogResets(), 0);
    bus.panel.Reading(true);
    writer.join();
}

}  // namespace
