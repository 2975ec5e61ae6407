// The background job task: disc burning and other long jobs run on it. It
// takes the device daemon's and the burning programs' progress reports as
// events on its queue; until the jobs are built on it, it takes each event
// off the queue and drops it.
#pragma once

#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"

class MorvaEvent;
class RTXQueue;

class BackgroundTaskManager : public RTXTask {
public:
    static constexpr unsigned long kQueueSize = 64;

    BackgroundTaskManager();
    ~BackgroundTaskManager() override;
    void Main() override;

    // Queues the event's type and key word, waiting while the queue is full
    // (the wait ends when the task is stopped). The second argument is not
    // used. 0 or the queue's error.
    virtual int QueueEvent(const MorvaEvent &event, int);

    RTXQueue *Queue() const { return queue; }

private:
    RTXQueue *queue;
};

// Null until the manager is made.
extern BackgroundTaskManager *theBackgroundTaskManager;

// The device-state words the manager writes from the device daemon's
// messages; the CD player reads them.
extern volatile long B_DEV_status;
