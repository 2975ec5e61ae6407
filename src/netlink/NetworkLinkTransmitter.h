// The network remote's transmitter task "NLX:NetworkLinkTransmitter": owns
// the transmit queue through which every packet the unit sends goes, stamps
// each packet's length and checksum and sends it as one datagram through
// the send socket.
//
// Rules of the room:
// - A packet belongs to the transmitter from the moment QueueEvent took it;
//   one refused stays with the caller. Queuing never waits.
// - Every packet goes to its own reply address (the sender of the request
//   it answers) at the send port; one without goes to the last sender the
//   link took, and with none yet it is dropped.
// - While the controller's network switch is off the task waits with no
//   limit: it wakes only for a queued packet.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtx/RTXTask.h"

class NetworkLinkPacket;
class RTXQueue;

class NetworkLinkTransmitter : public RTXTask {
public:
    static constexpr int kQueueSize = 512;
    static constexpr long kFlowWaitUs = 27777;
    static constexpr long kIdleWaitUs = 500000;

    NetworkLinkTransmitter();
    ~NetworkLinkTransmitter() override;
    void Main() override;

    // 1 queued; 0 when `limit` is non-zero and the queue holds limit or
    // more, or the queue is full ("NLTX: Transmit Queue Full" dump).
    int QueueEvent(NetworkLinkPacket *packet, int limit);
    bool RoomInQueue() const;
    // Sends bytes as one datagram to `to` (network order) at the send port
    // (0: to the send socket's current peer); 0.
    int SendData(const void *data, unsigned long size, uint32_t to = 0);
    RTXQueue *Queue() const { return queue; }
    // How often the task came out of a queue wait, and the packets sent.
    long Wakes() const { return wakes.load(); }
    long Sent() const { return sent.load(); }
    // True while the task waits with no limit (network control off).
    bool WaitingUnbounded() const { return unbounded.load(); }

private:
    void Send(NetworkLinkPacket *packet);
    void Park();

    RTXQueue *queue;
    long long startTime = 0;
    long long lastSendTime = 0;
    std::atomic<long> wakes{0};
    std::atomic<long> sent{0};
    std::atomic<bool> unbounded{false};
};

// Null until the task is made.
extern NetworkLinkTransmitter *theNetworkLinkTransmitter;
