#include "netlink/NetworkLink.h"

NetworkLink *theNetworkLink = nullptr;

NetworkLink::NetworkLink(unsigned short receivePort, unsigned short sendPort)
    : RTXTask("NLN:NetworkLink", 60, 20, 1024), receivePort(receivePort), sendPort(sendPort)
{
    theNetworkLink = this;
}

NetworkLink::~NetworkLink()
{
    if (theNetworkLink == this)
        theNetworkLink = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void NetworkLink::Main()
{
    while (!StopFlag())
        Sleep(291);
}
