// The 9-pin machine-control transport task.
#pragma once

#include <atomic>

#include "rtx/RTXTask.h"

class SonyTransport : public RTXTask {
public:
    SonyTransport();
    ~SonyTransport() override;
    void Main() override;

    // The slip speed the 9-pin master asks for, in samples per second
    // (signed; 0 for none). The 9-pin packet handler sets it.
    int SlipSpeed() const { return slipSpeed.load(std::memory_order_relaxed); }
    void SlipSpeed(int speed) { slipSpeed.store(speed, std::memory_order_relaxed); }
    // Local override: set while the front panel has taken the transport
    // from the 9-pin master.
    int Override() const { return override_.load(std::memory_order_relaxed); }
    void Override(int on) { override_.store(on, std::memory_order_relaxed); }
    // The 9-pin master's shuttle speed in samples per second (signed), -1
    // while it gives none. The 9-pin packet handler sets it; the
    // controller's heartbeat reads it and forgets it (Reset) once the
    // transport has left the shuttle the master asked for.
    int TickShuttleSpeed() const { return shuttleSpeed.load(std::memory_order_relaxed); }
    void ShuttleSpeed(int speed) { shuttleSpeed.store(speed, std::memory_order_relaxed); }
    void ResetShuttleSpeed() { shuttleSpeed.store(kNoShuttleSpeed, std::memory_order_relaxed); }
    static constexpr int kNoShuttleSpeed = -1;

private:
    std::atomic<int> slipSpeed{0};
    std::atomic<int> override_{0};
    std::atomic<int> shuttleSpeed{kNoShuttleSpeed};
};

// Not 0 while an operation runs on behalf of the 9-pin machine control;
// while it is 0, a stop with the 9-pin port enabled puts the 9-pin
// transport into local override. Raised and lowered around such an
// operation (the controller's engine callbacks raise it around the stops
// they make).
extern std::atomic<int> SONY_CalledFromMachCtrl;
// The transport state the 9-pin master commanded last (3: wind), as the
// 9-pin packet handler records it; 0 until it commands one.
extern std::atomic<int> SONY_LastState;

// Null until the task is made.
extern SonyTransport *theSonyTransport;
