#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/RTX16550Port.h"
#include "audio/RTXUart.h"
#include "platform/Clock.h"
#include "rtx/RuntimeFixture.h"
#include "sim/SyncCardUart.h"
#include "support/Process.h"

namespace {

class SyncCardPortTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        RTXCommPort::Init();
        InstallSyncCardPorts(1);
    }
    void TearDown() override
    {
        for (int i = 0; i < sim::SyncCardUart::kUarts; ++i) {
            sim::SyncCardUart::Uart(i).CloseBridge();
            sim::SyncCardUart::Uart(i).SetPeer(nullptr);
        }
        RTXCommPort::Quit();
        RuntimeTest::TearDown();
    }
    RTXCommPort *Port(int n, RTXCommPort::BaudRateType rate, RTXCommPort::ParityType parity = RTXCommPort::NoParity)
    {
        return RTXCommPort::GetPort(RTXCommPort::PortNumType(n), rate, RTXCommPort::Bits8, parity,
                                    RTXCommPort::OneStopBit);
    }
    // Polls the port until a word arrives (the line runs in real time).
    int ReceiveWithin(RTXCommPort *port, int ms = 2000)
    {
        int64_t end = platform::MonotonicMicros() + ms * 1000;
        while (platform::MonotonicMicros() < end) {
            if (int w = port->Receive(-1))
                return w;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return 0;
    }
};

}  // namespace

TEST_F(SyncCardPortTest, CardPortsSitOnFourToSeven)
{
    EXPECT_TRUE(RTXUART_Initialised());
    EXPECT_NE(dynamic_cast<RTX16550Port *>(Port(4, RTXCommPort::Baud38400)), nullptr);
    EXPECT_NE(dynamic_cast<RTX16550Port *>(Port(7, RTXCommPort::Baud38400)), nullptr);
    EXPECT_NE(dynamic_cast<RTXDummyPort *>(Port(3, RTXCommPort::Baud38400)), nullptr);
    EXPECT_EQ(RTXCommPort::Test(RTXCommPort::Port4), 3);
}

TEST_F(SyncCardPortTest, LoopBackReturnsWhatWasSent)
{
    RTXCommPort *port = Port(5, RTXCommPort::Baud115200);
    port->LoopBack(1);
    port->Reset();
    ASSERT_EQ(port->SendString("MORVA", 0), 0);
    std::string back;
    for (int i = 0; i < 5; ++i) {
        int w = ReceiveWithin(port);
        ASSERT_EQ(w >> 8, 1) << std::hex << w;
        back += char(w & 0xFF);
    }
    EXPECT_EQ(back, "MORVA");
}

TEST_F(SyncCardPortTest, LineErrorsArriveAsErrorWords)
{
    RTXCommPort *port = Port(7, RTXCommPort::Baud38400, RTXCommPort::OddParity);
    port->Reset();
    auto &uart = sim::SyncCardUart::Uart(3);
    uart.PeerSend(0x20);
    uart.PeerSend(0x21, sim::SyncCardUart::kParityError);
    uart.InjectErrors(1, sim::SyncCardUart::kFramingError);
    uart.PeerSend(0x22);
    uart.PeerSend(0x23);
    EXPECT_EQ(port->Receive(-1), 0x0120);
    EXPECT_EQ(port->Receive(-1), 0x0221);
    EXPECT_EQ(port->Receive(-1), 0x0422);
    EXPECT_EQ(port->Receive(-1), 0x0123);
    EXPECT_EQ(port->Receive(-1), 0);
}

TEST_F(SyncCardPortTest, LineDrainsToPeerAndFlushWaitsForIt)
{
    RTXCommPort *port = Port(4, RTXCommPort::Baud38400);
    port->Reset();
    std::mutex m;
    std::string seen;
    sim::SyncCardUart::Uart(0).SetPeer([&](uint8_t b) {
        std::lock_guard<std::mutex> g(m);
        seen += char(b);
    });
    const char frame[] = "\x01\x20\x03link";
    ASSERT_EQ(port->SendData(frame, 7, 0), 0);
    // Serve the flush from a ticking thread, as the port timer would.
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            RTXCommPort::Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(3437));
        }
    });
    EXPECT_EQ(port->Flush(0), 0);
    stop = true;
    ticker.join();
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(seen, std::string(frame, 7));
}

TEST_F(SyncCardPortTest, MidiStreamThroughPtyBridgeParsesUnchanged)
{
    RTXCommPort *port = Port(6, RTXCommPort::Baud31250);
    port->Reset();
    std::string path = sim::SyncCardUart::Uart(2).BridgeToPty();
    ASSERT_FALSE(path.empty());
    // The far end: a MIDI parser reading the pty until it has seen four
    // messages (or a time limit).
    const char *script = R"PY(
import os, sys, select, time, termios, tty, mido
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
print("ready", flush=True)
parser = mido.Parser()
seen = []
end = time.time() + 10
while len(seen) < 4 and time.time() < end:
    r, _, _ = select.select([fd], [], [], 0.2)
    if r:
        parser.feed(os.read(fd, 64))
        for msg in parser:
            seen.append(str(msg))
for s in seen:
    print(s, flush=True)
print("done", flush=True)
)PY";
    morva::test::ChildProcess peer({"/usr/bin/python3", "-c", script, path});
    ASSERT_TRUE(peer.WaitForOutput("ready")) << peer.Output();
    const unsigned char midi[] = {0x90, 60, 100,          // note on
                                  0x80, 60, 0,            // note off
                                  0xB3, 7, 127,           // control change, channel 3
                                  0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};  // machine-control play
    ASSERT_EQ(port->SendData(midi, int(sizeof midi), 0), 0);
    ASSERT_EQ(peer.Wait(15000), 0) << peer.Output();
    const std::string &out = peer.Output();
    EXPECT_NE(out.find("note_on channel=0 note=60 velocity=100"), std::string::npos) << out;
    EXPECT_NE(out.find("note_off channel=0 note=60 velocity=0"), std::string::npos) << out;
    EXPECT_NE(out.find("control_change channel=3 control=7 value=127"), std::string::npos) << out;
    EXPECT_NE(out.find("sysex data=(127,127,6,2)"), std::string::npos) << out;
}
