// The MIDI receiver on the sync card's MIDI port (runtime port 6, the
// card's third UART), as the running unit has it: line errors injected on
// the simulated card's line arrive as the card's error words, and the
// receiver counts each by its kind and loses only the damaged byte.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MachineControlDouble.h"
#include "audio/RTXUart.h"
#include "audio/SyncCardFixture.h"
#include "platform/Clock.h"
#include "remote/midi/MIDIMachineControl.h"
#include "remote/midi/MIDIReceiver.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTimer.h"
#include "sim/SyncCardUart.h"

namespace {

using sim::SyncCardUart;
constexpr int kMidiUart = 2;  // runtime port 6

class MIDICardLine : public synctest::SyncCardPorts {
protected:
    void SetUp() override
    {
        SyncCardPorts::SetUp();
        port = OpenPort(RTXCommPort::Port6, RTXCommPort::Baud31250);
        ASSERT_NE(port, nullptr);
        rx = std::make_unique<MIDIReceiver>(port);
        mmc = std::make_unique<MIDIMachineControl>();
        MIDIMachineControl::Target(&target);
        rx->EnableMMC(1);
    }
    void TearDown() override
    {
        MIDIMachineControl::Target(nullptr);
        mmc.reset();
        rx.reset();
        SyncCardPorts::TearDown();
    }
    // Sends the bytes from the far end, the one at `bad` (if any) with the
    // line error `error`; hands every word the port gives to the receiver
    // until `words` have come; runs the machine-control commands queued.
    std::vector<std::string> Line(const std::vector<uint8_t> &bytes, int bad = -1, uint16_t error = 0)
    {
        target.Clear();
        SyncCardUart &uart = SyncCardUart::Uart(kMidiUart);
        for (size_t i = 0; i < bytes.size(); ++i)
            uart.PeerSend(bytes[i], int(i) == bad ? error : 0);
        const int64_t end = platform::MonotonicMicros() + 3'000'000;
        size_t got = 0;
        while (got < bytes.size() && platform::MonotonicMicros() < end) {
            if (int word = port->Receive(-1)) {
                words.push_back(word);
                rx->ReceiveWord(word);
                ++got;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        mmc->ProcessWaiting();
        return target.Calls();
    }

    RTXCommPort *port = nullptr;
    std::unique_ptr<MIDIReceiver> rx;
    std::unique_ptr<MIDIMachineControl> mmc;
    miditest::MachineControlDouble target;
    std::vector<int> words;
};

const std::vector<uint8_t> kStop = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
const std::vector<uint8_t> kPlay = {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};

// A parity error and a framing error on the command byte of an MMC
// message: each is counted as what it is (not as a late interrupt), the
// message loses its command and does nothing, and the next clean message
// is carried out.
TEST_F(MIDICardLine, ParityAndFramingErrorsFromTheCardAreCountedByKind)
{
    const struct {
        uint16_t error;
        int kind;
    } rows[] = {{SyncCardUart::kParityError, ErrorTimer::Parity}, {SyncCardUart::kFramingError, ErrorTimer::Framing}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.kind);
        int before[ErrorTimer::kKinds];
        for (int k = 0; k < ErrorTimer::kKinds; ++k)
            before[k] = rx->Errors().Count(k);
        words.clear();
        EXPECT_TRUE(Line(kStop, 4, r.error).empty());
        ASSERT_EQ(words.size(), kStop.size());
        EXPECT_NE(words[4] >> 8, 1) << "the damaged byte arrives as an error word";
        for (int k = 0; k < ErrorTimer::kKinds; ++k)
            EXPECT_EQ(rx->Errors().Count(k) - before[k], k == r.kind ? 1 : 0) << "kind " << k;
        EXPECT_EQ(Line(kPlay), std::vector<std::string>{"Play 1"});
    }
    EXPECT_EQ(Line(kStop), std::vector<std::string>{"Stop"});
}

}  // namespace
