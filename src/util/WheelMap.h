// Scaling of the jog wheel's and the touch strip's input onto ranges of
// values, and the stepped counter the fields turn wheel steps into.
//
// Map: static functions without state. Each has an int and a long form
// that compute the same; the arithmetic is done in 64 bits, so a product of
// a wide range and a speed or position cannot overflow. Every division
// truncates toward zero (C++'s own), also for negative ranges.
//
// WheelCounter: a count whose shown value is the count shifted right
// (arithmetically) by `shift`, so one value step takes 2^shift wheel steps;
// the count is kept between the counts of the minimum and maximum values'
// bands.
#pragma once

struct Map {
    static constexpr long kWheelLimit = 33;
    static constexpr long kStripTop = 127;

    // A jog-wheel speed, limited to -33..+33, mapped linearly onto
    // minimum..maximum: minimum + (speed + 33) * (maximum - minimum) / 66.
    // Unless `raw` is set, a range 49 or less wide becomes -1..+1 and a wider
    // one is first divided by 20 at both ends, so that one wheel event moves
    // a value by a twentieth of its range at most.
    static long WheelLong(long speed, long minimum, long maximum, long raw)
    {
        if (speed > kWheelLimit)
            speed = kWheelLimit;
        if (speed < -kWheelLimit)
            speed = -kWheelLimit;
        if (!raw) {
            if ((long long)maximum - minimum <= 49) {
                minimum = -1;
                maximum = 1;
            } else {
                minimum /= 20;
                maximum /= 20;
            }
        }
        return long(minimum + (long long)(speed + kWheelLimit) * ((long long)maximum - minimum) / (2 * kWheelLimit));
    }
    static int Wheel(int speed, int minimum, int maximum, int raw)
    {
        return int(WheelLong(speed, minimum, maximum, raw));
    }

    // A touch-strip position, limited to 0..127, mapped onto the
    // maximum - minimum + 1 values of minimum..maximum in equal bands:
    // minimum + (maximum - minimum + 1) * position / 128.
    static long StripLong(long position, long minimum, long maximum)
    {
        if (position < 0)
            position = 0;
        if (position > kStripTop)
            position = kStripTop;
        return long(minimum + ((long long)maximum - minimum + 1) * position / (kStripTop + 1));
    }
    static int Strip(int position, int minimum, int maximum) { return int(StripLong(position, minimum, maximum)); }
};

class WheelCounter {
public:
    // The shift given here is replaced by the one the range asks for
    // (MinMax); the count starts at the minimum value's lowest count.
    WheelCounter(int minimum, int maximum, int shift);

    // Sets the range and the shift it asks for: 1 above 2000 values apart,
    // 2 above 500, 3 above 100, else 4.
    void MinMax(int minimum, int maximum);
    // The lowest count is that of the minimum value's band,
    // ((minimum + 1) << shift) - 1; the highest that of the maximum's,
    // ((maximum + 1) << shift) - 1.
    void MinValue(int minimum);
    void MaxValue(int maximum);
    // Sets the count to the middle of v's band: (v << shift) + 2^(shift-1).
    void Value(int v);
    int Value() const { return count >> shift; }
    // Adds the steps, keeping the count within the lowest and highest.
    void Add(int steps);
    void Count(int c) { count = c; }
    int Count() const { return count; }
    int Shift() const { return shift; }
    int MinCount() const { return minCount; }
    int MaxCount() const { return maxCount; }

private:
    int count = 0;
    int shift = 0;
    int minCount = 0;
    int maxCount = 0;
};
