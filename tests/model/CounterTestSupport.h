// A counter context with settable answers, standing in for the controller's
// song and preferences.
#pragma once

#include "model/CounterContext.h"
#include "model/SampleCounter.h"

#include <string>

// The overrides read the fields at the time of the call, so a test can change a field after
// handing the context to a counter; the next question the counter asks gets the new answer.
struct TestContext : CounterContext {
    int rate = 5;
    int showSubframes = 1;
    int jog = 0;
    int frameCalcMode = 0;
    int startCount = 0;
    long long startTime = 0;
    long long cueOffset = 0;

    int SyncTimecodeRate() const override { return rate; }
    int ShowSubframes() const override { return showSubframes; }
    int JogFlag() const override { return jog; }
    int FrameCalcMode() const override { return frameCalcMode; }
    int StartCount() const override { return startCount; }
    long long StartTime() const override { return startTime; }
    // The second argument is ignored, and with the default offset of 0 a position is its own
    // boundary.
    long long CueBoundary(long long samples, int) const override { return samples + cueOffset; }
};

inline std::string Formatted(const SampleCounter &c, long long s, int mode, int length = 0)
{
    char buf[SampleCounter::kTextSize];
    c.Format(buf, s, mode, length);
    return buf;
}

inline std::string TextOf(const SampleCounter &c, int *value, int mode)
{
    char buf[SampleCounter::kTextSize];
    c.ValueToText(buf, value, mode, 0);
    return buf;
}

inline std::string Width(const SampleCounter &c, long long width)
{
    char buf[SampleCounter::kTextSize];
    c.FormatWidth(width, buf);
    return buf;
}

struct FieldLayout {
    int column, width, min, max;
    std::string label;
};

inline FieldLayout Field(const SampleCounter &c, int field, int mode)
{
    FieldLayout f{};
    // This text stays if SetField writes no label, so the string below is not built from a null
    // pointer and a test sees "?".
    const char *label = "?";
    c.SetField(field, &f.column, &f.width, &f.min, &f.max, mode, &label);
    f.label = label;
    return f;
}
