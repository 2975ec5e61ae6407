#include "util/WheelMap.h"

#include <algorithm>
#include <limits>

namespace {

// v * 2^shift + offset, worked out in 64 bits and held to the int range: a
// field whose bound is the largest int (a 31-bit hexadecimal value) would
// otherwise overflow at the bound + 1.
int Scaled(long long v, int shift, long long offset)
{
    const long long c = v * (1LL << shift) + offset;
    return int(std::clamp<long long>(c, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

WheelCounter::WheelCounter(int minimum, int maximum, int shift) : shift(shift)
{
    MinMax(minimum, maximum);
    count = minCount;
}

void WheelCounter::MinMax(int minimum, int maximum)
{
    const long long range = (long long)maximum - minimum;
    shift = range > 2000 ? 1 : range > 500 ? 2 : range > 100 ? 3 : 4;
    MinValue(minimum);
    MaxValue(maximum);
}

void WheelCounter::MinValue(int minimum) { minCount = Scaled((long long)minimum + 1, shift, -1); }

void WheelCounter::MaxValue(int maximum) { maxCount = Scaled((long long)maximum + 1, shift, -1); }

void WheelCounter::Value(int v) { count = Scaled(v, shift, 1LL << (shift - 1)); }

void WheelCounter::Add(int steps)
{
    long long c = (long long)count + steps;
    if (c < minCount)
        c = minCount;
    if (c > maxCount)
        c = maxCount;
    count = int(c);
}
