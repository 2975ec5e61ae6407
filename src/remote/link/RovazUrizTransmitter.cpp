#include "remote/link/RovazUrizTransmitter.h"

RovazUrizTransmitter *theRovazUrizTransmitter = nullptr;

RovazUrizTransmitter::RovazUrizTransmitter(RTXCommPort *port)
    : RTXTask("MLX:RovazUrizTransmitter", 115, 20, 1024), port(port)
{
    theRovazUrizTransmitter = this;
}

RovazUrizTransmitter::~RovazUrizTransmitter()
{
    if (theRovazUrizTransmitter == this)
        theRovazUrizTransmitter = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void RovazUrizTransmitter::Main()
{
    while (!StopFlag())
        Sleep(291);
}
