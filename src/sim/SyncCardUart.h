// The sync card's four UARTs (runtime ports 4 to 7), simulated at register
// level, with the card's per-port queues beside them.
//
// Each channel is a 16550-compatible UART on an 8 MHz clock (divisor clock
// 500 kHz): data/divisor low, interrupt enable/divisor high, interrupt
// identification/FIFO control, line control, modem control (bit 4 loop-back),
// line status, modem status and scratch. The chip kind is selectable (16450
// without FIFOs, 16550, 16550A). Bytes written to the transmitter leave on a
// line that runs at the rate of the divisor latch and the line control (start
// bit, data bits, parity and stop bits per byte) into the peer endpoint: a
// callback, the channel's own receiver in loop-back, or a pseudo-terminal
// bridge whose other side an outside program opens. Received bytes enter a
// 16-byte receive FIFO (one byte without FIFOs; overrun beyond), with the
// 16550's trigger levels and its four-character timeout.
//
// A line to another simulated unit (a burst peer) carries what the
// transmitter sends back to back as one burst: the bytes are shifted at the
// line's rate as before, but the burst leaves only when the transmitter runs
// dry, and the far end takes it whole (PeerSendBurst). A real line never
// pauses inside a run of bytes the card keeps fed; a host thread that is
// descheduled between two bytes must not make such a pause either, or the
// far end's inter-byte limit splits the run. When the line thread runs
// late it catches up: a byte that follows another starts where that one
// ended, not when the thread woke.
//
// The card serves a channel's interrupt only while modem-control bit 3 (OUT2)
// is set, as the card wires it: its handler moves received bytes with their
// errors into the receive queue and queued bytes into the transmit FIFO, and
// turns the transmit interrupt off when the queue is empty or held by XOFF.
// With OUT2 clear (the self-test) the registers are the host's alone.
//
// The queues hold 1024 16-bit words with pause and resume levels: a received
// byte is 0x0100 | byte, an error word carries the error bits below: the
// line status of the byte in the high byte, as the card's UART gives it. Receive
// errors can be injected by a test (parity, framing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/SerialWord.h"

namespace sim {

class SyncCardUart {
public:
    static constexpr int kUarts = 4;
    static constexpr int kRingSize = 1024;
    static constexpr long kDivisorClock = 500000;
    // Receive words (SerialWord.h): high byte 1 carries a byte; these mark
    // errors.
    static constexpr uint16_t kParityError = serialword::kParity;
    static constexpr uint16_t kFramingError = serialword::kFraming;
    static constexpr uint16_t kBreak = serialword::kBreak;
    static constexpr uint16_t kOverrun = serialword::kOverrun;
    static constexpr uint16_t kOverflow = serialword::kReceiveFifoError;
    // Not a line status: an injected byte that never reaches the receiver.
    static constexpr uint16_t kDropped = 0x0001;
    enum Chip { Chip16450, Chip16550, Chip16550A };

    // UART 0..3 (runtime port 4 + index).
    static SyncCardUart &Uart(int index);

    // ---- the card's requests -------------------------------------------------
    // Both queues empty, pause level 992, resume level 960 (request 32).
    void Reset();
    // The state a newly made card's UART starts in: registers, queues, the
    // flow word and the FIFOs cleared. The line's peer, the chip kind and
    // any faults a test set up stay.
    void PowerOn();
    uint8_t ReadRegister(int reg);
    void WriteRegister(int reg, uint8_t value);
    // Queue 0 receive, 1 transmit.
    void QueueAdd(int queue, uint16_t word);
    uint16_t QueueGet(int queue);
    void QueueState(int queue, uint32_t *count, uint32_t *pause, uint32_t *resume) const;
    uint16_t Flow() const;
    void Flow(uint16_t flow);
    uint16_t Debug() const;
    void Debug(uint16_t debug);
    int MaxFifo() const;
    void MaxFifo(int bytes);
    // Block transfers of the buffered card: queue the bytes and start the
    // line (waiting up to the given microseconds for room, negative for
    // ever); take up to n received words (0 for none), waiting up to the
    // given microseconds for the first. false when the wait ran out.
    bool SendBlock(const uint8_t *bytes, int n, int64_t micros);
    void ReceiveBlock(uint32_t *words, int n, int64_t micros);
    // Sets the channel up as the buffered card's firmware does: 8 data bits,
    // no parity, one stop bit at the given rate, FIFOs on, interrupts served.
    void StartBuffered(long bitsPerSecond);
    // Ends the waits of SendBlock and ReceiveBlock (the unit shuts down).
    void StopWaits();
    // The card's interrupt for received data: called whenever the card's
    // handler has moved received words into the receive queue, with the
    // channel locked (it must not call back into the channel). Empty: none.
    void SetReceiveInterrupt(std::function<void()> raise);

    // ---- what a test sees and does ----------------------------------------------
    long BitsPerSecond() const;
    int ReceiveCount() const;
    int TransmitCount() const;
    // The last FIFO control written (the register reads back as IIR).
    uint8_t FifoControl() const;
    void SetChip(Chip chip);
    // A scratch register that keeps no value (the self-test must fail).
    void StickScratch(bool on);
    int BreaksSent() const;
    // The far end of the line, a byte at a time as each leaves the
    // transmitter.
    void SetPeer(std::function<void(uint8_t)> peer);
    // The far end of the line, a burst at a time (see above); it takes the
    // place of SetPeer's. Empty: none.
    void SetBurstPeer(std::function<void(const uint8_t *, int)> peer);
    // Called on the line thread, with no lock held, after each byte taken
    // into the burst that is leaving, with the burst's length so far: a
    // test stalls the line there as a loaded host would. Empty: none.
    void SetShiftHook(std::function<void(int)> hook);
    // A byte from the far end, with an error kind to inject (0 none).
    void PeerSend(uint8_t byte, uint16_t error = 0);
    // A burst from the far end: its bytes arrive together, and since the
    // far end's line went idle after them the receiver's character timeout
    // is due at once, so the card takes every byte before this returns.
    void PeerSendBurst(const uint8_t *bytes, int n);
    // Damages the next n bytes the far end sends: a parity, framing or
    // break kind marks each (the card delivers an error word for it); an
    // overrun loses each as a receiver that was not served in time does
    // (the card delivers an overrun word instead); kDropped loses each on
    // the line without a trace. n = 0 ends the injection.
    void InjectErrors(int n, uint16_t error);
    // Bridges the line to a new pseudo-terminal; the path of its other end
    // (which an outside program opens), or "" on failure.
    std::string BridgeToPty();
    void CloseBridge();

    SyncCardUart();
    ~SyncCardUart();
    SyncCardUart(const SyncCardUart &) = delete;
    SyncCardUart &operator=(const SyncCardUart &) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
