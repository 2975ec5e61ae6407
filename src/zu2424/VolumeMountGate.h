// The volume manager's mount lock. Not a mutex: a dismount closes it on one
// thread (one more level for each further dismount), and the next mount that
// finds volumes opens one level, possibly on another thread. The periodic
// resize passes through it: it waits while the gate is closed, and a
// dismount waits for a resize in progress to finish before it closes.
// Opening a gate that is not closed does nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class VolumeMountGate {
public:
    // A dismount: waits for a resize in progress, then adds a level.
    void Close();
    // A mount that found volumes, or the manager's end: removes a level.
    void Open();
    // Enters when the gate is open (the caller resizes, then Leave). Waits
    // while it is closed; gives up (false) once `giveUp` holds, checked
    // every few milliseconds.
    bool Enter(const std::function<bool()> &giveUp);
    void Leave();

    uint32_t Levels();

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    uint32_t mLevels = 0;  // guarded by mLock
    bool mInside = false;  // guarded by mLock
};
