// MTMCounter: positions and lengths as bars, beats and clocks at the song's
// tempo and meter, positions counted from the project start. Value layout:
// [0] clocks, [1] beats, [2] bars, [3] 0, [4] whole spans of 999 bars. Bars,
// beats and clocks of a position count from 1, of a length from 0.
#pragma once

#include "model/SampleCounter.h"

class MTMCounter : public SampleCounter {
public:
    MTMCounter();
    ~MTMCounter() override;

    // Tempo and meter; they take effect at the next Recalc. Values below 1
    // are taken as 1, a bar has at most 99 beats and a beat is never
    // shorter than a 384th note.
    void BeatsPerTenMinutes(int tempo);
    void BeatsPerBar(int beats);
    void BeatsPerWholeNote(int beats);

    int BeatsPerTenMinutes() const { return tempo; }
    int BeatsPerBar() const { return beatsPerBar; }
    int BeatsPerWholeNote() const { return beatsPerWholeNote; }
    int ClocksPerBeat() const { return clocksPerBeat; }
    int ClocksPerBar() const { return clocksPerBar; }
    int ClockDigits() const { return clockDigits; }
    int BeatDigits() const { return beatDigits; }

    int TextWidth(int mode) const override;
    int FieldCount(int mode) const override;
    void SetField(int field, int *column, int *width, int *min, int *max, int mode, const char **label) const override;
    void SetSample(long long s, int *value, int length) const override;
    void ValueToText(char *buf, int *value, int mode, int length) const override;
    long long GetSample(int *value, int length) const override;
    int GetTotalCount(int *value, int length) const override;
    int SetTotalCount(int count, int *value, int length) const override;
    int Samples2Units(unsigned long units, char *buf) const override;
    int ValueToInt(int *value) const override;
    void IntToValue(int packed, int *value) const override;
    void Initialize() override;

private:
    int tempo = 1200;
    int beatsPerBar = 4;
    int beatsPerWholeNote = 4;
    int clocksPerBeat = 96;
    int clocksPerBar = 384;
    int clockDigits = 2;
    int beatDigits = 1;
    double clocksPerTenMinutes = 115200.0;
    double samplesPerTenMinutes = 28800000.0;
};
