// The arithmetic and the text of a numeric field's value, apart from the
// field so that both can be checked on their own.
//
// A numeric field holds a 32-bit signed value between a minimum and a
// maximum. Steps and typed digits are worked out in 64 bits before they are
// compared with the range: a step near the top of a wide range (hexadecimal
// block addresses run up to 7FFFFFFE) or a digit shifted into a full field
// would wrap a 32-bit sum back into the range and land somewhere the user
// did not ask for.
//
// The text (NumericText) is at most `width` characters:
//
// | base | format           | printf form                     | width used |
// |------|------------------|---------------------------------|------------|
// | 16   | any              | "%*.*lx" of the 32-bit pattern  | width      |
// | 10   | 1 right-aligned  | "%*.*f"                         | width      |
// | 10   | 2 zero-padded    | "%0*.*f"                        | width      |
// | 10   | 3 signed         | "-%0*.*f" / "+%0*.*f", magnitude | width - 1 |
// | 10   | 0 and any other  | "%-*.*f" (left-aligned)         | width      |
//
// The decimal forms show value / 10^decimals with `decimals` places. A
// value whose text does not fit the width is a programming fault of the
// dialog that chose the range: it is reported with an assertion and the
// first `width` characters are kept.
#pragma once

#include <cstddef>

namespace numeric {

enum Format : int { kLeft = 0, kRight = 1, kZeroPadded = 2, kSigned = 3 };

constexpr int kMaxDecimals = 5;
// The widest text a field keeps, beyond any LCD line.
constexpr int kMaxWidth = 31;

struct Layout {
    int width = 1;
    int format = kLeft;
    int decimals = 0;
    int base = 10;
};

// Writes the value's text into buf (size bytes, at least width + 1);
// `negative` is the field's sign flag, which makes format 3 show "-" also
// for 0. False when the text did not fit (reported, and cut).
bool NumericText(char *buf, std::size_t size, long value, bool negative, const Layout &layout);

// The value after stepping `step` (negative steps down) from `value`: the
// bound when the sum passes it, else the sum.
long Step(long value, long step, long minimum, long maximum);

// The candidate of a typed digit: start * base - digit when the sign is
// set, else start * base + digit. True and *result set when it lies in
// minimum .. maximum; false (the digit is ignored) otherwise.
bool TypeDigit(long start, int digit, int base, bool negative, long minimum, long maximum, long *result);

// `v` clamped into minimum .. maximum (raised to the minimum first, then
// lowered to the maximum, so a reversed range gives the maximum).
long Clamp(long v, long minimum, long maximum);

}  // namespace numeric
