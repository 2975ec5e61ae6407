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

bool CFTManager::Post(int code, uintptr_t word0, uintptr_t word1, uintptr_t word2)
{
    RTXQueue *target = theRecoveryManager ? theRecoveryManager->MessageQueue() : nullptr;
    if (!target)
        return false;
    RTXMessage message;
    message.half[1] = uint16_t(code);
    message.word[0] = word0;
    message.word[1] = word1;
    message.word[2] = word2;
    return target->SendMessage(message, -1) == 0;
}
