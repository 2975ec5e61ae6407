#include "remote/sony/SonyTransport.h"

SonyTransport *theSonyTransport = nullptr;
std::atomic<int> SONY_CalledFromMachCtrl{0};
std::atomic<int> SONY_LastState{0};

SonyTransport::SonyTransport() : RTXTask("STP:SonyTransport", 89, 20, 1024) { theSonyTransport = this; }

SonyTransport::~SonyTransport()
{
    if (theSonyTransport == this)
        theSonyTransport = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void SonyTransport::Main()
{
    while (!StopFlag())
        Sleep(291);
}
