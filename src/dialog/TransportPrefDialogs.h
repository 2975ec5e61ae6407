// The record and transport preference pages of two or more fields; the
// one-choice record pages ("RECORD SAFE:", "1-BUTTON RECORD:", "TRACK ARM
// ACTION", "RECORD ON CHASE:", "PROJECT PER TAKE", "MAX JOG RATE:") are rows
// of the choice table (dialog/PreferenceChoiceDialogs.h).
//
// | page             | shows                                 | stores (and then)                       |
// |------------------|---------------------------------------|-----------------------------------------|
// | RecordModeDialog | "RECORD:REC+PLAY" / "ARM TK:REC READY"| RecordMode (REC 1, REC+PLAY 0), then    |
// |                  | (REC, INST REC the other choices)     | ArmMode (INST REC 1); link 33, then 34  |
// | WindRateDialog   | "FFWD & REW RATE:" "xx TIMES NORMAL"  | WindRate 1..99; link 39                 |
// | SoloModeDialog   | "SOLO MODE:" and the mode             | the solo mode through the controller    |
//
// Two pages share a preference with a choice page: the record field with
// "1-BUTTON RECORD:" (REC is one-button record enabled) and the arm field
// with "TRACK ARM ACTION" (INST REC is RECORD). The solo modes are stored as
// codes: 0 interlock, 1 additive, 2 momentary; a stored code outside these
// opens as ADDITIVE, so accepting the page unchanged stores 1.
//
// Every page marks the preferences for the next state save; CANCEL stores
// nothing. Link parameters reach the linked units only when this unit is
// link master in broadcast mode. Everything runs on the dialog manager's
// task.
#pragma once

#include "dialog/PreferencePages.h"

class ValueField;

class RecordModeDialog : public FieldDialog, public NamedPage {
public:
    explicit RecordModeDialog(int level);
    void AddFields() override;
    int Accept() override;
    // "RECORD:", the record choice, "\nARM TK:", the arm choice.
    const char *Selection() override;
    const char *ClassName() const override { return "RecordModeDialog"; }

    int RecordChoice() const;
    int ArmChoice() const;

private:
    ValueField *record = nullptr;
    ValueField *arm = nullptr;
    char selection[48] = {};
};

class WindRateDialog : public PreferenceNumberDialog {
public:
    static constexpr int kSlowest = 1, kFastest = 99;

    explicit WindRateDialog(int level);
    int Accept() override;

protected:
    long Initial() const override;
};

class SoloModeDialog : public PreferenceListDialog {
public:
    // The stored codes.
    static constexpr int kInterlock = 0, kAdditive = 1, kMomentary = 2;

    explicit SoloModeDialog(int level);
    int Accept() override;
    // The list position of a stored code and the code of a position.
    static int PositionOfCode(int code);
    static int CodeOfPosition(int position);

protected:
    int Initial() const override;
};
