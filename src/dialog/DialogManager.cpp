#include "dialog/DialogManager.h"

DialogManager *theDialogManager = nullptr;

DialogManager::DialogManager()
    : RTXTask("DLG:DialogManager", 20, 100, 1024)
{
    theDialogManager = this;
}

DialogManager::~DialogManager()
{
    if (theDialogManager == this)
        theDialogManager = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void DialogManager::Main()
{
    while (!StopFlag())
        Sleep(291);
}
