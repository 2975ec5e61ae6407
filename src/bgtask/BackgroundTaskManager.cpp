#include "bgtask/BackgroundTaskManager.h"

#include "panel/MorvaEvent.h"
#include "rtx/RTXQueue.h"

BackgroundTaskManager *theBackgroundTaskManager = nullptr;
volatile long B_DEV_status = 0;

BackgroundTaskManager::BackgroundTaskManager()
    : RTXTask("BGD:BackgroundTaskManager", 5, 100, 1024), queue(new RTXQueue("BackgroundTaskQueue", kQueueSize))
{
    theBackgroundTaskManager = this;
}

BackgroundTaskManager::~BackgroundTaskManager()
{
    if (theBackgroundTaskManager == this)
        theBackgroundTaskManager = nullptr;
    delete queue;
}

int BackgroundTaskManager::QueueEvent(const MorvaEvent &event, int)
{
    RTXMessage message;
    message.word[0] = event.Type();
    message.word[1] = event.Button();
    return queue->SendMessage(message, 0);
}

void BackgroundTaskManager::Main()
{
    // Waits a second at a time, so a stop request is seen even when the
    // wake-up falls between two waits.
    while (!StopFlag()) {
        RTXMessage message;
        queue->ReceiveMessage(message, 1'000'000);
    }
}

bool BackgroundTaskManager::IsTaskRunning()
{
    if (!barShown.load())
        return false;
    int finished = 5;
    if (status.compare_exchange_strong(finished, 0)) {
        barShown.store(false);
        return false;
    }
    return true;
}
