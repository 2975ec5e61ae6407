// A field dialog made from a list of fields, for the tests of the fields
// and of the dialogs built on them: the dialog takes the fields in its
// AddFields, in the order given, and writes down every change callback it
// gets ("<value>" each) and whether it was accepted or cancelled. Beside it:
// the LCD as one line of text with the cursor, the digit keys, and a key
// fixture that opens such a dialog.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "DialogKeysFixture.h"
#include "dialog/Field.h"
#include "dialog/FieldDialog.h"
#include "dialog/PanelKey.h"
#include "remote/Display.h"
#include "remote/LCD.h"

namespace dialogtest {

class BuiltFieldDialog : public FieldDialog {
public:
    explicit BuiltFieldDialog(std::initializer_list<::Field *> made, int level = 0)
        : FieldDialog(level, 0, 0), made(made)
    {}
    ~BuiltFieldDialog() override
    {
        // Fields never taken (the dialog was not opened) are still ours.
        if (!taken)
            for (::Field *f : made)
                delete f;
    }
    void AddFields() override
    {
        taken = true;
        for (::Field *f : made)
            AddField(f);
    }
    int Accept() override
    {
        calls.push_back("accept");
        return FieldDialog::Accept();
    }
    int Cancel() override
    {
        calls.push_back("cancel");
        return FieldDialog::Cancel();
    }
    // The change callback the fields are given.
    void Changed(int value) { calls.push_back(std::to_string(value)); }
    // The calls since the last look, blank separated.
    std::string Calls()
    {
        std::string out;
        for (const std::string &c : calls)
            out += (out.empty() ? "" : " ") + c;
        calls.clear();
        return out;
    }

private:
    std::vector<::Field *> made;
    bool taken = false;
    std::vector<std::string> calls;
};

// "|line 0|line 1| X,Y on" (or "off") as the LCD shows now.
inline std::string Screen()
{
    const LCD::Snapshot s = theDisplay->Lcd()->Take();
    return "|" + s.line[0] + "|" + s.line[1] + "| " + std::to_string(s.cursorX) + "," + std::to_string(s.cursorY) +
           (s.cursorOn ? " on" : " off");
}

// The key of digit d.
constexpr unsigned Digit(int d) { return panelkey::kDigit0 + unsigned(d); }

// The key harness with a field dialog made and opened from a list of fields.
class FieldDialogTest : public DialogKeysTest {
protected:
    BuiltFieldDialog *OpenFields(std::initializer_list<::Field *> fields)
    {
        auto *page = new BuiltFieldDialog(fields);
        Open(page);
        return page;
    }
};

}  // namespace dialogtest
