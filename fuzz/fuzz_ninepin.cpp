// Words off the 9-pin line: each pair of input bytes is one word of the
// port (a good byte, a silence, or a byte with line errors), fed through the
// receiver's frame assembler, the decoder and every reply builder; the
// harness drains the transport list and runs the transport task's commands
// against the built-in stand-in for the controller, on the virtual clock.
// Replies must always be whole frames with a matching sum.
#include <cstdint>

#include "FuzzSupport.h"
#include "remote/sony/NinePinSlavePacket.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXTask.h"

namespace {

// The high byte of a word by the first byte's low bits.
constexpr int kHigh[8] = {0x01, 0x01, 0x01, 0x00, 0x02, 0x04, 0x08, 0x80};

void CheckReply(const unsigned char *b, int n)
{
    if (n < 3 || n > 18)
        __builtin_trap();
    unsigned char sum = 0;
    for (int i = 0; i < n - 1; ++i)
        sum = (unsigned char)(sum + b[i]);
    if (sum != b[n - 1] || (b[0] & 0x0F) != n - 3)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    static SonyTransport *transport = nullptr;
    static SonyTransceiver *receiver = [] {
        RTXQueue::Init();
        RTXClock::Virtual(true);
        RTXClock::DriverThread(RTXTask::ActiveID());
        transport = new SonyTransport;
        auto *rx = new SonyTransceiver(nullptr);
        rx->SendHook(&CheckReply);
        return rx;
    }();
    receiver->Enable(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const int kind = data[i] & 7;
        if ((data[i] & 0xF8) == 0xF8) {
            receiver->Enable(data[i + 1] & 1);
            continue;
        }
        receiver->ReceiveWord(kind == 3 ? 0 : kHigh[kind] << 8 | data[i + 1]);
        if ((i & 31) == 30)
            while (transport->RunOnce()) {
            }
        RTXClock::Advance(data[i] >> 3);
    }
    receiver->ReceiveWord(0);
    while (transport->RunOnce()) {
    }
    return 0;
}
