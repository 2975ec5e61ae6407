// The user-interface task: every key source feeds it and it runs the
// dialogs. It idles until the dialog framework is built on it; meanwhile it
// takes the events queued to it off its queue and drops them.
//
// Any task may post a two-line LCD message (Message); the messages wait in a
// ring of 16 until the manager's tick shows them (TakeMessage), and a message
// posted while 16 are waiting is dropped with a log line.
#pragma once

#include <atomic>
#include <mutex>

#include "rtx/RTXTask.h"

class Dialog;
class MorvaEvent;
class RTXQueue;

class DialogManager : public RTXTask {
public:
    static constexpr unsigned long kQueueSize = 64;
    static constexpr int kMaxMessages = 16;
    // A line keeps at most 19 characters and its terminator.
    static constexpr int kLineSize = 20;

    DialogManager();
    ~DialogManager() override;
    void Main() override;

    // Queues the event's type and key word; a full queue refuses it at
    // once (a key source never waits on the user interface). The limit is
    // not used yet. 0 or the queue's error.
    virtual int QueueEvent(const MorvaEvent &event, int limit);

    RTXQueue *Queue() const { return queue; }

    // Queues a two-line message (a null second line reads "PRESS ANY
    // BUTTON"); a non-zero tick count makes it a timed message.
    void Message(const char *line0, const char *line1, int ticks);
    // The oldest waiting message into two buffers of kLineSize bytes and its
    // duration; false when none waits.
    bool TakeMessage(char *line0, char *line1, int *ticks);
    int PendingMessages() const;

    // The dialog on top of the stack and the root dialog; the dialog stack
    // sets them as dialogs open and close (both null until it runs, which
    // reads as "the root dialog is on top").
    Dialog *CurDialog() const { return curDialog.load(std::memory_order_relaxed); }
    Dialog *MainDialog() const { return mainDialog.load(std::memory_order_relaxed); }
    void CurDialog(Dialog *top) { curDialog.store(top, std::memory_order_relaxed); }
    void MainDialog(Dialog *root) { mainDialog.store(root, std::memory_order_relaxed); }

private:
    std::atomic<Dialog *> curDialog{nullptr};
    std::atomic<Dialog *> mainDialog{nullptr};
    RTXQueue *queue;
    struct Entry {
        char line0[kLineSize];
        char line1[kLineSize];
        signed char duration;
    };
    mutable std::mutex messageLock;     // the "DLG::Message" lock of the ring
    Entry messages[kMaxMessages] = {};  // guarded by messageLock
    int messageCount = 0;               // guarded by messageLock
    int messageHead = 0;                // guarded by messageLock
};

// Null until the task is made.
extern DialogManager *theDialogManager;
