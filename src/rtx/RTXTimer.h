// Software timers counted in ticks of the 291 Hz tick device. The timer task
// "TMR:RTXTimer" sleeps on the tick device until the tick at which the first
// scheduled timer runs out, then advances every scheduled timer by the ticks
// that passed; a timer that runs out calls its virtual Tick on the timer
// task, with the timer table's semaphore held, so a Tick must never block.
// An idle unit thus wakes only when a timer is due, not 291 times a second.
// At most 32 timers exist at a time.
//
// A count-down is kept with the tick at which it was last set (its stamp),
// so a timer started while the timer task sleeps counts from its own start,
// not from the task's last wake-up; a start that falls due before the task's
// planned wake-up wakes it early.
//
// The count-down, period and sync time are written by the timer's owner and
// read and written by the timer task; they are atomics, and an owner's write
// made while the timer task handles the same timer is never overwritten.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rtx/RTXTask.h"

class RTXPool;

class RTXTimer {
public:
    static constexpr int kMaxTimers = 32;

    // Takes the next free id; count-down = ticks; a periodic timer (non-zero
    // `periodic` and a free id) keeps ticks as its period. It runs only once
    // scheduled.
    RTXTimer(int ticks, int periodic);
    // Frees the id and leaves the table, waiting for a pulse in progress.
    virtual ~RTXTimer();
    RTXTimer(const RTXTimer &) = delete;
    RTXTimer &operator=(const RTXTimer &) = delete;

    // The expiry action, run on the timer task.
    virtual void Tick() {}
    // The name the expiry counts are kept under: the queue a queue timer
    // posts into, else the timer's class.
    virtual std::string Name() const;

    // How often timers of each name ran out since Init (or the last
    // ResetCounts), and how the timer task woke: its wake-ups, and those
    // that found no timer due (an owner's start woke it, or a stopped
    // timer's planned wake-up). Each timer counts its own expiries in a
    // plain counter (its name is taken once, at its first expiry) and adds
    // them to the table by name when it leaves the timer table, so an
    // expiry costs no lookup and no lock. Printed at Quit.
    struct ExpiryCount {
        std::string name;
        uint64_t expiries = 0;
    };
    struct WakeCounts {
        uint64_t wakeUps = 0;
        uint64_t idleWakeUps = 0;
        uint64_t ticks = 0;  // ticks the task pulsed over
    };
    static std::vector<ExpiryCount> ExpiryCounts();
    static WakeCounts TaskWakeCounts();
    static void ResetCounts();
    // The counts as log lines, busiest name first.
    static void PrintCounts();

    // Enters the timer in the table; "INVALID TIMER!" for a null timer, one
    // without a valid id, or when the table's semaphore cannot be had.
    static void Schedule(RTXTimer *timer);
    void Schedule() { Schedule(this); }

    // Sets the count-down to ticks (to the period for 0); returns the
    // count-down set, 0 without a valid id.
    int Start(int ticks);
    // Starts a periodic timer's count-down so that it runs out on the next
    // tick whose count on the tick device is a whole number of periods (1
    // to period ticks from now): periodic timers of one period started so
    // run out on the same ticks and share the timer task's wake-ups. The
    // period stays. Returns the count-down set; 0 for a one-shot timer or
    // one without a valid id, which are left alone.
    int StartInStep();
    // Sets the count-down to 0; 1 when the id was valid, else 0.
    int Stop();
    // Advances the timer by `ticks`; runs Tick when it runs out.
    void Pulse(int ticks);
    // Sets the period (a negative period counts as 0, one-shot).
    void Period(int ticks);
    int Period() const { return period.load(); }
    // Sets the time (microseconds of RTXSystem::Time) to which the next
    // expiry of a periodic timer re-phases it; 0 for none.
    void SyncTime(long long microseconds);
    long long SyncTime() const { return syncTime.load(); }
    int ID() const { return id; }
    // Ticks left until expiry; 0 when stopped.
    int CountDown() const;

    static void Init();
    static void Quit();
    static void PulseAll(int ticks);
    // The timer task's step: advances every scheduled timer from tick
    // `from` to tick `now` (the tick device's counts of ticks taken, low 32
    // bits).
    static void PulseAllTo(uint32_t from, uint32_t now);
    // Ticks from `now` until the first scheduled timer runs out (at least
    // 1), or 0 when none is running.
    static uint32_t TicksToNextExpiry(uint32_t now);
    // The ticks passed on the timer task's tick device (low 32 bits);
    // false, leaving *ticks alone, while there is no timer task.
    static bool TicksNow(uint32_t *ticks);
    static void StopAll();
    // The platform's system time in microseconds.
    static long long CurrentTime();
    // Resets the remote-bus hardware through the tick device; the driver's
    // status (B_NO_INIT without a timer task).
    static int ResetRemoteBus();

protected:
    // Takes the timer out of the table (waiting for a pulse in progress).
    // Derived timers call it first thing in their destructors, so the timer
    // task never runs the Tick of a half-destroyed timer.
    void Unschedule();

private:
    static uint64_t Pack(uint32_t stamp, uint32_t count) { return (uint64_t(stamp) << 32) | count; }
    static uint32_t CountOf(uint64_t state) { return uint32_t(state); }
    static uint32_t StampOf(uint64_t state) { return uint32_t(state >> 32); }
    // Sets the count-down from the tick now passing and wakes the timer
    // task when the timer falls due before its planned wake-up.
    void Arm(uint32_t count);
    // The same from tick `now`, already read.
    void ArmFrom(uint32_t now, uint32_t count);
    // Runs the expiry (Tick, then the period) of a count-down read as `seen`;
    // the new count-down is stamped `stamp`.
    void Expire(uint64_t seen, uint32_t stamp);
    // Advances by `ticks` a count-down read as `seen`, stamping it `stamp`.
    void Advance(uint64_t seen, uint32_t ticks, uint32_t stamp);
    // Adds this timer's expiries to the table by name and zeroes them; with
    // the timer table held.
    void FoldCount();

    int id;
    // The Init the id was taken from, so a timer that outlives Quit never
    // frees an id of a later pool.
    int generation = 0;
    // The count-down in the low 32 bits, the tick it counts from above.
    std::atomic<uint64_t> state;
    std::atomic<int> period;
    std::atomic<long long> syncTime{0};
    // Expiries not yet added to the table, and the name they count under
    // (taken at the first). Written only with the timer table held.
    std::atomic<uint64_t> expiries{0};
    std::string countName;
};

// The runtime's timer task: sleeps on the tick device until the next timer is
// due and pulses the timers by the ticks that passed.
class RTXTimerTask : public RTXTask {
public:
    RTXTimerTask();
    ~RTXTimerTask() override;
    void Main() override;
    // Sends control command 1 (reset the remote bus) to the tick device.
    int ResetRemoteBus();

private:
    int device = -1;
};
