/*
 * Runs a page of fields: it owns them, tracks which one has the focus by index, and routes keys,
 * wheel and strip to it. Initialize builds and shows the fields before it picks a focus, and later
 * focus changes go through SetFocus, which tells the old field before the new one. A field's
 * answer to a key drives Move, and ShowCursor then follows the focused field. The name page builds
 * on this with a title and a text field, and checks the typed name in the caller's buffer before
 * it reports a result.
 */
#include "dialog/FieldDialog.h"

#include <cstdio>
#include <cstring>

#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/PanelKey.h"
#include "dialog/TextField.h"
#include "file/FileSystem.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "rtx/RTXDebug.h"

using namespace panelkey;

namespace {

void ClearLcd()
{
    if (Display *display = theDisplay)
        display->Lcd()->Clear();
}

bool Repeating() { return theDialogManager && theDialogManager->RepeatFlag(); }

}  // namespace

FieldDialog::FieldDialog(int level, unsigned cancelKey, unsigned cancelKey2)
    : CursorDialog(level, cancelKey, cancelKey2)
{}

FieldDialog::~FieldDialog()
{
    for (int i = 0; i < fieldCount; ++i)
        delete fields[i];
}

void FieldDialog::AddField(::Field *field)
{
    if (!field || fieldCount >= kMaxFields) {
        RTXDebug::Printf("NULL FIELD!\n");
        // The caller's pointer is dead after a refusal and must not be used again.
        delete field;
        return;
    }
    fields[fieldCount++] = field;
}

::Field *FieldDialog::Field(int id) const
{
    for (int i = 0; i < fieldCount; ++i)
        if (fields[i]->ID() == id)
            return fields[i];
    return nullptr;
}

::Field *FieldDialog::CurField() const { return focus >= 0 && focus < fieldCount ? fields[focus] : nullptr; }

void FieldDialog::SetField(int id)
{
    for (int i = 0; i < fieldCount; ++i)
        if (fields[i]->ID() == id) {
            SetFocus(i);
            return;
        }
}

void FieldDialog::SetFocus(int index)
{
    // Comes before the index changes, because LoseFocus finds the old field through CurField.
    // Focusing the field that already has the focus therefore sends it both calls.
    LoseFocus();
    focus = index >= 0 && index < fieldCount ? index : -1;
    if (::Field *field = CurField())
        field->SetFocus();
}

void FieldDialog::LoseFocus()
{
    if (::Field *field = CurField())
        field->LoseFocus();
}

void FieldDialog::Move(int direction)
{
    // Reduced to its sign so that the search visits each neighbour in turn; a step of 0 would
    // never leave the loop.
    const int step = direction < 0 ? -1 : direction > 0 ? 1 : 0;
    if (step == 0)
        return;
    // With fields editable, static, editable and the focus on 0, a move right skips 1 and lands on
    // 2. A further move right runs off the end and changes nothing, not even the cursor column.
    for (int i = focus + step; i >= 0 && i < fieldCount; i += step)
        if (fields[i]->EditFlag()) {
            // The old field can only be reached before SetFocus changes the index, and its
            // LoseFocus then already sees column 0.
            if (::Field *field = CurField())
                field->CursorX(0);
            SetFocus(i);
            return;
        }
}

void FieldDialog::Initialize()
{
    CursorDialog::Initialize();
    ClearLcd();
    AddFields();
    for (int i = 0; i < fieldCount; ++i) {
        // Each field gets its dialog before it is first shown, so a Show that needs the owner
        // finds it.
        fields[i]->Initialize(this);
        fields[i]->Show();
    }
    for (int i = 0; i < fieldCount; ++i)
        if (fields[i]->EditFlag()) {
            SetFocus(i);
            break;
        }
    ShowCursor();
}

int FieldDialog::ButtonPress(unsigned key)
{
    switch (key) {
    // The keys handled in this switch return directly and don't reach the focused field's
    // ButtonPress or the base class.
    case kRewindFP:
    case kFastFwdFP:
        Move(key == kRewindFP ? -1 : 1);
        ShowCursor();
        return 0;
    case kStopFP:
    case kEnter: LoseFocus(); return Accept();
    case kMenuEscFP:
    case kCancel: LoseFocus(); return Cancel();
    default: break;
    }
    if (::Field *field = CurField()) {
        // Only a non-zero answer moves the focus. With 0 the field has kept the key, and just the
        // cursor's visibility is settled here.
        if (const int move = field->ButtonPress(key)) {
            Move(move);
            ShowCursor();
        } else if (Repeating()) {
            CursorOff();  // hidden while the key repeats
        } else {
            ShowCursor();
        }
    }
    return CursorDialog::ButtonPress(key);
}

int FieldDialog::ButtonRelease(unsigned key)
{
    // Brings back a cursor that ButtonPress hid during a repeat; one that is already on is left
    // alone.
    if (!CursorFlag())
        ShowCursor();
    return CursorDialog::ButtonRelease(key);
}

int FieldDialog::Wheel(int movement, unsigned)
{
    if (::Field *field = CurField())
        field->Wheel(movement);
    return 0;
}

int FieldDialog::Strip(unsigned event, unsigned position)
{
    if (::Field *field = CurField())
        field->Strip(event, position);
    return 0;
}

void FieldDialog::ShowCursor()
{
    // The cursor goes on even without a focused field, but is then not repositioned. A field at X
    // 4 with CursorX 7 puts it in column 11.
    CursorOn();
    if (const ::Field *field = CurField())
        SetCursor(field->X() + field->CursorX(), field->Y());
}

void FieldDialog::Refresh()
{
    CursorDialog::Refresh();
    // Clears after the base refresh, so the fields are drawn on an empty display.
    ClearLcd();
    for (int i = 0; i < fieldCount; ++i)
        fields[i]->Show();
    ShowCursor();
}

// ---- LongNameDialog ----

LongNameDialog::LongNameDialog(const char *title, char *buffer, int size, int *result, int level, unsigned cancelKey,
                               unsigned cancelKey2)
    : FieldDialog(level, cancelKey, cancelKey2), title(title), buffer(buffer), size(size), result(result)
{}

void LongNameDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, title));
    // The limit of size - 1 leaves room in the buffer for the NUL. AddField takes over the field,
    // so nameField is only a second pointer to it and must not be deleted.
    nameField = new ScrollingTextField(1, 0, 1, 16, size - 1, buffer, 0, 0, 1);
    AddField(nameField);
}

void LongNameDialog::Initialize()
{
    FieldDialog::Initialize();
    // Has to follow the base Initialize, which ends by turning the cursor on.
    CursorOff();
}

int LongNameDialog::CopyName()
{
    // Without a usable buffer the length is 0, which CheckName treats as a blank name.
    if (!buffer || size <= 0)
        return 0;
    std::strncpy(buffer, nameField ? nameField->Text() : "", size_t(size) - 1);
    // strncpy writes no NUL when the text fills the space, and both calls below need one. A size
    // of 9 keeps 8 characters and ends at index 8.
    buffer[size - 1] = 0;
    FileSystem::StripTrailingBlanks(buffer, int(std::strlen(buffer)));
    return int(std::strlen(buffer));
}

void LongNameDialog::WaitForMessage(const char *line1)
{
    DialogManager *manager = theDialogManager;
    // Without a manager nothing is shown or waited for, but the check that called still fails.
    if (!manager)
        return;
    manager->PushDialog(new MessageDialog(title, line1, 0));
    manager->ProcessDialog();
}

void LongNameDialog::CursorOnCharacter(int index)
{
    if (!nameField)
        return;
    nameField->PlaceCursor(index);
    ShowCursor();
}

void LongNameDialog::Result(int value)
{
    if (result)
        *result = value;
}

bool LongNameDialog::CheckName(NameCheck check)
{
    // ENTER's check, which stops at the first fault, and the accept's, which
    // goes through every one, log in two spellings.
    const bool first = check == NameCheck::FirstFault;
    // The caller's buffer is overwritten before the check, so it holds the typed name even when
    // that name is refused.
    const int length = CopyName();
    if (length == 0) {
        RTXDebug::Printf(first ? "Can't create blank file name\n" : "can't create blank file name\n");
        WaitForMessage("CAN'T BE BLANK ");
        return false;
    }
    bool good = true;
    // With refused characters at 1 and 4, the first-fault check shows one message and leaves the
    // cursor on 1. The other check shows two and ends on 4.
    for (int i = 0; i < length; ++i) {
        if (FileSystem::IsValidChar(buffer[i]))
            continue;
        RTXDebug::Printf(first ? "Can't use '%c' in file name %s\n" : "can't use '%c' in file name %s\n", buffer[i],
                         buffer);
        char line[20];
        std::snprintf(line, sizeof line, "CANT CONTAIN '%c'", buffer[i]);
        WaitForMessage(line);
        CursorOnCharacter(i);
        good = false;
        if (first)
            break;
    }
    return good;
}

// ENTER keeps the page open on a bad name; a good one is accepted.
int LongNameDialog::ButtonPress(unsigned key)
{
    if (key == kEnter && !CheckName(NameCheck::FirstFault)) {
        Result(0);
        return 0;
    }
    // A good name goes on from here to Accept through the base class, where it is copied and
    // checked a second time.
    return FieldDialog::ButtonPress(key);
}

// Reached through ENTER after its checks, or directly by STOP (FP): every
// fault is shown, and the page closes either way.
int LongNameDialog::Accept()
{
    // Set before the check and taken back to 0 if a fault is found, so the final value is in place
    // when the base Accept runs.
    Result(1);
    if (!CheckName(NameCheck::EveryFault))
        Result(0);
    return FieldDialog::Accept();
}
