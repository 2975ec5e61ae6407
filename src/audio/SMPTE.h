// SMPTE: the recorder's timecode value. Hours, minutes, seconds, frames and
// hundredths of a frame (subframes) at one of eight frame-rate codes, with
// conversions to and from sample positions at any sample rate, including the
// 1000/1001 pulled-down sample rates and drop-frame numbering. A small value
// passed by copy on the timing paths; it holds no resources.
//
// Rate codes: 0 24, 1 25, 2 29.97 non-drop, 3 29.97 drop frame, 4 30 drop
// frame, 5 30 non-drop, 6 and 7 23.976. Any other code counts as 30 fps.
//
// Sample positions are signed 64-bit sample counts (the data model's position
// type converts to and from long long).
#pragma once

// Frame rates and frames per second of the eight rate codes.
extern const long double exact_smpte_rates[8];
extern const long double coarse_smpte_rates[8];
extern const int max_smpte_frames[8];

int GetMaxSMPTEFrames(int code);
long double GetCoarseSMPTEFrequency(int code);
long double GetExactSMPTEFrequency(int code);

class SMPTE {
public:
    SMPTE();
    SMPTE(unsigned char h, unsigned char m, unsigned char s, unsigned char f, unsigned char sub, int rate);
    explicit SMPTE(long frames);
    SMPTE(int rate, unsigned long sampleRate, long long sample, int fractional);
    SMPTE(const SMPTE &other);
    SMPTE &operator=(const SMPTE &other);

    // True when any time field or the rate differs (the conversion flag is
    // not compared).
    bool operator!=(const SMPTE &other) const;

    unsigned char GetHours() const { return hours; }
    unsigned char GetMinutes() const { return minutes; }
    unsigned char GetSeconds() const { return seconds; }
    unsigned char GetFrames() const { return frames; }
    unsigned char GetSubFrames() const { return subframes; }
    int GetRate() const { return rate; }
    int GetFractional() const { return fractional; }

    // Each stores its field, then clamps; 1 when a clamp took place.
    int SetHours(unsigned char h);
    int SetMinutes(unsigned char m);
    int SetSeconds(unsigned char s);
    int SetFrames(unsigned char f);
    int SetSubFrames(unsigned char sub);
    // Stores the rate code only; the time fields are neither converted nor
    // clamped.
    void SetRate(int code) { rate = code; }

    int GetMaxFrames() const { return GetMaxSMPTEFrames(rate); }
    bool IsValid() const;
    // Clamps every field into its range; 1 when anything changed.
    int FixTime();

    // Nominal frame count of the time: no drop-frame correction, no
    // subframes.
    long GetTotalFrames() const;
    // Sets the time from a frame count taken modulo one day; subframes 0.
    void SetTotalFrames(long n);
    void AddFrame(long n);
    void IncFrame() { AddFrame(1); }
    void AddSecond(long n);
    void AddMinute(long n);
    void AddHour(int n);
    void AddSubFrame(long n);

    SMPTE &operator+=(const SMPTE &other);
    SMPTE &operator-=(const SMPTE &other);

    // Sets the time of a sample position, rounded to the nearest subframe.
    void SetSample(unsigned long sampleRate, long long sample);
    // The sample position of the time, rounded to the nearest sample.
    long long GetSample(unsigned long sampleRate) const;
    // The position as a floating-point value with one half added for
    // rounding.
    long double GetExactSample(unsigned long sampleRate) const;

private:
    // Adds (sign +1) or subtracts (sign -1) another time read at this rate.
    void Accumulate(const SMPTE &other, int sign);
    // Sets the time fields from a count of subframes of real frames.
    void SetFromHundredths(long long h);

    unsigned char hours = 0;
    unsigned char minutes = 0;
    unsigned char seconds = 0;
    unsigned char frames = 0;
    unsigned char subframes = 0;
    int rate = 5;
    int fractional = 1;
};

SMPTE operator+(const SMPTE &a, const SMPTE &b);
SMPTE operator-(const SMPTE &a, const SMPTE &b);
