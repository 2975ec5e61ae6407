#include "menu/MenuItem.h"

#include <cstring>

#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "menu/MenuDialog.h"
#include "menu/MenuList.h"

MenuItem::MenuItem(const char *text) { Name(text); }

MenuItem::~MenuItem() = default;

void MenuItem::Name(const char *text)
{
    if (!text) {
        name.reset();
        return;
    }
    const size_t n = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(n);
    std::memcpy(copy.get(), text, n);
    name = std::move(copy);
}

// Without a dialog manager (a test of the lists alone) the page has no stack
// to go to and is freed at once.
int DialogMenuItem::Accept()
{
    Dialog *page = NewDialog();
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(page);
    else
        delete page;
    return 0;
}

MenuListMenuItem::MenuListMenuItem(const char *text, MenuList *list) : DialogMenuItem(text), subList(list) {}

int MenuListMenuItem::Accept()
{
    if (!subList || subList->NumItems() == 0)
        return 0;
    return DialogMenuItem::Accept();
}

Dialog *MenuListMenuItem::NewDialog() const { return new MenuDialog(subList, 0, Level(), 0); }

int KeylogMenuItem::Accept()
{
    if (MenuList *list = SubList())
        list->LastMenuIndex(0);
    return MenuListMenuItem::Accept();
}
