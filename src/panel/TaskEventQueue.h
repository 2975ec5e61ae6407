// The event queue of a task that receives copies of the dialog manager's
// key and menu-path events (the macro and key-log tasks): 512 runtime
// messages, each the event's type and key code and, for a menu path, a
// heap copy of the path's text.
//
// Rules of the room:
// - Send runs on the dialog task, Receive on the owning task. The text
//   travels with the message: the sender copies it, and whoever takes the
//   message off the queue (the receiver, or the destructor for what still
//   waits) frees it; a message that is not queued frees its copy at once.
// - A non-zero limit drops the event (0 returned, the task's "too full"
//   line logged) once that many messages wait; limit 0 waits for room.
#pragma once

#include <memory>

#include "panel/MorvaEvent.h"

class RTXQueue;

class TaskEventQueue {
public:
    static constexpr unsigned long kSize = 512;

    // `tooFull` is the log line of a dropped event.
    TaskEventQueue(const char *name, const char *tooFull);
    ~TaskEventQueue();
    TaskEventQueue(const TaskEventQueue &) = delete;
    TaskEventQueue &operator=(const TaskEventQueue &) = delete;

    // 1 when queued, 0 when dropped or the queue failed.
    int Send(const MorvaEvent &event, int limit);
    // Waits at most `timeout` microseconds (0: as long as needed) for the
    // next event; null when none came (or the task is asked to end).
    std::unique_ptr<MorvaEvent> Receive(long timeout);
    int Waiting() const;

private:
    RTXQueue *queue;
    const char *tooFull;
};
