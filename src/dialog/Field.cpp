/*
 * Draws the panel's fields on the LCD and turns keys into focus moves or scrolling. Drawing goes
 * through Write and CursorOn, which do nothing when there is no display. A scrolling label first
 * limits the requested shift in SetShift, then ShowText cuts and pads the text to the window. An
 * editable field owns a blank-filled buffer and asks its dialog to place the cursor after a step,
 * which has an effect only once Initialize has stored that dialog.
 */
#include "dialog/Field.h"

#include <cstdio>
#include <cstring>

#include "dialog/PanelKey.h"
#include "file/FileSystem.h"
#include "remote/Display.h"
#include "remote/LCD.h"

using namespace panelkey;

namespace {

// The sixteen blanks a scrolled text is padded with before it is cut to
// its window.
constexpr const char *kPadFormat = "%s                ";

LCD *Lcd()
{
    Display *display = theDisplay;
    return display ? display->Lcd() : nullptr;
}

}  // namespace

// ---- Field ----

Field::Field(int id, int x, int y, int w, int editFlag) : id(id), x(x), y(y), w(w), editFlag(editFlag), cursorX(w - 1)
{}

Field::~Field() = default;

void Field::Initialize(Dialog *owner) { dialog = owner; }

int Field::ButtonPress(unsigned key)
{
    if (key == kLeft)
        return -1;
    if (key == kRight)
        return 1;
    return 0;
}

void Field::ShowCursor() const
{
    if (dialog)
        dialog->ShowCursor();
}

void Field::Write(int column, const char *text) const
{
    if (LCD *lcd = Lcd())
        lcd->WriteString(column, y, text, 1);
}

void Field::CursorOn() const
{
    if (LCD *lcd = Lcd())
        lcd->CursorFlag(1, 0);
}

// ---- StaticField ----

StaticField::StaticField(int id, int x, int y, const char *label)
    : Field(id, x, y, int(std::strlen(label ? label : "")), 0), label(label ? label : "")
{}

void StaticField::Label(const char *text)
{
    label = text ? text : "";
    w = int(label.size());
}

void StaticField::Show() const { Write(x, label.c_str()); }

// ---- ScrollingStaticField ----

ScrollingStaticField::ScrollingStaticField(int id, int x, int y, int w, const char *text, int start)
    : Field(id, x, y, w, 1)
{
    Label(text, start);
}

void ScrollingStaticField::Label(const char *text, int start)
{
    label = text ? text : "";
    const int length = int(label.size());
    anchor = start < 0 ? 0 : start > length ? length : start;
    SetShift(anchor);
}

void ScrollingStaticField::SetShift(int n)
{
    // With 20 characters, 16 columns and anchor 0, a request for 7 stops at 4, where the last 16
    // show. With anchor 10 the remaining 10 characters fit the window, so the limit is 10 instead.
    const int length = int(label.size());
    if (n > length - 1)
        n = length - 1;
    // Must follow the upper limit: an empty label makes n -1 there, and this brings it back to 0.
    if (n < 0)
        n = 0;
    if (length - anchor < w)
        shift = n < anchor ? n : anchor;
    else
        shift = n < length - w ? n : length - w;
}

void ScrollingStaticField::ShowText(const char *text) const
{
    const size_t length = std::strlen(text);
    // The shift was limited by the label's length, but a converted text can be shorter. Starting
    // at its NUL then draws blanks instead of reading past the end.
    const char *from = size_t(shift) < length ? text + shift : text + length;
    std::string display(size_t(w > 0 ? w : 0) + 1, '\0');
    // The buffer size cuts the text at w characters, and the added blanks wipe older text: "SONG"
    // in 16 columns is followed by 12 of them.
    std::snprintf(display.data(), display.size(), kPadFormat, from);
    Write(x, display.c_str());
}

void ScrollingStaticField::Show() const { ShowText(label.c_str()); }

void ScrollingStaticField::ShowUTF8() const
{
    char converted[256] = {};
    // One byte is held back for the NUL written after the conversion.
    long length = sizeof converted - 1;
    if (FileSystem::ConvertFromUTF8(label.c_str(), converted, &length) != err::NoError || length < 0) {
        ShowText(label.c_str());
        return;
    }
    converted[length < long(sizeof converted) ? length : long(sizeof converted) - 1] = 0;
    ShowText(converted);
}

int ScrollingStaticField::ButtonPress(unsigned key)
{
    if (key == kLeft || key == kRight) {
        if (key == kLeft)
            ShiftLeft();
        else
            ShiftRight();
        ShowUTF8();
        return 0;
    }
    return Field::ButtonPress(key);
}

// ---- EditField ----

EditField::EditField(int id, int x, int y, int w, int editFlag) : Field(id, x, y, w, editFlag)
{
    NewText(size_t(w > 0 ? w : 0) + 1);
}

void EditField::NewText(size_t size)
{
    // The size must be at least 1, because byte size - 1 is written. The old buffer is freed here,
    // so a pointer obtained from Selection before the call is no longer valid.
    text = std::make_unique<char[]>(size);
    std::memset(text.get(), ' ', size - 1);
    text[size - 1] = 0;
}

void EditField::Show() const
{
    Write(x, text.get());
    CursorOn();
}

int EditField::CursorRight()
{
    // A new field starts with its cursor at w - 1, so a step right answers 1 at once until the
    // column has been moved.
    if (cursorX >= w - 1)
        return 1;
    ++cursorX;
    ShowCursor();
    return 0;
}

int EditField::CursorLeft()
{
    if (cursorX <= 0)
        return -1;
    --cursorX;
    ShowCursor();
    return 0;
}
