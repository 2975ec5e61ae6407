// The field dialogs: a page of up to ten edit fields (dialog/Field.h) on
// the two-line LCD, one of which holds the focus and gets the keys, the
// wheel and the strip.
//
// | key                          | what the dialog does                                        |
// |------------------------------|-------------------------------------------------------------|
// | REWIND (FP), FASTFWD (FP)    | focus to the previous / next editable field (no wrap)       |
// | STOP (FP), ENTER             | the focused field's LoseFocus, then Accept                  |
// | MENU/ESC (FP), CANCEL        | the focused field's LoseFocus, then Cancel                  |
// | any other key                | to the focused field (its answer moves the focus), then to  |
// |                              | the base key handling, whose answer is given: the transport |
// |                              | keys work in every field dialog                             |
//
// The cursor stands in the focused field at column X + CursorX of its row;
// it is hidden while a key repeats and shown again on the release. A
// dialog without an editable field has no focus: the keys meant for a
// field go only to the base key handling, and the wheel and the strip do
// nothing.
//
// A kind supplies AddFields, which builds its fields and hands each to
// AddField; the dialog owns them from then on. Initialize adds the fields,
// initialises and shows each in order and focuses the first editable one.
#pragma once

#include "dialog/MessageDialog.h"

class Field;
class ScrollingTextField;

class FieldDialog : public CursorDialog {
public:
    static constexpr int kMaxFields = 10;

    FieldDialog(int level, unsigned cancelKey, unsigned cancelKey2);
    ~FieldDialog() override;

    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int ButtonRelease(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Strip(unsigned event, unsigned position) override;
    // The cursor on, at the focused field's cursor place.
    void ShowCursor() override;
    // The LCD cleared, every field shown, the cursor placed.
    void Refresh() override;
    // Builds the fields (every kind supplies it).
    virtual void AddFields() = 0;

    // Takes a field; a null one or one beyond the tenth is refused with
    // "NULL FIELD!" (and a refused field is destroyed, as the dialog would
    // have destroyed it).
    void AddField(::Field *field);
    // The first field with that ID, or null.
    ::Field *Field(int id) const;
    // The focused field, or null.
    ::Field *CurField() const;
    int Focus() const { return focus; }
    int FieldCount() const { return fieldCount; }
    // Focuses the first field with that ID (nothing when there is none).
    void SetField(int id);
    // The focused field loses the focus and the field at `index` gets it
    // (-1: none).
    void SetFocus(int index);
    // Moves the focus to the nearest editable field in the direction's
    // sign; the old field's cursor back to column 0. Nothing when there is
    // none.
    void Move(int direction);

private:
    void LoseFocus();

    int focus = -1;
    int fieldCount = 0;
    ::Field *fields[kMaxFields] = {};
};

// The name page: a title on line 0 and the name on line 1, typed into a
// scrolling text field of 16 columns started from the buffer's text and
// holding at most size - 1 characters. ENTER checks the name first: a
// blank name ("CAN'T BE BLANK ") or a character a file name cannot hold
// ("CANT CONTAIN 'c'", the cursor put on it) is shown as a message page,
// waited for, and the page stays open with *result 0. An accept by another
// key (STOP (FP)) shows one message per refused character and closes with
// *result 0; a good name closes with *result 1. The buffer receives the
// name as typed, trailing blanks stripped. Title, buffer and result are the
// caller's and must outlive the page.
class LongNameDialog : public FieldDialog {
public:
    LongNameDialog(const char *title, char *buffer, int size, int *result, int level, unsigned cancelKey,
                   unsigned cancelKey2);
    void AddFields() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;

private:
    enum class NameCheck { FirstFault, EveryFault };
    // Copies the name and shows its faults, each as a message page waited
    // for: a blank name, or the refused characters (the first, or every one
    // in order, the cursor put on each); true when there is none.
    bool CheckName(NameCheck check);
    void Result(int value);
    // The field's text into the buffer (at most size - 1 characters),
    // trailing blanks stripped; its length.
    int CopyName();
    // Shows the message page with the title and `line1` and waits for it
    // in a nested event loop.
    void WaitForMessage(const char *line1);
    // The cursor on the name's character at `index`.
    void CursorOnCharacter(int index);

    const char *title;
    char *buffer;
    int size;
    int *result;
    ScrollingTextField *nameField = nullptr;
};
