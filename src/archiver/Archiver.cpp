#include "archiver/Archiver.h"

Archiver *theArchiver = nullptr;

Archiver::Archiver() : RTXTask("ARC:Archiver", 20, 100, 1024) { theArchiver = this; }

Archiver::~Archiver()
{
    if (theArchiver == this)
        theArchiver = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void Archiver::Main()
{
    while (!StopFlag())
        Sleep(291);
}

void Archiver::Reset()
{
    state = Idle;
    backupMap.Reset();
}
