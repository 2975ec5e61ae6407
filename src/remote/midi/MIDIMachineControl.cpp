#include "remote/midi/MIDIMachineControl.h"

MIDIMachineControl *theMIDIMachineControl = nullptr;

MIDIMachineControl::MIDIMachineControl() : RTXTask("MMC:MIDIMachineControl", 89, 20, 1024)
{
    theMIDIMachineControl = this;
}

MIDIMachineControl::~MIDIMachineControl()
{
    if (theMIDIMachineControl == this)
        theMIDIMachineControl = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void MIDIMachineControl::Main()
{
    while (!StopFlag())
        Sleep(291);
}
