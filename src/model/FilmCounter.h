// FilmCounter: positions and lengths as film footage (feet, frames, quarter
// frames) counted from the project start, with an optional start footage.
// Value layout: [0] quarter frames (0 to 3), [1] frames, [2] feet, [3] 0,
// [4] whole spans of 10000 feet. Conversions go through a timecode at the
// film rate, a quarter frame being 25 subframes.
#pragma once

#include "model/SampleCounter.h"

class FilmCounter : public SampleCounter {
public:
    FilmCounter();
    ~FilmCounter() override;

    int FramesPerFoot() const { return framesPerFoot; }
    int FilmRate() const { return filmRate; }

    int TextWidth(int mode) const override;
    int FieldCount(int mode) const override;
    void SetField(int field, int *column, int *width, int *min, int *max, int mode, const char **label) const override;
    void SetSample(long long s, int *value, int length) const override;
    void ValueToText(char *buf, int *value, int mode, int length) const override;
    long long GetSample(int *value, int length) const override;
    int GetTotalCount(int *value, int length) const override;
    int SetTotalCount(int count, int *value, int length) const override;
    int Samples2Units(unsigned long units, char *buf) const override;
    // Feet in the upper 16 bits, frames in the next byte, quarter frames in
    // the low byte; 9900 feet and more read back as negative footage.
    int ValueToInt(int *value) const override;
    void IntToValue(int packed, int *value) const override;
    void Initialize() override;

private:
    // The samples of a count of film frames and subframes at the film rate.
    long long FilmSamples(long long frames, long long subframes) const;

    int framesPerFoot = 16;
    int filmRate = 0;
};
