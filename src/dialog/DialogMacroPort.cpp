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

void DialogMacroPort::WaitHandled()
{
    DialogManager *manager = theDialogManager;
    if (!manager)
        return;
    // The queue empties when the task takes the last key; the key is handled
    // once the task publishes after that. Ticks publish 20 times a second,
    // so the second wait ends soon even when the key was already handled.
    constexpr long long kStepMicros = 2000;
    constexpr int kSteps = 1000;  // 2 s for each wait
    int step = 0;
    while (manager->KeysQueued() && step++ < kSteps)
        (void)RTXTask::Sleepus(kStepMicros);
    const unsigned long seen = manager->PublishCount();
    step = 0;
    while (manager->PublishCount() == seen && step++ < kSteps)
        (void)RTXTask::Sleepus(kStepMicros);
}

MacroPort::Top DialogMacroPort::Published()
{
    DialogManager *manager = theDialogManager;
    return manager ? manager->PublishedTop() : Top{};
}
