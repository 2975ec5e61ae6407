#include "dialog/DialogMacroPort.h"

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "panel/MorvaEvent.h"
#include "rtx/RTXTask.h"

DialogMacroPort *DialogMacroPort::Instance()
{
    static DialogMacroPort port;
    return &port;
}

bool DialogMacroPort::QueueFull()
{
    DialogManager *manager = theDialogManager;
    return manager && manager->QueueFull();
}

bool DialogMacroPort::Send(const MorvaEvent &event)
{
    DialogManager *manager = theDialogManager;
    return manager && manager->QueueEvent(event, DialogManager::kKeyLimit) != 0;
}

void DialogMacroPort::Sleep(int ticks) { (void)RTXTask::Sleep(ticks); }

void DialogMacroPort::WaitController()
{
    if (Controller *c = theController)
        (void)c->Nothing();  // only the round trip matters
}

MacroPort::Top DialogMacroPort::Published()
{
    DialogManager *manager = theDialogManager;
    return manager ? manager->PublishedTop() : Top{};
}
