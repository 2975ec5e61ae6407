// A simulated Pro card behind "/dev/misc/morva/pellucorpro/N": a
// register-level card with no firmware. Every request is logged.
//   16 read register  {register}; the value comes back in the word (length 1)
//   17 write register {register, value} (length 2)
//   18, 19 receive and send audio {buffer, count in bytes, card offset in
//      samples, and optionally the host's bytes a sample (3 without it)}
//      (length 3 or 4) from and to the host buffer area (HostAudioPlane.h:
//      two buffers of 64 samples a track, three bytes a sample); each block
//      is kept as the last of its request
//   32 wait for the audio interrupt: blocks until a period ends or the card
//      stops in one, and answers the buffer index (bit 7: the card stopped)
//      or, with length 32, the period's whole record; while the card stands
//      it sleeps until the transport register starts it
//   33 configure: the caller's two words, kept (length 2)
//   34 the host-path status (6 words out): the ring's periods, late
//      buffers and lost records (HostPlaneCard.h)
// Register 2 is the transport: writing 3 starts it (each run starts the
// buffer ring at buffer 0), 0 stops it (other values are kept); reading it gives the counter. Reading register 3
// latches the counter and the position and gives the counter; registers 4 and 5 then give the latched position's low 24
// bits and the bits above. The transport's own registers:
//   6   direction: 0 forward, 1 reverse (the ring plays its buffers from
//       their ends while reverse)
//   7,8 the cue: the position's low 24 bits, then the bits above; the
//       write of 8 moves the position
//   9   the recording set (tracks 0 to 23): while the transport runs a
//       change is an event at the position; a run starts recording it
//   10,11 the stop sample, low then high (the write of 11 sets it; both
//       0xFFFFFF: none): the transport stops when it reaches the sample in
//       its direction, and the sample is cleared
//   12  state (read): bit 3 while the transport runs
// Every other register is a plain 32-bit store.
//
// The interrupt wait answers the buffer index alone (length 1), or the
// whole record of the period (length 32: the buffer index, the events of
// the recording set, the card's cue count in the last word).
//
// The sample clock runs as on the DSP cards (SampleClock.h): the counter is
// its sample count modulo 2^24, and the position moves with it while the
// transport runs. Every member is safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "sim/CardDevice.h"
#include "sim/HostPlaneCard.h"
#include "sim/SampleClock.h"

namespace sim {

class ProCard : public HostPlaneCard {
public:
    static constexpr uint32_t kTransportRegister = 2, kRun = 3, kStop = 0;
    static constexpr uint32_t kSyncTimeRegister = 3, kSyncLowRegister = 4, kSyncHighRegister = 5;
    static constexpr uint32_t kDirectionRegister = 6, kCueLowRegister = 7, kCueHighRegister = 8, kRecordRegister = 9,
                              kStopLowRegister = 10, kStopHighRegister = 11, kStateRegister = 12;
    static constexpr uint32_t kRollingBit = 0x8, kNoSample = 0xFFFFFF;

    ProCard(int unit, uint32_t sampleRate = 48000);

    int32_t Control(uint32_t command, void *argument, size_t size) override;

    // The sample clock: real time (times `multiple`), stepped by Step, or a
    // test's microsecond clock.
    void UseRealTimeClock(double multiple = 1.0);
    void UseSteppedClock();
    bool Step(int64_t samples);
    void SetClock(std::function<int64_t()> micros);

    uint32_t Register(uint32_t reg) const;
    void SetRegister(uint32_t reg, uint32_t value);
    bool Running();
    int64_t Position();
    void SetPosition(int64_t sample);
    std::array<uint32_t, 2> Configuration() const;
    bool Configured() const;
    // The last block of an audio request (18 or 19); zeros before.
    std::array<uintptr_t, 3> LastAudioRequest(uint32_t request) const;

    static constexpr int kBufferSamples = 64, kBufferCount = 2, kBytesPerSample = 3;

private:
    void CatchUp() override;
    int64_t PeriodEndMicros(int periodsBack) const override;
    int64_t IdleWaitUntil() const override;
    // Moves the clock by n samples, the position and the ring with it; the
    // transport stops on its stop sample.
    void Advance(int64_t n);
    // Rolls n samples in the transport's direction.
    void Roll(int64_t n);
    void Stop();
    void WriteTransportRegister(uint32_t reg, uint32_t value);
    int32_t WaitForPeriod(uint32_t *record, size_t size);
    uint32_t ReadRegister(uint32_t reg);
    void WriteRegister(uint32_t reg, uint32_t value);

    // Everything below is guarded by mutex.
    uint32_t sampleRate;
    SampleClock clock;
    int64_t clockSamples = 0;
    int64_t position = 0;
    bool running = false;
    bool reverse = false;
    uint32_t recordingSet = 0;
    int64_t stopAt = -1;  // -1: none
    int64_t syncPosition = 0;
    std::map<uint32_t, uint32_t> registers;
    std::array<uint32_t, 2> configuration = {0, 0};
    bool configured = false;
    std::map<uint32_t, std::array<uintptr_t, 3>> audioRequests;
};

}  // namespace sim
