#include "util/WheelMap.h"

namespace {

// Shifts are done on the unsigned form, where a negative value's bits move
// as they would in two's complement (a left shift of a negative int is not
// defined before C++20's wording and warns under some sanitizers).
int ShiftLeft(int v, int shift) { return int(unsigned(v) << shift); }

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

void WheelCounter::MinValue(int minimum) { minCount = ShiftLeft(minimum + 1, shift) - 1; }

void WheelCounter::MaxValue(int maximum) { maxCount = ShiftLeft(maximum + 1, shift) - 1; }

void WheelCounter::Value(int v) { count = ShiftLeft(v, shift) + (1 << (shift - 1)); }

void WheelCounter::Add(int steps)
{
    long long c = (long long)count + steps;
    if (c < minCount)
        c = minCount;
    if (c > maxCount)
        c = maxCount;
    count = int(c);
}
