#include "rtx/RTXWait.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/Clock.h"
#include "platform/PollTrigger.h"
#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXException.h"
#include "rtx/SList.h"
#include "rtx/ThreadSafety.h"

namespace {

// The registries of waiting threads and their lock. They live as long as the
// process (threads that outlive main may still leave a wait), so they are
// made on first use and never destroyed. The lock is held only for short
// list updates and is a leaf: nothing under it takes another lock or calls
// back into the registries (a waiter's trigger only wakes its thread), so it
// is never taken twice by one thread.
struct Registries {
    CheckedMutex syncListLock;
    SList<RTXEventItem> syncEventList GUARDED_BY(syncListLock){10};
    SList<RTXSyncItem> syncWaitList GUARDED_BY(syncListLock){10};
};

Registries &Reg()
{
    static Registries *registries = new Registries;
    return *registries;
}

// Threads registered; lets Signal skip the registry lock when nobody waits.
std::atomic<long> gWaiting{0};

void UnregisterLocked(Registries &r, int thread) REQUIRES(r.syncListLock)
{
    long n = r.syncWaitList.CountItems();
    long firstIndex = -1;
    long run = 0;
    for (long i = 0; i < n; ++i) {
        if (r.syncWaitList.GetItem(i).thread == thread) {
            if (firstIndex < 0)
                firstIndex = i;
            ++run;
        } else if (firstIndex >= 0) {
            break;  // a thread's items are added in one run
        }
    }
    if (firstIndex >= 0)
        r.syncWaitList.RemoveItems(firstIndex, run);
    n = r.syncEventList.CountItems();
    for (long i = 0; i < n; ++i) {
        if (r.syncEventList.GetItem(i).thread == thread) {
            r.syncEventList.RemoveItem(i);
            --gWaiting;
            break;
        }
    }
}

void Unregister(int thread)
{
    Registries &r = Reg();
    CheckedLock g(r.syncListLock);
    UnregisterLocked(r, thread);
}

void Register(int thread, platform::PollTrigger *trigger, RTXEvent *const *events, long count)
{
    Registries &r = Reg();
    CheckedLock g(r.syncListLock);
    r.syncEventList.AddTail(RTXEventItem{thread, trigger});
    ++gWaiting;
    try {
        for (long i = 0; i < count; ++i)
            if (events[i])
                r.syncWaitList.AddTail(RTXSyncItem{thread, events[i], i, false});
    } catch (...) {
        UnregisterLocked(r, thread);
        throw;
    }
}

// Leaves the registries and the stop hook however the wait ends.
struct Registration {
    explicit Registration(int t) : thread(t) {}
    ~Registration()
    {
        platform::SetCurrentWaker(nullptr, platform::ThreadState::Running);
        Unregister(thread);
    }
    int thread;
};

// An event wait's timeout (0 forever, -1 poll, else µs) for RTXEvent::Wait.
int EventTimeout(int64_t us, bool forever, bool poll)
{
    if (forever)
        return 0;
    if (poll || us <= 0)
        return -1;
    return us > INT_MAX ? INT_MAX : int(us);
}

}  // namespace

RTXWaitOutcome RTXWaitAny(RTXEvent *const *events, long count, int descriptor, short pollEvents, int64_t timeoutUs)
{
    RTXWaitOutcome out;
    if (platform::PassGate() != B_OK) {
        out.kind = RTXWaitOutcome::Interrupted;
        return out;
    }
    if (count < 0 || !events)
        count = 0;

    std::shared_ptr<platform::PollTrigger> trigger;
    try {
        trigger = std::make_shared<platform::PollTrigger>();
    } catch (const std::bad_alloc &) {
        throw RTXMemoryException(exc::OutOfMemory);
    }
    if (!trigger->Valid())
        throw RTXMemoryException(exc::OutOfMemory);

    int thread = platform::CurrentThreadId();
    Register(thread, trigger.get(), events, count);
    Registration registration(thread);
    // The stop request fires the trigger too.
    platform::SetCurrentWaker(trigger, platform::ThreadState::Waiting);

    bool forever = timeoutUs == platform::kWaitForever;
    int64_t deadline = forever ? 0 : platform::MonotonicMicros() + (timeoutUs > 0 ? timeoutUs : 0);
    for (;;) {
        if (platform::IsInterrupted()) {
            out.kind = RTXWaitOutcome::Interrupted;
            return out;
        }
        for (long i = 0; i < count; ++i) {
            if (events[i] && events[i]->Wait(0, 0, nullptr, -1) == 0) {
                out.kind = RTXWaitOutcome::Event;
                out.index = i;
                return out;
            }
        }
        // No slicing is needed: every way this wait can end reaches the
        // poll set (the descriptor, a signalled event, the stop request).
        int sliceMs = -1;
        if (!forever) {
            int64_t left = deadline - platform::MonotonicMicros();
            sliceMs = left <= 0 ? 0 : left >= int64_t(INT_MAX) * 1000 ? INT_MAX : int((left + 999) / 1000);
        }
        pollfd fds[2];
        int n = 0;
        if (descriptor >= 0)
            fds[n++] = {descriptor, pollEvents, 0};
        int triggerAt = n;
        fds[n++] = {trigger->Fd(), POLLIN, 0};
        int rc = poll(fds, nfds_t(n), sliceMs);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            out.kind = RTXWaitOutcome::Failed;
            out.error = errno;
            return out;
        }
        if (fds[triggerAt].revents)
            trigger->Drain();
        if (descriptor >= 0 && fds[0].revents) {
            if (fds[0].revents & POLLNVAL) {
                out.kind = RTXWaitOutcome::Failed;
                out.error = EBADF;
            } else {
                out.kind = RTXWaitOutcome::Descriptor;
                out.revents = fds[0].revents;
            }
            return out;
        }
        if (!forever && sliceMs == 0) {
            // The last check after the limit found nothing.
            out.kind = RTXWaitOutcome::TimedOut;
            return out;
        }
    }
}

long MultipleObjectsWait(RTXEvent **events, long count, bool waitAll, unsigned long timeout)
{
    bool poll = timeout == 0xFFFFFFFFUL || timeout == (unsigned long)-1;
    bool forever = timeout == 0;
    int64_t us = poll || forever ? 0 : int64_t(timeout > (unsigned long)INT64_MAX ? INT64_MAX : timeout);

    if (count <= 0) {
        // Nothing to wait for: only a real limit is slept; "forever" would
        // never return.
        if (!poll && !forever)
            platform::SleepUntil(platform::MonotonicMicros() + us);
        return -2;
    }
    if (!events)
        return -1;

    if (!waitAll) {
        RTXWaitOutcome o = RTXWaitAny(events, count, -1, 0, forever ? platform::kWaitForever : poll ? 0 : us);
        if (o.kind == RTXWaitOutcome::Event)
            return o.index;
        if (o.kind == RTXWaitOutcome::TimedOut)
            return B_TIMED_OUT;
        return -1;
    }

    // Wait for all: the first with the timeout, the others with what is
    // left of it, so the whole call keeps to the one limit.
    if (!events[0])
        return -1;
    int64_t start = platform::MonotonicMicros();
    std::vector<std::pair<RTXEvent *, unsigned>> taken;
    try {
        taken.reserve(size_t(count));
    } catch (const std::bad_alloc &) {
        throw RTXMemoryException(exc::OutOfMemory);
    }
    unsigned value = 0;
    int r = events[0]->Wait(0, 0, &value, EventTimeout(us, forever, poll));
    if (r != 0)
        return r;
    taken.emplace_back(events[0], value);
    for (long i = 1; i < count; ++i) {
        int64_t left = us - (platform::MonotonicMicros() - start);
        bool failed = !events[i];
        if (!failed) {
            r = events[i]->Wait(0, 0, &value, EventTimeout(left, forever, poll));
            failed = r != 0;
        }
        if (failed) {
            for (auto &[event, v] : taken)
                event->Signal(0, v);
            return -1;
        }
        taken.emplace_back(events[i], value);
    }
    return 0;
}

void MultipleObjectsSignalled(RTXEvent *event)
{
    if (gWaiting.load() == 0)
        return;
    Registries &r = Reg();
    CheckedLock g(r.syncListLock);
    long n = r.syncWaitList.CountItems();
    for (long i = 0; i < n; ++i) {
        RTXSyncItem &item = r.syncWaitList.GetItem(i);
        if (item.event != event)
            continue;
        item.set = true;
        long m = r.syncEventList.CountItems();
        for (long j = 0; j < m; ++j) {
            const RTXEventItem &waiter = r.syncEventList.GetItem(j);
            if (waiter.thread == item.thread) {
                waiter.trigger->Fire();
                break;
            }
        }
    }
}

long RTXWaitingThreads()
{
    Registries &r = Reg();
    CheckedLock g(r.syncListLock);
    return r.syncEventList.CountItems();
}
