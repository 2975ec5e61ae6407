// The recorder's tick device: each read completes on the next tick, 291 times
// a second. Control command 1 resets the remote-bus hardware (counted here).
//
// In manual mode no tick comes by itself: a test calls Advance(n), which hands
// out n ticks and returns once the reader has taken all of them and come back
// for the next one, so whatever the reader does per tick has run.
//
// A reader that wants no tick until its next timer is due sleeps instead:
// control command 2 (kSleepTicks) blocks until `maxTicks` ticks have passed
// since the last one taken, or until command 3 (kWakeSleeper) asks it back
// early, and takes the ticks that passed. In real time such a sleep costs
// one wake-up, not one per tick. Command 4 (kTicksPassed) reads how many
// ticks have passed in all, taken or not.
//
// While the runtime clock is virtual (platform/RuntimeClock.h), Advance(n)
// also moves it by n ticks: in manual mode one tick each time the reader
// takes a tick, otherwise all n at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Thread.h"
#include "sim/DeviceTable.h"

namespace sim {

class TickDevice : public Device {
public:
    static constexpr const char *kPath = "/dev/misc/morva/MorvaRTC";
    static constexpr int kTicksPerSecond = 291;
    static constexpr uint32_t kResetRemoteBus = 1;
    static constexpr uint32_t kSleepTicks = 2;
    static constexpr uint32_t kWakeSleeper = 3;
    static constexpr uint32_t kTicksPassed = 4;
    // maxTicks of a sleep that ends only when woken.
    static constexpr uint32_t kSleepForever = 0xFFFFFFFFu;

    // The argument of kSleepTicks: in, the most ticks to sleep (0 returns at
    // once); out, the ticks taken and the count of ticks taken in all.
    struct Sleep {
        uint32_t maxTicks = 0;
        uint32_t taken = 0;
        uint64_t delivered = 0;
    };

    static std::shared_ptr<TickDevice> Shared();

    TickDevice();
    ~TickDevice() override;

    int64_t Read(void *buffer, size_t size) override;
    int32_t Control(uint32_t command, void *argument, size_t size) override;

    // Manual stepping (off: ticks come in real time, one every
    // 1/291 s of the monotonic clock).
    void SetManual(bool manual);
    bool Manual() const;
    // Delivers n ticks in manual mode and waits (up to timeoutUs) until the
    // reader has consumed them and is waiting for the next. False on timeout.
    // Outside manual mode only the virtual clock moves (true while it is
    // virtual, false otherwise).
    bool Advance(int n, int64_t timeoutUs = 10'000'000);
    // Waits until a reader is blocked waiting for a tick (manual mode).
    bool WaitForReader(int64_t timeoutUs = 10'000'000);

    uint64_t TicksDelivered() const;
    // Ticks that have passed: those taken plus those waiting to be taken.
    uint64_t TicksPassed() const;
    // Reader wake-ups in real time (each sleep that returned), for the idle
    // bench and the tests of the sleeping reader.
    uint64_t WakeUps() const;
    int RemoteBusResets() const { return resets_; }

private:
    int32_t SleepFor(Sleep &sleep);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<int> resets_{0};
};

}  // namespace sim
