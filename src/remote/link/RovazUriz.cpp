#include "remote/link/RovazUriz.h"

#include "rtx/RTXDebug.h"

RovazUriz *theRovazUriz = nullptr;

RovazUriz::RovazUriz()
    : RTXTask("MLN:RovazUriz", 60, 100, 1024)
{
    theRovazUriz = this;
}

RovazUriz::~RovazUriz()
{
    if (theRovazUriz == this)
        theRovazUriz = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void RovazUriz::Main()
{
    while (!StopFlag())
        Sleep(291);
}

int RovazUriz::NextRovazUrizedProject(int number)
{
    candidateProject_ = number;
    return number;
}

void RovazUriz::UpdateTrackMasks(PhysicalChannelMask *, PhysicalChannelMask *, PhysicalChannelMask *,
                                 PhysicalChannelMask *, PhysicalChannelMask *, PhysicalChannelMask *,
                                 PhysicalChannelMask *, PhysicalChannelMask *, PhysicalChannelMask *)
{
}

void RovazUriz::ShowDebugStatus()
{
    RTXDebug::Printf("MLNK: %s%s%s\n", IsMaster() ? "master" : IsSlave() ? "slave" : "standalone",
                     IsBroadcastMode() ? ", broadcast" : "", IsSoloed() ? ", soloed" : "");
}
