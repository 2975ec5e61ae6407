#include "remote/rembus/RemoteBusTransmitter.h"

RemoteBusTransmitter::RemoteBusTransmitter(RTXSimpleCommPort *port)
    : RTXTask("RBX:RemoteBusTransmitter", 90, 20, 1024), port(port)
{}

RemoteBusTransmitter::~RemoteBusTransmitter() {}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void RemoteBusTransmitter::Main()
{
    while (!StopFlag())
        Sleep(291);
}
