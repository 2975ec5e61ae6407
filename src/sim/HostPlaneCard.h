// A simulated card with a host data plane (the audio-only and Pro cards):
// the plane, the lock the card's firmware holds while it runs, and what
// tests and the host read of the plane, each under that lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/InheritingMutex.h"
#include "sim/CardDevice.h"
#include "sim/HostAudioPlane.h"

namespace sim {

class HostPlaneCard : public CardDevice {
public:
    // Channel inputs, the output capture (off until switched on), the
    // ring's counts.
    void SetInput(int channel, ChannelInput input);
    // The file the outputs play into as well (null: none).
    void SetOutput(std::shared_ptr<OutputFile> file);
    void SetCapture(bool on);
    std::vector<unsigned char> Capture(int channel) const;
    uint64_t Periods() const;
    uint64_t LateBuffers() const;
    uint64_t LostRecords() const;
    // Interrupt records the host has taken.
    uint64_t RecordsTaken() const;
    // Interrupts the card has raised for its records (a period's end that
    // a timed wait reaches on its own raises none; see RaiseRecords).
    uint64_t RecordRaises() const;
    // How often a host's record wait came back from blocking: for a period,
    // a stop, a start or a change of the card's clock, its next timed event,
    // a look at a clock the card is not told of, or the end of the wait.
    // At a standing card nothing else wakes the waiting host.
    uint64_t RecordWaitWakeUps() const;

    // The wake-up behind the last record the host's wait took: when its
    // period was due (the host moment, platform::MonotonicMicros, the
    // card's clock reached the period's end; -1 when the clock is not
    // time-driven) and when the waiting thread was back from its wait (or
    // came asking, when the record was there already). The latency a
    // machine gives the waiting thread is the difference. Meant for the
    // thread that waits, right after its wait: another thread may read a
    // pair of two different records.
    struct WakeUp {
        int64_t dueMicros = -1;
        int64_t wokeMicros = -1;
    };
    WakeUp LastWakeUp() const;

    // How the host's audio thread found the card's lock: its takes (each
    // round of a period wait and each audio request), those that found the
    // lock held by another thread, and how long those waited for it (µs).
    // For benches: a status poll that holds the lock long shows here.
    struct LockWaits {
        uint64_t takes = 0, held = 0;
        int64_t waitedMicros = 0, longestMicros = 0;
    };
    LockWaits AudioLockWaits() const;

    // The host-path status request's answer: periods, late buffers and lost
    // records, each as two words (the low 32 bits, then the high).
    static constexpr size_t kPathStatusWords = 6;

protected:
    // The host-path status request, {kPathStatusWords out}: the card's
    // clock brought up to now, then its counters. B_BAD_VALUE on another
    // length.
    int32_t PathStatus(uint32_t *words, size_t size);

    HostPlaneCard(Kind kind, int unit, std::initializer_list<uint32_t> blockingRequests, int bufferSamples,
                  int bufferCount, int bytesPerSample)
        : CardDevice(kind, unit, blockingRequests), plane(bufferSamples, bufferCount, bytesPerSample, 48000)
    {}

    // The host's wait for the next interrupt record (the audio interrupt
    // request): the card's next record, taken as soon as the card has one.
    // Every raise the card makes is for one record; when the record was
    // taken before its raise was waited for (or a cue dropped it), that
    // raise is passed over when it comes. Only a raise from outside the card
    // with no record waiting answers an empty record (all words 0).
    int32_t WaitForRecord(uint32_t *record, size_t size);
    // Under mutex: one interrupt for each record the plane holds beyond the
    // `before` that waited before the card ran. With `periodEnds` the new
    // records are periods' ends the clock reached; while every waiter
    // sleeps until a period's due moment and that moment has come, none is
    // raised: each waiter's own timer ends its wait then, as a card's
    // period interrupt comes from its clock. A thread that merely brought
    // the clock up to now (a status poll, a transfer request) then never
    // wakes the waiter itself, nor takes the wait's lock for it: a
    // normal-priority thread the load keeps off the processor would
    // otherwise hand a real-time waiter its period late. A stop's record,
    // or a period that ended before a waiter's due moment (a clock made
    // faster since it began to wait), is raised.
    void RaiseRecords(size_t before, bool periodEnds);
    // Under mutex: the card's clock began to roll. A host waiting with no
    // period ahead (it waits for the card to start) looks again at once and
    // waits for the first period's end.
    void StartedRolling();
    // Under mutex: when the card's clock reaches what a waiting host waits
    // for has changed (the clock's mode, rate or counter, a go set on a
    // counter, the ring restarted, a jog's speed): every waiter looks again
    // and waits for the new moment. A period it would otherwise take late,
    // a start it would miss until some other request came.
    void RetimeRecordWaits();
    // Under mutex: the card's clock brought up to now.
    virtual void CatchUp() = 0;
    // Under mutex: the host moment (platform::MonotonicMicros) the running
    // period ends, `periodsBack` periods earlier for a positive count; -1
    // when the card does not roll or its clock is not time-driven. A wait
    // for the next record blocks until then.
    virtual int64_t PeriodEndMicros(int periodsBack = 0) const = 0;
    // Under mutex: with no period end ahead, the host moment
    // (platform::MonotonicMicros) up to which a wait may block: the card's
    // next timed event (a go on a counter), or the next look at a clock
    // whose moves the card is not told of (a test's microsecond clock);
    // platform::kWaitForever when only a request to the card can make a
    // period (each start, clock and rate change retimes the wait).
    virtual int64_t IdleWaitUntil() const = 0;
    // How often a wait looks at a clock the card is not told of.
    static constexpr int64_t kUntoldClockLookMicros = 20000;

    // Holds mutex for a request of the host's audio thread (the period
    // wait, an audio send or receive), counted in AudioLockWaits unless
    // `counted` is false (the same request code serving another kind).
    class AudioLock {
    public:
        explicit AudioLock(HostPlaneCard &card, bool counted = true);
        ~AudioLock();
        AudioLock(const AudioLock &) = delete;
        AudioLock &operator=(const AudioLock &) = delete;

    private:
        HostPlaneCard &card;
    };

    // The card's lock: its firmware, its clock and the plane run under it.
    // The host's audio thread takes it for every period, and the engine's
    // status polls do too: it inherits priority, so a real-time audio
    // thread never waits behind a poll the load keeps off the processor.
    mutable platform::InheritingMutex mutex;
    // Guarded by mutex.
    HostAudioPlane plane;
    uint64_t recordsTaken = 0;
    LockWaits audioLockWaits;

private:
    // Guarded by mutex: the raises the card made for its records, and those
    // a wait has consumed.
    uint64_t ownRaises = 0;
    uint64_t ownRaisesTaken = 0;
    // Guarded by mutex: the record waits blocked now, those of them timed
    // to a period's due moment, and the latest of their due moments.
    int recordWaits = 0;
    int timedWaits = 0;
    int64_t timedUntil = -1;
    uint64_t waitWakeUps = 0;
    // Guarded by mutex: the due moment of the next record (-1: unknown).
    int64_t nextDue = -1;
    std::atomic<int64_t> lastDue{-1}, lastWoke{-1};
};

}  // namespace sim
