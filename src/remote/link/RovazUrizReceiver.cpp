#include "remote/link/RovazUrizReceiver.h"

RovazUrizReceiver::RovazUrizReceiver(RTXCommPort *port) : RTXTask("MLR:RovazUrizReceiver", 115, 20, 1024), port(port) {}

RovazUrizReceiver::~RovazUrizReceiver() {}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void RovazUrizReceiver::Main()
{
    while (!StopFlag())
        Sleep(291);
}
