/*
 * Carries the link reset line and the counters that run from one shared clock. Calls from this
 * process enter Hold or Pulse with `send` true and are relayed; events from other processes enter
 * through Receive with `send` false, so they aren't echoed. Both change the units under the one
 * mutex and call cards and the relay only after letting it go. No counter is stored: it is worked
 * out from the clock and the unit's offset when asked for, and a pulse keeps a copy of it.
 */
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

int64_t LinkLines::MicrosLocked() const
{
    // The clock runs with the mutex held, so it must not call back into the lines.
    return clock ? clock()
                 : std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
}

int64_t LinkLines::NowMicros() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return MicrosLocked();
}

// Whole seconds and the remainder are scaled apart, so a large clock value isn't multiplied by the
// rate in one product that could overflow. At 48000, 1,500,000 us gives 48000 + 24000 = 72000. It
// reads `rate`, so callers hold the mutex.
int64_t LinkLines::SamplesAt(int64_t us) const
{
    // Whole samples of the shared clock: every unit sees the same edge.
    return us / 1'000'000 * int64_t(rate) + us % 1'000'000 * int64_t(rate) / 1'000'000;
}

uint32_t LinkLines::CounterLocked(const Unit &u) const
{
    // The mask wraps negative sums too: a sum of -1 reads 0xFFFFFF.
    return uint32_t(SamplesAt(MicrosLocked()) + u.offset) & kCounterMask;
}

int LinkLines::Join(Position position)
{
    std::lock_guard<std::mutex> hold(mutex);
    const int id = nextID++;
    units[id].position = std::move(position);
    return id;
}

int LinkLines::JoinCard(CardPulse pulse)
{
    std::lock_guard<std::mutex> hold(mutex);
    const int id = nextID++;
    units[id].card = std::move(pulse);
    return id;
}

void LinkLines::Leave(int unit)
{
    // The wait lets the mutex go so a pulse can lower callingCards. A card must not call this from
    // its own pulse: the count would never reach zero.
    std::unique_lock<std::mutex> hold(mutex);
    units.erase(unit);
    // A pulse may be calling the cards it gathered: once it is done, none
    // calls this unit's card again, so its owner may go.
    changed.wait(hold, [&] { return callingCards == 0; });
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

void LinkLines::HoldReset(int from) { HoldResetAt(from, NowMicros()); }

void LinkLines::HoldResetAt(int /*from*/, int64_t edgeMicros) { Hold(edgeMicros, true); }

void LinkLines::PulseReset(int /*from*/)
{
    int64_t now = 0;
    {
        std::lock_guard<std::mutex> hold(mutex);
        now = MicrosLocked();
    }
    Pulse(now, false, true);
}

void LinkLines::PulseResetAt(int /*from*/, int64_t edgeMicros) { Pulse(edgeMicros, false, true); }

void LinkLines::Receive(const LinkLineEvent &event)
{
    if (event.kind == LinkLineEvent::kHold)
        Hold(event.edgeMicros, false);
    else
        Pulse(event.edgeMicros, event.release, false);
    {
        std::lock_guard<std::mutex> hold(mutex);
        // Counted after the event has acted, so a WaitReceived that returns true sees its effect.
        ++received;
    }
    changed.notify_all();
}

void LinkLines::SetRelay(Relay r)
{
    std::lock_guard<std::mutex> hold(mutex);
    relay = std::move(r);
}

void LinkLines::Hold(int64_t edgeMicros, bool send)
{
    Relay out;
    {
        std::lock_guard<std::mutex> hold(mutex);
        // With a last release at 5000, a hold at 4990 is ignored and one at 5000 or later counts.
        if (edgeMicros >= releasedAt)
            held = true;
        if (send)
            out = relay;
    }
    if (out)
        out(LinkLineEvent{LinkLineEvent::kHold, false, edgeMicros});
}

void LinkLines::Pulse(int64_t edgeMicros, bool release, bool send)
{
    std::vector<CardPulse> cards;
    Relay out;
    {
        std::lock_guard<std::mutex> hold(mutex);
        ++pulses;
        // A hold seen here or by the sender: the release zeroes every
        // counter on this edge.
        release = release || held;
        held = false;
        // Moves forward only, so a release that arrives late can't bring back holds a newer one
        // has ended.
        if (release && edgeMicros > releasedAt)
            releasedAt = edgeMicros;
        const int64_t at = SamplesAt(edgeMicros);
        for (auto &[id, u] : units) {
            if (u.card) {
                cards.push_back(u.card);
                continue;
            }
            // Makes at + offset zero, so the counter latched below is 0 and any injected offset is
            // gone.
            if (release)
                u.offset = -at;
            u.latched = true;
            u.latchedCounter = uint32_t(at + u.offset) & kCounterMask;
            // Called with the mutex held: a position callback must not call the lines.
            u.latchedPosition = u.position ? u.position() : 0;
        }
        if (send)
            out = relay;
        // Raised under the same lock that gathered the cards, so Leave can't slip in between and
        // miss them.
        ++callingCards;
    }
    for (auto &card : cards)
        card(edgeMicros, release);
    {
        std::lock_guard<std::mutex> hold(mutex);
        --callingCards;
    }
    changed.notify_all();
    // Sends the release as settled above, so a process that never saw the hold still zeroes its
    // counters.
    if (out)
        out(LinkLineEvent{LinkLineEvent::kPulse, release, edgeMicros});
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

int LinkLines::Received() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return received;
}

bool LinkLines::WaitReceived(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return received >= count; });
}

}  // namespace sim
