// The 9-pin transport task: commands the receiver acknowledged wait in its
// queue ("Sony::Transport", 512 messages, each one SonyPacket record) and
// are carried out here, one at a time, by the executor
// (SonyTransportPacket), so a slow controller operation never holds up the
// serial line. Before each command the waiting ones are moved to the
// executor's process list and motion commands that a newer locate
// supersedes are deleted unexecuted. Disabling the slave flushes the list.
#pragma once

#include <atomic>
#include <memory>

#include "rtx/RTXTask.h"

class RTXQueue;
class SonyTransportPacket;

class SonyTransport : public RTXTask {
public:
    static constexpr unsigned long kQueueSize = 512;

    SonyTransport();
    ~SonyTransport() override;
    void Main() override;
    // One pass of the task loop without waiting: moves what waits into the
    // process list, prunes it and runs one command. True when one ran or
    // was flushed. Tests and harnesses drive the task with it.
    bool RunOnce();

    SonyTransportPacket *TransportSlave() const { return executor.get(); }
    RTXQueue *TransportQueue() const { return queue.get(); }

    // Local override: set while the front panel has taken the transport
    // from the 9-pin master; every transport and extended command clears it.
    int Override() const { return override_.load(std::memory_order_relaxed); }
    void Override(int on) { override_.store(on, std::memory_order_relaxed); }

    // The controller's tick: the smoothed shuttle speed (-1 while the master
    // gives none), forgetting the shuttle, and the slip speed (samples per
    // second, 0 for none).
    int TickShuttleSpeed();
    void ResetShuttleSpeed();
    int SlipSpeed();
    static constexpr int kNoShuttleSpeed = -1;
    // A master's slip speed or shuttle speed as its commands would leave
    // them (kNoShuttleSpeed: none); the controller's tests stand in for
    // the master with these.
    void SlipSpeed(int speed);
    void ShuttleSpeed(int speed);

private:
    std::unique_ptr<RTXQueue> queue;
    std::unique_ptr<SonyTransportPacket> executor;
    std::atomic<int> override_{0};
};

// Not 0 while an operation runs on behalf of the 9-pin machine control;
// while it is 0, a stop with the 9-pin port enabled puts the 9-pin
// transport into local override.
extern std::atomic<int> SONY_CalledFromMachCtrl;
// The transport state when the last machine-control operation began
// (3: wind).
extern std::atomic<int> SONY_LastState;

// Null until the task is made.
extern SonyTransport *theSonyTransport;
