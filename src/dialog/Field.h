// The edit fields of the front panel's field dialogs. A field occupies a
// place on the two-line, 16-column LCD (column X, row Y, width W), draws
// itself there, and, while it holds the focus of its dialog, interprets the
// keys, jog-wheel turns and touch-strip touches the dialog passes on.
//
// Contract with the dialog (dialog/FieldDialog.h):
// 1. The dialog builds its fields in AddFields and takes them with
//    AddField (at most ten); it owns them from then on and destroys them
//    with itself.
// 2. Initialize(dialog) then Show() for every field in the order added;
//    then SetFocus() on the first field whose EditFlag is set.
// 3. The keys that are not the dialog's own go to the focused field's
//    ButtonPress, which answers with a focus move: -1 to the nearest earlier
//    editable field, +1 to the nearest later one, 0 to keep the focus. Before
//    a move the dialog sets the old field's CursorX to 0, calls its
//    LoseFocus() and then the new field's SetFocus().
// 4. The wheel goes to the focused field's Wheel(delta), the strip to
//    Strip(event, position).
// 5. The dialog shows its cursor at column X + CursorX, row Y of the
//    focused field; a field that moves CursorX asks for that with the
//    dialog's ShowCursor().
// 6. A refresh clears the LCD and calls every field's Show().
//
// | kind                 | editable | keys                                           | shows                   |
// |----------------------|----------|------------------------------------------------|-------------------------|
// | StaticField          | no       | -                                              | its label               |
// | ScrollingStaticField | yes      | LEFT/RIGHT scroll a long label, keep the focus | W columns of the label  |
// | EditField            | as made  | LEFT -1, RIGHT +1 (the Field default)          | its text, the cursor on |
//
// The choice fields are in dialog/ValueField.h, the text fields in
// dialog/TextField.h. Everything runs on the dialog manager's task.
#pragma once

#include <memory>
#include <string>

#include "dialog/Dialog.h"

// A change callback: an operation of the owning dialog's class taking one
// integer, called on the dialog the field was given in Initialize. A
// callback of a class the dialog is not is never called.
class FieldCallback {
public:
    FieldCallback() = default;
    template <class D>
    FieldCallback(void (D::*op)(int)) : op(static_cast<Op>(op)), call(&Call<D>)
    {}
    explicit operator bool() const { return call != nullptr; }
    void operator()(Dialog *dialog, int value) const
    {
        if (call && dialog)
            call(dialog, op, value);
    }

private:
    using Op = void (Dialog::*)(int);
    template <class D>
    static void Call(Dialog *dialog, Op op, int value)
    {
        if (D *owner = dynamic_cast<D *>(dialog))
            (owner->*static_cast<void (D::*)(int)>(op))(value);
    }
    Op op = nullptr;
    void (*call)(Dialog *, Op, int) = nullptr;
};

class Field {
public:
    Field(int id, int x, int y, int w, int editFlag);
    virtual ~Field();
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    // Stores the owning dialog.
    virtual void Initialize(Dialog *dialog);
    virtual void SetFocus() {}
    virtual void LoseFocus() {}
    // LEFT -1, RIGHT +1, every other key 0.
    virtual int ButtonPress(unsigned key);
    virtual void Wheel(int) {}
    virtual void Strip(unsigned, unsigned) {}
    virtual void Accept() {}
    // CursorX back to W - 1.
    virtual void ResetCursor() { cursorX = w - 1; }
    virtual void Show() const = 0;

    int ID() const { return id; }
    int X() const { return x; }
    void X(int column) { x = column; }
    int Y() const { return y; }
    int W() const { return w; }
    void W(int width) { w = width; }
    int CursorX() const { return cursorX; }
    void CursorX(int column) { cursorX = column; }
    int EditFlag() const { return editFlag; }
    void EditFlag(int flag) { editFlag = flag; }
    Dialog *Owner() const { return dialog; }

protected:
    // Asks the owning dialog to show its cursor (after CursorX moved).
    void ShowCursor() const;
    // LCD writes at the field's row (nothing without a display).
    void Write(int column, const char *text) const;
    void CursorOn() const;

    Dialog *dialog = nullptr;
    int id;
    int x;
    int y;
    int w;
    int editFlag;
    int cursorX;
};

// A label that never takes the focus; W is the label's length.
class StaticField : public Field {
public:
    StaticField(int id, int x, int y, const char *label);
    // Replaces the label and sets W to its length (the dialog redraws it).
    void Label(const char *text);
    const char *Label() const { return label.c_str(); }
    // The label at (X, Y); the LCD cursor is left alone.
    void Show() const override;

private:
    std::string label;
};

// A window of W columns on a label that may be longer; LEFT and RIGHT
// scroll it and keep the focus.
class ScrollingStaticField : public Field {
public:
    ScrollingStaticField(int id, int x, int y, int w, const char *label, int start);
    // Replaces the label; the anchor is `start` within 0..length, and the
    // window starts there (SetShift).
    void Label(const char *text, int start);
    // Moves the window to `n` within 0..length-1, no further than the last
    // W characters show (or, when the label from the anchor on fits, no
    // further than the anchor).
    void SetShift(int n);
    void ShiftLeft() { SetShift(shift - 1); }
    void ShiftRight() { SetShift(shift + 1); }
    int ShiftX() const { return shift; }
    void Show() const override;
    // Show, with the label converted from UTF-8 to the display's character
    // set first (file names).
    void ShowUTF8() const;
    int ButtonPress(unsigned key) override;

private:
    void ShowText(const char *text) const;

    std::string label;
    int shift = 0;
    int anchor = 0;
};

// The base of every editable kind: `text` holds the W characters it shows.
class EditField : public Field {
public:
    EditField(int id, int x, int y, int w, int editFlag);
    // The text at (X, Y), then the LCD cursor on.
    void Show() const override;
    // +1 at the last column; else one column right, the dialog's cursor
    // shown, 0.
    int CursorRight();
    // -1 at the first column; else one column left, the cursor shown, 0.
    int CursorLeft();
    // The text buffer itself (not a copy).
    const char *Selection() const { return text.get(); }

protected:
    // Replaces the buffer by one of `size` bytes (a NUL at the end).
    void NewText(size_t size);

    std::unique_ptr<char[]> text;
};
