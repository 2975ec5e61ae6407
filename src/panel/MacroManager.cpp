#include "panel/MacroManager.h"

MacroManager *theMacroManager = nullptr;

MacroManager::MacroManager() : RTXTask("MCR:MacroManager", 10, 100, 1024) { theMacroManager = this; }

MacroManager::~MacroManager()
{
    if (theMacroManager == this)
        theMacroManager = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void MacroManager::Main()
{
    while (!StopFlag())
        Sleep(291);
}
