// The background job task: disc burning and other long jobs run on it. It
// takes the device daemon's and the burning programs' progress reports as
// events on its queue; until the jobs are built on it, it takes each event
// off the queue and drops it.
//
// The job status and the progress bar: a job shows the bar while it runs
// and sets the status as it goes (0 idle, 1 busy, 2 cancel requested, 3
// cancelled, 4 failed, 5 finished). Dialogs read them from their own task,
// so both are atomics.
#pragma once

#include <atomic>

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

    int Status() const { return status.load(); }
    void Status(int value) { status.store(value); }
    bool BarShown() const { return barShown.load(); }
    void BarShown(bool shown) { barShown.store(shown); }
    // Whether a job still runs: false with the bar hidden; with the bar
    // shown true, unless the job has finished (status 5), which hides the
    // bar and sets the status back to 0.
    bool IsTaskRunning();

private:
    RTXQueue *queue;
    std::atomic<int> status{0};
    std::atomic<bool> barShown{false};
};

// Null until the manager is made.
extern BackgroundTaskManager *theBackgroundTaskManager;

// The device-state words the manager writes from the device daemon's
// messages; the CD player reads them.
extern volatile long B_DEV_status;
