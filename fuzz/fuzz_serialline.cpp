// What arrives on the sync card's serial lines, with the host's register
// traffic in between: each input byte pair is an operation on one simulated
// UART channel (a byte from the far end with an error kind, a register read
// or write, a queue read, a flow word, a block receive). The channel's FIFO,
// the card's queue and the error words must stay within their bounds.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "sim/SyncCardUart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    sim::SyncCardUart &uart = sim::SyncCardUart::Uart(0);
    uart.Reset();
    // The state the port's configuration leaves: 38400 bits per second,
    // 8N1, FIFOs on, the card serving the interrupts.
    uart.StartBuffered(38400);
    static const uint16_t kErrors[4] = {0, sim::SyncCardUart::kParityError, sim::SyncCardUart::kFramingError,
                                        sim::SyncCardUart::kBreak};
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t op = data[i], arg = data[i + 1];
        switch (op & 7) {
        case 0:
        case 1:
        case 2: uart.PeerSend(arg, kErrors[op >> 6]); break;
        case 3: uart.ReadRegister(arg & 7); break;
        case 4:
            // Leave the divisor latch alone so the line keeps its rate.
            if ((arg & 7) != 3)
                uart.WriteRegister(arg & 7, uint8_t(op & 0xF8));
            break;
        case 5: uart.QueueGet(arg & 1); break;
        case 6: uart.Flow(uint16_t(arg)); break;
        default: {
            uint32_t words[8];
            uart.ReceiveBlock(words, arg & 7, 0);
            for (int k = 0; k < (arg & 7); ++k)
                if (words[k] > 0xFFFF)
                    std::abort();
            break;
        }
        }
        if (uart.ReceiveCount() > sim::SyncCardUart::kRingSize || uart.TransmitCount() > sim::SyncCardUart::kRingSize)
            std::abort();
    }
    return 0;
}
