// The 16-bit words a serial port of the sync card delivers, one per
// received byte: the byte in the low byte and the UART's line status for
// it in the high byte, bit for bit as the 16550 reports it. A good byte
// has the high byte exactly 1; any other non-zero word is a receive error
// (the byte is lost). The card, the runtime's ports and every receiver
// (MIDI, 9-pin, the multi-unit link) read one layout: this one.
#pragma once

#include <cstdint>

namespace serialword {

constexpr uint16_t kByte = 0x0100;               // data ready: a good byte
constexpr uint16_t kOverrun = 0x0200;            // receiver overrun: the interrupt came too late
constexpr uint16_t kParity = 0x0400;             // parity error
constexpr uint16_t kFraming = 0x0800;            // framing error (no stop bit)
constexpr uint16_t kBreak = 0x1000;              // a break on the line
constexpr uint16_t kTransmitterStates = 0x6000;  // holding register and shift register empty
constexpr uint16_t kReceiveFifoError = 0x8000;   // a receive FIFO error, or the card's queue overflowed

// The line status bits of a word (its high byte), and the word of a byte
// with those bits.
constexpr uint8_t StatusOf(uint16_t word) { return uint8_t(word >> 8); }
constexpr uint16_t WordOf(uint8_t status, uint8_t byte) { return uint16_t(status << 8 | byte); }

}  // namespace serialword
