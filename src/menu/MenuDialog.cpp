/*
 * Shows a menu list's title as a page: Initialize() ends in Refresh(), which lets the two-line
 * base draw first, then clears the LCD and writes the title.
 */
#include "menu/MenuDialog.h"

#include "remote/Display.h"

MenuDialog::MenuDialog(MenuList *list, int level, unsigned cancelKey, unsigned cancelKey2)
    : TwoLineDialog(level, cancelKey, cancelKey2), list(list)
{}

void MenuDialog::Initialize()
{
    TwoLineDialog::Initialize();
    Refresh();
}

void MenuDialog::Refresh()
{
    TwoLineDialog::Refresh();
    CursorOff();
    if (!theDisplay)
        return;
    LCD *lcd = theDisplay->Lcd();
    lcd->Clear();
    if (list)
        lcd->WriteString(0, 0, list->Title(), 1);
}
