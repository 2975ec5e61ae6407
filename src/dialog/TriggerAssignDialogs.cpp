/*
 * Edits a working copy of trigger assignments and writes it back in one pass. Initialize loads the
 * stored codes into working, the number field's callback brings the chosen trigger's code to the
 * function field, the function field's callback puts the new choice into working, and Accept sends
 * the entries through StoredForm to Store. PositionOfCode and CodeOfPosition translate between key
 * codes and list positions on the way. The derived pages supply the layout and the access to the
 * preferences.
 */
#include "dialog/TriggerAssignDialogs.h"

#include <iterator>

#include "control/Controller.h"
#include "dialog/NumericField.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "model/Prefs.h"
#include "remote/Display.h"

namespace {

constexpr int kNumberId = 1, kFunctionId = 2;
constexpr int kFunctionColumn = 3, kFunctionWidth = 13;
constexpr int kZeroPadded = 2, kHexadecimal = 16;
// The macro keys MACRO 8 .. MACRO 1 are the first eight positions.
constexpr int kMacro1 = 395, kMacro8 = 402, kMacros = 8;

constexpr int kFootSwitches = 3;
// The working code of DEFAULT is the same for all three switches; StoredForm tells them apart when
// the page is accepted.
constexpr int kFootDefaultWorking = 0;
constexpr int kMMCFirstLocate = 8, kMMCLocates = 8;
// After MACRO 1: GOTO PREV LOC (the LEFT key), GOTO NEXT LOC (RIGHT), GOTO
// SYNC MRK (the default, 0).
constexpr int kMMCExtraCodes[] = {100, 101, 0};

::Prefs *P() { return prefpage::CurrentPrefs(); }

}  // namespace

// The layout is copied, but its pointers are not followed. They must outlive the page, as the
// string literals and kMMCExtraCodes do.
TriggerAssignPage::TriggerAssignPage(const Layout &layout, int level) : FieldDialog(level, 0, 0), layout(layout) {}

int TriggerAssignPage::PositionOfCode(int code) const
{
    // The list runs down from MACRO 8, so code 402 gives position 0 and code 395 gives position 7.
    if (code >= kMacro1 && code <= kMacro8)
        return kMacro8 - code;
    for (int i = 0; i < layout.extraCount; ++i)
        if (layout.extraCodes[i] == code)
            return kMacros + i;
    // A foot switch code such as -2 ends here, because that page has no extra codes, and gives
    // position 8, DEFAULT.
    return layout.defaultPosition;
}

int TriggerAssignPage::CodeOfPosition(int position) const
{
    if (position >= 0 && position < kMacros)
        return kMacro8 - position;
    // On the MMC page position 9 is extra 1, code 101. On the foot switch page position 8 is extra
    // 0 of none and falls through to the default code.
    const int extra = position - kMacros;
    if (extra >= 0 && extra < layout.extraCount)
        return layout.extraCodes[extra];
    return layout.defaultCode;
}

void TriggerAssignPage::AddFields()
{
    AddField(new StaticField(0, 0, 0, layout.label0));
    AddField(new StaticField(0, 0, 1, layout.label1));
    // The last number is inclusive: first 8 and count 8 give the range 8 to 15.
    numberField = new NumericField(kNumberId, 0, 1, layout.numberWidth, layout.firstNumber, layout.firstNumber,
                                   layout.firstNumber + layout.count - 1, layout.numberFlags);
    numberField->FuncPtr(layout.onNumber);
    AddField(numberField);
    functionField =
        new ValueField(kFunctionId, kFunctionColumn, 1, kFunctionWidth, layout.functions, layout.defaultPosition, 1);
    functionField->FuncPtr(layout.onFunction);
    AddField(functionField);
}

void TriggerAssignPage::Initialize()
{
    FieldDialog::Initialize();
    // The stored codes through the table: a code the page does not list
    // becomes the default's working code, so it is stored as the default's
    // code even when the user never shows its number.
    for (int i = 0; i < layout.count && i < kMaxTriggers; ++i)
        working[i] = CodeOfPosition(PositionOfCode(Stored(i)));
    // AddFields built the function field at the default position; this moves it to the first
    // trigger's own code.
    ShowNumber(layout.firstNumber);
}

int TriggerAssignPage::Number() const { return numberField ? int(numberField->Value()) : layout.firstNumber; }

int TriggerAssignPage::WorkingCode(int number) const
{
    // The index is checked against kMaxTriggers as well as the count, since working has room for
    // eight codes whatever the layout says.
    const int index = number - layout.firstNumber;
    return index >= 0 && index < layout.count && index < kMaxTriggers ? working[index] : 0;
}

void TriggerAssignPage::ShowNumber(int number)
{
    if (functionField)
        functionField->SetValue(PositionOfCode(WorkingCode(number)));
}

void TriggerAssignPage::SetFunction(int position)
{
    const int number = Number();
    // The list's own word for this position is DEFAULT, so the page gets the chance to write the
    // trigger's real function over it.
    if (position == layout.defaultPosition)
        ShowDefault(number);
    const int index = number - layout.firstNumber;
    if (index >= 0 && index < layout.count && index < kMaxTriggers)
        working[index] = CodeOfPosition(position);
}

// A redraw clears the LCD: what DEFAULT stands for comes back with it.
void TriggerAssignPage::Refresh()
{
    FieldDialog::Refresh();
    if (functionField && functionField->Value() == layout.defaultPosition)
        ShowDefault(Number());
    ShowCursor();
}

int TriggerAssignPage::Accept()
{
    // Every trigger is stored, including those the user never visited.
    for (int i = 0; i < layout.count && i < kMaxTriggers; ++i)
        Store(i, StoredForm(i, working[i]));
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}

// ---- the foot switches ------------------------------------------------------------

FootSwitchAssignDialog::FootSwitchAssignDialog(int level)
    : TriggerAssignPage({"FootSwitchAssignDialog", "ASSIGN FT-SWITCH", "x:              ", 1, 1, kFootSwitches,
                         kZeroPadded, "&MACRO 8&MACRO 7&MACRO 6&MACRO 5&MACRO 4&MACRO 3&MACRO 2&MACRO 1&DEFAULT",
                         kMacros, kFootDefaultWorking, nullptr, 0, &FootSwitchAssignDialog::SetSwitchAssign,
                         &FootSwitchAssignDialog::SetButtonFunction},
                        level)
{}

// Each text is padded to 13 characters, the width of the function field, so that nothing of the
// word below remains visible.
const char *FootSwitchAssignDialog::DefaultFunction(int switchNumber)
{
    switch (switchNumber) {
    case 2: return "LAST LOC     ";
    case 3: return "PLAY/STOP    ";
    default: return "PUNCH IN/OUT ";
    }
}

void FootSwitchAssignDialog::ShowDefault(int number) const
{
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(kFunctionColumn, 1, DefaultFunction(number), 1);
}

// Without preferences the answer is 0, which this page's table does not list and so reads as
// DEFAULT.
int FootSwitchAssignDialog::Stored(int index) const { return P() ? P()->FootSwitchAssign(index) : 0; }

void FootSwitchAssignDialog::Store(int index, int code)
{
    if (::Prefs *p = P())
        p->FootSwitchAssign(index, code);
}

// The built-in function of switch n is stored as -n.
int FootSwitchAssignDialog::StoredForm(int index, int code) const
{
    // Switch 2 has index 1, so a working 0 is stored as -2; the next Initialize turns -2 back into
    // 0. Macro codes pass unchanged.
    return code == kFootDefaultWorking ? -(index + 1) : code;
}

// ---- the MMC locates --------------------------------------------------------------

MMCLocateAssignDialog::MMCLocateAssignDialog(int level)
    : TriggerAssignPage({"MMCLocateAssignDialog", "ASSIGN MMC LOC  ", "xx:             ", 2, kMMCFirstLocate,
                         kMMCLocates, kZeroPadded | kHexadecimal,
                         "&MACRO 8&MACRO 7&MACRO 6&MACRO 5&MACRO 4&MACRO 3&MACRO 2&MACRO 1&GOTO PREV LOC&GOTO NEXT "
                         "LOC&GOTO SYNC MRK",
                         kMacros + 2, 0, kMMCExtraCodes, int(std::size(kMMCExtraCodes)),
                         &MMCLocateAssignDialog::SetLocateAssign, &MMCLocateAssignDialog::SetButtonFunction},
                        level)
{}

// Here 0 is a listed code, the third extra, so missing preferences show GOTO SYNC MRK at position
// 10.
int MMCLocateAssignDialog::Stored(int index) const { return P() ? P()->MMCLocateAssign(index) : 0; }

void MMCLocateAssignDialog::Store(int index, int code)
{
    if (::Prefs *p = P())
        p->MMCLocateAssign(index, code);
}
