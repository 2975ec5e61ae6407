// The macro task: plays recorded key macros. It idles until macros are
// built on it.
#pragma once

#include <atomic>

#include "panel/TaskEventQueue.h"
#include "rtx/RTXTask.h"

class MacroManager : public RTXTask {
public:
    MacroManager();
    ~MacroManager() override;
    void Main() override;

    // Queues a copy of a key press, release or menu-path event (its text
    // copied with it); see panel/TaskEventQueue.h for the limit. The task
    // takes the events off and drops them until it acts on them.
    int QueueEvent(const MorvaEvent &event, int limit) { return events.Send(event, limit); }
    int WaitingEvents() const { return events.Waiting(); }
    // Takes the next waiting copy off the queue, waiting at most `timeout`
    // microseconds (0: as long as needed); null when none came.
    std::unique_ptr<MorvaEvent> TakeEvent(long timeout) { return events.Receive(timeout); }

    // Whether macro 0 to 7 plays, or records (false outside 0 to 7). The
    // macro player and recorder set them as they start and end.
    static constexpr int kMacros = 8;
    bool IsMacroPlaying(int macro) const { return Bit(playing, macro); }
    bool IsMacroRecording(int macro) const { return Bit(recording, macro); }
    // Whether any macro records.
    bool IsMacroRecording() const { return recording.load(std::memory_order_relaxed) != 0; }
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
    TaskEventQueue events{"Queue::MacroManager", "MacroManager queue too full!\n"};
    static bool Bit(const std::atomic<unsigned> &bits, int macro)
    {
        return macro >= 0 && macro < kMacros && ((bits.load(std::memory_order_relaxed) >> macro) & 1u);
    }
    static void SetBit(std::atomic<unsigned> &bits, int macro, bool on)
    {
        if (macro < 0 || macro >= kMacros)
            return;
        if (on)
            bits.fetch_or(1u << macro, std::memory_order_relaxed);
        else
            bits.fetch_and(~(1u << macro), std::memory_order_relaxed);
    }
    std::atomic<unsigned> playing{0};
    std::atomic<unsigned> recording{0};
    std::atomic<bool> dirty{false};
    std::atomic<bool> menuClimbing{false};
};

// Null until the task is made.
extern MacroManager *theMacroManager;
