/*
 * Runs a low-priority loop, stops it on destruction if it is still running, and notes the engine's
 * calls to it.
 */
#include "zu2424/TrackManager.h"

#include "zu2424/EngineCalls.h"

TrackManager *trackMan = nullptr;

TrackManager::TrackManager() : SleepyLoop(1000, kSimpleThreadLow) { EngineCalls::Note("new TrackManager"); }

TrackManager::~TrackManager()
{
    if (IsRunning())
        SleepyLoop::Terminate();
    EngineCalls::Note("delete TrackManager");
}

void TrackManager::PrepareToUnmountAllVols() { EngineCalls::Note("PrepareToUnmountAllVols"); }
