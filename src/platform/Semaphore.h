// Counting semaphores of the host, named by small positive integer ids as the
// runtime's registries expect.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Thread.h"

namespace platform {

using sem_id = int32_t;

// A new semaphore with `count` units; its id (> 0) or B_NO_MORE_SEMS.
sem_id CreateSemaphore(int32_t count, const char *name);
// Deletes it; waiters return B_BAD_SEM_ID.
status_t DeleteSemaphore(sem_id id);
// Takes one unit. timeoutUs: kWaitForever waits without limit, 0 only polls
// (B_WOULD_BLOCK when none is free), else a relative limit (B_TIMED_OUT).
// B_INTERRUPTED when the calling thread is asked to end.
status_t AcquireSemaphore(sem_id id, int64_t timeoutUs = kWaitForever);
status_t ReleaseSemaphore(sem_id id, int32_t count = 1);

struct SemaphoreInfo {
    sem_id id = -1;
    std::string name;
    int32_t count = 0;
    thread_id latestHolder = -1;  // the thread that last acquired it
};
status_t GetSemaphoreInfo(sem_id id, SemaphoreInfo *info);

}  // namespace platform
