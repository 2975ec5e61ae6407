// The key-log task: records key presses while key logging is on. The
// dialog manager copies its events to it while logging is on.
#pragma once

#include <atomic>

#include "panel/TaskEventQueue.h"
#include "rtx/RTXTask.h"

class KeylogManager : public RTXTask {
public:
    KeylogManager();
    ~KeylogManager() override;
    void Main() override;

    // Queues a copy of a key press, release or menu-path event (its text
    // copied with it); see panel/TaskEventQueue.h for the limit. The task
    // takes the events off and drops them until it acts on them.
    int QueueEvent(const MorvaEvent &event, int limit) { return events.Send(event, limit); }
    int WaitingEvents() const { return events.Waiting(); }

    // Whether key logging is on, and whether logged keys wait to be
    // appended to the key-log file (the key handler sets it, the append
    // clears it).
    bool Active() const { return active.load(std::memory_order_relaxed); }
    void Active(bool on) { active.store(on, std::memory_order_relaxed); }
    bool Dirty() const { return dirty.load(std::memory_order_relaxed); }
    void Dirty(bool on) { dirty.store(on, std::memory_order_relaxed); }

private:
    TaskEventQueue events{"Queue::KeylogManager", "KeylogManager queue too full!\n"};
    std::atomic<bool> active{false};
    std::atomic<bool> dirty{false};
};

// Null until the task is made.
extern KeylogManager *theKeylogManager;
