/*
 * Converts between sample numbers and bar, beat and clock values in both directions, and formats
 * those values as text. The setters only store a clamped tempo and meter; Initialize derives from
 * them the clock ratios, digit counts and span length that the conversions and the text layout
 * use. Both directions go through a clock count, related to samples by two ten-minute totals, and
 * work modulo a span of 999 bars whose number travels in value[4].
 */
#include "model/MTMCounter.h"

#include "audio/SMPTE.h"
#include "model/CounterContext.h"

#include <cstdio>

namespace {

// Rounds toward minus infinity where C++ division truncates toward zero: -1 / 4 gives 0 here
// first, then -1. The remainder the callers derive from it is therefore never negative for a
// positive b.
long long FloorDiv(long long a, long long b)
{
    long long q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

}  // namespace

MTMCounter::MTMCounter()
{
    // Matches the field defaults: 28800000 / 115200 is 250 samples a clock, times 384 clocks times
    // 999 bars gives 95904000.
    field0Minimum = 1;
    topUnits = 999;
    unitsPerSpan = 999 * beatsPerBar;
    span = 95904000;
}

MTMCounter::~MTMCounter() = default;

// Tempo has a resolution of a tenth of a beat per minute: 1200 is 120.0. The floor of 1 keeps
// clocksPerTenMinutes, a divisor, above zero.
void MTMCounter::BeatsPerTenMinutes(int t) { tempo = t < 1 ? 1 : t; }

void MTMCounter::BeatsPerBar(int beats)
{
    // The beat field shows at most two digits.
    beatsPerBar = beats < 1 ? 1 : beats > 99 ? 99 : beats;
}

// The ceiling of 384 keeps clocksPerBeat at 1 or more, since SetSample divides by it.
void MTMCounter::BeatsPerWholeNote(int beats) { beatsPerWholeNote = beats < 1 ? 1 : beats > 384 ? 384 : beats; }

void MTMCounter::Initialize()
{
    // Integer division drops a remainder: 5 beats per whole note give 76 clocks a beat. The bar
    // length and totals below build on this rounded value, so it must come first.
    clocksPerBeat = 384 / beatsPerWholeNote;
    clocksPerBar = clocksPerBeat * beatsPerBar;
    topUnits = 999;
    unitsPerSpan = 999 * beatsPerBar;
    beatDigits = beatsPerBar < 10 ? 1 : 2;
    clockDigits = clocksPerBeat >= 100 ? 3 : 2;
    clocksPerTenMinutes = static_cast<double>(tempo) * clocksPerBeat;
    samplesPerTenMinutes = static_cast<double>(sampleRate) * 600.0;
    span = ClampSamples(samplesPerTenMinutes * 999.0 * clocksPerBar / clocksPerTenMinutes);
    // Only an absurd tempo could make a span shorter than a sample.
    if (span < 1)
        span = 1;
}

int MTMCounter::TextWidth(int) const { return clockDigits + beatDigits + 5; }

int MTMCounter::FieldCount(int) const { return 3; }

void MTMCounter::SetField(int field, int *column, int *width, int *min, int *max, int mode, const char **label) const
{
    // The column is that of a field's last character, counted from 0: in "  1:1.01" bars end at 2,
    // beats at 4 and clocks at 7.
    FieldLayout f;
    switch (field) {
    case 0: f = {beatDigits + clockDigits + 4, clockDigits, 1, clocksPerBeat, "Clks"}; break;
    case 1: f = {beatDigits + 3, beatDigits, 1, beatsPerBar, "Beats"}; break;
    case 2: f = {2, 3, 1, 999, "Bars"}; break;
    default: break;
    }
    // Lengths count from 0.
    if (mode != 0 && field >= 0 && field <= 2) {
        --f.min;
        --f.max;
    }
    PutField(f, column, width, min, max, label);
}

void MTMCounter::SetSample(long long s, int *value, int length) const
{
    int p = length ? 0 : 1;
    long long origin = length ? 0 : Context().StartTime();
    // The offset is taken in 64 bits, so positions far from the start still
    // count whole spans rather than wrapping.
    long long r = s - origin;
    // Flooring leaves r within 0 to span - 1 even before the origin. With the defaults, one sample
    // before the start becomes span -1, shown as 999:4.96.
    long long spans = FloorDiv(r, span);
    r -= spans * span;
    // Truncates to the clock already begun. With the defaults, sample 100000 after the start is
    // clock 400, so bar 2, beat 1, clock 17.
    long long clocks = static_cast<long long>(static_cast<double>(r) * clocksPerTenMinutes / samplesPerTenMinutes);
    long long bars = clocks / clocksPerBar;
    long long rest = clocks % clocksPerBar;
    value[0] = static_cast<int>(rest % clocksPerBeat + p);
    value[1] = static_cast<int>(rest / clocksPerBeat + p);
    value[2] = static_cast<int>(bars + p);
    value[3] = 0;
    value[4] = static_cast<int>(spans);
}

long long MTMCounter::GetSample(int *value, int length) const
{
    int p = length ? 0 : 1;
    long long origin = length ? 0 : Context().StartTime();
    // The final -p removes the clock field's own base of 1: 2:1.17 gives 17 + 0 + 384 - 1 = 400
    // clocks.
    long long clocks = static_cast<long long>(value[0]) + (static_cast<long long>(value[1]) - p) * clocksPerBeat +
                       (static_cast<long long>(value[2]) - p) * clocksPerBar - p;
    double part = static_cast<double>(clocks) * samplesPerTenMinutes / clocksPerTenMinutes;
    // Summed in floating point so that a large span number cannot overflow an integer before the
    // clamp.
    return ClampSamples(static_cast<long double>(origin) + ClampSamples(part) +
                        static_cast<long double>(value[4]) * span);
}

int MTMCounter::GetTotalCount(int *value, int length) const
{
    int p = length ? 0 : 1;
    // Counts whole beats and ignores the clocks: position 2:1 in a four-beat bar is 1 + 4 - 1 = 4.
    long long n = static_cast<long long>(value[1]) + (static_cast<long long>(value[2]) - p) * beatsPerBar +
                  static_cast<long long>(value[4]) * 999 * beatsPerBar - p;
    return static_cast<int>(n);
}

int MTMCounter::SetTotalCount(int count, int *value, int length) const
{
    int p = length ? 0 : 1;
    long long beatsPerSpan = 999LL * beatsPerBar;
    // A negative count borrows a span: -1 with four beats a bar leaves n = 3995, which is bar 999,
    // beat 4 of span -1.
    long long spans = FloorDiv(count, beatsPerSpan);
    long long n = count - spans * beatsPerSpan;
    value[4] = static_cast<int>(spans);
    value[2] = static_cast<int>(n / beatsPerBar + p);
    value[1] = static_cast<int>(n % beatsPerBar + p);
    value[0] = p;
    value[3] = 0;
    return value[2];
}

void MTMCounter::ValueToText(char *buf, int *value, int mode, int) const
{
    bool show = SubframesShown();
    int bars = value[2], beats = value[1], clocks = value[0];
    const int n = kTextSize;
    switch (mode) {
    case 1:
        if (show)
            snprintf(buf, n, "%3d:%0*d.%0*d", bars, beatDigits, beats, clockDigits, clocks);
        else
            snprintf(buf, n, "%3d:%0*d", bars, beatDigits, beats);
        break;
    case 2: snprintf(buf, n, "%3d:%0*d", bars, beatDigits, beats); break;
    case 3:
    case 4:
    case 5: snprintf(buf, n, "%3d", bars); break;
    case 7: {
        // The bar number right-aligned in six characters.
        const char *pad = bars < 10 ? "     " : bars < 100 ? "    " : "   ";
        if (show)
            snprintf(buf, n, "%s%d:%0*d.%0*d", pad, bars, beatDigits, beats, clockDigits, clocks);
        else
            snprintf(buf, n, "%s%d:%0*d", pad, bars, beatDigits, beats);
        break;
    }
    case 8: snprintf(buf, n, "%3d:%0*d.%0*d", bars, beatDigits, beats, clockDigits, clocks); break;
    default:
        // Without clocks, blanks fill the place of the dot and the clock digits, so the text keeps
        // its width.
        if (show)
            snprintf(buf, n, "%3d:%0*d.%0*d", bars, beatDigits, beats, clockDigits, clocks);
        else
            snprintf(buf, n, "%3d:%0*d %.*s", bars, beatDigits, beats, clockDigits, "   ");
        break;
    }
}

int MTMCounter::Samples2Units(unsigned long units, char *buf) const { return RemainingTimecode(units, buf); }

int MTMCounter::ValueToInt(int *) const { return 0; }

void MTMCounter::IntToValue(int, int *) const {}
