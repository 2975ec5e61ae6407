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
//
// A card on the lines (JoinCard) keeps its own counter from its own clock:
// the lines tell it the edge of each pulse (microseconds of the host's
// steady clock) and whether the pulse releases the reset, and the card
// latches, or zeroes and latches, at that instant.
//
// Units in other processes are on the same lines through the hub's line
// channel: SetRelay sends every event this process's units make there, and
// Receive acts on the events the hub brings from the others, as if a unit
// here had made them (but sends nothing on). A pulse carries its edge, so
// every process latches at the same instant however late the frame comes.
// Safe from any thread; a card is called without the lines' lock held.
#pragma once

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "sim/LinkLineFrame.h"

namespace sim {

class LinkLines {
public:
    static constexpr uint32_t kCounterMask = 0xFFFFFF;
    using Position = std::function<int64_t()>;
    // A card's side of a pulse: the edge (microseconds) and whether it
    // releases a held reset (the card zeroes its counter at the edge first).
    using CardPulse = std::function<void(int64_t edgeMicros, bool release)>;
    using Relay = std::function<void(const LinkLineEvent &)>;

    // The shared clock and the sample rate every counter runs at.
    void SetClock(std::function<int64_t()> micros, uint32_t sampleRate);
    // A unit's card on the lines, with its timeline position (0 when none
    // is given); its id.
    int Join(Position position = {});
    // A card with its own counter; its id.
    int JoinCard(CardPulse pulse);
    // A unit leaves; a card's pulse under way ends first.
    void Leave(int unit);
    // Shifts a unit's counter by `samples` (positive: ahead).
    void OffsetCounter(int unit, int64_t samples);

    // The unit's counter now, and what the last pulse latched (false
    // before the first pulse).
    uint32_t Counter(int unit) const;
    bool Latched(int unit, uint32_t *counter, int64_t *position) const;

    // The reset line, driven by any unit: held, then released by a pulse.
    // A hold whose edge comes before the last release (a frame that arrived
    // after the pulse it preceded) was released by it already.
    void HoldReset(int from);
    void HoldResetAt(int from, int64_t edgeMicros);
    void PulseReset(int from);
    // A pulse whose edge fell at `edgeMicros` of the lines' clock.
    void PulseResetAt(int from, int64_t edgeMicros);
    bool Held() const;
    int Pulses() const;
    // The lines' clock now, in microseconds.
    int64_t NowMicros() const;

    // Other processes: where this process's events go, and an event from
    // another process.
    void SetRelay(Relay relay);
    void Receive(const LinkLineEvent &event);
    // The events from other processes acted on so far, and a wait until at
    // least `count` have been, at most `timeoutMs` (a bound against a lost
    // peer, never a measure); whether they were.
    int Received() const;
    bool WaitReceived(int count, int timeoutMs) const;

private:
    struct Unit {
        Position position;
        CardPulse card;      // a card keeps its own counter
        int64_t offset = 0;  // samples added to the shared clock
        bool latched = false;
        uint32_t latchedCounter = 0;
        int64_t latchedPosition = 0;
    };
    int64_t MicrosLocked() const;
    int64_t SamplesAt(int64_t micros) const;
    uint32_t CounterLocked(const Unit &u) const;
    void Hold(int64_t edgeMicros, bool relay);
    void Pulse(int64_t edgeMicros, bool release, bool relay);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Relay relay;
    std::function<int64_t()> clock;
    uint32_t rate = 48000;
    std::map<int, Unit> units;
    int nextID = 1;
    bool held = false;
    int pulses = 0;
    int received = 0;                // events from other processes acted on
    int callingCards = 0;            // pulses calling their cards now
    int64_t releasedAt = INT64_MIN;  // the edge of the last release
};

}  // namespace sim
