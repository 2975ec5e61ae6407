// Waiting on several runtime events at once, optionally together with one
// socket descriptor.
//
// A waiting thread registers itself and its events in two registries
// (syncEventList: the thread and its trigger; syncWaitList: one item per
// event it waits for). RTXEvent::Signal marks the items of that event as set
// and fires the trigger of every thread waiting for it. The trigger is an
// eventfd that sits in the same poll() set as the descriptor, so the wait
// wakes as soon as either fires, and the runtime's stop request (StopAll)
// fires it too.
//
// A fired event is taken: like a plain RTXEvent::Wait, its signal lets
// exactly one waiter through.
#pragma once

#include <cstdint>

class RTXEvent;

struct RTXSyncItem {
    int thread = -1;  // the waiting thread
    RTXEvent *event = nullptr;
    long index = 0;    // the event's index in the caller's array
    bool set = false;  // the event was signalled during the wait
};

namespace platform {
class PollTrigger;
}

struct RTXEventItem {
    int thread = -1;  // the waiting thread
    platform::PollTrigger *trigger = nullptr;
    bool operator==(const RTXEventItem &o) const { return thread == o.thread && trigger == o.trigger; }
};

// Waits until one (waitAll false) or all (waitAll true) of the events are
// signalled. The timeout counts microseconds like every event wait: 0 waits
// without limit, -1 (or 0xFFFFFFFF) only checks.
// Returns, waiting for any: the index of the event that was taken, or
// B_TIMED_OUT; waiting for all: 0 when every event was taken, the failure
// of the wait for the first event (B_TIMED_OUT), or -1 when a later one was
// not had in time (the events already taken are signalled again). -2 when
// no events are given (after sleeping for the timeout, when it is a limit),
// -1 on any other failure (the thread was told to stop, for one).
long MultipleObjectsWait(RTXEvent **events, long count, bool waitAll, unsigned long timeout);

// Called by RTXEvent::Signal after its semaphore was released: wakes every
// thread whose multiple-object wait includes the event.
void MultipleObjectsSignalled(RTXEvent *event);

// The common wait of MultipleObjectsWait and the socket layer.
struct RTXWaitOutcome {
    enum Kind { Event, Descriptor, TimedOut, Interrupted, Failed };
    Kind kind = Failed;
    long index = -1;    // Event: the index of the event taken
    short revents = 0;  // Descriptor: what poll() reported
    int error = 0;      // Failed: the errno of poll()
};

// Waits until one of the events can be taken, the descriptor (when >= 0)
// reports one of `pollEvents` (or an error or hang-up), the relative timeout
// in microseconds passes (platform::kWaitForever: no limit; 0: one check),
// or the thread is told to stop. Events are checked first, in index order.
// Throws RTXMemoryException exc::OutOfMemory when the trigger or the registry entries
// cannot be had.
RTXWaitOutcome RTXWaitAny(RTXEvent *const *events, long count, int descriptor, short pollEvents, int64_t timeoutUs);

// How many threads are registered in the wait registries (diagnostics).
long RTXWaitingThreads();
