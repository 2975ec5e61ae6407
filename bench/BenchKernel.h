// The kernel objects a bench needs before it makes a task: semaphores,
// events, queues, tasks and timers, in the order the running program's
// start-up brings them up.
#pragma once

#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"

namespace benchkernel {

inline void Start()
{
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXQueue::Init();
    RTXTask::Init();
    RTXTimer::Init();
}

}  // namespace benchkernel
