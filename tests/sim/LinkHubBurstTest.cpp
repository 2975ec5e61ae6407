// A run of bytes one unit's UART sends back to back crosses the link hub
// as one burst: in one process, and between processes over the hub's
// sockets. The sending UART's line thread is stalled in the middle of the
// run, as a loaded host deschedules it: the far end must see nothing of the
// run until it is all there, never a part of it followed by a gap (a gap
// longer than the link receiver's inter-byte limit drops the frame).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/LinkHub.h"
#include "sim/SyncCardUart.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto kWait = std::chrono::seconds(10);  // a bound against a hang, not a measure

// A frame-sized pattern, more than a FIFO's worth so the card refills the
// transmitter during the run.
Bytes Pattern(int n)
{
    Bytes out;
    for (int i = 0; i < n; ++i)
        out.push_back(uint8_t(0xA5 ^ (i * 37)));
    return out;
}

// Holds the sending line thread after its `at`th byte until released.
class Stall {
public:
    explicit Stall(int at) : at(at) {}
    void Hook(int sofar)
    {
        if (sofar != at)
            return;
        std::unique_lock<std::mutex> lock(m);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [this] { return released; });
    }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, kWait, [this] { return reached; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(m);
        released = true;
        cv.notify_all();
    }

private:
    const int at;
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, released = false;
};

// What a receiving UART's card took, checked the first time it took
// anything: the receive queue's words then.
class FirstReceipt {
public:
    explicit FirstReceipt(sim::SyncCardUart &uart) : uart(uart)
    {
        uart.SetReceiveInterrupt([this] {
            std::lock_guard<std::mutex> hold(m);
            raised = true;
            cv.notify_all();
        });
    }
    ~FirstReceipt() { uart.SetReceiveInterrupt({}); }
    bool Raised()
    {
        std::lock_guard<std::mutex> hold(m);
        return raised;
    }
    // Waits for the card's first receive interrupt, then takes every word
    // of the receive queue.
    Bytes Take()
    {
        {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, kWait, [this] { return raised; }))
                return {};
        }
        Bytes out;
        const int n = uart.ReceiveCount();
        for (int i = 0; i < n; ++i) {
            const uint16_t w = uart.QueueGet(0);
            EXPECT_EQ(w >> 8, 1) << "word " << i << " carries a line error: " << std::hex << w;
            out.push_back(uint8_t(w));
        }
        return out;
    }

private:
    sim::SyncCardUart &uart;
    std::mutex m;
    std::condition_variable cv;
    bool raised = false;
};

// Every burst a plain endpoint received.
struct Bursts {
    std::mutex m;
    std::vector<Bytes> seen;
    void Add(const uint8_t *b, int n)
    {
        std::lock_guard<std::mutex> hold(m);
        seen.emplace_back(b, b + n);
    }
    std::vector<Bytes> Get()
    {
        std::lock_guard<std::mutex> hold(m);
        return seen;
    }
};

void Start(sim::SyncCardUart &uart) { uart.StartBuffered(38400); }

TEST(LinkHubBurstTest, AStalledSenderStillDeliversItsRunWholeToEveryOtherEndpoint)
{
    sim::LinkHub hub;
    sim::SyncCardUart sender, receiver;
    Start(sender);
    Start(receiver);
    Bursts plain;
    hub.JoinUart(sender);
    hub.JoinUart(receiver);
    hub.JoinBurst([&](const uint8_t *b, int n) { plain.Add(b, n); });
    FirstReceipt got(receiver);
    Stall stall(7);
    sender.SetShiftHook([&](int sofar) { stall.Hook(sofar); });

    const Bytes frame = Pattern(40);
    ASSERT_TRUE(sender.SendBlock(frame.data(), int(frame.size()), -1));
    ASSERT_TRUE(stall.WaitReached());
    // Seven bytes have left the transmitter; none may have reached anyone.
    EXPECT_TRUE(plain.Get().empty());
    EXPECT_FALSE(got.Raised());
    EXPECT_EQ(receiver.ReceiveCount(), 0);
    stall.Release();

    EXPECT_EQ(got.Take(), frame);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return !plain.Get().empty(); }, kWait));
    EXPECT_EQ(plain.Get(), std::vector<Bytes>{frame});
    EXPECT_EQ(hub.BytesCarried(), long(frame.size()));
    sender.SetShiftHook({});
}

TEST(LinkHubBurstTest, ARunCrossesTheHubsSocketsWholeAndTwoRunsKeepTheirOrder)
{
    morva::test::TempDir home("linkburst");
    const std::string path = home.Path() + "/hub.sock";
    sim::LinkHub hub;
    std::string error;
    ASSERT_TRUE(hub.Listen(path, &error)) << error;
    sim::SyncCardUart sender, receiver;
    Start(sender);
    Start(receiver);
    sim::LinkHubClient from, to;
    ASSERT_TRUE(from.BridgeUart(sender, path, &error)) << error;
    ASSERT_TRUE(to.BridgeUart(receiver, path, &error)) << error;
    // Both clients are endpoints once the hub has accepted them.
    ASSERT_TRUE(morva::test::WaitUntil([&] { return hub.Endpoints() == 2; }, kWait));

    FirstReceipt got(receiver);
    Stall stall(30);
    sender.SetShiftHook([&](int sofar) { stall.Hook(sofar); });
    const Bytes frame = Pattern(200);
    ASSERT_TRUE(sender.SendBlock(frame.data(), int(frame.size()), -1));
    ASSERT_TRUE(stall.WaitReached());
    EXPECT_FALSE(got.Raised());
    stall.Release();
    EXPECT_EQ(got.Take(), frame);
    sender.SetShiftHook({});

    // Two runs queued one after the other arrive in their order.
    const Bytes a = Pattern(20), b = Bytes(12, 0x3C);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    FirstReceipt next(receiver);
    ASSERT_TRUE(sender.SendBlock(a.data(), int(a.size()), -1));
    ASSERT_TRUE(sender.SendBlock(b.data(), int(b.size()), -1));
    Bytes seen = next.Take();
    ASSERT_TRUE(morva::test::WaitUntil([&] { return receiver.ReceiveCount() + int(seen.size()) >= 32; }, kWait));
    while (receiver.ReceiveCount() > 0)
        seen.push_back(uint8_t(receiver.QueueGet(0)));
    EXPECT_EQ(seen, both);
}

}  // namespace
