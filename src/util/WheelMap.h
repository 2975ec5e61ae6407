// Scaling of a jog or shuttle wheel's movement onto a range of values. The
// wheel reports signed steps; a step of the largest size the wheel gives
// (33 either way) maps onto the ends of the range, no movement onto its
// middle.
#pragma once

struct Map {
    static constexpr long kWheelLimit = 33;
    // The movement, limited to -33..+33, mapped linearly onto low..high:
    // low + (movement + 33) * (high - low) / 66, truncated. Unless `raw` is
    // set, a range 50 or more wide is first divided by 20 (a range narrower
    // than that becomes -1..+1), so that one wheel event moves a value by a
    // twentieth of its range at most.
    static long WheelLong(long movement, long low, long high, long raw)
    {
        if (movement > kWheelLimit)
            movement = kWheelLimit;
        if (movement < -kWheelLimit)
            movement = -kWheelLimit;
        if (!raw) {
            if ((long long)high - low >= 50) {
                low /= 20;
                high /= 20;
            } else {
                low = -1;
                high = 1;
            }
        }
        return long(low + (long long)(movement + kWheelLimit) * ((long long)high - low) / (2 * kWheelLimit));
    }
};
