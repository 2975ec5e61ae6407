#include "sim/LinkLines.h"

#include <chrono>

namespace sim {

void LinkLines::SetClock(std::function<int64_t()> micros, uint32_t sampleRate)
{
    std::lock_guard<std::mutex> hold(mutex);
    clock = std::move(micros);
    if (sampleRate)
        rate = sampleRate;
}

int64_t LinkLines::SamplesLocked() const
{
    const int64_t us =
        clock
            ? clock()
            : std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // Whole samples of the shared clock: every unit sees the same edge.
    return us / 1'000'000 * int64_t(rate) + us % 1'000'000 * int64_t(rate) / 1'000'000;
}

uint32_t LinkLines::CounterLocked(const Unit &u) const { return uint32_t(SamplesLocked() + u.offset) & kCounterMask; }

int LinkLines::Join(Position position)
{
    std::lock_guard<std::mutex> hold(mutex);
    const int id = nextID++;
    units[id].position = std::move(position);
    return id;
}

void LinkLines::Leave(int unit)
{
    std::lock_guard<std::mutex> hold(mutex);
    units.erase(unit);
}

void LinkLines::OffsetCounter(int unit, int64_t samples)
{
    std::lock_guard<std::mutex> hold(mutex);
    auto it = units.find(unit);
    if (it != units.end())
        it->second.offset += samples;
}

uint32_t LinkLines::Counter(int unit) const
{
    std::lock_guard<std::mutex> hold(mutex);
    auto it = units.find(unit);
    return it == units.end() ? 0 : CounterLocked(it->second);
}

bool LinkLines::Latched(int unit, uint32_t *counter, int64_t *position) const
{
    std::lock_guard<std::mutex> hold(mutex);
    auto it = units.find(unit);
    if (it == units.end() || !it->second.latched)
        return false;
    if (counter)
        *counter = it->second.latchedCounter;
    if (position)
        *position = it->second.latchedPosition;
    return true;
}

void LinkLines::HoldReset(int /*from*/)
{
    std::lock_guard<std::mutex> hold(mutex);
    held = true;
}

void LinkLines::PulseReset(int /*from*/)
{
    std::lock_guard<std::mutex> hold(mutex);
    ++pulses;
    const int64_t now = SamplesLocked();
    if (held) {
        // The release: every counter starts again from 0 on this edge.
        held = false;
        for (auto &[id, u] : units)
            u.offset = -now;
    }
    for (auto &[id, u] : units) {
        u.latched = true;
        u.latchedCounter = uint32_t(now + u.offset) & kCounterMask;
        u.latchedPosition = u.position ? u.position() : 0;
    }
}

bool LinkLines::Held() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return held;
}

int LinkLines::Pulses() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return pulses;
}

}  // namespace sim
