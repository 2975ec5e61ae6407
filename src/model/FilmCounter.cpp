/*
 * Converts between sample positions and film footage, held as a five-element value of quarter
 * frames, frames, feet, a zero and whole 10000-foot spans. Initialize picks the film rate and
 * derives the span in samples, which SetSample and GetSample then use for opposite conversions.
 * For positions both apply the start footage and start time of the counter context; lengths skip
 * them. IntToValue unpacks that start footage from a single integer.
 */
#include "model/FilmCounter.h"

#include "audio/SMPTE.h"
#include "model/CounterContext.h"

#include <cstdio>

namespace {

// Rounds towards minus infinity where C++ division truncates, so with a positive b the remainder
// is never negative: -1 by 160000 gives -1, not 0.
long long FloorDiv(long long a, long long b)
{
    long long q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Packed footage above this (9900 feet or more) stands for a negative count.
constexpr unsigned kNegativeFootage = 648806399u;

}  // namespace

FilmCounter::FilmCounter()
{
    field0Minimum = 0;
    topUnits = 10000;
    unitsPerSpan = 10000 * framesPerFoot;
    // Equals 160000 frames at 24 frames per second and 48 kHz; it holds until Initialize computes
    // the span for the actual rates.
    span = 320000000;
}

FilmCounter::~FilmCounter() = default;

long long FilmCounter::FilmSamples(long long frames, long long subframes) const
{
    SMPTE t(filmRate, static_cast<unsigned long>(sampleRate), 0, 0);
    t.SetTotalFrames(static_cast<long>(frames));
    // Clamped before the narrowing cast: a packed quarter byte of 200 asks for 5000 subframes,
    // which would otherwise wrap to 136 instead of stopping at 99.
    t.SetSubFrames(static_cast<unsigned char>(subframes < 0 ? 0 : subframes > 99 ? 99 : subframes));
    return t.GetSample(static_cast<unsigned long>(sampleRate));
}

void FilmCounter::Initialize()
{
    const CounterContext &ctx = Context();
    int tc = ctx.SyncTimecodeRate();
    topUnits = 10000;
    unitsPerSpan = 10000 * framesPerFoot;
    if (ctx.FrameCalcMode() == 1)
        filmRate = tc;
    else
        filmRate = tc == 2 || tc == 6 ? 6 : 0;
    // FilmSamples reads filmRate, so the rate must be chosen first. The floor of 1 below keeps
    // SetSample from dividing by zero.
    span = FilmSamples(unitsPerSpan, 0);
    if (span < 1)
        span = 1;
}

int FilmCounter::TextWidth(int) const { return 13; }

int FilmCounter::FieldCount(int) const { return 3; }

void FilmCounter::SetField(int field, int *column, int *width, int *min, int *max, int, const char **label) const
{
    // Each column is the field's last character in the 13-character text: feet fill 4 to 7, frames
    // 9 and 10, the quarter 12.
    static const int columns[3] = {12, 10, 7};
    static const int widths[3] = {1, 2, 4};
    static const int maxima[3] = {3, 15, 9999};
    static const char *const labels[3] = {"Subs", "Frms", "Ft"};
    FieldLayout f;
    if (field >= 0 && field < 3)
        f = {columns[field], widths[field], 0, maxima[field], labels[field]};
    PutField(f, column, width, min, max, label);
}

void FilmCounter::SetSample(long long s, int *value, int length) const
{
    const CounterContext &ctx = Context();
    long long r = s;
    long long spans = 0;
    if (!length) {
        int start = ctx.StartCount();
        if (start != 0) {
            int sc[5] = {0, 0, 0, 0, 0};
            IntToValue(start, sc);
            // A start of -10 feet unpacks as 9990 feet with span -1, so the span is carried
            // separately and only the footage becomes samples.
            spans += sc[4];
            r += FilmSamples(static_cast<long long>(sc[2]) * framesPerFoot + sc[1], sc[0] * 25LL);
        }
        r -= ctx.StartTime();
    }
    // Brings r into 0 to span - 1; a position one sample before zero becomes the last sample of
    // span -1.
    long long whole = FloorDiv(r, span);
    spans += whole;
    r -= whole * span;
    SMPTE t(filmRate, static_cast<unsigned long>(sampleRate), r, 0);
    long frames = t.GetTotalFrames();
    value[0] = t.GetSubFrames() / 25;
    value[1] = static_cast<int>(frames % framesPerFoot);
    value[2] = static_cast<int>(frames / framesPerFoot);
    value[3] = 0;
    value[4] = static_cast<int>(spans);
}

long long FilmCounter::GetSample(int *value, int length) const
{
    long long q =
        FilmSamples(static_cast<long long>(value[2]) * framesPerFoot + value[1], static_cast<long long>(value[0]) * 25);
    if (length)
        return q;
    const CounterContext &ctx = Context();
    long long r = q + ctx.StartTime();
    long long startSpans = 0;
    int start = ctx.StartCount();
    if (start != 0) {
        int sc[5] = {0, 0, 0, 0, 0};
        IntToValue(start, sc);
        startSpans = sc[4];
        r -= FilmSamples(static_cast<long long>(sc[2]) * framesPerFoot + sc[1], sc[0] * 25LL);
    }
    // The sum is formed in floating point so that a large span count cannot overflow 64-bit
    // integers before the clamp.
    return ClampSamples(static_cast<long double>(r) + (static_cast<long double>(value[4]) - startSpans) * span);
}

int FilmCounter::GetTotalCount(int *value, int) const
{
    long long n =
        static_cast<long long>(value[2]) * framesPerFoot + value[1] + static_cast<long long>(value[4]) * unitsPerSpan;
    return static_cast<int>(n);
}

int FilmCounter::SetTotalCount(int count, int *value, int) const
{
    // A count of -1 gives span -1 and n = 159999, that is 9999 feet and 15 frames.
    long long spans = FloorDiv(count, unitsPerSpan);
    long long n = count - spans * unitsPerSpan;
    value[4] = static_cast<int>(spans);
    value[2] = static_cast<int>(n / framesPerFoot);
    value[1] = static_cast<int>(n % framesPerFoot);
    value[0] = 0;
    value[3] = 0;
    return value[2];
}

void FilmCounter::ValueToText(char *buf, int *value, int mode, int) const
{
    char c = Separator(filmRate);
    bool show = SubframesShown();
    int feet = value[2], frames = value[1], quarters = value[0];
    const int n = kTextSize;
    switch (mode) {
    case 1:
    case 6:
    case 7:
        if (show)
            snprintf(buf, n, "%4d%c%02d.%01d", feet, c, frames, quarters);
        else
            snprintf(buf, n, "%4d%c%02d", feet, c, frames);
        break;
    case 2: snprintf(buf, n, "%4d:%02d", feet, frames); break;
    case 3:
    case 4:
    case 5: snprintf(buf, n, "%4d", feet); break;
    case 8: snprintf(buf, n, "Feet%4d%c%02d.%01d", feet, c, frames, quarters); break;
    default:
        // Without quarters, two trailing blanks keep the text 13 characters wide.
        if (show)
            snprintf(buf, n, "Feet%4d%c%02d.%01d", feet, c, frames, quarters);
        else
            snprintf(buf, n, "Feet%4d%c%02d  ", feet, c, frames);
        break;
    }
}

int FilmCounter::Samples2Units(unsigned long units, char *buf) const
{
    long long extra = 0;
    SMPTE t = RemainingTime(units, filmRate, &extra);
    // The extra count is scaled as hours, in frames, on top of the timecode. Feet are not wrapped
    // at 10000 here.
    long long frames = t.GetTotalFrames() + extra * 3600 * GetMaxSMPTEFrames(filmRate);
    long long feet = frames / framesPerFoot;
    snprintf(buf, kTextSize, "%4lld%c%02lld ", feet, Separator(filmRate), frames % framesPerFoot);
    return static_cast<int>(feet);
}

int FilmCounter::ValueToInt(int *value) const
{
    // 12 feet, 3 frames and 2 quarters pack to 0x000C0302. The span in value[4] is not stored;
    // IntToValue infers it from the feet.
    unsigned packed = (static_cast<unsigned>(value[2] & 0xFFFF) << 16) | (static_cast<unsigned>(value[1] & 0xFF) << 8) |
                      static_cast<unsigned>(value[0] & 0xFF);
    return static_cast<int>(packed);
}

void FilmCounter::IntToValue(int packed, int *value) const
{
    // Unsigned, so the shift below cannot extend a sign into the feet.
    unsigned p = static_cast<unsigned>(packed);
    value[0] = static_cast<int>(p & 0xFF);
    value[1] = static_cast<int>((p >> 8) & 0xFF);
    value[2] = static_cast<int>(p >> 16);
    value[3] = 0;
    value[4] = p > kNegativeFootage ? -1 : 0;
}
