// The digital input and output choices of the I/O menu: which interface
// feeds the inputs ("DIG IN FORMAT", also the DIG IN key), the form of the
// two-channel digital output ("DIG 2-CH OUTPUT") and how many wires carry
// a channel at high sample rates ("DIG I/O SDQ").
//
// The stored digital format (Prefs::DigitalFormat) is a bit set: 1 the
// two-channel interface in S/PDIF form (clear: AES/EBU), and at most one
// input of 2 the two-channel input, 4 ADAT, 8 TDIF, 16 AES multichannel,
// 32 MADI; none of them means analogue inputs.
//
// | page               | choices                                  | stores                                |
// |--------------------|------------------------------------------|---------------------------------------|
// | DigitalInputDialog | MADI, TDIF, ADAT, AES MULTI-CH,          | the input bit, keeping the S/PDIF bit;|
// |                    | S/PDIF  2-CH, AES/EBU 2-CH,              | S/PDIF 2-CH 3, AES/EBU 2-CH 2; a card |
// |                    | NONE (ANALOGUE)                          | not fitted is refused, the page stays |
// | DigitalOutputDialog| AES/EBU, S/PDIF                          | the S/PDIF bit; slaving to the 2-ch   |
// |                    |                                          | input in use is switched off on change|
// | DigitalSDQDialog   | by the project rate: SINGLE (<= 48 kHz), | the factor of the project's rate class|
// |                    | SINGLE DUAL (<= 96 kHz), + QUAD above    | (1, 2, 4); the other kept             |
//
// The input page re-applies the preferences after every passed check and
// writes the format only when it changed; choosing TDIF first runs the
// TDIF bank page ("FRAME TO TDIF") modally at level 0. Everything runs on
// the dialog manager's task; the controller calls are command calls.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"

class ValueField;

class DigitalInputDialog : public FieldDialog, public NamedPage {
public:
    enum Choice { kMADI, kTDIF, kADAT, kAESMulti, kSPDIF2Ch, kAESEBU2Ch, kAnalogue };
    // The choice a stored format opens on: a format with no input bit, two
    // input bits or a stray value opens on NONE (ANALOGUE).
    static int ChoiceOfFormat(int format);

    explicit DigitalInputDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *Selection() override;
    const char *ClassName() const override { return "DigitalInputDialog"; }

private:
    char choices[80] = {};
    char selection[20] = {};
    ValueField *list = nullptr;
};

class DigitalOutputDialog : public SelectionDialog, public NamedPage {
public:
    explicit DigitalOutputDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "DigitalOutputDialog"; }
};

class DigitalSDQDialog : public SelectionDialog, public NamedPage {
public:
    explicit DigitalSDQDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "DigitalSDQDialog"; }

private:
    // The project's rate class: 0 up to 48 kHz, 1 up to 96 kHz, 2 above.
    static int RateClass();
};
