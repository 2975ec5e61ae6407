// One device's reply packets on the remote bus: the receiver opens a packet
// when it sees the device's header byte (Reset) and hands it every byte that
// follows (AddByte). A packet is the header, the key bytes (7 bits each),
// on the remote unit the jog wheel's count, and a checksum that makes the
// 7-bit sum of the whole packet 0.
//
// A good packet is processed (Process, which the key devices override) and
// kept as the last good one; a checksum error drops it, so the next good
// packet is compared with the last good one. A byte with no packet open is
// a protocol error. A packet cut short by the next header is dropped
// without an error.
//
// Model detection (the remote unit, whose two models answer 27 or 19
// bytes): while detecting, a packet may end after 19 bytes when their sum
// is good. A model is taken only on two replies that agree: two good
// 19-byte replies give the first model; a good 27-byte reply whose first 19
// bytes do not sum to 0 gives the second, and one whose first 19 bytes do
// sum to 0 (one in 128 by chance) leaves detection running until the next
// reply of either length decides.
//
// Threads: every operation runs on the receiver task of the packet's bus;
// the counters read elsewhere are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class ErrorTimer;

class SlavePacket {
public:
    // Packet byte values above 0x7F are the device's header only.
    SlavePacket(unsigned char header, int length, const char *name);
    virtual ~SlavePacket() = default;
    SlavePacket(const SlavePacket &) = delete;
    SlavePacket &operator=(const SlavePacket &) = delete;

    // Opens a packet (the header byte is the first byte added).
    void Reset();
    // One received byte; errors counted on `errors` (may be null).
    void AddByte(unsigned char byte, ErrorTimer *errors);

    // A good packet: counts it. The key devices compare it with the last.
    virtual void Process();
    // One key change (type 1 press, 2 release) to where it belongs: the
    // touchscreen lock, the link, or the dialog manager.
    virtual void SendButton(unsigned key, unsigned type);
    // Connected no more: the packet count drops to 0.
    virtual void ResetAutoDetect();
    virtual void AutoDetect(int replyLength);

    unsigned char HeaderByte() const { return header; }
    int PacketCount() const { return packetCount.load(std::memory_order_relaxed); }
    void IsLockedOut(int on) { lockedOut.store(on ? 1 : 0, std::memory_order_relaxed); }
    int LockedOut() const { return lockedOut.load(std::memory_order_relaxed); }
    const char *Name() const { return name; }
    int Length() const { return length; }
    int ExpectedLength() const { return expectedLength; }
    int Detecting() const { return detecting; }
    int Remaining() const { return remaining; }
    // The last good packet.
    const std::vector<uint8_t> &OldData() const { return oldData; }

protected:
    const unsigned char header;
    const int length;
    const char *const name;
    int sum = 0;
    int remaining = 0;
    int position = 0;
    std::vector<uint8_t> newData;
    std::vector<uint8_t> oldData;
    int shortReplyPoint = 0;
    int detecting = 0;
    int expectedLength;
    std::atomic<int> packetCount{0};
    std::atomic<int> lockedOut{0};
    // Detection: the last reply was a good short one; the last was a long
    // one whose short part summed to 0; the packet open so far has a good
    // short part.
    bool shortVote = false;
    bool longVote = false;
    bool shortPartGood = false;
};
