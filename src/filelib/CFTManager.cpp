#include "filelib/CFTManager.h"

#include "rtx/RTXQueue.h"

CFTManager *theRecoveryManager = nullptr;

CFTManager::CFTManager()
    : RTXTask("CFT:CFTManager", 20, 100, 1024), queue(std::make_unique<RTXQueue>("Queue::CFT", kQueueSize))
{
    theRecoveryManager = this;
}

CFTManager::~CFTManager()
{
    if (theRecoveryManager == this)
        theRecoveryManager = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void CFTManager::Main()
{
    while (!StopFlag())
        Sleep(291);
}
