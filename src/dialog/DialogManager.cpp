#include "dialog/DialogManager.h"

#include "dialog/MorvaEvent.h"
#include "rtx/RTXQueue.h"

DialogManager *theDialogManager = nullptr;

DialogManager::DialogManager()
    : RTXTask("DLG:DialogManager", 20, 100, 1024), queue(new RTXQueue("DialogQueue", kQueueSize))
{
    theDialogManager = this;
}

DialogManager::~DialogManager()
{
    if (theDialogManager == this)
        theDialogManager = nullptr;
    delete queue;
}

int DialogManager::QueueEvent(const MorvaEvent &event, int)
{
    RTXMessage message;
    message.word[0] = event.Type();
    message.word[1] = event.Button();
    return queue->SendMessage(message, -1);  // -1: poll, never wait
}

// Takes events off the queue a second at a time until asked to stop; the
// stop request wakes the wait at once.
void DialogManager::Main()
{
    while (!StopFlag()) {
        RTXMessage message;
        queue->ReceiveMessage(message, 1'000'000);
    }
}
