// The link's hardware lines on the shared hub: the link reset line every
// unit's interface chip can pulse or hold, and the 24-bit sample counter
// of every unit's card, which the line latches.
//
// Every unit on the lines has a counter that runs from one shared clock
// (microseconds, by default the steady clock) times the sample rate, plus
// an offset of its own that a test can inject (a unit that started late).
// A pulse of the reset line makes every unit latch its counter and its
// timeline position on the same edge: that is what a unit's card reads as
// its sync time. A reset held by any unit is released by the next pulse,
// which zeroes every unit's counter first, so all start from one value.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace sim {

class LinkLines {
public:
    static constexpr uint32_t kCounterMask = 0xFFFFFF;
    using Position = std::function<int64_t()>;

    // The shared clock and the sample rate every counter runs at.
    void SetClock(std::function<int64_t()> micros, uint32_t sampleRate);
    // A unit's card on the lines, with its timeline position (0 when none
    // is given); its id.
    int Join(Position position = {});
    void Leave(int unit);
    // Shifts a unit's counter by `samples` (positive: ahead).
    void OffsetCounter(int unit, int64_t samples);

    // The unit's counter now, and what the last pulse latched (false
    // before the first pulse).
    uint32_t Counter(int unit) const;
    bool Latched(int unit, uint32_t *counter, int64_t *position) const;

    // The reset line, driven by any unit: held, then released by a pulse.
    void HoldReset(int from);
    void PulseReset(int from);
    bool Held() const;
    int Pulses() const;

private:
    struct Unit {
        Position position;
        int64_t offset = 0;  // samples added to the shared clock
        bool latched = false;
        uint32_t latchedCounter = 0;
        int64_t latchedPosition = 0;
    };
    int64_t SamplesLocked() const;
    uint32_t CounterLocked(const Unit &u) const;

    mutable std::mutex mutex;
    std::function<int64_t()> clock;
    uint32_t rate = 48000;
    std::map<int, Unit> units;
    int nextID = 1;
    bool held = false;
    int pulses = 0;
};

}  // namespace sim
