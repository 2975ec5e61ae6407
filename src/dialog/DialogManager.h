// The user-interface task: every key source feeds it and it runs the
// dialogs. Key presses and releases queued to it (QueueEvent) and a 20 Hz
// tick of its own reach the dialog on top of its stack; every handler
// answers with a pop count, the number of dialogs the manager then closes.
// The root dialog, made by the maker start-up installs (RootDialogMaker),
// stays at the bottom of the stack.
//
// Rules of the room:
// - QueueEvent runs on the key sources' threads; everything else (the
//   stack, the held-key table, the repeat state) belongs to the task, or to
//   a test that calls HandleEvent while the task is not scheduled.
// - The tick has its own queue and is always served first, so a flood of
//   keys does not delay it; a tick is posted only while none waits.
// - A press of a key already held does not reach the dialog; its release
//   does. While the controller records with record safe on, every key but
//   PLAY, STOP (and their front-panel twins) and SAFE is swallowed.
// - The keys that repeat when held (UP, DOWN, LEFT, RIGHT and the two wind
//   keys) repeat first 15 ticks after the press, then on every second tick,
//   with RepeatFlag() true during the call.
//
// Any task may post a two-line LCD message (Message); the messages wait in a
// ring of 16 until the manager's tick shows them (TakeMessage), and a message
// posted while 16 are waiting is dropped with a log line.
//
// The tasks below the dialogs reach the manager only as theUserInterface
// (panel/UserInterface.h): queue an event, post a message, ask whether the
// root dialog is on top. The manager registers itself there while it exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "panel/UserInterface.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class Dialog;
class MorvaEvent;
class RTXQueue;
class RTXQueueTimer;

class DialogManager : public RTXTask, public UserInterface {
public:
    static constexpr unsigned long kQueueSize = 64;
    static constexpr int kMaxMessages = 16;

    DialogManager();
    ~DialogManager() override;
    // Initialize, then the event loop until the task is asked to stop.
    void Main() override;

    // Makes the root dialog: start-up installs the menu tree's; without one
    // the stack stays empty and events are dropped.
    using DialogMaker = Dialog *(*)();
    static void RootDialogMaker(DialogMaker maker);
    // On the task before the first event: the 20 Hz tick and the root
    // dialog. A test that drives HandleEvent itself calls it once.
    void Initialize();
    // Runs one event as the task does (types 1 press, 2 release, 5 tick);
    // other types do nothing.
    void HandleEvent(const MorvaEvent &event);

    // The dialog stack. PushDialog links the dialog on top and calls its
    // Initialize; PopDialogs closes that many from the top (RestoreContext,
    // delete) and refreshes the one left on top.
    void PushDialog(Dialog *dialog);
    void PopDialogs(int count);
    Dialog *PrevDialog() const { return prevDialog; }
    // The held-key table.
    bool IsButtonPressed(unsigned key) const;
    void PressButton(unsigned key);
    void ReleaseButton(unsigned key);
    // True only while an auto-repeated press is being delivered.
    bool RepeatFlag() const { return repeatFlag; }
    // Whether the SHIFT key's light is on.
    bool IsShifted() const;

    // Queues the event's type and key word; a full queue refuses it at
    // once (a key source never waits on the user interface). The limit is
    // not used yet. 0 or the queue's error.
    int QueueEvent(const MorvaEvent &event, int limit) override;

    RTXQueue *Queue() const { return queue; }

    // Queues a two-line message (a null second line reads "PRESS ANY
    // BUTTON"); a non-zero tick count makes it a timed message. A line
    // keeps at most kLineSize - 1 characters.
    void Message(const char *line0, const char *line1, int ticks) override;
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
    bool RootDialogOnTop() const override { return CurDialog() == MainDialog(); }

    static constexpr unsigned kKeyCodes = 602;

private:
    void KeyPress(unsigned key);
    void KeyRelease(unsigned key);
    int ManagerTick();
    // Swallows every key but the transport's stop and play and SAFE while
    // the controller records with record safe on.
    bool HandleRecordSafe(unsigned key) const;
    bool NextEvent(unsigned *type, unsigned *key);

    std::atomic<Dialog *> curDialog{nullptr};
    Dialog *prevDialog = nullptr;
    RTXQueue *queue;
    RTXQueue *timerQueue;
    RTXQueueTimer *tickTimer = nullptr;
    uint8_t held[kKeyCodes] = {};
    unsigned repeatCountdown = 0;
    unsigned repeatKey = 0;
    bool repeatFlag = false;
    int levelCountdown = 60;
    int repeatLevel = 0;
    std::atomic<Dialog *> mainDialog{nullptr};
    struct Entry {
        char line0[kLineSize];
        char line1[kLineSize];
        signed char duration;
    };
    mutable CheckedMutex messageLock;  // the "DLG::Message" lock of the ring
    Entry messages[kMaxMessages] GUARDED_BY(messageLock) = {};
    int messageCount GUARDED_BY(messageLock) = 0;
    int messageHead GUARDED_BY(messageLock) = 0;
};

// Null until the task is made.
extern DialogManager *theDialogManager;
