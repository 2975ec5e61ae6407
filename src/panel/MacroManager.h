// The macro task: plays recorded key macros. It idles until macros are
// built on it.
#pragma once

#include <atomic>

#include "rtx/RTXTask.h"

class MacroManager : public RTXTask {
public:
    MacroManager();
    ~MacroManager() override;
    void Main() override;

    // Whether macro 0 to 7 plays, or records (false outside 0 to 7). The
    // macro player and recorder set them as they start and end.
    static constexpr int kMacros = 8;
    bool IsMacroPlaying(int macro) const { return Bit(playing, macro); }
    bool IsMacroRecording(int macro) const { return Bit(recording, macro); }
    void MacroPlaying(int macro, bool on) { SetBit(playing, macro, on); }
    void MacroRecording(int macro, bool on) { SetBit(recording, macro, on); }
    // Whether the macros changed since they were last saved.
    bool Dirty() const { return dirty.load(std::memory_order_relaxed); }
    void Dirty(bool on) { dirty.store(on, std::memory_order_relaxed); }

private:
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
};

// Null until the task is made.
extern MacroManager *theMacroManager;
