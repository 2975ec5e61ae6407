// The key-log task ("MBG:KeylogManager"): while key logging is on, the
// dialog manager copies every key press and release and every menu path to
// it; the task buffers them as macro events stamped with the system clock,
// and the controller appends the buffer to "KEYLOG.TXT" in the application
// folder of the operating-system volume (Controller::AppendKeylog and its
// siblings, ControllerKeylog.cpp).
//
// The file is a text record stream whose version is the software's (major
// x 100 + minor); switching logging on writes an "Enable Keylog" record with
// the local time ("Time", "%Y-%b-%d %H:%M:%S"), each append writes one
// "MacroEvent" record per buffered event, oldest first.
//
// Rules of the room:
// - The task appends to the buffer; the controller's file operations take
//   events out of it on whichever task calls them. The buffer has one lock:
//   an append takes the whole list out under it, writes without it, and
//   puts every event it could not write back in front of those that arrived
//   meanwhile, so no event is lost or reordered.
// - The dirty flag (a key other than a track or transport key, or a menu
//   path, is waiting) is cleared when an append takes the list and set again
//   when any of it is put back.
// - The flags are atomics: the dialog manager reads Active() on its task.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "control/MacroEvent.h"
#include "panel/TaskEventQueue.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class FileStream;

class KeylogManager : public RTXTask {
public:
    static constexpr const char *kFileName = "KEYLOG.TXT";
    static constexpr const char *kEnableRecord = "Enable Keylog";

    KeylogManager();
    ~KeylogManager() override;
    // Handles the queued events until the task is asked to stop.
    void Main() override;

    // Queues a copy of a key press, release or menu-path event (its text
    // copied with it); see panel/TaskEventQueue.h for the limit.
    int QueueEvent(const MorvaEvent &event, int limit) { return events.Send(event, limit); }
    int WaitingEvents() const { return events.Waiting(); }
    // Buffers one event as the task does (type 1 press, 2 release, 6 menu
    // path, stamped with the system clock now); others are logged, dropped.
    void ProcessEvent(const MorvaEvent &event);

    // Whether key logging is on, and whether logged keys wait to be
    // appended to the key-log file.
    bool Active() const { return active.load(std::memory_order_relaxed); }
    void Active(bool on) { active.store(on, std::memory_order_relaxed); }
    bool Dirty() const { return dirty.load(std::memory_order_relaxed); }
    void Dirty(bool on) { dirty.store(on, std::memory_order_relaxed); }
    // The number of buffered events.
    int Count() const;

    // Logging on: stamps the file and empties the buffer (logging stays off
    // when the stamp fails). Off: appends what is buffered.
    void Enable();
    void Disable();
    // Switches logging on when off and off when on (the "/KEYLOG" option).
    void Toggle();
    // A new log file; stamped when logging is on.
    err::Code NewKeylog();
    // Appends the buffer, then prints the file to the debug output.
    err::Code DumpKeylog();

    // The controller's file steps. TimeStampKeylog writes the "Enable
    // Keylog" record. AppendBuffer moves the stream to the end and writes
    // the buffered events, oldest first; the events it wrote wait until
    // FinishAppend hears whether the stream closed well (a close that fails
    // puts them back), the ones it could not write go back at once.
    err::Code TimeStampKeylog(FileStream *s);
    err::Code AppendBuffer(FileStream *s);
    void FinishAppend(err::Code closed);
    // Deletes every buffered event.
    void PurgeBuffer();
    // Run by AppendBuffer once it has taken the list out, before it writes
    // (null: nothing): tests deliver keys there, as if they arrived while
    // the file is written.
    void AppendHook(std::function<void()> hook) { appendHook = std::move(hook); }

private:
    // Puts events back in front of the buffer (and sets the dirty flag).
    void PutBack(std::deque<MacroEvent> &back);

    TaskEventQueue events{"Queue::KeylogManager", "KeylogManager queue too full!\n"};
    std::atomic<bool> active{false};
    std::atomic<bool> dirty{false};
    mutable CheckedMutex lock;  // guards the buffer
    std::deque<MacroEvent> buffer GUARDED_BY(lock);
    // The events of an append that are written but not yet closed; only
    // the appending caller touches them (the controller's file operations
    // run one at a time).
    std::deque<MacroEvent> written;
    std::function<void()> appendHook;
};

// Null until the task is made.
extern KeylogManager *theKeylogManager;
