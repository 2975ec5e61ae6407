// Holds the command semaphore of a device id for one call into the
// streaming engine (or a whole sector transfer); before SCSI::Init there is
// no semaphore and the scope guards nothing.
#pragma once

#include "rtx/RTXSemaphore.h"
#include "scsi/SCSI.h"

class DeviceLock {
public:
    explicit DeviceLock(long id) : semaphore(SCSI::Semaphore(id))
    {
        if (semaphore && semaphore->Wait(0) != 0)
            semaphore = nullptr;
    }
    ~DeviceLock()
    {
        if (semaphore)
            semaphore->Signal();
    }
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

private:
    RTXSemaphore *semaphore;
};
