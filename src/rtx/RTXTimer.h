// Software timers counted in ticks of the 291 Hz tick device. The timer task
// "TMR:RTXTimer" reads the tick device and on every tick advances each
// scheduled timer by one; a timer that runs out calls its virtual Tick on the
// timer task, with the timer table's semaphore held, so a Tick must never
// block. At most 32 timers exist at a time.
//
// The count-down, period and sync time are written by the timer's owner and
// read and written by the timer task; they are atomics, and an owner's write
// made while the timer task handles the same timer is never overwritten.
#pragma once

#include <atomic>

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

    // Enters the timer in the table; "INVALID TIMER!" for a null timer, one
    // without a valid id, or when the table's semaphore cannot be had.
    static void Schedule(RTXTimer *timer);
    void Schedule() { Schedule(this); }

    // Sets the count-down to ticks (to the period for 0); returns the
    // count-down set, 0 without a valid id.
    int Start(int ticks);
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
    int CountDown() const { return countDown.load(); }

    static void Init();
    static void Quit();
    static void PulseAll(int ticks);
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
    int id;
    // The Init the id was taken from, so a timer that outlives Quit never
    // frees an id of a later pool.
    int generation = 0;
    std::atomic<int> countDown;
    std::atomic<int> period;
    std::atomic<long long> syncTime{0};
};

// The runtime's timer task: reads the tick device without end and pulses
// every timer once per tick.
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
