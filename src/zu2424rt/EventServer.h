// The engine's event servers: a thread that takes events (requests) from
// any thread into a queue and works through them one at a time, in the
// order they were added.
//
//   TriggeredEventServer<T>  the queue, its lock and the loop
//   EventServer<T>           no work of its own on a plain trigger
//   LimitQEventServer<T>     AddEvent waits while the queue is full
//   InterfaceServer<T>       the base of a pipeline stage
//
// Ownership: AddEvent hands the event to the queue when it queues it (true)
// and leaves it with the caller otherwise (false: the server has ended or is
// being destroyed). GetNextEvent hands the event to its caller; the loop
// passes each to ProcessEvent, which then owns it. Destroying a server
// deletes the events still queued, unprocessed.
//
// Locking: the queue and the busy and external-trigger flags are touched
// only under the queue lock, a priority-ceiling lock of the highest level.
// The server thread alone runs the loop and the work.
#pragma once

#include <cstdint>

#include "zu2424rt/OsInterface.h"
#include "zu2424rt/SimpleThread.h"
#include "zu2424rt/TwFIFOList.h"

template <class T>
class TriggeredEventServer : public TriggeredServer {
public:
    TriggeredEventServer(const char *name, SimpleThreadPriority priority)
        : TriggeredServer(name, priority, 16384), mQueue(new TwFIFOList<T>)
    {}

    ~TriggeredEventServer() override
    {
        TriggeredServer::Terminate();
        mQueueLock.obtain();
        delete mQueue;
        mQueue = nullptr;
        mQueueLock.release();
    }

    // Queues the event and wakes the server; false (the event stays the
    // caller's) when the server has ended or its queue is gone.
    virtual bool AddEvent(T *event)
    {
        if (!IsRunning())
            return false;
        mQueueLock.obtain();
        const bool queued = mQueue != nullptr;
        if (queued) {
            mQueue->PutTail(event);
            // Directly, not through Trigger: this is no external trigger.
            TriggerEvent()->set();
        }
        mQueueLock.release();
        return queued;
    }

    // An external trigger: the loop calls ProcessTrigger before its events.
    void Trigger() override
    {
        mQueueLock.obtain();
        mExternalTrigger = true;
        TriggerEvent()->set();
        mQueueLock.release();
    }

    // True while an event waits or is being processed.
    bool Busy()
    {
        mQueueLock.obtain();
        const bool busy = mBusy || (mQueue != nullptr && mQueue->Size() > 0);
        mQueueLock.release();
        return busy;
    }

    void Loop() override
    {
        for (;;) {
            SetBusy(false);
            (void)TriggerEvent()->wait(kOsWaitForever);
            CheckRequestToDie();
            SetBusy(true);
            if (ExternalTriggerReceived())
                ProcessTrigger();
            while (T *event = GetNextEvent())
                ProcessEvent(event);
        }
    }

    void ProcessTrigger() override = 0;
    // Does the work of one event and owns it.
    virtual void ProcessEvent(T *event) = 0;

    // The first queued event, now the caller's; null when none.
    virtual T *GetNextEvent()
    {
        mQueueLock.obtain();
        T *event = mQueue != nullptr ? mQueue->GetHead() : nullptr;
        mQueueLock.release();
        return event;
    }

    // The external-trigger flag, cleared as it is read.
    virtual bool ExternalTriggerReceived()
    {
        mQueueLock.obtain();
        const bool received = mExternalTrigger;
        mExternalTrigger = false;
        mQueueLock.release();
        return received;
    }

protected:
    uint32_t QueuedCount()
    {
        mQueueLock.obtain();
        const uint32_t n = mQueue != nullptr ? mQueue->Size() : 0;
        mQueueLock.release();
        return n;
    }

private:
    void SetBusy(bool busy)
    {
        mQueueLock.obtain();
        mBusy = busy;
        mQueueLock.release();
    }

    PriorityMutex mQueueLock{nullptr, kSimpleThreadHighest};
    TwFIFOList<T> *mQueue GUARDED_BY(mQueueLock);
    bool mExternalTrigger GUARDED_BY(mQueueLock) = false;
    bool mBusy GUARDED_BY(mQueueLock) = false;
};

template <class T>
class EventServer : public TriggeredEventServer<T> {
public:
    explicit EventServer(SimpleThreadPriority priority) : TriggeredEventServer<T>(nullptr, priority) {}

    void ProcessTrigger() override {}
    // The events queued, not counting one being processed.
    uint32_t GetNumEventsPending() { return this->QueuedCount(); }
};

template <class T>
class LimitQEventServer : public EventServer<T> {
public:
    LimitQEventServer(SimpleThreadPriority priority, uint32_t limit) : EventServer<T>(priority), mLimit(limit) {}

    // Waits in 50 ms steps while `limit` events are queued, then queues the
    // event. A server that ends meanwhile refuses it instead of leaving the
    // caller waiting for ever.
    bool AddEvent(T *event) override
    {
        while (this->GetNumEventsPending() >= mLimit && this->IsRunning())
            OsInterface::Sleep(50);
        return TriggeredEventServer<T>::AddEvent(event);
    }

    uint32_t Limit() const { return mLimit; }

private:
    uint32_t mLimit;
};

template <class T>
class InterfaceServer : public LimitQEventServer<T> {
public:
    InterfaceServer(SimpleThreadPriority priority, uint32_t limit) : LimitQEventServer<T>(priority, limit) {}
};
