/*
 * Holds the bus's shared words and derives the mouse-jog flag from two permissions remembered
 * between calls.
 */
#include "remote/rembus/RemoteBus.h"

#include <mutex>

#include "rtx/RTXDebug.h"

RelaxedInt MORVA_useMouseJogFlag = 0;
RelaxedInt REMBUS_remoteConnected = 0;
std::atomic<int> REMBUS_tickCount{0};
RelaxedInt REMBUS_curWheel = 0;
RelaxedInt REMBUS_curWheelVelocity = 0;

namespace {
std::mutex gJogMutex;
// Both start at 0, so the flag stays 0 until each has been granted.
int gRemotePermission = 0;
int gViewPermission = 0;
}  // namespace

void REMBUS_ConfigureMouseJog(int remote, int view)
{
    int flag = 0;
    {
        std::lock_guard<std::mutex> g(gJogMutex);
        if (remote != -1)
            gRemotePermission = remote == 0 ? 1 : 0;
        if (view != -1)
            gViewPermission = view;
        // With the view permission at 1, (0, -1) gives 1 and (1, -1) gives 0.
        flag = gRemotePermission && gViewPermission ? 1 : 0;
    }
    MORVA_useMouseJogFlag = flag;
    RTXDebug::Printf("Mouse jog %s\n", flag ? "enabled" : "disabled");
}
