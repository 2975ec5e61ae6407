#include "sim/SampleClock.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace sim {

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

int64_t SteadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SampleClock::SampleClock() { startMicros = lastMicros = SteadyMicros(); }

int64_t SampleClock::Now() const
{
    switch (mode) {
    case Mode::Paced: return pacedBase + int64_t(double(SteadyMicros() - pacedSteadyBase) * multiple);
    case Mode::Stepped: return steppedMicros;
    case Mode::External: return external();
    case Mode::RealTime:
    default: return SteadyMicros();
    }
}

int64_t SampleClock::Micros() const { return Now(); }

int64_t SampleClock::HostMicros() const
{
    return mode == Mode::RealTime || mode == Mode::Paced ? SteadyMicros() : Now();
}

int64_t SampleClock::FromHost(int64_t host) const
{
    if (mode == Mode::Paced)
        return pacedBase + int64_t(double(host - pacedSteadyBase) * multiple);
    return host;
}

int64_t SampleClock::HostMicrosAfter(int64_t samples, uint32_t rate) const
{
    if ((mode != Mode::RealTime && mode != Mode::Paced) || rate == 0)
        return -1;
    // The fewest whole microseconds from the last reading whose samples
    // reach `samples` beyond the count then (rounded up; the division
    // truncates toward zero, which rounds a negative quotient up already).
    const __int128 unit = __int128(kMicrosPerSecond) * kPpb;
    const __int128 need = __int128(samples) * unit - carry;
    const __int128 perMicro = __int128(rate) * factorPpb;
    const int64_t micros = int64_t(need / perMicro + (need > 0 && need % perMicro != 0 ? 1 : 0));
    const int64_t card = lastMicros + micros;
    if (mode == Mode::RealTime)
        return card;
    // Paced: the card's time runs from the host's at the multiple (Now).
    return pacedSteadyBase + int64_t(std::ceil(double(card - pacedBase) / multiple));
}

// After a mode change: the new source's reading becomes the reference, so
// the change itself adds no samples, and the time since start carries on.
void SampleClock::Rebase()
{
    int64_t now = Now();
    startMicros = now - (lastMicros - startMicros);
    lastMicros = now;
    carry = 0;
}

void SampleClock::RunRealTime()
{
    mode = Mode::RealTime;
    multiple = 1.0;
    Rebase();
}

void SampleClock::RunPaced(double m)
{
    if (!(m > 0) || m == 1.0) {
        RunRealTime();
        return;
    }
    int64_t before = lastMicros;
    mode = Mode::Paced;
    multiple = m;
    pacedBase = before;
    pacedSteadyBase = SteadyMicros();
    Rebase();
}

void SampleClock::RunStepped()
{
    steppedMicros = lastMicros;
    stepCarry = 0;
    mode = Mode::Stepped;
    Rebase();
}

void SampleClock::RunExternal(std::function<int64_t()> micros)
{
    if (!micros)
        return;
    external = std::move(micros);
    mode = Mode::External;
    // A new external clock starts the card's time afresh.
    startMicros = lastMicros = external();
    carry = 0;
}

int64_t SampleClock::Elapsed(uint32_t rate)
{
    if (mode == Mode::Stepped)
        return 0;
    int64_t now = Now();
    int64_t delta = now - lastMicros;
    lastMicros = now;
    if (delta <= 0)
        return 0;  // a clock that stands or steps back adds nothing
    // The carry is kept in units of 1 / (10^6 x 10^9) sample.
    const __int128 unit = __int128(kMicrosPerSecond) * kPpb;
    __int128 acc = __int128(carry) + __int128(delta) * rate * factorPpb;
    carry = int64_t(acc % unit);
    return int64_t(acc / unit);
}

int64_t SampleClock::SamplesSince(int64_t edgeMicros, uint32_t rate, bool rephase)
{
    const int64_t delta = lastMicros - edgeMicros;
    const __int128 unit = __int128(kMicrosPerSecond) * kPpb;
    const __int128 acc = delta > 0 && rate ? __int128(delta) * rate * factorPpb : 0;
    if (rephase) {
        // Whole samples from the edge, the rest carried from it.
        if (mode != Mode::Stepped)
            carry = int64_t(acc % unit);
        return int64_t(acc / unit);
    }
    // The sample boundaries crossed since the edge: the count at the edge
    // is the count now less these, exactly as the count would have read.
    const __int128 c = mode == Mode::Stepped ? 0 : carry;
    return acc <= c ? 0 : int64_t((acc - c + unit - 1) / unit);
}

void SampleClock::RateFactor(double factor)
{
    if (!(factor > 0) || factor > 1000)
        return;
    factorPpb = int64_t(factor * double(kPpb) + 0.5);
    carry = 0;
    stepCarry = 0;
}

bool SampleClock::Step(int64_t samples, uint32_t rate)
{
    if (mode != Mode::Stepped || samples < 0 || rate == 0)
        return false;
    const __int128 unit = __int128(rate) * factorPpb;
    __int128 acc = __int128(stepCarry) + __int128(samples) * kMicrosPerSecond * kPpb;
    stepCarry = int64_t(acc % unit);
    steppedMicros += int64_t(acc / unit);
    lastMicros = steppedMicros;
    return true;
}

}  // namespace sim
