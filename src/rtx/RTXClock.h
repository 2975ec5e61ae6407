// The runtime clock that RTXSystem::Time, RTXTask::Sleep and RTXTask::Sleepus
// read: the host's monotonic clock, or a virtual clock a test switches on.
//
// With the virtual clock on:
// - RTXSystem::Time() returns the virtual time.
// - The tick device's Advance(n) moves it by n ticks (kTickMicros each): in
//   manual mode one tick as the timer task takes each tick, so timer work
//   sees the time of its own tick; otherwise all n at once.
// - A sleep on the driving task (or driving thread) moves the clock on by
//   the sleep's length at once and returns; the sleep is recorded
//   (DriverSleeps), so a test sees an 800 ms settle wait without waiting it.
// - A sleep on any other thread waits until the clock reaches its end; it
//   ends early only when the thread is asked to end or the clock is made
//   real again.
//
// A test switches it on, names the driver, and switches it off at its end:
//     RTXClock::Virtual(true, 1'000'000);
//     RTXClock::Driver(&controller);       // or DriverThread(RTXTask::ActiveID())
//     ...
//     RTXClock::Virtual(false);
// (tests/support/VirtualClock.h holds a scope guard that does this.)
#pragma once

#include <functional>
#include <vector>

class RTXTask;

class RTXClock {
public:
    static constexpr long long kTickMicros = 3437;
    // Where a test's virtual clock starts unless it says otherwise.
    static constexpr long long kDefaultStart = 1'000'000;

    // Switches the virtual clock on at `startUs`, or off. Either way the
    // driver and the recorded sleeps are forgotten.
    static void Virtual(bool on, long long startUs = kDefaultStart);
    static bool IsVirtual();
    // The runtime time in microseconds (what RTXSystem::Time returns).
    static long long Now();
    // Moves the virtual clock on; ignored while the clock is real.
    static void Advance(long long us);
    static void AdvanceTicks(int ticks) { Advance((long long)ticks * kTickMicros); }
    // Places the virtual clock (a test of deadline arithmetic near 0, say).
    static void Set(long long us);

    // The task whose sleeps drive the virtual clock (null: none), or a
    // plain thread by its id (-1: none). Both may be named at once.
    static void Driver(const RTXTask *task);
    static void DriverThread(int threadId);
    // True when the calling thread is the driver.
    static bool IsDriver();
    // The lengths in microseconds of the driver's sleeps, oldest first.
    static std::vector<long long> DriverSleeps();
    static void ClearDriverSleeps();
    // Threads waiting for the virtual clock right now.
    static int Sleepers();
    // The earliest end of those sleeps (-1: none).
    static long long EarliestWake();

    // The sleep behind RTXTask::Sleep and Sleepus: B_OK, or B_INTERRUPTED
    // when the thread is asked to end.
    static int Sleep(long long us);
    // A sleep that also ends once `until()` holds: B_OK either way (the
    // caller looks at what it waits for), B_INTERRUPTED when the thread is
    // asked to end. `until` is checked under a lock of the clock's: it may
    // only read atomics. Whoever makes it true calls Recheck afterwards.
    // The driver's sleep moves the clock on by its whole length, as Sleep.
    static int Sleep(long long us, const std::function<bool()> &until);
    // Makes every such sleep check its `until` again (cheap while none
    // waits).
    static void Recheck();
};
