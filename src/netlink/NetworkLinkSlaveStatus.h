// What the network master keeps of one slave: its track masks, its LCD,
// lights and meters and a few status values. The link makes eight of these
// with itself; no flow of the unit fills them yet (the unit never selects
// the network master role), so they are kept cleared.
#pragma once

#include <array>

#include "model/ChannelMask.h"
#include "remote/LCD.h"
#include "remote/LED.h"
#include "remote/TrackMeters.h"

class NetworkLinkSlaveStatus {
public:
    static constexpr int kMasks = 10;
    // Reset clears the first eight masks; the last two are left as they are.
    static constexpr int kMasksReset = 8;
    static constexpr int kValues = 4;

    NetworkLinkSlaveStatus() = default;
    NetworkLinkSlaveStatus(const NetworkLinkSlaveStatus &) = delete;
    NetworkLinkSlaveStatus &operator=(const NetworkLinkSlaveStatus &) = delete;

    // The status values, the first eight masks, the first 48 power and peak
    // values and the lights go back to zero.
    void Reset();

    PhysicalChannelMask &Mask(int n) { return masks[n]; }
    const PhysicalChannelMask &Mask(int n) const { return masks[n]; }
    unsigned char &Value(int n) { return values[n]; }
    unsigned char Value(int n) const { return values[n]; }
    LCD *Lcd() { return &lcd; }
    LED *Led() { return &led; }
    TrackMeters *Meters() { return &meters; }

private:
    std::array<PhysicalChannelMask, kMasks> masks{};
    std::array<unsigned char, kValues> values{};
    LCD lcd;
    LED led;
    TrackMeters meters;
};
