#include "filelib/CFTManager.h"

CFTManager *theRecoveryManager = nullptr;

CFTManager::CFTManager()
    : RTXTask("CFT:CFTManager", 20, 100, 1024)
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
