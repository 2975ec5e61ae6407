// What the macro task needs of the dialogs, which sit above it: the dialog
// manager's queue to send keys into, whether that queue is jammed, and what
// the dialog task last published of its top dialog (whether it is the root
// page, and its menu path). The dialog layer installs its port
// (MacroManager::Port); tests install ports that run the dialogs by hand.
//
// The top dialog is never read directly: the dialog task may be closing it.
// Published() answers the snapshot the dialog task takes after every event
// it handles, push and pop.
#pragma once

#include <string>

class MorvaEvent;

class MacroPort {
public:
    virtual ~MacroPort() = default;
    // Whether the dialog manager's queues are too full to take more keys.
    virtual bool QueueFull() = 0;
    // Queues a key event to the dialog manager (waiting for room); false
    // when it could not be queued.
    virtual bool Send(const MorvaEvent &event) = 0;
    // Gives the dialog task time: sleeps `ticks` runtime ticks.
    virtual void Sleep(int ticks) = 0;
    // Waits until the controller has run everything queued to it (a
    // no-operation command and its reply).
    virtual void WaitController() = 0;
    // Waits until the dialog task has handled every key queued to it so far
    // and published its top dialog again (bounded: a jammed task is left to
    // QueueFull). On a loaded machine a page can still show its old path
    // right after a key is sent.
    virtual void WaitHandled() = 0;
    // The snapshot: whether the root page is on top, and the top dialog's
    // menu path ("" when it has none).
    struct Top {
        bool root = false;
        std::string path;
    };
    virtual Top Published() = 0;
};
