#include "zu2424/ZU2424.h"

#include "rtx/RTXDebug.h"
#include "zu2424/EngineCalls.h"
#include "zu2424/EventListHandler.h"
#include "zu2424/SoundDataDestructor.h"
#include "zu2424/TrackManager.h"
#include "zu2424/TrackQueryManager.h"
#include "zu2424/VolumeManager.h"
#include "zu2424rt/SimpleThread.h"

namespace {

constexpr unsigned long kVolumeLoopPeriodMs = 5000;

// Deletes the singleton when one exists and forgets it, so that a later
// start-up makes a new one; never makes one.
template <class T>
void DeleteIfMade()
{
    if (T *p = T::ExistingPointer()) {
        T::ClearGlobalPointer();
        delete p;
    }
}

}  // namespace

void ZU2424_Startup()
{
    // Once per run: a second call would strand the running engine's
    // managers and threads.
    if (gVolumeManager != nullptr) {
        RTXDebug::Printf("ZU2424: engine already started\n");
        return;
    }
    RTXDebug::Printf("ZU2424: engine start-up\n");
    gVolumeManager = VolumeManager::Creator(kVolumeLoopPeriodMs);
    gVolumeManager->DetectVolumes();
    TrackQueryManager::GlobalPointer()->UpdateQueryList();
    gVolumeManager->InitProjectManager();
    trackMan = TrackManager::GlobalPointer();
    SoundDataDestructor::GlobalPointer()->Start();
    EngineCalls::Note("Start SoundDataDestructor");
    trackMan->Start();
    EngineCalls::Note("Start TrackManager");
    trackMan->PrepareToUnmountAllVols();
    gVolumeManager->Terminate();
    EngineCalls::Note("Terminate volume loop");
    gVolumeManager->DismountSCSIVolumes();
    RTXDebug::Printf("ZU2424: engine started\n");
}

void ZU2424_Shutdown()
{
    const bool started = gVolumeManager != nullptr;
    SimpleThread::TerminateAllThreads();
    EngineCalls::Note("TerminateAllThreads");
    // Only what exists: a quit before the engine started makes nothing.
    DeleteIfMade<TrackManager>();
    trackMan = nullptr;
    DeleteIfMade<TrackQueryManager>();
    DeleteIfMade<SoundDataDestructor>();
    if (gVolumeManager != nullptr) {
        VolumeManager *manager = gVolumeManager;
        gVolumeManager = nullptr;
        delete manager;
        EngineCalls::Note("delete VolumeManager");
    }
    DeleteIfMade<EventListHandler>();
    if (started)
        RTXDebug::Printf("ZU2424: engine ended\n");
}
