// The time position field: a position or a signed offset in samples, shown
// and edited in the units of one of the controller's counters (0 SMPTE time
// code, 1 bars and beats, 2 feet and frames). The counter splits the value
// into up to five sub-fields; subfield::Entry does the editing and this
// field connects it to the counter, the wheel counter and the LCD.
//
// | key / event        | action                                                          |
// |--------------------|-----------------------------------------------------------------|
// | digit              | calculator entry across the sub-fields (SubFieldEntry.h)        |
// | "UP" / "DOWN"      | step the selected sub-field by FastValue(digits - 1), carrying; |
// |                    | both held: zero (the song's start with bars/beats or feet)      |
// | "LEFT" / "RIGHT"   | select the next higher / lower sub-field; past the ends the     |
// |                    | focus moves (-1 / +1)                                           |
// | wheel              | odometer moves of the selected sub-field                        |
// | strip              | the selected sub-field over its range, no carry                 |
//
// Format 6 of the SMPTE counter is a signed offset without hours: the
// sub-values hold the magnitude and SignFlag the sign, which the owning
// dialog shows. Typed sub-values are not range-checked until
// IsValidSample, which selects the first bad one.
#pragma once

#include "dialog/Field.h"
#include "dialog/SubFieldEntry.h"
#include "model/SampleNumber.h"
#include "util/WheelMap.h"

class SampleCounter;

class SampleField : public EditField {
public:
    static constexpr int kSignedOffsetFormat = 6;
    enum CounterIndex : int { kSmpte = 0, kBarsBeats = 1, kFeetFrames = 2 };

    SampleField(int id, int x, int y, int format, int counterIndex, int textMode);

    void Initialize(Dialog *dialog) override;
    void LoseFocus() override { EndEntry(); }
    int ButtonPress(unsigned key) override;
    void Wheel(int delta) override;
    void Strip(unsigned event, unsigned position) override;

    void SetSample(SampleNumber sample);
    SampleNumber GetSample();
    // 1 when every sub-value is in range; else the first bad one is
    // selected and 0 given.
    int IsValidSample();
    void SelectField(int i);
    void SetField(int i, int v);
    void EndEntry();
    int SignFlag() const { return entry.Negative() ? 1 : 0; }
    void SignFlag(int on) { entry.Negative(on != 0); }
    void ValueToText();
    void IntToValue(int packed);
    int ValueToInt();

    const subfield::Entry &Entry() const { return entry; }
    int Selected() const { return entry.Selected(); }

private:
    SampleCounter *Counter() const;
    // The wheel counter's bounds around the selected sub-field and its
    // value, and the cursor on its last digit.
    void FollowSelection();
    void Redraw();
    void StepKey(int direction, unsigned otherKey);

    int format;
    int counterIndex;
    int textMode;
    subfield::Entry entry;
    WheelCounter counter;
};
