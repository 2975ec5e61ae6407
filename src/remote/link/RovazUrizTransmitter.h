// The multi-unit link's transmitter task on the link port. It sends every
// queued packet back to back and, on a polling master, polls the active
// slaves one after the other whenever the queue has been quiet for a
// command gap, repolls a silent slave every tenth of the poll time unit and
// gives it up after a whole unit (the link task then drops it). On a master
// in solo mode it sends the queued panel keys (or a heartbeat) instead.
//
// The loop is one step per message or wait (Step), so a test drives it on
// the virtual clock without the task.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "rtx/RTXTask.h"

class RTXCommPort;
class RTXQueue;
class RovazUrizPacket;

class RovazUrizTransmitter : public RTXTask {
public:
    static constexpr unsigned long kQueueSize = 512;
    // The quiet time after a packet before polling resumes, and between
    // the solo keys sent.
    static constexpr long long kCommandGapUs = 27'777;
    // A command waits for the polled slave's reply in these steps, 100 ms
    // at most (the first repoll's time).
    static constexpr long long kHoldStepUs = 2'000;
    static constexpr int kHoldSteps = 50;
    static constexpr long long kDefaultPollUnitUs = 1'000'000;
    static constexpr long long kIdleReportUs = 2'000'000;

    explicit RovazUrizTransmitter(RTXCommPort *port);
    ~RovazUrizTransmitter() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

    // Posts the packet without waiting; with a non-zero limit nothing is
    // posted while `limit` or more wait. 1 posted, else 0 and the packet is
    // discarded (dumped as "MLTX: Transmit Queue Full" when the post failed).
    int QueueEvent(RovazUrizPacket *packet, int limit);
    // Writes the frame in one port call; the port's result.
    int SendData(const void *bytes, unsigned int n);
    int SendByte(unsigned char byte);
    // Sends POLL_SLAVE to the unit at once (not through the queue).
    int PollSlave(unsigned char id);

    int PollID() const { return pollID.load(std::memory_order_relaxed); }
    int WaitingForAckFlag() const { return waitingForAck.load(std::memory_order_relaxed); }
    void WaitingForAckFlag(int flag) { waitingForAck.store(flag, std::memory_order_relaxed); }
    int PollTimeoutID() const { return pollTimeoutID.load(std::memory_order_relaxed); }
    void PollTimeoutID(int id) { pollTimeoutID.store(id, std::memory_order_relaxed); }
    void PollSysTimeout(long long micros) { pollUnit.store(micros, std::memory_order_relaxed); }
    long long PollSysTimeout() const { return pollUnit.load(std::memory_order_relaxed); }

    // Makes the command queue (the constructor does when the runtime's
    // queues are up).
    void OpenQueue();
    // One step of the loop: the packet taken from the queue (null when the
    // wait ran out) is sent, or a poll, repoll or solo packet goes out. The
    // next wait in microseconds: -1 only look, 0 no limit.
    long long Step(RovazUrizPacket *packet);
    // Takes one message, waiting at most `waitUs` (as Step returns it), and
    // runs Step; the next wait.
    long long RunOne(long long waitUs);
    // Where written frames go instead of the port (a test's line).
    using Sink = std::function<int(const uint8_t *bytes, int n)>;
    void LineSink(Sink sink) { sink_ = std::move(sink); }
    int QueuedCount();

private:
    RTXCommPort *port;
    Sink sink_;
    RTXQueue *commandQueue = nullptr;
    std::atomic<int> pollID{0};
    std::atomic<int> waitingForAck{0};
    std::atomic<long long> ackTime{0};
    std::atomic<int> pollTimeoutID{-1};
    std::atomic<long long> pollUnit{kDefaultPollUnitUs};
    std::atomic<long long> lastSend{0};
    int repollStep = 0;
};

// Null until the task is made.
extern RovazUrizTransmitter *theRovazUrizTransmitter;
