// The text entry fields: names, addresses, notes and passwords typed on the
// front panel with the character keys, stepped character by character with
// UP, DOWN or the jog wheel, and edited with BACKSPACE.
//
// | kind               | text length                                 | cursor after a character | shown as |
// |--------------------|---------------------------------------------|--------------------------|--------------------------|
// | TextField          | exactly W characters, padded with blanks    | moves right              | the text | |
// StickyTextField    | as TextField                                | stays                    | the text | |
// ProjectNameField   | as TextField                                | moves right              | the text, or "UNTITLED"
// | | ScrollingTextField | up to maxLength, through a window of W      | moves right, scrolling   | the text, or "*"s
// masked | | PasswordTextField  | up to W characters                          | moves right              | one "*" per
// character    |
//
// Typed characters: the keys Buttons::IsPrint holds for, as their ASCII
// character; a letter is lower case unless the SHIFT light is on. UP and
// DOWN step the character under the cursor through the 95 printable
// characters with wrap ("~" -> blank, blank -> "~"). A character beyond a
// field's width or maximum is dropped without a message.
//
// While any of these fields exists the main page shows its on-screen
// keyboard: every construction switches the view on and every destruction
// off (so of two fields the first destroyed switches it off).
#pragma once

#include <memory>

#include "dialog/Field.h"
#include "util/WheelMap.h"

// The character of a printable key as typed (0 for any other key).
int TypedChar(unsigned key);
// The next and previous printable character; with `wrap`, "~" is followed
// by a blank and a blank preceded by "~".
int NextChar(int c, int wrap);
int PreviousChar(int c, int wrap);

class TextField : public EditField {
public:
    TextField(int id, int x, int y, int w, const char *initial);
    ~TextField() override;
    // Copies the first W characters of the initial text over the blanks.
    void Initialize(Dialog *dialog) override;
    // The cursor to the first column.
    void SetFocus() override { cursorX = 0; }
    int ButtonPress(unsigned key) override;
    // Steps the field's own wheel counter (it starts at the blank and keeps
    // its place across cursor moves) and puts its character under the
    // cursor.
    void Wheel(int delta) override;
    // Blanks, then the first W characters of `text`.
    void Text(const char *value);
    // The W characters, blank padded.
    const char *Text() const { return text.get(); }

protected:
    // The character under the cursor becomes `c`.
    void Put(int c);

private:
    const char *initial;
    WheelCounter counter{32, 126, 0};
};

// A text field whose cursor stays where a character is typed.
class StickyTextField : public TextField {
public:
    using TextField::TextField;
    int ButtonPress(unsigned key) override;
};

// A project name: an all-blank name shows "UNTITLED" and stays blank.
class ProjectNameField : public TextField {
public:
    using TextField::TextField;
    void Show() const override;
};

// A text of up to maxLength characters through a window of W columns. The
// cursor's place in the text is CursorX + shift. `append` (0 or 1) lets the
// window run one column past the end, so the cursor can stand after the
// last character to add one. Masked, it shows one "*" per character of the
// window (never more than W), and UP and DOWN do nothing.
class ScrollingTextField : public EditField {
public:
    ScrollingTextField(int id, int x, int y, int w, int maxLength, const char *initial, int start, int masked,
                       int append);
    ~ScrollingTextField() override;
    void SetFocus() override { cursorX = 0; }
    int ButtonPress(unsigned key) override;
    void Wheel(int delta) override;
    void Show() const override;

    // Replaces the text (cut to maxLength); the cursor and the window back
    // to the start, the BACKSPACE floor to 0. `start` has no effect.
    void Text(const char *value, int start);
    const char *Text() const { return value.get(); }
    // The change callback, given the text's new length.
    void FuncPtr(FieldCallback callback) { onChange = callback; }
    // BACKSPACE deletes only beyond this position.
    void Floor(int position) { floor = position; }
    int ShiftX() const { return shift; }
    int Position() const { return cursorX + shift; }
    // The cursor on the text's character at `position`, the window moved
    // to show it when it does not.
    void PlaceCursor(int position);

    // Moves the window to `n`; +1 or -1 when `n` is past the end or the
    // start (the window then stands at its last or first place), else 0.
    int SetShift(int n);
    int CursorRight();
    int CursorLeft();

private:
    int Length() const;
    void Changed() { onChange(dialog, Length()); }

    int maxLength;
    int floor = 0;
    int masked;
    int append;
    std::unique_ptr<char[]> value;  // maxLength + 1 bytes; zeros after the text
    WheelCounter counter{32, 126, 0};
    int shift = 0;
    FieldCallback onChange;
};

// A password of up to W characters, shown as asterisks; the cursor never
// passes the first empty place.
class PasswordTextField : public EditField {
public:
    PasswordTextField(int id, int x, int y, int w, const char *initial);
    ~PasswordTextField() override;
    void Initialize(Dialog *dialog) override;
    void SetFocus() override { cursorX = 0; }
    int ButtonPress(unsigned key) override;
    void Show() const override;
    // Clears the password, then copies the first W characters.
    void Text(const char *value);
    const char *Text() const { return password.get(); }

private:
    int PasswordCursorRight();

    const char *initial;
    std::unique_ptr<char[]> password;  // W + 1 bytes, zero filled
};
