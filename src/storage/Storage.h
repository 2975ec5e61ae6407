// The disk streaming engine: one instance, theStorage. Here only as far as
// the engine's rate settings reach it: the live-record mode, under which
// recording above 96 kHz streams while fewer tracks play.
#pragma once

#include <atomic>

class Storage {
public:
    Storage();
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    int LiveRecordMode() const { return liveRecordMode.load(std::memory_order_relaxed); }
    void LiveRecordMode(int on) { liveRecordMode.store(on, std::memory_order_relaxed); }

private:
    std::atomic<int> liveRecordMode{0};
};

// Null until the streaming engine is made.
extern Storage *theStorage;
