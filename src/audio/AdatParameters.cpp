/*
 * Converts between a pulse mode with its value and one edit index; GetIndex and SetIndex are
 * inverses, except that off carries no value.
 */
#include "audio/AdatParameters.h"

#include "rtx/RTXDebug.h"

namespace {

constexpr int kMaxPulseValue = 15;
constexpr int kOffIndex = 16;
constexpr int kLongFirstIndex = 17;

}  // namespace

int AdatParameters::GetIndex(int mode, int value)
{
    bool inRange = value >= 0 && value <= kMaxPulseValue;
    // The short range runs backwards: value 3 gives index 12, and SetIndex turns 12 back into 3.
    if (mode == kPulseModeShort && inRange)
        return kMaxPulseValue - value;
    if (mode == kPulseModeLong && inRange)
        return value + kLongFirstIndex;
    // Off matches whatever the value, so an out-of-range value with it is not logged.
    if (mode == kPulseModeOff)
        return kOffIndex;
    Printf("AdatParameters::GetIndex( %d, %d ) invalid\n", mode, value);
    return kOffIndex;
}

void AdatParameters::SetIndex(int *mode, int *value, int index)
{
    if (!mode || !value || index < 0 || index > kMaxPulseIndex)
        return;
    if (index < kOffIndex) {
        *mode = kPulseModeShort;
        *value = kMaxPulseValue - index;
    } else if (index == kOffIndex) {
        *mode = kPulseModeOff;
    } else {
        *mode = kPulseModeLong;
        *value = index - kLongFirstIndex;
    }
}
