#include "remote/rembus/RemoteBusReceiver.h"

RemoteBusReceiver::RemoteBusReceiver(RTXSimpleCommPort *port, RemoteBusTransmitter *transmitter, int bus)
    : RTXTask("RBR:RemoteBusReceiver", 80, 20, 1024), port(port), transmitter(transmitter), bus(bus)
{}

RemoteBusReceiver::~RemoteBusReceiver() {}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void RemoteBusReceiver::Main()
{
    while (!StopFlag())
        Sleep(291);
}
