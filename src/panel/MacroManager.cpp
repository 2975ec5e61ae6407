#include "panel/MacroManager.h"

MacroManager *theMacroManager = nullptr;

MacroManager::MacroManager() : RTXTask("MCR:MacroManager", 10, 100, 1024) { theMacroManager = this; }

MacroManager::~MacroManager()
{
    if (theMacroManager == this)
        theMacroManager = nullptr;
}

// Takes the events off the queue as they come and drops them (their
// texts freed); the stop request wakes the wait at once.
void MacroManager::Main()
{
    while (!StopFlag())
        (void)events.Receive(0);
}
