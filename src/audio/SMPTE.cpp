/*
 * Converts between clock-face time codes with hundredths of a frame and sample positions, and does
 * time-code arithmetic that wraps at midnight. SetSample turns a sample into hundredths of real
 * frames, which SetFromHundredths spreads over the fields; GetSample goes the other way. Frame
 * totals and the arithmetic count labels, so the drop-frame correction is made only in the sample
 * conversions. The fractional member chooses between long double and exact integer arithmetic
 * there.
 */
#include "audio/SMPTE.h"

#include <cmath>

// Indexed by rate code. Codes 2 and 3 run at the same speed, as do 4 and 5; 3 and 4 are the ones
// that skip labels.
const long double exact_smpte_rates[8] = {
    24.0L, 25.0L, 30000.0L / 1001.0L, 30000.0L / 1001.0L, 30.0L, 30.0L, 24000.0L / 1001.0L, 24000.0L / 1001.0L,
};
const long double coarse_smpte_rates[8] = {
    24.0L, 25.0L, 29.97L, 29.97L, 30.0L, 30.0L, 23.976L, 23.976L,
};
// Labels per second, not speed: 29.97 still numbers its frames 0 to 29.
const int max_smpte_frames[8] = {24, 25, 30, 30, 30, 30, 24, 24};

// An unknown code gets 30 here and in the two rate lookups, so it behaves as plain 30 frames
// throughout.
int GetMaxSMPTEFrames(int code) { return code >= 0 && code < 8 ? max_smpte_frames[code] : 30; }

long double GetCoarseSMPTEFrequency(int code) { return code >= 0 && code < 8 ? coarse_smpte_rates[code] : 30.0L; }

long double GetExactSMPTEFrequency(int code) { return code >= 0 && code < 8 ? exact_smpte_rates[code] : 30.0L; }

namespace {

using i128 = __int128;

constexpr long long kPulledDown44 = 44056;
constexpr long long kPulledDown48 = 47952;
// Frames of one ten-minute block of drop-frame numbering: nine minutes of
// 1798 frames and one of 1800.
constexpr long long kDropBlock = 17982;

bool IsDrop(int code) { return code == 3 || code == 4; }

// Rounds down where C++ division rounds towards zero: FloorDiv(-1, 100) is -1, not 0.
long long FloorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The result takes the sign of b, so with a positive b it lies in 0 to b - 1: FloorMod(-1, 100) is
// 99. The wrap at midnight rests on this.
long long FloorMod(long long a, long long b)
{
    long long r = a % b;
    if (r != 0 && ((r < 0) != (b < 0)))
        r += b;
    return r;
}

i128 FloorDiv128(i128 a, i128 b)
{
    i128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// a / b rounded to the nearest whole number, halves up (b > 0).
i128 RoundDiv(i128 a, i128 b) { return FloorDiv128(2 * a + b, 2 * b); }

// The sample rate as the exact fraction rn / rd: whole multiples of the two
// pulled-down rates stand for 44100 and 48000 slowed by 1000/1001.
void SampleRateFraction(unsigned long sampleRate, long long &rn, long long &rd)
{
    long long r = static_cast<long long>(sampleRate);
    // 44056 becomes 44100000 / 1001, about 44055.94 Hz, and its double 88112 becomes 88200000 /
    // 1001. Using the rounded whole number instead would drift over a long recording.
    if (r > 0 && r % kPulledDown44 == 0) {
        rn = (r / kPulledDown44) * 44100000LL;
        rd = 1001;
    } else if (r > 0 && r % kPulledDown48 == 0) {
        rn = (r / kPulledDown48) * 48000000LL;
        rd = 1001;
    } else {
        rn = r;
        rd = 1;
    }
}

// The true sample rate in Hz.
long double TrueSampleRate(unsigned long sampleRate)
{
    long long rn, rd;
    SampleRateFraction(sampleRate, rn, rd);
    return static_cast<long double>(static_cast<double>(rn) / static_cast<double>(rd));
}

// The frame rate of a code as the exact fraction fn / fd.
void FrameRateFraction(int code, long long &fn, long long &fd)
{
    if (code == 2 || code == 3) {
        fn = 30000;
        fd = 1001;
    } else if (code == 6 || code == 7) {
        fn = 24000;
        fd = 1001;
    } else {
        fn = GetMaxSMPTEFrames(code);
        fd = 1;
    }
}

// Both fractions with the common 1001 cancelled (both numerators are then
// whole multiples of 1000).
void Fractions(unsigned long sampleRate, int code, long long &rn, long long &rd, long long &fn, long long &fd)
{
    SampleRateFraction(sampleRate, rn, rd);
    FrameRateFraction(code, fn, fd);
    // For example, 44056 Hz at code 3 becomes 44100 and 30, which is the same ratio with smaller
    // products.
    if (rd == 1001 && fd == 1001) {
        rn /= 1000;
        fn /= 1000;
        rd = 1;
        fd = 1;
    }
}

// Real frames of one day: the drop-frame codes number 2592000 labels but
// run through 2589408 frames.
long long RealFramesPerDay(int code)
{
    // The drop codes skip two labels in each minute except every tenth: 1440 - 144 = 1296 minutes,
    // so 2592 labels a day.
    long long fps = GetMaxSMPTEFrames(code);
    if (IsDrop(code))
        return fps * 86400 - 2 * (1440 - 144);
    return fps * 86400;
}

}  // namespace

SMPTE::SMPTE() = default;

SMPTE::SMPTE(unsigned char h, unsigned char m, unsigned char s, unsigned char f, unsigned char sub, int rateCode)
    : hours(h), minutes(m), seconds(s), frames(f), subframes(sub), rate(rateCode), fractional(1)
{
    FixTime();
}

// A bare frame count is taken at code 5, 30 frames without drop.
SMPTE::SMPTE(long n) : rate(5), fractional(1) { SetTotalFrames(n); }

SMPTE::SMPTE(int rateCode, unsigned long sampleRate, long long sample, int frac) : rate(rateCode), fractional(frac)
{
    SetSample(sampleRate, sample);
}

// A copy always starts with fractional at 1, whatever the source had, and this covers the results
// of + and -. Assignment leaves the target's own setting alone.
SMPTE::SMPTE(const SMPTE &other)
    : hours(other.hours), minutes(other.minutes), seconds(other.seconds), frames(other.frames),
      subframes(other.subframes), rate(other.rate), fractional(1)
{}

SMPTE &SMPTE::operator=(const SMPTE &other)
{
    if (this != &other) {
        hours = other.hours;
        minutes = other.minutes;
        seconds = other.seconds;
        frames = other.frames;
        subframes = other.subframes;
        rate = other.rate;
    }
    return *this;
}

bool SMPTE::operator!=(const SMPTE &other) const
{
    // The fractional setting is not part of the comparison, but the rate is: equal fields at
    // different rates are unequal.
    return hours != other.hours || minutes != other.minutes || seconds != other.seconds || frames != other.frames ||
           subframes != other.subframes || rate != other.rate;
}

int SMPTE::SetHours(unsigned char h)
{
    hours = h;
    return FixTime();
}

int SMPTE::SetMinutes(unsigned char m)
{
    minutes = m;
    return FixTime();
}

int SMPTE::SetSeconds(unsigned char s)
{
    seconds = s;
    return FixTime();
}

int SMPTE::SetFrames(unsigned char f)
{
    frames = f;
    return FixTime();
}

int SMPTE::SetSubFrames(unsigned char sub)
{
    subframes = sub;
    return FixTime();
}

bool SMPTE::IsValid() const
{
    return hours <= 23 && minutes < 60 && seconds < 60 && frames < GetMaxFrames() && subframes < 100;
}

// Clamps each field to its highest value without carrying into the next, and returns 1 if
// something changed. SetSeconds(75) gives 59 seconds and leaves the minutes as they were.
int SMPTE::FixTime()
{
    if (IsValid())
        return 0;
    int changed = 0;
    if (hours > 23) {
        hours = 23;
        changed = 1;
    }
    if (minutes >= 60) {
        minutes = 59;
        changed = 1;
    }
    if (seconds >= 60) {
        seconds = 59;
        changed = 1;
    }
    int fps = GetMaxFrames();
    if (frames >= fps) {
        frames = static_cast<unsigned char>(fps - 1);
        changed = 1;
    }
    if (subframes >= 100) {
        subframes = 99;
        changed = 1;
    }
    return changed;
}

// Counts labels, with no drop-frame correction, and leaves out the hundredths.
long SMPTE::GetTotalFrames() const
{
    long fps = GetMaxFrames();
    return (hours * 3600L + minutes * 60L + seconds) * fps + frames;
}

void SMPTE::SetTotalFrames(long n)
{
    long long fps = GetMaxFrames();
    // Any count, however far below zero, lands inside the day.
    long long v = FloorMod(n, fps * 86400);
    // The hundredths are cleared, so callers that need them store them afterwards.
    subframes = 0;
    hours = static_cast<unsigned char>(v / (fps * 3600));
    minutes = static_cast<unsigned char>(v / (fps * 60) % 60);
    seconds = static_cast<unsigned char>(v / fps % 60);
    frames = static_cast<unsigned char>(v % fps);
}

void SMPTE::AddFrame(long n)
{
    // Whole days drop out first, so no count overflows.
    long long day = GetMaxFrames() * 86400LL;
    // Both terms are below one day of at most 2592000 frames, so the sum fits even a 32-bit long.
    SetTotalFrames(static_cast<long>(GetTotalFrames() + FloorMod(n, day)));
}

// Folding to 86400 seconds before multiplying keeps the product in range. AddMinute and AddHour do
// the same with 1440 and 24.
void SMPTE::AddSecond(long n) { AddFrame(static_cast<long>(FloorMod(n, 86400) * GetMaxFrames())); }

void SMPTE::AddMinute(long n) { AddFrame(static_cast<long>(FloorMod(n, 1440) * 60 * GetMaxFrames())); }

void SMPTE::AddHour(int n) { AddFrame(static_cast<long>(FloorMod(n, 24) * 3600 * GetMaxFrames())); }

void SMPTE::AddSubFrame(long n)
{
    long long dayHundredths = GetMaxFrames() * 86400LL * 100;
    // The sum is taken before AddFrame, which clears subframes. With 50 stored and n = 75, s is
    // 125: one frame is added and 25 is stored.
    long long s = static_cast<long long>(subframes) + FloorMod(n, dayHundredths);
    AddFrame(static_cast<long>(FloorDiv(s, 100)));
    subframes = static_cast<unsigned char>(FloorMod(s, 100));
}

void SMPTE::Accumulate(const SMPTE &other, int sign)
{
    long long fps = GetMaxFrames();
    long long day = fps * 86400 * 100;
    long long mine = static_cast<long long>(GetTotalFrames()) * 100 + subframes;
    // The other time's fields are counted at this object's frames per second, whatever its own
    // rate.
    long long theirs =
        ((other.hours * 3600LL + other.minutes * 60LL + other.seconds) * fps + other.frames) * 100 + other.subframes;
    // Taking one second from 00:00:00:00 gives 23:59:59:00.
    long long total = FloorMod(mine + sign * theirs, day);
    SetTotalFrames(static_cast<long>(total / 100));
    subframes = static_cast<unsigned char>(total % 100);
}

SMPTE &SMPTE::operator+=(const SMPTE &other)
{
    Accumulate(other, 1);
    return *this;
}

SMPTE &SMPTE::operator-=(const SMPTE &other)
{
    Accumulate(other, -1);
    return *this;
}

SMPTE operator+(const SMPTE &a, const SMPTE &b)
{
    SMPTE r(a);
    r += b;
    return r;
}

SMPTE operator-(const SMPTE &a, const SMPTE &b)
{
    SMPTE r(a);
    r -= b;
    return r;
}

// Takes hundredths of real frames; for the drop codes it adds back the skipped labels before
// splitting the count into fields.
void SMPTE::SetFromHundredths(long long h)
{
    // Bring the count into one day of real frames first: this keeps every
    // product below in range and folds positions before zero and beyond a
    // day onto the clock face.
    h = FloorMod(h, RealFramesPerDay(rate) * 100);
    long long fps = GetMaxFrames();
    if (IsDrop(rate)) {
        long long n = h / 100;
        long long d = n / kDropBlock;
        long long m = n % kDropBlock;
        if (m < 2)
            m += 2;
        // Each full ten-minute block skipped 18 labels, and each later minute begun in the block
        // two more. Frame 1799 stays 00:00:59:29, frame 1800 becomes label 1802, 00:01:00:02, and
        // the day's last frame, 2589407, becomes 2591999, 23:59:59:29.
        long long labels = n + 18 * d + 2 * ((m - 2) / 1798);
        h = labels * 100 + h % 100;
    }
    subframes = static_cast<unsigned char>(h % 100);
    frames = static_cast<unsigned char>(h / 100 % fps);
    seconds = static_cast<unsigned char>(h / (fps * 100) % 60);
    minutes = static_cast<unsigned char>(h / (fps * 6000) % 60);
    hours = static_cast<unsigned char>(h / (fps * 360000) % 24);
}

void SMPTE::SetSample(unsigned long sampleRate, long long sample)
{
    long long h = 0;
    if (fractional) {
        long double r = TrueSampleRate(sampleRate);
        if (r > 0) {
            // The 0.5 makes the floor below round to the nearest hundredth. At 48000 Hz and code
            // 1, sample 48000 gives 2500.5, so 2500 hundredths: 25 frames, or one second.
            long double x = static_cast<long double>(sample) * GetExactSMPTEFrequency(rate) * 100.0L / r + 0.5L;
            // Reduce by whole days before taking the whole part so that no
            // position, however large, overflows the count.
            long double day = static_cast<long double>(RealFramesPerDay(rate) * 100);
            x = std::fmod(x, day);
            // fmod keeps the sign of its first argument, so positions before zero are moved up by
            // a day.
            if (x < 0)
                x += day;
            h = static_cast<long long>(std::floor(x));
        }
    } else {
        long long rn, rd, fn, fd;
        Fractions(sampleRate, rate, rn, rd, fn, fd);
        // The products are formed in 128 bits, as a large sample position could overflow 64. A
        // sample rate of 0 skips this and gives time zero.
        if (rn > 0)
            h = static_cast<long long>(RoundDiv(static_cast<i128>(fn) * rd * sample * 100, static_cast<i128>(fd) * rn));
    }
    SetFromHundredths(h);
}

long long SMPTE::GetSample(unsigned long sampleRate) const
{
    if (fractional)
        return static_cast<long long>(GetExactSample(sampleRate));
    long long rn, rd, fn, fd;
    Fractions(sampleRate, rate, rn, rd, fn, fd);
    long long n = GetTotalFrames();
    if (IsDrop(rate)) {
        long long t = hours * 60LL + minutes;
        // Undoes the label skipping: 00:01:00:02 is label 1802 with t = 1, so it is real frame
        // 1800, the reverse of SetFromHundredths.
        n -= 2 * (t - t / 10);
    }
    return static_cast<long long>(
        RoundDiv(static_cast<i128>(n * 100 + subframes) * rn * fd, static_cast<i128>(rd) * fn * 100));
}

// The result includes the 0.5 that lets GetSample round to the nearest sample by cutting off the
// fraction.
long double SMPTE::GetExactSample(unsigned long sampleRate) const
{
    // Samples per real frame. The fields below are weighted by labels per second, so the drop
    // codes have two frames' worth of samples taken off for each minute that skipped labels.
    long double spf = TrueSampleRate(sampleRate) / GetExactSMPTEFrequency(rate);
    long double fps = GetMaxFrames();
    long double v = hours * 3600.0L * fps * spf + minutes * 60.0L * fps * spf + seconds * fps * spf + frames * spf +
                    subframes * spf * 0.01L + 0.5L;
    if (IsDrop(rate)) {
        long long t = hours * 60LL + minutes;
        v -= spf * 2.0L * static_cast<long double>(t - t / 10);
    }
    return v;
}
