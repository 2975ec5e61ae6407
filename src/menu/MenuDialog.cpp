#include "menu/MenuDialog.h"

#include "dialog/Field.h"
#include "dialog/PanelKey.h"
#include "dialog/ValueField.h"
#include "menu/MenuItem.h"
#include "menu/MenuList.h"

using namespace panelkey;

namespace {

// The field's "UP" is the next choice; the menu's is the previous entry.
unsigned Exchanged(unsigned key) { return key == kUp ? kDown : key == kDown ? kUp : key; }

}  // namespace

MenuDialog::MenuDialog(MenuList *shown, int status, int level, unsigned extra)
    : FieldDialog(level, extra, 0), list(shown), statusFlag(status)
{}

MenuDialog::~MenuDialog() = default;

const char *MenuDialog::Selection() { return field ? field->Name() : nullptr; }

// A remembered entry that is now hidden falls back to the first active one.
void MenuDialog::AddFields()
{
    if (!list)
        return;
    int last = list->LastMenuIndex();
    if (!list->Item(last) || !list->Item(last)->ActiveFlag()) {
        list->LastMenuIndex(0);
        last = 0;
    }
    AddField(new StaticField(0, 0, 0, list->Name()));
    field = new ValueField(1, 0, 1, 16, nullptr, list->Raw2Active(last), 1);
    for (int i = 0; i < list->NumItems(); ++i)
        if (list->Item(i)->ActiveFlag())
            field->AddValue(list->Item(i)->Name());
    AddField(field);
}

int MenuDialog::ButtonPress(unsigned key) { return FieldDialog::ButtonPress(Exchanged(key)); }

int MenuDialog::ButtonRelease(unsigned key) { return FieldDialog::ButtonRelease(Exchanged(key)); }

// A list with no active entry has nothing to choose.
int MenuDialog::Accept()
{
    if (!list || !field || list->ActiveCount() == 0)
        return Continue();
    const int raw = list->Active2Raw(field->Value());
    MenuItem *item = list->Item(raw);
    if (!item)
        return Continue();
    list->LastMenuIndex(raw);
    if (statusFlag)
        statusIndex = raw;
    return item->Accept(Level() + 1);
}

void MenuDialog::Refresh()
{
    FieldDialog::Refresh();
    if (statusFlag)
        statusIndex = -1;
}
