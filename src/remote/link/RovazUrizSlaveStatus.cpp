/*
 * Puts one unit's record back to its start values or copies it out whole, both under its lock;
 * Reset leaves lcd, kClip and kEdit alone.
 */
#include "remote/link/RovazUrizSlaveStatus.h"

void RovazUrizSlaveStatus::Reset()
{
    CheckedLock hold(mutex);
    data.tag = 0;
    data.status = 0;
    data.scanCount = 0;
    data.flags = 1;
    for (int m = 0; m < kMasks; ++m)
        if (m != kClip && m != kEdit)
            data.masks[size_t(m)] = 0;
    data.power.fill(0);
    data.peak.fill(0);
    data.lights.fill(0);
}

RovazUrizSlaveStatus::Data RovazUrizSlaveStatus::Snapshot() const
{
    CheckedLock hold(mutex);
    return data;
}
