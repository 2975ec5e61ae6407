// The 9-pin receiver task on the 9-pin port (runtime port 7, 38400 baud,
// 8 data bits, odd parity): it alone reads and writes the line. It drains
// what waited at start, then reads one word at a time with a 3-tick
// time-out, frames the bytes through its decoder (NinePinSlavePacket) and
// answers every frame at once, on this task. Line errors drop the frame in
// progress and, for parity, framing and buffer overflow, send a NAK; a
// silence in the middle of a frame sends a time-out NAK.
//
// It keeps the 31 status bytes the status reply sends and the enable switch
// of the whole 9-pin slave. Status bytes, the enabled flag and the
// last-varispeed flag are single atomic values that the transport task and
// the controller read and write without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "rtx/RTXTask.h"

class ErrorTimer;
class NinePinSlavePacket;
class RTXCommPort;

class SonyTransceiver : public RTXTask {
public:
    static constexpr int kStatusBytes = 31;
    // The receive time-out, in ticks.
    static constexpr int kReceiveTicks = 3;
    // NAK error bytes.
    enum : unsigned char {
        kNakUnknown = 0x01,
        kNakChecksum = 0x04,
        kNakParity = 0x10,
        kNakOverrun = 0x20,
        kNakFraming = 0x40,
        kNakTimeout = 0x80
    };

    explicit SonyTransceiver(RTXCommPort *port);
    ~SonyTransceiver() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

    // One word of the port as Main hands it on: 0 for a silence of the
    // receive time-out, 0x01xx a byte, else the card's error bits.
    void ReceiveWord(int word);

    // Switches the slave on or off (logged; the debug switch follows).
    void Enable(int on);
    bool IsEnabled() const { return enabled.load(std::memory_order_relaxed) != 0; }

    // Sends reply bytes on the port (waiting for room); 0 when all went.
    int SendData(const void *bytes, unsigned int len);
    // Tests and harnesses take the replies here instead of a port.
    void SendHook(std::function<void(const unsigned char *, int)> hook) { sendHook = std::move(hook); }

    NinePinSlavePacket *SonySlave() const { return slave.get(); }
    ErrorTimer &Errors() { return *errors; }

    // Status bytes 0 to 30.
    void Status(int index, int bit, int on);
    void Status(char, int index, unsigned char value);
    unsigned char Status(int index) const;
    int Status(int index, int bit) const;

    int LastVariSpeedFlag() const { return lastVariSpeed.load(std::memory_order_relaxed); }
    void LastVariSpeedFlag(int on) { lastVariSpeed.store(on, std::memory_order_relaxed); }

    // Local override: the front panel has taken the transport from the
    // 9-pin master (the transport task's flag; this task's own without one).
    int LocalOverride() const;
    void LocalOverride(int on);

private:
    RTXCommPort *port;
    std::unique_ptr<ErrorTimer> errors;
    std::unique_ptr<NinePinSlavePacket> slave;
    std::atomic<int> enabled{0};
    std::atomic<unsigned char> status[kStatusBytes] = {};
    std::atomic<int> lastVariSpeed{0};
    std::atomic<int> localOverride{0};
    std::function<void(const unsigned char *, int)> sendHook;
};

// Null until the task is made.
extern SonyTransceiver *theSonyTransceiver;
