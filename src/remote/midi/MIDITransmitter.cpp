#include "remote/midi/MIDITransmitter.h"

MIDITransmitter::MIDITransmitter(RTXCommPort *port)
    : RTXTask("MIT:MIDITransmitter", 90, 20, 1024), port(port)
{
}

MIDITransmitter::~MIDITransmitter()
{
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void MIDITransmitter::Main()
{
    while (!StopFlag())
        Sleep(291);
}
