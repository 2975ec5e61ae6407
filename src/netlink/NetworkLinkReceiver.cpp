#include "netlink/NetworkLinkReceiver.h"

NetworkLinkReceiver *theNetworkLinkReceiver = nullptr;

NetworkLinkReceiver::NetworkLinkReceiver() : RTXTask("NLR:NetworkLinkReceiver", 60, 100, 5120)
{
    theNetworkLinkReceiver = this;
}

NetworkLinkReceiver::~NetworkLinkReceiver()
{
    if (theNetworkLinkReceiver == this)
        theNetworkLinkReceiver = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void NetworkLinkReceiver::Main()
{
    while (!StopFlag())
        Sleep(291);
}
