/*
 * Keeps a ring of samples and their running total, so neither adding a sample nor reading the mean
 * walks the window.
 */
#include "rtx/RunningAverage.h"

RunningAverage::RunningAverage(int w) : window(w < 1 ? 1 : w), samples(new int[window]), half(window / 2) { Reset(); }

RunningAverage::~RunningAverage() { delete[] samples; }

void RunningAverage::Reset()
{
    total = 0;
    index = 0;
    for (int i = 0; i < window; ++i)
        samples[i] = 0;
}

int RunningAverage::NewSample(int value)
{
    // Wrapping arithmetic: an overflowing total wraps as the samples leave
    // it again, instead of being undefined.
    total = int(unsigned(total) + unsigned(value) - unsigned(samples[index]));
    samples[index] = value;
    index = (index + 1) % window;
    return index == 0 ? 1 : 0;
}

void RunningAverage::Average(int value)
{
    // A full lap leaves index where it was.
    for (int i = 0; i < window; ++i)
        NewSample(value);
}

int RunningAverage::Average() const
{
    // Widened so that adding half cannot overflow; a total of -6 over window 4 gives (-6 - 2) / 4
    // = -2.
    long long t = total;
    return int(t >= 0 ? (t + half) / window : (t - half) / window);
}
