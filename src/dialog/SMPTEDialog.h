// The time-entry page: a title on one LCD line and a time position field
// (SampleField, text mode 8) on the other, in the units of the project's
// display counter unless the page names one.
//
// A preset given with SetSMPTE comes back exactly from GetSample until a
// digit, "UP", "DOWN" or the wheel touches the entry, even when the counter
// shows it only to the frame. "ENTER" and "STOP (FP)" accept only a valid
// time; otherwise "INVALID TIME" / "PRESS ANY BUTTON" shows, the page stays
// open and the cursor stands on the first bad sub-field. "REWIND (FP)" and
// "FASTFWD (FP)" move between the sub-fields (as "LEFT" and "RIGHT").
//
// Positions given and taken are biased, as the project stores them.
#pragma once

#include "dialog/FieldDialog.h"
#include "model/SampleNumber.h"

class SampleField;

class SMPTEDialog : public FieldDialog {
public:
    // The title must outlive the page. `row` is the entry's LCD line.
    SMPTEDialog(const char *title, int level, unsigned cancelKey, unsigned cancelKey2, int row);

    void AddFields() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    const char *Selection() override;

    // The time shown first: the biased zero for an offset, else the
    // project's start time. Kinds override it to preset another time.
    virtual SampleNumber InitialTime();
    virtual void SetSMPTE(SampleNumber sample);

    // Before the page opens.
    void OffsetFlag(int on) { offsetFlag = on; }
    void DisplayMode(int mode) { displayMode = mode; }
    SampleNumber GetSample() const;
    int IsValidSMPTE();
    void IntToValue(int packed);
    int ValueToInt() const;
    SampleField *TimeField() const { return timeField; }
    int PresetFlag() const { return presetFlag; }

private:
    const char *title;
    int row;
    SampleField *timeField = nullptr;
    int offsetFlag = 0;
    int displayMode = -1;
    int presetFlag = 0;
    SampleNumber preset = SampleNumber(0);
};
