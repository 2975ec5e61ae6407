// The analogue reference level pages: the level of the card's analogue
// inputs and outputs, kept in bits 2-3 (input) and 4-5 (output) of
// Prefs::AudioLevel, entered either as the analogue level that reaches
// digital full scale or as the digital level of the +4 dBu reference. Both
// ways write the same index:
//
// | index | 0 dBFS = | +4 dBu = |
// |-------|----------|----------|
// | 0     | +18 dBu  | -14 dBFS |
// | 1     | +20 dBu  | -16 dBFS |
// | 2     | +22 dBu  | -18 dBFS |
// | 3     | +24 dBu  | -20 dBFS |
//
// The chain: "REFERENCE TO:" (" 0 dBFS  +4 dBu", always opening on 0 dBFS)
// -> "ANALOGUE IN:" -> "ANALOGUE OUT:", each one level deeper. ENTER on an
// input or output page writes its two bits (every other bit kept) through
// Controller::AudioLevel, which stores the record and sets the card's
// levels at once, and marks the preferences for the next state save; the
// input page then opens the output page, the output page closes the chain.
// CANCEL on the output page keeps the input level already set.
//
// Everything runs on the dialog manager's task.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"

class ValueField;

class AudioLevelDialog : public SelectionDialog, public NamedPage {
public:
    explicit AudioLevelDialog(int level);
    const char *FormatString() override;
    int InitialValue() override { return 0; }
    int Accept() override;
    const char *ClassName() const override { return "AudioLevelDialog"; }
};

// One level page: a label over "0 dBFS= " or "+4 dBu= " and the choice of
// the four levels (field 1, column 8, row 1).
class AnalogLevelPage : public FieldDialog, public NamedPage {
public:
    const char *ClassName() const override { return layout.className; }
    void AddFields() override;
    int Accept() override;
    // The index shown (0 to 3).
    int Position() const;

    // The index in bits `shift` and `shift` + 1 of a level word, and the
    // word with that index put in and every other bit kept.
    static int LevelIndex(int levels, int shift) { return (levels >> shift) & 3; }
    static int WithLevelIndex(int levels, int shift, int index);
    static constexpr int kInputShift = 2;
    static constexpr int kOutputShift = 4;

protected:
    struct Layout {
        const char *className;
        const char *label0;
        const char *label1;
        const char *choices;
        int shift;                   // kInputShift or kOutputShift
        Dialog *(*next)(int level);  // the page ENTER opens; null: the chain ends
    };
    AnalogLevelPage(const Layout &layout, int level);

private:
    Layout layout;
    ValueField *choice = nullptr;
};

class AnalogInMaxDialog : public AnalogLevelPage {
public:
    explicit AnalogInMaxDialog(int level);
};

class AnalogOutMaxDialog : public AnalogLevelPage {
public:
    explicit AnalogOutMaxDialog(int level);
};

class AnalogInHeadroomDialog : public AnalogLevelPage {
public:
    explicit AnalogInHeadroomDialog(int level);
};

class AnalogOutHeadroomDialog : public AnalogLevelPage {
public:
    explicit AnalogOutHeadroomDialog(int level);
};
