#include "sim/HostPlaneCard.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Status.h"
#include "platform/Thread.h"

namespace sim {

void HostPlaneCard::SetInput(int channel, ChannelInput input)
{
    std::lock_guard g(mutex);
    plane.SetInput(channel, input);
}

void HostPlaneCard::SetOutput(std::shared_ptr<OutputFile> file)
{
    std::lock_guard g(mutex);
    plane.SetOutput(std::move(file));
}

void HostPlaneCard::SetCapture(bool on)
{
    std::lock_guard g(mutex);
    plane.SetCapture(on);
}

std::vector<unsigned char> HostPlaneCard::Capture(int channel) const
{
    std::lock_guard g(mutex);
    return plane.Capture(channel);
}

uint64_t HostPlaneCard::Periods() const
{
    std::lock_guard g(mutex);
    return plane.Periods();
}

uint64_t HostPlaneCard::LateBuffers() const
{
    std::lock_guard g(mutex);
    return plane.LateBuffers();
}

uint64_t HostPlaneCard::LostRecords() const
{
    std::lock_guard g(mutex);
    return plane.LostRecords();
}

uint64_t HostPlaneCard::RecordsTaken() const
{
    std::lock_guard g(mutex);
    return recordsTaken;
}

uint64_t HostPlaneCard::RecordRaises() const
{
    std::lock_guard g(mutex);
    return ownRaises;
}

uint64_t HostPlaneCard::RecordWaitWakeUps() const
{
    std::lock_guard g(mutex);
    return waitWakeUps;
}

HostPlaneCard::LockWaits HostPlaneCard::AudioLockWaits() const
{
    std::lock_guard g(mutex);
    return audioLockWaits;
}

HostPlaneCard::AudioLock::AudioLock(HostPlaneCard &card, bool counted) : card(card)
{
    int64_t waited = -1;
    if (!card.mutex.try_lock()) {
        const int64_t asked = counted ? platform::MonotonicMicros() : 0;
        card.mutex.lock();
        waited = counted ? platform::MonotonicMicros() - asked : 0;
    }
    if (!counted)
        return;
    LockWaits &w = card.audioLockWaits;
    ++w.takes;
    if (waited >= 0) {
        ++w.held;
        w.waitedMicros += waited;
        w.longestMicros = std::max(w.longestMicros, waited);
    }
}

HostPlaneCard::AudioLock::~AudioLock() { card.mutex.unlock(); }

HostPlaneCard::WakeUp HostPlaneCard::LastWakeUp() const
{
    return {lastDue.load(std::memory_order_relaxed), lastWoke.load(std::memory_order_relaxed)};
}

int32_t HostPlaneCard::PathStatus(uint32_t *words, size_t size)
{
    if (size != kPathStatusWords)
        return B_BAD_VALUE;
    std::lock_guard g(mutex);
    CatchUp();
    const uint64_t counts[3] = {plane.Periods(), plane.LateBuffers(), plane.LostRecords()};
    for (size_t i = 0; i < 3; ++i) {
        words[2 * i] = uint32_t(counts[i]);
        words[2 * i + 1] = uint32_t(counts[i] >> 32);
    }
    return B_OK;
}

void HostPlaneCard::RaiseRecords(size_t before, bool periodEnds)
{
    if (periodEnds && recordWaits > 0 && timedWaits == recordWaits && platform::MonotonicMicros() >= timedUntil)
        return;
    for (size_t n = plane.PendingRecords(); n > before; --n) {
        ++ownRaises;
        RaiseInterrupt();
    }
}

void HostPlaneCard::StartedRolling()
{
    if (recordWaits > timedWaits)
        NudgeInterruptWaiters();
}

void HostPlaneCard::RetimeRecordWaits()
{
    if (recordWaits > 0)
        NudgeInterruptWaiters();
}

int32_t HostPlaneCard::WaitForRecord(uint32_t *record, size_t size)
{
    bool raised = false, waited = false, timed = false, interrupted = false;
    int64_t woke = platform::MonotonicMicros();
    for (;;) {
        int64_t until = platform::kWaitForever, due = -1;
        uint64_t nudges = 0;
        {
            AudioLock g(*this);
            if (waited) {
                ++waitWakeUps;
                --recordWaits;
                if (timed && --timedWaits == 0)
                    timedUntil = -1;
                waited = false;
            }
            if (interrupted)
                return B_INTERRUPTED;
            // A raise is the card's own while some raise it made is still
            // unconsumed: all of them come before any later one.
            const bool own = raised && ownRaisesTaken < ownRaises;
            if (own)
                ++ownRaisesTaken;
            CatchUp();
            if (plane.TakeRecord(record, size)) {
                ++recordsTaken;
                lastDue.store(nextDue, std::memory_order_relaxed);
                // A thread that came asking just before the period's end
                // found the record only once the clock was brought up to
                // now: that is when it had it.
                lastWoke.store(woke >= nextDue ? woke : platform::MonotonicMicros(), std::memory_order_relaxed);
                // The next record's period: the running one, or, with
                // records still waiting, the earliest of theirs.
                nextDue = PeriodEndMicros(int(plane.PendingRecords()));
                return B_OK;
            }
            if (raised && !own) {
                std::fill(record, record + size, 0u);
                return B_OK;
            }
            raised = false;
            // A rolling card's wait ends on the period's end itself, as a
            // timer set for that moment would; a standing card's on what
            // can start it.
            due = nextDue = PeriodEndMicros();
            if (due < 0)
                until = IdleWaitUntil();
            ++recordWaits;
            if (due >= 0) {
                ++timedWaits;
                timedUntil = std::max(timedUntil, due);
            }
            // Read under the lock StartedRolling and RetimeRecordWaits run
            // under: a start or a retiming after this moment ends the wait
            // below, however soon it comes.
            nudges = InterruptNudges();
        }
        const status_t s = WaitForInterruptUntil(due >= 0 ? due : until, nudges);
        woke = platform::MonotonicMicros();
        // The wait is counted off under the lock the next round takes.
        waited = true;
        timed = due >= 0;
        interrupted = s == B_INTERRUPTED;
        raised = s == B_OK;
    }
}

}  // namespace sim
