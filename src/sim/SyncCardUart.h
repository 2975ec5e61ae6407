// The sync card's four UARTs (runtime ports 4 to 7), simulated. Each has a
// receive and a transmit ring of 1024 16-bit words with pause and resume
// levels, a flow word and a debug word. Bytes queued for sending leave on a
// line that drains at the configured rate (start bit, data bits, parity and
// stop bits per byte) into the peer endpoint: a callback, the UART's own
// receiver when loop-back is on, or a pseudo-terminal bridge whose other side
// an outside program opens. Receive errors injected by a test (parity,
// framing) arrive as error words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sim {

class SyncCardUart {
public:
    static constexpr int kUarts = 4;
    static constexpr int kRingSize = 1024;
    // Receive words: high byte 1 carries a byte; these mark errors.
    static constexpr uint16_t kParityError = 0x0200;
    static constexpr uint16_t kFramingError = 0x0400;
    static constexpr uint16_t kOverflow = 0x8000;

    // UART 0..3 (runtime port 4 + index).
    static SyncCardUart &Uart(int index);

    // Both rings empty, pause level 992, resume level 960.
    void Reset();
    void Configure(long bitsPerSecond, int dataBits, int parity, int stopBits, bool loopBack);
    long BitsPerSecond() const;

    // Rings, as the port layer sees them.
    int ReceiveCount() const;
    int TransmitCount() const;
    int PauseLevel() const;
    int ResumeLevel() const;
    void ReceiverAdd(uint16_t word);
    uint16_t ReceiverGet();
    void TransmitterAdd(uint16_t byte);
    uint16_t TransmitterGet();
    uint16_t Flow() const;
    void Flow(uint16_t flow);
    uint16_t Debug() const;
    void Debug(uint16_t debug);
    bool Rts() const;
    void Rts(bool on);

    // Starts the line; the transmit ring drains at the line rate.
    void EnableTransmit();
    // True when nothing is queued and the last byte has left the line.
    bool TransmitIdle() const;
    void SendBreak(int microseconds);
    int BreaksSent() const;

    // The far end of the line.
    void SetPeer(std::function<void(uint8_t)> peer);
    // A byte from the far end, with an error kind to inject (0 none).
    void PeerSend(uint8_t byte, uint16_t error = 0);
    // Marks the next n received bytes with an error kind.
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
