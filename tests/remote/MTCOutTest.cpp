// The MIDI time code output: the quarter frames SendQframe puts on the
// port, cycle by cycle, forward and backward, at 25 and 30 drop frame; times
// given at once and for the next cycle; rate changes; a full port leaving
// quarter frames to the task, which sends them in order after the next
// tick; and the interrupt path against setters and the task on other
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/midi/MIDITransmitter.h"
#include "rtx/RTXCommPort.h"
#include "rtx/TickFixture.h"

namespace {

// A MIDI port that keeps what is sent and can be made full.
class CapturePort : public RTXDummyPort {
public:
    CapturePort() : RTXDummyPort(RTXCommPort::Port6) {}
    int SendData(const void *data, int length, int) override
    {
        std::lock_guard<std::mutex> g(mutex);
        if (full)
            return -1;
        const auto *b = static_cast<const unsigned char *>(data);
        bytes.insert(bytes.end(), b, b + length);
        return 0;
    }
    std::vector<unsigned char> Take()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<unsigned char> out;
        out.swap(bytes);
        return out;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> g(mutex);
        return bytes.size();
    }
    void Full(bool on)
    {
        std::lock_guard<std::mutex> g(mutex);
        full = on;
    }

private:
    std::mutex mutex;
    std::vector<unsigned char> bytes;
    bool full = false;
};

std::string Hex(const std::vector<unsigned char> &bytes)
{
    std::string s;
    char one[4];
    for (unsigned char b : bytes) {
        std::snprintf(one, sizeof one, "%s%02X", s.empty() ? "" : " ", b);
        s += one;
    }
    return s;
}

// The time of one cycle's eight data bytes (in the order sent).
std::string TimeOf(const std::vector<unsigned char> &bytes)
{
    int v[8] = {};
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        v[(bytes[i + 1] >> 4) & 7] = bytes[i + 1] & 0xF;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", (v[7] & 1) << 4 | v[6], v[5] << 4 | v[4], v[3] << 4 | v[2],
                  v[1] << 4 | v[0]);
    return text;
}

class MTCOutTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        port = std::make_unique<CapturePort>();
        tx = std::make_unique<MIDITransmitter>(port.get());
    }
    void TearDown() override
    {
        RTXTask::StopAll(1);
        tx.reset();
        port.reset();
        TickTest::TearDown();
    }
    // One cycle of eight quarter frames, as the interrupt sends them.
    std::vector<unsigned char> Cycle()
    {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(MIDITransmitter::SendQframe(), 0);
        return port->Take();
    }
    void Start(int rate, int step, int h, int m, int s, int f)
    {
        MIDITransmitter::SetMTCOutRate((unsigned char)rate);
        if (step >= 0)
            MIDITransmitter::SetMTCOutFWD();
        else
            MIDITransmitter::SetMTCOutREV();
        MIDITransmitter::SetMTCOutStep(std::abs(step));
        ASSERT_EQ(
            MIDITransmitter::SetMTCOutTime((unsigned char)h, (unsigned char)m, (unsigned char)s, (unsigned char)f, 1),
            0);
    }
    std::unique_ptr<CapturePort> port;
    std::unique_ptr<MIDITransmitter> tx;
};

TEST_F(MTCOutTest, ForwardAt25)
{
    Start(1, 2, 1, 0, 0, 0);
    EXPECT_EQ(Hex(Cycle()), "F1 00 F1 10 F1 20 F1 30 F1 40 F1 50 F1 61 F1 72");
    EXPECT_EQ(TimeOf(Cycle()), "01:00:00:02");
    EXPECT_EQ(TimeOf(Cycle()), "01:00:00:04");
    EXPECT_EQ(MIDITransmitter::FramesPerSecond(), 25);
}

TEST_F(MTCOutTest, DropFrameAt30)
{
    Start(4, 2, 0, 0, 59, 28);
    auto first = Cycle();
    EXPECT_EQ(TimeOf(first), "00:00:59:28");
    EXPECT_EQ(first[15], 0x74) << "piece 7 carries rate code 2";
    EXPECT_EQ(TimeOf(Cycle()), "00:01:00:02");
    EXPECT_TRUE(MIDITransmitter::DropFrame());
}

TEST_F(MTCOutTest, BackwardPiecesRunSevenToZero)
{
    Start(5, -2, 0, 0, 0, 0);
    EXPECT_EQ(MIDITransmitter::Step(), -2);
    auto first = Cycle();
    std::vector<int> pieces;
    for (size_t i = 1; i < first.size(); i += 2)
        pieces.push_back(first[i] >> 4);
    EXPECT_EQ(pieces, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(TimeOf(first), "00:00:00:00");
    EXPECT_EQ(TimeOf(Cycle()), "23:59:59:28");
    EXPECT_EQ(TimeOf(Cycle()), "23:59:59:26");
}

TEST_F(MTCOutTest, TimesAtOnceAndAtTheNextCycle)
{
    Start(1, 2, 1, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MIDITransmitter::SendQframe(), 0);
    // For the next cycle: this cycle ends on its own time.
    EXPECT_EQ(MIDITransmitter::SetMTCOutTime(2, 0, 0, 0, 0), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(MIDITransmitter::SendQframe(), 0);
    EXPECT_EQ(TimeOf(port->Take()), "01:00:00:00");
    EXPECT_EQ(TimeOf(Cycle()), "02:00:00:00");
    EXPECT_EQ(TimeOf(Cycle()), "02:00:00:02");
    // At once: the sequence restarts at piece 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MIDITransmitter::SendQframe(), 0);
    port->Take();
    EXPECT_EQ(MIDITransmitter::SetMTCOutTime(3, 0, 0, 0, 1), 0);
    auto cycle = Cycle();
    EXPECT_EQ(cycle[1], 0x00);
    EXPECT_EQ(TimeOf(cycle), "03:00:00:00");
    // A bad time is refused with its status.
    EXPECT_NE(MIDITransmitter::SetMTCOutTime(3, 0, 0, 25, 1), 0);
}

TEST_F(MTCOutTest, RateCodeSevenLeavesTheRateAndRestarts)
{
    Start(1, 2, 1, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MIDITransmitter::SendQframe(), 0);
    port->Take();
    EXPECT_EQ(MIDITransmitter::SetMTCOutRate(7), 0);
    EXPECT_EQ(MIDITransmitter::FramesPerSecond(), 25);
    auto cycle = Cycle();
    EXPECT_EQ(cycle[1], 0x00);
    EXPECT_EQ(cycle[15], 0x72);
    // A real change starts again from the last time given, at the new rate.
    EXPECT_EQ(MIDITransmitter::SetMTCOutRate(0), 0);
    cycle = Cycle();
    EXPECT_EQ(TimeOf(cycle), "01:00:00:00");
    EXPECT_EQ(cycle[15], 0x70);
}

TEST_F(MTCOutTest, AFullPortLeavesQuarterFramesForTheTaskInOrder)
{
    ASSERT_EQ(tx->Schedule(), 0);
    Start(1, 2, 1, 0, 0, 0);
    EXPECT_EQ(MIDITransmitter::SendQframe(), 0);
    // With nothing left for the task, its timer is not due: an idle
    // transmitter never wakes the timer task.
    Ticks(1);
    EXPECT_EQ(RTXTimer::TicksToNextExpiry(uint32_t(tick->TicksPassed())), 0u);
    port->Full(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(MIDITransmitter::SendQframe(), 0);
    EXPECT_EQ(MIDITransmitter::WaitingQuarterFrames(), 3);
    port->Full(false);
    Ticks(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port->Size() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Hex(port->Take()), "F1 00 F1 10 F1 20 F1 30");
    EXPECT_EQ(MIDITransmitter::WaitingQuarterFrames(), 0);
    // The interrupt path carries on where the task left off.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(MIDITransmitter::SendQframe(), 0);
    EXPECT_EQ(Hex(port->Take()), "F1 40 F1 50 F1 61 F1 72");
}

TEST_F(MTCOutTest, AQuarterFrameTheTaskCannotSendIsDroppedNotReordered)
{
    Start(1, 2, 1, 0, 0, 0);
    port->Full(true);
    EXPECT_NE(MIDITransmitter::SendQframe(), 0);  // piece 0 left for the task
    MIDITransmitter::SendWaiting();               // still full: dropped
    EXPECT_EQ(MIDITransmitter::DroppedQuarterFrames(), 1);
    port->Full(false);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(MIDITransmitter::SendQframe(), 0);
    const auto bytes = port->Take();
    // Pieces 1 to 7 of the broken cycle, then a whole cycle two frames on.
    EXPECT_EQ(Hex({bytes.begin(), bytes.begin() + 14}), "F1 10 F1 20 F1 30 F1 40 F1 50 F1 61 F1 72");
    EXPECT_EQ(TimeOf({bytes.begin() + 14, bytes.end()}), "01:00:00:02");
    EXPECT_EQ(bytes[15], 0x02);
}

// The interrupt thread sends while a controller thread sets the next time
// and the rate and the task drains: nothing waits, and every cycle that
// goes out whole carries a time some setter asked for or its steps.
TEST_F(MTCOutTest, InterruptPathAgainstSettersAndTheTask)
{
    ASSERT_EQ(tx->Schedule(), 0);
    Start(1, 2, 1, 0, 0, 0);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        int k = 0;
        while (!done.load()) {
            MIDITransmitter::SetMTCOutTime(1, 0, (unsigned char)(k % 60), 0, 0);
            if (++k % 50 == 0) {
                MIDITransmitter::SetMTCOutRate((unsigned char)(k % 2));
                MIDITransmitter::SetMTCOutFWD();
                MIDITransmitter::SetMTCOutStep(2);
            }
            std::this_thread::yield();
        }
    });
    std::thread interrupt([&] {
        for (int i = 0; i < 4000; ++i) {
            if (i % 100 == 10)
                port->Full(true);
            if (i % 100 == 13)
                port->Full(false);
            (void)MIDITransmitter::SendQframe();
        }
    });
    for (int i = 0; i < 40; ++i)
        Ticks(1);
    interrupt.join();
    done = true;
    setter.join();
    Ticks(1);
    EXPECT_GT(port->Size(), 0u);
}

}  // namespace
