// SMPTECounter: positions and lengths as timecode (hours, minutes, seconds,
// frames, subframes) at the current timecode rate, counted from sample 0.
// Value layout: [0] subframes, [1] frames, [2] seconds, [3] minutes,
// [4] hours. A span is 24 hours.
#pragma once

#include "model/SampleCounter.h"

class SMPTECounter : public SampleCounter {
public:
    SMPTECounter();
    ~SMPTECounter() override;

    int TextWidth(int mode) const override;
    int FieldCount(int mode) const override;
    void SetField(int field, int *column, int *width, int *min, int *max, int mode, const char **label) const override;
    void SetSample(long long s, int *value, int length) const override;
    void ValueToText(char *buf, int *value, int mode, int length) const override;
    // A length argument above 31999 is the sample rate to convert at.
    long long GetSample(int *value, int length) const override;
    int GetTotalCount(int *value, int length) const override;
    int SetTotalCount(int count, int *value, int length) const override;
    int Samples2Units(unsigned long units, char *buf) const override;
    int ValueToInt(int *value) const override;
    void IntToValue(int packed, int *value) const override;
    void Initialize() override;

private:
    // The value's fields as a timecode at the current rate (each taken as a
    // byte and clamped), converting with exact arithmetic.
    SMPTE Timecode(const int *value) const;
};
