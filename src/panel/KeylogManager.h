// The key-log task: records key presses while key logging is on. The
// application makes it but never schedules it.
#pragma once

#include <atomic>

#include "rtx/RTXTask.h"

class KeylogManager : public RTXTask {
public:
    KeylogManager();
    ~KeylogManager() override;
    void Main() override;

    // Whether key logging is on, and whether logged keys wait to be
    // appended to the key-log file (the key handler sets it, the append
    // clears it).
    bool Active() const { return active.load(std::memory_order_relaxed); }
    void Active(bool on) { active.store(on, std::memory_order_relaxed); }
    bool Dirty() const { return dirty.load(std::memory_order_relaxed); }
    void Dirty(bool on) { dirty.store(on, std::memory_order_relaxed); }

private:
    std::atomic<bool> active{false};
    std::atomic<bool> dirty{false};
};

// Null until the task is made.
extern KeylogManager *theKeylogManager;
