/*
 * Turns panel keys and wheel steps into edits of a character buffer, then draws the buffer again.
 * Each key handler looks for a typed character first, then for the cursor keys, then for the
 * editing keys. A cursor move made by such a key hands its result back to the caller, while an
 * edit in place returns 0. TextField and its subclasses work on a blank-padded buffer of fixed
 * width; the scrolling and password fields own zero-filled buffers in which the first zero marks
 * the end of the text.
 */
#include "dialog/TextField.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "grafix/Grafix.h"
#include "panel/Buttons.h"

using namespace panelkey;

namespace {

// The cursor keys of the text fields: the arrows and their front-panel
// stand-ins.
bool IsRightKey(unsigned key) { return key == kRight || key == kPlayFP; }
bool IsLeftKey(unsigned key) { return key == kLeft || key == kRevPlayFP; }

bool Shifted() { return theDialogManager && theDialogManager->IsShifted(); }

// Copies at most `limit` characters of `from` (null reads as empty) to
// `to`; no terminator.
void CopyUpTo(char *to, const char *from, int limit)
{
    for (int i = 0; from && i < limit && from[i]; ++i)
        to[i] = from[i];
}

}  // namespace

// Zero doubles as "not a character", so the key handlers can test and use the result in one
// condition. Without a dialog manager Shifted() is false and letters come out in lower case.
int TypedChar(unsigned key)
{
    if (!Buttons::IsPrint(key))
        return 0;
    const int c = Buttons::ToAscii(key);
    return Buttons::IsAlpha(key) && !Shifted() ? std::tolower(c) : c;
}

// Only the wrap limits the range: "~" (126) gives a blank (32) with it, but 127 without it.
int NextChar(int c, int wrap) { return c == '~' && wrap ? ' ' : c + 1; }

int PreviousChar(int c, int wrap) { return c == ' ' && wrap ? '~' : c - 1; }

// ---- TextField ----

TextField::TextField(int id, int x, int y, int w, const char *initial) : EditField(id, x, y, w, 1), initial(initial)
{
    cursorX = 0;
    Grafix::ShowKeyboardView(1);
}

TextField::~TextField() { Grafix::ShowKeyboardView(0); }

void TextField::Initialize(Dialog *owner)
{
    // The base goes first because the copy writes only the characters that `initial` has and
    // leaves the columns after them alone. The constructor kept just the pointer, so the caller's
    // string must still exist at this point.
    EditField::Initialize(owner);
    CopyUpTo(text.get(), initial, w);
}

void TextField::Put(int c)
{
    if (cursorX >= 0 && cursorX < w)
        text[cursorX] = char(c);
}

int TextField::ButtonPress(unsigned key)
{
    if (const int c = TypedChar(key)) {
        Put(c);
        Show();
        return CursorRight();
    }
    if (IsRightKey(key))
        return CursorRight();
    if (IsLeftKey(key))
        return CursorLeft();
    // Every case below indexes the text by the cursor, so a cursor outside the field has to stop
    // here.
    if (cursorX < 0 || cursorX >= w)
        return 0;
    switch (key) {
    case kUp: Put(NextChar(text[cursorX], 1)); break;
    case kDown: Put(PreviousChar(text[cursorX], 1)); break;
    case kBackspace:
        // In the first column the character under the cursor goes.
        if (cursorX > 0)
            CursorLeft();
        // The ranges overlap, hence memmove. With w = 6, ABCD and the cursor on column 2, the
        // cursor has already stepped to 1; four characters slide left, the last column is blanked
        // and ACD remains.
        std::memmove(&text[cursorX], &text[cursorX + 1], size_t(w - cursorX - 1));
        text[w - 1] = ' ';
        break;
    default: return 0;
    }
    Show();
    return 0;
}

void TextField::Wheel(int delta)
{
    counter.Add(delta);
    Put(counter.Value());
    Show();
}

void TextField::Text(const char *value)
{
    std::memset(text.get(), ' ', size_t(w));
    CopyUpTo(text.get(), value, w);
}

int StickyTextField::ButtonPress(unsigned key)
{
    // Handled here rather than in the base, whose typing branch would call CursorRight. Keys
    // without a character take the base path unchanged.
    if (const int c = TypedChar(key)) {
        Put(c);
        Show();
        return 0;
    }
    return TextField::ButtonPress(key);
}

void ProjectNameField::Show() const
{
    const char *shown = text.get();
    char untitled[21] = {};
    bool blank = true;
    for (int i = 0; i < w && blank; ++i)
        blank = text[i] == ' ';
    if (blank) {
        // The placeholder is built in a local buffer, so the text itself stays blank. The cap of
        // 20 leaves one byte for the terminator, and the format both pads and cuts: w = 12 gives
        // UNTITLED and four blanks, w = 5 gives UNTIT.
        const int width = w < 20 ? w : 20;
        std::snprintf(untitled, size_t(width) + 1, "%-*s", width, "UNTITLED");
        shown = untitled;
    }
    Write(x, shown);
    CursorOn();
}

// ---- ScrollingTextField ----

ScrollingTextField::ScrollingTextField(int id, int x, int y, int w, int maxLength, const char *initial, int, int masked,
                                       int append)
    : EditField(id, x, y, w, 1), maxLength(maxLength > 0 ? maxLength : 0), masked(masked), append(append ? 1 : 0),
      value(std::make_unique<char[]>(size_t(this->maxLength) + 1))
{
    // The buffer was sized from the member maxLength, which is already clamped to 0 or more; the
    // parameter of the same name may be negative. This needs maxLength to stay declared before
    // `value`.
    Grafix::ShowKeyboardView(1);
    Text(initial, 0);
}

ScrollingTextField::~ScrollingTextField() { Grafix::ShowKeyboardView(0); }

int ScrollingTextField::Length() const { return int(std::strlen(value.get())); }

void ScrollingTextField::Text(const char *from, int)
{
    // All maxLength + 1 bytes are cleared, because typing at the end of the text writes no
    // terminator and relies on the zeros behind it.
    std::memset(value.get(), 0, size_t(maxLength) + 1);
    CopyUpTo(value.get(), from, maxLength);
    cursorX = 0;
    floor = 0;
    SetShift(0);
}

// Going right, the last place is len - w + append: 20 characters in 8 columns with append 1 give
// 13, so asking for 14 from there leaves the window alone and returns 1. That limit is tested only
// when n is greater than the present shift, so a window left beyond it after a deletion can still
// move back one step at a time.
int ScrollingTextField::SetShift(int n)
{
    const int len = Length();
    if (n > len - 1) {
        shift = len - 1 > 0 ? len - 1 : 0;
        return 1;
    }
    if (n < 0) {
        shift = 0;
        return -1;
    }
    if (n > shift && n > len - w + append) {
        shift = len - w + append > 0 ? len - w + append : 0;
        return 1;
    }
    shift = n;
    return 0;
}

void ScrollingTextField::PlaceCursor(int position)
{
    // The window tries to start at `position`, but its end limit may hold it back, so the column
    // is worked out afterwards. With 20 characters, w = 8, append 1 and shift 0, position 15 gets
    // shift 13 and column 2.
    if (position < shift || position >= shift + w)
        SetShift(position);
    const int column = position - shift;
    cursorX = column < 0 ? 0 : column > w - 1 ? w - 1 : column;
    Show();
}

// In the last two columns of a wide field the text scrolls under a still
// cursor; otherwise the cursor moves while the text allows it, and past
// the end of the text the focus moves on.
int ScrollingTextField::CursorRight()
{
    // For w = 16 this is 13, so columns 14 and 15 scroll. A nonzero SetShift means the window is
    // at its end, and the cursor itself moves instead.
    const int lastTwo = w - 3 > 0 ? w - 3 : 0;
    if (w > 6 && cursorX > lastTwo && SetShift(shift + 1) == 0) {
        Show();
        return 0;
    }
    // The cursor may stand after the last character of a full text (p +
    // 1 == maxLength), so that a character typed there is dropped rather
    // than written over the last one.
    const int p = Position();
    if (cursorX < w - 1 && p + 1 <= maxLength && p + 1 <= Length()) {
        ++cursorX;
        EditField::ShowCursor();
        return 0;
    }
    const int r = SetShift(shift + 1);
    Show();
    return r;
}

int ScrollingTextField::CursorLeft()
{
    // Scrolling already in the first four columns keeps text visible to the left of the cursor
    // while some is still hidden there.
    if (w > 6 && cursorX <= 3 && shift > 0 && SetShift(shift - 1) == 0) {
        Show();
        return 0;
    }
    if (cursorX > 0) {
        --cursorX;
        EditField::ShowCursor();
        return 0;
    }
    const int r = SetShift(shift - 1);
    Show();
    return r;
}

int ScrollingTextField::ButtonPress(unsigned key)
{
    const int p = Position();
    const int len = Length();
    if (const int c = TypedChar(key)) {
        // A character past the maximum is dropped.
        if (p < len)
            value[p] = char(c);
        else if (p == len && p < maxLength)
            value[p] = char(c);  // the zeros behind it terminate the text
        Show();
        Changed();
        // CursorRight measures the text again, so after an appended character it can step behind
        // it, ready for the next one.
        return CursorRight();
    }
    if (IsRightKey(key))
        return CursorRight();
    if (IsLeftKey(key))
        return CursorLeft();
    if ((key == kUp || key == kDown) && !masked) {
        if (p < len)
            value[p] = char(key == kUp ? NextChar(value[p], 1) : PreviousChar(value[p], 1));
        Show();
        return 0;
    }
    // The comparison is strict: with a floor of 3 the first three characters cannot be deleted.
    // The move takes the terminator along, so at p = 2 in ABCD three bytes shift and ACD remains.
    if (key == kBackspace && p > floor && p <= len) {
        std::memmove(&value[p - 1], &value[p], size_t(len - p) + 1);
        value[len] = 0;
        CursorLeft();
        Changed();
        Show();
    }
    return 0;
}

void ScrollingTextField::Wheel(int delta)
{
    counter.Add(delta);
    const int p = Position();
    // Only within the text or at its end, and never on the terminator's
    // place behind the maximum.
    if (p <= Length() && p < maxLength)
        value[p] = char(counter.Value());
    Show();
}

void ScrollingTextField::Show() const
{
    const int width = w > 0 ? w : 0;
    std::string display(size_t(width) + 1, '\0');
    const int len = Length();
    const int from = shift < len ? shift : len;
    if (!masked) {
        // The blanks wipe what a longer text left on the display, and snprintf cuts the result to
        // the field's width.
        std::snprintf(display.data(), display.size(), "%s                ", value.get() + from);
    } else {
        // One "*" per character of the window: never more than the field's
        // width, whatever the text's length.
        int stars = len - from;
        if (stars > width)
            stars = width;
        std::memset(display.data(), ' ', size_t(width));
        std::memset(display.data(), '*', size_t(stars));
    }
    Write(x, display.c_str());
    CursorOn();
}

// ---- PasswordTextField ----

PasswordTextField::PasswordTextField(int id, int x, int y, int w, const char *initial)
    : EditField(id, x, y, w, 1), initial(initial), password(std::make_unique<char[]>(size_t(w > 0 ? w : 0) + 1))
{
    Grafix::ShowKeyboardView(1);
}

PasswordTextField::~PasswordTextField() { Grafix::ShowKeyboardView(0); }

void PasswordTextField::Initialize(Dialog *owner)
{
    EditField::Initialize(owner);
    Text(initial);
}

void PasswordTextField::Text(const char *from)
{
    std::memset(password.get(), 0, size_t(w > 0 ? w : 0) + 1);
    CopyUpTo(password.get(), from, w);
}

int PasswordTextField::PasswordCursorRight()
{
    // An empty place or the last column refuses the move with 1. A character just typed has filled
    // its place, so the cursor advances unless it stands in the last column.
    if (cursorX >= w - 1 || password[cursorX] == 0)
        return 1;
    ++cursorX;
    EditField::ShowCursor();
    return 0;
}

int PasswordTextField::ButtonPress(unsigned key)
{
    if (const int c = TypedChar(key)) {
        if (cursorX >= 0 && cursorX < w)
            password[cursorX] = char(c);
        Show();
        return PasswordCursorRight();
    }
    if (IsRightKey(key))
        return PasswordCursorRight();
    if (IsLeftKey(key))
        return EditField::CursorLeft();
    if (key == kBackspace && cursorX >= 0 && cursorX < w) {
        if (cursorX > 0)
            EditField::CursorLeft();
        std::memmove(&password[cursorX], &password[cursorX + 1], size_t(w - cursorX - 1));
        password[w - 1] = 0;
        Show();
    }
    return 0;
}

void PasswordTextField::Show() const
{
    const int width = w > 0 ? w : 0;
    std::string display(size_t(width), ' ');
    // The stars end at the first zero and the rest stays blank: ABC in 8 columns shows three stars
    // and five blanks.
    for (int i = 0; i < width && password[i]; ++i)
        display[size_t(i)] = '*';
    Write(x, display.c_str());
    CursorOn();
}
