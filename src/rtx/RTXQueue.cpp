/*
 * Carries fixed-size RTXMessage records through platform ports and posts them from software
 * timers. Sends end in Write or, for the only-when-empty case, in one combined platform call;
 * receives end in Read. A static registry maps port ids back to queue objects; Init creates it,
 * and queues built while it is absent work but cannot be found by id. RTXCombQueue adds a count of
 * waiting ticks, which its timer raises before posting and its receive methods lower. Both timer
 * classes poll when they post, so a full queue costs a tick and not a wait.
 */
#include "rtx/RTXQueue.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Port.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXPool.h"

std::atomic<RTXBeResPool *> RTXQueue::pool{nullptr};

namespace {

// Runtime timeouts (0 forever, -1 or any negative only polls, else µs) in
// the platform's terms.
int64_t PlatformTimeout(long timeout)
{
    if (timeout == 0)
        return platform::kWaitForever;
    if (timeout < 0)
        return 0;
    return timeout;
}

}  // namespace

RTXQueue::RTXQueue(const char *n, unsigned long size) : port(-1), name(n)
{
    // Capped at one above the platform's limit, so an oversized request stays oversized after
    // narrowing. Without the cap, a 64-bit size of 4294967297 would turn into 1.
    int32_t capacity = int32_t(std::min<unsigned long>(size, (unsigned long)platform::kMaxPortCapacity + 1));
    port = platform::CreatePort(capacity, sizeof(RTXMessage), n);
    if (port < 0) {
        RTXDebug::Report(port, "RTXQueue::RTXQueue", n);
        return;
    }
    if (RTXBeResPool *p = pool.load())
        p->ClaimID(port, this);
}

RTXQueue::~RTXQueue()
{
    // Not the virtual ConsumeAll: a derived queue is already gone here.
    RTXQueue::ConsumeAll();
    if (port < 0)
        return;
    RTXBeResPool *p = pool.load();
    // The entry is removed only if it still points to this queue, so another object registered
    // under the same id keeps its place.
    if (p && p->Lookup(port) == this)
        p->FreeID(port);
    platform::DeletePort(port);
}

long RTXQueue::Read(RTXMessage &message, long timeout)
{
    // Reads into a local record, so a failed or timed-out read leaves the caller's message as it
    // was.
    RTXMessage received;
    int32_t code = 0;
    int64_t n = platform::ReadPort(port, &code, &received, sizeof received, PlatformTimeout(timeout));
    if (n >= 0)
        message = received;
    return long(n);
}

int RTXQueue::Write(const RTXMessage &message, long timeout)
{
    status_t s = platform::WritePort(port, 0, &message, sizeof message, PlatformTimeout(timeout));
    // A full queue is a normal outcome for a poll, so that one case stays out of the log.
    if (s != B_OK && !(s == B_WOULD_BLOCK && timeout < 0))
        RTXDebug::Report(s, "RTXQueue::SendMessage", name);
    return s;
}

int RTXQueue::SendMessage(RTXQueue *queue, const RTXMessage &message, long timeout)
{
    if (!queue) {
        RTXDebug::Report(B_BAD_VALUE, "RTXQueue::SendMessage", "no queue");
        return B_BAD_VALUE;
    }
    return queue->SendMessage(message, timeout);
}

int RTXQueue::SendMessage(const RTXMessage &message, long timeout) { return Write(message, timeout); }

int RTXQueue::SendMessageIfEmpty(const RTXMessage &message)
{
    status_t s = platform::WritePortIfEmpty(port, 0, &message, sizeof message);
    if (s != B_OK && s != B_BUSY)
        RTXDebug::Report(s, "RTXQueue::SendMessage", name);
    return s;
}

int RTXQueue::ReceiveMessage(RTXQueue *queue, RTXMessage &message, long timeout)
{
    return queue ? queue->ReceiveMessage(message, timeout) : B_BAD_VALUE;
}

int RTXQueue::ReceiveMessage(RTXMessage &message, long timeout)
{
    long n = Read(message, timeout);
    // Folds the byte count of a successful read into 0; negative statuses pass through.
    return n < 0 ? int(n) : 0;
}

long RTXQueue::ReceiveBeMessage(RTXQueue *queue, RTXMessage &message, long timeout)
{
    return queue ? queue->ReceiveBeMessage(message, timeout) : B_BAD_VALUE;
}

long RTXQueue::ReceiveBeMessage(RTXMessage &message, long timeout) { return Read(message, timeout); }

int RTXQueue::ReceiveCTMessage(RTXQueue *queue, RTXQueue *other, RTXMessage &message, long timeout)
{
    if (!queue || !other)
        return B_BAD_VALUE;
    // Fixed once, so wake-ups that yield no message do not extend the total wait. With a timeout
    // of 5000, a wake-up after 2000 µs leaves about 3000 for the next round.
    int64_t deadline = timeout > 0 ? platform::MonotonicMicros() + timeout : platform::kWaitForever;
    for (;;) {
        // The second queue is always served first.
        int s = other->ReceiveMessage(message, -1);
        // Anything but an empty queue ends the call, be it a message or an error.
        if (s != B_WOULD_BLOCK)
            return s;
        // Both polls go through the virtual ReceiveMessage, so an RTXCombQueue keeps its tick
        // count right here too.
        s = queue->ReceiveMessage(message, -1);
        if (s != B_WOULD_BLOCK)
            return s;
        if (timeout < 0)
            return B_WOULD_BLOCK;
        int64_t wait = platform::kWaitForever;
        if (deadline != platform::kWaitForever) {
            wait = deadline - platform::MonotonicMicros();
            if (wait <= 0)
                return B_TIMED_OUT;
        }
        platform::port_id ports[2] = {other->ID(), queue->ID()};
        int32_t w = platform::WaitForAnyPort(ports, 2, wait);
        // A message came (or the time ran out): poll both again, so a
        // message that arrived at the last moment is still taken.
        if (w < 0 && w != B_TIMED_OUT)
            return w;
    }
}

int RTXQueue::MessageCount(RTXQueue *queue)
{
    if (!queue)
        return B_BAD_VALUE;
    int32_t n = platform::PortCount(queue->port);
    if (n == B_BAD_PORT_ID)
        RTXDebug::Report(n, "RTXQueue::MessageCount", queue->name);
    return n;
}

int RTXQueue::ConsumeAll()
{
    RTXBeResPool *p = pool.load();
    // Drains only a queue that the registry still lists under its port; after Quit, or when the
    // port was never created, nothing is read.
    if (port < 0 || !p || p->Lookup(port) != this)
        return 0;
    RTXMessage message;
    // The read polls because another reader may take the last message after the count was seen;
    // the loop then ends and does not block.
    while (platform::PortCount(port) > 0 && ReceiveMessage(message, -1) == 0) {
    }
    return 0;
}

int RTXQueue::QueueSize() const
{
    platform::PortInfo info;
    return platform::GetPortInfo(port, &info) == B_OK ? info.capacity : 0;
}

RTXQueue *RTXQueue::GetQueue(int id)
{
    RTXBeResPool *p = pool.load();
    // The cast is valid because the constructor registers its this pointer as an RTXQueue, not as
    // a derived type.
    return p ? static_cast<RTXQueue *>(p->Lookup(id)) : nullptr;
}

void RTXQueue::Init()
{
    if (!pool.load())
        pool = new RTXBeResPool("Queue");
}

void RTXQueue::Quit()
{
    // Queues that outlive the registry find null here, skip it in their destructors and still
    // delete their ports.
    RTXBeResPool *p = pool.exchange(nullptr);
    if (p) {
        p->RemoveAll();
        delete p;
    }
}

RTXQueueTimer::RTXQueueTimer(RTXQueue *q, const RTXMessage &m, int ticks, int periodic, int empty)
    : RTXTimer(ticks, periodic), queue(q), message(m), onlyWhenEmpty(empty)
{}

// Stops the timer while queue and message still exist, since Tick uses both.
RTXQueueTimer::~RTXQueueTimer() { Unschedule(); }

std::string RTXQueueTimer::Name() const { return queue ? queue->Name() : RTXTimer::Name(); }

void RTXQueueTimer::Tick()
{
    if (queue)
        Post();
}

int RTXQueueTimer::Post()
{
    // A poll: the timer task never waits for a full queue. With
    // only-when-empty a message still waiting is no drop: the look and the
    // write take the queue's lock once.
    int s = onlyWhenEmpty ? queue->SendMessageIfEmpty(message) : queue->SendMessage(message, -1);
    if (s == B_BUSY && onlyWhenEmpty)
        return s;
    if (s == B_OK) {
        dropping = false;
        return s;
    }
    ++dropped;
    // Only the first full-queue failure of a run is logged, as other errors were reported by the
    // send. Three ticks into a full queue add 3 to dropped but print one line; the next successful
    // post clears the flag, so a later run logs again.
    if (!dropping && s == B_WOULD_BLOCK)
        RTXDebug::Printf("RTXQueueTimer: queue %s full, ticks dropped\n", queue->Name() ? queue->Name() : "?");
    dropping = true;
    return s;
}

RTXCombQueue::RTXCombQueue(int code, const char *n) : RTXQueue(n, kDepth), tickCode(code) {}

int RTXCombQueue::ReceiveMessage(RTXMessage &message, long timeout)
{
    int s = RTXQueue::ReceiveMessage(message, timeout);
    // Compares the low 32 bits only, so a negative tick code matches whether or not it was
    // sign-extended into the wider word.
    if (s == 0 && uint32_t(message.word[0]) == uint32_t(tickCode))
        DropTick();
    return s;
}

long RTXCombQueue::ReceiveBeMessage(RTXMessage &message, long timeout)
{
    long n = RTXQueue::ReceiveBeMessage(message, timeout);
    if (n >= 0 && uint32_t(message.word[0]) == uint32_t(tickCode))
        DropTick();
    return n;
}

int RTXCombQueue::ConsumeAll()
{
    tickCount = 0;
    // The base drain calls this class's ReceiveMessage, which lowers the count for each tick it
    // reads; the floor in DropTick keeps the zeroed count from going negative.
    return RTXQueue::ConsumeAll();
}

void RTXCombQueue::DropTick()
{
    int n = tickCount.load();
    // A failed exchange reloads n, so the test against 0 is repeated on the current value before
    // each try.
    while (n > 0 && !tickCount.compare_exchange_weak(n, n - 1)) {
    }
}

// The first full word of the message must equal the queue's tick code. Otherwise receiving it
// would not lower the count that Tick raised, and an only-when-empty timer would stay silent.
RTXCombQueueTimer::RTXCombQueueTimer(RTXCombQueue *q, const RTXMessage &m, int ticks, int periodic, int empty)
    : RTXTimer(ticks, periodic), queue(q), message(m), onlyWhenEmpty(empty)
{}

RTXCombQueueTimer::~RTXCombQueueTimer() { Unschedule(); }

std::string RTXCombQueueTimer::Name() const { return queue ? queue->Name() : RTXTimer::Name(); }

void RTXCombQueueTimer::Tick()
{
    if (!queue)
        return;
    // Other messages do not hold the tick back; only counted ticks do.
    if (onlyWhenEmpty && queue->TickMessageCount() > 0)
        return;
    // Raised before the send, because a reader may take the message at once. If it came after,
    // that reader would find 0 and lower nothing, and the late increment would leave a count of 1
    // with no tick waiting.
    ++queue->tickCount;
    // A poll, as for every queue timer: a full queue drops the tick.
    if (queue->SendMessage(message, -1) != B_OK)
        queue->DropTick();
}
