/*
 * Provides a plain two-line page for a menu leaf, showing its class name above its level.
 * Initialize sets the update mask and then draws through Refresh, and the menu item creates the
 * page from its own name and level.
 */
#include "menu/MenuLeaves.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/PanelKey.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"

MenuLeafShell::MenuLeafShell(const char *name, int level) : Dialog(level, 0, 0), className(name) {}

void MenuLeafShell::Initialize()
{
    RTXDebug::Printf("Menu leaf: %s level %d\n", className, Level());
    Dialog::Initialize();
    UpdateMask(Controller::kUpdateLine1 | Controller::kUpdateLine2, 0);
    Refresh();
}

void MenuLeafShell::Refresh()
{
    Dialog::Refresh();
    Display *display = theDisplay;
    if (!display)
        return;
    // "LEVEL " plus the longest 32-bit int, 11 characters, and the terminator takes 18 bytes.
    char level[20];
    std::snprintf(level, sizeof level, "LEVEL %d", Level());
    LCD *lcd = display->Lcd();
    lcd->CursorFlag(0, 0);
    lcd->Clear();
    lcd->WriteString(0, 0, className, 1);
    lcd->WriteString(0, 1, level, 1);
}

int MenuLeafShell::ButtonPress(unsigned key)
{
    // Both keys step back; other keys are answered with Continue.
    if (key == panelkey::kEnter || key == panelkey::kMenuPrev)
        return Previous();
    return Continue();
}

Dialog *ShellLeafMenuItem::NewDialog() const { return new MenuLeafShell(ClassName(), Level()); }
