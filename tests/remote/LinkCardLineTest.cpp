// The link's receiver and transmitter on the sync card's first UART
// (runtime port 4), as the running unit has them, with faults injected on
// the simulated card's line: a damaged or lost byte of a master's poll is
// counted by its kind, the slave does not answer the broken frame, and the
// next clean poll is answered again, after a pause (the receive time-out)
// or straight on (the rephaser).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LinkFixture.h"
#include "audio/RTXUart.h"
#include "audio/SyncCardFixture.h"
#include "platform/Clock.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizReceiver.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTimer.h"
#include "sim/SyncCardUart.h"
#include "sim/TickDevice.h"
#include "support/LogCapture.h"

namespace {

using linktest::Bytes;
using sim::SyncCardUart;
constexpr int kLinkUart = 0;  // runtime port 4
constexpr int kSlaveID = 3;

class LinkCardLine : public synctest::SyncCardPorts {
protected:
    void SetUp() override
    {
        SyncCardPorts::SetUp();
        // The receiver's error window runs on runtime ticks: the test hands
        // them out, so that a window closes only when the test moves it on,
        // never because the host held the test back.
        tick = sim::TickDevice::Shared();
        tick->SetManual(true);
        port = OpenPort(RTXCommPort::Port4, RTXCommPort::Baud38400);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(tick->WaitForReader());
        SyncCardUart::Uart(kLinkUart).SetPeer([this](uint8_t b) {
            std::lock_guard<std::mutex> hold(farMutex);
            far.push_back(b);
        });
        link = std::make_unique<RovazUriz>();
        link->OpenQueues();
        link->LinkFlag(true);
        link->SlaveModeFlag(true);
        link->GrantedID(kSlaveID);
        link->ConfiguredID(kSlaveID);
        tx = std::make_unique<RovazUrizTransmitter>(port);
        tx->OpenQueue();
        rx = std::make_unique<RovazUrizReceiver>(port);
    }
    void TearDown() override
    {
        SyncCardUart::Uart(kLinkUart).SetPeer(nullptr);
        rx.reset();
        tx.reset();
        link.reset();
        SyncCardPorts::TearDown();
        if (tick)
            tick->SetManual(false);
    }
    static Bytes Poll(uint8_t sequence) { return linktest::RawFrame(kSlaveID, 9, {sequence, 0}); }
    // The far end sends the frames, byte `bad` of the first (if any) hit by
    // the injected fault; the receiver takes every word the card delivers
    // (`words` of them) and the transmitter sends what the slave queued.
    // The sequence bytes of the status replies that reach the far end.
    std::vector<int> Exchange(const std::vector<Bytes> &frames, int words, int bad = -1, uint16_t fault = 0)
    {
        SyncCardUart &uart = SyncCardUart::Uart(kLinkUart);
        int sent = 0;
        for (const Bytes &f : frames)
            for (uint8_t b : f) {
                if (sent++ == bad)
                    uart.InjectErrors(1, fault);
                uart.PeerSend(b);
            }
        const int64_t end = platform::MonotonicMicros() + 3'000'000;
        int got = 0;
        while (got < words && platform::MonotonicMicros() < end) {
            if (int word = port->Receive(-1)) {
                rx->OnWord(word);
                ++got;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        EXPECT_EQ(got, words);
        EXPECT_EQ(port->Receive(-1), 0) << "no more words than expected";
        // The error window closes on the clock the sends below move.
        for (int k = 0; k < ErrorTimer::kKinds; ++k)
            seen[k] = rx->Errors().Count(k);
        int replies = 0;
        while (tx->QueuedCount() > 0) {
            tx->RunOne(-1);
            ++replies;
        }
        return Replies(replies);
    }
    // Waits for `n` whole frames at the far end and reads their sequence bytes.
    std::vector<int> Replies(int n)
    {
        const int64_t end = platform::MonotonicMicros() + 3'000'000;
        std::vector<int> out;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(farMutex);
                out.clear();
                size_t at = 0;
                while (at + 3 <= far.size() && at + far[at + 2] + 2 <= far.size()) {
                    linkcodec::Message m;
                    EXPECT_EQ(linkcodec::Decode(&far[at], int(far[at + 2]) + 2, &m), err::NoError);
                    EXPECT_EQ(m.command, 10);
                    EXPECT_EQ(m.value[1], kSlaveID);
                    out.push_back(int(m.value[0]));
                    at += far[at + 2] + 2;
                }
                if (int(out.size()) >= n || platform::MonotonicMicros() > end) {
                    far.erase(far.begin(), far.begin() + long(at));
                    return out;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Lets the error window a former fault opened run out (the counts are
    // then cleared), so that the next fault is counted in a window of its
    // own, which nothing before the sends can close.
    void CloseErrorWindow()
    {
        auto open = [this] {
            for (int k = 0; k < ErrorTimer::kKinds; ++k)
                if (rx->Errors().Count(k))
                    return true;
            return rx->Errors().Running() != 0;
        };
        for (int ticks = 0; open() && ticks <= ErrorTimer::kWindowTicks; ++ticks)
            ASSERT_TRUE(tick->Advance(1));
        ASSERT_FALSE(open());
    }
    // The error counts as the last exchange's words left them.
    int Count(int kind) const { return seen[kind]; }
    int seen[ErrorTimer::kKinds] = {};

    std::shared_ptr<sim::TickDevice> tick;
    RTXCommPort *port = nullptr;
    std::unique_ptr<RovazUriz> link;
    std::unique_ptr<RovazUrizTransmitter> tx;
    std::unique_ptr<RovazUrizReceiver> rx;
    std::mutex farMutex;
    std::vector<uint8_t> far;
};

// Each fault on the sequence byte of a poll: counted as what it is (an
// overrun as a late interrupt, a lost byte not at all), the broken poll
// gets no answer, and after the receive time-out the next poll does.
TEST_F(LinkCardLine, AFaultyByteIsCountedByKindAndThePollAfterThePauseIsAnswered)
{
    const struct {
        const char *name;
        uint16_t fault;
        int kind;   // -1: nothing counted
        int words;  // the damaged poll's words
    } rows[] = {{"parity", SyncCardUart::kParityError, ErrorTimer::Parity, 6},
                {"framing", SyncCardUart::kFramingError, ErrorTimer::Framing, 6},
                {"overrun", SyncCardUart::kOverrun, ErrorTimer::SlowISR, 6},
                {"dropped", SyncCardUart::kDropped, -1, 5}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        CloseErrorWindow();
        const long taken = rx->PacketsTaken();
        EXPECT_TRUE(Exchange({Poll(0x41)}, r.words, 3, r.fault).empty()) << "a broken poll is not answered";
        EXPECT_EQ(rx->PacketsTaken(), taken);
        for (int k = ErrorTimer::SlowISR; k <= ErrorTimer::Framing; ++k)
            EXPECT_EQ(Count(k), k == r.kind ? 1 : 0) << "kind " << k;
        rx->OnTimeout();  // five ticks of silence end the partial frame
        EXPECT_EQ(Exchange({Poll(0x42)}, 6), std::vector<int>{0x42});
    }
}

// Without a pause the rephaser finds the frames again: a poll whose
// length byte is damaged is followed straight on by clean polls, and the
// slave answers again within them.
TEST_F(LinkCardLine, TheRephaserFindsTheFramesAgainWithoutAPause)
{
    std::vector<Bytes> polls;
    for (uint8_t s = 1; s <= 6; ++s)
        polls.push_back(Poll(s));
    const std::vector<int> answered = Exchange(polls, 6 * 6, 2, SyncCardUart::kParityError);
    ASSERT_FALSE(answered.empty()) << "the slave answers again";
    EXPECT_NE(answered.front(), 1) << "not the damaged poll";
    EXPECT_EQ(answered.back(), 6) << "the last poll is answered";
    EXPECT_EQ(Count(ErrorTimer::Parity), 1);
    EXPECT_GE(rx->Rephased(), 1);
}

// On the master: a slave's answer that loses a byte on the line leaves
// the poll unanswered; the transmitter repolls a tenth of a second later
// and the clean answer to the repoll keeps the slave.
TEST_F(LinkCardLine, AnAnswerLostOnTheLineIsRepolledAndTheSlaveStays)
{
    link->SlaveModeFlag(false);
    link->SoloMode(false, 1);
    link->IsPolling(true);
    link->SlaveActive(kSlaveID, true);
    link->FindLowestActiveSlave();
    morva::test::LogCapture log;
    const Bytes status = linktest::Frame(linktest::Status(kSlaveID, 1, 1));
    auto pollsSeen = [this](int n) {
        const int64_t end = platform::MonotonicMicros() + 3'000'000;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(farMutex);
                if (far.size() >= size_t(6 * n) || platform::MonotonicMicros() > end) {
                    const bool whole = far.size() == size_t(6 * n);
                    for (size_t at = 0; whole && at < far.size(); at += 6)
                        EXPECT_EQ(far[at + 1], 9) << "a poll";
                    far.clear();
                    return whole;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    tx->Step(nullptr);
    ASSERT_TRUE(pollsSeen(1));
    ASSERT_EQ(tx->WaitingForAckFlag(), 1);
    EXPECT_TRUE(Exchange({status}, int(status.size()) - 1, 4, SyncCardUart::kDropped).empty());
    rx->OnTimeout();
    EXPECT_EQ(tx->WaitingForAckFlag(), 1) << "the broken answer is not taken";

    RTXClock::Advance(110'000);
    tx->Step(nullptr);
    ASSERT_TRUE(pollsSeen(1)) << "repolled";
    EXPECT_EQ(log.Count("Repolling slave 03, attempt #1"), 1);
    Exchange({status}, int(status.size()));
    EXPECT_EQ(tx->WaitingForAckFlag(), 0);
    EXPECT_TRUE(link->SlaveActive(kSlaveID));
    EXPECT_EQ(log.Count("Lost comm"), 0);
}

}  // namespace
