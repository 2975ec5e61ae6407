/*
 * One lock and one condition variable tie the level count, moved by mounts and dismounts, to the
 * flag a resize holds from Enter to Leave.
 */
#include "zu2424/VolumeMountGate.h"

#include <chrono>

void VolumeMountGate::Close()
{
    std::unique_lock<std::mutex> g(mLock);
    // Waiting releases the lock so Leave can clear the flag; the level then rises before any Enter
    // can look.
    mChanged.wait(g, [this] { return !mInside; });
    ++mLevels;
}

void VolumeMountGate::Open()
{
    {
        std::lock_guard<std::mutex> g(mLock);
        if (mLevels == 0)
            return;
        --mLevels;
    }
    mChanged.notify_all();
}

bool VolumeMountGate::Enter(const std::function<bool()> &giveUp)
{
    std::unique_lock<std::mutex> g(mLock);
    while (mLevels > 0) {
        if (giveUp && giveUp())
            return false;
        mChanged.wait_for(g, std::chrono::milliseconds(5));
    }
    mInside = true;
    return true;
}

void VolumeMountGate::Leave()
{
    {
        std::lock_guard<std::mutex> g(mLock);
        mInside = false;
    }
    mChanged.notify_all();
}

uint32_t VolumeMountGate::Levels()
{
    std::lock_guard<std::mutex> g(mLock);
    return mLevels;
}
