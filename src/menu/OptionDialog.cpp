/*
 * Ends the page through Complete() on its four closing keys and leaves other keys to Dialog.
 */
#include "menu/OptionDialog.h"

#include "dialog/PanelKey.h"

using namespace panelkey;

OptionDialog::OptionDialog(int level) : Dialog(level, 0, 0) {}

int OptionDialog::ButtonPress(unsigned key)
{
    if (key == kStopFP || key == kMenuEscFP || key == kEnter || key == kCancel)
        return Complete();
    return Dialog::ButtonPress(key);
}
