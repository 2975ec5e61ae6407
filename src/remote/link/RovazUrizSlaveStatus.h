// What the master knows of one linked unit, from the unit's status replies:
// its completion status and flags, ten track masks (tracks 1 to 24 in the
// low 24 bits), the scan count, the key lights image and LCD text it sent
// while soloed, and its meters.
//
// The receiver thread rewrites a record while the controller, the lights
// and the meters read it, so every record is published under its own lock
// and readers take a copy (Snapshot).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "rtx/ThreadSafety.h"

class RovazUrizSlaveStatus {
public:
    // The masks in the order the record keeps them.
    enum Mask { kArm, kRec, kSolo, kZoomSolo, kValid, kMonitor, kAudible, kMute, kClip, kEdit, kMasks };
    static constexpr int kMeterTracks = 24;
    static constexpr int kLightsBytes = 40;
    static constexpr int kLcdChars = 32;

    struct Data {
        uint16_t tag = 0;
        uint8_t status = 0;
        uint8_t flags = 1;
        std::array<uint32_t, kMasks> masks{};
        uint32_t scanCount = 0;
        std::array<uint8_t, kLightsBytes> lights{};
        std::string lcd = std::string(kLcdChars, ' ');
        std::array<uint8_t, kMeterTracks> power{};
        std::array<uint8_t, kMeterTracks> peak{};
    };

    RovazUrizSlaveStatus() { Reset(); }
    RovazUrizSlaveStatus(const RovazUrizSlaveStatus &) = delete;
    RovazUrizSlaveStatus &operator=(const RovazUrizSlaveStatus &) = delete;

    // Tag, status and scan count 0, flags bit 0 set, every mask but the
    // clip and edit masks cleared, the meters 0 and the lights dark.
    void Reset();
    Data Snapshot() const;
    // Runs `change` on the record under its lock.
    template <typename F>
    void Update(F change)
    {
        CheckedLock hold(mutex);
        change(data);
    }

    uint8_t Status() const { return Snapshot().status; }
    uint8_t Flags() const { return Snapshot().flags; }
    uint32_t MaskOf(Mask m) const { return Snapshot().masks[size_t(m)]; }

private:
    mutable CheckedMutex mutex;
    Data data GUARDED_BY(mutex);
};
