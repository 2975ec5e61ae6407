#include "netlink/NetworkLinkTransmitter.h"

NetworkLinkTransmitter *theNetworkLinkTransmitter = nullptr;

NetworkLinkTransmitter::NetworkLinkTransmitter() : RTXTask("NLX:NetworkLinkTransmitter", 60, 100, 5120)
{
    theNetworkLinkTransmitter = this;
}

NetworkLinkTransmitter::~NetworkLinkTransmitter()
{
    if (theNetworkLinkTransmitter == this)
        theNetworkLinkTransmitter = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void NetworkLinkTransmitter::Main()
{
    while (!StopFlag())
        Sleep(291);
}
