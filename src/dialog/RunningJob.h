// What a page that must wait for the running background job asks of it:
// whether the user may cancel it, and whether a job asked to stop has.
#pragma once

#include "bgtask/BackgroundTaskManager.h"

namespace runningjob {

// The jobs a page may interrupt: copy, move, delete, backup, export,
// import and save.
inline bool Cancellable(int operation)
{
    switch (operation) {
    case 25:
    case 26:
    case 28:
    case 30:
    case 31:
    case 33:
    case 34:
    case 36: return true;
    default: return false;
    }
}

// Whether a job with this status has ended (neither watched nor asked to
// cancel and still running).
inline bool Stopped(int status)
{
    return status != BackgroundTaskManager::kWatched && status != BackgroundTaskManager::kCancelRequested;
}

}  // namespace runningjob
