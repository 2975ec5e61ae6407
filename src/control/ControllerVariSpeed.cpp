// Controller: varispeed. The factor is kept in the song in the preferred
// unit (hundredths of a percent, or cents when Prefs::VariSpeedUnits is 1)
// and turned into the play speed in Hz the engine runs at; the switch keeps
// the linked units and the VARISPEED light in step.
//
// The conversions read the per-track rate R afresh at every call, change
// nothing and may be called from any task.
#include <cmath>
#include <cstdint>
#include <limits>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"

namespace {

// Link parameter numbers.
constexpr int kLinkVariSpeedFlag = 1;
constexpr int kLinkVariSpeedFactor = 2;
constexpr unsigned kVariSpeedKey = 68;  // "VARISPEED"
constexpr int kUnitCents = 1;

// The converters' outputs are muted around a change that crosses a multiple
// of this speed, for this long, while any track records or monitors.
constexpr unsigned long kMuteBoundaryHz = 51000;
constexpr long long kMuteMicros = 1200000;

// A double truncated toward zero into the range of T (a speed or a
// factor too large for 32 bits, or a log of 0, saturates instead of being
// undefined).
template <typename T>
T Truncate(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}

}  // namespace

// ---- conversions --------------------------------------------------------------

// R + (R × p) / 10000 in signed 64 bits, the quotient truncated toward zero.
unsigned long Controller::PercentToFreq(int hundredths) const
{
    const int64_t r = int64_t(SampleRate());
    return (unsigned long)uint32_t(r + (r * hundredths) / 10000);
}

// ((f − R) × 10000) / R in signed 64 bits, truncated toward zero.
int Controller::FreqToPercent(unsigned long freq) const
{
    const int64_t r = int64_t(SampleRate());
    return int(((int64_t(freq) - r) * 10000) / r);
}

// R × 2^(c / 1200), truncated toward zero.
unsigned long Controller::CentsToFreq(int cents) const
{
    return Truncate<uint32_t>(double(SampleRate()) * std::pow(2.0, double(cents) / 1200.0));
}

// 1200 × log2(f / R) rounded to the nearest cent, halves away from zero, so
// a speed below the rate reads as far below as the same speed above reads
// above (−1.00 % is −17.4 cents: −17, as +1.00 % is 17). Adding 0.5 and
// truncating would move every negative value up by one (−17.4 → −16), and
// switching a slowed take to cents would then run it at a speed not set.
int Controller::FreqToCents(unsigned long freq) const
{
    const double cents = 1200.0 * std::log(double(freq) / double(SampleRate())) / std::log(2.0);
    return Truncate<int32_t>(std::round(cents));
}

unsigned long Controller::FactorToFreq(int factor) const
{
    return prefs_ && prefs_->VariSpeedUnits() == kUnitCents ? CentsToFreq(factor) : PercentToFreq(factor);
}

int Controller::FreqToFactor(unsigned long freq) const
{
    return prefs_ && prefs_->VariSpeedUnits() == kUnitCents ? FreqToCents(freq) : FreqToPercent(freq);
}

// ---- the factor and the switch -------------------------------------------------------

namespace {
// The engine's varispeed range at the project rate; an engine that knows no
// range (no card) takes any speed.
bool OutsideEngineRange(unsigned long speed)
{
    if (!theRI8)
        return false;
    const unsigned long low = theRI8->MinVariSpeedRate(), high = theRI8->MaxVariSpeedRate();
    return high != 0 && (speed < low || speed > high);
}
}  // namespace

err::Code Controller::DoVariSpeedFactor(int factor)
{
    LogCall("VariSpeedFactor", {uintptr_t(factor)});
    RTXDebug::Printf("DVSFactor State:%d\n", int(State()));
    // The dialogs limit the factor, but the link and the network set it too.
    if (factor != 0 && OutsideEngineRange(FactorToFreq(factor))) {
        RTXDebug::Printf("VariSpeed: factor %d (%lu Hz) is outside %lu to %lu Hz; refused\n", factor,
                         FactorToFreq(factor), theRI8->MinVariSpeedRate(), theRI8->MaxVariSpeedRate());
        return err::CommandRefused;
    }
    if (!song)
        return err::NoError;
    song->VariSpeedFactor(factor);
    const bool on = song->VariSpeedFlag() != 0;
    const bool rolling = State() == Playing || State() == Recording;
    const bool drivesItself = !theRovazUriz || !theRovazUriz->IsSlave() || theRovazUriz->IsSoloed();
    if (rolling && on && drivesItself && theRI8)
        PrintError(theRI8->PlaySpeed(FactorToFreq(factor)), "Engine PlaySpeed");
    if (on && factor == 0) {
        RTXDebug::Printf("VariSpeed: Factor is 0; turning varispeed off\n");
        (void)DoVariSpeedFlag(0);
    }
    return err::NoError;
}

err::Code Controller::DoVariSpeedFlag(int on)
{
    LogCall("VariSpeedFlag", {uintptr_t(on)});
    RTXDebug::Printf("DVSFlag State:%d\n", int(State()));
    const int factor = song ? song->VariSpeedFactor() : 0;
    if (on && factor == 0) {
        RTXDebug::Printf("VariSpeed: Factor is 0; leaving varispeed off\n");
        on = 0;
    }
    on = on ? 1 : 0;
    if (on && OutsideEngineRange(FactorToFreq(factor))) {
        RTXDebug::Printf("VariSpeed: factor %d (%lu Hz) is outside %lu to %lu Hz; refused\n", factor,
                         FactorToFreq(factor), theRI8->MinVariSpeedRate(), theRI8->MaxVariSpeedRate());
        return err::CommandRefused;
    }
    if (theRovazUriz) {
        (void)theRovazUriz->SetParameter(kLinkVariSpeedFactor, (unsigned long)factor, 0, nullptr);
        (void)theRovazUriz->SetParameter(kLinkVariSpeedFlag, (unsigned long)on, 0, nullptr);
    }
    RovazUrizBlock block;
    if (song)
        song->VariSpeedFlag(on);
    KeyLight(kVariSpeedKey, on);
    const unsigned long target = on ? FactorToFreq(factor) : SampleRate();
    RI8 *engine = theRI8;
    if (!engine || engine->PlaySpeed() == target)
        return err::NoError;
    const bool crosses = engine->PlaySpeed() / kMuteBoundaryHz != target / kMuteBoundaryHz;
    const bool live = !engine->ArmMask().IsZero() || !engine->MonitorMask().IsZero();
    if (crosses && live) {
        PrintError(engine->MonitorMute(0), "MonitorMute");
        PrintError(engine->PlaySpeed(target), "Engine PlaySpeed");
        RTXTask::Sleepus(kMuteMicros);
        PrintError(engine->MonitorRestore(), "MonitorRestore");
    } else {
        PrintError(engine->PlaySpeed(target), "Engine PlaySpeed");
    }
    return err::NoError;
}
