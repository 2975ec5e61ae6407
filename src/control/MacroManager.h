// The macro task ("MCR:MacroManager"): the eight key macros, fed with copies
// of the dialog manager's key and menu-path events. "RECORD MACRO n" starts
// recording macro n from the root page, "MACRO n" ends it, and "MACRO n"
// pressed otherwise plays it back (control/Macro.h). The task loads the
// system's macros file when it starts; the controller's heartbeat saves it
// whenever the dirty flag is set.
//
// Rules of the room:
// - QueueEvent runs on the dialog task; the events are handled on the macro
//   task. The macros' lists have their own locks, so the heartbeat's save
//   and a file dialog's load may run beside the task.
// - SaveMacros clears the dirty flag as it starts and sets it again when
//   any macro could not be written, so a failed save is tried again and a
//   change made while a save runs is never lost. LoadMacros sets nothing.
// - The dialogs reach the task through the port the dialog layer installs
//   (Port); without one, recording and playback fail at their first send.
// - The flags of IsMacroPlaying/IsMacroRecording are atomics: the key
//   lights read them from the controller's task.
#pragma once

#include <atomic>
#include <memory>

#include "control/Macro.h"
#include "panel/TaskEventQueue.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXTask.h"

class FileStream;
class MacroPort;

class MacroManager : public RTXTask {
public:
    static constexpr int kMacros = 8;
    // The result of LoadMacrosAs for a file of another stream code.
    static constexpr int kOtherVersion = 2;

    MacroManager();
    ~MacroManager() override;
    // Loads the system's macros file, then handles the events until the
    // task is asked to stop.
    void Main() override;

    // The dialogs' port (not owned; null: none). Set before the task runs.
    static void Port(MacroPort *port);
    static MacroPort *Port();

    // Queues a copy of a key press, release or menu-path event (its text
    // copied with it); see panel/TaskEventQueue.h for the limit.
    int QueueEvent(const MorvaEvent &event, int limit) { return events.Send(event, limit); }
    int WaitingEvents() const { return events.Waiting(); }
    // Takes the next waiting copy off the queue, waiting at most `timeout`
    // microseconds (0: as long as needed); null when none came.
    std::unique_ptr<MorvaEvent> TakeEvent(long timeout) { return events.Receive(timeout); }
    // Handles one event as the task does (type 1 press, 2 release, 6 menu
    // path); the others are logged and dropped.
    void HandleEvent(const MorvaEvent &event);

    void ButtonPress(unsigned key);
    void ButtonRelease(unsigned key);
    void StringCommand(const char *text);

    // Macro 0 to 7 (null outside).
    Macro *MacroAt(int index) { return index >= 0 && index < kMacros ? &macros[index] : nullptr; }

    // The eight macros to or from an open stream (the controller's macros
    // file): err::NoError, else the first failure. A failed load empties
    // the macros from the first to the one that failed.
    err::Code SaveMacros(FileStream *s);
    err::Code LoadMacros(FileStream *s);
    // To or from a named file, under the file system's sync lock. A save
    // writes beside the file and replaces it only when complete, so a
    // failed save leaves the old file as it was. A load of a file of
    // another stream code answers kOtherVersion and keeps the macros; a
    // broken file falls back to the system's macros file. Both set the
    // dirty flag, so the controller saves what is in memory.
    int SaveMacrosAs(const char *path);
    int LoadMacrosAs(const char *path);

    // Whether macro 0 to 7 plays, or records (false outside 0 to 7).
    bool IsMacroPlaying(int macro) const { return Bit(playing, macro) || (MacroOk(macro) && macros[macro].Playing()); }
    bool IsMacroRecording(int macro) const
    {
        return Bit(recording, macro) || (MacroOk(macro) && macros[macro].Recording());
    }
    // How many macros record, or play.
    int IsMacroRecording() const;
    int IsMacroPlaying() const;
    // Marks a macro as playing or recording for the lights alone (tests).
    void MacroPlaying(int macro, bool on) { SetBit(playing, macro, on); }
    void MacroRecording(int macro, bool on) { SetBit(recording, macro, on); }
    // Set while the user climbs into a menu (a dialog opened since the last
    // menu path was reported); the next close reports the path again.
    void MenuAscend() { menuClimbing.store(true, std::memory_order_relaxed); }
    void MenuDescend() { menuClimbing.store(false, std::memory_order_relaxed); }
    bool IsMenuClimbing() const { return menuClimbing.load(std::memory_order_relaxed); }
    // Whether the macros changed since they were last saved.
    bool Dirty() const { return dirty.load(std::memory_order_relaxed); }
    void Dirty(bool on) { dirty.store(on, std::memory_order_relaxed); }

private:
    static bool MacroOk(int macro) { return macro >= 0 && macro < kMacros; }
    static bool Bit(const std::atomic<unsigned> &bits, int macro)
    {
        return MacroOk(macro) && ((bits.load(std::memory_order_relaxed) >> macro) & 1u);
    }
    static void SetBit(std::atomic<unsigned> &bits, int macro, bool on)
    {
        if (!MacroOk(macro))
            return;
        if (on)
            bits.fetch_or(1u << macro, std::memory_order_relaxed);
        else
            bits.fetch_and(~(1u << macro), std::memory_order_relaxed);
    }
    void EmptyAll();

    TaskEventQueue events{"Queue::MacroManager", "MacroManager::QueueEvent:MacroManager queue too full!\n"};
    Macro macros[kMacros];
    std::atomic<unsigned> playing{0};
    std::atomic<unsigned> recording{0};
    std::atomic<bool> dirty{false};
    std::atomic<bool> menuClimbing{false};
};

// Null until the task is made.
extern MacroManager *theMacroManager;
