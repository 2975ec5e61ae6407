#include "panel/KeylogManager.h"

KeylogManager *theKeylogManager = nullptr;

KeylogManager::KeylogManager() : RTXTask("MBG:KeylogManager", 10, 100, 1024) { theKeylogManager = this; }

KeylogManager::~KeylogManager()
{
    if (theKeylogManager == this)
        theKeylogManager = nullptr;
}

// Takes the events off the queue as they come and drops them (their
// texts freed); the stop request wakes the wait at once.
void KeylogManager::Main()
{
    while (!StopFlag())
        (void)events.Receive(0);
}
