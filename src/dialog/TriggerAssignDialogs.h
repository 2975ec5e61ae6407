// The assignment pages of the external triggers: what each of the three
// foot switches and each MIDI machine control locate 8 to 15 does. An
// assignment is kept as the front-panel key code the trigger acts as, or a
// code that means its built-in function:
//
// | function shown            | foot switch code                  | MMC locate code |
// |---------------------------|-----------------------------------|-----------------|
// | "MACRO 8" .. "MACRO 1"    | 402 .. 395 (the macro keys)       | 402 .. 395      |
// | "DEFAULT" (foot switch)   | -1, -2, -3 for switch 1, 2, 3     | -               |
// | "GOTO PREV LOC"           | -                                 | 100 (LEFT)      |
// | "GOTO NEXT LOC"           | -                                 | 101 (RIGHT)     |
// | "GOTO SYNC MRK"           | -                                 | 0               |
//
// Any other stored code reads as the default ("DEFAULT", "GOTO SYNC MRK")
// and is saved as the default's code when the page is accepted, so a stray
// code never reaches the key queue.
//
// | page                   | row 0              | row 1                                   |
// |------------------------|--------------------|-----------------------------------------|
// | FootSwitchAssignDialog | "ASSIGN FT-SWITCH" | "1: PUNCH IN/OUT " (the number 1 to 3,  |
// |                        |                    | its function; DEFAULT is shown as the   |
// |                        |                    | switch's own: "PUNCH IN/OUT ", "LAST    |
// |                        |                    | LOC     ", "PLAY/STOP    ")             |
// | MMCLocateAssignDialog  | "ASSIGN MMC LOC  " | "08:GOTO SYNC MRK" (the locate 08 to 0f |
// |                        |                    | in hexadecimal, its function)           |
//
// The number field (identifier 1) picks the switch or locate and shows its
// working function; the function field (identifier 2) changes it. Changes
// stay on the page while the user moves between numbers; ENTER stores them
// all at once and marks the preferences for the next state save; CANCEL
// stores nothing.
//
// Everything runs on the dialog manager's task.
#pragma once

#include "dialog/Field.h"
#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"

class NumericField;
class ValueField;

class TriggerAssignPage : public FieldDialog, public NamedPage {
public:
    static constexpr int kMaxTriggers = 8;

    const char *ClassName() const override { return layout.className; }
    void AddFields() override;
    void Initialize() override;
    void Refresh() override;
    int Accept() override;

    // The working code of a trigger by its number (the first number's index
    // is 0); 0 for a number the page does not have.
    int WorkingCode(int number) const;

    // The function field's position of a stored code and the code of a
    // position (see the table above).
    int PositionOfCode(int code) const;
    int CodeOfPosition(int position) const;

protected:
    struct Layout {
        const char *className;
        const char *label0;
        const char *label1;
        int numberWidth;
        int firstNumber, count;
        int numberFlags;
        const char *functions;
        int defaultPosition;    // the position of the built-in function
        int defaultCode;        // its working code
        const int *extraCodes;  // the codes of the positions after MACRO 1
        int extraCount;
        FieldCallback onNumber;    // the number field's change callback
        FieldCallback onFunction;  // the function field's
    };
    TriggerAssignPage(const Layout &layout, int level);

    // The stored code of trigger `index` and its store.
    virtual int Stored(int index) const = 0;
    virtual void Store(int index, int code) = 0;
    // What the working code of trigger `index` becomes when stored.
    virtual int StoredForm(int index, int code) const
    {
        (void)index;
        return code;
    }
    // Shows over the function field what DEFAULT stands for (nothing in
    // the base).
    virtual void ShowDefault(int number) const { (void)number; }

    // The number the number field shows.
    int Number() const;
    // The function field to the working code of `number`.
    void ShowNumber(int number);
    // The working code of the number shown from the function position.
    void SetFunction(int position);

private:
    Layout layout;
    NumericField *numberField = nullptr;
    ValueField *functionField = nullptr;
    int working[kMaxTriggers] = {};
};

class FootSwitchAssignDialog : public TriggerAssignPage {
public:
    explicit FootSwitchAssignDialog(int level);
    // The change callbacks of the two fields.
    void SetSwitchAssign(int switchNumber) { ShowNumber(switchNumber); }
    void SetButtonFunction(int position) { SetFunction(position); }
    // The built-in function of a switch as shown in place of "DEFAULT".
    static const char *DefaultFunction(int switchNumber);

protected:
    int Stored(int index) const override;
    void Store(int index, int code) override;
    int StoredForm(int index, int code) const override;
    void ShowDefault(int number) const override;
};

class MMCLocateAssignDialog : public TriggerAssignPage {
public:
    explicit MMCLocateAssignDialog(int level);
    void SetLocateAssign(int locateNumber) { ShowNumber(locateNumber); }
    void SetButtonFunction(int position) { SetFunction(position); }

protected:
    int Stored(int index) const override;
    void Store(int index, int code) override;
};
