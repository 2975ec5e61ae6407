// The sample clock of a simulated card: how many samples have passed since
// the card started, and the card's idea of the time in microseconds.
//
// Four ways to run it:
//   real time   the host's steady clock, one second a second (`make run`);
//   paced       the steady clock times a multiple (2.0 runs twice as fast);
//   stepped     nothing moves until Step adds samples (tests);
//   external    a microsecond clock the caller supplies (tests that move
//               time in microseconds).
// In the time-driven modes the samples of an interval are its microseconds
// times the rate, divided by 10^6; the remainder is carried, so a constant
// rate gives exactly floor(elapsed x rate / 10^6) samples however the reads
// fall. A rate change applies from the next read on. In stepped mode the
// microseconds follow the samples the same way in the other direction.
//
// A rate factor runs the clock off its nominal rate, as a crystal that is
// a little fast or slow does: 1.00005 counts 50 ppm more samples in each
// interval (and in stepped mode makes each step 50 ppm shorter). It is
// kept in parts per billion, so the counts stay exact integers.
//
// Not thread-safe: the card that owns it calls it under its own lock.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

class SampleClock {
public:
    enum class Mode { RealTime, Paced, Stepped, External };

    SampleClock();

    // Switching the mode keeps the samples and microseconds counted so far.
    void RunRealTime();
    // `multiple` > 0; 1 or anything not positive runs in real time.
    void RunPaced(double multiple);
    void RunStepped();
    void RunExternal(std::function<int64_t()> micros);

    Mode ClockMode() const { return mode; }
    double Multiple() const { return multiple; }
    // `factor` > 0 (anything else is ignored); applies from the next read.
    void RateFactor(double factor);
    double RateFactor() const { return double(factorPpb) / kPpb; }

    // The samples that have passed since the last call (time-driven modes);
    // 0 in stepped mode, where only Step moves the clock.
    int64_t Elapsed(uint32_t rate);
    // Stepped mode: `samples` more have passed; false (nothing moved) in the
    // other modes or for a negative count.
    bool Step(int64_t samples, uint32_t rate);
    // The samples counted from `edgeMicros` (a time of this clock's source)
    // to the last reading, 0 when the edge is later: the count then less
    // this is what the count read at the edge. With `rephase` the clock's
    // sample boundaries move to whole samples from the edge instead, and
    // the answer is the whole samples since it, so clocks rephased on one
    // edge count the same samples from then on.
    int64_t SamplesSince(int64_t edgeMicros, uint32_t rate, bool rephase);
    // The card's time in microseconds: the steady or external clock's value
    // in the time-driven modes, the time the steps add up to in stepped mode.
    int64_t Micros() const;
    // The host's time now: the steady clock, which every process on the
    // host shares, in the real-time and paced modes; the card's own time in
    // the stepped and external ones (a test's clock stands for the host's).
    int64_t HostMicros() const;
    // A host time as this clock's time (a paced clock runs from the host's
    // at its multiple).
    int64_t FromHost(int64_t hostMicros) const;
    // The host time (HostMicros) at which the count read last will have
    // grown by `samples` (as Elapsed counts them, carry and rate factor
    // included): the due moment of a sample boundary ahead, or of one
    // already passed for a negative count. -1 in the
    // stepped and external modes, where no host time makes the clock move.
    int64_t HostMicrosAfter(int64_t samples, uint32_t rate) const;
    // Microseconds since the clock was made (for the card's time counter).
    int64_t MicrosSinceStart() const { return Micros() - startMicros; }

private:
    int64_t Now() const;
    void Rebase();

    static constexpr int64_t kPpb = 1000000000;
    Mode mode = Mode::RealTime;
    int64_t factorPpb = kPpb;  // the rate factor in parts per billion
    double multiple = 1.0;
    std::function<int64_t()> external;
    int64_t startMicros = 0;
    int64_t lastMicros = 0;       // the source's reading at the last Elapsed
    int64_t carry = 0;            // microsecond x rate left over, below 10^6
    int64_t steppedMicros = 0;    // stepped mode's time
    int64_t stepCarry = 0;        // sample x 10^6 left over, below the rate
    int64_t pacedBase = 0;        // paced: the card time at the last rebase
    int64_t pacedSteadyBase = 0;  // paced: the steady clock then
};

}  // namespace sim
