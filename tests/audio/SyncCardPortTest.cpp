// The sync card's serial ports 4 to 7 as the card driver installs them:
// the register-level 16550 ports of model 1 and the buffered ports of the
// TB7, against the simulated card and its UARTs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "SyncCardFixture.h"
#include "audio/RTX16550Port.h"
#include "audio/RTXUart.h"
#include "platform/Clock.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"
#include "sim/SyncCardUart.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/WaitUntil.h"

namespace {

using sim::SyncCardUart;

// How long a test waits for bytes on a line that runs in real time: a
// loaded host may run the card's line thread late.
constexpr std::chrono::seconds kLineLimit{20};

class SyncCardPortTest : public synctest::SyncCardUnit {
protected:
    void SetUp() override
    {
        SyncCardUnit::SetUp();
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXTask::Init();
        RTXUART_InstallHooks();
        RTXCommPort::Init();
    }
    void TearDown() override
    {
        for (int i = 0; i < SyncCardUart::kUarts; ++i) {
            SyncCardUart &uart = SyncCardUart::Uart(i);
            uart.CloseBridge();
            uart.SetPeer(nullptr);
            uart.SetChip(SyncCardUart::Chip16550A);
            uart.StickScratch(false);
            uart.InjectErrors(0, 0);
        }
        RTXCommPort::Quit();
        MORVA_commPortThreshold = 0;
        SyncCardUnit::TearDown();
        RTXTask::StopAll(0);
        RTXTask::Quit();
        RTXEvent::Quit();
        RTXSemaphore::Quit();
    }
    // Boots a card of the model (1 with a good "schip.bin") and so installs
    // its ports.
    int Boot(int model)
    {
        if (model == 1)
            WriteImage("schip.bin", synctest::Schip(64, 64));
        int rc = -1;
        Start(model, &rc);
        return rc;
    }
    RTXCommPort *Port(int n, RTXCommPort::BaudRateType rate, RTXCommPort::ParityType parity = RTXCommPort::NoParity)
    {
        return RTXCommPort::GetPort(RTXCommPort::PortNumType(n), rate, RTXCommPort::Bits8, parity,
                                    RTXCommPort::OneStopBit);
    }
    // Polls the port until a word arrives (the line runs in real time; the
    // limit is for a loaded host).
    int ReceiveWithin(RTXCommPort *port, int ms = 20000)
    {
        int64_t end = platform::MonotonicMicros() + ms * 1000;
        while (platform::MonotonicMicros() < end) {
            if (int w = port->Receive(-1))
                return w;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return 0;
    }
    // UART register writes (request 34) in the card's request log.
    size_t UartWrites()
    {
        size_t n = 0;
        for (const auto &r : Card(SyncProcInterface::kSPCDevice)->Log().Requests())
            n += r.command == SyncProcInterface::kUartWrite;
        return n;
    }
};

// Collects what leaves a UART's line.
struct LineCapture {
    std::mutex m;
    std::string seen;
    explicit LineCapture(int uart)
    {
        SyncCardUart::Uart(uart).SetPeer([this](uint8_t b) {
            std::lock_guard<std::mutex> g(m);
            seen += char(b);
        });
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> g(m);
        return seen;
    }
};

}  // namespace

TEST_F(SyncCardPortTest, CardPortsSitOnFourToSeven)
{
    ASSERT_EQ(Boot(1), 0);
    EXPECT_TRUE(RTXUART_Initialised());
    EXPECT_NE(dynamic_cast<RTX16550Port *>(Port(4, RTXCommPort::Baud38400)), nullptr);
    EXPECT_NE(dynamic_cast<RTX16550Port *>(Port(7, RTXCommPort::Baud38400)), nullptr);
    EXPECT_NE(dynamic_cast<RTXDummyPort *>(Port(3, RTXCommPort::Baud38400)), nullptr);
    // The card's quad UART is a 16550A.
    EXPECT_EQ(RTXCommPort::Test(RTXCommPort::Port4), 2);
}

TEST_F(SyncCardPortTest, TheCardModelChoosesThePortKind)
{
    ASSERT_EQ(Boot(2), 0);
    EXPECT_NE(dynamic_cast<RTXBufferedPort *>(Port(5, RTXCommPort::Baud31250)), nullptr);
    EXPECT_EQ(RTXCommPort::Test(RTXCommPort::Port5), 0);
}

TEST_F(SyncCardPortTest, AnUnbootedCardInstallsNoPorts)
{
    // Model 1 without the larger FPGA stays unbooted: ports 4 to 7 stay dummies.
    Build(0);
    sim::DeviceTable::Instance().Register(SyncProcInterface::kSPCDevice,
                                          std::make_shared<sim::SyncCard>(sim::CardDevice::SyncProcessor, 1));
    EXPECT_EQ(SyncProcInterface::Create()->Initialize(), 1);
    EXPECT_NE(dynamic_cast<RTXDummyPort *>(Port(4, RTXCommPort::Baud38400)), nullptr);
    EXPECT_NE(dynamic_cast<RTXDummyPort *>(Port(7, RTXCommPort::Baud38400)), nullptr);
    theSPC->Shutdown();
    sim::DeviceTable::Instance().Unregister(SyncProcInterface::kSPCDevice);
}

TEST_F(SyncCardPortTest, SelfTestFindsTheUartKind)
{
    ASSERT_EQ(Boot(1), 0);
    struct Case {
        SyncCardUart::Chip chip;
        int kind;
        const char *text;
    } cases[] = {
        {SyncCardUart::Chip16450, 1, "COM6: 16450 UART Detected"},
        {SyncCardUart::Chip16550, 3, "COM6: 16550 UART Detected"},
        {SyncCardUart::Chip16550A, 2, "COM6: 16550A UART Detected"},
    };
    Port(6, RTXCommPort::Baud38400);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        morva::test::LogCapture log;
        SyncCardUart::Uart(2).SetChip(c.chip);
        EXPECT_EQ(RTXCommPort::Test(RTXCommPort::Port6), c.kind) << log.Text();
        EXPECT_EQ(log.Count(c.text), 1);
        EXPECT_EQ(log.Count("COM6[6:" + std::to_string(c.kind) + "]: OK"), 1) << log.Text();
    }
    // A scratch register that keeps nothing fails the test at once.
    morva::test::LogCapture log;
    SyncCardUart::Uart(2).StickScratch(true);
    EXPECT_EQ(RTXCommPort::Test(RTXCommPort::Port6), 0);
    EXPECT_EQ(log.Count("COM6: Scratch Register Failed"), 1);
}

TEST_F(SyncCardPortTest, ReconfigureSetsRateAndFifoTrigger)
{
    ASSERT_EQ(Boot(1), 0);
    RTXCommPort *port = Port(5, RTXCommPort::Baud31250);
    port->Reset();
    // Divisor 16 on the 500 kHz divisor clock.
    EXPECT_EQ(SyncCardUart::Uart(1).BitsPerSecond(), 31250);
    EXPECT_EQ(RTX16550Port::Divisor(RTXCommPort::Baud31250, true), 16);
    EXPECT_EQ(RTX16550Port::Divisor(RTXCommPort::Baud9600, false), 12);
    struct Case {
        int threshold;
        uint8_t trigger;
    } cases[] = {{14, 0xC0}, {8, 0x80}, {0, 0x80}, {5, 0x80}, {-1, 0x80}};
    for (const Case &c : cases) {
        MORVA_commPortThreshold = c.threshold;
        port->Reset();
        EXPECT_EQ(SyncCardUart::Uart(1).FifoControl() & 0xC0, c.trigger) << c.threshold;
    }
}

TEST_F(SyncCardPortTest, SmartEnableXmitLeavesARunningTransmitterAlone)
{
    ASSERT_EQ(Boot(1), 0);
    auto *port = dynamic_cast<RTX16550Port *>(Port(4, RTXCommPort::Baud38400));
    ASSERT_NE(port, nullptr);
    port->Reset();
    // The card's interrupt service off (OUT2 clear), so the register keeps
    // what the test writes.
    port->Outp(RTX16550Port::MCR, 0x03);
    port->Outp(RTX16550Port::IER, 0x07);
    auto card = Card(SyncProcInterface::kSPCDevice);
    card->Log().Clear();
    port->SmartEnableXmit();
    EXPECT_EQ(UartWrites(), 0u);
    // With the transmit interrupt off, it is bounced on: 0, then the old
    // value with bit 1.
    port->Outp(RTX16550Port::IER, 0x05);
    card->Log().Clear();
    port->SmartEnableXmit();
    EXPECT_EQ(UartWrites(), 2u);
    EXPECT_EQ(port->Inp(RTX16550Port::IER), 0x07);
    // Held by the far end's XOFF: nothing is written.
    port->Outp(RTX16550Port::IER, 0x05);
    port->Xflow(0x09);
    card->Log().Clear();
    port->SmartEnableXmit();
    EXPECT_EQ(UartWrites(), 0u);
}

TEST_F(SyncCardPortTest, LoopBackReturnsWhatWasSent)
{
    ASSERT_EQ(Boot(1), 0);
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

// A receiver that waits without limit is woken by the card's receive
// interrupt alone: no port timer runs here, and every byte of a burst the
// far end sends arrives once and in order.
TEST_F(SyncCardPortTest, AnEndlessReceiveIsWokenByTheCardWithoutAPortTick)
{
    ASSERT_EQ(Boot(1), 0);
    RTXCommPort *port = Port(6, RTXCommPort::Baud38400);
    port->Reset();
    const std::string sent = "\xF0\x7F\x01\x06\x02\xF7 locate, then play";
    std::string got;
    std::atomic<size_t> count{0};
    std::thread receiver([&] {
        while (got.size() < sent.size()) {
            int w = port->Receive(0);
            if (w == 0)
                break;  // woken without data: the test fails below
            got += char(w & 0xFF);
            count = got.size();
        }
    });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return port->RecvWaiting() == 1; }));
    auto &uart = SyncCardUart::Uart(2);
    for (size_t i = 0; i < sent.size(); ++i) {
        uart.PeerSend(uint8_t(sent[i]));
        if (i % 7 == 6)  // bursts of 7 bytes, then a pause longer than the FIFO's timeout
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!morva::test::WaitUntil([&] { return count.load() == sent.size(); }))
        port->WakeUp();  // end the wait so the test can report
    receiver.join();
    EXPECT_EQ(got, sent);
}

TEST_F(SyncCardPortTest, LineErrorsArriveAsErrorWords)
{
    ASSERT_EQ(Boot(1), 0);
    RTXCommPort *port = Port(7, RTXCommPort::Baud38400, RTXCommPort::OddParity);
    port->Reset();
    auto &uart = SyncCardUart::Uart(3);
    uart.PeerSend(0x20);
    uart.PeerSend(0x21, SyncCardUart::kParityError);
    uart.InjectErrors(1, SyncCardUart::kFramingError);
    uart.PeerSend(0x22);
    uart.PeerSend(0x23);
    // The bytes wait in the UART's FIFO for its character timeout.
    EXPECT_EQ(ReceiveWithin(port), 0x0120);
    // The line status in the high byte, as the 16550 reports it.
    EXPECT_EQ(ReceiveWithin(port), 0x0421) << "parity";
    EXPECT_EQ(ReceiveWithin(port), 0x0822) << "framing";
    EXPECT_EQ(ReceiveWithin(port), 0x0123);
    EXPECT_EQ(port->Receive(-1), 0);
}

TEST_F(SyncCardPortTest, LineDrainsToPeerAndFlushWaitsForIt)
{
    ASSERT_EQ(Boot(1), 0);
    RTXCommPort *port = Port(4, RTXCommPort::Baud38400);
    port->Reset();
    LineCapture line(0);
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
    // Flush returns once the queue is empty; the last bytes are still on
    // the line.
    morva::test::WaitUntil([&] { return line.Text().size() >= 7; }, kLineLimit);
    EXPECT_EQ(line.Text(), std::string(frame, 7));
}

TEST_F(SyncCardPortTest, BreakHoldsTheLine)
{
    ASSERT_EQ(Boot(1), 0);
    RTXCommPort *port = Port(4, RTXCommPort::Baud38400);
    port->Reset();
    LineCapture line(0);
    int before = SyncCardUart::Uart(0).BreaksSent();
    EXPECT_EQ(port->Break(200), 0);
    EXPECT_EQ(SyncCardUart::Uart(0).BreaksSent(), before + 1);
    // The pad byte went out inside the break.
    EXPECT_EQ(line.Text(), "");
}

TEST_F(SyncCardPortTest, BufferedPortSendsLongBlocksWhole)
{
    ASSERT_EQ(Boot(2), 0);
    RTXCommPort *port = Port(4, RTXCommPort::Baud38400);
    ASSERT_NE(dynamic_cast<RTXBufferedPort *>(port), nullptr);
    LineCapture line(0);
    std::string block;
    for (int i = 0; i < 300; ++i)
        block += char(i & 0xFF);
    ASSERT_EQ(port->SendData(block.data(), int(block.size()), 0), 0);
    morva::test::WaitUntil([&] { return line.Text().size() >= block.size(); }, kLineLimit);
    EXPECT_EQ(line.Text(), block);
    // Receiving: a byte arrives as 0x0100 | byte; none as 0.
    EXPECT_EQ(port->Receive(-1), 0);
    SyncCardUart::Uart(0).PeerSend('m');
    EXPECT_EQ(ReceiveWithin(port), 0x0100 | 'm');
}

TEST_F(SyncCardPortTest, MidiStreamOnPortFiveThroughPtyBridgeParsesUnchanged)
{
    ASSERT_EQ(Boot(1), 0);
    RTXCommPort *port = Port(5, RTXCommPort::Baud31250);
    port->Reset();
    std::string path = SyncCardUart::Uart(1).BridgeToPty();
    ASSERT_FALSE(path.empty());
    // The far end: a MIDI parser reading the pty until it has seen four
    // messages (or a time limit), then sending one back.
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
os.write(fd, bytes(mido.Message('program_change', channel=2, program=9).bytes()))
print("done", flush=True)
)PY";
    morva::test::ChildProcess peer({"/usr/bin/python3", "-c", script, path});
    ASSERT_TRUE(peer.WaitForOutput("ready")) << peer.Output();
    const unsigned char midi[] = {0x90, 60,   100,                      // note on
                                  0x80, 60,   0,                        // note off
                                  0xB3, 7,    127,                      // control change, channel 3
                                  0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};  // machine-control play
    ASSERT_EQ(port->SendData(midi, int(sizeof midi), 0), 0);
    ASSERT_EQ(peer.Wait(15000), 0) << peer.Output();
    const std::string &out = peer.Output();
    EXPECT_NE(out.find("note_on channel=0 note=60 velocity=100"), std::string::npos) << out;
    EXPECT_NE(out.find("note_off channel=0 note=60 velocity=0"), std::string::npos) << out;
    EXPECT_NE(out.find("control_change channel=3 control=7 value=127"), std::string::npos) << out;
    EXPECT_NE(out.find("sysex data=(127,127,6,2)"), std::string::npos) << out;
    // The program change the peer sent comes in through the UART.
    EXPECT_EQ(ReceiveWithin(port), 0x0100 | 0xC2);
    EXPECT_EQ(ReceiveWithin(port), 0x0100 | 9);
}

TEST_F(SyncCardPortTest, XoffFromTheFarEndHoldsTheTransmitterUntilXon)
{
    ASSERT_EQ(Boot(1), 0);
    RTXCommPort *port = Port(7, RTXCommPort::Baud38400);
    port->FlowMode(1);
    port->Reset();
    LineCapture line(3);
    auto &uart = SyncCardUart::Uart(3);
    uart.PeerSend(0x13);
    // The XOFF waits in the FIFO for the character timeout; the card then
    // takes it as flow control, not as data.
    morva::test::WaitUntil([&] { return (port->Xflow() & 0x08) != 0; }, kLineLimit);
    ASSERT_TRUE(port->Xflow() & 0x08);
    ASSERT_EQ(port->SendString("held", 0), 0);
    EXPECT_EQ(port->Receive(-1), 0);
    EXPECT_TRUE(port->TransmitterNotEmpty());
    EXPECT_EQ(line.Text(), "");
    uart.PeerSend(0x11);
    morva::test::WaitUntil([&] { return line.Text().size() >= 4; }, kLineLimit);
    EXPECT_EQ(line.Text(), "held");
    EXPECT_EQ(port->Receive(-1), 0);
}
