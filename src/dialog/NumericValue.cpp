/*
 * Does the arithmetic and formatting for a numeric field without keeping any state. Steps and
 * typed digits are computed in long long and checked against the range before being narrowed to
 * long. Text is first formatted in full into a local buffer and then cut to the caller's width, so
 * an oversized value is noticed and cannot overrun the field.
 */
#include "dialog/NumericValue.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rtx/RTXDebug.h"

namespace numeric {

namespace {

constexpr double kPowersOfTen[kMaxDecimals + 1] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0};

// The printf text of the value in the layout, uncut.
int FormatUncut(char *out, std::size_t size, long value, bool negative, const Layout &l)
{
    const int w = l.width;
    if (l.base == 16) {
        // The field's value is 32 bits wide: its pattern, as an unsigned
        // long, is what the hexadecimal form shows.
        unsigned long pattern = static_cast<uint32_t>(static_cast<int32_t>(value));
        // The precision equals the width, so zeros fill the front: 255 at width 4 gives "00ff",
        // and -1 at width 8 gives "ffffffff".
        return snprintf(out, size, "%*.*lx", w, w, pattern);
    }
    // Keeps the index inside the table of powers.
    const int d = l.decimals < 0 ? 0 : l.decimals > kMaxDecimals ? kMaxDecimals : l.decimals;
    const double shown = static_cast<double>(value) / kPowersOfTen[d];
    switch (l.format) {
    case kRight: return snprintf(out, size, "%*.*f", w, d, shown);
    case kZeroPadded: return snprintf(out, size, "%0*.*f", w, d, shown);
    case kSigned:
        // The sign takes one column and the magnitude fills the rest: -5 at width 4 gives "-005",
        // and 0 with the sign flag set gives "-000".
        if (value < 0 || negative)
            return snprintf(out, size, "-%0*.*f", w - 1, d, shown < 0 ? -shown : shown);
        return snprintf(out, size, "+%0*.*f", w - 1, d, shown);
    default: return snprintf(out, size, "%-*.*f", w, d, shown);
    }
}

}  // namespace

bool NumericText(char *buf, std::size_t size, long value, bool negative, const Layout &layout)
{
    if (!buf || size == 0)
        return false;
    char full[64];
    int n = FormatUncut(full, sizeof full, value, negative, layout);
    std::size_t keep = layout.width < 0 ? 0 : static_cast<std::size_t>(layout.width);
    if (keep > size - 1)
        keep = size - 1;
    // snprintf returns the length the whole text needs, or a negative number on failure. "1234" at
    // width 3 is reported and kept as "123"; a failure leaves an empty string.
    const bool fits = n >= 0 && static_cast<std::size_t>(n) <= keep;
    RTX_ASSERT(fits);
    std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (len > keep)
        len = keep;
    std::memcpy(buf, full, len);
    buf[len] = 0;
    return fits;
}

long Step(long value, long step, long minimum, long maximum)
{
    // 64-bit sums: a 32-bit value plus a step of at most 10^9 cannot wrap.
    long long sum = static_cast<long long>(value) + step;
    // Only the bound in the direction of travel is checked. A value starting outside the other
    // bound is not pulled in here.
    if (step >= 0)
        return sum > maximum ? maximum : static_cast<long>(sum);
    return sum < minimum ? minimum : static_cast<long>(sum);
}

// With the sign set, digits move away from zero: -4 and digit 2 give -40 - 2 = -42. On refusal
// *result is left as it was.
bool TypeDigit(long start, int digit, int base, bool negative, long minimum, long maximum, long *result)
{
    long long shifted = static_cast<long long>(start) * base;
    long long candidate = negative ? shifted - digit : shifted + digit;
    if (candidate < minimum || candidate > maximum)
        return false;
    *result = static_cast<long>(candidate);
    return true;
}

long Clamp(long v, long minimum, long maximum)
{
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;
    return v;
}

}  // namespace numeric
