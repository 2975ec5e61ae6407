// One of the eight key macros: its stored events, and the recording and
// playback of them.
//
// Recording starts only from the root page (two "CANCEL" presses first) and
// stores every key the dialog manager copies, with the time since the start;
// a page's text (a menu path or a value page) is stored before the key that
// opened or closed that page, and a value page's text replaces the keys that
// typed the value (those after the last "ENTER"). The first "CANCEL" of a
// recording is not stored. Playback returns to the root page the same way,
// then replays the events in order through MacroReplay; the recorded times
// do not pace it.
//
// Rules of the room:
// - The macro task records and plays; the controller's heartbeat saves
//   (Save) and the task or a file dialog loads (Load) while it may run: the
//   event list has one lock, and playback replays a copy taken under it.
// - The recording and playing flags are atomics (the key lights read them).
//
// Record: "Macro" with "MacroEventCounter" (the number of events), then
// that many "MacroEvent" records (control/MacroEvent.h).
#pragma once

#include <atomic>
#include <vector>

#include "control/MacroEvent.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ThreadSafety.h"

class FileStream;
class MacroPort;

class Macro {
public:
    static constexpr const char *kRecord = "Macro";
    // Keys the recorder and player use.
    static constexpr unsigned kCancel = 102;
    static constexpr unsigned kEnter = 99;

    Macro() = default;
    Macro(const Macro &) = delete;
    Macro &operator=(const Macro &) = delete;

    void SetMacroID(int number) { id = number; }
    int MacroID() const { return id; }
    bool Recording() const { return recording.load(std::memory_order_relaxed); }
    bool Playing() const { return playing.load(std::memory_order_relaxed); }
    int Count() const;
    // A copy of the stored events, oldest first.
    std::vector<MacroEvent> Events() const;

    // The manager's routing (run on the macro task); err::NoError or
    // err::Failed, each failure logged.
    err::Code ButtonPress(MacroPort *port, unsigned key);
    err::Code ButtonRelease(unsigned key);
    err::Code StringCommand(const char *text);

    err::Code StartRecordingMacro(MacroPort *port);
    void StopRecordingMacro();
    err::Code PlayMacro(MacroPort *port);

    err::Code AddPress(unsigned key);
    err::Code AddRelease(unsigned key);
    err::Code AddStringCommand(const char *text);
    // Deletes every event.
    void PurgeMacro();

    err::Code Save(FileStream *s) const;
    // Reads one macro's record and events in place of the stored ones;
    // on a failure the macro keeps the events it had.
    err::Code Load(FileStream *s);

    // Queues a press and a release of `key` to the dialog manager, waiting
    // at most ten rounds while its queues are full.
    static err::Code SendButton(MacroPort *port, unsigned key);

private:
    err::Code AddKey(unsigned key, int type, const char *failure);
    // Two "CANCEL" presses; then whether the root page is on top.
    static err::Code ReturnToRoot(MacroPort *port, const char *cancelFailure, const char *rootFailure);
    void Tell() const;
    // Deletes the events after the last "ENTER" that remains.
    void PurgeAllFromLastEnter() REQUIRES(lock);

    int id = 0;
    std::atomic<bool> recording{false};
    std::atomic<bool> playing{false};
    mutable CheckedMutex lock;  // guards the event list and the start time
    std::vector<MacroEvent> events GUARDED_BY(lock);
    long long startTime GUARDED_BY(lock) = 0;
};
