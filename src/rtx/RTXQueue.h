// Message queues: bounded queues of fixed message records carried by value,
// each on a platform message port and registered by port id. Queue timers
// post a fixed message into a queue on every expiry of a software timer.
//
// Timeouts of every send and receive are microseconds: 0 waits forever, -1
// only polls, anything else waits at most that long.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtx/RTXTimer.h"

class RTXBeResPool;

// The record every queue carries: a first word made of two 16-bit halves,
// then three words. The runtime gives none of it a meaning; each queue's
// owner does. The three words are pointer-sized, since owners pass object
// addresses in them.
struct RTXMessage {
    uint16_t half[2] = {0, 0};
    uintptr_t word[3] = {0, 0, 0};
};

class RTXQueue {
public:
    // A queue of `size` messages on a new port named `name` (not copied),
    // entered in the queue registry.
    RTXQueue(const char *name, unsigned long size);
    // Throws away the waiting messages, leaves the registry, deletes the port.
    virtual ~RTXQueue();
    RTXQueue(const RTXQueue &) = delete;
    RTXQueue &operator=(const RTXQueue &) = delete;

    // Writes one message; 0 or the platform status. Every failure but a
    // poll's B_WOULD_BLOCK is reported to the debug log.
    static int SendMessage(RTXQueue *queue, const RTXMessage &message, long timeout);
    virtual int SendMessage(const RTXMessage &message, long timeout);
    // Writes one message only while the queue holds none, never waiting: 0,
    // B_BUSY when a message waits (nothing written, not reported), or the
    // platform status, reported as SendMessage reports it. The look and the
    // write are one step.
    int SendMessageIfEmpty(const RTXMessage &message);
    // Reads one message; 0 or the (negative) platform status. Not reported.
    static int ReceiveMessage(RTXQueue *queue, RTXMessage &message, long timeout);
    virtual int ReceiveMessage(RTXMessage &message, long timeout);
    // The same read, returning the platform's raw result: the byte count of
    // a message on success.
    static long ReceiveBeMessage(RTXQueue *queue, RTXMessage &message, long timeout);
    virtual long ReceiveBeMessage(RTXMessage &message, long timeout);
    // Waits on two queues and reads from whichever has a message, `other`
    // first. 0 with a message; B_WOULD_BLOCK (poll) or B_TIMED_OUT when
    // neither gave one in time; the error of a queue whose port is gone
    // (B_BAD_PORT_ID) or B_INTERRUPTED, without a message.
    static int ReceiveCTMessage(RTXQueue *queue, RTXQueue *other, RTXMessage &message, long timeout);

    // The number of waiting messages (a bad port is reported and its
    // status returned).
    static int MessageCount(RTXQueue *queue);
    int MessageCount() { return MessageCount(this); }
    // Throws away every waiting message; 0.
    virtual int ConsumeAll();
    // The port's capacity; 0 when it cannot be read.
    int QueueSize() const;
    int ID() const { return port; }
    const char *Name() const { return name; }

    // The queue of a port id, or null.
    static RTXQueue *GetQueue(int id);
    static int FindSuspendedTask(int, int *) { return 0; }

    static void Init();
    static void Quit();

protected:
    // The platform read into `message`: the byte count or a negative status.
    // The message is written only when a whole one was read.
    long Read(RTXMessage &message, long timeout);
    int Write(const RTXMessage &message, long timeout);

private:
    int port;
    const char *name;

    static std::atomic<RTXBeResPool *> pool;
};

// A software timer that posts a copy of its message into a queue on every
// expiry. With only-when-empty set it posts nothing while any message waits
// in the queue. It never waits for room: a tick that finds the queue full is
// dropped, so one slow owner cannot hold up the timer task.
class RTXQueueTimer : public RTXTimer {
public:
    RTXQueueTimer(RTXQueue *queue, const RTXMessage &message, int ticks, int periodic, int onlyWhenEmpty);
    ~RTXQueueTimer() override;
    void Tick() override;
    std::string Name() const override;
    // Ticks dropped because the queue was full.
    long DroppedTicks() const { return dropped.load(); }

protected:
    // Posts the message without waiting (with only-when-empty only into an
    // empty queue: B_BUSY, no drop, while a message waits); reports the
    // first drop of a run.
    int Post();
    RTXQueue *queue;
    RTXMessage message;
    int onlyWhenEmpty;

private:
    std::atomic<long> dropped{0};
    bool dropping = false;  // only the timer task touches it
};

// A queue, always 512 messages deep, that counts the tick messages waiting
// in it: a message whose first full word equals the tick code is a tick.
class RTXCombQueue : public RTXQueue {
public:
    static constexpr unsigned long kDepth = 512;
    RTXCombQueue(int tickCode, const char *name);
    int ReceiveMessage(RTXMessage &message, long timeout) override;
    long ReceiveBeMessage(RTXMessage &message, long timeout) override;
    int ConsumeAll() override;
    int TickMessageCount() const { return tickCount.load(); }
    void TickMessageCount(int count) { tickCount = count; }
    int TickCode() const { return tickCode; }

private:
    friend class RTXCombQueueTimer;
    // Lowers the count of waiting ticks, never below 0.
    void DropTick();
    std::atomic<int> tickCount{0};
    int tickCode;
};

// A queue timer aimed at an RTXCombQueue: with only-when-empty set it posts
// nothing while a tick message of its own waits.
class RTXCombQueueTimer : public RTXTimer {
public:
    RTXCombQueueTimer(RTXCombQueue *queue, const RTXMessage &message, int ticks, int periodic, int onlyWhenEmpty);
    ~RTXCombQueueTimer() override;
    void Tick() override;
    std::string Name() const override;

private:
    RTXCombQueue *queue;
    RTXMessage message;
    int onlyWhenEmpty;
};
