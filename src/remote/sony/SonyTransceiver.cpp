#include "remote/sony/SonyTransceiver.h"

SonyTransceiver *theSonyTransceiver = nullptr;

SonyTransceiver::SonyTransceiver(RTXCommPort *port) : RTXTask("SXC:SonyTransceiver", 88, 20, 1024), port(port)
{
    theSonyTransceiver = this;
}

SonyTransceiver::~SonyTransceiver()
{
    if (theSonyTransceiver == this)
        theSonyTransceiver = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void SonyTransceiver::Main()
{
    while (!StopFlag())
        Sleep(291);
}
