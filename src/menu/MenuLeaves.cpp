#include "menu/MenuLeaves.h"

#include <cstdio>
#include <string>

#include "dialog/PanelKey.h"
#include "rtx/RTXDebug.h"

namespace {

std::string LevelLine(int level)
{
    char text[20];
    std::snprintf(text, sizeof text, "LEVEL %d", level);
    return text;
}

}  // namespace

MenuLeafShell::MenuLeafShell(const char *name, int level)
    : TwoLineDialog(name, LevelLine(level).c_str(), level), className(name)
{}

void MenuLeafShell::Initialize()
{
    RTXDebug::Printf("Menu leaf: %s level %d\n", className, Level());
    TwoLineDialog::Initialize();
}

int MenuLeafShell::ButtonPress(unsigned key)
{
    if (key == panelkey::kEnter || key == panelkey::kMenuPrev)
        return Previous();
    return Continue();
}

Dialog *ShellLeafMenuItem::NewDialog() const { return new MenuLeafShell(ClassName(), Level()); }
