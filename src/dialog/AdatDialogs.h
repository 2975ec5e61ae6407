// The "ADAT SETTINGS:" pages: the timing of the ADAT card's optical
// fibres (A, B, C for channels 1-24; D, E, F for channels 25-48), kept as
// two parameter sets in the preferences (Prefs::AdatParams,
// Prefs::AdatParams48).
//
// | page                    | shows                               | stores, applies                        |
// |-------------------------|-------------------------------------|----------------------------------------|
// | ADATInRefSourceDialog   | "SYNC TO ADAT" "1-24: FIBER A"      | the clock fibre (0-2, 3 automatic) on  |
// |                         |                                     | accept of the last page, slaving       |
// |                         |                                     | stopped and started again              |
// | ADATInPulseWidthDialog  | "1-24 IN WIDTH:" " A=00 B=00 C=00 " | every change at once                   |
// | ADATInSamplingDialog    | "1-24 IN SMPL PT:" " A=0  B=0  C=0" | every change at once (hexadecimal)     |
// | ADATOutPulseWidthDialog | "1-24 OUT WIDTH:" " A=00 B=00 C=00 "| every change at once                   |
// | ADATOutUserBitDialog    | "SET USER BIT U2:" DISABLED ENABLED | 16 or 0 into both sets                 |
// | ADATFactoryDefaultDialog| "RESET TO FACTORY" "DEFAULTS? NO YES"| YES: both sets to factory values      |
//
// A pulse width is one of 33 steps "-F" .. "-0", "00", "+0" .. "+F"
// (AdatParameters::GetIndex/SetIndex); "+" steps toward "+F" and "-"
// toward "-F" on the width pages. The width and sample-point pages edit
// the live sets in place and hand both sets to the card at every change
// (Controller::SetAdatParameters, a direct call; the interface chip
// writes them when ADAT is the chosen input), so CANCEL keeps what was
// changed. With a 48-channel card, accepting the 1-24 page of the paged
// entries opens their 25-48 page (dialog/DigitalCardDialogs.h).
//
// Everything runs on the dialog manager's task.
#pragma once

#include <cstdint>

#include "audio/AdatParameters.h"
#include "dialog/DigitalCardDialogs.h"
#include "dialog/FieldDialog.h"
#include "dialog/SelectionDialog.h"

class NumericField;
class ValueField;

namespace adatpage {

// Both sets to the card, `working` in the place of its group's.
void UpdateParameters(int group, AdatParameters *working);

}  // namespace adatpage

// The three fibres' pulse widths of the inputs or the outputs.
class AdatPulseWidthDialog : public FieldDialog, public ChannelGroupPage {
public:
    void AddFields() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    int Group() const override { return group; }
    void SetIndexA(int index) { SetIndex(0, index); }
    void SetIndexB(int index) { SetIndex(1, index); }
    void SetIndexC(int index) { SetIndex(2, index); }
    void UpdateParameters();

protected:
    struct Fibres {
        int32_t AdatParameters::*direction[3];
        int32_t AdatParameters::*size[3];
    };
    AdatPulseWidthDialog(const Fibres &fibres, const char *title, int group, int level);
    // The same page for channels 25-48.
    virtual AdatPulseWidthDialog *NextGroup(int level) const = 0;

private:
    void SetIndex(int fibre, int index);

    Fibres fibres;
    const char *title;
    int group;
    AdatParameters *working = nullptr;
    char choices[112] = {};
};

class ADATInPulseWidthDialog : public AdatPulseWidthDialog {
public:
    ADATInPulseWidthDialog(int group, int level);
    const char *ClassName() const override { return "ADATInPulseWidthDialog"; }

protected:
    AdatPulseWidthDialog *NextGroup(int level) const override { return new ADATInPulseWidthDialog(1, level); }
};

class ADATOutPulseWidthDialog : public AdatPulseWidthDialog {
public:
    ADATOutPulseWidthDialog(int group, int level);
    const char *ClassName() const override { return "ADATOutPulseWidthDialog"; }

protected:
    AdatPulseWidthDialog *NextGroup(int level) const override { return new ADATOutPulseWidthDialog(1, level); }
};

// The three input fibres' sample points, 0 to F.
class ADATInSamplingDialog : public FieldDialog, public ChannelGroupPage {
public:
    ADATInSamplingDialog(int group, int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "ADATInSamplingDialog"; }
    int Group() const override { return group; }
    void SetIndexA(int point) { SetPoint(0, point); }
    void SetIndexB(int point) { SetPoint(1, point); }
    void SetIndexC(int point) { SetPoint(2, point); }

private:
    void SetPoint(int fibre, int point);

    int group;
    AdatParameters *working = nullptr;
};

// The fibre the input clock is taken from.
class ADATInRefSourceDialog : public FieldDialog, public ChannelGroupPage {
public:
    ADATInRefSourceDialog(int group, int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "ADATInRefSourceDialog"; }
    int Group() const override { return group; }

private:
    int group;
    char choices[48] = {};
    ValueField *source = nullptr;
};

class ADATOutUserBitDialog : public SelectionDialog, public NamedPage {
public:
    explicit ADATOutUserBitDialog(int level);
    const char *FormatString() override { return "SET USER BIT U2:\n&DISABLED &ENABLED"; }
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "ADATOutUserBitDialog"; }
};

class ADATFactoryDefaultDialog : public SelectionDialog, public NamedPage {
public:
    explicit ADATFactoryDefaultDialog(int level);
    const char *FormatString() override { return "RESET TO FACTORY\nDEFAULTS? &NO &YES"; }
    int InitialValue() override { return 0; }
    int Accept() override;
    const char *ClassName() const override { return "ADATFactoryDefaultDialog"; }
};
