#include "remote/midi/MIDIReceiver.h"

MIDIReceiver *theMIDIReceiver = nullptr;

MIDIReceiver::MIDIReceiver(RTXCommPort *port)
    : RTXTask("MIR:MIDIReceiver", 90, 20, 1024), port(port)
{
    theMIDIReceiver = this;
}

MIDIReceiver::~MIDIReceiver()
{
    if (theMIDIReceiver == this)
        theMIDIReceiver = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void MIDIReceiver::Main()
{
    while (!StopFlag())
        Sleep(291);
}
