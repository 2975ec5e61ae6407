// MainDialog: the menu tree it builds and owns.
#include "menu/MainDialog.h"
#include "menu/MenuTree.h"

void MainDialog::InitMenu()
{
    auto built = std::make_unique<MenuTree>(MenuTreeSettings::Current());
    built->MakeCurrent();
    mainMenu = built->Root();
    ioMenu = built->IoMenu();
    tree = std::move(built);
}
