// The user-interface task: every key source feeds it and it runs the
// dialogs. It idles until the dialog framework is built on it; meanwhile it
// takes the events queued to it off its queue and drops them.
#pragma once

#include "rtx/RTXTask.h"

class MorvaEvent;
class RTXQueue;

class DialogManager : public RTXTask {
public:
    static constexpr unsigned long kQueueSize = 64;

    DialogManager();
    ~DialogManager() override;
    void Main() override;

    // Queues the event's type and key word; a full queue refuses it at
    // once (a key source never waits on the user interface). The limit is
    // not used yet. 0 or the queue's error.
    virtual int QueueEvent(const MorvaEvent &event, int limit);

    RTXQueue *Queue() const { return queue; }

private:
    RTXQueue *queue;
};

// Null until the task is made.
extern DialogManager *theDialogManager;
