#include "menu/MenuDialog.h"

#include "control/Controller.h"
#include "dialog/PanelKey.h"
#include "menu/MenuItem.h"
#include "menu/MenuList.h"
#include "menu/MenuValueField.h"
#include "remote/Display.h"

using namespace panelkey;

namespace {

// The field's "UP" is the next choice; the menu's is the previous entry.
unsigned Exchanged(unsigned key) { return key == kUp ? kDown : key == kDown ? kUp : key; }

}  // namespace

MenuDialog::MenuDialog(MenuList *shown, int status, int level, unsigned extra)
    : Dialog(level, extra, 0), list(shown), statusFlag(status)
{}

MenuDialog::~MenuDialog() = default;

const char *MenuDialog::Selection() { return field ? field->Name() : nullptr; }

void MenuDialog::Initialize()
{
    Dialog::Initialize();
    UpdateMask(Controller::kUpdateLine1 | Controller::kUpdateLine2, 0);
    AddFields();
    Refresh();
}

// A remembered entry that is now hidden falls back to the first active one.
void MenuDialog::AddFields()
{
    int last = list ? list->LastMenuIndex() : 0;
    if (list && (!list->Item(last) || !list->Item(last)->ActiveFlag())) {
        list->LastMenuIndex(0);
        last = 0;
    }
    field = std::make_unique<MenuValueField>(0, 1, 16, list ? list->Raw2Active(last) : 0);
    for (int i = 0; list && i < list->NumItems(); ++i)
        if (list->Item(i)->ActiveFlag())
            field->AddValue(list->Item(i)->Name());
}

int MenuDialog::ButtonPress(unsigned key)
{
    if (key == kStopFP || key == kEnter)
        return Accept();
    if (key == kMenuEscFP || key == kCancel)
        return Cancel();
    key = Exchanged(key);
    if (field)
        (void)field->ButtonPress(key);
    return Dialog::ButtonPress(key);
}

int MenuDialog::ButtonRelease(unsigned key) { return Dialog::ButtonRelease(Exchanged(key)); }

int MenuDialog::Wheel(int movement, unsigned)
{
    if (field)
        field->Wheel(movement);
    return 0;
}

int MenuDialog::Strip(unsigned event, unsigned position)
{
    if (field)
        field->Strip(event, position);
    return 0;
}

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
    Dialog::Refresh();
    if (Display *display = theDisplay) {
        LCD *lcd = display->Lcd();
        lcd->CursorFlag(0, 0);
        lcd->Clear();
        lcd->WriteString(0, 0, list ? list->Name() : "", 1);
    }
    if (field)
        field->Show();
    if (statusFlag)
        statusIndex = -1;
}
