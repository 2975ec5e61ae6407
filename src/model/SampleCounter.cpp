/*
 * Builds formatting, range measuring and snapping on the virtual conversions that each kind of
 * counter supplies. SetSample turns samples into fields, GetSample turns them back, and clearing
 * field 0 in between is what snaps. Recalc derives the shared span, unit and minimum values that
 * these methods read, so it has to run after construction and after each change of context, rate,
 * tempo or meter.
 */
#include "model/SampleCounter.h"

#include "audio/SMPTE.h"
#include "model/CounterContext.h"
#include "rtx/RTXDebug.h"

#include <cstdio>
#include <cstring>

// Recalc cannot be called from here: it needs the derived class's overrides, which are not in
// place while the base is being built.
SampleCounter::SampleCounter() : context(&CounterContext::Defaults()) {}

SampleCounter::~SampleCounter() = default;

void SampleCounter::Context(const CounterContext *c) { context = c ? c : &CounterContext::Defaults(); }

void SampleCounter::SampleRate(int rate)
{
    // A rate of 0 or less would divide by zero in every conversion.
    if (rate >= 1)
        sampleRate = rate;
    Recalc();
}

void SampleCounter::Initialize() {}

void SampleCounter::Recalc()
{
    // Runs first, so that the subclass has its own fields up to date before SetField and GetSample
    // are asked.
    Initialize();
    int min = 0;
    SetField(0, nullptr, nullptr, &min, nullptr, 0, nullptr);
    field0Minimum = min;
    // One unit of field 1, converted as a length; at 48000 samples and 30 frames a second this
    // gives 1600.
    int unit[5] = {0, 1, 0, 0, 0};
    unitSamples = static_cast<int>(static_cast<unsigned long long>(GetSample(unit, 1)) & 0xFFFFFFFFULL);
}

void SampleCounter::PutField(const FieldLayout &f, int *column, int *width, int *min, int *max, const char **label)
{
    if (column)
        *column = f.column;
    if (width)
        *width = f.width;
    if (min)
        *min = f.min;
    if (max)
        *max = f.max;
    if (label)
        *label = f.label;
}

bool SampleCounter::SubframesShown() const { return context->ShowSubframes() != 0 || context->JogFlag() != 0; }

void SampleCounter::Format(char *buf, long long s, int mode, int length) const
{
    int value[5] = {0, 0, 0, 0, 0};
    SetSample(s, value, length);
    ValueToText(buf, value, mode, length);
}

void SampleCounter::Add(int *a, int *b, int lengthA, int lengthB) const
{
    // The result is split again with lengthA, so a stays the position or length it was.
    long long sum = static_cast<long long>(GetTotalCount(a, lengthA)) + GetTotalCount(b, lengthB);
    SetTotalCount(static_cast<int>(sum), a, lengthA);
}

namespace {

// The highest non-zero field from 0 to top, or -1.
int HighestNonZero(const int *value, int top)
{
    for (int f = top; f >= 0; --f)
        if (value[f] != 0)
            return f;
    return -1;
}

}  // namespace

void SampleCounter::FormatWidth(long long width, char *buf) const
{
    int value[5] = {0, 0, 0, 0, 0};
    int top = FieldCount(0) - 1;
    int f = top;
    int max = 0;
    // A width of 0 stands for the whole span, as does one that reaches it.
    bool whole = width == 0 || width >= span;
    if (!whole) {
        SetSample(width, value, 1);
        // The largest field in use names the unit. At 30 frames a second 1 minute 30 seconds picks
        // minutes; half a minute is 900 frames, the sum is 2 minutes, and the text reads "2 Mins".
        int high = HighestNonZero(value, top);
        if (high >= 0) {
            f = high;
            // Round to the nearest whole unit of field f: add half of one.
            int unit[5] = {0, 0, 0, 0, 0};
            unit[f] = 1;
            int half[5] = {0, 0, 0, 0, 0};
            SetTotalCount(GetTotalCount(unit, 1) / 2, half, 1);
            long long sum = static_cast<long long>(GetTotalCount(value, 1)) + GetTotalCount(half, 1);
            // For example, 23 hours 40 minutes plus half an hour passes the end of a 24-hour span
            // and reads "24 Hrs".
            if (unitsPerSpan > 0 && sum >= unitsPerSpan) {
                // Rounded up to the whole span: name it rather than let the
                // count wrap around to a small remainder.
                whole = true;
                f = top;
            } else {
                Add(value, half, 1, 1);
                // Rounding can carry into a larger field: 59 minutes 40 seconds plus 30 seconds
                // gives 1 hour, so the unit is picked again.
                high = HighestNonZero(value, top);
                if (high >= 0)
                    f = high;
                SetField(f, nullptr, nullptr, nullptr, &max, 1, nullptr);
                if (value[f] > max + 1)
                    value[f] = max + 1;
            }
        }
    }
    if (whole) {
        // The whole span: one more than the top field's largest length.
        SetField(f, nullptr, nullptr, nullptr, &max, 1, nullptr);
        value[f] = max + 1;
    }
    const char *label = "";
    SetField(f, nullptr, nullptr, nullptr, nullptr, 1, &label);
    snprintf(buf, kTextSize, "%d %s", value[f], label);
    size_t n = strlen(buf);
    // One frame reads "1 Frm".
    if (value[f] == 1 && n > 0 && buf[n - 1] == 's')
        buf[n - 1] = '\0';
}

long long SampleCounter::SnapBackward(long long s) const
{
    int value[5] = {0, 0, 0, 0, 0};
    SetSample(s, value, 0);
    Printf("SnapBack: +++ %09llx [%02d %02d %02d %02d %02d]", static_cast<unsigned long long>(s), value[4], value[3],
           value[2], value[1], value[0]);
    // Dropping what lies below field 1 moves the position back to the start of its unit.
    value[0] = field0Minimum;
    long long r = GetSample(value, 0);
    Printf("SnapBack: --- %09llx [%02d %02d %02d %02d %02d]", static_cast<unsigned long long>(r), value[4], value[3],
           value[2], value[1], value[0]);
    return r;
}

// With a unit of 1600, 800 is added first: 2500 snaps to 3200 and 2300 to 1600.
long long SampleCounter::SnapNearest(long long s) const { return SnapBackward(s + unitSamples / 2); }

long long SampleCounter::SnapForward(long long s) const
{
    // If the cue boundary equals a unit of 1600, 1584 is added: a position 10 samples past a unit
    // falls back to it, while one 16 or more past goes on to the next.
    return SnapBackward(s + context->CueBoundary(unitSamples, 0) - 16);
}

long long SampleCounter::SnapFrom(long long s, long long ref) const
{
    // The distance from ref is snapped, not the position, so the result lies whole units from ref
    // even when ref is on no unit itself. With a boundary of 1600, s 2616 and ref 1000 give 3200,
    // two units, and the result 4200.
    long long d = s - ref + context->CueBoundary(unitSamples, 0) - 16;
    int value[5] = {0, 0, 0, 0, 0};
    SetSample(d, value, 1);
    value[0] = 0;
    return ref + GetSample(value, 1);
}

SMPTE SampleCounter::RemainingTime(unsigned long units, int rateCode, long long *extraHours) const
{
    unsigned long long u = units;
    unsigned long long day = static_cast<unsigned long long>(sampleRate) * 86400 / 1024;
    unsigned long long hour = static_cast<unsigned long long>(sampleRate) * 3600 / 1024;
    long long extra = 0;
    if (u >= day && hour > 0) {
        // Takes off enough hours to leave less than one day, which timecode can hold. At 48000 a
        // day is 4,050,000 units and an hour 168,750, so exactly one day becomes 1 extra hour and
        // a remainder of 23. The cap below comes after the subtraction, so minutes and seconds
        // stay correct.
        extra = static_cast<long long>((u - day) / hour + 1);
        u -= static_cast<unsigned long long>(extra) * hour;
        // No disk holds a million hours; a count beyond that is garbage and
        // is capped so the text and the frame counts stay in range.
        if (extra > 1000000)
            extra = 1000000;
    }
    *extraHours = extra;
    return SMPTE(rateCode, static_cast<unsigned long>(sampleRate), static_cast<long long>(u * 1024), 0);
}

int SampleCounter::RemainingTimecode(unsigned long units, char *buf) const
{
    int rate = context->SyncTimecodeRate();
    long long extra = 0;
    SMPTE t = RemainingTime(units, rate, &extra);
    char c = Separator(rate);
    long long hours = t.GetHours() + extra;
    snprintf(buf, kTextSize, "%02lld%c%02d%c%02d", hours, c, t.GetMinutes(), c, t.GetSeconds());
    // The cap on the extra hours keeps this near 60 million at most, well inside an int.
    return static_cast<int>(hours * 60 + t.GetMinutes());
}

char SampleCounter::Separator(int rateCode)
{
    // Drop-frame rates, and code 7, separate their fields with ';'.
    return rateCode == 3 || rateCode == 4 || rateCode == 7 ? ';' : ':';
}

long long SampleCounter::ClampSamples(long double v)
{
    // The limits are tested before the cast because converting a floating-point value that long
    // long cannot hold is undefined.
    const long double limit = 4611686018427387904.0L;  // 2^62
    if (v >= limit)
        return 1LL << 62;
    if (v <= -limit)
        return -(1LL << 62);
    return static_cast<long long>(v);
}
