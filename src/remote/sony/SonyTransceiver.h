// The 9-pin machine-control transceiver task on the 9-pin port.
#pragma once

#include <atomic>

#include "rtx/RTXTask.h"

class RTXCommPort;

class SonyTransceiver : public RTXTask {
public:
    explicit SonyTransceiver(RTXCommPort *port);
    ~SonyTransceiver() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }
    // Whether the 9-pin port answers a machine-control master (off until
    // the port is switched on).
    bool IsEnabled() const { return enabled.load(std::memory_order_relaxed); }
    void Enable(bool on) { enabled.store(on, std::memory_order_relaxed); }
    // Local override: the front panel has taken the transport from the
    // 9-pin master.
    int LocalOverride() const { return localOverride.load(std::memory_order_relaxed); }
    void LocalOverride(int on) { localOverride.store(on, std::memory_order_relaxed); }

private:
    RTXCommPort *port;
    std::atomic<bool> enabled{false};
    std::atomic<int> localOverride{0};
};

// Null until the task is made.
extern SonyTransceiver *theSonyTransceiver;
