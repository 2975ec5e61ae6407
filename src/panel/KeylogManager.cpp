#include "panel/KeylogManager.h"

KeylogManager *theKeylogManager = nullptr;

KeylogManager::KeylogManager() : RTXTask("MBG:KeylogManager", 10, 100, 1024) { theKeylogManager = this; }

KeylogManager::~KeylogManager()
{
    if (theKeylogManager == this)
        theKeylogManager = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void KeylogManager::Main()
{
    while (!StopFlag())
        Sleep(291);
}
