#include "zu2424/ZU2424.h"

#include <mutex>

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

// The start-up runs on the dialogs' task when the system check ends, the
// quit's shut-down on the main thread: one waits for the other, and after
// the quit's shut-down no start-up runs.
std::mutex lifeLock;
bool quitting = false;  // guarded by lifeLock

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
    std::lock_guard<std::mutex> hold(lifeLock);
    if (quitting) {
        RTXDebug::Printf("ZU2424: the unit is quitting: no engine start-up\n");
        return;
    }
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

namespace {

void ShutdownHeld()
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

}  // namespace

void ZU2424_Shutdown()
{
    std::lock_guard<std::mutex> hold(lifeLock);
    ShutdownHeld();
}

void ZU2424_ShutdownForQuit()
{
    std::lock_guard<std::mutex> hold(lifeLock);
    quitting = true;
    ShutdownHeld();
}
