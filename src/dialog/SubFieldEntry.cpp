#include "dialog/SubFieldEntry.h"

#include <cstring>

namespace subfield {

namespace {

constexpr int kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

int PowerOfTen(int digits) { return kPowersOfTen[digits < 0 ? 0 : digits > 9 ? 9 : digits]; }

}  // namespace

void Entry::Layout(const Table &t)
{
    table = t;
    if (table.count < 0)
        table.count = 0;
    if (table.count > kMax)
        table.count = kMax;
    totalDigits = 0;
    for (int i = 0; i < table.count; ++i)
        totalDigits += table.digits[i];
    selected = 0;
    EndEntry();
}

void Entry::Select(int i)
{
    if (i >= table.count)
        i = table.count - 1;
    if (i < 0)
        i = 0;
    selected = i;
    entryTop = nextSub = i;
    remaining = 0;
}

void Entry::EndEntry()
{
    typed = 0;
    downward = false;
    Select(selected);
}

void Entry::EndEntryKeepSelection()
{
    typed = 0;
    downward = false;
    entryTop = nextSub = selected;
    remaining = 0;
}

// The entry reaches a new sub-field: upward while the top is not reached,
// then downward below the selection, the selection moving with it.
void Entry::TakeInNext()
{
    if (nextSub >= 0 && nextSub < table.count)
        values[nextSub] = 0;
    remaining = nextSub >= 0 && nextSub < table.count ? table.digits[nextSub] : 0;
    if (!downward) {
        ++entryTop;
        ++nextSub;
        if (nextSub >= table.count) {
            nextSub = selected - 1;
            downward = true;
        }
        return;
    }
    Select(selected - 1);
    entryTop = nextSub = selected - 1;
    remaining = table.digits[selected];
}

// Shifts the digit in at the right of the selected sub-field and carries the
// overflow of each sub-field into the next, up to the top of the entry.
void Entry::ShiftIn(int digit)
{
    int carry = digit;
    for (int k = selected; k < table.count; ++k) {
        const int power = PowerOfTen(table.digits[k]);
        const long long n = static_cast<long long>(values[k]) * 10 + carry;
        carry = static_cast<int>(n / power);
        values[k] = static_cast<int>(n % power);
        if (k >= entryTop - 1)
            break;
    }
}

bool Entry::Digit(int d)
{
    if (table.count == 0 || typed >= totalDigits)
        return false;
    if (remaining == 0)
        TakeInNext();
    --remaining;
    ShiftIn(d);
    ++typed;
    return true;
}

bool Entry::Step(int step)
{
    EndEntry();
    return Carry(negative ? -step : step);
}

// A borrow out of the top of a signed offset: the value passes zero. The
// sub-fields below the selection take their complement (maximum minus the
// old value), the rest 0, and the loop then adds the last unit at the
// bottom, which makes the new magnitude exactly the step minus the old one.
void Entry::CrossZero(const int *copy)
{
    negative = !negative;
    for (int i = 0; i < table.count; ++i)
        values[i] = i < selected ? table.maxima[i] - copy[i] : 0;
}

bool Entry::Carry(int delta)
{
    int copy[kMax];
    std::memcpy(copy, values, sizeof copy);
    const int top = table.count - 1;
    for (int k = selected; delta != 0 && k < table.count; ++k) {
        const long long sum = static_cast<long long>(values[k]) + delta;
        if (sum > table.maxima[k]) {
            if (signedOffset && k == top) {
                std::memcpy(values, copy, sizeof copy);
                return false;
            }
            values[k] = table.minima[k];
            delta = 1;
        } else if (sum < table.minima[k]) {
            values[k] = table.maxima[k];
            delta = -1;
            if (signedOffset && k == top) {
                CrossZero(copy);
                delta = 1;
                k = -1;  // the loop goes on from the smallest unit
            }
        } else {
            values[k] = static_cast<int>(sum);
            delta = 0;
        }
    }
    return true;
}

bool Entry::WheelTo(int target)
{
    EndEntryKeepSelection();
    if (table.count == 0)
        return true;
    return Carry(target - values[selected]);
}

int Entry::FirstOutOfRange() const
{
    for (int i = 0; i < table.count; ++i)
        if (values[i] < table.minima[i] || values[i] > table.maxima[i])
            return i;
    return -1;
}

}  // namespace subfield
