/*
 * Tests the serial port layer on dummy ports, which keep what is sent and receive what a test puts
 * in. Most tests call the port tick by hand; the last fixture lets the tick device drive it. The
 * blocking tests share one pattern: a thread starts a wait, the test polls until the port counts
 * that waiter, then hands out ticks and checks when the wait ends. Results start at -99, so an
 * unchanged value shows that the call has not returned. A port must be reset before its waits are
 * served by ticks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RuntimeFixture.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using morva::test::WaitUntil;

namespace {

// The serial layer up with dummy ports everywhere; the port timer is run by
// hand (RTXCommPort::Tick) so every countdown is deterministic.
class CommPortTest : public RuntimeTest {
protected:
    // The runtime comes up before the ports and goes down after them, in TearDown.
    void SetUp() override
    {
        RuntimeTest::SetUp();
        RTXCommPort::Init();
    }
    void TearDown() override
    {
        RTXCommPort::Quit();
        RuntimeTest::TearDown();
    }
    // The number is cast without a check, so tests can also ask for ports that do not exist.
    RTXCommPort *Port(int n, RTXCommPort::BaudRateType rate = RTXCommPort::Baud38400)
    {
        return RTXCommPort::GetPort(RTXCommPort::PortNumType(n), rate, RTXCommPort::Bits8, RTXCommPort::NoParity,
                                    RTXCommPort::OneStopBit);
    }
};

}  // namespace

TEST(CommPortRates, RatesAndClampingSetters)
{
    EXPECT_EQ(RTXCommPort::BitsPerSecond(14), 9600);
    EXPECT_EQ(RTXCommPort::BitsPerSecond(19), 31250);
    EXPECT_EQ(RTXCommPort::BitsPerSecond(25), 38400);
    EXPECT_EQ(RTXCommPort::BitsPerSecond(17), 57600);
    RTXDummyPort port(RTXCommPort::Port0);
    // Each row calls one setter through a member pointer and checks the value it returns. An
    // accepted value comes back unchanged; a refused one gives a fallback, such as 7 for baud rate
    // 20 or 3 for data bits 4.
    struct {
        int (RTXCommPort::*set)(int);
        int in, out;
    } cases[] = {
        {&RTXCommPort::BaudRate, 20, 7},   {&RTXCommPort::BaudRate, 19, 19}, {&RTXCommPort::ParityLevel, 3, 0},
        {&RTXCommPort::ParityLevel, 2, 2}, {&RTXCommPort::StopBits, 2, 0},   {&RTXCommPort::StopBits, 1, 1},
        {&RTXCommPort::DataBits, 4, 3},    {&RTXCommPort::DataBits, 2, 2},   {&RTXCommPort::PortNum, 9, 0},
        {&RTXCommPort::PortNum, -1, 0},    {&RTXCommPort::PortNum, 7, 7},
    };
    for (auto &c : cases)
        EXPECT_EQ((port.*c.set)(c.in), c.out) << c.in;
    // A null port is reported as a failed send.
    EXPECT_EQ(RTXCommPort::SendByteTo(nullptr, 'x', -1), -1);
}

TEST_F(CommPortTest, GetPortOutOfRangeGivesPortZeroAndResetSetsRtsHold)
{
    RTXCommPort *zero = Port(0);
    ASSERT_NE(zero, nullptr);
    // Port 9 is out of range and yields the same object as port 0.
    EXPECT_EQ(Port(9), zero);
    RTXCommPort *four = Port(4, RTXCommPort::Baud38400);
    four->Reset();
    // The hold read after Reset depends on the rate: 2 at 38400 and at 31250, but 39 at the much
    // slower 1200.
    EXPECT_EQ(four->RtsReload(), 2);
    EXPECT_TRUE(four->Enabled());
    RTXCommPort *five = Port(5, RTXCommPort::Baud1200);
    five->Reset();
    EXPECT_EQ(five->RtsReload(), 39);
    RTXCommPort *six = Port(6, RTXCommPort::Baud31250);
    six->Reset();
    EXPECT_EQ(six->RtsReload(), 2);
}

TEST_F(CommPortTest, ReceiveWaitsCountInPortTicks)
{
    RTXCommPort *port = Port(1);
    port->Reset();
    EXPECT_EQ(port->Receive(-1), 0);  // poll on empty: at once

    std::atomic<int> result{-99};
    std::thread receiver([&] { result = port->Receive(3); });
    // Ticks given before the receiver is counted would not shorten its wait, and the count of
    // three would be off.
    ASSERT_TRUE(WaitUntil([&] { return port->RecvWaiting() == 1; }));
    RTXCommPort::Tick();
    RTXCommPort::Tick();
    // Gives a receiver released too early the time to store its result, so the next check can
    // catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(result.load(), -99);  // still waiting after two ticks
    RTXCommPort::Tick();
    receiver.join();
    // A time-out returns 0, the same value as a poll on an empty port.
    EXPECT_EQ(result.load(), 0);

    // Data arriving while a receiver waits is handed over on the next tick.
    std::thread waiter([&] { result = port->Receive(0); });
    ASSERT_TRUE(WaitUntil([&] { return port->RecvWaiting() == 1; }));
    // The upper byte must come back too: Receive returns the whole 16-bit value, not just 0x41.
    static_cast<RTXDummyPort *>(port)->ReceiverAdd(0x0141);
    RTXCommPort::Tick();
    waiter.join();
    EXPECT_EQ(result.load(), 0x0141);
}

TEST_F(CommPortTest, NeverResetPortIsNotServedUntilWokenUp)
{
    RTXCommPort *port = Port(2);
    std::atomic<int> result{-99};
    std::thread receiver([&] { result = port->Receive(2); });
    ASSERT_TRUE(WaitUntil([&] { return port->RecvWaiting() == 1; }));
    // Five ticks exceed the time-out of two, yet the wait goes on because this port was never
    // reset.
    for (int i = 0; i < 5; ++i)
        RTXCommPort::Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(result.load(), -99);
    // WakeUp serves the port without a reset, and the overdue receiver then ends with 0.
    EXPECT_EQ(port->WakeUp(), 0);
    receiver.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(CommPortTest, DummyPortFillsAndRefusesBlocksThatDoNotFit)
{
    RTXCommPort *port = Port(3);
    port->Reset();
    // Single bytes fill the transmitter to 1024, and the next one is refused.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(port->SendByte((unsigned char)i, -1), 0) << i;
    EXPECT_EQ(port->SendByte(0, -1), -1);

    RTXCommPort *other = Port(0);
    other->Reset();
    unsigned char block[1024] = {};
    ASSERT_EQ(other->SendData(block, 950, -1), 0);
    // 950 + 100 is 1050, more than the buffer holds, and the block is refused as a whole.
    EXPECT_EQ(other->SendData(block, 100, -1), -1);
    // Nothing of the refused block was queued: 950 + 73 still fits.
    EXPECT_FALSE(other->TransmitterCantHold(73));
    // 950 + 74 is 1024, which already counts as too much for a block, though single bytes can fill
    // the buffer that far.
    EXPECT_TRUE(other->TransmitterCantHold(74));
}

TEST_F(CommPortTest, SecondSenderOnFullTransmitterIsToldItFailed)
{
    RTXCommPort *port = Port(1);
    port->Reset();
    for (int i = 0; i < 1024; ++i)
        port->SendByte('a', -1);
    std::atomic<int> first{-99};
    std::thread sender([&] { first = port->SendByte('b', 2); });
    // Makes sure the thread is the waiting sender, so the call below is the second one.
    ASSERT_TRUE(WaitUntil([&] { return port->SendWaiting() == 1; }));
    // A second sender while the first waits: not queued, and not "success".
    EXPECT_EQ(port->SendByte('c', 5), -1);
    // Two ticks use up the first sender's time-out.
    RTXCommPort::Tick();
    RTXCommPort::Tick();
    sender.join();
    EXPECT_EQ(first.load(), -1);  // nothing drains a dummy port: timed out
}

TEST_F(CommPortTest, ReceiveCapturePrintsLinesOf23Bytes)
{
    morva::test::LogCapture log;
    auto *port = static_cast<RTXDummyPort *>(Port(1));
    port->Reset();
    port->DebugMode(4);
    // 24 values are one more than a printed line holds. Bit 8 is set in each of them to show that
    // Receive returns it while the capture prints the low byte alone.
    for (int i = 0; i < 24; ++i)
        port->ReceiverAdd(uint16_t(0x100 | i));
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(port->Receive(-1), 0x100 | i);
    std::string text = log.Text();
    EXPECT_NE(text.find("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 \n"), std::string::npos)
        << text;
    // The 24th byte is held back until its line fills up or a receive finds nothing.
    EXPECT_EQ(text.find("17 "), std::string::npos);
    EXPECT_EQ(port->Receive(-1), 0);  // nothing: the kept byte is printed
    EXPECT_NE(log.Text().find("17 \n"), std::string::npos);
}

TEST_F(CommPortTest, FlushAndBreak)
{
    morva::test::LogCapture log;
    RTXCommPort *port = Port(2);
    port->Reset();
    EXPECT_EQ(port->Flush(0), 0);  // empty: at once
    EXPECT_EQ(port->Break(100), 0);
    EXPECT_EQ(log.Count("COM2: Sending BREAK..."), 1);
    EXPECT_EQ(log.Count("COM2: BREAK sent."), 1);
    port->SendByte('x', -1);
    // The byte just sent stays queued, so a flush that may not wait fails.
    EXPECT_EQ(port->Flush(-1), -1);  // never drains, no wait
    std::atomic<int> r{-99};
    std::thread flusher([&] { r = port->Flush(1); });
    ASSERT_TRUE(WaitUntil([&] { return port->FlushWaiting() == 1; }));
    RTXCommPort::Tick();
    flusher.join();
    // With a time-out of one tick, a single tick ends the flush as failed.
    EXPECT_EQ(r.load(), -1);
}

#include "rtx/TickFixture.h"

namespace {
// The same set-up on the tick fixture: the port timer runs from the ticks a test hands out,
// without calls to RTXCommPort::Tick.
class CommPortTimerTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        RTXCommPort::Init();
    }
    void TearDown() override
    {
        RTXCommPort::Quit();
        TickTest::TearDown();
    }
};
}  // namespace

TEST_F(CommPortTimerTest, PortTimerServesWaitsOnTheTick)
{
    RTXCommPort *port = RTXCommPort::GetPort(RTXCommPort::Port2, RTXCommPort::Baud38400, RTXCommPort::Bits8,
                                             RTXCommPort::NoParity, RTXCommPort::OneStopBit);
    port->Reset();
    std::atomic<int> result{-99};
    std::thread receiver([&] { result = port->Receive(3); });
    ASSERT_TRUE(WaitUntil([&] { return port->RecvWaiting() == 1; }));
    // Two of three ticks leave the receiver waiting; the one handed out below ends the wait.
    ASSERT_TRUE(tick->Advance(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(result.load(), -99);
    ASSERT_TRUE(tick->Advance(1));
    receiver.join();
    EXPECT_EQ(result.load(), 0);
}

// The port timer runs only at the ticks a wait needs: each time-out runs out
// on its own tick whatever else waits, and a receiver waiting without limit
// leaves nothing for the timer task to wake for.
TEST_F(CommPortTimerTest, TimeOutsRunOutOnTheirOwnTicksAndAnEndlessWaitNeedsNoTick)
{
    auto port = [](int n) {
        RTXCommPort *p = RTXCommPort::GetPort(RTXCommPort::PortNumType(n), RTXCommPort::Baud38400, RTXCommPort::Bits8,
                                              RTXCommPort::NoParity, RTXCommPort::OneStopBit);
        // Without the reset the time-outs would not be served.
        p->Reset();
        return p;
    };
    RTXCommPort *endless = port(1), *slow = port(2), *quick = port(3);
    ASSERT_TRUE(tick->Advance(1));  // the port timer's first look at the ports
    std::atomic<int> endlessResult{-99}, slowResult{-99}, quickResult{-99};
    std::thread endlessWaiter([&] { endlessResult = endless->Receive(0); });
    std::thread slowWaiter([&] { slowResult = slow->Receive(10); });
    ASSERT_TRUE(WaitUntil([&] { return endless->RecvWaiting() == 1 && slow->RecvWaiting() == 1; }));
    // The slow receiver has 6 of its 10 ticks left when the quick one starts with 3.
    ASSERT_TRUE(tick->Advance(4));
    std::thread quickWaiter([&] { quickResult = quick->Receive(3); });
    ASSERT_TRUE(WaitUntil([&] { return quick->RecvWaiting() == 1; }));

    // (ticks to hand out, receivers done after them)
    const struct {
        int ticks;
        bool quickDone, slowDone;
    } steps[] = {{2, false, false}, {1, true, false}, {2, true, false}, {1, true, true}};
    // After 2 ticks quick has 1 left and slow 4; 1 more ends quick; after 2 more slow has 1 left,
    // and the last one ends it, 10 ticks after it began.
    for (const auto &step : steps) {
        ASSERT_TRUE(tick->Advance(step.ticks));
        // Joining makes sure the result is stored before it is read. The flag stays true in later
        // steps, and joinable prevents a second join.
        if (step.quickDone && quickWaiter.joinable())
            quickWaiter.join();
        if (step.slowDone && slowWaiter.joinable())
            slowWaiter.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Compares both ways: a receiver that ends too early fails as well as one that ends late.
        EXPECT_EQ(quickResult.load() == 0, step.quickDone) << "after " << step.ticks;
        EXPECT_EQ(slowResult.load() == 0, step.slowDone) << "after " << step.ticks;
    }

    // Only the endless receiver waits: no timer is due, so the timer task
    // sleeps until something asks for it.
    EXPECT_EQ(endless->RecvWaiting(), 1);
    // Zero means that no expiry is pending.
    EXPECT_EQ(RTXTimer::TicksToNextExpiry(uint32_t(tick->TicksPassed())), 0u);
    // Data that arrives is taken on the card's word, without a tick.
    static_cast<RTXDummyPort *>(endless)->ReceiverAdd(0x0142);
    // The argument is the number of the endless receiver's port. No tick follows, so this call
    // alone must release the thread joined below.
    RTXCommPort::ReceiveInterrupt(1);
    endlessWaiter.join();
    EXPECT_EQ(endlessResult.load(), 0x0142);
}
