/*
 * Forwards each request to its installed hook, or falls back to doing nothing or returning 0.
 */
#include "remote/rembus/RemoteBusPeers.h"

#include "panel/MorvaEvent.h"
#include "rtx/ThreadSafety.h"

namespace rembus {

namespace {
CheckedMutex gMutex;
RemoteBusPeers gPeers GUARDED_BY(gMutex);

RemoteBusPeers Peers()
{
    CheckedLock g(gMutex);
    // The lock ends with this return, so a hook that calls back into these functions cannot
    // deadlock on the mutex.
    return gPeers;
}
}  // namespace

void InstallPeers(const RemoteBusPeers &peers)
{
    CheckedLock g(gMutex);
    // The whole set is replaced: a hook left empty in `peers` is no longer installed.
    gPeers = peers;
}

int QueueEvent(const MorvaEvent &event, int limit)
{
    auto hook = Peers().queueEvent;
    return hook ? hook(event, limit) : 0;
}

void PressButton(int key)
{
    auto hook = Peers().pressButton;
    if (hook)
        hook(key);
}

void InitFilters()
{
    auto hook = Peers().initFilters;
    if (hook)
        hook();
}

int CustomKeymapPref()
{
    auto hook = Peers().customKeymap;
    return hook ? hook() : 0;
}

int TouchscreenLockMode()
{
    auto hook = Peers().touchscreenLockMode;
    return hook ? hook() : 0;
}

}  // namespace rembus
