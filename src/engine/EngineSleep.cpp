/*
 * Hands positive tick counts to the runtime's sleep; others return at once.
 */
#include "engine/EngineSleep.h"

#include "rtx/RTXTask.h"

void EngineSleep(int ticks)
{
    if (ticks > 0)
        RTXTask::Sleep(ticks);
}
