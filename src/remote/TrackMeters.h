// The front-panel track meters and their scale tables: a 32768-entry
// power-to-segment table and the segment masks. Start-up builds the tables,
// shut-down frees them. The engine sets each logical track's level while the
// meters run (ballistics on); the meter bridge reads them.
#pragma once

#include <atomic>

class TrackMeters {
public:
    // Whether the meters run; the engine sends levels only while they do.
    int BallisticsFlag() const { return ballistics.load(std::memory_order_relaxed); }
    void BallisticsFlag(int flag) { ballistics.store(flag, std::memory_order_relaxed); }
    // One logical track's level from the averaged power and the peak.
    void Level(int track, short power, short peak);
    short Power(int track) const;
    short Peak(int track) const;
    // Refreshes the first `count` meters (0 to 48) from their levels: the
    // panel link sends each one's segments. Counted for the link and tests.
    void PulseMeters(int count);
    long Pulses() const { return pulses.load(std::memory_order_relaxed); }
    int LastPulseCount() const { return lastPulseCount.load(std::memory_order_relaxed); }
    // Clears the held peak of one track's meter.
    void ResetPeak(int track);

    static constexpr unsigned long kPowerTableSize = 32768;
    static void Init();
    static void Quit();
    // The power-to-segment table, null outside Init .. Quit.
    static const unsigned char *PowerTable();

private:
    std::atomic<int> ballistics{1};
    std::atomic<short> power[48] = {};
    std::atomic<short> peak[48] = {};
    std::atomic<long> pulses{0};
    std::atomic<int> lastPulseCount{0};
};
