// The texts of the root page's digital-input alarms, and a test point in
// the link realignment step.
#pragma once

namespace rootalarm {

// The text queued for a sample rate the digital input carries that the
// unit cannot take ("BAD SAMPLE RATE" for a rate of no row).
struct RateRow {
    int rate;
    const char *text;
};
extern const RateRow kRateTexts[16];
const char *RateText(int rate);
// The text queued for a digital input format the unit cannot take.
const char *FormatText(int format);

// Called by the realignment step after it took the value and before it
// shows it; null but in tests, which use it to raise in that window.
extern void (*realignHook)();

}  // namespace rootalarm
